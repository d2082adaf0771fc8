// The viewer files loader with entry items that extract to real files in a temporary folder.
#include "archive_ops/ViewerFilesLoader.h"
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFile.h"
#include "platform/threading/TaskCompletionSource.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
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
    std::mutex mutex;
    QStringList started;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> removals{0};

    void Start(const QString& name)
    {
        std::lock_guard lock(mutex);
        started.append(name);
        const int now = ++running;
        int max = maxRunning.load();
        while (now > max && !maxRunning.compare_exchange_weak(max, now)) {
        }
    }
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
    void Open() { _gate->TrySetResult(); }
    void WriteEvenWhenCancelled() { _writeWhenCancelled = true; }
    void FailWith(QString message) { _failure = std::move(message); }

    bool Started() const { return _started.load(); }
    bool SawCancellation() const { return _sawCancellation.load(); }
    QString FilePath() const { return QDir(_folder).filePath(_name); }

    QCoro::Task<StorageFilePtr> ExtractTempItemAsync(CancellationToken token) override
    {
        _started = true;
        _journal->Start(_name);
        std::optional<platform::threading::CancellationTokenRegistration> registration;
        if (_gate) {
            auto gate = *_gate;
            registration.emplace(token.Register([gate] { gate.TrySetResult(); }));
            co_await gate.Task();
        }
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
        _hasFile = true;
        co_return StorageFile::FromKnownPath(FilePath());
    }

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
    std::atomic<bool> _started{false};
    std::atomic<bool> _sawCancellation{false};
    std::atomic<bool> _hasFile{false};
};

// A request started now and watched to its end.
struct Request {
    bool done = false;
    StorageFilePtr file;
    std::exception_ptr error;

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
    Watch(loader, std::move(item), request);
    return request;
}

class ViewerFilesLoaderTest : public testing::Test {
protected:
    std::shared_ptr<FakeItem> Item(const QString& name)
    {
        return std::make_shared<FakeItem>(name, _dir.path(), _journal);
    }
    QStringList FilesLeft() const { return QDir(_dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir _dir;
    std::shared_ptr<Journal> _journal = std::make_shared<Journal>();
    std::shared_ptr<ViewerFilesLoader> _loader = ViewerFilesLoader::Create();
};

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
    EXPECT_FALSE(b->Started());
    EXPECT_FALSE(c->Started());
    a->Open();

    ASSERT_TRUE(testsupport::SpinUntil([&] { return ra->done && rb->done && rc->done; }));
    EXPECT_EQ(_journal->Started(), QStringList({"a.png", "b.mp3", "c.txt"}));
    EXPECT_EQ(_journal->maxRunning.load(), 1);
    for (const auto& [request, item] : {std::pair{ra, a}, std::pair{rb, b}, std::pair{rc, c}}) {
        ASSERT_FALSE(request->error) << platform::MessageOf(request->error).toStdString();
        ASSERT_TRUE(request->file);
        EXPECT_EQ(request->file->Path(), item->FilePath());
    }
}

TEST_F(ViewerFilesLoaderTest, CancelEndsTheRunningAndTheWaitingRequests)
{
    auto running = Item(QStringLiteral("running.png"));
    auto second = Item(QStringLiteral("second.png"));
    auto third = Item(QStringLiteral("third.png"));
    running->UseGate();
    auto r1 = Start(_loader, running);
    auto r2 = Start(_loader, second);
    auto r3 = Start(_loader, third);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return running->Started(); }));

    _loader->CancelAllOperations();

    ASSERT_TRUE(testsupport::SpinUntil([&] { return r1->done && r2->done && r3->done; }));
    EXPECT_TRUE(r1->Canceled());
    EXPECT_TRUE(r2->Canceled());
    EXPECT_TRUE(r3->Canceled());
    // The running extraction was stopped through its token; the waiting ones never ran.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return _journal->running.load() == 0; }));
    EXPECT_TRUE(running->SawCancellation());
    testsupport::SpinUntil([] { return false; }, 100);
    EXPECT_FALSE(second->Started());
    EXPECT_FALSE(third->Started());

    // A request after the cancel runs normally, with a fresh token.
    auto after = Item(QStringLiteral("after.png"));
    auto r4 = Start(_loader, after);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return r4->done; }));
    ASSERT_FALSE(r4->error) << platform::MessageOf(r4->error).toStdString();
    ASSERT_TRUE(r4->file);
    EXPECT_FALSE(after->SawCancellation());
    EXPECT_EQ(r4->file->Path(), after->FilePath());
}

TEST_F(ViewerFilesLoaderTest, CancelWithNothingToDoAndRepeatedCancelsAreHarmless)
{
    _loader->CancelAllOperations();
    _loader->CancelAllOperations();
    auto item = Item(QStringLiteral("x.jpg"));
    auto request = Start(_loader, item);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return request->done; }));
    EXPECT_TRUE(request->file);
}

TEST_F(ViewerFilesLoaderTest, AFailedExtractionFailsOnlyItsOwnRequest)
{
    auto bad = Item(QStringLiteral("bad.png"));
    bad->FailWith(QStringLiteral("damaged entry"));
    auto good = Item(QStringLiteral("good.png"));
    auto r1 = Start(_loader, bad);
    auto r2 = Start(_loader, good);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return r1->done && r2->done; }));
    ASSERT_TRUE(r1->error);
    EXPECT_FALSE(r1->Canceled());
    EXPECT_EQ(platform::MessageOf(r1->error), QStringLiteral("damaged entry"));
    ASSERT_FALSE(r2->error);
    EXPECT_TRUE(r2->file);

    EXPECT_THROW(testsupport::Await(_loader->LoadFileAsync(nullptr)), platform::ArgumentNullException);
}

TEST_F(ViewerFilesLoaderTest, CleanupRemovesEveryTemporaryFile)
{
    // Loaded normally (one of them twice), and one whose stopped extraction still wrote its file
    // after Cleanup had begun.
    auto a = Item(QStringLiteral("a.png"));
    auto b = Item(QStringLiteral("b.png"));
    auto late = Item(QStringLiteral("late.png"));
    ASSERT_TRUE(testsupport::Await(_loader->LoadFileAsync(a)));
    ASSERT_TRUE(testsupport::Await(_loader->LoadFileAsync(b)));
    ASSERT_TRUE(testsupport::Await(_loader->LoadFileAsync(a)));
    late->UseGate();
    late->WriteEvenWhenCancelled();
    auto lateRequest = Start(_loader, late);
    auto queued = Item(QStringLiteral("queued.png"));
    auto queuedRequest = Start(_loader, queued);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return late->Started(); }));
    ASSERT_EQ(FilesLeft(), QStringList({"a.png", "b.png"}));

    testsupport::Await(_loader->Cleanup());

    EXPECT_TRUE(FilesLeft().isEmpty()) << FilesLeft().join(u',').toStdString();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return lateRequest->done && queuedRequest->done; }));
    EXPECT_TRUE(lateRequest->Canceled());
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
    EXPECT_EQ(_journal->removals.load(), 5);
}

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
    EXPECT_EQ(FilesLeft(), QStringList({"c.png"}));

    // Once the obstacle is gone the next Cleanup finishes the job.
    ASSERT_TRUE(QDir(locked->FilePath()).removeRecursively());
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

} // namespace
