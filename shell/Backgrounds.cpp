/*
 * Chooses, loads and remembers the picture behind the pages. SetBackgroundAsync stores the number
 * and branches to a built-in image, the user's own file or the picture of the day. That last path
 * shows the cached file first, then asks the host for an address, downloads into the cache and
 * loads the cache again. Late results are checked against the stored setting, so it must be
 * written before loading starts. The coroutines that take the manager hold the service through
 * shared_from_this(), so a shared_ptr must own it, and the manager has to outlive them.
 */
#include "shell/Backgrounds.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/net/HttpClient.h"
#include "platform/networking/NetworkInformation.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/storage/StorageFolder.h"
#include "platform/storage/pickers/FolderPicker.h"
#include "platform/threading/ThreadPool.h"
#include "platform/xaml/media/Imaging.h"
#include "shell/SettingsManager.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace shell {

using platform::storage::ApplicationData;
using platform::storage::IRandomAccessStreamPtr;
using platform::storage::StorageApplicationPermissions;
using platform::storage::StorageFile;
using platform::storage::StorageFilePtr;
using platform::xaml::media::imaging::BitmapImage;
using platform::xaml::media::imaging::BitmapImagePtr;

namespace {

// The desktop's file chooser for a picture, started in the pictures folder.
QCoro::Task<StorageFilePtr> PickPictureWithDialog()
{
    const QString start = platform::storage::pickers::PathOfLocation(platform::storage::pickers::PickerLocationId::PicturesLibrary);
    const QString path = QFileDialog::getOpenFileName(nullptr, QString(), start, QStringLiteral("Pictures (*.jpg *.jpeg *.png)"));
    if (path.isEmpty())
        co_return StorageFilePtr{};
    co_return StorageFile::FromKnownPath(path);
}

// Decodes the stream into a new bitmap; none when it does not decode.
QCoro::Task<BitmapImagePtr> Decoded(IRandomAccessStreamPtr stream)
{
    auto picture = std::make_shared<BitmapImage>();
    co_await picture->SetSourceAsync(std::move(stream));
    if (picture->Picture().isNull())
        co_return BitmapImagePtr{};
    co_return picture;
}

// Opens and decodes the file; none when it does not decode.
QCoro::Task<BitmapImagePtr> DecodedFile(StorageFilePtr file)
{
    auto stream = co_await file->OpenReadAsync();
    auto picture = co_await Decoded(stream);
    stream->Close();
    co_return picture;
}

QString LocalFolderPath() { return ApplicationData::Current()->LocalFolder()->Path(); }

} // namespace

PictureBackgroundService::PictureBackgroundService() : _picker(PickPictureWithDialog) {}

PictureBackgroundService::~PictureBackgroundService() = default;

// An empty function brings the file dialog back, so _picker can be called without a test.
void PictureBackgroundService::Picker(PicturePicker picker) { _picker = picker ? std::move(picker) : PickPictureWithDialog; }

QString PictureBackgroundService::ResolutionName(Resolution resolution)
{
    switch (resolution) {
    case Resolution::_800x600: return QStringLiteral("_800x600");
    case Resolution::_1024x768: return QStringLiteral("_1024x768");
    case Resolution::_1366x768: return QStringLiteral("_1366x768");
    case Resolution::_1920x1080: return QStringLiteral("_1920x1080");
    case Resolution::_1920x1200: return QStringLiteral("_1920x1200");
    case Resolution::Unspecified: break;
    }
    return {};
}

QUrl PictureBackgroundService::Host()
{
    SettingsManager settings;
    QUrl host(settings.GetOption<QString>(DefaultHost, HostKey).trimmed());
    // An option that does not parse, has no host or uses a scheme other than http or https gives
    // way to the default.
    if (!host.isValid() || host.host().isEmpty()
        || (host.scheme() != QLatin1String("https") && host.scheme() != QLatin1String("http")))
        host = QUrl(DefaultHost);
    // Only scheme, host and port are carried over. A path, query or user name in the option is
    // dropped, so that paths appended later start right after the host. port() is -1 when none is
    // given, and setPort(-1) leaves it out.
    QUrl origin;
    origin.setScheme(host.scheme());
    origin.setHost(host.host());
    origin.setPort(host.port());
    return origin;
}

QString PictureBackgroundService::FirstElementText(const QString& xml, const QString& name)
{
    QXmlStreamReader reader(xml);
    // Names are compared exactly, so a search for url passes over urlBase. XML that breaks off
    // before the element ends the loop just as the end of the text does, and the answer is empty.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    return {};
}

QCoro::Task<void> PictureBackgroundService::SetBackgroundAsync(ThemeManager& manager, int imgNum, bool direct)
{
    auto keep = shared_from_this();
    auto settings = manager.Settings();
    const int old = manager.BackgroundValue();
    // Puts the old number back in both places. The picture needs no such step after a failed
    // choice, because OpenBackgroundAsync sets it last.
    const auto restore = [&] {
        manager.BackgroundValue(old);
        settings->Background(old);
    };
    manager.BackgroundValue(imgNum);
    settings->Background(imgNum);
    const bool light = manager.IsThemeLight();
    switch (imgNum) {
    case 0: manager.BackgroundImage(nullptr); break;
    case 1:
    case 2:
    // The images are taken in pairs, light before dark: 1 uses index 0 or 1, 2 uses 2 or 3, and 3
    // uses 4 or 5. For 3 in the dark theme, 2 * (3 - 1) + 1 = 5.
    case 3: SetImageBackground(manager, 2 * (imgNum - 1) + (light ? 0 : 1)); break;
    case 4:
        // A direct call asks for a new picture, and a cancelled choice restores the old number.
        // Otherwise the remembered file is loaded; if that fails, the first built-in pair stands
        // in while the number stays 4, so a later call tries the file again.
        if (direct) {
            if (!co_await OpenBackgroundAsync(manager))
                restore();
        } else if (!co_await LoadBackgroundAsync(manager)) {
            SetImageBackground(manager, light ? 0 : 1);
        }
        break;
    case 5: {
        const bool cached = co_await LoadBingPictureAsync(manager);
        bool failed = false;
        try {
            if (!IsInternetAccess())
                throw DownloadBingException();
            co_await DownloadBingWallpaperAsync(manager);
        } catch (const std::exception& e) {
            qWarning() << "backgrounds: the picture of the day was not downloaded:" << e.what();
            failed = true;
        } catch (...) {
            failed = true;
        }
        // With a cached picture, a failed download is not reported to the caller and 5 stays
        // chosen. Without one, the old number returns and the exception goes out.
        if (failed && !cached) {
            restore();
            throw DownloadBingException();
        }
        break;
    }
    default: break;
    }
}

void PictureBackgroundService::SetImageBackground(ThemeManager& manager, int idx)
{
    const auto& images = manager.BackgroundImages();
    if (idx < 0 || idx >= int(images.size()))
        return;
    // Given its address once it is shared: the decode it starts holds it by a shared reference.
    auto picture = std::make_shared<BitmapImage>();
    picture->UriSource(QUrl(images[size_t(idx)]));
    manager.BackgroundImage(std::move(picture));
}

QCoro::Task<bool> PictureBackgroundService::OpenBackgroundAsync(ThemeManager& manager)
{
    auto keep = shared_from_this();
    StorageFilePtr file;
    try {
        file = co_await _picker();
    } catch (const std::exception& e) {
        qWarning() << "backgrounds: the picture chooser failed:" << e.what();
        co_return false;
    }
    if (!file)
        co_return false;
    try {
        // Shown first and remembered after: a picture that cannot be shown changes nothing.
        auto picture = co_await DecodedFile(file);
        if (!picture)
            co_return false;
        StorageApplicationPermissions::FutureAccessList()->AddOrReplace(ThemeManager::BackgroundFileId, file);
        manager.BackgroundImage(std::move(picture));
        co_return true;
    } catch (const std::exception& e) {
        qWarning() << "backgrounds: the chosen picture was not shown:" << e.what();
        co_return false;
    }
}

QCoro::Task<bool> PictureBackgroundService::LoadBackgroundAsync(ThemeManager& manager)
{
    auto keep = shared_from_this();
    try {
        auto list = StorageApplicationPermissions::FutureAccessList();
        if (!list->ContainsItem(ThemeManager::BackgroundFileId))
            co_return false;
        auto file = co_await list->GetFileAsync(ThemeManager::BackgroundFileId);
        if (!file)
            co_return false;
        auto picture = co_await DecodedFile(file);
        if (!picture)
            co_return false;
        manager.BackgroundImage(std::move(picture));
        co_return true;
    } catch (...) {
        co_return false;
    }
}

bool PictureBackgroundService::IsInternetAccess()
{
    using platform::networking::NetworkConnectivityLevel;
    // No profile, or any level other than full internet access, counts as offline.
    auto profile = platform::networking::NetworkInformation::GetInternetConnectionProfile();
    return profile && profile->GetNetworkConnectivityLevel() == NetworkConnectivityLevel::InternetAccess;
}

QCoro::Task<bool> PictureBackgroundService::LoadBingPictureAsync(ThemeManager& manager)
{
    auto keep = shared_from_this();
    try {
        auto item = co_await ApplicationData::Current()->LocalFolder()->TryGetItemAsync(CacheFileName);
        auto file = std::dynamic_pointer_cast<StorageFile>(item);
        if (!file)
            co_return false;
        auto picture = co_await DecodedFile(file);
        if (!picture)
            co_return false;
        // A picture that arrives after the user chose another background is dropped.
        if (manager.Settings()->Background() == 5)
            manager.BackgroundImage(std::move(picture));
        // True means that the cached file decodes, even if it was not shown because the setting
        // had changed. SetBackgroundAsync uses it to decide whether a failed download matters.
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> PictureBackgroundService::SetBackgroundBitmapAsync(ThemeManager& manager, IRandomAccessStreamPtr randomAccessStream)
{
    auto keep = shared_from_this();
    // The setting is tested before the decode to save the work, and again after it because another
    // background can be chosen during the wait.
    if (!randomAccessStream || randomAccessStream->Size() == 0 || manager.Settings()->Background() != 5)
        co_return;
    auto picture = co_await Decoded(std::move(randomAccessStream));
    if (picture && manager.Settings()->Background() == 5)
        manager.BackgroundImage(std::move(picture));
}

QCoro::Task<void> PictureBackgroundService::DownloadBingWallpaperAsync(ThemeManager& manager)
{
    auto keep = shared_from_this();
    bool large = true;
    try {
        co_await TryToDownload(manager, Resolution::_1920x1080);
    } catch (const std::exception& e) {
        qWarning() << "backgrounds: the large picture of the day failed, trying the default size:" << e.what();
        large = false;
    } catch (...) {
        large = false;
    }
    // The second attempt stands outside the handlers because co_await is not allowed inside a
    // catch block. If it fails too, its exception goes to the caller.
    if (!large)
        co_await TryToDownload(manager, Resolution::Unspecified);
}

QCoro::Task<void> PictureBackgroundService::TryToDownload(ThemeManager& manager, Resolution resolution)
{
    auto keep = shared_from_this();
    const QUrl address = co_await GetBingImageOfTheDayUriAsync(resolution, Market);
    platform::net::HttpClient client;
    client.MaxResponseContentBufferSize(MaxReplyBytes);
    const auto reply = co_await client.GetContentAsync(address);
    // Parameters are cut off and case is ignored: "Image/JPEG; q=1" becomes "image/jpeg". A
    // missing type leaves an empty text, which is refused as well.
    const QByteArray type = reply.contentType.split(';').first().trimmed().toLower();
    if (!type.startsWith("image/"))
        throw std::runtime_error(QStringLiteral("The picture of the day at %1 is no picture (%2).")
                                     .arg(address.toDisplayString(), QString::fromLatin1(type.isEmpty() ? "no type" : type))
                                     .toStdString());
    auto stream = platform::storage::InMemoryRandomAccessStream::Create(reply.body);
    stream->Seek(0);
    co_await SaveBingPictureAsync(stream);
    stream->Close();
    // The picture is read back from the cache file, so what is shown is what a later start will
    // find. A failed save throws before this and leaves the old cache file in place.
    co_await LoadBingPictureAsync(manager);
}

QCoro::Task<QUrl> PictureBackgroundService::GetBingImageOfTheDayUriAsync(Resolution resolution, QString market)
{
    const QUrl host = Host();
    const QString origin = host.toString(QUrl::FullyEncoded);
    const QUrl archive(origin + QStringLiteral("/hpimagearchive.aspx?n=1&mkt=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(market))));
    QString xml;
    {
        platform::net::HttpClient client;
        client.MaxResponseContentBufferSize(MaxReplyBytes);
        xml = co_await client.GetStringAsync(archive);
    }
    const QString element = resolution == Resolution::Unspecified ? QStringLiteral("url") : QStringLiteral("urlBase");
    // The leading slash matters because the path is joined to the origin as text: "@other.host/x"
    // would turn the configured host into a user name, and ".other.host/x" would lengthen the
    // host's name.
    const QString path = FirstElementText(xml, element);
    // Only a path on the configured host: "//other.host/..." or "https://..." would send the
    // download somewhere else.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("//"))
        || path.contains(QLatin1Char('\\')))
        throw std::runtime_error(QStringLiteral("The image archive names no picture path on its host (%1: \"%2\").")
                                     .arg(element, path.left(200))
                                     .toStdString());
    // The url element is used as it stands, while urlBase still needs a size and an ending: "/a/b"
    // becomes "/a/b_1920x1080.jpg".
    const QString suffix = resolution == Resolution::Unspecified ? QString() : ResolutionName(resolution) + QStringLiteral(".jpg");
    const QUrl address(origin + path + suffix);
    // Checks the parsed address rather than its text, so scheme, host and port are compared as
    // QUrl understands them.
    if (!address.isValid() || address.scheme() != host.scheme() || address.host() != host.host() || address.port() != host.port()
        || !address.userInfo().isEmpty())
        throw std::runtime_error(QStringLiteral("The picture address leaves the image archive's host: %1").arg(address.toDisplayString()).toStdString());
    co_return address;
}

QCoro::Task<void> PictureBackgroundService::SaveBingPictureAsync(IRandomAccessStreamPtr randomAccessStream)
{
    if (!randomAccessStream)
        throw std::invalid_argument("No picture to save.");
    const QString folder = LocalFolderPath();
    // The work is made and started before the await: a lambda with captures made inside the
    // awaited expression is destroyed twice by this compiler.
    auto work = [source = randomAccessStream, folder] {
        const QString target = folder + QLatin1Char('/') + CacheFileName;
        // Written beside the target under another name, so the old cached picture stays whole
        // until the rename. Sharing the folder also keeps both names on one file system, which
        // rename needs.
        const QString part = target + QStringLiteral(".download");
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(part, file.errorString()).toStdString());
        const qint64 size = qint64(source->Size());
        // As large as the picture, up to CopyBufferBytes, and never below one byte. With size 0
        // the loop is skipped and the decode below judges the empty file.
        QByteArray buffer(int(std::min<qint64>(CopyBufferBytes, std::max<qint64>(size, 1))), Qt::Uninitialized);
        source->Seek(0);
        qint64 left = size;
        bool ok = true;
        while (left > 0 && ok) {
            const size_t want = size_t(std::min<qint64>(buffer.size(), left));
            const size_t got = source->Read(buffer.data(), want);
            // A stream that ends before its stated size stops the copy without marking an error;
            // the decode below decides about what was written.
            if (got == 0)
                break;
            ok = file.write(buffer.constData(), qint64(got)) == qint64(got);
            left -= qint64(got);
        }
        // Qt's buffer is flushed first, then fsync puts the data on the disk before the rename.
        // Without it, a power cut could leave the cache name on incomplete data.
        ok = ok && file.flush() && file.handle() >= 0 && ::fsync(file.handle()) == 0;
        // Copied before close(), which resets the error text.
        const QString writeError = file.errorString();
        file.close();
        if (!ok) {
            QFile::remove(part);
            throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(part, writeError).toStdString());
        }
        QString decodeError;
        if (BitmapImage::Decode(QByteArray(), part, 0, 0, &decodeError).isNull()) {
            QFile::remove(part);
            throw std::runtime_error(QStringLiteral("The downloaded picture does not decode: %1").arg(decodeError).toStdString());
        }
        // On POSIX, std::rename replaces an existing file in one step, while QFile::rename refuses
        // to. errno is copied at once because remove() may change it.
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
            const int error = errno;
            QFile::remove(part);
            throw std::runtime_error(QStringLiteral("Cannot replace %1: %2").arg(target, QString::fromLocal8Bit(strerror(error))).toStdString());
        }
    };
    auto task = platform::threading::ThreadPool::RunAsync(std::move(work));
    co_await std::move(task);
}

} // namespace shell
