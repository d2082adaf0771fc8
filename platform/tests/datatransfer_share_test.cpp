// Sharing through the desktop's mail command. A stand-in xdg-email on the PATH records the
// arguments it gets (the mail composer cannot run here); the real xdg-email, where installed,
// is checked for the options the share relies on.
#include "platform/datatransfer/DataTransferManager.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageFolder.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/TextBlock.h"

#include "tests/support/UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform::applicationmodel::datatransfer;
using platform::storage::StorageFile;
using platform::storage::StorageFolder;
using testsupport::Await;

namespace {

class ShareTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(_bin.isValid() && _files.isValid());
        _oldPath = qgetenv("PATH");
        _record = _bin.filePath(QStringLiteral("argv"));
        qputenv("PATH", QFile::encodeName(_bin.path()) + ":" + _oldPath);
        // The child process inherits this variable, which is how the script learns where to write.
        qputenv("CALVANE_TEST_MAIL_RECORD", QFile::encodeName(_record));
        InstallStandIn(0, QString());
        _a = Make(QStringLiteral("a.txt"));
        // Passed through a shell, this name would create a file called pwned; the first test looks
        // for that file afterwards.
        _b = Make(QStringLiteral("b $(touch pwned).zip"));
        _folder = _files.filePath(QStringLiteral("folder"));
        QDir().mkpath(_folder);
    }
    void TearDown() override
    {
        auto manager = DataTransferManager::GetForCurrentView();
        // Passing a token removes its handler. The handler captures this fixture, so it has to go
        // before the fixture is destroyed.
        manager->DataRequested(_token);
        qputenv("PATH", _oldPath);
        qunsetenv("CALVANE_TEST_MAIL_RECORD");
        WindowTest::TearDown();
    }

    // The stand-in mail command: records its arguments (NUL after each), says `error` on its
    // error output and ends with `code`.
    void InstallStandIn(int code, const QString& error)
    {
        // SetUp has already installed a script that succeeds silently; a test that needs a failure
        // calls this again to replace it.
        const QString path = _bin.filePath(QStringLiteral("xdg-email"));
        QFile::remove(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The shell's printf repeats its format for each argument, so a and b become a NUL b NUL.
        // An argument cannot contain a NUL, which keeps spaces, quotes and newlines in names
        // unambiguous.
        f.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$CALVANE_TEST_MAIL_RECORD\"\n");
        // The text ends up between single quotes in the script, so it must not contain one itself.
        if (!error.isEmpty())
            f.write("echo '" + error.toUtf8() + "' >&2\n");
        f.write("exit " + QByteArray::number(code) + "\n");
        // Closing writes out the buffered text; the script has to be complete and executable
        // before a share starts it.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Creates a one-byte file in _files and returns its full path. It checks with EXPECT because
    // the ASSERT macros can only be used in functions returning void.
    QString Make(const QString& name)
    {
        QFile f(_files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return f.fileName();
    }
    // The arguments the stand-in got; none when it never ran.
    std::optional<QStringList> Recorded() const
    {
        QFile f(_record);
        // No record file means the command was never started, which is kept apart from a run whose
        // arguments were wrong.
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList args;
        for (const QByteArray& a : f.readAll().split('\0'))
            args.append(QString::fromUtf8(a));
        args.removeLast(); // after the last NUL
        return args;
    }
    // Installs the one handler that fills the request, replacing that of an earlier call, so a
    // test can run several shares in turn. Locals that fill captures by reference must outlive the
    // share.
    void OnRequest(std::function<void(DataRequest&)> fill)
    {
        auto manager = DataTransferManager::GetForCurrentView();
        // On the first call _token is still default-constructed, so removing it has to be
        // harmless.
        manager->DataRequested(_token);
        _token = manager->DataRequested([fill, this](const DataTransferManagerPtr& sender, DataRequestedEventArgs& e) {
            ++requests;
            EXPECT_EQ(sender, DataTransferManager::GetForCurrentView());
            fill(e.Request());
        });
    }
    // Returns the message of a PlatformError, or a marker text that makes a comparison fail
    // readably when nothing was thrown. Other exceptions pass through and fail the test.
    static QString MessageOfCall(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const platform::PlatformError& e) {
            return e.Message();
        }
        return QStringLiteral("(no error)");
    }

    QTemporaryDir _bin, _files;
    QByteArray _oldPath;
    QString _record, _a, _b, _folder;
    platform::EventToken _token;
    int requests = 0;
};

} // namespace

// The share of selected entries: title, the names as text, and files extracted only when the
// share goes ahead; the folder among them cannot be mailed.
TEST_F(ShareTest, FilesAndTextGoToTheMailCommand)
{
    int provided = 0;
    std::optional<DataPackageOperation> completed;
    OnRequest([&](DataRequest& request) {
        auto data = request.Data();
        data->Properties().Title(QStringLiteral("archive \"x\".zip"));
        data->Properties().Description(QStringLiteral("a.txt; b.zip; "));
        data->SetText(QStringLiteral("a.txt; b.zip; "));
        // Only a promise of files is stored here; the provider runs when the share asks for them,
        // and the counter shows that this happens once.
        data->SetDataProvider(StandardDataFormats::StorageItems(), [&](const DataProviderRequestPtr& r) {
            ++provided;
            // The deferral keeps the request open until the timer has supplied the data. The
            // timer's lambda holds r and deferral by value because the provider has returned by
            // then.
            auto deferral = r->GetDeferral();
            QTimer::singleShot(20, [this, r, deferral] {
                r->SetData(StorageItemList{StorageFile::GetFileFromPath(_a), StorageFile::GetFileFromPath(_b),
                                           StorageFolder::GetFolderFromPath(_folder)});
                deferral->Complete();
            });
        });
        data->OperationCompleted([&](const DataPackagePtr&, const OperationCompletedEventArgs& e) { completed = e.Operation(); });
    });
    QString chosen;
    auto token = DataTransferManager::GetForCurrentView()->TargetApplicationChosen(
        [&](const DataTransferManagerPtr&, const TargetApplicationChosenEventArgs& e) { chosen = e.ApplicationName(); });
    EXPECT_TRUE(DataTransferManager::IsSupported());
    // The provider's timer fires only while events are processed, so the wait has to keep the
    // event loop running.
    Await(DataTransferManager::GetForCurrentView()->ShareAsync());
    // The handler writes to the local chosen, so it is removed before that variable goes out of
    // scope.
    DataTransferManager::GetForCurrentView()->TargetApplicationChosen(token);
    EXPECT_EQ(provided, 1);
    // The title becomes the subject and the text the body, with one --attach per file in the given
    // order. The folder, third in the list, adds no argument.
    EXPECT_EQ(Recorded(), (QStringList{"--utf8", "--subject", "archive \"x\".zip", "--body", "a.txt; b.zip; ", "--attach", _a,
                                       "--attach", _b}));
    EXPECT_EQ(chosen, QStringLiteral("xdg-email"));
    EXPECT_EQ(completed, DataPackageOperation::Copy);
    // The names went through as they are, with no shell to run what they hold.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));
    EXPECT_FALSE(QFile::exists(_bin.filePath("pwned")));
}

// The open archive itself, filled under a deferral: the description is the body.
TEST_F(ShareTest, DeferredRequestWithTheArchiveFile)
{
    OnRequest([&](DataRequest& request) {
        auto deferral = request.GetDeferral();
        auto data = request.Data();
        // The handler returns with the package still empty; without the deferral the share would
        // find nothing in it.
        QTimer::singleShot(20, [this, deferral, data] {
            data->Properties().Title(QStringLiteral("a.txt"));
            data->Properties().Description(_a);
            data->SetStorageItems(StorageItemList{StorageFile::GetFileFromPath(_a)});
            deferral->Complete();
        });
    });
    Await(DataTransferManager::GetForCurrentView()->ShareAsync());
    // No text was set here, so this shows the description taking over as the body.
    EXPECT_EQ(Recorded(), (QStringList{"--utf8", "--subject", "a.txt", "--body", _a, "--attach", _a}));
}

// The record is not cleared between the steps, so the case that really runs the command has to
// come last; before it, a record would mean a needless run.
TEST_F(ShareTest, FailuresSayWhyAndRunNothingNeedless)
{
    auto manager = DataTransferManager::GetForCurrentView();
    auto share = [&] { Await(manager->ShareAsync()); };

    OnRequest([](DataRequest& request) { request.FailWithDisplayText(QStringLiteral("Select something first.")); });
    EXPECT_EQ(MessageOfCall(share), QStringLiteral("Select something first."));
    EXPECT_FALSE(Recorded());

    OnRequest([](DataRequest&) {});
    EXPECT_EQ(MessageOfCall(share), QStringLiteral("There is nothing to share."));
    EXPECT_FALSE(Recorded());

    // The provider failed and said so itself: the share ends quietly.
    OnRequest([](DataRequest& request) {
        // This provider returns without data and without a deferral, which ends the share as a
        // cancellation and not as an error with a message.
        request.Data()->SetDataProvider(StandardDataFormats::StorageItems(), [](const DataProviderRequestPtr&) {});
    });
    EXPECT_THROW(share(), platform::OperationCanceledException);
    EXPECT_FALSE(Recorded());

    InstallStandIn(3, QStringLiteral("no mail client is configured"));
    OnRequest([this](DataRequest& request) { request.Data()->SetStorageItems(StorageItemList{StorageFile::GetFileFromPath(_a)}); });
    // A non-zero exit code makes the share fail, and what the command wrote on its error output is
    // appended to the message.
    EXPECT_EQ(MessageOfCall(share), QStringLiteral("The mail command could not be run: no mail client is configured"));
    EXPECT_TRUE(Recorded());
}

TEST_F(ShareTest, WithoutTheMailCommandShowShareUISaysSo)
{
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    OnRequest([](DataRequest& request) { request.Data()->SetText(QStringLiteral("x")); });
    EXPECT_FALSE(DataTransferManager::IsSupported());
    const QString message = MessageOfCall([] { DataTransferManager::ShowShareUI(); });
    EXPECT_TRUE(message.contains(QStringLiteral("xdg-email"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("not installed"))) << message.toStdString();
    // The command is looked for before the application is asked for data, so the handler never
    // ran.
    EXPECT_EQ(requests, 0);
}

// ShowShareUI returns at once; a later failure shows in a message dialog.
TEST_F(ShareTest, ShowShareUIShowsALaterFailure)
{
    InstallStandIn(4, QStringLiteral("the composer did not start"));
    OnRequest([this](DataRequest& request) { request.Data()->SetStorageItems(StorageItemList{StorageFile::GetFileFromPath(_a)}); });
    DataTransferManager::ShowShareUI();
    // The failure is known only after the process has ended, so the dialog has to be waited for.
    ASSERT_TRUE(testsupport::SpinUntil([] { return platform::xaml::controls::ContentDialog::Current() != nullptr; }));
    auto dialog = platform::xaml::controls::ContentDialog::Current();
    // This relies on the dialog's layout: its content is a panel whose first visual child is the
    // text block with the message.
    auto panel = platform::Unbox<platform::xaml::UIElement>(dialog->Content());
    ASSERT_TRUE(panel && panel->VisualChildrenCount() > 0);
    auto text = std::dynamic_pointer_cast<platform::xaml::controls::TextBlock>(panel->VisualChild(0));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->Text().contains(QStringLiteral("the composer did not start"))) << text->Text().toStdString();
    // With no title, description or text set, the subject and body options are left out instead of
    // being passed empty.
    EXPECT_EQ(Recorded(), (QStringList{"--utf8", "--attach", _a}));
}

// The real xdg-email, where installed, takes the options the share hands it and refuses an
// attachment that does not exist before it starts anything.
TEST(MailCommand, RealXdgEmailTakesTheOptionsTheShareUses)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (real.isEmpty())
        GTEST_SKIP() << "xdg-email is not installed";
    QProcess manual;
    manual.start(real, {QStringLiteral("--manual")});
    ASSERT_TRUE(manual.waitForFinished(10000));
    const QString text = QString::fromUtf8(manual.readAllStandardOutput());
    // Each string includes the placeholder word of the manual page, so the check also covers that
    // the option takes a value.
    for (const char* option : {"--utf8", "--subject text", "--body text", "--attach file"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(option))) << option;

    QProcess missing;
    missing.start(real, {QStringLiteral("--utf8"), QStringLiteral("--attach"), QStringLiteral("/nonexistent/calvane-share.txt")});
    ASSERT_TRUE(missing.waitForFinished(10000));
    // Exit code 2 is the xdg-utils code for a file on the command line that does not exist.
    EXPECT_EQ(missing.exitCode(), 2);
    EXPECT_TRUE(QString::fromLocal8Bit(missing.readAllStandardError()).contains(QStringLiteral("does not exist")));
}
