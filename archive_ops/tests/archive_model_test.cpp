// The archive model coming into being: opening archives of real files, creating a new archive
// from an empty file, failures that name the file, the known engine failures, and the folder of
// a multi-volume archive asked for through the real dialog and the folder picker.
#include "archive_ops/ArchiveModel.h"
#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/OpenHandler.h"
#include "archive_ops/ResourceTexts.h"

#include "engine/Errors.h"

#include "platform/storage/pickers/FolderPicker.h"
#include "support/ExtractTestTools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace archive_ops;
using namespace extracttest;
using platform::storage::StorageFile;
using platform::storage::StorageFolder;
using testsupport::Await;

namespace {

// Expected titles and messages are looked up by key instead of being spelled out, so a reworded or
// translated text does not break the expectations.
QString Text(const char* key)
{
    return ResourceTexts().GetString(QString::fromLatin1(key));
}

// Waits for the open to end. An exception thrown by the open comes out of Await here, which
// OpenFailure and the wrong-password test rely on.
ArchiveModelPtr OpenModel(const QString& path)
{
    return Await(ArchiveUtils::OpenArchiveAsync(StorageFile::GetFileFromPath(path), nullptr, nullptr));
}

// The failure of opening `path`, which must be an ArchiveOperationException.
std::optional<ArchiveOperationException> OpenFailure(const QString& path)
{
    try {
        OpenModel(path);
    } catch (const ArchiveOperationException& e) {
        // Returned by value, so the caller can look at the exception after the handler has ended.
        return e;
    } catch (const std::exception& e) {
        // A wrong kind of exception, like an open that succeeds, is recorded here as a non-fatal
        // failure. The empty result then lets the caller's ASSERT_TRUE stop its test.
        ADD_FAILURE() << "another failure: " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "opened";
    return std::nullopt;
}

class ArchiveModelTest : public DialogWindowTest {};

} // namespace

TEST_F(ArchiveModelTest, OpensAnArchiveAndReadsItsTree)
{
    WriteFile(Path("src/a.txt"), "alpha\n");
    WriteFile(Path("src/dir/b.bin"), Noise(5000, 3));
    // zip runs inside src, so the entries are named "a.txt" and "dir/b.bin" without a leading
    // "src/".
    MustRun("zip", {"-r", "-q", Path("t.zip"), "a.txt", "dir"}, Path("src"));
    const auto file = StorageFile::GetFileFromPath(Path("t.zip"));
    auto model = Await(ArchiveUtils::OpenArchiveAsync(file, nullptr, nullptr));
    ASSERT_TRUE(model->ArchiveObject());
    EXPECT_EQ(model->ArchiveFile(), file);
    ASSERT_TRUE(model->RootFolder());
    EXPECT_TRUE(Find(model->RootFolder(), "a.txt"));
    // The tree separates path parts with a backslash, although the zip itself stores "dir/b.bin".
    EXPECT_TRUE(Find(model->RootFolder(), "dir\\b.bin"));
    // zip -r also stores an entry for the directory dir, so a total of two shows that directories
    // are not counted as files.
    EXPECT_EQ(model->ArchiveObject()->TotalFilesCount(), 2u);
    EXPECT_EQ(ReadFile(Path("t.zip")).left(2), QByteArray("PK")) << "opening does not write";
}

TEST_F(ArchiveModelTest, AnEmptyFileBecomesANewArchiveOfItsNamesFormat)
{
    for (const char* name : {"new.zip", "new.7z", "new.tar"}) {
        // The file has to exist with zero length before the open; being empty is what makes the
        // model create an archive instead of failing.
        WriteFile(Path(name), QByteArray());
        auto model = OpenModel(Path(name));
        ASSERT_TRUE(model->RootFolder()) << name;
        EXPECT_TRUE(model->RootFolder()->Items()->empty()) << name;
        EXPECT_GT(QFileInfo(Path(name)).size(), 0) << name << ": an empty archive was written";
        // The written archive opens again as a plain archive.
        auto again = OpenModel(Path(name));
        EXPECT_TRUE(again->RootFolder()->Items()->empty()) << name;
    }
}

TEST_F(ArchiveModelTest, WhatCannotBeReadAsAnArchiveFailsWithReopenFailedNamingTheFile)
{
    WriteFile(Path("notes.zip"), "just some text, not an archive\n");
    // Large enough that half of the resulting zip still ends inside the data of a.txt, far from
    // the directory at its end.
    WriteFile(Path("src/a.txt"), Noise(40000, 5));
    MustRun("zip", {"-q", Path("good.zip"), "a.txt"}, Path("src"));
    QByteArray damaged = ReadFile(Path("good.zip"));
    // Central directory and end record gone: the rest is no readable zip.
    WriteFile(Path("damaged.zip"), damaged.left(damaged.size() / 2));
    // The six signature bytes are right but noise follows where the header belongs, so recognising
    // the format must not be enough to open it.
    WriteFile(Path("torn.7z"), QByteArray("7z\xBC\xAF\x27\x1C", 6) + Noise(300, 1));

    for (const char* name : {"notes.zip", "damaged.zip", "torn.7z"}) {
        const auto failure = OpenFailure(Path(name));
        ASSERT_TRUE(failure) << name;
        EXPECT_EQ(failure->ErrorCode(), ArchiveOperationError::ReopenFailed) << name;
        EXPECT_EQ(failure->Title(), std::optional<QString>(Text("FormatErrorTitle"))) << name;
        // Looks for the file name alone, because the words around it come from the resources.
        EXPECT_TRUE(failure->Message().contains(QString::fromLatin1(name))) << failure->Message().toStdString();
    }
}

TEST_F(ArchiveModelTest, AnArchiveWithEncryptedNamesAsksItsPassword)
{
    WriteFile(Path("src/a.txt"), "alpha\n");
    // -mhe=on encrypts the headers as well, so even listing the names needs the password and the
    // open itself has to ask.
    MustRun("7z", {"a", "-bd", "-mhe=on", "-psecret", Path("names.7z"), "a.txt"}, Path("src"));
    // The answers in the order of the dialogs: one for the failing open, one for the open that
    // succeeds.
    QStringList typed{QStringLiteral("wrong"), QStringLiteral("secret")};
    QStringList titles;
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        titles << d->Title().toString();
        auto box = Part<PasswordBox>(d, QStringLiteral("PasswordBox"));
        ASSERT_TRUE(box);
        // The title was appended just before, so size minus one is the index of this dialog: the
        // first takes typed[0], "wrong", and the second typed[1], "secret".
        box->Password(typed.value(titles.size() - 1));
        Click(d->PrimaryButton());
    });
    // A wrong password: the open fails saying so (not as a damaged file).
    try {
        OpenModel(Path("names.7z"));
        ADD_FAILURE() << "opened with a wrong password";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), vestrel::errors::WrongPassword) << e.what();
    }
    // The right one opens it; its names are encrypted, so encryption cannot be switched off.
    auto model = OpenModel(Path("names.7z"));
    ASSERT_TRUE(model->RootFolder());
    EXPECT_TRUE(model->ArchiveObject()->HeadersEncrypted());
    EXPECT_TRUE(Find(model->RootFolder(), "a.txt"));
    // One question for each of the two opens: a wrong password ends its open and is not asked for
    // again within it.
    EXPECT_EQ(watcher.Count(), 2);
}

TEST(KnownExceptions, BusyAndNotImplementedAreTranslatedAndOthersReturn)
{
    using platform::PlatformError;
    // HandleKnownExceptions throws the translation of a failure it knows and returns for others.
    // This turns the two outcomes into a filled or an empty optional; an exception of another type
    // would escape and fail the test.
    const auto translate = [](std::exception_ptr e) -> std::optional<ArchiveOperationException> {
        try {
            ArchiveModel::HandleKnownExceptions(e);
        } catch (const ArchiveOperationException& x) {
            return x;
        }
        return std::nullopt;
    };
    const auto busy = translate(std::make_exception_ptr(PlatformError(platform::hresult::Busy, QStringLiteral("busy"))));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->ErrorCode(), ArchiveOperationError::InUse);
    EXPECT_FALSE(busy->Title());

    // Kept in a variable because the check of Inner() below compares exception pointers, which are
    // equal when they refer to the same exception object.
    const auto inner = std::make_exception_ptr(platform::NotImplementedException());
    const auto notSupported = translate(inner);
    ASSERT_TRUE(notSupported);
    EXPECT_EQ(notSupported->ErrorCode(), ArchiveOperationError::NotSupported);
    EXPECT_EQ(notSupported->Title(), std::optional<QString>(ResourceTexts().GetString(QStringLiteral("ErrorTitle"))));
    EXPECT_EQ(notSupported->Message(), ResourceTexts().GetString(QStringLiteral("OperationNotSupportedMessage")));
    EXPECT_EQ(notSupported->Inner(), inner);

    // The last of these is already an ArchiveOperationException; it too must come back untouched
    // and not be thrown again.
    for (auto other : {std::make_exception_ptr(PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("denied"))),
                       std::make_exception_ptr(platform::OperationCanceledException()),
                       std::make_exception_ptr(std::runtime_error("plain")),
                       std::make_exception_ptr(ArchiveOperationException(ArchiveOperationError::Undefined))}) {
        EXPECT_FALSE(translate(other));
    }
}

TEST(Handlers, NamesComeFromThePathAndACreateAsksForNothing)
{
    // Names are taken from the path text and the length is the number handed in, so no such file
    // has to exist.
    OpenHandler open(QStringLiteral("/home/u/Docs/set.part1.rar"), 1234, nullptr, nullptr);
    EXPECT_EQ(open.GetFileName(), QStringLiteral("set.part1.rar"));
    // The extension is what follows the last dot: "rar", not "part1.rar".
    EXPECT_EQ(open.GetExtension(), QStringLiteral("rar"));
    EXPECT_EQ(open.GetFileFullPath(), QStringLiteral("/home/u/Docs/set.part1.rar"));
    EXPECT_EQ(open.GetFileLength(), 1234u);
    // Starts filled, so finding it empty afterwards proves that the call cleared it.
    QString password = QStringLiteral("x");
    EXPECT_EQ(open.GetPassword(password), vestrel::DelegateResult::DelegateResultSuccess) << "no provider";
    EXPECT_TRUE(password.isEmpty());
    EXPECT_TRUE(open.EncryptedHeaders);

    CreateHandler create(QStringLiteral("new.tar.gz"));
    EXPECT_EQ(create.GetFileName(), QStringLiteral("new.tar.gz"));
    EXPECT_EQ(create.GetExtension(), QStringLiteral("gz"));
    EXPECT_EQ(create.GetFileLength(), 0u);
    EXPECT_EQ(create.GetPassword(password), vestrel::DelegateResult::DelegateResultSuccess);
    platform::storage::IRandomAccessStreamPtr stream;
    // A new archive has no further volumes to offer: the request is answered with cancel and the
    // stream stays null.
    EXPECT_EQ(create.GetSubStream(QStringLiteral("new.tar.gz.002"), stream), vestrel::DelegateResult::DelegateResultCancel);
    EXPECT_FALSE(stream);
}

// A zip cut into three volumes "set.zip.001".."003", with the later volumes in another folder.
struct VolumeSet {
    // The bytes of big.bin, compared with the extracted file at the end.
    QByteArray content;
    QString first;
    // Holds volumes 002 and 003; the scripted picker answers with this folder.
    QString volumesFolder;
};

// Builds the set below root, with the first volume alone in its folder so that the others cannot
// be found beside it.
VolumeSet MakeVolumes(const QString& root)
{
    VolumeSet set;
    set.content = Noise(90000, 9);
    WriteFile(root + "/src/big.bin", set.content);
    // -0 stores without compression, so the zip is slightly larger than the 90000 bytes of content
    // and each volume carries a part of big.bin.
    MustRun("zip", {"-q", "-0", root + "/whole.zip", "big.bin"}, root + "/src");
    const QByteArray whole = ReadFile(root + "/whole.zip");
    // One more than the rounded-down third, so three pieces always cover the whole. For 90200
    // bytes third is 30067, and the last piece gets the remaining 30066.
    const qsizetype third = whole.size() / 3 + 1;
    WriteFile(root + "/first/set.zip.001", whole.mid(0, third));
    WriteFile(root + "/rest/set.zip.002", whole.mid(third, third));
    WriteFile(root + "/rest/set.zip.003", whole.mid(2 * third));
    set.first = root + "/first/set.zip.001";
    set.volumesFolder = root + "/rest";
    return set;
}

TEST_F(ArchiveModelTest, AMultiVolumeArchiveAsksForTheFolderOfItsVolumes)
{
    const VolumeSet set = MakeVolumes(scratch.path());
    platform::storage::pickers::ScriptedFolderPicker picker;
    picker.Script({set.volumesFolder});
    QStringList titles;
    QString message;
    // The picker script and this watcher must be in place before the open, because OpenModel does
    // not return until the question has been answered.
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& dialog, int) {
        titles << dialog->Title().toString();
        // If the content is not a plain text block, message stays empty and the comparison below
        // fails.
        if (auto text = std::dynamic_pointer_cast<TextBlock>(platform::Unbox<UIElement>(dialog->Content())))
            message = text->Text();
        if (titles.size() == 1)
            Screenshot(QStringLiteral("archive_ops_volume_folder_question.png"));
        Click(dialog->PrimaryButton());
    });

    auto model = OpenModel(set.first);
    EXPECT_EQ(watcher.Count(), 1) << "asked once; the chosen folder serves the later volumes";
    EXPECT_EQ(titles.value(0), Text("MultiVolumeArchiveTitle"));
    EXPECT_EQ(message, Text("MultiVolumeFolderMessage"));
    // Fatal on a mismatch, since the next lines index the first request.
    ASSERT_EQ(picker.Requests().size(), 1);
    EXPECT_EQ(picker.Requests()[0].startLocation, platform::storage::pickers::PickerLocationId::DocumentsLibrary);
    EXPECT_EQ(picker.Requests()[0].fileTypeFilter, QStringList{QStringLiteral("*")});

    const auto entry = Find(model->RootFolder(), "big.bin");
    ASSERT_TRUE(entry);
    auto out = StorageFolder::GetFolderFromPath(scratch.path());
    // big.bin spans all three volumes, so extracting it shows that the later ones can still be
    // read after the open.
    auto results = Await(model->ExtractItems(out, {entry}, nullptr, false));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(ReadFile(Path("big.bin")), set.content);
}

TEST_F(ArchiveModelTest, DecliningTheVolumeFolderFailsTheOpenWithReopenFailed)
{
    const VolumeSet set = MakeVolumes(scratch.path());
    // Gets no script, so the request made in the second round ends as a cancelled picker.
    platform::storage::pickers::ScriptedFolderPicker picker;
    // First the question is declined; then the picker is cancelled.
    for (const bool decline : {true, false}) {
        DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& dialog, int) {
            Click(decline ? dialog->SecondaryButton() : dialog->PrimaryButton());
        });
        const auto failure = OpenFailure(set.first);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->ErrorCode(), ArchiveOperationError::ReopenFailed);
        EXPECT_TRUE(failure->Message().contains(QStringLiteral("set.zip.001")));
        EXPECT_GE(watcher.Count(), 1);
    }
    // Counted over both rounds: declining the question makes no request, accepting it makes one.
    EXPECT_EQ(picker.Requests().size(), 1) << "the picker only after OK";
}

TEST_F(ArchiveModelTest, AVolumeMissingFromTheChosenFolderGivesNoStream)
{
    const VolumeSet set = MakeVolumes(scratch.path());
    // Volume 002 stays, so the folder is a plausible choice and the gap shows up at the third
    // volume.
    QFile::remove(set.volumesFolder + "/set.zip.003");
    platform::storage::pickers::ScriptedFolderPicker picker;
    picker.Script({set.volumesFolder});
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& dialog, int) { Click(dialog->PrimaryButton()); });
    // The engine decides: with a volume missing the set is no readable archive.
    const auto failure = OpenFailure(set.first);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->ErrorCode(), ArchiveOperationError::ReopenFailed);
    // The missing volume does not bring the folder question up again.
    EXPECT_EQ(watcher.Count(), 1);
}
