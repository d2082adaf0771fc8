#include "platform/foundation/Error.h"
#include "platform/storage/DeferredFileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using platform::storage::DeferredFileWriter;

namespace {

QByteArray ContentOf(int i)
{
    return QByteArray("file ") + QByteArray::number(i) + QByteArray(static_cast<qsizetype>(i % 97), 'x');
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct stat StatOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

QStringList AllFiles(const QString& root)
{
    QStringList found;
    QDir dir(root);
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        for (const QString& name : QDir(root + QLatin1Char('/') + sub).entryList(QDir::Files | QDir::Hidden | QDir::System))
            found << sub + QLatin1Char('/') + name;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        found << name;
    found.sort();
    return found;
}

HResult CodeOf(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const PlatformError& error) {
        return error.Code();
    } catch (...) {
    }
    return hresult::E_Fail;
}

// None (as created), bits within the process's mask, and bits the mask would take away.
std::optional<uint32_t> ModeOf(int i)
{
    const std::optional<uint32_t> modes[] = {std::nullopt, 0640u, 0666u, 0604u, 0700u};
    return modes[i % 5];
}

} // namespace

// Files of many folders, written by several threads, each with its bytes, mode and time; the
// folders are made where missing, and nothing else is left beside them.
TEST(DeferredFileWriter, WritesEveryFileWithItsModeAndTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int64_t mtime = 1700000000123;
    std::map<QString, int> expected;
    {
        DeferredFileWriter writer(4, 4096, 16); // small caps: Submit has to wait for room
        for (int i = 0; i < 600; ++i) {
            const QString rel = QStringLiteral("d%1/f%2.txt").arg(i % 12).arg(i);
            expected[rel] = i;
            const std::optional<uint32_t> mode = ModeOf(i);
            writer.Submit({dir.path() + QLatin1Char('/') + rel, ContentOf(i), mode,
                           i % 3 ? std::optional<int64_t>(mtime + i) : std::nullopt, static_cast<uint64_t>(i)});
        }
        EXPECT_TRUE(writer.Drain().empty());
        EXPECT_FALSE(writer.IsPending(dir.path() + QStringLiteral("/d0/f0.txt")));
    }
    QStringList names;
    for (const auto& [rel, i] : expected)
        names << rel;
    names.sort();
    EXPECT_EQ(AllFiles(dir.path()), names);
    for (const auto& [rel, i] : expected) {
        const QString path = dir.path() + QLatin1Char('/') + rel;
        EXPECT_EQ(Read(path), ContentOf(i)) << rel.toStdString();
        const struct stat st = StatOf(path);
        if (const auto mode = ModeOf(i)) {
            EXPECT_EQ(st.st_mode & 07777, *mode) << rel.toStdString();
        }
        if (i % 3) {
            EXPECT_EQ(st.st_mtim.tv_sec, (mtime + i) / 1000) << rel.toStdString();
            EXPECT_EQ(st.st_mtim.tv_nsec, ((mtime + i) % 1000) * 1000000) << rel.toStdString();
        }
    }
}

// What cannot be written is answered, in the order submitted, with the error a direct write
// gives; an existing file or a link in the way is never touched; the other files are written.
TEST(DeferredFileWriter, AnswersEachFailureAndLeavesWhatWasThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    {
        QFile existing(root + QStringLiteral("/existing.txt"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old");
    }
    QFile(root + QStringLiteral("/plain")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::symlink("elsewhere.txt", QFile::encodeName(root + QStringLiteral("/link.txt")).constData()), 0);

    struct Case {
        const char* name;
        HResult code;
    };
    const Case cases[] = {
        {"existing.txt", hresult::AlreadyExists},
        {"plain/below.txt", hresult::E_Fail}, // a file where a folder should be: any failure
        {"link.txt", hresult::E_Fail},
    };
    DeferredFileWriter writer(3);
    uint64_t tag = 0;
    for (const Case& c : cases) {
        writer.Submit({root + QLatin1Char('/') + QLatin1String(c.name), "new", std::nullopt, std::nullopt, ++tag});
        writer.Submit({root + QStringLiteral("/fine%1.txt").arg(tag), "fine", std::nullopt, std::nullopt, 100 + tag});
    }
    const auto failures = writer.Drain();
    ASSERT_EQ(failures.size(), std::size(cases));
    for (size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(failures[i].file.tag, i + 1);
        EXPECT_EQ(failures[i].file.path, root + QLatin1Char('/') + QLatin1String(cases[i].name));
        ASSERT_TRUE(failures[i].error);
        if (cases[i].code != hresult::E_Fail) {
            EXPECT_EQ(CodeOf(failures[i].error), cases[i].code);
        }
        EXPECT_EQ(Read(root + QStringLiteral("/fine%1.txt").arg(i + 1)), "fine");
    }
    EXPECT_EQ(Read(root + QStringLiteral("/existing.txt")), "old");
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/elsewhere.txt")));
    EXPECT_FALSE(writer.HasFailures());
}

// A file that fails part way (here over the process's file-size limit) is removed, not left cut
// short.
TEST(DeferredFileWriter, RemovesAFileThatFailedPartWay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/big.bin");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<DeferredFileWriter::Failure> failures;
    {
        DeferredFileWriter writer(1);
        writer.Submit({path, QByteArray(64 * 1024, 'z'), std::nullopt, std::nullopt, 7});
        failures = writer.Drain();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].file.tag, 7u);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(AllFiles(dir.path()).isEmpty());
}

// A queued file counts as pending until it is written; Submit waits while the queue is full; the
// files of one folder are written one at a time, in the order they came, while other folders go
// on; and the writer's end waits for everything still queued.
TEST(DeferredFileWriter, PendingFilesQueueLimitsAndOrderWithinAFolder)
{
    std::mutex mutex;
    std::map<QString, std::vector<QString>> order;
    std::map<QString, int> active;
    bool overlapInFolder = false;
    std::atomic<bool> release{false};
    std::atomic<int> written{0};
    auto writer = std::make_unique<DeferredFileWriter>(4, 1 << 20, 3);
    writer->SetWriteFunction([&](const DeferredFileWriter::File& f) {
        const QString folder = f.path.section(QLatin1Char('/'), 0, 0);
        {
            std::lock_guard lock(mutex);
            if (++active[folder] > 1)
                overlapInFolder = true;
            order[folder].push_back(f.path);
        }
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard lock(mutex);
            --active[folder];
        }
        ++written;
    });
    writer->Submit({QStringLiteral("a/1"), "1", std::nullopt, std::nullopt, 0});
    writer->Submit({QStringLiteral("a/2"), "2", std::nullopt, std::nullopt, 0});
    writer->Submit({QStringLiteral("b/1"), "3", std::nullopt, std::nullopt, 0});
    EXPECT_TRUE(writer->IsPending(QStringLiteral("a/2")));
    EXPECT_FALSE(writer->IsPending(QStringLiteral("b/2")));
    std::atomic<bool> fourthQueued{false};
    std::thread submitter([&] {
        writer->Submit({QStringLiteral("a/3"), "4", std::nullopt, std::nullopt, 0});
        for (int i = 4; i < 40; ++i)
            writer->Submit({QStringLiteral("%1/%2").arg(QChar(u'a' + i % 3)).arg(i), "x", std::nullopt, std::nullopt, 0});
        fourthQueued = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fourthQueued.load()); // three files are queued: the fourth waits
    release = true;
    writer->WaitFor(QStringLiteral("a/1"));
    EXPECT_FALSE(writer->IsPending(QStringLiteral("a/1")));
    submitter.join();
    writer.reset(); // ends only when everything queued is written
    EXPECT_EQ(written.load(), 40);
    EXPECT_FALSE(overlapInFolder);
    for (const auto& [folder, paths] : order) {
        std::vector<int> numbers;
        for (const QString& p : paths)
            numbers.push_back(p.section(QLatin1Char('/'), 1).toInt());
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << folder.toStdString();
    }
}
