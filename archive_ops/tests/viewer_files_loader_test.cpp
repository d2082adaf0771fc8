// The viewer files loader with entry items that extract to real files in a temporary folder.
#include "archive_ops/ArchiveModel.h"
#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/ViewerFilesLoader.h"
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFile.h"
#include "platform/threading/TaskCompletionSource.h"

#include "tests/support/TestSupport.h"
#include "tests/support/ToolTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using archive_ops::IArchiveFileItem;
using archive_ops::ViewerFilesLoader;
using platform::storage::StorageFile;
using platform::storage::StorageFilePtr;
using platform::threading::CancellationToken;
using platform::threading::TaskCompletionSource;

namespace {

// What the items of one test observed, shared between the worker and the test thread.
struct Journal {
    // Guards `started` only; the counters are atomics and may be read without it.
    std::mutex mutex;
    QStringList started;
    // Extractions that have begun and not yet got past their gate.
    std::atomic<int> running{0};
    // The highest value `running` has reached; 1 means that no two extractions overlapped.
    std::atomic<int> maxRunning{0};
    // Counts calls, including those that find no file to remove.
    std::atomic<int> removals{0};

    void Start(const QString& name)
    {
        std::lock_guard lock(mutex);
        started.append(name);
        const int now = ++running;
        int max = maxRunning.load();
        // Raises the maximum unless it is already high enough. A failed exchange loads the current
        // value into `max`, so the loop tries again or ends: with now 2 and max 1 it stores 2,
        // with now 1 and max 2 it stores nothing.
        while (now > max && !maxRunning.compare_exchange_weak(max, now)) {
        }
    }
    // Returns a copy made under the lock, as a worker may be appending at the same time.
    QStringList Started()
    {
        std::lock_guard lock(mutex);
        return started;
    }
};

// An entry item that writes its content to a file of its own in `folder`. With a gate it waits
// for the test to open it (or for its token to be cancelled) before it writes; like the
// workspace's items, a cancelled extraction answers none unless told to write anyway.
class FakeItem : public IArchiveFileItem {
public:
    FakeItem(QString name, QString folder, std::shared_ptr<Journal> journal)
        : _name(std::move(name)), _folder(std::move(folder)), _journal(std::move(journal))
    {
    }

    // Makes the next extraction wait for Open() or the token's cancellation.
    void UseGate() { _gate.emplace(); }
    // Needs UseGate before it, since the optional is used without a check.
    void Open() { _gate->TrySetResult(); }
    // A cancelled extraction then still leaves a file, the case that Cleanup has to catch.
    void WriteEvenWhenCancelled() { _writeWhenCancelled = true; }
    // The message is also the switch: while it is empty the extraction does not fail.
    void FailWith(QString message) { _failure = std::move(message); }

    bool Started() const { return _started.load(); }
    // Also false for an item that never ran, so it says something only together with Started.
    bool SawCancellation() const { return _sawCancellation.load(); }
    // The name is the file name, so two items of the same name would share one file.
    QString FilePath() const { return QDir(_folder).filePath(_name); }

    // The flag and the journal entry come first, so a test can see the item running while it waits
    // at its gate. After the gate the token is read once, and the result chooses between failing,
    // answering none and writing the file. `running` is lowered before these exits, so it gets
    // back to zero on a throw too.
    QCoro::Task<StorageFilePtr> ExtractTempItemAsync(CancellationToken token) override
    {
        _started = true;
        _journal->Start(_name);
        // Lives until the coroutine ends. If it were dropped before the wait, a cancellation would
        // no longer open the gate.
        std::optional<platform::threading::CancellationTokenRegistration> registration;
        if (_gate) {
            // The callback holds a copy of the gate and not the item. Copies share one completion,
            // so Open and the token release the same wait, whichever comes first.
            auto gate = *_gate;
            registration.emplace(token.Register([gate] { gate.TrySetResult(); }));
            co_await gate.Task();
        }
        // Read after the gate, because a cancellation may be what opened it.
        const bool cancelled = token.IsCancellationRequested();
        _sawCancellation = cancelled;
        --_journal->running;
        if (!_failure.isEmpty())
            throw platform::PlatformError(platform::hresult::E_Fail, _failure);
        if (cancelled && !_writeWhenCancelled)
            co_return StorageFilePtr{};
        QFile file(FilePath());
        if (!file.open(QIODevice::WriteOnly))
            throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("cannot write ") + FilePath());
        file.write(_name.toUtf8());
        file.close();
        // Set only once the file is written, so removing an item that never wrote does nothing.
        _hasFile = true;
        co_return StorageFile::FromKnownPath(FilePath());
    }

    // May be called repeatedly: after a successful removal the flag is cleared and later calls are
    // only counted. If the removal throws, the flag stays set and a later call tries again.
    QCoro::Task<void> RemoveTempFileAsync() override
    {
        ++_journal->removals;
        if (_hasFile) {
            if (!QFile::remove(FilePath()))
                throw platform::PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("cannot remove ") + _name);
            _hasFile = false;
        }
        co_return;
    }

private:
    QString _name;
    QString _folder;
    std::shared_ptr<Journal> _journal;
    std::optional<TaskCompletionSource<void>> _gate;
    bool _writeWhenCancelled = false;
    QString _failure;
    // These flags are atomics because the extraction may run on another thread than the test that
    // polls them.
    std::atomic<bool> _started{false};
    std::atomic<bool> _sawCancellation{false};
    std::atomic<bool> _hasFile{false};
};

// A request started now and watched to its end.
struct Request {
    // Set last by Watch, so once it is true `file` and `error` are final. No error and a null file
    // together are a valid outcome, that of a stopped extraction.
    bool done = false;
    StorageFilePtr file;
    std::exception_ptr error;

    // Rethrows the stored exception, since an exception_ptr does not reveal its type. The answer
    // is false for success and for other failures alike.
    bool Canceled() const
    {
        if (!error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const platform::OperationCanceledException&) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

// Turns the outcome into plain fields, so an exception is not lost in a task that nobody awaits.
// The parameters are taken by value because the coroutine outlives the call and its frame must own
// what it uses.
QCoro::Task<void> Watch(std::shared_ptr<ViewerFilesLoader> loader, std::shared_ptr<IArchiveFileItem> item,
                        std::shared_ptr<Request> request)
{
    try {
        request->file = co_await loader->LoadFileAsync(std::move(item));
    } catch (...) {
        request->error = std::current_exception();
    }
    request->done = true;
}

std::shared_ptr<Request> Start(const std::shared_ptr<ViewerFilesLoader>& loader, std::shared_ptr<IArchiveFileItem> item)
{
    auto request = std::make_shared<Request>();
    // The returned task is let go. A QCoro coroutine starts at the call and runs on without its
    // handle, so this function returns while the request is still under way.
    Watch(loader, std::move(item), request);
    return request;
}

// Each test gets its own folder, journal and loader. With the process-wide Instance, requests or
// listings left by one test would reach the next.
class ViewerFilesLoaderTest : public testing::Test {
protected:
    std::shared_ptr<FakeItem> Item(const QString& name)
    {
        return std::make_shared<FakeItem>(name, _dir.path(), _journal);
    }
    // Lists plain files only and sorts them by name, so comparisons do not depend on the folder's
    // own order.
    QStringList FilesLeft() const { return QDir(_dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir _dir;
    std::shared_ptr<Journal> _journal = std::make_shared<Journal>();
    std::shared_ptr<ViewerFilesLoader> _loader = ViewerFilesLoader::Create();
};

// The gate keeps the first extraction open for as long as the test likes, which gives the others
// every chance to start too early.
TEST_F(ViewerFilesLoaderTest, RequestsRunOneAtATimeInTheOrderTheyCame)
{
    auto a = Item(QStringLiteral("a.png"));
    auto b = Item(QStringLiteral("b.mp3"));
    auto c = Item(QStringLiteral("c.txt"));
    a->UseGate();
    auto ra = Start(_loader, a);
    auto rb = Start(_loader, b);
    auto rc = Start(_loader, c);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return a->Started(); }));
    // While the first extraction runs, the others wait their turn.
    testsupport::SpinUntil([] { return false; }, 100);
    // The condition of the wait above is never true, so it runs its full time. A loader that ran
    // requests side by side would have started b or c meanwhile.
    EXPECT_FALSE(b->Started());
    EXPECT_FALSE(c->Started());
    a->Open();

    ASSERT_TRUE(testsupport::SpinUntil([&] { return ra->done && rb->done && rc->done; }));
    EXPECT_EQ(_journal->Started(), QStringList({"a.png", "b.mp3", "c.txt"}));
    // Covers the change from one request to the next as well, which the wait above could not see.
    EXPECT_EQ(_journal->maxRunning.load(), 1);
    for (const auto& [request, item] : {std::pair{ra, a}, std::pair{rb, b}, std::pair{rc, c}}) {
        // The message is built only when the check fails, so MessageOf is not called here with an
        // empty error.
        ASSERT_FALSE(request->error) << platform::MessageOf(request->error).toStdString();
        ASSERT_TRUE(request->file);
        EXPECT_EQ(request->file->Path(), item->FilePath());
    }
}

// A cancel ends requests in two ways: the running one completes without error and without a file,
// the waiting ones fail with OperationCanceledException. Callers have to expect both.
TEST_F(ViewerFilesLoaderTest, CancelStopsTheRunningRequestAndEndsTheWaitingOnes)
{
    auto running = Item(QStringLiteral("running.png"));
    auto second = Item(QStringLiteral("second.png"));
    auto third = Item(QStringLiteral("third.png"));
    running->UseGate();
    auto r1 = Start(_loader, running);
    auto r2 = Start(_loader, second);
    auto r3 = Start(_loader, third);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return running->Started(); }));

    // Nobody calls Open in this test, so only the token can release the held extraction.
    _loader->CancelAllOperations();

    ASSERT_TRUE(testsupport::SpinUntil([&] { return r1->done && r2->done && r3->done; }));
    // The running request completes with its item's answer: none for a stopped extraction.
    EXPECT_FALSE(r1->error) << platform::MessageOf(r1->error).toStdString();
    EXPECT_FALSE(r1->file);
    EXPECT_TRUE(r2->Canceled());
    EXPECT_TRUE(r3->Canceled());
    // The running extraction was stopped through its token; the waiting ones never ran.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return _journal->running.load() == 0; }));
    EXPECT_TRUE(running->SawCancellation());
    // Leaves time for a request that was reported as cancelled but stayed in the queue to start
    // after all.
    testsupport::SpinUntil([] { return false; }, 100);
    EXPECT_FALSE(second->Started());
    EXPECT_FALSE(third->Started());

    // A request after the cancel runs normally, with a fresh token.
    auto after = Item(QStringLiteral("after.png"));
    auto r4 = Start(_loader, after);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return r4->done; }));
    ASSERT_FALSE(r4->error) << platform::MessageOf(r4->error).toStdString();
    ASSERT_TRUE(r4->file);
    // A loader that went on using the cancelled token would hand it to this item, which would then
    // answer none.
    EXPECT_FALSE(after->SawCancellation());
    EXPECT_EQ(r4->file->Path(), after->FilePath());
}

// Cancelling an idle loader must not leave a mark that ends the next request.
TEST_F(ViewerFilesLoaderTest, CancelWithNothingToDoAndRepeatedCancelsAreHarmless)
{
    _loader->CancelAllOperations();
    _loader->CancelAllOperations();
    auto item = Item(QStringLiteral("x.jpg"));
    auto request = Start(_loader, item);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return request->done; }));
    EXPECT_TRUE(request->file);
}

// An exception from an item goes to the request that asked for it, and the queue moves on to the
// next.
TEST_F(ViewerFilesLoaderTest, AFailedExtractionFailsOnlyItsOwnRequest)
{
    auto bad = Item(QStringLiteral("bad.png"));
    bad->FailWith(QStringLiteral("damaged entry"));
    auto good = Item(QStringLiteral("good.png"));
    auto r1 = Start(_loader, bad);
    auto r2 = Start(_loader, good);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return r1->done && r2->done; }));
    ASSERT_TRUE(r1->error);
    // A cancelled request has an error too, so the kind of error has to be checked as well.
    EXPECT_FALSE(r1->Canceled());
    EXPECT_EQ(platform::MessageOf(r1->error), QStringLiteral("damaged entry"));
    ASSERT_FALSE(r2->error);
    EXPECT_TRUE(r2->file);

    // A null item is refused as a wrong argument; a null file as the answer would look like a
    // stopped extraction.
    EXPECT_THROW(testsupport::Await(_loader->LoadFileAsync(nullptr)), platform::ArgumentNullException);
}

// Cleanup has to stop the running extraction and wait for its end before it removes that item's
// file. If it removed files first, the one written late would be left behind.
TEST_F(ViewerFilesLoaderTest, CleanupRemovesEveryTemporaryFile)
{
    // Loaded normally (one of them twice), and one whose stopped extraction still wrote its file
    // after Cleanup had begun.
    auto a = Item(QStringLiteral("a.png"));
    auto b = Item(QStringLiteral("b.png"));
    auto late = Item(QStringLiteral("late.png"));
    ASSERT_TRUE(testsupport::Await(_loader->LoadFileAsync(a)));
    ASSERT_TRUE(testsupport::Await(_loader->LoadFileAsync(b)));
    // Writes the same file again but adds a second listing, which counts among the removals below.
    ASSERT_TRUE(testsupport::Await(_loader->LoadFileAsync(a)));
    late->UseGate();
    // Together with the gate this means that the cancellation releases the item, which then still
    // writes its file.
    late->WriteEvenWhenCancelled();
    auto lateRequest = Start(_loader, late);
    auto queued = Item(QStringLiteral("queued.png"));
    auto queuedRequest = Start(_loader, queued);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return late->Started(); }));
    // `late` has started but waits at its gate, so its file is not there yet.
    ASSERT_EQ(FilesLeft(), QStringList({"a.png", "b.png"}));

    // The gate is not opened by the test, so Cleanup itself must cancel the token; otherwise it
    // would wait for `late` without end.
    testsupport::Await(_loader->Cleanup());

    EXPECT_TRUE(FilesLeft().isEmpty()) << FilesLeft().join(u',').toStdString();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return lateRequest->done && queuedRequest->done; }));
    // The stopped extraction's own answer reaches its caller (here a file, since removed).
    ASSERT_FALSE(lateRequest->error) << platform::MessageOf(lateRequest->error).toStdString();
    ASSERT_TRUE(lateRequest->file);
    EXPECT_EQ(lateRequest->file->Path(), late->FilePath());
    EXPECT_TRUE(queuedRequest->Canceled());
    EXPECT_FALSE(queued->Started());
    // Every listing is visited: a twice, b and late once.
    EXPECT_EQ(_journal->removals.load(), 4);

    // The loader stays usable, and a second Cleanup has nothing left to remove.
    auto next = Item(QStringLiteral("next.png"));
    ASSERT_TRUE(testsupport::Await(_loader->LoadFileAsync(next)));
    EXPECT_EQ(FilesLeft(), QStringList({"next.png"}));
    testsupport::Await(_loader->Cleanup());
    EXPECT_TRUE(FilesLeft().isEmpty());
    // One more than before: the first Cleanup emptied the list, so only `next` is visited.
    EXPECT_EQ(_journal->removals.load(), 5);
}

// Cleanup goes through the items in the order they were loaded and stops at the first failure.
// Here a.png is gone, locked.png throws and c.png is not reached; the failed item stays listed
// together with the rest.
TEST_F(ViewerFilesLoaderTest, AFailedRemovalEndsCleanupAndKeepsTheRestForTheNextOne)
{
    auto a = Item(QStringLiteral("a.png"));
    auto locked = Item(QStringLiteral("locked.png"));
    auto c = Item(QStringLiteral("c.png"));
    for (const auto& item : {a, locked, c})
        ASSERT_TRUE(testsupport::Await(_loader->LoadFileAsync(item)));
    // A folder in the way of a file's removal: replace the file by a non-empty folder.
    ASSERT_TRUE(QFile::remove(locked->FilePath()));
    ASSERT_TRUE(QDir(_dir.path()).mkpath(QStringLiteral("locked.png/inner")));

    EXPECT_THROW(testsupport::Await(_loader->Cleanup()), platform::PlatformError);
    // FilesLeft leaves folders out, so the one named locked.png does not show here.
    EXPECT_EQ(FilesLeft(), QStringList({"c.png"}));

    // Once the obstacle is gone the next Cleanup finishes the job.
    ASSERT_TRUE(QDir(locked->FilePath()).removeRecursively());
    // The item still believes that it has a file and would throw again if it found none, so an
    // empty one is put in its place.
    QFile recreated(locked->FilePath());
    ASSERT_TRUE(recreated.open(QIODevice::WriteOnly));
    recreated.close();
    testsupport::Await(_loader->Cleanup());
    EXPECT_TRUE(FilesLeft().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(locked->FilePath()));
}

TEST(ViewerFilesLoaderInstance, IsOneLoaderForTheProcess)
{
    EXPECT_EQ(ViewerFilesLoader::Instance(), ViewerFilesLoader::Instance());
    EXPECT_NE(ViewerFilesLoader::Instance(), nullptr);
}

// ---- entries of a real archive ---------------------------------------------------------------

// The viewer's entry item: extracts its entry through the archive model, stopped through the
// progress receiver once the token is cancelled (which makes the model answer none).
class ArchiveEntryItem : public IArchiveFileItem {
public:
    ArchiveEntryItem(archive_ops::ArchiveModelPtr model, vestrel::IArchiveItemPtr entry)
        : _model(std::move(model)), _entry(std::move(entry))
    {
    }
    // Makes the extraction wait at its first progress report until the token is cancelled.
    void HoldUntilCancelled() { _hold = true; }
    // True from the first progress report on, so the extraction is then inside the model's work
    // and not merely requested.
    bool Reported() const { return _reported.load(); }

    QCoro::Task<StorageFilePtr> ExtractTempItemAsync(CancellationToken token) override
    {
        // The receiver writes through a pointer to this item's flag, so the item has to stay alive
        // for as long as reports may come.
        auto progress = std::make_shared<Progress>(token, _hold, &_reported);
        auto extract = _model->ExtractTempItem(_entry, progress);
        StorageFilePtr file = co_await std::move(extract);
        _file = file;
        co_return file;
    }
    // Without a file, after a stopped extraction or an earlier removal, there is nothing to do;
    // the reset makes a repeated call harmless.
    QCoro::Task<void> RemoveTempFileAsync() override
    {
        if (_file)
            QFile::remove(_file->Path());
        _file.reset();
        co_return;
    }

private:
    class Progress : public archive_ops::BaseOperationDelegate::IArchiveOperationProgress {
    public:
        Progress(CancellationToken token, bool hold, std::atomic<bool>* reported)
            : _token(std::move(token)), _hold(hold), _reported(reported)
        {
        }
        // The flag is set before the wait, because the test cancels only after it has seen it. The
        // throw is what ends a cancelled extraction; without a cancellation the report returns and
        // the work goes on. The time limit keeps a hold from lasting forever if no cancellation
        // comes.
        void OnProgressUpdated(uint64_t, uint64_t) override
        {
            *_reported = true;
            if (_hold)
                testsupport::SpinUntil([this] { return _token.IsCancellationRequested(); }, 20000);
            _token.ThrowIfCancellationRequested();
        }
        void OnIntermediate(bool) override {}

    private:
        CancellationToken _token;
        bool _hold;
        std::atomic<bool>* _reported;
    };

    archive_ops::ArchiveModelPtr _model;
    vestrel::IArchiveItemPtr _entry;
    bool _hold = false;
    std::atomic<bool> _reported{false};
    StorageFilePtr _file;
};

// Limits the shared pool to one thread, as on a one-CPU machine, for the test's lifetime.
class OnePoolThread {
public:
    // A loader that blocked a pool thread while waiting for an extraction that needs one too would
    // get stuck. With a single thread this happens on every machine, not just on small ones.
    OnePoolThread() : _was(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    // Runs as well when an assertion leaves the test early, so later tests get the former limit
    // back.
    ~OnePoolThread() { QThreadPool::globalInstance()->setMaxThreadCount(_was); }

private:
    int _was;
};

class ViewerFilesLoaderArchiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        // Writes v.zip into the temporary folder. big.bin holds 8 MiB of random bytes, which do
        // not compress, so extracting it is real work that can be interrupted.
        testsupport::Python("import zipfile, os\n"
                            "z=zipfile.ZipFile('v.zip','w',zipfile.ZIP_DEFLATED)\n"
                            "z.writestr('a.png', b'picture a'*1000)\n"
                            "z.writestr('docs/b.txt', 'text b')\n"
                            "z.writestr('c.mp3', b'song c'*1000)\n"
                            "z.writestr('big.bin', os.urandom(8*1024*1024))\n"
                            "z.close()\n",
                            _dir.path());
        // A fatal failure in a helper ends only that helper, so it has to be checked here before
        // the archive is opened.
        if (HasFatalFailure())
            return;
        _model = testsupport::Await(archive_ops::ArchiveUtils::OpenArchiveAsync(
            StorageFile::GetFileFromPath(_dir.filePath(QStringLiteral("v.zip"))), nullptr, nullptr));
        ASSERT_TRUE(_model);
    }
    std::shared_ptr<ArchiveEntryItem> Entry(const QString& path)
    {
        auto found = FindEntry(_model->RootFolder(), path);
        EXPECT_TRUE(found) << path.toStdString();
        return std::make_shared<ArchiveEntryItem>(_model, found);
    }
    // Searches depth first and compares full paths, with a backslash between folder and name, as
    // in docs\b.txt. Answers null when no entry matches.
    static vestrel::IArchiveItemPtr FindEntry(const vestrel::IArchiveFolderPtr& folder, const QString& path)
    {
        for (const auto& item : *folder->Items()) {
            if (item->Path() == path)
                return item;
            if (auto sub = std::dynamic_pointer_cast<vestrel::IArchiveFolder>(item))
                if (auto found = FindEntry(sub, path))
                    return found;
        }
        return nullptr;
    }
    // A file that cannot be opened gives empty bytes, which then fail the comparison with the
    // expected content.
    static QByteArray Content(const StorageFilePtr& file)
    {
        QFile f(file->Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir _dir;
    archive_ops::ArchiveModelPtr _model;
    std::shared_ptr<ViewerFilesLoader> _loader = ViewerFilesLoader::Create();
};

TEST_F(ViewerFilesLoaderArchiveTest, EntriesLoadWhenThePoolHasOneThread)
{
    // Made before the first request, so that no extraction begins under the old limit.
    OnePoolThread onePoolThread;
    auto a = Start(_loader, Entry(QStringLiteral("a.png")));
    auto b = Start(_loader, Entry(QStringLiteral("docs\\b.txt")));
    auto c = Start(_loader, Entry(QStringLiteral("c.mp3")));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return a->done && b->done && c->done; }, 30000))
        << "the loader waits for the pool thread it holds itself";
    // The expected bytes repeat the script in SetUp: "picture a" has 9 bytes, so a.png comes to
    // 9000.
    for (const auto& [request, content] : {std::pair{a, QByteArray("picture a").repeated(1000)},
                                           std::pair{b, QByteArray("text b")},
                                           std::pair{c, QByteArray("song c").repeated(1000)}}) {
        ASSERT_FALSE(request->error) << platform::MessageOf(request->error).toStdString();
        ASSERT_TRUE(request->file);
        EXPECT_EQ(Content(request->file), content);
    }
    testsupport::Await(_loader->Cleanup());
    EXPECT_FALSE(QFileInfo::exists(a->file->Path()));
}

TEST_F(ViewerFilesLoaderArchiveTest, ACancelledExtractionAnswersNoneAndTheWaitingOneIsCancelled)
{
    OnePoolThread onePoolThread;
    auto big = Entry(QStringLiteral("big.bin"));
    // Holds the extraction inside its first report, so the cancel surely meets it at work. Without
    // the hold it could be finished before the cancel came.
    big->HoldUntilCancelled();
    auto running = Start(_loader, big);
    auto waiting = Start(_loader, Entry(QStringLiteral("a.png")));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return big->Reported(); }, 30000));

    _loader->CancelAllOperations();

    ASSERT_TRUE(testsupport::SpinUntil([&] { return running->done && waiting->done; }, 30000));
    EXPECT_FALSE(running->error) << platform::MessageOf(running->error).toStdString();
    // The exception thrown by the progress receiver does not reach the caller; on its way through
    // the model it has become an empty answer.
    EXPECT_FALSE(running->file);
    EXPECT_TRUE(waiting->Canceled());

    // The next request runs with a fresh token.
    auto after = Start(_loader, Entry(QStringLiteral("c.mp3")));
    // Also shows that the pool's only thread is free again after the cancelled extraction; if it
    // were still held, this request could not finish.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return after->done; }, 30000));
    ASSERT_TRUE(after->file) << platform::MessageOf(after->error).toStdString();
    testsupport::Await(_loader->Cleanup());
}

} // namespace
