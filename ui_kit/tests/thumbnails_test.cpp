// Pictures of entries that exist only inside an archive: the icon of the extension's type from the
// desktop's icon theme, one cached picture per lower-cased extension whatever the size asked
// later, the retries while the system gives none and the default picture after them or after an
// error; and the storage-item and stream forms.
#include "platform/appdata/ApplicationData.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageFolder.h"
#include "platform/threading/Delay.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui_kit/UITools.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using platform::storage::StorageFilePtr;
using platform::storage::StorageItemThumbnailPtr;
using testsupport::Await;
using ui_kit::UITools;

namespace {

// Absolute path of a name inside the application's temporary folder, where the tests look for the
// placeholder files.
QString TempPath(const QString& name)
{
    return QDir(storage::ApplicationData::Current()->TemporaryFolder()->Path()).absoluteFilePath(name);
}

// Builds a one-coloured square PNG in memory, so a scripted source can hand out a picture whose
// size and colour the test knows.
StorageItemThumbnailPtr PngThumbnail(int side, QColor color)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    const QByteArray png = testsupport::PngBytes(image);
    return std::make_shared<storage::StorageItemThumbnail>(png, side, side, storage::ThumbnailType::Icon);
}

// The picture source is global to UITools. The scripted ones capture locals of their test by
// reference, so leaving one installed would let a later request call into variables that are gone.
class ThumbnailsTest : public ::testing::Test {
protected:
    void SetUp() override { UITools::SetTempThumbnailSource({}); }
    void TearDown() override { UITools::SetTempThumbnailSource({}); }
};

} // namespace

TEST_F(ThumbnailsTest, KeysAreTheLowerCasedExtensionOfTheLastStep)
{
    struct Case {
        const char* name;
        const char* key;
    };
    // Only the last step of the path counts, and both slash and backslash separate steps: in
    // "a\b.c\notes" the dot belongs to a folder, so the key is empty. Within the step the last dot
    // decides, so "archive.tar.GZ" gives ".gz", and a name that starts with its only dot is all
    // extension.
    const Case cases[] = {
        {"report.PDF", ".pdf"},     {"other.pdf", ".pdf"},          {"README", ""},
        {"a\\b.c\\notes", ""},      {"dir.d/archive.tar.GZ", ".gz"}, {"x/../../../etc/passwd.d/evil", ""},
        {"../../up.Zip", ".zip"},   {".hidden", ".hidden"},          {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UITools::ThumbnailKey(QString::fromUtf8(c.name)), QString::fromLatin1(c.key)) << c.name;
}

TEST_F(ThumbnailsTest, EntriesOfOneTypeShareTheDesktopsIconForIt)
{
    auto pdf = Await(UITools::GetTempThumbnail(QStringLiteral("docs/report.PDF"), 46));
    ASSERT_TRUE(pdf);
    EXPECT_GT(pdf->PixelWidth(), 0);
    // The requested size is an upper bound; the icon may come out smaller.
    EXPECT_LE(pdf->PixelWidth(), 46);
    EXPECT_NE(pdf, UITools::DefaultFileImage()) << "a type the MIME database knows has an icon";
    EXPECT_TRUE(QFile::exists(TempPath(QStringLiteral("temp.pdf"))));
    // The file standing for the type is empty, so the icon can depend only on its name and never
    // on the entry's content.
    EXPECT_EQ(QFileInfo(TempPath(QStringLiteral("temp.pdf"))).size(), 0);
    // Every later entry of the type, not only the first: a cache hit leaves the entry in place.
    for (const char* name : {"other.pdf", "third.pdf", "docs/fourth.Pdf"})
        EXPECT_EQ(Await(UITools::GetTempThumbnail(QString::fromLatin1(name), 46)), pdf) << name;

    // The first size asked for an extension is what every later request gets.
    auto mp3 = Await(UITools::GetTempThumbnail(QStringLiteral("song.mp3"), 46));
    // Asks for 70 where 46 came first, so getting the same object back shows that the size is not
    // part of the cache key.
    auto later = Await(UITools::GetTempThumbnail(QStringLiteral("album/other.MP3"), 70));
    EXPECT_EQ(later, mp3);
    EXPECT_LE(later->PixelWidth(), 46);

    // A name without a dot stands for its type through the file "temp".
    auto plain = Await(UITools::GetTempThumbnail(QStringLiteral("README"), 46));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(QFileInfo(TempPath(QStringLiteral("temp"))).isFile());
    // Three keys were used: ".pdf", ".mp3" and the empty one of README. The upper-case and nested
    // names added none.
    EXPECT_EQ(UITools::TempThumbnailCacheSize(), 3u);
}

TEST_F(ThumbnailsTest, AnEntryPathNeverReachesOutOfTheTemporaryFolder)
{
    QTemporaryDir outside;
    // Climbs seven levels and then descends into a real directory, so using the entry's path as a
    // file path would aim at planted.txt there.
    const QString name = QStringLiteral("../../../../../../..") + outside.path() + QStringLiteral("/planted.txt");
    auto image = Await(UITools::GetTempThumbnail(name, 46));
    ASSERT_TRUE(image);
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // Only the extension survived: the placeholder is temp.txt inside the temporary folder.
    EXPECT_TRUE(QFile::exists(TempPath(QStringLiteral("temp.txt"))));
}

TEST_F(ThumbnailsTest, NoThumbnailThreeTimesGivesTheDefaultAfterThreeWaits)
{
    // With a fake timer source time moves only through Advance(), so the retry waits can be
    // checked to the millisecond without real delay.
    auto timers = std::make_shared<threading::FakeTimerSource>();
    threading::ScopedTimerSource scoped(timers);
    int calls = 0;
    // Returning a null thumbnail means "none yet", which leads to a retry; throwing, as the next
    // test does, does not.
    UITools::SetTempThumbnailSource([&](StorageFilePtr, uint32_t) -> QCoro::Task<StorageItemThumbnailPtr> {
        ++calls;
        co_return StorageItemThumbnailPtr();
    });
    // Started without blocking, so that the loop below can look at the request between its waits.
    auto running = testsupport::Start(UITools::GetTempThumbnail(QStringLiteral("a.xyz"), 46));
    // Before wait n the source has been asked n times. After 499 ms the timer is still pending,
    // and one more millisecond releases the request into its next attempt, or into the default
    // picture after the third wait.
    for (int wait = 1; wait <= 3; ++wait) {
        ASSERT_TRUE(testsupport::SpinUntil([&] { return timers->PendingCount() == 1; })) << wait;
        EXPECT_EQ(calls, wait);
        EXPECT_FALSE(running->done);
        timers->Advance(std::chrono::milliseconds(499));
        EXPECT_EQ(timers->PendingCount(), 1u) << "each wait is 500 ms";
        timers->Advance(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(testsupport::SpinUntil([&] { return running->done; }));
    EXPECT_FALSE(running->error);
    EXPECT_EQ(*running->value, UITools::DefaultFileImage());
    // The third wait is not followed by a fourth attempt.
    EXPECT_EQ(calls, 3);

    // The extension keeps the default picture: no more attempts.
    EXPECT_EQ(Await(UITools::GetTempThumbnail(QStringLiteral("b.XYZ"), 70)), UITools::DefaultFileImage());
    EXPECT_EQ(calls, 3);
}

TEST_F(ThumbnailsTest, AnErrorGivesTheDefaultAtOnceAndASecondTryWins)
{
    auto timers = std::make_shared<threading::FakeTimerSource>();
    threading::ScopedTimerSource scoped(timers);
    int calls = 0;
    UITools::SetTempThumbnailSource([&](StorageFilePtr, uint32_t) -> QCoro::Task<StorageItemThumbnailPtr> {
        ++calls;
        throw PlatformError(hresult::E_Fail, QStringLiteral("no thumbnail service"));
        // Never reached, but co_return makes the lambda a coroutine. The exception is therefore
        // carried by the returned task and surfaces when it is awaited, not at the call.
        co_return StorageItemThumbnailPtr();
    });
    // Completes although the fake clock is never advanced, so an error involves no waiting.
    EXPECT_EQ(Await(UITools::GetTempThumbnail(QStringLiteral("a.err"), 46)), UITools::DefaultFileImage());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(timers->PendingCount(), 0u);

    // None first, then a picture: the picture is taken after one wait.
    int tries = 0;
    UITools::SetTempThumbnailSource([&](StorageFilePtr, uint32_t size) -> QCoro::Task<StorageItemThumbnailPtr> {
        // The first attempt gives nothing and the second a red square of the requested size, which
        // is how the 20 asked for below becomes a width of 20.
        co_return ++tries == 1 ? StorageItemThumbnailPtr() : PngThumbnail(int(size), Qt::red);
    });
    // Uses a new extension, so the default picture handed out for ".err" cannot answer this
    // request.
    auto running = testsupport::Start(UITools::GetTempThumbnail(QStringLiteral("b.two"), 20));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return timers->PendingCount() == 1; }));
    timers->Advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return running->done; }));
    ASSERT_TRUE(*running->value);
    EXPECT_NE(*running->value, UITools::DefaultFileImage());
    EXPECT_EQ((*running->value)->PixelWidth(), 20);
    EXPECT_EQ(tries, 2);
}

TEST_F(ThumbnailsTest, DarkSilhouettesAreDrawnLightOnTheDarkTheme)
{
    // A black line icon (as the built-in fallbacks are) vanishes on a dark page; a coloured
    // icon reads on both and stays as it is.
    struct ThemeGuard {
        // The theme belongs to the whole application, so a destructor puts it back to light even
        // when the test leaves early through an exception.
        ~ThemeGuard() { platform::xaml::Application::Current()->RequestedTheme(platform::xaml::ApplicationTheme::Light); }
    } guard;
    // The source sees the placeholder file and not the archive entry, but its name keeps the
    // extension. That is enough to choose between the near-black and the orange picture.
    UITools::SetTempThumbnailSource([&](StorageFilePtr file, uint32_t size) -> QCoro::Task<StorageItemThumbnailPtr> {
        co_return PngThumbnail(int(size), file->Name().endsWith(QStringLiteral(".ink")) ? QColor(0x10, 0x10, 0x10) : QColor(0xe0, 0x40, 0x20));
    });
    // Returns the highest grey value of any pixel. The near-black fill of 0x10 in all channels
    // gives 16, below the limit of 40, while a version redrawn light must exceed 150.
    const auto lightest = [](const UITools::BitmapImagePtr& image) {
        const QImage picture = image->Picture().convertToFormat(QImage::Format_ARGB32);
        int best = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                best = std::max(best, qGray(picture.pixel(x, y)));
        return best;
    };
    const auto picture = [&](const QString& name) {
        auto image = Await(UITools::GetTempThumbnail(name, 16));
        // The picture may be filled in after the task is done, so the event loop is run until it
        // is there, for a limited time.
        testsupport::SpinUntil([&] { return image && !image->Picture().isNull(); }, 3000);
        return image;
    };
    platform::xaml::Application::Current()->RequestedTheme(platform::xaml::ApplicationTheme::Light);
    auto inkLight = picture(QStringLiteral("a.ink"));
    EXPECT_LT(lightest(inkLight), 40) << "the light theme keeps the picture";
    platform::xaml::Application::Current()->RequestedTheme(platform::xaml::ApplicationTheme::Dark);
    // Has the same extension as a.ink but is requested under the other theme. The picture kept for
    // the light theme must not be reused here.
    auto inkDark = picture(QStringLiteral("b.ink"));
    EXPECT_NE(inkDark, inkLight);
    EXPECT_GT(lightest(inkDark), 150) << "drawn light on the dark theme";
    auto colour = picture(QStringLiteral("c.red"));
    // The centre pixel of the 16 by 16 square keeps its exact colour, so coloured icons are not
    // redrawn.
    EXPECT_EQ(colour->Picture().convertToFormat(QImage::Format_ARGB32).pixel(8, 8), qRgb(0xe0, 0x40, 0x20));

    // The default picture (a black page) has a light twin on the dark theme.
    UITools::SetTempThumbnailSource([&](StorageFilePtr, uint32_t) -> QCoro::Task<StorageItemThumbnailPtr> {
        throw PlatformError(hresult::E_Fail, QStringLiteral("no thumbnail service"));
        co_return StorageItemThumbnailPtr();
    });
    // Each request from here on uses an extension not seen before, so none is answered by a
    // picture kept for an earlier type.
    auto fallback = picture(QStringLiteral("d.none"));
    EXPECT_NE(fallback, UITools::DefaultFileImage());
    EXPECT_GT(lightest(fallback), 150);
    // The light twin is made once and kept for every type without a picture.
    EXPECT_EQ(picture(QStringLiteral("e.none2")), fallback);
    EXPECT_EQ(picture(QStringLiteral("f.none3")), fallback);
}

TEST_F(ThumbnailsTest, ANullNameFails)
{
    // A null string is an error, unlike a name that merely has no extension, which gets a picture
    // of its own.
    EXPECT_THROW(Await(UITools::GetTempThumbnail(QString(), 46)), ArgumentException);
}

TEST_F(ThumbnailsTest, StorageItemThumbnailsAndPicturesAtScreenSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path));
    auto file = Await(storage::StorageFile::GetFileFromPathAsync(path));
    auto image = Await(UITools::GetStorageItemThumbnailAsync(file, storage::ThumbnailMode::SingleItem, 96));
    // The longer side is scaled to the requested 96 and the other follows: 200 * 96 / 300 = 64.
    EXPECT_EQ(image->PixelWidth(), 96);
    EXPECT_EQ(image->PixelHeight(), 64);

    xaml::Window::ResetCurrent();
    auto window = xaml::Window::Current();
    window->Resize(1280, 720);
    // The decode height is 1280, the longer side of the 1280 by 720 window, although that is its
    // width. Without the screen-size flag it stays 0.
    EXPECT_EQ(UITools::CreateBitmap(true)->DecodePixelHeight(), 1280);
    EXPECT_EQ(UITools::CreateBitmap(false)->DecodePixelHeight(), 0);
    // The local reference is dropped before the reset, so the resized window does not carry over
    // into other tests.
    window.reset();
    xaml::Window::ResetCurrent();

    // An empty stream holds no image data, and this has to surface as an error instead of an empty
    // bitmap.
    EXPECT_ANY_THROW(Await(UITools::CreateBitmapImageFromStreamAsync(
        std::make_shared<storage::InMemoryRandomAccessStream>(), false)));
}
