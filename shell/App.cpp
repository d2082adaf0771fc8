/*
 * Runs the application's start, its activations and its suspension. A launch first restores or
 * forgets the last session, then CreateMainFrame builds the frame once and navigates it; a file
 * activation takes the same way with the files it was handed, while search and voice activations
 * reuse a frame that is already there. _files and _arguments must be set before that navigation,
 * since they say what to open. The clean-up and the suspension save are started without a wait, so
 * they log their exceptions themselves.
 */
#include "shell/App.h"

#include "archive_ops/ArchiveModel.h"
#include "archive_ops/ArchiveUtils.h"
#include "engine/ArchiveItems.h"
#include "platform/appdata/AccessCache.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/resources/ApplicationLanguages.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageFolder.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/ApplicationView.h"
#include "platform/xaml/Window.h"
#include "shell/Backgrounds.h"
#include "shell/LiveTilesManager.h"
#include "shell/MainFrame.h"
#include "shell/SettingsManager.h"
#include "shell/StandInPages.h"
#include "shell/SuspensionManager.h"
#include "shell/ThemeManager.h"
#include "shell/Tools.h"
#include "shell/UniversalTools.h"
#include "shell/VoiceCommandsManager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace shell {

using namespace platform::appmodel;
using namespace platform::appmodel::activation;
using platform::storage::IStorageItem;
using platform::storage::StorageFile;

namespace {
const QString ClipboardFolderName = QStringLiteral("Clipboard");

// The names of the files the clipboard offers as a file list.
QCoro::Task<QSet<QString>> ClipboardFileNames()
{
    // Stays empty when the clipboard offers no files, and the clean-up then keeps nothing. Only
    // names without folders are collected, which is what DeleteTempFiles compares.
    QSet<QString> names;
    auto read = universal::Tools::GetFilesFromClipboard();
    if (!read)
        co_return names;
    const auto items = co_await std::move(*read);
    for (const auto& item : items) {
        if (item)
            names.insert(item->Name());
    }
    co_return names;
}

// Removes `path` without following a symbolic link: a link goes, not what it points at.
void RemoveWithoutFollowing(const QFileInfo& entry)
{
    // The link test comes first because isDir() follows links: a link to a folder would otherwise
    // have its target's contents removed. rmdir takes only an empty folder, so the children go
    // before it, and a child that could not be removed leaves its folder in place.
    if (entry.isSymLink() || !entry.isDir()) {
        QFile::remove(entry.absoluteFilePath());
        return;
    }
    QDir dir(entry.absoluteFilePath());
    for (const QFileInfo& child : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        RemoveWithoutFollowing(child);
    QDir().rmdir(entry.absoluteFilePath());
}
} // namespace

QVariant BoxStorageItem(const std::shared_ptr<IStorageItem>& item)
{
    if (!item)
        return {};
    return QVariant::fromValue(item);
}

std::shared_ptr<StorageFile> UnboxStorageFile(const QVariant& value)
{
    // The stored type must match exactly, so both pointer types are tested. An item boxed as
    // IStorageItem is cast down afterwards, which gives null when it is not a file.
    if (value.metaType() == QMetaType::fromType<std::shared_ptr<IStorageItem>>())
        return std::dynamic_pointer_cast<StorageFile>(value.value<std::shared_ptr<IStorageItem>>());
    if (value.metaType() == QMetaType::fromType<std::shared_ptr<StorageFile>>())
        return value.value<std::shared_ptr<StorageFile>>();
    return nullptr;
}

App::App() : _loader(platform::resources::ResourceLoader::GetForCurrentView())
{
    // The operations layer shows its password prompts and error questions through the UI
    // thread's dispatcher; without it every encrypted archive fails to ask for its password.
    archive_ops::ArchiveUtils::Init(platform::threading::CoreDispatcher::Main());
    Suspending.Add([this](const platform::InspectablePtr&, const SuspendingEventArgs& e) { OnSuspending(e); });
    _settingsManager = std::make_shared<shell::SettingsManager>();
    // A stored language that is not a language tag never stops the start: the system's
    // language is used and the setting forgotten.
    try {
        platform::globalization::ApplicationLanguages::PrimaryLanguageOverride(_settingsManager->Language());
    } catch (const std::exception& e) {
        qWarning() << "start-up: the stored language is not usable:" << e.what();
        _settingsManager->Language(QString());
        platform::globalization::ApplicationLanguages::PrimaryLanguageOverride(QString());
    }
    _liveTilesManager = std::make_shared<shell::LiveTilesManager>();
    _voiceCommandsManager = std::make_shared<shell::VoiceCommandsManager>();
    _recentFiles = std::make_shared<Tools::RecentFiles>();
}

App::~App() = default;

App* App::Current()
{
    return dynamic_cast<App*>(platform::xaml::Application::Current().get());
}

std::shared_ptr<shell::ThemeManager> App::ThemeManager()
{
    if (!_themeManager) {
        // A manager found in the resources is used as it is. With no value under the key, the
        // shared one is taken and given its settings and background service here. A value of
        // another type yields null, and as nothing is stored, the next call looks again.
        const QVariant value = Resources()->TryLookup(ThemeManager::ResourceKey);
        _themeManager = platform::Unbox<shell::ThemeManager>(value);
        if (!_themeManager && !value.isValid()) {
            _themeManager = shell::ThemeManager::Current();
            _themeManager->Settings(_settingsManager);
            // The pictures behind the pages: none, built-in, the user's own or the picture of
            // the day.
            _themeManager->BackgroundService(std::make_shared<PictureBackgroundService>());
        }
    }
    return _themeManager;
}

void App::OnLaunched(const std::shared_ptr<LaunchActivatedEventArgs>& args)
{
    // The lambda must stay free of captures: a coroutine keeps its parameters in its own frame,
    // but captures live in the lambda object, which is gone once OnLaunched returns while
    // LoadState may still be waiting. The frame is made after LoadState so that a reopened archive
    // is already in _files when it navigates.
    auto run = [](App* self, std::shared_ptr<LaunchActivatedEventArgs> args) -> QCoro::Task<void> {
        self->_arguments = args->Arguments();
        co_await self->LoadState(args->PreviousExecutionState());
        self->CreateMainFrame();
    };
    run(this, args);
}

QCoro::Task<void> App::LoadState(ApplicationExecutionState previous)
{
    try {
        // Terminated goes on to the restore, Running leaves everything as it is, and the other
        // states forget the remembered archive. If RestoreAsync throws, the archive is not
        // reopened either, but the start goes on.
        if (previous != ApplicationExecutionState::Terminated) {
            // A launch while the application runs keeps the archive it remembers.
            if (previous != ApplicationExecutionState::Running)
                Tools::ClearCurrentArchiveFile();
            co_return;
        }
        co_await SuspensionManager::RestoreAsync();
        auto file = co_await Tools::LoadCurrentArchiveFile();
        if (file)
            _files = {file};
    } catch (const std::exception& e) {
        qWarning() << "start-up: the previous session was not restored:" << e.what();
    } catch (...) {
        qWarning() << "start-up: the previous session was not restored";
    }
}

std::shared_ptr<MainFrame> App::CreateMainFrame()
{
    if (!_mainFrame) {
        if (auto themes = ThemeManager())
            themes->Init();
        _mainFrame = std::make_shared<shell::MainFrame>();
        auto window = platform::xaml::Window::Current();
        window->Content(_mainFrame);
        platform::ui::viewmanagement::ApplicationView::GetForCurrentView()->SetPreferredMinSize(platform::xaml::Size{395, 500});
        DeleteTempFiles();
        window->Activate();
        // Installed at every start, after the window shows; never fails.
        shell::VoiceCommandsManager::InstallVoiceCommandsAsync();
    }
    _mainFrame->Navigate();
    return _mainFrame;
}

QCoro::Task<void> App::DeleteTempFiles()
{
    if (_tempCleaned)
        co_return;
    // Set before the first wait, so a second call made while the clipboard is being read returns
    // at once.
    _tempCleaned = true;
    try {
        const QString temp = platform::storage::ApplicationData::Current()->TemporaryFolder()->Path();
        QDir dir(temp);
        const QSet<QString> onClipboard = co_await ClipboardFileNames();
        for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            try {
                // With a.txt and b.txt in the folder and only a.txt on the clipboard, b.txt is
                // removed, kept becomes true and the folder stays. With neither on the clipboard,
                // the folder itself is removed below. A link of this name is not searched; it is
                // removed as a link.
                if (entry.fileName() == ClipboardFolderName && entry.isDir() && !entry.isSymLink()) {
                    // Files still offered on the clipboard stay; the rest of the folder goes.
                    bool kept = false;
                    QDir clip(entry.absoluteFilePath());
                    for (const QFileInfo& item : clip.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                        if (onClipboard.contains(item.fileName()))
                            kept = true;
                        else
                            RemoveWithoutFollowing(item);
                    }
                    if (kept)
                        continue;
                }
                RemoveWithoutFollowing(entry);
            } catch (const std::exception& e) {
                qWarning() << "start-up: a temporary item was not removed:" << e.what();
            }
        }
    } catch (const std::exception& e) {
        qWarning() << "start-up: the temporary folder was not cleaned:" << e.what();
    }
}

void App::OnFileActivated(const std::shared_ptr<FileActivatedEventArgs>& args)
{
    Tools::ClearCurrentArchiveFile();
    _files = args->Files();
    CreateMainFrame();
}

void App::OnSearchActivated(const std::shared_ptr<SearchActivatedEventArgs>& args)
{
    Tools::ClearCurrentArchiveFile();
    // The window is asked for its content, which may not be a main frame yet. CreateMainFrame then
    // navigates to the main page first, and the search page follows it.
    auto frame = std::dynamic_pointer_cast<shell::MainFrame>(platform::xaml::Window::Current()->Content());
    if (!frame)
        frame = CreateMainFrame();
    frame->FrameWindow()->Navigate(platform::xaml::xaml_typename<standins::SearchResultsPage>(), args->QueryText());
}

void App::OnActivated(const std::shared_ptr<IActivatedEventArgs>& args)
{
    platform::xaml::Application::OnActivated(args);
    // A voice command without a mode is ignored by the manager, never a failure.
    if (auto voice = std::dynamic_pointer_cast<VoiceCommandActivatedEventArgs>(args))
        _voiceCommandsManager->RecognizeVoiceCommand(*voice);
    // The command is recognised before this point and launched after it, since it needs a page to
    // receive it. CreateMainFrame activates the window only when it builds the frame, so with an
    // existing frame that is done here.
    if (!_mainFrame)
        CreateMainFrame();
    else
        platform::xaml::Window::Current()->Activate();
    // The page on screen receives the command a moment later.
    _voiceCommandsManager->LaunchCommand();
}

void App::OnSuspending(const SuspendingEventArgs& e)
{
    auto run = [](std::shared_ptr<SuspendingDeferral> deferral) -> QCoro::Task<void> {
        try {
            co_await SuspensionManager::SaveAsync();
        } catch (const SuspensionManagerException& error) {
            qWarning() << "suspension: the session state was not saved:" << error.what();
        } catch (const std::exception& error) {
            qWarning() << "suspension: the session state was not saved:" << error.what();
        }
        deferral->Complete();
    };
    // The deferral is taken before the handler returns and handed to the coroutine, which holds
    // the suspension back until Complete(). A save that fails with a logged exception still
    // completes it.
    run(e.SuspendingOperation()->GetDeferral());
}

} // namespace shell
