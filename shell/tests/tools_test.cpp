/*
 * Checks the shell's helpers against real files, real dialogs and the application clipboard. The
 * storage tests write files into the fixture's directory, save them under tokens in the future
 * access list and load them back. The error tests start a report as a running task, read the
 * dialog it puts up and close it so that the task can end. The clipboard tests go both ways, from
 * the shell's own writer and from plain URL data. A last test feeds the platform's own activation
 * arguments to the voice command manager.
 */
#include "shell/RecentFiles.h"
#include "shell/Tools.h"
#include "shell/UniversalTools.h"
#include "shell/VoiceCommandsManager.h"

#include "archive_ops/ArchiveOperationException.h"
#include "archive_ops/ArchiveUtils.h"
#include "engine/Errors.h"
#include "platform/appdata/AccessCache.h"
#include "platform/appmodel/Activation.h"
#include "platform/datatransfer/DataPackage.h"
#include "platform/foundation/Error.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "support/ShellTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

using namespace shelltest;
using platform::storage::StorageApplicationPermissions;
using platform::storage::StorageFile;
using platform::storage::StorageFilePtr;
using platform::xaml::controls::ContentDialog;
using shell::Tools;
using testsupport::Await;

namespace {

// Closes the file before looking it up by path, so the bytes are written out by the time the
// StorageFile exists. A failed open is reported without stopping the test.
StorageFilePtr MakeFile(const QString& path, const QByteArray& bytes = "data")
{
    // QFile does not create missing directories, and the clipboard test asks for paths below
    // "clip/".
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    return StorageFile::GetFileFromPath(path);
}

class FutureAccessTest : public ShellFixture {};

TEST_F(FutureAccessTest, CurrentArchiveIsRememberedUntilItIsGoneOrForgotten)
{
    EXPECT_EQ(Await(Tools::LoadCurrentArchiveFile()), nullptr);
    auto file = MakeFile(_dir.filePath(QStringLiteral("a.zip")));
    // Saving a null file has to be harmless; the save after it is the one the checks below see.
    Tools::SaveFileFutureAccess(nullptr);
    Tools::SaveFileFutureAccess(file);
    EXPECT_TRUE(StorageApplicationPermissions::FutureAccessList()->ContainsItem(QStringLiteral("CurrentArchiveFile")));
    EXPECT_EQ(Await(Tools::LoadCurrentArchiveFile())->Path(), file->Path());
    // An explicit token stores a second entry beside the default "CurrentArchiveFile", so the same
    // file is now held under two names.
    Tools::SaveFileFutureAccess(file, QStringLiteral("Other"));
    EXPECT_EQ(Await(Tools::LoadFileFutureAccess(QStringLiteral("Other")))->Path(), file->Path());

    // Deleted: no file and no error.
    ASSERT_TRUE(QFile::remove(file->Path()));
    EXPECT_EQ(Await(Tools::LoadCurrentArchiveFile()), nullptr);

    Tools::ClearCurrentArchiveFile();
    // The second call finds no entry left to remove and must not fail.
    Tools::ClearCurrentArchiveFile();
    EXPECT_FALSE(StorageApplicationPermissions::FutureAccessList()->ContainsItem(QStringLiteral("CurrentArchiveFile")));
    // Clearing removes one token only. "Other" stays listed although its file was deleted above,
    // so being in the list says nothing about the file still existing.
    EXPECT_TRUE(StorageApplicationPermissions::FutureAccessList()->ContainsItem(QStringLiteral("Other")));
}

TEST_F(FutureAccessTest, TaskHelpersAnswerAtOnce)
{
    EXPECT_NO_THROW(Await(Tools::TaskHelper::EmptyTask()));
    EXPECT_EQ(Await(Tools::TaskHelper::EmptyTask(42)), 42);
    EXPECT_EQ(Await(Tools::TaskHelper::EmptyTask(StorageFilePtr())), nullptr);
}

TEST_F(FutureAccessTest, PickerTypesAreOfferedInOrder)
{
    const auto& open = Tools::OpenArchiveFileTypes();
    EXPECT_EQ(open.size(), 52);
    EXPECT_EQ(open.first(), QStringLiteral(".7z"));
    EXPECT_EQ(open.last(), QStringLiteral(".mod"));
    // removeDuplicates returns how many entries it removed, and it works on a copy because the
    // list itself is a const reference.
    EXPECT_EQ(QStringList(open).removeDuplicates(), 0);
    QStringList choices;
    for (const auto& [name, extensions] : Tools::CreateArchiveFileTypes()) {
        EXPECT_EQ(extensions.size(), 1);
        // Folding each choice into text such as "zip=.zip" lets one comparison cover names,
        // extensions and order. A container sorted by name would put "7z" before "zip" and fail.
        choices << name + QLatin1Char('=') + extensions.first();
    }
    EXPECT_EQ(choices, (QStringList{"zip=.zip", "7z=.7z", "xz=.xz", "GZip=.gz", "BZip2=.bz2", "TAR=.tar"}));
}

// The title and every text of the dialog on screen.
QStringList DialogTexts(const std::shared_ptr<ContentDialog>& dialog)
{
    // The title always goes in first, even when empty, so callers can read it with first().
    QStringList texts{dialog->Title().toString()};
    const QVariant content = dialog->Content();
    if (content.metaType() == QMetaType::fromType<QString>())
        texts << content.toString();
    // A std::function is needed because the lambda calls itself. It goes depth first and enters
    // only panels, so texts come out in child order and a text inside another kind of container is
    // not collected. A null element ends the walk, since both casts then give null.
    std::function<void(const platform::xaml::UIElementPtr&)> walk = [&](const platform::xaml::UIElementPtr& e) {
        if (auto t = std::dynamic_pointer_cast<platform::xaml::controls::TextBlock>(e))
            texts << t->Text();
        if (auto p = std::dynamic_pointer_cast<platform::xaml::controls::Panel>(e))
            for (uint32_t i = 0; i < p->Children().Size(); ++i)
                walk(p->Children().GetAt(i));
    };
    walk(platform::Unbox<platform::xaml::UIElement>(content));
    return texts;
}

class ErrorReportTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        archive_ops::ArchiveUtils::Init(platform::threading::CoreDispatcher::Main());
        WindowTest::SetUp();
    }
    // Starts the report, answers the dialog's texts (empty when none showed) and closes it.
    QStringList Report(QCoro::Task<void> report)
    {
        // The report is started rather than awaited, because the dialog it may be waiting on is
        // closed only further down.
        auto run = testsupport::Start(std::move(report));
        QStringList texts;
        // When no dialog appears, the whole limit of 1500 is used up, so an empty answer means
        // that none showed within that time.
        if (testsupport::SpinUntil([] { return ContentDialog::Current() != nullptr; }, 1500)) {
            auto dialog = ContentDialog::Current();
            texts = DialogTexts(dialog);
            dialog->Hide();
        }
        // Checked after Hide, so a report that does not end once its dialog is gone fails here.
        // Reporting an error must not itself end in one.
        EXPECT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
        EXPECT_FALSE(run->error);
        // Waits for the old dialog to go, because a test that calls Report twice could otherwise
        // read the first dialog's texts again.
        testsupport::SpinUntil([] { return !ContentDialog::Current(); }, 2000);
        return texts;
    }
};

// Builds an error that carries another as its inner exception, both with the same general failure
// code, so only the messages tell them apart.
std::exception_ptr Nested(const QString& outer, const QString& inner)
{
    return std::make_exception_ptr(platform::PlatformError(
        platform::hresult::E_Fail, outer, std::make_exception_ptr(platform::PlatformError(platform::hresult::E_Fail, inner))));
}

TEST_F(ErrorReportTest, CancellationsShowNothing)
{
    const auto cancel = std::make_exception_ptr(platform::OperationCanceledException());
    EXPECT_TRUE(Report(Tools::OnErrorAsync(cancel)).isEmpty());
    EXPECT_TRUE(Report(Tools::ProcessErrorAsync(cancel)).isEmpty());
}

TEST_F(ErrorReportTest, OnErrorShowsTheArchiveErrorsOwnTitle)
{
    const auto archive = std::make_exception_ptr(archive_ops::ArchiveOperationException(
        QStringLiteral("Cannot open"), QStringLiteral("The archive is in use."), archive_ops::ArchiveOperationError::InUse));
    const QStringList shown = Report(Tools::OnErrorAsync(archive));
    // Must stop the test when it fails, as first() may not be called on an empty list.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("Cannot open"));
    EXPECT_TRUE(shown.contains(QStringLiteral("The archive is in use."))) << shown.join(QLatin1Char('|')).toStdString();

    // An ordinary exception brings no title of its own, so the general "Error" is expected with
    // the what() text below it.
    const QStringList other = Report(Tools::OnErrorAsync(std::make_exception_ptr(std::runtime_error("disk on fire"))));
    ASSERT_FALSE(other.isEmpty());
    EXPECT_EQ(other.first(), QStringLiteral("Error"));
    EXPECT_TRUE(other.contains(QStringLiteral("disk on fire"))) << other.join(QLatin1Char('|')).toStdString();
}

TEST_F(ErrorReportTest, ProcessErrorJoinsTheInnerMessageAndNamesDamagedFiles)
{
    // The whole list is compared, so outer "A" and inner "B" must form the single text "A B"
    // rather than two texts.
    EXPECT_EQ(Report(Tools::ProcessErrorAsync(Nested(QStringLiteral("A"), QStringLiteral("B")))),
              (QStringList{"Error", "A B"}));
    // The damaged archive code changes the title and replaces the message; "CRC error" must not
    // show up.
    EXPECT_EQ(Report(Tools::ProcessErrorAsync(std::make_exception_ptr(platform::PlatformError(vestrel::errors::DamagedArchive,
                                                                                              QStringLiteral("CRC error"))))),
              (QStringList{"Information", "The file is damaged and cannot be shown."}));
    // The one-button dialog.
    auto run = testsupport::Start(Tools::ProcessErrorAsync(std::make_exception_ptr(std::runtime_error("plain"))));
    ASSERT_TRUE(testsupport::SpinUntil([] { return ContentDialog::Current() != nullptr; }));
    auto dialog = ContentDialog::Current();
    EXPECT_EQ(dialog->PrimaryButtonText(), QStringLiteral("OK"));
    EXPECT_EQ(dialog->SecondaryButtonText(), QString());
    // Closes the dialog through its button, where Report uses Hide, so the task is also seen to
    // end the way a user ends it.
    testsupport::Click(dialog->PrimaryButton());
    EXPECT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    // Never awaited: the detached forms do not fail either.
    Tools::OnError(nullptr);
    // Nothing is checked after these two calls; the test would notice only an exception or a
    // crash.
    Tools::ProcessError(std::make_exception_ptr(platform::OperationCanceledException()));
}

class ClipboardToolsTest : public ShellFixture {
protected:
    void TearDown() override
    {
        // The clipboard belongs to the whole application, so its contents would otherwise carry
        // over into the next test.
        QApplication::clipboard()->clear();
        ShellFixture::TearDown();
    }
};

TEST_F(ClipboardToolsTest, FilesTravelAsTheDesktopsFileList)
{
    // The space in the name is escaped in an encoded URL, so the path compared below has to
    // survive the round trip.
    auto a = MakeFile(_dir.filePath(QStringLiteral("clip/a b.zip")));
    auto b = MakeFile(_dir.filePath(QStringLiteral("clip/c.txt")));
    shell::universal::Tools::SetToClipboard({a, b});
    EXPECT_TRUE(shell::universal::Tools::IsClipboardHaveFiles());
    // What a file manager reads.
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->urls(), (QList<QUrl>{QUrl::fromLocalFile(a->Path()), QUrl::fromLocalFile(b->Path())}));
    // The first line of this format names the operation, with the file URLs following it.
    EXPECT_TRUE(QString::fromUtf8(mime->data(QStringLiteral("x-special/gnome-copied-files"))).startsWith(QLatin1String("copy\n")));
    auto read = shell::universal::Tools::GetFilesFromClipboard();
    // An empty optional means there is nothing to paste, so it has to be checked before the
    // operation is moved out and awaited.
    ASSERT_TRUE(read.has_value());
    const auto items = Await(std::move(*read));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0)->Path(), a->Path());

    // What a file manager puts there is read back too.
    auto fromManager = new QMimeData;
    fromManager->setUrls({QUrl::fromLocalFile(b->Path())});
    // The clipboard takes ownership of the data object, so it is not deleted here. It carries only
    // URLs, so reading cannot depend on the desktop's extra format.
    QApplication::clipboard()->setMimeData(fromManager);
    auto again = shell::universal::Tools::GetFilesFromClipboard();
    ASSERT_TRUE(again.has_value());
    const auto pasted = Await(std::move(*again));
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted.at(0)->Path(), b->Path());

    // Text is no files: no operation.
    QApplication::clipboard()->setText(QStringLiteral("just words"));
    EXPECT_FALSE(shell::universal::Tools::IsClipboardHaveFiles());
    EXPECT_FALSE(shell::universal::Tools::GetFilesFromClipboard().has_value());
}

TEST(VoiceActivationTest, PlatformActivationArgumentsBecomeTheCommand)
{
    using namespace platform::appmodel::activation;
    using platform::speechrecognition::SpeechRecognitionResult;
    using platform::speechrecognition::SpeechRecognitionSemanticInterpretation;
    SpeechRecognitionSemanticInterpretation::PropertyMap properties;
    // Each property holds a list of values; the mode is expected from this entry, while the spoken
    // phrase is kept separately as TextSpoken.
    properties[QStringLiteral("commandMode")] = {QStringLiteral("extractall")};
    VoiceCommandActivatedEventArgs args(SpeechRecognitionResult(QStringLiteral("extract all"), std::vector<QString>{QStringLiteral("extractall")},
                                                                SpeechRecognitionSemanticInterpretation(properties)),
                                        ApplicationExecutionState::Running);
    shell::VoiceCommandsManager manager;
    EXPECT_TRUE(manager.RecognizeVoiceCommand(args));
    EXPECT_EQ(manager.CurrentCommand()->CommandMode(), QStringLiteral("extractall"));
    EXPECT_EQ(manager.CurrentCommand()->TextSpoken(), QStringLiteral("extract all"));
}

} // namespace
