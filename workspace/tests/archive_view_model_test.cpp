// The archive view model on real archives (Python's zipfile and tarfile, the system's zip):
// opening with progress and cancel, folders and the session state, extraction with its notices,
// collisions, cancel and failure, opening entries and the launcher's refusals, adding and deleting.
#include "support/WorkspaceTestSupport.h"

#include "archive_ops/CancelationManager.h"
#include "archive_ops/PathCollisionResolver.h"
#include "platform/datatransfer/Clipboard.h"
#include "platform/datatransfer/DataPackage.h"
#include "platform/storage/StorageFolder.h"
#include "shell/UniversalTools.h"
#include "tests/support/UiTestSupport.h"

#include <QFileInfo>

using namespace wstest;
using namespace workspace;
using archive_ops::PathCollisionResolver;
using archive_ops::ProblemSolution;
using Type = BaseArchiveViewModel::LongOperationType;

namespace {

// A file that can't be opened gives an empty array, the same as an empty file, so comparing with
// non-empty expected bytes fails for a missing file instead of crashing. It cannot tell a missing
// file from an empty one; tests that need that use QFileInfo::exists.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets a newly written a.zip on top of what WorkspaceTest provides. The tests drive the
// view model through its public calls and then check the recorded messages and toasts, the
// scripted pickers and the files on disk.
class ArchiveViewModelTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // Only the three files are written, with no entries for the folders themselves. The
        // folders docs and docs/img therefore exist only as parts of file names, and the model has
        // to build them. Tests that change a.zip rely on this exact content: docs and top.txt at
        // the root, img and readme.txt inside docs.
        Python(QStringLiteral("import zipfile\n"
                              "z=zipfile.ZipFile('a.zip','w',zipfile.ZIP_DEFLATED)\n"
                              "z.writestr('docs/readme.txt','read me')\n"
                              "z.writestr('docs/img/p.png','png')\n"
                              "z.writestr('top.txt','top')\n"
                              "z.close()\n"));
    }
    // Looks up the user's text by its resource key, so the expectations follow the resources and
    // don't repeat the wording.
    QString Text(const char* key) { return platform::resources::ResourceLoader::GetForViewIndependentUse()->GetString(key); }
    // Gives null when the item is not a folder. Callers dereference the result unchecked, and the
    // item must be among those shown now: img can be found only after docs has been entered.
    std::shared_ptr<FolderItem> FolderNamed(const ArchiveViewModel& vm, const QString& name)
    {
        return std::dynamic_pointer_cast<FolderItem>(ItemNamed(vm, name));
    }
};

TEST_F(ArchiveViewModelTest, OpensTheArchiveEntersAndLeavesFolders)
{
    auto vm = std::make_shared<ArchiveViewModel>();
    std::vector<std::pair<vestrel::IArchiveFolderPtr, vestrel::IArchiveFolderPtr>> changes;
    vm->FolderChanged([&](const ArchiveViewModel::FolderChangedEventArgs& e) { changes.emplace_back(e.PrevFolder, e.CurrentFolder); });
    bool opened = false;
    // The operation type is sampled at the moment the active flag turns true. Reading it after the
    // wait below would be too late, because that wait ends only once the operation is over.
    vm->PropertyChanged([&](auto*, const platform::xaml::data::PropertyChangedEventArgs& e) {
        if (e.PropertyName() == QLatin1String("IsLongOperationActive") && vm->IsLongOperationActive())
            opened = vm->CurrentLongOperationType() == Type::Opening;
    });
    vm->OnNavigatedTo(shell::BoxStorageItem(File(QStringLiteral("a.zip"))), false);
    // Navigation returns nothing to await, so the test polls. Both conditions are needed: an
    // inactive view model alone could mean that opening has not begun, and a model alone could
    // mean that it has not ended.
    ASSERT_TRUE(SpinUntil([&] { return vm->Model() && !vm->IsLongOperationActive(); }));
    EXPECT_TRUE(opened);
    EXPECT_EQ(app->ArchiveModel(), vm->Model());
    EXPECT_EQ(vm->ArchiveName(), QStringLiteral("a.zip"));
    EXPECT_EQ(vm->CurrentFolderTitle(), QStringLiteral("a.zip\\"));
    EXPECT_EQ(Names(*vm), (QStringList{"docs", "top.txt"}));
    // The count covers the whole tree (readme.txt, p.png, top.txt), while the root shows only two
    // items.
    EXPECT_EQ(vm->TotalFilesCount(), QStringLiteral("3"));
    EXPECT_FALSE(vm->CanGoUp());
    EXPECT_TRUE(vm->IsExtractAllVisible());
    // Opening counts as a completed operation but sets no tile and shows no notice.
    EXPECT_EQ(app->SettingsManager()->CompleteOperationNumber(), 1);
    EXPECT_TRUE(toasts.Shown().isEmpty());
    ASSERT_EQ(changes.size(), 1u);
    // Showing the root after opening is itself a folder change, and it has no previous folder.
    EXPECT_FALSE(changes[0].first);
    // The archive is in the recent list.
    auto recent = Await(app->RecentFiles()->GetRecentArchivesAsync());
    ASSERT_TRUE(recent && !recent->empty());
    EXPECT_EQ(recent->front()->Path(), Path(QStringLiteral("a.zip")));

    vm->ShowFolder(FolderNamed(*vm, QStringLiteral("docs"))->Folder());
    vm->ShowFolder(FolderNamed(*vm, QStringLiteral("img"))->Folder());
    EXPECT_EQ(vm->CurrentFolderTitle(), QStringLiteral("a.zip\\docs\\img\\"));
    EXPECT_EQ(Names(*vm), (QStringList{"p.png"}));
    EXPECT_EQ(app->CurrentArchiveFolder(), vm->CurrentFolder());
    // The stored path is relative to the archive root, with backslashes, and has neither the
    // archive's name nor the trailing separator of the title: docs\img against a.zip\docs\img\.
    // This lets it be applied to another archive later.
    EXPECT_EQ(shell::SuspensionManager::SessionState()->Lookup(QStringLiteral("currentFolderPath")).toString(), QStringLiteral("docs\\img"));
    EXPECT_TRUE(vm->GoUpCommand()->CanExecute({}));
    vm->GoUpCommand()->Execute();
    EXPECT_EQ(vm->CurrentFolderTitle(), QStringLiteral("a.zip\\docs\\"));
    // Four changes so far: the root on opening, docs, docs\img, and docs again on going up.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes.back().first->Path(), QStringLiteral("docs\\img"));
    EXPECT_EQ(changes.back().second->Path(), QStringLiteral("docs"));

    // Back to the page: nothing is opened again.
    auto model = vm->Model();
    vm->OnNavigatedTo(shell::BoxStorageItem(File(QStringLiteral("a.zip"))), true);
    // The predicate never holds, so this waits out its whole limit. An opening started by mistake
    // gets time to run and would replace the model compared below.
    SpinUntil([] { return false; }, 100);
    EXPECT_EQ(vm->Model(), model);
    EXPECT_EQ(vm->CurrentFolderTitle(), QStringLiteral("a.zip\\docs\\"));
}

TEST_F(ArchiveViewModelTest, TheFolderOfTheSessionStateIsFoundAgainAndThePreviousArchiveIsClosed)
{
    auto first = Open(QStringLiteral("a.zip"));
    first->ShowFolder(FolderNamed(*first, QStringLiteral("docs"))->Folder());
    first->ShowFolder(FolderNamed(*first, QStringLiteral("img"))->Folder());

    // The session state survives a restart of the process.
    Await(shell::SuspensionManager::SaveAsync());
    // The reset has to stand between saving and restoring. Without it the state still in memory
    // could satisfy the test, and the saved copy would prove nothing.
    shell::SuspensionManager::ResetForTesting();
    Await(shell::SuspensionManager::RestoreAsync());

    // A copy under another name has the same folders, so docs\img can be found in it, while the
    // title shows which of the two archives is open.
    QFile::copy(Path(QStringLiteral("a.zip")), Path(QStringLiteral("b.zip")));
    auto second = Open(QStringLiteral("b.zip"));
    EXPECT_EQ(second->CurrentFolderTitle(), QStringLiteral("b.zip\\docs\\img\\"));
    // The first archive's engine object was closed: closing it again finds nothing open.
    EXPECT_FALSE(Await(first->Model()->ArchiveObject()->CloseAsync()));
    // The counterpart of the check above: closing an archive that is still open gives true, so the
    // false for the first one really means that it was closed already.
    EXPECT_TRUE(Await(second->Model()->ArchiveObject()->CloseAsync()));

    // An archive without that folder opens at its root.
    Python(QStringLiteral("import zipfile\nz=zipfile.ZipFile('c.zip','w')\nz.writestr('x.txt','x')\nz.close()\n"));
    // The archive before this one was left in docs\img, and c.zip holds only x.txt, so the
    // remembered path leads nowhere here. The view model must then fall back to the root and not
    // fail.
    auto third = Open(QStringLiteral("c.zip"));
    EXPECT_EQ(third->CurrentFolderTitle(), QStringLiteral("c.zip\\"));
}

TEST_F(ArchiveViewModelTest, OpeningReportsProgressAndCanBeCancelled)
{
    // The entries are empty, so the time goes into reading the list of names. The remainder
    // spreads them over 50 folders: number 123 becomes d23/f123.txt. The root then shows exactly
    // 50 items, and reading takes long enough for a cancel to arrive in the middle.
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('big.zip','w')\n"
                          "for i in range(60000): z.writestr('d%d/f%d.txt' % (i % 50, i), '')\n"
                          "z.close()\n"));
    // Opening to the end reports progress on the way.
    auto vm = std::make_shared<ArchiveViewModel>();
    std::vector<double> values;
    // Collects the value at each notification. At least two are required, since a single report
    // could be just the start or the end.
    vm->PropertyChanged([&](auto*, const platform::xaml::data::PropertyChangedEventArgs& e) {
        if (e.PropertyName() == QLatin1String("LongOperationProgress"))
            values.push_back(vm->LongOperationProgress());
    });
    Await(vm->OpenArchiveAsync(File(QStringLiteral("big.zip"))));
    ASSERT_TRUE(vm->Model());
    EXPECT_EQ(vm->ItemList().size(), 50u);
    EXPECT_GE(values.size(), 2u);

    // Cancelled while it reads: no archive, no message.
    auto cancelled = std::make_shared<ArchiveViewModel>();
    // Start lets the opening run without waiting for it, so that the test can act in the meantime;
    // running->done tells when it has ended.
    auto running = testsupport::Start(cancelled->OpenArchiveAsync(File(QStringLiteral("big.zip"))));
    // Once the tree is being read (its first progress report), the cancel reaches it.
    ASSERT_TRUE(SpinUntil([&] { return cancelled->LongOperationProgress() > 0 || running->done; }, 30000));
    ASSERT_FALSE(running->done);
    Await(cancelled->CancelOperationAsync());
    ASSERT_TRUE(SpinUntil([&] { return running->done; }));
    EXPECT_FALSE(cancelled->IsLongOperationActive());
    EXPECT_FALSE(cancelled->Model());
    EXPECT_TRUE(messages.empty());
}

TEST_F(ArchiveViewModelTest, ADamagedFileEndsTheOperationWithTheFormatMessage)
{
    // The data begin with the signature of a zip's local file header, so the file looks like a zip
    // at first sight, but no valid structure follows. The explicit length of 30 takes in the 29
    // characters and the terminating zero byte.
    testsupport::WriteFile(Path(QStringLiteral("broken.zip")), QByteArray("PK\x03\x04 this is not a zip at all", 30));
    auto vm = std::make_shared<ArchiveViewModel>();
    Await(vm->OpenArchiveAsync(File(QStringLiteral("broken.zip"))));
    EXPECT_FALSE(vm->Model());
    EXPECT_FALSE(vm->IsLongOperationActive());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].text.isEmpty());
    EXPECT_TRUE(toasts.Shown().isEmpty());
    // Counted once, by the clean-up; the error path does not count it again.
    EXPECT_EQ(app->SettingsManager()->CompleteOperationNumber(), 1);
}

TEST_F(ArchiveViewModelTest, ExtractsTheSelectionAndTheWholeArchiveWithTheNotice)
{
    auto vm = Open(QStringLiteral("a.zip"));
    // Opening the archive has already been counted, so the checks compare with this value and not
    // with zero.
    const int before = app->SettingsManager()->CompleteOperationNumber();
    // Two answers for three picks: the first extraction and the first ExtractAllAsync use them up.
    // The last call finds no answer left, which acts as a picker the user cancelled.
    folderPicker.Script({Path(QStringLiteral("out")), Path(QStringLiteral("out"))});
    Await(vm->UpdateSelectedItemsAsync({ItemNamed(*vm, QStringLiteral("top.txt"))}));
    // Selected entries go straight into the picked folder (out/top.txt). Extracting everything
    // adds a folder named after the archive, as the paths under out/a show further down.
    Await(vm->ExtractAsync({vm->SelectedItems().front()->ArchiveEntry()}));
    EXPECT_EQ(Read(Path(QStringLiteral("out/top.txt"))), QByteArray("top"));
    EXPECT_FALSE(vm->IsLongOperationActive());
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(ToastSummaries(), (QStringList{Text("ExtractOperationCompleted")}));
    EXPECT_EQ(app->SettingsManager()->CompleteOperationNumber(), before + 1);

    // The notice's action opens the folder in the file manager.
    auto toast = toasts.Shown().front();
    const auto notice = platform::notifications::DesktopNotification::FromToast(toast->Content());
    ASSERT_FALSE(notice.actions.isEmpty());
    // Raising the event by hand stands in for the user's click on the notice. The handler is
    // reached by the argument "openfolder", and the folder opens some time later, hence the wait.
    toast->Activated.Raise(toast.get(), platform::notifications::ToastActivatedEventArgs(QStringLiteral("openfolder")));
    ASSERT_TRUE(SpinUntil([&] { return !uriOpener.Opened().isEmpty(); }));
    EXPECT_EQ(uriOpener.Opened().front(), QUrl::fromLocalFile(Path(QStringLiteral("out"))));

    // Everything, into a folder named after the archive.
    Await(vm->ExtractAllAsync());
    EXPECT_EQ(Read(Path(QStringLiteral("out/a/docs/readme.txt"))), QByteArray("read me"));
    EXPECT_EQ(Read(Path(QStringLiteral("out/a/docs/img/p.png"))), QByteArray("png"));
    EXPECT_EQ(Read(Path(QStringLiteral("out/a/top.txt"))), QByteArray("top"));
    EXPECT_EQ(toasts.Shown().size(), 2);

    // A cancelled picker: nothing at all.
    Await(vm->ExtractAllAsync());
    EXPECT_EQ(toasts.Shown().size(), 2);
    // Two extractions were counted. The call whose picker was cancelled adds nothing, so an
    // operation counts only once a folder has been chosen.
    EXPECT_EQ(app->SettingsManager()->CompleteOperationNumber(), before + 2);
}

TEST_F(ArchiveViewModelTest, CollisionsAreAskedAndAnswered)
{
    auto vm = Open(QStringLiteral("a.zip"));
    // The file on disk differs from the entry of the same name, which holds "top". Its content
    // afterwards tells whether it was kept or replaced.
    testsupport::WriteFile(Path(QStringLiteral("out/top.txt")), "mine");
    QStringList asked;
    // Takes the place of the real dialog and records each question. The list is shared with the
    // second handler below, so its size grows from 1 to 2 over the test.
    PathCollisionResolver::SetCollisionDialog([&](QString path, bool, bool) -> QCoro::Task<PathCollisionResolver::CollisionAnswer> {
        asked << path;
        co_return PathCollisionResolver::CollisionAnswer{ProblemSolution::Skip, false};
    });
    folderPicker.Script({Path(QStringLiteral("out")), Path(QStringLiteral("out"))});
    Await(vm->ExtractAsync({ItemNamed(*vm, QStringLiteral("top.txt"))->ArchiveEntry()}));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(Read(Path(QStringLiteral("out/top.txt"))), QByteArray("mine"));
    EXPECT_TRUE(messages.empty());

    PathCollisionResolver::SetCollisionDialog([&](QString path, bool, bool) -> QCoro::Task<PathCollisionResolver::CollisionAnswer> {
        asked << path;
        co_return PathCollisionResolver::CollisionAnswer{ProblemSolution::Overwrite, false};
    });
    // The first extraction left "mine" in place, so the same entry collides again, and this time
    // the answer replaces the file.
    Await(vm->ExtractAsync({ItemNamed(*vm, QStringLiteral("top.txt"))->ArchiveEntry()}));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(Read(Path(QStringLiteral("out/top.txt"))), QByteArray("top"));
}

TEST_F(ArchiveViewModelTest, ACancelledOrFailedExtractionShowsNoSuccessNotice)
{
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('many.zip','w')\n"
                          "for i in range(30): z.writestr('f%02d.txt' % i, 'x' * 1000)\n"
                          "z.close()\n"));
    auto vm = Open(QStringLiteral("many.zip"));
    // Cancel: pressed while the operation asks about a collision.
    testsupport::WriteFile(Path(QStringLiteral("out/many/f00.txt")), "mine");
    bool wasActive = false;
    PathCollisionResolver::SetCollisionDialog([&](QString, bool, bool) -> QCoro::Task<PathCollisionResolver::CollisionAnswer> {
        wasActive = vm->IsLongOperationActive();
        vm->CancelOperation();
        // The answer is Skip on purpose. Skipping alone would let the other 29 files be extracted,
        // so the early end checked below can come only from CancelOperation.
        co_return PathCollisionResolver::CollisionAnswer{ProblemSolution::Skip, false};
    });
    folderPicker.Script({Path(QStringLiteral("out"))});
    const int before = app->SettingsManager()->CompleteOperationNumber();
    Await(vm->ExtractAllAsync());
    EXPECT_TRUE(wasActive);
    EXPECT_FALSE(vm->IsLongOperationActive());
    EXPECT_TRUE(toasts.Shown().isEmpty());
    EXPECT_TRUE(messages.empty());
    // A cancelled operation is still counted, unlike a cancelled picker.
    EXPECT_EQ(app->SettingsManager()->CompleteOperationNumber(), before + 1);
    // The colliding f00.txt is in the folder from the start and counts here too. How many files
    // follow it before the cancel takes effect is left open; only a complete set of 30 is wrong.
    EXPECT_LT(QDir(Path(QStringLiteral("out/many"))).entryList(QDir::Files).size(), 30);

    // An entry whose data do not match its checksum: the user is asked and gives up.
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('bad.zip','w')\n"
                          "z.writestr('good.txt','fine')\n"
                          "z.writestr('bad.txt','A'*64)\n"
                          "z.close()\n"
                          "d=bytearray(open('bad.zip','rb').read())\n"
                          "i=d.find(b'A'*64)\n"
                          "d[i+10]=ord('B')\n"
                          "open('bad.zip','wb').write(d)\n"));
    auto bad = Open(QStringLiteral("bad.zip"));
    // Takes away the handler from the first half, which would otherwise stay in use and call
    // cancel on the other view model.
    PathCollisionResolver::SetCollisionDialog({});
    int asked = 0;
    // Plays the user: it presses the button that carries the text for Cancel. An ASSERT in here
    // leaves only the lambda, so a missing button is reported but doesn't end the test itself.
    extracttest::DialogWatcher watcher([&](const std::shared_ptr<platform::xaml::controls::ContentDialog>& dialog, int) {
        ++asked;
        auto button = extracttest::ButtonWithText(dialog, archive_ops::ArchiveUtils::ProblemSolutionText(ProblemSolution::Cancel));
        ASSERT_TRUE(button);
        testsupport::Click(button);
    });
    QDir().mkpath(Path(QStringLiteral("out2")));
    folderPicker.Script({Path(QStringLiteral("out2"))});
    const int beforeBad = app->SettingsManager()->CompleteOperationNumber();
    Await(bad->ExtractAllAsync());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(bad->IsLongOperationActive());
    EXPECT_TRUE(toasts.Shown().isEmpty()) << ToastSummaries().join(',').toStdString();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(app->SettingsManager()->CompleteOperationNumber(), beforeBad + 1);
    // The entry that failed its check must not stay on disk, not even in part.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out2/bad/bad.txt"))));

    // A failure reaches the error path once: a late request after the archive was closed.
    Await(bad->CloseArchiveAsync());
    folderPicker.Script({Path(QStringLiteral("out2"))});
    const int beforeClosed = app->SettingsManager()->CompleteOperationNumber();
    // The picker is answered again, so the request gets past the choice of a folder and fails on
    // the closed archive. No messages had been recorded until now, so the single one counted below
    // belongs to this failure.
    Await(bad->ExtractAsync(std::vector<vestrel::IArchiveItemPtr>{}));
    EXPECT_FALSE(bad->IsLongOperationActive());
    EXPECT_TRUE(toasts.Shown().isEmpty());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(app->SettingsManager()->CompleteOperationNumber(), beforeClosed + 1);
}

TEST_F(ArchiveViewModelTest, ASecondOperationIsRefusedWhileOneRuns)
{
    auto vm = Open(QStringLiteral("a.zip"));
    testsupport::WriteFile(Path(QStringLiteral("out/top.txt")), "mine");
    bool refused = false;
    // Starts at a value that cannot pass, like the false above. If the collision handler were
    // never called, the test would fail and not succeed by accident.
    int requestsWhileRunning = -1;
    // Runs inside the first extraction, which waits for this answer, so the second requests surely
    // arrive while it is active. As a coroutine lambda it reaches its captures through the closure
    // object, which must stay alive across the co_awaits in here.
    PathCollisionResolver::SetCollisionDialog([&](QString, bool, bool) -> QCoro::Task<PathCollisionResolver::CollisionAnswer> {
        // A key, a voice command or a late request arriving now starts nothing.
        const auto requests = folderPicker.Requests().size();
        auto extractingAll = vm->ExtractAllAsync();
        co_await std::move(extractingAll);
        std::vector<vestrel::IArchiveItemPtr> entries(1, ItemNamed(*vm, QStringLiteral("top.txt"))->ArchiveEntry());
        auto deleting = vm->DeleteAsync(entries);
        co_await std::move(deleting);
        // This call is given its folder and needs no picker, so counting picker requests cannot
        // catch it. The folder staying empty is what shows that it was refused.
        auto extracting = vm->ExtractItems(platform::storage::StorageFolder::GetFolderFromPath(Path(QStringLiteral("other"))), entries);
        co_await std::move(extracting);
        requestsWhileRunning = int(folderPicker.Requests().size() - requests);
        // The refused calls must leave the state of the running operation alone: still active,
        // still an extraction, and no confirmation dialog open from the deletion.
        refused = vm->IsLongOperationActive() && vm->CurrentLongOperationType() == Type::Extracting &&
                  !platform::xaml::controls::ContentDialog::Current();
        co_return PathCollisionResolver::CollisionAnswer{ProblemSolution::Skip, false};
    });
    // Must come before the extraction starts, because the collision handler asks for this folder
    // by its path.
    QDir().mkpath(Path(QStringLiteral("other")));
    folderPicker.Script({Path(QStringLiteral("out"))});
    Await(vm->ExtractAsync({ItemNamed(*vm, QStringLiteral("top.txt"))->ArchiveEntry()}));
    EXPECT_TRUE(refused);
    EXPECT_EQ(requestsWhileRunning, 0);
    EXPECT_TRUE(QDir(Path(QStringLiteral("other"))).isEmpty());
    // The archive still holds the entry the refused deletion named.
    EXPECT_TRUE(ItemNamed(*vm, QStringLiteral("top.txt")));
    // The one notice belongs to the first extraction. Answering Skip still lets it end as
    // completed.
    EXPECT_EQ(toasts.Shown().size(), 1);
}

TEST_F(ArchiveViewModelTest, TheLauncherRefusesWhatRunsCode)
{
    // A tar is used because it stores a mode for each entry. The refused ones differ in kind: an
    // extension in capitals, a script and a desktop file without an execute bit, and two names
    // without an extension whose first bytes mark a program or a script. The file notes has the
    // execute bit but holds plain text, so the bit alone must not lead to a refusal.
    Python(QStringLiteral("import tarfile, io\n"
                          "t=tarfile.open('progs.tar','w')\n"
                          "def add(name, data, mode=0o644):\n"
                          "    i=tarfile.TarInfo(name); i.size=len(data); i.mode=mode\n"
                          "    t.addfile(i, io.BytesIO(data))\n"
                          "add('Tools/Setup.EXE', b'MZ' + b'\\0'*200)\n"
                          "add('run.sh', b'#!/bin/sh\\necho hi\\n')\n"
                          "add('app.desktop', b'[Desktop Entry]\\nType=Application\\nExec=sh\\n')\n"
                          "add('prog', b'\\x7fELF\\x02\\x01\\x01' + b'\\0'*120, 0o755)\n"
                          "add('tool', b'#!/bin/sh\\nrm -rf ~\\n', 0o755)\n"
                          "add('notes', b'plain words, nothing to run\\n', 0o755)\n"
                          "add('photo.dat', b'data')\n"
                          "t.close()\n"));
    auto vm = Open(QStringLiteral("progs.tar"));
    auto root = vm->Model()->RootFolder();
    // Paths inside the archive use backslashes here, although the tar was written with slashes.
    // The result is null when nothing is found or when the item is not a file.
    auto entry = [&](const QString& path) { return std::dynamic_pointer_cast<vestrel::IArchiveFile>(extracttest::Find(root, path)); };
    for (const char* refused : {"Tools\\Setup.EXE", "run.sh", "app.desktop", "prog", "tool"}) {
        SCOPED_TRACE(refused);
        // Cleared on each round, so that exactly one message belongs to the entry being tried.
        messages.clear();
        auto file = entry(QString::fromLatin1(refused));
        ASSERT_TRUE(file);
        Await(vm->OpenWithAsync(file, false));
        EXPECT_TRUE(fileOpener.Launched().isEmpty());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, Text("CannotRunApp"));
        EXPECT_FALSE(vm->IsLongOperationActive());
    }
    // Data files are opened, also one stored with an execute bit (extracted without it).
    messages.clear();
    // The second argument asks for the choice of an application. It is true for this file only,
    // which is the first in the launched list checked below.
    Await(vm->OpenWithAsync(entry(QStringLiteral("notes")), true));
    Await(vm->OpenWithAsync(entry(QStringLiteral("photo.dat")), false));
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(fileOpener.Launched().size(), 2);
    EXPECT_TRUE(fileOpener.Launched()[0].displayApplicationPicker);
    EXPECT_FALSE(QFileInfo(fileOpener.Launched()[0].path).isExecutable());
}

TEST_F(ArchiveViewModelTest, AddsFilesByPickerAndDropAndPaste)
{
    testsupport::WriteFile(Path(QStringLiteral("src/one.txt")), "1");
    testsupport::WriteFile(Path(QStringLiteral("src/two.txt")), "22");
    testsupport::WriteFile(Path(QStringLiteral("src/tree/leaf.txt")), "3");
    testsupport::WriteFile(Path(QStringLiteral("src/three.txt")), "333");
    auto vm = Open(QStringLiteral("a.zip"));
    vm->ShowFolder(FolderNamed(*vm, QStringLiteral("docs"))->Folder());
    EXPECT_TRUE(vm->IsAddFilesEnabled());
    EXPECT_TRUE(vm->IsAddFolderEnabled());

    // One answer with two files: the inner list is what a single pick returns.
    filePicker.Script({{Path(QStringLiteral("src/one.txt")), Path(QStringLiteral("src/two.txt"))}});
    Await(vm->AddFilesAsync());
    // The files land in the folder being shown, docs, and not at the root. The list has folders
    // first, then files, each group sorted by name.
    EXPECT_EQ(Names(*vm), (QStringList{"img", "one.txt", "readme.txt", "two.txt"}));
    ASSERT_EQ(filePicker.Requests().size(), 1);
    EXPECT_TRUE(filePicker.Requests()[0].multiple);
    EXPECT_EQ(ToastSummaries(), (QStringList{Text("OperationCompleted")}));
    EXPECT_EQ(vm->CurrentFolderTitle(), QStringLiteral("a.zip\\docs\\"));

    // A drop of a folder and a file.
    Await(vm->AddStorageItemsAsync({platform::storage::StorageFolder::GetFolderFromPath(Path(QStringLiteral("src/tree"))),
                                    File(QStringLiteral("src/three.txt"))}));
    EXPECT_EQ(Names(*vm), (QStringList{"img", "tree", "one.txt", "readme.txt", "three.txt", "two.txt"}));

    // Paste: the clipboard's files, through the same filter.
    shell::universal::Tools::SetToClipboard({File(QStringLiteral("src/two.txt"))});
    // Pasting also goes to the folder being shown. At the root two.txt is a new name, while docs
    // already holds one from the pick above, so no collision gets in the way.
    vm->ShowFolder(vm->Model()->RootFolder());
    Await(vm->PasteFromClipboard());
    EXPECT_EQ(Names(*vm), (QStringList{"docs", "top.txt", "two.txt"}));
    EXPECT_EQ(toasts.Shown().size(), 3);
    EXPECT_TRUE(messages.empty());

    // A second run of the archive's own writer reads what was added.
    QString listing;
    // Python reads the file on disk, independently of the view model. The name a.zip is relative,
    // so the command has to run in the scratch folder. The path docs/tree/leaf.txt shows that the
    // dropped folder kept its own name below docs.
    ASSERT_EQ(testsupport::Run(QStringLiteral("python3"),
                               {QStringLiteral("-c"), QStringLiteral("import zipfile;print(sorted(zipfile.ZipFile('a.zip').namelist()))")},
                               scratch.path(), &listing),
              0);
    EXPECT_TRUE(listing.contains(QStringLiteral("docs/tree/leaf.txt"))) << listing.toStdString();
}

TEST_F(ArchiveViewModelTest, ACancelPressedBeforeTheEngineOperationStartsCancelsIt)
{
    // Adding a folder first gathers what the folder holds; the engine's operation (the one that
    // registers for cancelling) starts only after that. Cancel pressed in between must stop it.
    testsupport::WriteFile(Path(QStringLiteral("src/tree/leaf.txt")), "leaf");
    testsupport::WriteFile(Path(QStringLiteral("src/later.txt")), "later");
    auto vm = Open(QStringLiteral("a.zip"));
    const QStringList before = Names(*vm);
    // Cancel is pressed the moment the add shows as running, so it surely comes before the
    // gathering of the folder (on a pool thread) ends and the engine's operation begins; pressed
    // after the add returns, a busy machine may already have run the whole small add by then.
    std::shared_ptr<testsupport::Running<void>> cancelling;
    vm->PropertyChanged([&](auto*, const platform::xaml::data::PropertyChangedEventArgs& e) {
        if (!cancelling && e.PropertyName() == QLatin1String("IsLongOperationActive") && vm->IsLongOperationActive())
            cancelling = testsupport::Start(vm->CancelOperationAsync());
    });
    auto adding = vm->AddStorageItemsAsync({platform::storage::StorageFolder::GetFolderFromPath(Path(QStringLiteral("src/tree")))});
    // No wait is needed here: the active flag is raised, and the handler run, before
    // AddStorageItemsAsync returns its task.
    ASSERT_TRUE(cancelling) << "the add went under way";
    ASSERT_TRUE(SpinUntil([&] { return cancelling->done; }));
    EXPECT_FALSE(cancelling->error);
    // The caller learns of the cancel (never of a success).
    EXPECT_THROW(Await(std::move(adding)), platform::OperationCanceledException);
    EXPECT_FALSE(vm->IsLongOperationActive());
    EXPECT_EQ(Names(*vm), before) << "nothing was added";
    EXPECT_TRUE(toasts.Shown().isEmpty());
    QString listing;
    ASSERT_EQ(testsupport::Run(QStringLiteral("python3"),
                               {QStringLiteral("-c"), QStringLiteral("import zipfile;print(sorted(zipfile.ZipFile('a.zip').namelist()))")},
                               scratch.path(), &listing),
              0);
    EXPECT_FALSE(listing.contains(QStringLiteral("leaf.txt"))) << listing.toStdString();

    // The request ended with its operation: the next one runs.
    Await(vm->AddStorageItemsAsync({File(QStringLiteral("src/later.txt"))}));
    EXPECT_TRUE(Names(*vm).contains(QStringLiteral("later.txt")));
    EXPECT_EQ(ToastSummaries(), (QStringList{Text("OperationCompleted")}));
}

TEST_F(ArchiveViewModelTest, ASingleFileArchiveTakesOneFileAndIsNamedAfterIt)
{
    testsupport::WriteFile(Path(QStringLiteral("src/notes.txt")), "some notes");
    testsupport::WriteFile(Path(QStringLiteral("src/other.txt")), "other");
    testsupport::WriteFile(Path(QStringLiteral("src/dir/x.txt")), "x");
    // A file of zero bytes stands for a new, still empty archive. The view model must open it
    // without an error, with room for its one file.
    testsupport::WriteFile(Path(QStringLiteral("New.bz2")), QByteArray());
    auto vm = Open(QStringLiteral("New.bz2"));
    ASSERT_TRUE(vm->Model());
    ASSERT_TRUE(vm->SingleFileFormat());
    EXPECT_TRUE(vm->IsAddFilesEnabled());
    EXPECT_FALSE(vm->IsAddFolderEnabled());
    EXPECT_FALSE(vm->IsDeleteEnabled());

    // Paste goes through the filter of a drop: the first file alone, no folder.
    shell::universal::Tools::SetToClipboard({platform::storage::StorageFolder::GetFolderFromPath(Path(QStringLiteral("src/dir"))),
                                            File(QStringLiteral("src/notes.txt")), File(QStringLiteral("src/other.txt"))});
    Await(vm->PasteFromClipboard());
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(vm->ItemList().size(), 1u);
    // The new name is the file's full name plus the archive's extension: notes.txt and .bz2 give
    // notes.txt.bz2. The file on disk is renamed as well, and the recent list must follow it, or
    // its entry would point to a path that is gone.
    EXPECT_EQ(vm->ArchiveName(), QStringLiteral("notes.txt.bz2"));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("notes.txt.bz2"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("New.bz2"))));
    auto recent = Await(app->RecentFiles()->GetRecentArchivesAsync());
    ASSERT_TRUE(recent && !recent->empty());
    EXPECT_EQ(recent->front()->Path(), Path(QStringLiteral("notes.txt.bz2")));
    QString out;
    // An outside tool unpacks the result, which shows that it is a valid bzip2 file and not merely
    // one with the right name.
    ASSERT_EQ(testsupport::Run(QStringLiteral("bzcat"), {Path(QStringLiteral("notes.txt.bz2"))}, scratch.path(), &out), 0);
    EXPECT_EQ(out, QStringLiteral("some notes"));
    // Full now: nothing more is taken.
    EXPECT_FALSE(vm->IsAddFilesEnabled());
}

TEST_F(ArchiveViewModelTest, DeletesAfterConfirmation)
{
    auto vm = Open(QStringLiteral("a.zip"));
    int dialogs = 0;
    bool confirm = false;
    // The choice is read from confirm each time a dialog appears, so one watcher cancels the first
    // dialog and, once the flag is set, confirms the second.
    extracttest::DialogWatcher watcher([&](const std::shared_ptr<platform::xaml::controls::ContentDialog>& dialog, int) {
        ++dialogs;
        auto button = extracttest::ButtonWithText(dialog, Text(confirm ? "DeleteMsgBtnDelete" : "MsgBtnCancel"));
        ASSERT_TRUE(button);
        testsupport::Click(button);
    });
    // Nothing selected: no dialog, but selection mode ends.
    vm->IsSelectionOn(true);
    Await(vm->DeleteAsync({}));
    EXPECT_FALSE(vm->IsSelectionOn());
    EXPECT_EQ(dialogs, 0);

    // Cancelled: nothing deleted, no operation.
    Await(vm->DeleteAsync({ItemNamed(*vm, QStringLiteral("top.txt"))->ArchiveEntry()}));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(Names(*vm), (QStringList{"docs", "top.txt"}));
    EXPECT_TRUE(toasts.Shown().isEmpty());

    confirm = true;
    Await(vm->UpdateSelectedItemsAsync({ItemNamed(*vm, QStringLiteral("docs"))}));
    // The menu of an entry that is not selected deletes that entry only.
    vm->Delete(ItemNamed(*vm, QStringLiteral("top.txt")));
    ASSERT_TRUE(SpinUntil([&] { return dialogs == 2 && !vm->IsLongOperationActive() && vm->ItemList().size() == 1; }));
    EXPECT_EQ(Names(*vm), (QStringList{"docs"}));
    EXPECT_EQ(ToastSummaries(), (QStringList{Text("OperationCompleted")}));
    // The selection of docs is dropped after the deletion, although docs itself was not deleted.
    EXPECT_TRUE(vm->SelectedItems().empty());
    EXPECT_TRUE(messages.empty());
}

} // namespace
