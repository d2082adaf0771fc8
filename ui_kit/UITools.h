#pragma once
// Guarded execution of asynchronous UI operations, the toolkit's standard error dialog and the
// size text of entries.
#include "platform/storage/FileProperties.h"
#include "platform/storage/StorageFile.h"
#include "platform/threading/CancellationToken.h"
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/media/Imaging.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/input/FocusManager.h"
#include "ui_kit/VisualTreeHelperExtensions.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <map>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

namespace ui_kit {

class UITools {
public:
    using UnsafeOperationAsync = std::function<QCoro::Task<void>()>;
    using OnError = std::function<void(std::exception_ptr e)>;

    // Runs `operation` and awaits it. Any exception of the call or of the awaited operation,
    // cancellations included, goes to `onerror` when given, otherwise to the standard error
    // dialog (not awaited); then the call completes normally. An exception thrown by
    // `onerror` itself fails the returned operation.
    static QCoro::Task<void> DoSafelyAsync(UnsafeOperationAsync operation, OnError onerror = {});

    // The size text of a byte count in the largest unit it exceeds, "{0:0.#} {1}": at most one
    // decimal (a half rounds away from zero), the locale's decimal separator, the unit texts
    // "BAbbr", "KBAbbr", "MBAbbr", "GBAbbr", "TBAbbr" of the toolkit's strings. With `noBytes`
    // counts up to 1024 are shown in kilobytes too.
    // A negative count shows as 0 bytes.
    static QString FormatBytes(uint64_t bytes, bool noBytes = false);
    static QString FormatBytes(int64_t bytes, bool noBytes = false);

    // A text of the toolkit's string map "Zuvek.UI.Helper/Resources".
    static QString GetString(const QString& key);

    // Shows one error dialog (content, title) and completes when it closes: the element tree's
    // message dialog with its single Close button unless a presenter is set (tests set one; an
    // empty presenter goes back to the message dialog).
    using ErrorDialogPresenter = std::function<QCoro::Task<void>(QString content, QString title)>;
    static void SetErrorDialogPresenter(ErrorDialogPresenter presenter);

    // Where the toolkit's texts come from: the resource loader of the toolkit's map unless a
    // source is set (tests set one; an empty source goes back to the loader).
    using StringSource = std::function<QString(const QString& key)>;
    static void SetStringSource(StringSource source);

    // The text the standard error dialog shows for `e`: its message, and after one blank the
    // message of its inner error (only the first inner level).
    static QString ErrorText(const std::exception_ptr& e);

    // Shows the standard error dialog for `e` without waiting for it. Never fails: a dialog
    // that cannot be shown is dropped, and so is the failure while another dialog is on screen.
    static void ProcessError(std::exception_ptr e);

    // The message-dialog rate and more-apps prompts and the store search; see RatePrompts.h.
    // The prompts answer the identifier of the button chosen, or an empty text when the dialog
    // failed.
    static QCoro::Task<QString> ShowRateMessageDialog(QString supportEmail);
    static QCoro::Task<QString> ShowMoreAppsMessageDialog(QString query);
    static QCoro::Task<void> SearchApps(QString query);

    // --- Pictures (UI thread) ---

    using BitmapImagePtr = std::shared_ptr<platform::xaml::media::imaging::BitmapImage>;
    // How many times GetTempThumbnail asks for a thumbnail before it takes the default picture.
    static constexpr int TryTimes = 3;

    // The picture of an entry that exists only inside an archive, by the extension of its name
    // (from the last dot of its last path step, dot included, lower-cased; empty without one):
    // the desktop's icon for that type, obtained through an empty file "temp<extension>" in the
    // application's temporary folder, at `size`. Up to TryTimes attempts, 500 ms apart (also
    // after the last) while the system gives none; an error ends the attempts. Every failure
    // gives DefaultFileImage. The first picture made for an extension is kept for the rest of
    // the process (whatever size later requests ask for); two requests for a new extension at
    // once both do the work and the first to finish fills the cache. Fails only for a null name.
    static QCoro::Task<BitmapImagePtr> GetTempThumbnail(QString name, int size);
    // The cache key GetTempThumbnail uses for `name`.
    static QString ThumbnailKey(const QString& name);
    // The picture used whenever no thumbnail can be had (the toolkit's file picture).
    static BitmapImagePtr DefaultFileImage();

    // The item's thumbnail as a picture; failures (no thumbnail, an undecodable picture) fail
    // the operation.
    static QCoro::Task<BitmapImagePtr> GetStorageItemThumbnailAsync(platform::storage::IStorageItemPtr item,
                                                                    platform::storage::ThumbnailMode mode);
    static QCoro::Task<BitmapImagePtr> GetStorageItemThumbnailAsync(platform::storage::IStorageItemPtr item,
                                                                    platform::storage::ThumbnailMode mode,
                                                                    uint32_t requestedSize);
    static QCoro::Task<BitmapImagePtr> ConvertThumbnailToBitmapImage(platform::storage::StorageItemThumbnailPtr thumbnail);
    // A new picture; with `fitToScreenResolution` decoded to the larger side of the window.
    static BitmapImagePtr CreateBitmap(bool fitToScreenResolution);
    static QCoro::Task<BitmapImagePtr> CreateBitmapImageFromStreamAsync(platform::storage::IRandomAccessStreamPtr readStream,
                                                                        bool fitToScreenResolution);
    static QCoro::Task<BitmapImagePtr> CreateBitmapImageFromStreamAsync(platform::storage::IRandomAccessStreamPtr readStream,
                                                                        platform::threading::CancellationToken cancellationToken,
                                                                        bool fitToScreenResolution);

    // Where GetTempThumbnail's thumbnails come from: the file's own thumbnail unless a source is
    // set (tests set one; an empty source goes back to the file's). Empties the cache too.
    using TempThumbnailSource = std::function<QCoro::Task<platform::storage::StorageItemThumbnailPtr>(
        platform::storage::StorageFilePtr file, uint32_t size)>;
    static void SetTempThumbnailSource(TempThumbnailSource source);
    static size_t TempThumbnailCacheSize();

    // --- Focus cycling, element geometry, reading direction and tooltips (UI thread) ---

    // Moves the focus from the focused control (which must be a T) to the next or previous
    // visible, enabled T under `sender` in tree order. With `cycle`, Next on the last one goes to
    // the first and Previous on the first to the last. Directions other than Previous walk like
    // Next without wrapping. Answers whether the focus moved.
    template <typename T>
    static bool SelectWithKeysByType(const platform::xaml::DependencyObjectPtr& sender,
                                     platform::xaml::input::FocusNavigationDirection direction, bool cycle);
    static bool SelectButtonWithKeys(const platform::xaml::DependencyObjectPtr& sender,
                                     platform::xaml::input::FocusNavigationDirection direction, bool cycle)
    {
        return SelectWithKeysByType<platform::xaml::controls::Button>(sender, direction, cycle);
    }

    // The element's top-left corner in window coordinates with its actual size.
    static platform::xaml::Rect GetElementRect(const platform::xaml::FrameworkElementPtr& element);

    // Right-to-left flow when the application's language (the override, else the first of the
    // application languages) names Arabic or Persian, left-to-right otherwise.
    static void SetRTLFlowIfNeed(const platform::xaml::FrameworkElementPtr& element);
    // The test behind SetRTLFlowIfNeed: "ar" or "fa" anywhere in the language text.
    static bool IsRightToLeftLanguage(const QString& language);
    // The language SetRTLFlowIfNeed decides on.
    static QString CurrentFlowLanguage();

    // Each element gets the text of its key + "/Label" from the application's default string
    // map as tooltip when `showTooltip` is set; otherwise its tooltip is removed.
    static void SetTooltips(const std::map<platform::xaml::DependencyObjectPtr, QString>& buttonTooltips, bool showTooltip);
};

template <typename T>
bool UITools::SelectWithKeysByType(const platform::xaml::DependencyObjectPtr& sender,
                                   platform::xaml::input::FocusNavigationDirection direction, bool cycle)
{
    using platform::xaml::FocusState;
    using platform::xaml::Visibility;
    using platform::xaml::input::FocusNavigationDirection;
    auto current = std::dynamic_pointer_cast<T>(platform::xaml::input::FocusManager::GetFocusedElement());
    if (!current || !sender)
        return false;
    std::vector<std::shared_ptr<T>> candidates;
    for (auto& c : VisualTreeHelperExtensions::GetChildrenDepthFirstOfType<T>(sender))
        if (c->Visibility() == Visibility::Visible && c->IsEnabled())
            candidates.push_back(std::move(c));
    if (candidates.empty())
        return false;
    const bool backwards = direction == FocusNavigationDirection::Previous;
    if (cycle) {
        if (backwards && current == candidates.front())
            return candidates.back()->Focus(FocusState::Programmatic);
        if (direction == FocusNavigationDirection::Next && current == candidates.back())
            return candidates.front()->Focus(FocusState::Programmatic);
    }
    if (backwards)
        std::reverse(candidates.begin(), candidates.end());
    const auto it = std::find(candidates.begin(), candidates.end(), current);
    if (it == candidates.end())
        return false;
    for (auto next = it + 1; next != candidates.end(); ++next)
        if ((*next)->Visibility() == Visibility::Visible)
            return (*next)->Focus(FocusState::Programmatic);
    return false;
}

} // namespace ui_kit
