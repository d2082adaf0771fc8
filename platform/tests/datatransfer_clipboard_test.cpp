// The clipboard and data packages against the desktop's forms: files copied by a file manager
// are read as storage items, and ours are read back the way file managers read them; deferred
// providers run at paste time while the event loop turns.
#include "platform/datatransfer/Clipboard.h"
#include "platform/datatransfer/FileListFormats.h"
#include "platform/datatransfer/PackageMimeData.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageFolder.h"

#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform::applicationmodel::datatransfer;
using platform::storage::IStorageItemPtr;
using platform::storage::StorageFile;
using platform::storage::StorageFolder;
using platform::storage::StorageItemTypes;
using testsupport::Await;

namespace {

// Gives each test two real files and a folder in a temporary directory. They must exist on disk,
// because entries that do not are dropped when the clipboard is read.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        // The space and the dash have to be percent-encoded in a file URL, so a path that is
        // encoded or decoded once too often does not compare equal.
        _file = Make(QStringLiteral("report 2024 – final.txt"));
        // An unencoded '#' would start a URL fragment and cut the path off after "b".
        _other = Make(QStringLiteral("b#1.zip"));
        _folder = _dir.filePath(QStringLiteral("photos"));
        ASSERT_TRUE(QDir().mkpath(_folder));
    }
    // The clipboard belongs to the whole application. Without this, one test's package would still
    // be there for the next, along with providers that refer to locals of a finished test.
    void TearDown() override { Clipboard::Clear(); }

    // The file is closed when f goes out of scope, so it is complete once the path is returned.
    // EXPECT_TRUE is used because ASSERT_TRUE does not compile in a function that returns a value.
    QString Make(const QString& name)
    {
        const QString path = _dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
    // Keeps the order of the items, so comparing the result checks the order as well.
    static QStringList PathsOf(const StorageItemList& items)
    {
        QStringList paths;
        for (const auto& item : items)
            paths.append(item->Path());
        return paths;
    }
    // What another application reads from the clipboard now.
    static QByteArray Foreign(const QString& mime) { return QGuiApplication::clipboard()->mimeData()->data(mime); }

    // Deletes its contents when the fixture is destroyed, which is after TearDown has emptied the
    // clipboard.
    QTemporaryDir _dir;
    QString _file, _other, _folder;
};

// Gives the percent-encoded form found on the clipboard: a file named "b#1.zip" ends in
// "b%231.zip".
QByteArray UrlOf(const QString& path) { return QUrl::fromLocalFile(path).toEncoded(); }

} // namespace

// What file managers put on the clipboard when the user copies or cuts files, in each of the
// forms they use; every one reads back as the same storage items with the right operation.
TEST_F(ClipboardTest, FilesCopiedByAFileManagerAreStorageItems)
{
    const QByteArray a = UrlOf(_file), b = UrlOf(_folder);
    // The formats of one case are offered together, as pairs of MIME type and bytes.
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> formats;
        DataPackageOperation operation;
    };
    // The operation comes from the first line of the copied-files form, or from "1" in the KDE
    // format beside a URI list. A URI list alone says nothing about it and counts as a copy. The
    // rows also vary the line endings, leave out the last line break and include a '#' comment
    // line, none of which may change the items.
    const std::vector<Case> cases = {
        {"gnome copy", {{"x-special/gnome-copied-files", "copy\n" + a + "\n" + b}, {"text/uri-list", a + "\r\n" + b + "\r\n"}},
         DataPackageOperation::Copy},
        {"gnome cut", {{"x-special/gnome-copied-files", "cut\n" + a + "\n" + b + "\n"}}, DataPackageOperation::Move},
        {"kde cut", {{"text/uri-list", "# comment\r\n" + a + "\r\n" + b}, {"application/x-kde-cutselection", "1"}},
         DataPackageOperation::Move},
        {"uri list only", {{"text/uri-list", a + "\n" + b + "\n"}}, DataPackageOperation::Copy},
        {"nautilus text", {{"text/plain", "x-special/nautilus-clipboard\ncopy\n" + a + "\n" + b + "\n"}},
         DataPackageOperation::Copy},
        {"localhost addresses",
         {{"text/uri-list", "file://localhost" + QUrl::fromLocalFile(_file).path(QUrl::FullyEncoded).toUtf8() + "\r\n" + b}},
         DataPackageOperation::Copy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clipboard takes ownership in setMimeData, so the object is not deleted here and each
        // case needs a new one.
        auto* data = new QMimeData;
        for (const auto& [mime, bytes] : c.formats)
            data->setData(mime, bytes);
        QGuiApplication::clipboard()->setMimeData(data);

        auto view = Clipboard::GetContent();
        // Asserted, because asking for storage items that are not there throws and would hide the
        // real cause.
        ASSERT_TRUE(view->Contains(StandardDataFormats::StorageItems()));
        EXPECT_EQ(view->RequestedOperation(), c.operation);
        // The copied-files text is a file list, not text to paste.
        EXPECT_FALSE(view->Contains(StandardDataFormats::Text()));
        const StorageItemList items = Await(view->GetStorageItemsAsync());
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(PathsOf(items), (QStringList{_file, _folder}));
        EXPECT_TRUE(items[0]->IsOfType(StorageItemTypes::File));
        EXPECT_TRUE(items[1]->IsOfType(StorageItemTypes::Folder));
    }
}

TEST_F(ClipboardTest, EntriesThatAreGoneOrNotLocalAreLeftOut)
{
    auto* data = new QMimeData;
    // One entry that exists is followed by a missing file, a remote scheme and a file URL naming
    // another host. The last must not be taken for the local path /etc/passwd. A bad entry is
    // dropped without failing the rest.
    data->setData("text/uri-list", UrlOf(_file) + "\r\n" + UrlOf(_dir.filePath("gone.txt")) +
                                       "\r\nsftp://host/x.txt\r\nfile://otherhost/etc/passwd\r\n");
    QGuiApplication::clipboard()->setMimeData(data);
    const StorageItemList items = Await(Clipboard::GetContent()->GetStorageItemsAsync());
    EXPECT_EQ(PathsOf(items), QStringList{_file});
}

TEST_F(ClipboardTest, WebAddressesAreALinkNotFiles)
{
    auto* data = new QMimeData;
    data->setUrls({QUrl(QStringLiteral("https://example.org/a b"))});
    data->setText(QStringLiteral("https://example.org/a b"));
    QGuiApplication::clipboard()->setMimeData(data);
    auto view = Clipboard::GetContent();
    // Web addresses travel in the same URL list as files, so the scheme has to decide which of the
    // two formats is offered.
    EXPECT_FALSE(view->Contains(StandardDataFormats::StorageItems()));
    ASSERT_TRUE(view->Contains(StandardDataFormats::WebLink()));
    EXPECT_EQ(Await(view->GetWebLinkAsync()), QUrl(QStringLiteral("https://example.org/a b")));
    EXPECT_EQ(Await(view->GetTextAsync()), QStringLiteral("https://example.org/a b"));
    // Caught by hand instead of with EXPECT_THROW so that the error code can be compared.
    try {
        Await(view->GetStorageItemsAsync());
        ADD_FAILURE() << "no storage items expected";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(uint32_t(e.Code()), 0x80040064u);
    }
}

// Our storage items as a file manager pastes them.
TEST_F(ClipboardTest, OurStorageItemsReadBackInTheDesktopForms)
{
    auto package = std::make_shared<DataPackage>();
    package->SetStorageItems(StorageItemList{StorageFile::GetFileFromPath(_file), StorageFolder::GetFolderFromPath(_folder)});
    Clipboard::SetContent(package);

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(data->hasUrls());
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(_file), QUrl::fromLocalFile(_folder)}));
    // The two forms differ in detail: the URI list ends each line, the last included, with CR LF,
    // while the copied-files form puts a bare LF between lines and none at the end.
    EXPECT_EQ(Foreign("text/uri-list"), UrlOf(_file) + "\r\n" + UrlOf(_folder) + "\r\n");
    EXPECT_EQ(Foreign("x-special/gnome-copied-files"), "copy\n" + UrlOf(_file) + "\n" + UrlOf(_folder));
    // The marker is present only for a cut; its absence is what tells a reader to copy.
    EXPECT_FALSE(data->hasFormat("application/x-kde-cutselection"));
    // Text readers get the paths.
    EXPECT_EQ(data->text(), _file + "\n" + _folder);

    package->RequestedOperation(DataPackageOperation::Move);
    // The operation was changed after SetContent and the package was not set again, so the bytes
    // must be made from the live package at each read, not stored when it was set.
    EXPECT_TRUE(Foreign("x-special/gnome-copied-files").startsWith("cut\n"));
    EXPECT_EQ(Foreign("application/x-kde-cutselection"), "1");

    // Read back by this application: the package itself.
    auto view = Clipboard::GetContent();
    // The same object comes back, with no detour through bytes. Content taken over from elsewhere
    // has a null package instead.
    EXPECT_EQ(view->Package(), package);
    EXPECT_EQ(PathsOf(Await(view->GetStorageItemsAsync())), (QStringList{_file, _folder}));
}

TEST_F(ClipboardTest, TextAndPropertiesTravelBothWays)
{
    auto package = std::make_shared<DataPackage>();
    package->SetText(QStringLiteral("größe: 5 MB"));
    package->Properties().Title(QStringLiteral("archive.zip"));
    package->Properties().ApplicationName(QStringLiteral("Calvane"));
    package->Properties().FileTypes().append(QStringLiteral(".txt"));
    Clipboard::SetContent(package);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("größe: 5 MB"));

    // Another process of ours reads a copy of the bytes, properties included.
    auto* copy = new QMimeData;
    // Copying the bytes of each format into a plain QMimeData cuts the tie to the package, which
    // is how another process would see it. This must be finished before setMimeData replaces the
    // source.
    for (const QString& mime : QGuiApplication::clipboard()->mimeData()->formats())
        copy->setData(mime, Foreign(mime));
    QGuiApplication::clipboard()->setMimeData(copy);
    auto view = Clipboard::GetContent();
    // With no package behind the view, the text and properties below can only have come from the
    // copied bytes.
    EXPECT_EQ(view->Package(), nullptr);
    EXPECT_EQ(Await(view->GetTextAsync()), QStringLiteral("größe: 5 MB"));
    EXPECT_EQ(view->Properties().Title(), QStringLiteral("archive.zip"));
    EXPECT_EQ(view->Properties().ApplicationName(), QStringLiteral("Calvane"));
    EXPECT_EQ(view->Properties().FileTypes(), QStringList{QStringLiteral(".txt")});
    // The FileTypes property only describes content; it must not make the view claim to hold
    // files.
    EXPECT_FALSE(view->Contains(StandardDataFormats::StorageItems()));

    // Plain text of another application.
    QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
    // A new view is needed to see the new content. value(0) gives an empty string on an empty
    // list, so a missing format fails the comparison instead of reading out of range.
    view = Clipboard::GetContent();
    EXPECT_EQ(view->AvailableFormats().value(0), StandardDataFormats::Text());
    EXPECT_EQ(Await(view->GetTextAsync()), QStringLiteral("plain"));
    // The title and name from the earlier content must not linger.
    EXPECT_TRUE(view->Properties().IsEmpty());
}

TEST_F(ClipboardTest, ContentChangedForOursAndOthers)
{
    int changes = 0;
    auto token = Clipboard::ContentChanged([&](const auto&, const auto&) { ++changes; });
    auto package = std::make_shared<DataPackage>();
    package->SetText(QStringLiteral("a"));
    Clipboard::SetContent(package);
    // Tests for at least one notice, not exactly one, so that a change reported more than once
    // does not fail. Spinning lets a notice delivered through the event loop arrive.
    EXPECT_TRUE(testsupport::SpinUntil([&] { return changes >= 1; }, 2000));
    const int afterOurs = changes;
    QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    EXPECT_TRUE(testsupport::SpinUntil([&] { return changes > afterOurs; }, 2000));
    // Passing the token back removes the handler. It refers to the local counter, so it must be
    // gone before the test returns.
    Clipboard::ContentChanged(token);
    const int removed = changes;
    QGuiApplication::clipboard()->setText(QStringLiteral("again"));
    // Gives a handler that was still registered the chance to run; without it the unchanged count
    // would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, removed);
}

// A file manager pastes: the provider runs then, once, and the answer it gives later under a
// deferral arrives while the event loop keeps turning (the window paints, progress shows).
TEST_F(ClipboardTest, DeferredProviderRunsAtPasteTimeWithTheLoopTurning)
{
    auto package = std::make_shared<DataPackage>();
    int calls = 0;
    int ticksWhileWaiting = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticksWhileWaiting; });
    package->SetDataProvider(StandardDataFormats::StorageItems(), [&](const DataProviderRequestPtr& request) {
        ++calls;
        EXPECT_EQ(request->FormatId(), StandardDataFormats::StorageItems());
        auto deferral = request->GetDeferral();
        // Started inside the provider so that only ticks during the wait count. At 5 ms over a
        // wait of 120 ms there is room for about 24, and asking for more than 3 leaves slack for a
        // slow machine.
        ticker.start(5);
        // The request and the deferral are captured by value, which keeps them alive after the
        // provider has returned. The data is set before Complete, because Complete ends the wait.
        QTimer::singleShot(120, [this, request, deferral] {
            request->SetData(StorageItemList{StorageFile::GetFileFromPath(_file)});
            deferral->Complete();
        });
    });
    Clipboard::SetContent(package);
    // Putting the package on the clipboard only registers the provider.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Clipboard::GetContent()->Contains(StandardDataFormats::StorageItems()));
    EXPECT_EQ(calls, 0) << "asking what is there produces nothing";

    // This read is synchronous: it starts the provider and returns only once the deferral is
    // complete. The timers above can fire only if the event loop turns inside the call.
    EXPECT_EQ(Foreign("x-special/gnome-copied-files"), "copy\n" + UrlOf(_file));
    ticker.stop();
    EXPECT_EQ(calls, 1);
    EXPECT_GT(ticksWhileWaiting, 3);
    // A second format and the later view are served from the answer already given, so the count
    // stays at one.
    EXPECT_EQ(Foreign("text/uri-list"), UrlOf(_file) + "\r\n");
    EXPECT_EQ(PathsOf(Await(Clipboard::GetContent()->GetStorageItemsAsync())), QStringList{_file});
    EXPECT_EQ(calls, 1);
}

TEST_F(ClipboardTest, DeferredProviderAwaitedWithoutBlocking)
{
    auto package = std::make_shared<DataPackage>();
    // Held outside the provider so that the test can inspect the unanswered state and then choose
    // when, and on which thread, to answer.
    std::shared_ptr<DataProviderDeferral> deferral;
    DataProviderRequestPtr pending;
    package->SetDataProvider(StandardDataFormats::StorageItems(), [&](const DataProviderRequestPtr& request) {
        pending = request;
        deferral = request->GetDeferral();
    });
    // Starts the operation without waiting for it. The result is kept in running, which can be
    // checked for done, error and value.
    auto running = testsupport::Start(package->GetView()->GetStorageItemsAsync());
    QCoreApplication::processEvents();
    ASSERT_TRUE(pending);
    EXPECT_FALSE(running->done);
    // The provider function has already returned, but the open deferral still counts as providing.
    EXPECT_TRUE(package->IsProviding(StandardDataFormats::StorageItems()));
    // The answer may come from a worker thread.
    std::thread worker([&] {
        pending->SetData(std::vector<IStorageItemPtr>{StorageFolder::FromKnownPath(_folder)});
        deferral->Complete();
    });
    // Joining blocks the main thread, so SetData and Complete have to return without needing its
    // event loop. The waiting operation then finishes while SpinUntil turns the loop.
    worker.join();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return running->done; }));
    // Checked first because value is dereferenced next and would hold nothing after an error.
    ASSERT_FALSE(running->error);
    EXPECT_EQ(PathsOf(*running->value), QStringList{_folder});
}

// A provider that fails, is cancelled or answers nothing gives no data and no error, once.
TEST_F(ClipboardTest, ProviderWithoutAnAnswerGivesNoData)
{
    struct Case {
        const char* name;
        std::function<void(const DataProviderRequestPtr&)> provider;
    };
    const std::vector<Case> cases = {
        {"throws", [](const DataProviderRequestPtr&) { throw platform::PlatformError(0x80004005, "extraction failed"); }},
        {"cancelled",
         [](const DataProviderRequestPtr& request) {
             // Completing the deferral without SetData is how a provider cancels.
             auto deferral = request->GetDeferral();
             QTimer::singleShot(10, [deferral] { deferral->Complete(); });
         }},
        {"nothing", [](const DataProviderRequestPtr&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto package = std::make_shared<DataPackage>();
        int calls = 0;
        package->SetDataProvider(StandardDataFormats::StorageItems(), [&](const DataProviderRequestPtr& r) {
            ++calls;
            c.provider(r);
        });
        Clipboard::SetContent(package);
        // A foreign reader sees empty bytes and no exception, even when the provider throws.
        // Reading the second format must not ask the provider again, since a failure is remembered
        // like an answer.
        EXPECT_TRUE(Foreign("text/uri-list").isEmpty());
        EXPECT_TRUE(Foreign("x-special/gnome-copied-files").isEmpty());
        EXPECT_EQ(calls, 1);
        // The application's own view reports the same outcome as a cancelled operation, for all
        // three cases.
        EXPECT_THROW(Await(Clipboard::GetContent()->GetStorageItemsAsync()), platform::OperationCanceledException);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(ClipboardTest, FlushLeavesAPlainCopyAndLetsThePackageGo)
{
    // Watches the package's lifetime without extending it. The inner block drops the test's own
    // reference, so afterwards only the clipboard side can keep the package alive.
    std::weak_ptr<DataPackage> weak;
    int calls = 0;
    {
        auto package = std::make_shared<DataPackage>();
        weak = package;
        package->SetText(QStringLiteral("two files"));
        package->SetDataProvider(StandardDataFormats::StorageItems(), [&](const DataProviderRequestPtr& request) {
            ++calls;
            auto deferral = request->GetDeferral();
            QTimer::singleShot(20, [this, request, deferral] {
                request->SetData(StorageItemList{StorageFile::GetFileFromPath(_file), StorageFile::GetFileFromPath(_other)});
                deferral->Complete();
            });
        });
        Clipboard::SetContent(package);
    }
    // Runs the provider that has not been asked yet and waits for its deferral, because nobody can
    // supply the data once the package is gone.
    Clipboard::Flush();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(weak.expired());
    // The clipboard data is no longer the package-backed kind, so the reads below use stored
    // bytes.
    EXPECT_EQ(qobject_cast<const PackageMimeData*>(QGuiApplication::clipboard()->mimeData()), nullptr);
    EXPECT_EQ(Foreign("x-special/gnome-copied-files"), "copy\n" + UrlOf(_file) + "\n" + UrlOf(_other));
    auto view = Clipboard::GetContent();
    EXPECT_EQ(PathsOf(Await(view->GetStorageItemsAsync())), (QStringList{_file, _other}));
    EXPECT_EQ(Await(view->GetTextAsync()), QStringLiteral("two files"));
}

TEST(FileListFormats, CopiedFilesFormIsStrict)
{
    using namespace platform::applicationmodel::datatransfer::filelist;
    // The first line must be an operation word. A bare URL, the word "move" or the marker line
    // followed by other text gives no result, so ordinary text is not taken for a file list.
    EXPECT_FALSE(DecodeCopiedFiles("file:///a"));
    EXPECT_FALSE(DecodeCopiedFiles("move\nfile:///a"));
    EXPECT_FALSE(DecodeCopiedFiles("x-special/nautilus-clipboard\nhello"));
    // The operation alone is a valid list with no entries, which is different from no result at
    // all.
    auto empty = DecodeCopiedFiles("copy");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->urls.isEmpty());
    // CR LF line ends are accepted and the last one adds no empty entry. The %20 is decoded only
    // when the URL becomes a local path, giving "/a b".
    auto cut = DecodeCopiedFiles("cut\r\nfile:///a%20b\r\n");
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->move);
    EXPECT_EQ(LocalPathsOf(cut->urls), QStringList{QStringLiteral("/a b")});
}
