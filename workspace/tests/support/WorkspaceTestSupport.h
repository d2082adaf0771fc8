#pragma once
// Helpers of the workspace tests: a private application-data folder, the application object
// and a shown window per test, the desktop stand-ins (pickers, notifications, launcher, folder
// opener) and the messages of the error path recorded instead of shown, and archives written by
// Python in a scratch folder.
#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/tests/support/ExtractTestTools.h"
#include "archive_ops/PathCollisionResolver.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/notifications/ToastNotification.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/pickers/FileOpenPicker.h"
#include "platform/storage/pickers/FolderPicker.h"
#include "platform/system/Launcher.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/media/VisualTreeHelper.h"
#include "platform/xaml/controls/Panel.h"
#include "shell/App.h"
#include "shell/SettingsManager.h"
#include "shell/SuspensionManager.h"
#include "shell/Tools.h"
#include "shell/ViewModelBase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolTestSupport.h"
#include "workspace/ArchiveViewModel.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>


namespace wstest {

using testsupport::Await;
using testsupport::SpinUntil;

// An engine folder whose listing fails, as a folder of a damaged tree would.
class FailingFolder : public vestrel::IArchiveFolder {
public:
    vestrel::ArchiveEntryPropertiesPtr Properties() const override { return nullptr; }
    QString Name() const override { return QStringLiteral("broken"); }
    QString Path() const override { return QStringLiteral("broken"); }
    vestrel::IArchiveFolderPtr ParentFolder() const override { return nullptr; }
    QString GetRelativePath(const vestrel::IArchiveFolderPtr&) const override { return Path(); }
    std::vector<vestrel::IArchiveFolderPtr> Folders() const override { return {}; }
    std::vector<vestrel::IArchiveFilePtr> Files() const override { throw std::runtime_error("the listing failed"); }
    std::shared_ptr<vestrel::ItemList> Items() const override { return std::make_shared<vestrel::ItemList>(); }
};

// Where the workspace's screenshots go: <build>/screenshots/workspace/<name>.
inline QString ScreenshotFile(const QString& name)
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/workspace"));
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

// The rows of an open menu, separators as "-", disabled entries marked.
inline QStringList MenuTexts(const std::shared_ptr<platform::xaml::controls::MenuFlyoutPresenter>& menu)
{
    QStringList texts;
    for (const auto& entry : menu->Items()) {
        if (auto item = std::dynamic_pointer_cast<platform::xaml::controls::MenuFlyoutItem>(entry))
            texts << item->Text() + (item->IsEnabled() ? QString() : QStringLiteral(" (off)"));
        else
            texts << QStringLiteral("-");
    }
    return texts;
}

inline std::shared_ptr<platform::xaml::controls::MenuFlyoutPresenter> FindPresenter(const platform::xaml::DependencyObjectPtr& element)
{
    if (auto presenter = std::dynamic_pointer_cast<platform::xaml::controls::MenuFlyoutPresenter>(element))
        return presenter;
    const int n = platform::xaml::media::VisualTreeHelper::GetChildrenCount(element);
    for (int i = 0; i < n; ++i)
        if (auto found = FindPresenter(platform::xaml::media::VisualTreeHelper::GetChild(element, i)))
            return found;
    return nullptr;
}

// The menu open in the window, if any.
inline std::shared_ptr<platform::xaml::controls::MenuFlyoutPresenter> OpenMenu()
{
    return FindPresenter(platform::xaml::Window::Current()->PopupRoot());
}

// Clicks the entry of the open menu that reads `text`; false when it has none.
inline bool PickFromOpenMenu(const QString& text)
{
    auto menu = OpenMenu();
    if (!menu)
        return false;
    for (const auto& entry : menu->Items())
        if (auto item = std::dynamic_pointer_cast<platform::xaml::controls::MenuFlyoutItem>(entry); item && item->Text() == text) {
            item->PerformClick();
            return true;
        }
    return false;
}

// The names of the files the clipboard offers a file manager (its URI list).
inline QStringList ClipboardFileNames()
{
    QStringList names;
    if (const QMimeData* mime = QApplication::clipboard()->mimeData())
        for (const QUrl& url : mime->urls())
            names << QFileInfo(url.toLocalFile()).fileName();
    return names;
}

struct Message {
    QString title;
    QString text;
};

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        platform::storage::ApplicationData::SetRootForTesting(scratch.filePath(QStringLiteral("data")));
        shell::SuspensionManager::ResetForTesting();
        archive_ops::ArchiveUtils::Init(platform::threading::CoreDispatcher::Main());
        shell::Tools::MainThreadDispatcher = platform::threading::CoreDispatcher::Main();
        platform::xaml::Window::ResetCurrent();
        window = platform::xaml::Window::Current();
        window->Resize(900, 700);
        window->Content(std::make_shared<platform::xaml::controls::Grid>());
        window->Activate();
        app = std::make_shared<shell::App>();
        platform::xaml::Application::SetCurrent(app);
        shell::SetSimpleMessagePresenter([this](QString title, QString text, QString) -> QCoro::Task<void> {
            messages.push_back(Message{title, text});
            co_return;
        });
        QDir().mkpath(Path(QStringLiteral("out")));
    }

    void TearDown() override
    {
        using platform::xaml::controls::ContentDialog;
        for (int i = 0; i < 5 && ContentDialog::Current(); ++i) {
            ContentDialog::Current()->Hide();
            SpinUntil([] { return !ContentDialog::Current(); }, 1000);
        }
        SpinUntil([] { return ContentDialog::WaitingCount() == 0; }, 2000);
        archive_ops::PathCollisionResolver::SetCollisionDialog({});
        shell::SetSimpleMessagePresenter({});
        window->Content(nullptr);
        window.reset();
        app.reset();
        platform::xaml::Application::SetCurrent(nullptr);
        platform::xaml::Window::ResetCurrent();
        platform::storage::ApplicationData::SetRootForTesting(QString());
    }

    QString Path(const QString& relative) const { return scratch.filePath(relative); }

    // Runs a Python script in the scratch folder (the archives' own writer).
    void Python(const QString& script) { testsupport::Python(script, scratch.path()); }

    platform::storage::StorageFilePtr File(const QString& relative)
    {
        return Await(platform::storage::StorageFile::GetFileFromPathAsync(Path(relative)));
    }

    // A view model with the archive at `relative` open, waited for.
    std::shared_ptr<workspace::ArchiveViewModel> Open(const QString& relative)
    {
        auto vm = std::make_shared<workspace::ArchiveViewModel>();
        Await(vm->OpenArchiveAsync(File(relative)));
        EXPECT_FALSE(vm->IsLongOperationActive());
        return vm;
    }

    // The names of the items shown, in order.
    static QStringList Names(const workspace::ArchiveViewModel& vm)
    {
        QStringList names;
        for (const auto& item : vm.ItemList())
            names << item->Name();
        return names;
    }

    static workspace::DataItemPtr ItemNamed(const workspace::ArchiveViewModel& vm, const QString& name)
    {
        for (const auto& item : vm.ItemList())
            if (item->Name() == name)
                return item;
        return nullptr;
    }

    // The window, laid out, as <name>_light.png or <name>_dark.png.
    void Screenshot(const QString& name, bool dark)
    {
        window->RunLayoutNow();
        QCoreApplication::processEvents();
        window->RunLayoutNow();
        const QString file = name + (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
        EXPECT_TRUE(window->Screenshot(ScreenshotFile(file))) << file.toStdString();
    }

    // The summaries of the notifications shown.
    QStringList ToastSummaries() const
    {
        QStringList summaries;
        for (const auto& toast : toasts.Shown())
            summaries << platform::notifications::DesktopNotification::FromToast(toast->Content()).summary;
        return summaries;
    }

    QTemporaryDir scratch;
    std::shared_ptr<platform::xaml::Window> window;
    std::shared_ptr<shell::App> app;
    std::vector<Message> messages;
    // Addresses handed to the desktop (folders opened in the file manager among them).
    platform::system::ScriptedUriOpener uriOpener;
    platform::notifications::ScriptedToastPresenter toasts;
    platform::storage::pickers::ScriptedFolderPicker folderPicker;
    platform::storage::pickers::ScriptedFileOpenPicker filePicker;
    platform::system::ScriptedFileOpener fileOpener;
};

} // namespace wstest
