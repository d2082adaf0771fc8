#pragma once
// The application object: owns the shell's long-lived services (settings, theme, tiles), the
// state pages share (the open archive, the folder shown in it, the files handed over by
// activation, the launch arguments) and answers every activation and the suspension.
#include "platform/xaml/Application.h"
#include "shell/RecentFiles.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace archive_ops {
class ArchiveModel;
}
namespace platform::resources {
class ResourceLoader;
}
namespace platform::storage {
class IStorageItem;
class StorageFile;
}
namespace vestrel {
class IArchiveFolder;
}

namespace shell {

class LiveTilesManager;
class MainFrame;
class VoiceCommandsManager;
class SettingsManager;
class ThemeManager;

// A storage item as a navigation parameter, and back (null for anything else).
QVariant BoxStorageItem(const std::shared_ptr<platform::storage::IStorageItem>& item);
std::shared_ptr<platform::storage::StorageFile> UnboxStorageFile(const QVariant& value);

class App : public platform::xaml::Application {
public:
    using StorageItemPtr = std::shared_ptr<platform::storage::IStorageItem>;

    App();
    ~App() override;

    // The current application as an App (null when it is another kind).
    static App* Current();

    const std::shared_ptr<platform::resources::ResourceLoader>& Loader() const { return _loader; }
    const std::shared_ptr<shell::SettingsManager>& SettingsManager() const { return _settingsManager; }
    const std::shared_ptr<shell::MainFrame>& MainFrame() const { return _mainFrame; }
    // The manager kept in the application's resources under "ThemeManager" (null without one).
    std::shared_ptr<shell::ThemeManager> ThemeManager();
    const std::shared_ptr<shell::LiveTilesManager>& LiveTilesManager() const { return _liveTilesManager; }
    const std::shared_ptr<shell::VoiceCommandsManager>& VoiceCommandsManager() const { return _voiceCommandsManager; }
    // The recently opened archives (nothing is read until a page asks).
    const std::shared_ptr<Tools::RecentFiles>& RecentFiles() const { return _recentFiles; }

    // The archive that is open, set and cleared by the archive workspace.
    const std::shared_ptr<archive_ops::ArchiveModel>& ArchiveModel() const { return _archiveModel; }
    void ArchiveModel(std::shared_ptr<archive_ops::ArchiveModel> model) { _archiveModel = std::move(model); }
    // The folder of that archive the workspace shows.
    const std::shared_ptr<vestrel::IArchiveFolder>& CurrentArchiveFolder() const { return _currentArchiveFolder; }
    void CurrentArchiveFolder(std::shared_ptr<vestrel::IArchiveFolder> folder) { _currentArchiveFolder = std::move(folder); }

    // The items handed over by a file activation, or the archive reopened after termination.
    // The main frame's navigation takes them once: they are cleared after the navigation that
    // consumed them, so a later launch never reopens an old file.
    const std::vector<StorageItemPtr>& Files() const { return _files; }
    void Files(std::vector<StorageItemPtr> files) { _files = std::move(files); }
    // The arguments of the last launch (a desktop-entry action); the main page consumes them.
    const QString& Arguments() const { return _arguments; }
    void Arguments(QString arguments) { _arguments = std::move(arguments); }

    void OnLaunched(const std::shared_ptr<platform::appmodel::activation::LaunchActivatedEventArgs>& args) override;
    void OnFileActivated(const std::shared_ptr<platform::appmodel::activation::FileActivatedEventArgs>& args) override;
    void OnSearchActivated(const std::shared_ptr<platform::appmodel::activation::SearchActivatedEventArgs>& args) override;
    void OnActivated(const std::shared_ptr<platform::appmodel::activation::IActivatedEventArgs>& args) override;

    QCoro::Task<void> LoadState(platform::appmodel::activation::ApplicationExecutionState previous);
    // Makes the main frame the window's content on the first call; every call navigates it to
    // the main page.
    std::shared_ptr<shell::MainFrame> CreateMainFrame();
    // Empties the application's temporary folder but for the files still on the clipboard.
    QCoro::Task<void> DeleteTempFiles();


private:
    void OnSuspending(const platform::appmodel::SuspendingEventArgs& e);

    std::shared_ptr<platform::resources::ResourceLoader> _loader;
    std::shared_ptr<shell::SettingsManager> _settingsManager;
    std::shared_ptr<shell::MainFrame> _mainFrame;
    std::shared_ptr<shell::ThemeManager> _themeManager;
    std::shared_ptr<shell::LiveTilesManager> _liveTilesManager;
    std::shared_ptr<shell::VoiceCommandsManager> _voiceCommandsManager;
    std::shared_ptr<Tools::RecentFiles> _recentFiles;
    std::shared_ptr<archive_ops::ArchiveModel> _archiveModel;
    std::shared_ptr<vestrel::IArchiveFolder> _currentArchiveFolder;
    std::vector<StorageItemPtr> _files;
    QString _arguments;
    bool _tempCleaned = false;
};

} // namespace shell
