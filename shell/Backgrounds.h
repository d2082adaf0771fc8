#pragma once
// The page backgrounds behind the theme manager: no picture (0), three built-in pictures (1 to
// 3, drawn dark on light themes and light on dark ones), the user's own picture (4, kept through
// the future-access token "BackgroundImage") and the picture of the day (5), downloaded from the
// image archive of the host in the local setting "PictureOfTheDayHost" and cached as "bing.jpg"
// in the local folder.
//
// The picture of the day is trusted as little as any download: the archive's reply must succeed
// and the picture's reply must succeed with an image type, neither larger than 20 MiB; the path
// read from the archive's reply must be a path on the configured host ("/..."), and the address
// built from it must still name that host. The picture is written beside "bing.jpg" and renamed
// over it only once it decodes, so a failed or damaged download keeps the cached picture.
//
// A picture the user picks is decoded before it is remembered: one that cannot be shown leaves
// the previous picture and its token in place.
#include "platform/storage/IRandomAccessStream.h"
#include "platform/storage/StorageFile.h"
#include "shell/ThemeManager.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

namespace shell {

class PictureBackgroundService : public IBackgroundService, public std::enable_shared_from_this<PictureBackgroundService> {
public:
    using Resolution = ThemeManager::Resolution;
    using DownloadBingException = ThemeManager::DownloadBingException;

    static inline const QString HostKey = QStringLiteral("PictureOfTheDayHost");
    static inline const QString DefaultHost = QStringLiteral("https://www.bing.com");
    static inline const QString CacheFileName = QStringLiteral("bing.jpg");
    static inline const QString Market = QStringLiteral("en-ww");
    // The largest reply taken from the service, the archive's or the picture's.
    static constexpr qint64 MaxReplyBytes = 20 * 1024 * 1024;
    // The copy buffer of the cache file.
    static constexpr qint64 CopyBufferBytes = 81920;

    // Lets the user choose a picture (".jpg", ".jpeg", ".png", starting in the pictures
    // folder); none when the user cancelled.
    using PicturePicker = std::function<QCoro::Task<platform::storage::StorageFilePtr>()>;

    PictureBackgroundService();
    ~PictureBackgroundService() override;

    // The picker used for background 4 (the desktop's file chooser unless replaced).
    void Picker(PicturePicker picker);

    QCoro::Task<void> SetBackgroundAsync(ThemeManager& manager, int imgNum, bool direct) override;

    // Shows the built-in picture at `idx` of the manager's BackgroundImages.
    static void SetImageBackground(ThemeManager& manager, int idx);
    // Lets the user pick a picture and shows it; false when cancelled or not shown.
    QCoro::Task<bool> OpenBackgroundAsync(ThemeManager& manager);
    // Shows the picture kept under "BackgroundImage"; false when there is none or it cannot be
    // shown.
    QCoro::Task<bool> LoadBackgroundAsync(ThemeManager& manager);
    // True only when the connection profile reaches the internet.
    static bool IsInternetAccess();
    // Shows the cached picture of the day (while background 5 is chosen); false when there is
    // none or it does not decode.
    QCoro::Task<bool> LoadBingPictureAsync(ThemeManager& manager);
    // Downloads the picture of the day, the large size first and the default size after any
    // failure of the first; fails when the second fails.
    QCoro::Task<void> DownloadBingWallpaperAsync(ThemeManager& manager);
    // One download in one size: caches and then shows it.
    QCoro::Task<void> TryToDownload(ThemeManager& manager, Resolution resolution);
    // The picture's address from the service's archive.
    QCoro::Task<QUrl> GetBingImageOfTheDayUriAsync(Resolution resolution, QString market);
    // Writes the stream (from its start) into the cache: aside first, renamed over "bing.jpg"
    // once it decodes. Fails, keeping the old cache, when it does not.
    QCoro::Task<void> SaveBingPictureAsync(platform::storage::IRandomAccessStreamPtr randomAccessStream);
    // Decodes the stream into the manager's BackgroundImage when background 5 is still chosen.
    QCoro::Task<void> SetBackgroundBitmapAsync(ThemeManager& manager, platform::storage::IRandomAccessStreamPtr randomAccessStream);

    // "_1920x1080" and so on; empty for Unspecified.
    static QString ResolutionName(Resolution resolution);
    // The configured host: scheme and authority only ("https://host[:port]").
    static QUrl Host();
    // The path of the first element `name` of an XML reply, at any depth; empty when none.
    static QString FirstElementText(const QString& xml, const QString& name);

private:
    PicturePicker _picker;
};

} // namespace shell
