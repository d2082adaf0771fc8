/*
 * Keeps the state behind the start page and announces its changes: the open side panel, the recent
 * archives and the menu pane setting. The recent list loads on first read, and again when the
 * application's recent files raise ChangedHandler, which is listened to between OnNavigatedTo and
 * OnNavigatedFrom. A reload passes a non-empty list to the jump list first, then publishes it and
 * refreshes the clear command. UpdateRecentArchivesAsync neither keeps the object alive nor
 * catches errors; its callers here do both.
 */
#include "shell/MainViewModel.h"

#include "platform/storage/StorageFile.h"
#include "platform/resources/ResourceLoader.h"
#include "shell/App.h"
#include "shell/BrandLoader.h"
#include "shell/RecentFiles.h"
#include "shell/SettingsManager.h"
#include "shell/Tools.h"
#include "ui_kit/FileTools.h"
#include "ui_kit/JumpListHelper.h"
#include "ui_kit/RatePrompts.h"
#include "ui_kit/Tools.h"

#include <QFileInfo>
#include <QUrl>

namespace shell {

using platform::storage::StorageFile;

// An unknown name, or a row without a file, yields an invalid QVariant.
QVariant MainViewModel::RecentArchiveItem::GetPropertyValue(const QString& name) const
{
    if (!_file)
        return {};
    if (name == QLatin1String("Name"))
        return _file->Name();
    // absolutePath() drops the file name: "/data/in/a.zip" gives "/data/in".
    if (name == QLatin1String("Folder"))
        return QFileInfo(_file->Path()).absolutePath();
    if (name == QLatin1String("Path"))
        return _file->Path();
    return {};
}

MainViewModel::MainViewModel() : _adsModel(std::make_shared<standins::AdsViewModel>()) {}

MainViewModel::~MainViewModel()
{
    // The change handler captures a bare `this`, so it has to come off before the object goes.
    // After an earlier OnNavigatedFrom the token is empty and that part is skipped.
    OnNavigatedFrom();
}

const std::shared_ptr<ui_kit::RelayCommand>& MainViewModel::ClearRecentCommand()
{
    // Built on first use. Both callbacks hold a bare `this`, so the command must not run once the
    // view model is gone.
    if (!_clearRecentCommand)
        _clearRecentCommand = std::make_shared<ui_kit::RelayCommand>([this] { ClearRecent(); }, [this] { return IsRecentExist(); });
    return _clearRecentCommand;
}

namespace {
std::shared_ptr<SettingsManager> SettingsOf(App* app)
{
    // Without an application, a fresh manager is made for the call.
    return app ? app->SettingsManager() : std::make_shared<SettingsManager>();
}
} // namespace

bool MainViewModel::IsPaneVisible() const
{
    return SettingsOf(App())->ShowSplitViewPane();
}

void MainViewModel::IsPaneVisible(bool value)
{
    SettingsOf(App())->ShowSplitViewPane(value);
    OnPropertyChanged(QStringLiteral("IsPaneVisible"));
}

const std::optional<std::vector<MainViewModel::RecentArchiveItemPtr>>& MainViewModel::RecentArchives()
{
    // A loaded but empty list does not load again; a failed first load leaves none, so the next
    // read retries.
    if (!_recentArchives)
        LoadRecentArchives();
    return _recentArchives;
}

void MainViewModel::SetOpenedSubpane(SubPaneType type, bool opened)
{
    // Both fields are set before the first notice, so a listener sees the new state whichever
    // property it reads. Switching from Recent to Settings turns IsRecentPaneOpened false and
    // IsSettingsPaneOpened true while IsSubPaneOpened stays true, hence the separate notices.
    _isSubPaneOpened = opened;
    _openedSubpane = type;
    OnPropertyChanged(QStringLiteral("IsRecentPaneOpened"));
    OnPropertyChanged(QStringLiteral("IsSettingsPaneOpened"));
    OnPropertyChanged(QStringLiteral("IsAboutPaneOpened"));
    OnPropertyChanged(QStringLiteral("IsSubPaneOpened"));
}

void MainViewModel::OnNavigatedTo(const QVariant& data, bool back)
{
    _adsModel->OnNavigatedTo(data, back);
    // A held token means the handler is already attached, so a repeated navigation does not make
    // one change reload the list twice.
    if (auto* app = App(); app && app->RecentFiles() && !_recentToken) {
        _recentSource = app->RecentFiles();
        _recentToken = app->RecentFiles()->ChangedHandler.Add([this] { RecentFiles_ChangedHandler(); });
    }
    ShowPereodicalMessages();
}

void MainViewModel::OnNavigatedFrom()
{
    if (_adsModel)
        _adsModel->OnNavigatedFrom();
    // Off the list it was added to, if that still lives (also while the application ends).
    if (_recentToken) {
        if (auto recent = _recentSource.lock())
            recent->ChangedHandler.Remove(*_recentToken);
        _recentToken.reset();
    }
}

QCoro::Task<void> MainViewModel::OpenArchive(FileAction action)
{
    // Keeps the view model alive while the picker is open. It stands outside the try, so calling
    // this on an object no shared_ptr owns puts bad_weak_ptr in the task, not in OnError.
    auto keep = shared_from_this();
    try {
        auto file = co_await Tools::OpenArchive();
        // Inside the try, so an exception thrown by the action also reaches OnError.
        action(file);
    } catch (...) {
        OnError(std::current_exception());
    }
}

QCoro::Task<void> MainViewModel::CreateArchive(FileAction action)
{
    auto keep = shared_from_this();
    try {
        auto file = co_await Tools::CreateArchive();
        action(file);
    } catch (...) {
        OnError(std::current_exception());
    }
}

QCoro::Task<void> MainViewModel::LoadRecentArchives()
{
    // Repeated reads of RecentArchives before the list arrives would otherwise each start a load.
    // The flag is cleared after the catch, so a failure does not block later loads.
    if (_loadingRecentArchives)
        co_return;
    _loadingRecentArchives = true;
    ++_recentLoadsStarted;
    std::shared_ptr<ViewModelBase> keep;
    try {
        // Throws when no shared_ptr owns the object; the load then goes on, and the owner must
        // outlive it.
        keep = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
    }
    try {
        co_await UpdateRecentArchivesAsync();
    } catch (...) {
        OnError(std::current_exception());
    }
    _loadingRecentArchives = false;
}

QCoro::Task<void> MainViewModel::UpdateRecentArchivesAsync()
{
    auto* app = App();
    if (!app || !app->RecentFiles())
        co_return;
    auto files = co_await app->RecentFiles()->GetRecentArchivesAsync();
    // None means the list could not be read, and the previous one stays. An empty list goes on and
    // replaces it.
    if (!files)
        co_return;
    std::vector<RecentArchiveItemPtr> items;
    items.reserve(files->size());
    for (const auto& file : *files)
        items.push_back(std::make_shared<RecentArchiveItem>(file));
    // Receives a copy, as the items are moved from below. If it throws, the previous list stays
    // published.
    co_await UpdateJumpListAsync(items);
    _recentArchives = std::move(items);
    OnPropertyChanged(QStringLiteral("RecentArchives"));
    OnPropertyChanged(QStringLiteral("IsRecentExist"));
    // Goes through the accessor because the command may not have been built yet.
    ClearRecentCommand()->RaiseCanExecuteChanged();
}

QCoro::Task<void> MainViewModel::UpdateJumpListAsync(std::vector<RecentArchiveItemPtr> recentArchives)
{
    // The jump list stays as it was, which is why ClearRecent empties it itself.
    if (recentArchives.empty())
        co_return;
    const QString group = Loader()->GetString(QStringLiteral("RecentArchives/Text"));
    const QString openLabel = Loader()->GetString(QStringLiteral("OpenArchiveAppBarButton/Label"));
    const QString createLabel = Loader()->GetString(QStringLiteral("NewArchiveAppBarButton/Label"));
    const QUrl archiveIcon(QStringLiteral("ms-appx:///Assets/ArchiveIcon.png"));
    const QUrl openIcon(QStringLiteral("ms-appx:///Assets/OpenArchiveIcon.png"));
    const QUrl createIcon(QStringLiteral("ms-appx:///Assets/CreateArchiveIcon.png"));
    ui_kit::JumpListHelper helper;
    co_await helper.ClearJumpListAsync();
    for (const auto& item : recentArchives) {
        const auto& file = item->File();
        // The path's hash is also the key TokenOf gives the file in the recent list, so
        // GetRecentArchiveAsync can take it; the two must change together.
        co_await helper.AddJumpListItemAsync(file->Name(), group, ui_kit::Tools::GetMD5Hash(file->Path()), file->Path(), archiveIcon);
    }
    co_await helper.AddJumpListItemAsync(openLabel, QString(), QStringLiteral("OpenArchive"), openLabel, openIcon);
    co_await helper.AddJumpListItemAsync(createLabel, QString(), QStringLiteral("CreateArchive"), createLabel, createIcon);
    co_await helper.SaveJumpListItemsAsync();
}

QCoro::Task<void> MainViewModel::ClearRecent()
{
    std::shared_ptr<ViewModelBase> keep;
    try {
        keep = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
    }
    try {
        if (auto* app = App(); app && app->RecentFiles())
            app->RecentFiles()->ClearRecentArchives();
        // Reloads explicitly because ChangedHandler reaches this object only while it is
        // subscribed.
        co_await UpdateRecentArchivesAsync();
        ui_kit::JumpListHelper helper;
        co_await helper.ClearJumpListAsync();
    } catch (...) {
        OnError(std::current_exception());
    }
}

void MainViewModel::RecentFiles_ChangedHandler()
{
    // The coroutine takes its data as parameters, which are copied into its frame; captures would
    // die with the lambda when this handler returns.
    auto run = [](std::weak_ptr<ViewModelBase> weak, MainViewModel* self) -> QCoro::Task<void> {
        auto keep = weak.lock();
        if (!keep)
            co_return;
        try {
            co_await self->UpdateRecentArchivesAsync();
        } catch (...) {
            self->OnError(std::current_exception());
        }
    };
    std::weak_ptr<ViewModelBase> weak;
    try {
        weak = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
    }
    run(weak, this);
}

QCoro::Task<void> MainViewModel::ShowPereodicalMessages()
{
    std::shared_ptr<ViewModelBase> keep;
    try {
        keep = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
    }
    // A prompt that cannot be shown is reported like any other failure of this page.
    try {
        auto settings = SettingsOf(App());
        // The second check waits for the first prompt's task, so the two dialogs are not started
        // together.
        if (settings->IsShowRateNeed())
            co_await ui_kit::uwp::UITools::ShowRateMessageDialogAsync(BrandLoader().GetString(QStringLiteral("SupportEmail")));
        if (settings->IsShowTryAppsNeeded())
            co_await ui_kit::uwp::UITools::ShowMoreAppsMessageDialogAsync(Tools::GetOurAppsQuery());
    } catch (...) {
        OnError(std::current_exception());
    }
}

} // namespace shell
