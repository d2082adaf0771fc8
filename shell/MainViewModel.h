#pragma once
// The main page's view model: which side panel is open (recent archives, settings, about), the
// recent archives and their mirror in the jump list, the open and create flows that hand the
// picked file back to the page, the remembered state of the menu pane, and the occasional rate
// and more-apps prompts.
#include "shell/RecentFiles.h"
#include "shell/StandInPages.h"
#include "shell/ViewModelBase.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"
#include "ui_kit/RelayCommand.h"

#include <QCoroTask>
#include <functional>
#include <optional>
#include <vector>

namespace platform::storage {
class StorageFile;
}

namespace shell {

class MainViewModel : public ViewModelBase {
public:
    enum class SubPaneType : int32_t { Unknown = 0, Recent = 1, Playlist = 2, Settings = 3, About = 4 };

    // One recent archive; the recent panel's rows bind to "Name" and "Folder".
    class RecentArchiveItem : public platform::xaml::data::ICustomPropertyProvider {
    public:
        explicit RecentArchiveItem(std::shared_ptr<platform::storage::StorageFile> file) : _file(std::move(file)) {}
        const std::shared_ptr<platform::storage::StorageFile>& File() const { return _file; }
        QVariant GetPropertyValue(const QString& name) const override;
        bool SetPropertyValue(const QString&, const QVariant&) override { return false; }

    private:
        std::shared_ptr<platform::storage::StorageFile> _file;
    };
    using RecentArchiveItemPtr = std::shared_ptr<RecentArchiveItem>;
    using FileAction = std::function<void(std::shared_ptr<platform::storage::StorageFile>)>;

    MainViewModel();
    ~MainViewModel() override;

    const std::shared_ptr<ui_kit::RelayCommand>& ClearRecentCommand();
    const std::shared_ptr<standins::AdsViewModel>& AdsModel() const { return _adsModel; }
    void AdsModel(std::shared_ptr<standins::AdsViewModel> model) { _adsModel = std::move(model); }

    // The local setting "ShowSplitViewPane".
    bool IsPaneVisible() const;
    void IsPaneVisible(bool value);

    // None on the first read, which starts the load; the list arrives with "RecentArchives".
    const std::optional<std::vector<RecentArchiveItemPtr>>& RecentArchives();
    bool IsRecentExist() const { return _recentArchives && !_recentArchives->empty(); }

    bool IsSubPaneOpened() const { return _isSubPaneOpened; }
    void IsSubPaneOpened(bool value) { SetOpenedSubpane(_openedSubpane, value); }
    bool IsRecentPaneOpened() const { return IsSubpaneOpened(SubPaneType::Recent); }
    void IsRecentPaneOpened(bool value) { SetOpenedSubpane(SubPaneType::Recent, value); }
    bool IsSettingsPaneOpened() const { return IsSubpaneOpened(SubPaneType::Settings); }
    void IsSettingsPaneOpened(bool value) { SetOpenedSubpane(SubPaneType::Settings, value); }
    bool IsAboutPaneOpened() const { return IsSubpaneOpened(SubPaneType::About); }
    void IsAboutPaneOpened(bool value) { SetOpenedSubpane(SubPaneType::About, value); }
    SubPaneType OpenedSubpane() const { return _openedSubpane; }

    void SetOpenedSubpane(SubPaneType type, bool opened);
    bool IsSubpaneOpened(SubPaneType type) const { return _isSubPaneOpened && _openedSubpane == type; }

    void OnNavigatedTo(const QVariant& data, bool back) override;
    void OnNavigatedFrom() override;

    // The open and create pickers; `action` gets the chosen file, or none when cancelled.
    QCoro::Task<void> OpenArchive(FileAction action);
    QCoro::Task<void> CreateArchive(FileAction action);

    QCoro::Task<void> LoadRecentArchives();
    QCoro::Task<void> UpdateRecentArchivesAsync();
    QCoro::Task<void> UpdateJumpListAsync(std::vector<RecentArchiveItemPtr> recentArchives);
    QCoro::Task<void> ClearRecent();
    QCoro::Task<void> ShowPereodicalMessages();

    // How many loads of the recent list ran (for tests).
    int RecentLoadsStarted() const { return _recentLoadsStarted; }

private:
    void RecentFiles_ChangedHandler();

    std::shared_ptr<ui_kit::RelayCommand> _clearRecentCommand;
    std::shared_ptr<standins::AdsViewModel> _adsModel;
    std::optional<std::vector<RecentArchiveItemPtr>> _recentArchives;
    bool _loadingRecentArchives = false;
    SubPaneType _openedSubpane = SubPaneType::Recent;
    bool _isSubPaneOpened = true;
    std::optional<platform::EventToken> _recentToken;
    std::weak_ptr<Tools::RecentFiles> _recentSource;
    int _recentLoadsStarted = 0;
};

} // namespace shell
