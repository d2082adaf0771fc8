/*
 * Checks how a background is chosen, shown and remembered, and how the picture of the day is
 * downloaded and cached. The fixture joins a fresh picture service to the theme manager and gives
 * it a picker whose answer the test controls. Tests then set a background number and compare the
 * picture shown, the saved choice and the cache file: 0 is none, 1 to 3 are built in, 4 is the
 * user's file and 5 is the picture of the day. Downloads go to a local server, whose address must
 * be in the host setting before 5 is chosen.
 */
#include "shell/Backgrounds.h"
#include "shell/SettingsManager.h"
#include "shell/ThemeManager.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/networking/NetworkInformation.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/system/UISettings.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/media/Imaging.h"
#include "support/ShellTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui_kit/tests/support/LocalHttpServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace shelltest;
using platform::networking::NetworkConnectivityLevel;
using platform::networking::NetworkInformation;
using platform::storage::ApplicationData;
using platform::storage::StorageApplicationPermissions;
using platform::storage::StorageFile;
using platform::storage::StorageFilePtr;
using platform::xaml::Application;
using platform::xaml::media::imaging::BitmapImage;
using shell::PictureBackgroundService;
using shell::SettingsManager;
using shell::ThemeManager;
using shell::ThemePtr;
using testsupport::HttpReply;
using testsupport::LocalHttpServer;
using Resolution = ThemeManager::Resolution;

namespace {

// One flat colour lets a test recognise a picture by its first pixel. PNG keeps the colour
// exactly; JPG may shift it slightly, so a JPG needs a tolerance when compared.
QByteArray Picture(QColor color, const char* format = "PNG", QSize size = QSize(64, 40))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Imitates the picture list's reply. url is a complete path, while urlBase still needs a size and
// an ending: "/az/hprichbg/rb/Hill" is requested as "/az/hprichbg/rb/Hill_1920x1080.jpg". Both are
// inserted as they are, so callers must escape "&" themselves.
QByteArray Archive(const QByteArray& urlBase, const QByteArray& url)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><images><image><startdate>20261226</startdate><url>" + url
           + "</url><urlBase>" + urlBase + "</urlBase><copyright>x</copyright></image><tooltips/></images>";
}

// Without a picture the answer is an invalid colour, which equals none of the expected ones, so a
// comparison fails instead of reading a null image.
QColor ColorOf(const platform::xaml::media::ImageSourcePtr& image)
{
    return image && !image->Picture().isNull() ? image->Picture().pixelColor(0, 0) : QColor();
}

class BackgroundsTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // Fixes the system preference, so the outcome does not depend on the machine running the
        // tests.
        platform::ui::viewmanagement::UISettings::SetPreferenceForTesting(false);
        InstallEdition(LiteEdition);
        NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::InternetAccess);
        Application::SetCurrent(std::make_shared<Application>());
        service = std::make_shared<PictureBackgroundService>();
        // The lambda reads picked when it is called, so a test changes the next answer just by
        // assigning it; null stands for a cancelled picker.
        service->Picker([this]() -> QCoro::Task<StorageFilePtr> {
            ++picks;
            co_return StorageFilePtr(picked); // a copy: the next pick offers the same file
        });
        manager = ThemeManager::Current();
        // Attached before Init, because Init may already apply a saved background and needs the
        // service for it.
        manager->BackgroundService(service);
        manager->Init();
        manager->Theme(Named(QStringLiteral("SunnyDayTheme")));
        ASSERT_TRUE(manager->IsThemeLight());
    }
    void TearDown() override
    {
        // The manager is let go while its application is still current; the overrides are lifted
        // next, and the base fixture is taken down last.
        manager.reset();
        Application::SetCurrent(nullptr);
        NetworkInformation::SetConnectivityLevelForTesting(std::nullopt);
        platform::ui::viewmanagement::UISettings::SetPreferenceForTesting(std::nullopt);
        ShellFixture::TearDown();
    }
    ThemePtr Named(const QString& name) { return ThemeNamed(manager->Themes(), name); }
    QString Local(const QString& name) { return ApplicationData::Current()->LocalFolder()->Path() + QLatin1Char('/') + name; }
    QUrl Shown()
    {
        // No image, or an image that is not a BitmapImage, gives an empty address.
        auto picture = std::dynamic_pointer_cast<BitmapImage>(manager->BackgroundImage());
        return picture ? picture->UriSource() : QUrl();
    }
    void UseHost(const LocalHttpServer& server)
    {
        SettingsManager().SetOption(server.BaseUrl().toString(), PictureBackgroundService::HostKey);
    }
    void WriteCache(const QByteArray& bytes)
    {
        QFile file(Local(PictureBackgroundService::CacheFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray Cache()
    {
        // A missing cache and an empty one both read as an empty array, so tests that need the
        // file to be absent ask QFile::exists instead.
        QFile file(Local(PictureBackgroundService::CacheFileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning QString cannot do.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    std::shared_ptr<PictureBackgroundService> service;
    std::shared_ptr<ThemeManager> manager;
    StorageFilePtr picked;
    int picks = 0;
};

TEST_F(BackgroundsTest, BuiltInPicturesFollowTheThemeAndAllDecode)
{
    manager->Theme(Named(QStringLiteral("SunnyDayTheme")));
    ASSERT_TRUE(manager->IsThemeLight());
    // A light theme gets the "Black" variant of the picture and a dark one the "White" variant;
    // the number stays 2 for both.
    testsupport::Await(manager->SetBackgroundAsync(2, true));
    EXPECT_EQ(Shown(), QUrl(QStringLiteral("ms-appx:///Assets/Back2Black.png")));
    EXPECT_EQ(SettingsManager().Background(), 2);

    // A dark theme that offers the background choice reapplies the saved one in its colours.
    manager->Theme(Named(QStringLiteral("DarkKnightTheme")));
    ASSERT_FALSE(manager->IsThemeLight());
    // Assigning a theme returns no task to wait for, so the test polls until the other variant is
    // shown.
    EXPECT_TRUE(testsupport::SpinUntil([&] { return Shown() == QUrl(QStringLiteral("ms-appx:///Assets/Back2White.png")); }));

    testsupport::Await(manager->SetBackgroundAsync(0, true));
    EXPECT_EQ(manager->BackgroundImage(), nullptr);

    // Goes through the manager's own list, so a picture added there is checked as well.
    for (const QString& address : manager->BackgroundImages()) {
        const QString path = platform::xaml::media::imaging::LocalPathOf(QUrl(address));
        QString error;
        EXPECT_FALSE(BitmapImage::Decode(QByteArray(), path, 0, 0, &error).isNull()) << address.toStdString() << error.toStdString();
    }
}

TEST_F(BackgroundsTest, UsersPictureIsRememberedOnlyOnceItShows)
{
    testsupport::Await(manager->SetBackgroundAsync(3, true));

    // Cancelled: the value goes back and the picture stays.
    picked = nullptr;
    testsupport::Await(manager->SetBackgroundAsync(4, true));
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(SettingsManager().Background(), 3);
    EXPECT_EQ(manager->BackgroundValue(), 3);
    EXPECT_EQ(Shown().fileName(), QStringLiteral("Back3Black.png"));

    // A good picture is shown and remembered.
    const QString red = WriteFile(QStringLiteral("red.png"), Picture(Qt::red));
    picked = StorageFile::FromKnownPath(red);
    testsupport::Await(manager->SetBackgroundAsync(4, true));
    EXPECT_EQ(SettingsManager().Background(), 4);
    EXPECT_EQ(ColorOf(manager->BackgroundImage()), QColor(Qt::red));
    // The picked file is kept in the future access list under a fixed token, which is how it can
    // be found again without asking.
    auto list = StorageApplicationPermissions::FutureAccessList();
    ASSERT_TRUE(list->ContainsItem(ThemeManager::BackgroundFileId));
    EXPECT_EQ(testsupport::Await(list->GetFileAsync(ThemeManager::BackgroundFileId))->Path(), red);

    // A picked file that is no picture changes nothing: value, picture and token stay.
    picked = StorageFile::FromKnownPath(WriteFile(QStringLiteral("broken.png"), QByteArray("not a picture at all")));
    testsupport::Await(manager->SetBackgroundAsync(4, true));
    EXPECT_EQ(SettingsManager().Background(), 4);
    EXPECT_EQ(ColorOf(manager->BackgroundImage()), QColor(Qt::red));
    EXPECT_EQ(testsupport::Await(list->GetFileAsync(ThemeManager::BackgroundFileId))->Path(), red);

    // Reapplied by a theme: the remembered picture, without asking.
    testsupport::Await(manager->SetBackgroundAsync(0, true));
    // Background 0 has just removed the picture, so the red one can only come back through the
    // token. With false the picker is not asked: the count stays at 3, from the cancelled, the red
    // and the broken pick.
    testsupport::Await(manager->SetBackgroundAsync(4, false));
    EXPECT_EQ(picks, 3);
    EXPECT_EQ(ColorOf(manager->BackgroundImage()), QColor(Qt::red));

    // Gone: the first built-in picture, and the choice stays for the next time.
    ASSERT_TRUE(QFile::remove(red));
    testsupport::Await(manager->SetBackgroundAsync(4, false));
    EXPECT_EQ(Shown().fileName(), manager->IsThemeLight() ? QStringLiteral("Back1Black.png") : QStringLiteral("Back1White.png"));
    EXPECT_EQ(SettingsManager().Background(), 4);
}

TEST_F(BackgroundsTest, PictureOfTheDayIsDownloadedCachedAndShown)
{
    const QByteArray picture = Picture(Qt::blue, "JPG");
    LocalHttpServer server([&](const QByteArray& target) {
        if (target.startsWith("/hpimagearchive.aspx"))
            return HttpReply{200, Archive("/th?id=OHR.Sea_EN-US1", "/th?id=OHR.Sea_EN-US1_1920x1080.jpg&amp;rf=x"), "text/xml; charset=utf-8"};
        // This is urlBase plus "_1920x1080.jpg". The url element would add "&rf=x" after
        // unescaping and get a 404, so success shows that urlBase was used.
        if (target == "/th?id=OHR.Sea_EN-US1_1920x1080.jpg")
            return HttpReply{200, picture, "image/jpeg"};
        return HttpReply{404, "no", "text/plain"};
    });
    ASSERT_TRUE(server.IsListening());
    UseHost(server);

    testsupport::Await(manager->SetBackgroundAsync(5, true));
    // Exactly one request for the list and one for the picture: when the large size succeeds, the
    // default size is not fetched.
    EXPECT_EQ(server.Targets(), (QList<QByteArray>{"/hpimagearchive.aspx?n=1&mkt=en-ww", "/th?id=OHR.Sea_EN-US1_1920x1080.jpg"}));
    // The cache holds the server's bytes unchanged, not a newly encoded picture.
    EXPECT_EQ(Cache(), picture);
    // The temporary download file must not be left beside the cache.
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("bing.jpg.download"))));
    EXPECT_EQ(SettingsManager().Background(), 5);
    EXPECT_TRUE(manager->IsPhotoBackground());
    const QColor shown = ColorOf(manager->BackgroundImage());
    // JPG does not return exactly 0, 0, 255 for blue, hence limits instead of equality.
    EXPECT_LT(shown.red(), 30);
    EXPECT_GT(shown.blue(), 220);
}

TEST_F(BackgroundsTest, DefaultSizeIsTriedAfterTheLargeOneFails)
{
    LocalHttpServer server([&](const QByteArray& target) {
        if (target.startsWith("/hpimagearchive.aspx"))
            return HttpReply{200, Archive("/az/hprichbg/rb/Hill", "/az/hprichbg/rb/Hill_1366x768.jpg"), "application/xml"};
        // Only the address in url is served; the one built from urlBase falls through to the 404.
        if (target == "/az/hprichbg/rb/Hill_1366x768.jpg")
            return HttpReply{200, Picture(Qt::green), "image/png"};
        return HttpReply{404, "gone", "text/plain"};
    });
    UseHost(server);
    testsupport::Await(manager->SetBackgroundAsync(5, true));
    // The second attempt starts over with the list: list, large picture (404), list again, then
    // the address from url (200).
    EXPECT_EQ(server.Targets(), (QList<QByteArray>{"/hpimagearchive.aspx?n=1&mkt=en-ww", "/az/hprichbg/rb/Hill_1920x1080.jpg",
                                                   "/hpimagearchive.aspx?n=1&mkt=en-ww", "/az/hprichbg/rb/Hill_1366x768.jpg"}));
    // The bytes are PNG under a .jpg address, so the name's ending does not decide whether a
    // picture is accepted.
    EXPECT_EQ(ColorOf(manager->BackgroundImage()), QColor(Qt::green));
}

TEST_F(BackgroundsTest, FailedDownloadsRestoreTheChoiceOrKeepTheCache)
{
    struct Case {
        const char* name;
        HttpReply archive;
        HttpReply picture;
    };
    // With "/pic" in both elements, the large attempt asks for "/pic_1920x1080.jpg" and the
    // default one for "/pic". The server matches by prefix, so both get the case's answer and the
    // second attempt cannot rescue the first.
    const QByteArray ok = Archive("/pic", "/pic");
    // Each case spoils one step and leaves the other reply usable, so a failure can be traced to
    // what the name says. The large picture has 21 * 1024 * 1024 = 22020096 bytes, above the
    // 20971520 of 20 MiB. The last four cases give addresses that are not a plain path from the
    // host's root; "//name/pic", for one, would keep the scheme but change the host.
    const Case cases[] = {
        {"archive error status", {500, ok, "text/xml"}, {200, Picture(Qt::red), "image/png"}},
        {"picture error status", {200, ok, "text/xml"}, {503, Picture(Qt::red), "image/png"}},
        {"picture without an image type", {200, ok, "text/xml"}, {200, Picture(Qt::red), "text/html"}},
        {"picture that does not decode", {200, ok, "text/xml"}, {200, "<html>sign in first</html>", "image/jpeg"}},
        {"picture larger than 20 MiB", {200, ok, "text/xml"}, {200, QByteArray(21 * 1024 * 1024, 'x'), "image/jpeg"}},
        {"no picture element", {200, "<images><image/></images>", "text/xml"}, {200, Picture(Qt::red), "image/png"}},
        {"not XML", {200, "{\"url\": \"/pic\"}", "application/json"}, {200, Picture(Qt::red), "image/png"}},
        {"path to another host", {200, Archive("//evil.example/pic", "//evil.example/pic"), "text/xml"}, {200, Picture(Qt::red), "image/png"}},
        {"absolute address", {200, Archive("https://evil.example/pic", "http://evil.example/pic"), "text/xml"}, {200, Picture(Qt::red), "image/png"}},
        {"relative path", {200, Archive("pic", "pic"), "text/xml"}, {200, Picture(Qt::red), "image/png"}},
        {"backslash path", {200, Archive("/\\evil.example/pic", "\\\\evil.example/pic"), "text/xml"}, {200, Picture(Qt::red), "image/png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server([&](const QByteArray& target) {
            if (target.startsWith("/hpimagearchive.aspx"))
                return c.archive;
            if (target.startsWith("/pic"))
                return c.picture;
            return HttpReply{404, "gone", "text/plain"};
        });
        UseHost(server);
        // The settings and files last for the whole loop, so the yellow cache of the previous case
        // has to go first.
        QFile::remove(Local(PictureBackgroundService::CacheFileName));

        // No cache: the choice goes back and the caller hears of it.
        testsupport::Await(manager->SetBackgroundAsync(2, true));
        // The choice was 2 just before, so finding 2 afterwards shows that the previous value was
        // restored and not the default 0.
        EXPECT_THROW(testsupport::Await(manager->SetBackgroundAsync(5, true)), ThemeManager::DownloadBingException);
        EXPECT_EQ(SettingsManager().Background(), 2);
        EXPECT_EQ(manager->BackgroundValue(), 2);
        EXPECT_FALSE(QFile::exists(Local(PictureBackgroundService::CacheFileName)));
        EXPECT_FALSE(QFile::exists(Local(QStringLiteral("bing.jpg.download"))));
        // A foreign address must not be turned into a path on this host either, so no request may
        // contain its name.
        for (const QByteArray& target : server.Targets())
            EXPECT_FALSE(target.contains("evil")) << target.toStdString();

        // A cache: shown, kept as it was, and no error.
        const QByteArray cached = Picture(Qt::yellow);
        WriteCache(cached);
        // The download fails exactly as before; only the existing cache makes the difference, and
        // 5 is now kept as the choice.
        EXPECT_NO_THROW(testsupport::Await(manager->SetBackgroundAsync(5, true)));
        EXPECT_EQ(SettingsManager().Background(), 5);
        EXPECT_EQ(ColorOf(manager->BackgroundImage()), QColor(Qt::yellow));
        EXPECT_EQ(Cache(), cached);
    }
}

TEST_F(BackgroundsTest, OfflineShowsTheCacheOrRestoresTheChoice)
{
    int requests = 0;
    // Counts requests instead of refusing them, so any attempt to go online shows in the total.
    LocalHttpServer server([&](const QByteArray&) {
        ++requests;
        return HttpReply{200, Archive("/pic", "/pic"), "text/xml"};
    });
    UseHost(server);
    // Every level listed here counts as offline, limited internet access included; only
    // InternetAccess permits a download.
    for (auto level : {NetworkConnectivityLevel::None, NetworkConnectivityLevel::LocalAccess, NetworkConnectivityLevel::ConstrainedInternetAccess}) {
        NetworkInformation::SetConnectivityLevelForTesting(level);
        EXPECT_FALSE(PictureBackgroundService::IsInternetAccess());
        QFile::remove(Local(PictureBackgroundService::CacheFileName));
        // The previous round ended with 5 saved, so the choice is set to 1 again to make the
        // restore visible.
        testsupport::Await(manager->SetBackgroundAsync(1, true));
        EXPECT_THROW(testsupport::Await(manager->SetBackgroundAsync(5, true)), ThemeManager::DownloadBingException);
        EXPECT_EQ(SettingsManager().Background(), 1);

        WriteCache(Picture(Qt::magenta));
        EXPECT_NO_THROW(testsupport::Await(manager->SetBackgroundAsync(5, true)));
        EXPECT_EQ(ColorOf(manager->BackgroundImage()), QColor(Qt::magenta));
    }
    // The level is checked before anything is sent: three rounds with two attempts each cause no
    // request at all.
    EXPECT_EQ(requests, 0);
    NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::InternetAccess);
    EXPECT_TRUE(PictureBackgroundService::IsInternetAccess());
}

TEST_F(BackgroundsTest, LateDownloadUpdatesTheCacheButNotAnotherChoice)
{
    const QByteArray picture = Picture(Qt::cyan);
    LocalHttpServer server([&](const QByteArray& target) {
        if (target.startsWith("/hpimagearchive.aspx"))
            return HttpReply{200, Archive("/late", "/late"), "text/xml"};
        return HttpReply{200, picture, "image/png", 400};
    });
    UseHost(server);
    // This form returns without waiting, so the download is still running while the test goes on.
    manager->SetBackground(5, true);
    // Waits for the first request, so the download has certainly begun before the choice changes.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !server.Targets().isEmpty(); }));
    testsupport::Await(manager->SetBackgroundAsync(1, true));
    // The abandoned download still completes and fills the cache, ready for the next time 5 is
    // chosen.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return Cache() == picture; }));
    // The condition never holds, so this only lets events run for a while, giving a late picture
    // the chance to replace the chosen one wrongly.
    testsupport::SpinUntil([] { return false; }, 200);
    EXPECT_EQ(Shown().fileName(), QStringLiteral("Back1Black.png"));
    EXPECT_EQ(SettingsManager().Background(), 1);
}

TEST_F(BackgroundsTest, AThemeAssignmentThatCannotGetThePictureGoesOn)
{
    // Saved choice 5, no cache and no internet: the start's theme assignment cannot show it. It
    // logs, puts the previous value back and the application goes on.
    NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::None);
    // Writes only the setting and shows nothing, as if an earlier run had left the choice behind.
    SettingsManager().Background(5);
    Application::SetCurrent(std::make_shared<Application>());
    auto started = ThemeManager::Current();
    started->BackgroundService(service);
    EXPECT_NO_THROW(started->Init());
    // Init returns before the failed attempt has been undone, so the test polls. The value put
    // back is 0, because this manager has shown no background yet.
    EXPECT_TRUE(testsupport::SpinUntil([&] { return SettingsManager().Background() == 0; }));
    EXPECT_EQ(started->BackgroundValue(), 0);
    EXPECT_EQ(started->BackgroundImage(), nullptr);
}

// Counts the reads the cache copy makes.
class CountingStream final : public platform::storage::IRandomAccessStream {
public:
    explicit CountingStream(QByteArray bytes) : _bytes(std::move(bytes)) {}
    uint64_t Size() const override { return uint64_t(_bytes.size()); }
    void Size(uint64_t) override {}
    uint64_t Position() const override { return _position; }
    void Seek(uint64_t position) override { _position = position; }
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return false; }
    size_t Read(void* buffer, size_t count) override
    {
        // Notes the size asked for, before it is cut to what is left, so the list shows how the
        // copy plans its reads.
        reads.push_back(qint64(count));
        const size_t n = std::min<size_t>(count, size_t(_bytes.size()) - size_t(_position));
        memcpy(buffer, _bytes.constData() + _position, n);
        _position += n;
        return n;
    }
    // The source must only be read, so an attempt to write to it ends in an exception.
    void Write(const void*, size_t) override { throw std::logic_error("read only"); }
    void Flush() override {}
    // A clone starts at position 0 with an empty list of its own, so reads made through one would
    // be missing from the original's list.
    std::shared_ptr<IRandomAccessStream> CloneStream() override { return std::make_shared<CountingStream>(_bytes); }
    void Close() override {}
    QList<qint64> reads;

private:
    QByteArray _bytes;
    uint64_t _position = 0;
};

TEST_F(BackgroundsTest, CacheIsCopiedInChunksAndReplacedWholeOnlyByAPicture)
{
    QByteArray bytes = Picture(Qt::darkGreen);
    // Padded to 200000 bytes to need several chunks; a decoder stops at the picture's end, so the
    // data still counts as a picture.
    bytes.append(QByteArray(200000 - bytes.size(), '\0')); // trailing bytes after the picture's end
    auto stream = std::make_shared<CountingStream>(bytes);
    // Starts away from the beginning to show that the copy rewinds. Otherwise only 198766 bytes
    // would remain and the last read would be 34926, not 36160.
    stream->Seek(1234);
    testsupport::Await(service->SaveBingPictureAsync(stream));
    // 81920 + 81920 + 36160 = 200000: the last request is for just the remainder, and no further
    // read follows to find the end.
    EXPECT_EQ(stream->reads, (QList<qint64>{81920, 81920, 36160}));
    EXPECT_EQ(Cache(), bytes);

    // Damaged data never replaces the cache.
    auto damaged = platform::storage::InMemoryRandomAccessStream::Create(QByteArray(5000, 'z'));
    // The data is checked before it replaces anything, so the failure leaves the earlier cache
    // intact and no temporary file behind.
    EXPECT_THROW(testsupport::Await(service->SaveBingPictureAsync(damaged)), std::runtime_error);
    EXPECT_EQ(Cache(), bytes);
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("bing.jpg.download"))));

    // A cache that does not decode reads as none.
    WriteCache("broken");
    // An unreadable cache is reported as false and not as an exception, so the caller can treat it
    // like a missing one.
    EXPECT_FALSE(testsupport::Await(service->LoadBingPictureAsync(*manager)));
}

TEST_F(BackgroundsTest, HostSettingAndReplyParsing)
{
    EXPECT_EQ(PictureBackgroundService::Host(), QUrl(QStringLiteral("https://www.bing.com")));
    SettingsManager settings;
    // Only scheme, host and port of a stored address are used: "/some/path?q" is dropped and port
    // 8080 stays. Other schemes and text that is no address give the default host.
    for (const auto& [stored, expected] : {std::pair{"http://127.0.0.1:8080/some/path?q", "http://127.0.0.1:8080"},
                                           std::pair{"ftp://example.org", "https://www.bing.com"},
                                           std::pair{"not a host", "https://www.bing.com"},
                                           std::pair{"file:///etc/passwd", "https://www.bing.com"}}) {
        settings.SetOption(QString::fromLatin1(stored), PictureBackgroundService::HostKey);
        EXPECT_EQ(PictureBackgroundService::Host(), QUrl(QString::fromLatin1(expected))) << stored;
    }
    const QString xml = QStringLiteral("<a><b><c><url> /deep </url></c></b><url>/second</url></a>");
    // The first match in document order wins, however deeply it is nested, and the blanks around
    // "/deep" are trimmed.
    EXPECT_EQ(PictureBackgroundService::FirstElementText(xml, QStringLiteral("url")), QStringLiteral("/deep"));
    // An element that does not occur gives an empty string, not an error.
    EXPECT_EQ(PictureBackgroundService::FirstElementText(xml, QStringLiteral("urlBase")), QString());
    EXPECT_EQ(PictureBackgroundService::ResolutionName(Resolution::_1920x1080), QStringLiteral("_1920x1080"));
    // Unspecified adds no size to the address, in line with the second attempt, which takes url as
    // it stands.
    EXPECT_EQ(PictureBackgroundService::ResolutionName(Resolution::Unspecified), QString());
}

} // namespace
