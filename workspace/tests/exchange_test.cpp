// Handing entries to other applications, over real zips (Python's zipfile): copy to the clipboard
// then paste as a file manager does (from the desktop's file list), a second copy replacing the
// first, a failed copy keeping the clipboard's files, share requests filled from the selection of
// the moment, a share handed to a stand-in of the desktop's mail command (the composer cannot run
// here), a share or drag provider refused while another operation runs, and no mail command.
#include "support/WorkspaceTestSupport.h"

#include "platform/datatransfer/DataPackage.h"
#include "platform/datatransfer/DataPackageView.h"
#include "platform/datatransfer/DataTransferManager.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "tests/support/UiTestSupport.h"
#include "workspace/ArchivePage.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QMimeData>
#include <QUrl>

using namespace wstest;
using namespace workspace;
namespace datatransfer = platform::applicationmodel::datatransfer;
using platform::xaml::controls::ContentDialog;

namespace {

using extracttest::ReadFile;

// Copies a file or a folder tree as a file manager's paste does.
void Paste(const QString& from, const QString& intoFolder)
{
    const QFileInfo info(from);
    const QString target = QDir(intoFolder).absoluteFilePath(info.fileName());
    if (info.isDir()) {
        QDir().mkpath(target);
        for (const QFileInfo& child : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            Paste(child.absoluteFilePath(), target);
    } else {
        ASSERT_TRUE(QFile::copy(from, target)) << from.toStdString();
    }
}

// The files a file manager reads from the clipboard: the URI list, and the GNOME form, which
// must say "copy" and name the same files.
QStringList ClipboardFiles()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return {};
    QStringList fromUris;
    for (const QUrl& url : mime->urls())
        fromUris << url.toLocalFile();
    QStringList gnome = QString::fromUtf8(mime->data(QStringLiteral("x-special/gnome-copied-files"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_FALSE(gnome.isEmpty());
    if (!gnome.isEmpty()) {
        EXPECT_EQ(gnome.takeFirst(), QStringLiteral("copy"));
        QStringList fromGnome;
        for (const QString& line : gnome)
            fromGnome << QUrl(line).toLocalFile();
        EXPECT_EQ(fromGnome, fromUris);
    }
    return fromUris;
}

using extracttest::FilesBelow;

class ExchangeTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        Python(QStringLiteral("import zipfile\n"
                              "z=zipfile.ZipFile('a.zip','w',zipfile.ZIP_DEFLATED)\n"
                              "z.writestr('docs/readme.txt','read me')\n"
                              "z.writestr('docs/img/p.png','png')\n"
                              "z.writestr('top.txt','top')\n"
                              "z.writestr('a.txt','a')\n"
                              "z.writestr('b.zip','b')\n"
                              "z.close()\n"));
        vm = Open(QStringLiteral("a.zip"));
        ASSERT_TRUE(vm && vm->Model());
        temp = platform::storage::ApplicationData::Current()->TemporaryFolder()->Path();
        QApplication::clipboard()->clear();
    }
    void Select(const QStringList& names)
    {
        std::vector<DataItemPtr> items;
        for (const QString& name : names)
            items.push_back(ItemNamed(*vm, name));
        vm->SelectedItems(items);
    }
    // The temporary folders of the exchanges: the fixed ones only, nothing half-done beside them.
    QStringList TemporaryFolders() const
    {
        return QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    std::shared_ptr<ArchiveViewModel> vm;
    QString temp;
};

TEST_F(ExchangeTest, CopiedEntriesPasteInAFileManagerAndALaterCopyReplacesThem)
{
    Select({QStringLiteral("docs"), QStringLiteral("top.txt")});
    Await(vm->CopyToClipboardAsync(nullptr));
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(vm->IsLongOperationActive());
    const QStringList files = ClipboardFiles();
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    for (const QString& f : files)
        Paste(f, Path(QStringLiteral("out")));
    EXPECT_EQ(FilesBelow(Path(QStringLiteral("out"))), (QStringList{"docs/img/p.png", "docs/readme.txt", "top.txt"}));
    EXPECT_EQ(ReadFile(Path(QStringLiteral("out/docs/readme.txt"))), QByteArray("read me"));
    EXPECT_EQ(ReadFile(Path(QStringLiteral("out/top.txt"))), QByteArray("top"));
    EXPECT_TRUE(vm->IsClipboardFullImpl());

    // A copy of the clicked entry alone (the selection is left as it is).
    Await(vm->CopyToClipboardAsync(ItemNamed(*vm, QStringLiteral("a.txt"))));
    const QStringList second = ClipboardFiles();
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(QFileInfo(second[0]).fileName(), QStringLiteral("a.txt"));
    EXPECT_EQ(ReadFile(second[0]), QByteArray("a"));
    // The files of the first copy are gone, and nothing is left half-done beside the folder.
    EXPECT_EQ(FilesBelow(QDir(temp).absoluteFilePath(QStringLiteral("Clipboard"))), QStringList{"a.txt"});
    EXPECT_FALSE(TemporaryFolders().join(QLatin1Char(' ')).contains(QLatin1Char('.'))) << TemporaryFolders().join(QLatin1Char(' ')).toStdString();

    // Nothing selected and no item: nothing happens.
    vm->SelectedItems({});
    Await(vm->CopyToClipboardAsync(nullptr));
    EXPECT_EQ(ClipboardFiles(), second);
}

TEST_F(ExchangeTest, AFailedCopyKeepsTheClipboardFilesOfTheCopyBefore)
{
    Select({QStringLiteral("top.txt")});
    Await(vm->CopyToClipboardAsync(nullptr));
    const QStringList before = ClipboardFiles();
    ASSERT_EQ(before.size(), 1);

    // The archive is damaged on disk after it was opened: the next extraction fails.
    {
        QFile f(Path(QStringLiteral("a.zip")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray zeros(int(f.size()), '\0');
        f.write(zeros);
    }
    Select({QStringLiteral("docs")});
    EXPECT_ANY_THROW(Await(vm->CopyToClipboardAsync(nullptr)));
    EXPECT_FALSE(vm->IsLongOperationActive());
    EXPECT_EQ(ClipboardFiles(), before);
    EXPECT_EQ(ReadFile(before[0]), QByteArray("top")) << "the clipboard's file is still there";
    EXPECT_FALSE(TemporaryFolders().join(QLatin1Char(' ')).contains(QLatin1Char('.'))) << TemporaryFolders().join(QLatin1Char(' ')).toStdString();

    // Through the command, the failure is reported.
    vm->CopyCommand()->Execute({});
    ASSERT_TRUE(SpinUntil([&] { return !messages.empty() && !vm->IsLongOperationActive(); }));
    EXPECT_EQ(ClipboardFiles(), before);
}

TEST_F(ExchangeTest, AShareRequestIsFilledFromTheSelectionOfTheMoment)
{
    Select({QStringLiteral("a.txt"), QStringLiteral("b.zip")});
    datatransfer::DataRequestedEventArgs e;
    vm->DataRequested(nullptr, e);
    const auto data = e.Request().Data();
    EXPECT_EQ(data->Properties().Title(), QStringLiteral("a.zip"));
    EXPECT_EQ(data->Properties().Description(), QStringLiteral("a.txt; b.zip; "));
    EXPECT_EQ(data->Properties().FileTypes(), (QStringList{".txt", ".zip"}));
    EXPECT_EQ(Await(data->GetView()->GetTextAsync()), QStringLiteral("a.txt; b.zip; "));
    EXPECT_FALSE(QFileInfo::exists(QDir(temp).absoluteFilePath(QStringLiteral("DataRequest")))) << "nothing is extracted yet";

    // The target asks for the files after the user chose others.
    Select({QStringLiteral("top.txt")});
    const auto items = Await(data->GetView()->GetStorageItemsAsync());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0)->Name(), QStringLiteral("top.txt"));
    EXPECT_EQ(ReadFile(items.at(0)->Path()), QByteArray("top"));
    EXPECT_FALSE(vm->IsLongOperationActive());

    // Nothing selected: the archive file itself.
    vm->SelectedItems({});
    datatransfer::DataRequestedEventArgs whole;
    vm->DataRequested(nullptr, whole);
    EXPECT_EQ(whole.Request().Data()->Properties().Description(), Path(QStringLiteral("a.zip")));
    const auto archive = Await(whole.Request().Data()->GetView()->GetStorageItemsAsync());
    ASSERT_EQ(archive.size(), 1);
    EXPECT_EQ(archive.at(0)->Path(), Path(QStringLiteral("a.zip")));

    // Nothing selected and no archive: the request stays empty.
    app->ArchiveModel(nullptr);
    auto empty = std::make_shared<ArchiveViewModel>();
    datatransfer::DataRequestedEventArgs none;
    empty->DataRequested(nullptr, none);
    EXPECT_TRUE(none.Request().Data()->AvailableFormats().isEmpty());
    EXPECT_TRUE(none.Request().Data()->Properties().IsEmpty());
}

TEST_F(ExchangeTest, AProviderAskedDuringAnotherOperationFailsAndExtractsNothing)
{
    Select({QStringLiteral("a.txt")});
    datatransfer::DataRequestedEventArgs e;
    vm->DataRequested(nullptr, e);
    ASSERT_TRUE(Await(vm->StartLongOperationAsync(BaseArchiveViewModel::LongOperationType::Compressing, false)));
    // The target gets no files, and the user reads why.
    EXPECT_ANY_THROW(Await(e.Request().Data()->GetView()->GetStorageItemsAsync()));
    ASSERT_TRUE(SpinUntil([] { return ContentDialog::Current() != nullptr; }));
    QStringList texts;
    extracttest::Walk(ContentDialog::Current(), [&](const platform::xaml::DependencyObjectPtr& o) {
        if (auto t = std::dynamic_pointer_cast<platform::xaml::controls::TextBlock>(o))
            texts << t->Text();
    });
    EXPECT_TRUE(texts.join(QLatin1Char(' ')).contains(QStringLiteral("Another archive operation"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(temp).absoluteFilePath(QStringLiteral("DataRequest"))));
    EXPECT_TRUE(vm->IsLongOperationActive()) << "the running operation goes on";
    EXPECT_EQ(vm->CurrentLongOperationType(), BaseArchiveViewModel::LongOperationType::Compressing);
    vm->LongOperationDidStop(false);
}

class ShareCommandTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        ASSERT_TRUE(bin.isValid());
        oldPath = qgetenv("PATH");
        record = bin.filePath(QStringLiteral("argv"));
        const QString script = bin.filePath(QStringLiteral("xdg-email"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written aside and renamed, so the test never reads a record half written.
        f.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + QFile::encodeName(record) + ".part\" && mv \"" +
                QFile::encodeName(record) + ".part\" \"" + QFile::encodeName(record) + "\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + oldPath);
        workspace::Install();
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        page.reset();
        ExchangeTest::TearDown();
    }
    std::optional<QStringList> Recorded() const
    {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList args;
        for (const QByteArray& a : f.readAll().split('\0'))
            args.append(QString::fromUtf8(a));
        args.removeLast();
        return args;
    }
    // An archive page on screen with the view model's archive.
    void ShowPage()
    {
        auto frame = std::make_shared<platform::xaml::controls::Frame>();
        window->Content(frame);
        frame->Navigate(platform::xaml::xaml_typename<shell::standins::ArchivePage>(), shell::BoxStorageItem(File(QStringLiteral("a.zip"))));
        page = std::dynamic_pointer_cast<ArchivePage>(frame->CurrentPage());
        ASSERT_TRUE(page);
        ASSERT_TRUE(SpinUntil([&] { return page->ViewModel()->Model() && !page->ViewModel()->IsLongOperationActive(); }));
        vm = page->ViewModel();
    }

    QTemporaryDir bin;
    QByteArray oldPath;
    QString record;
    std::shared_ptr<ArchivePage> page;
};

TEST_F(ShareCommandTest, TheShareButtonMailsTheSelectedEntries)
{
    ShowPage();
    Select({QStringLiteral("a.txt"), QStringLiteral("docs")});
    page->ShareButton_Click();
    ASSERT_TRUE(SpinUntil([&] { return Recorded().has_value() && !vm->IsLongOperationActive(); }, 10000));
    const QStringList args = *Recorded();
    // The archive's name as the subject, the names as the body, the file attached (folders
    // cannot be mailed), from the share's folder.
    EXPECT_TRUE(args.contains(QStringLiteral("a.zip"))) << args.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(args.contains(QStringLiteral("a.txt; docs; "))) << args.join(QLatin1Char('|')).toStdString();
    const qsizetype attach = args.indexOf(QStringLiteral("--attach"));
    ASSERT_GE(attach, 0) << args.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(args.at(attach + 1), QDir(temp).absoluteFilePath(QStringLiteral("DataRequest/a.txt")));
    EXPECT_EQ(ReadFile(args.at(attach + 1)), QByteArray("a"));
    EXPECT_EQ(args.count(QStringLiteral("--attach")), 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ShareCommandTest, WithoutAMailCommandTheUserIsToldAndNothingIsExtracted)
{
    ShowPage();
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    Select({QStringLiteral("a.txt")});
    page->ShareButton_Click();
    ASSERT_TRUE(SpinUntil([&] { return !messages.empty(); }));
    EXPECT_TRUE(messages.front().text.contains(QStringLiteral("xdg-email"))) << messages.front().text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(temp).absoluteFilePath(QStringLiteral("DataRequest"))));
    EXPECT_FALSE(vm->IsLongOperationActive());
}

TEST_F(ShareCommandTest, CtrlCOnThePageCopiesTheSelection)
{
    ShowPage();
    Select({QStringLiteral("top.txt")});
    window->CoreWindow()->SetKeyDown(platform::system::VirtualKey::Control, true);
    platform::xaml::input::KeyRoutedEventArgs e;
    e.Key(platform::system::VirtualKey::C);
    page->DoKeyDown(e);
    window->CoreWindow()->SetKeyDown(platform::system::VirtualKey::Control, false);
    EXPECT_TRUE(e.Handled());
    ASSERT_TRUE(SpinUntil([&] { return !ClipboardFiles().isEmpty() && !vm->IsLongOperationActive(); }));
    EXPECT_EQ(QFileInfo(ClipboardFiles().front()).fileName(), QStringLiteral("top.txt"));
}

} // namespace
