/*
 * Supplies sample content, opens archives and turns their trees into text that tests can compare.
 * OpenAndRead gives the engine a TestOpenHandler, which serves the name, size, password and
 * sibling volumes from disk and records what was asked. RecordingExtract takes its script from
 * fields a test fills before extracting, keeps the output in memory, and remembers one open path
 * between GetOutputStreamForEntry and OperationFinished so that each result can be tied to its
 * stream. Walk flattens a tree into Describe lines, so comparing two trees comes down to comparing
 * two lists of strings.
 */
#pragma once
// Helpers of the read and extract tests: archives made by the peer tools in a scratch folder,
// handlers and delegates that record what the engine asks and answer from a script.
#include "engine/Archive.h"
#include "engine/Delegates.h"
#include "engine/detail/EntryTree.h"
#include "platform/foundation/Error.h"
#include "platform/storage/FileRandomAccessStream.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <QSet>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must sit in the
// namespace of the Qt types. The macros matter when Qt is built inside a namespace of its own.
QT_BEGIN_NAMESPACE
// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }
QT_END_NAMESPACE

namespace readtest {

using platform::storage::FileAccessMode;
using platform::storage::FileRandomAccessStream;
using platform::storage::InMemoryRandomAccessStream;
using platform::storage::IRandomAccessStreamPtr;
using vestrel::DelegateResult;

using testsupport::MustRun;
using testsupport::Python;
using testsupport::Run;
using testsupport::WriteFile;
using testsupport::WrongZipCryptoPassword;

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file, so a test that
    // expects content has to compare it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline IRandomAccessStreamPtr OpenRead(const QString& path)
{
    return FileRandomAccessStream::Open(path, FileAccessMode::Read);
}

// Deterministic, poorly compressible bytes.
inline QByteArray Noise(int size, uint32_t seed)
{
    QByteArray b(size, Qt::Uninitialized);
    // Xorshift never leaves state 0, so the + 1 gives seed 0 a usable start of 1. The product
    // wraps at 32 bits: seed 7 starts from 1401181144.
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<char>(x & 0xFF);
    }
    return b;
}

// A scratch folder, removed with its contents at the end of the test.
struct Folder {
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
};

// A name outside Latin-1 and ASCII.
inline const QString UnicodeName = QString::fromUtf8("d\xc3\xa9j\xc3\xa0 vu \xe2\x82\xac.txt");

// The files the archive cases pack (relative path with '/' → content): compressible text, noise,
// a file two folders down, an empty file, a Unicode name. Written below `folder` when given.
inline std::map<QString, QByteArray> SampleFiles(const QString& folder = {})
{
    std::map<QString, QByteArray> files;
    QByteArray text;
    // The line number makes each line differ slightly; the 4000 lines come to 142,890 bytes.
    for (int i = 0; i < 4000; ++i)
        text += "line " + QByteArray::number(i) + " of some compressible text\n";
    files["a.txt"] = text;
    // The fixed seed gives the same bytes on each call, so a test can call again without a folder
    // to get the expected content.
    files["dir/noise.bin"] = Noise(200000, 7);
    files["dir/sub/small.txt"] = "small";
    files["empty.txt"] = "";
    files[UnicodeName] = "unicode";
    if (!folder.isEmpty())
        for (const auto& [name, data] : files)
            WriteFile(folder + QLatin1Char('/') + name, data);
    return files;
}

// Remembers whether a callback ran on the thread that runs the tests.
struct ThreadCheck {
    // Atomic because callbacks may arrive on other threads. Once set it stays set, so one call on
    // the caller's thread is enough to show.
    std::atomic<bool> onCallerThread{false};
    void Note()
    {
        // Compares with the thread the application object belongs to, so a QCoreApplication must
        // exist before a callback runs.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            onCallerThread = true;
    }
};

class TestOpenHandler : public vestrel::IOpenArchiveHandler, public ThreadCheck {
public:
    // The folder's initializer reads _path, not the moved-from parameter. That relies on _path
    // being declared before _folder, since members are initialized in declaration order.
    TestOpenHandler(QString path, QString volumeFolder = {})
        : _path(std::move(path)), _folder(volumeFolder.isEmpty() ? QFileInfo(_path).absolutePath() : volumeFolder)
    {
    }
    QString GetExtension() override { Note(); return QFileInfo(_path).suffix(); }
    QString GetFileName() override { Note(); return QFileInfo(_path).fileName(); }
    QString GetFileFullPath() override { Note(); return _path; }
    uint64_t GetFileLength() override { Note(); return static_cast<uint64_t>(QFileInfo(_path).size()); }
    // Reports success even when openPassword is empty; passwordRequests tells a test whether the
    // engine asked at all.
    DelegateResult GetPassword(QString& password) override
    {
        Note();
        ++passwordRequests;
        password = openPassword;
        return DelegateResult::DelegateResultSuccess;
    }
    DelegateResult GetSubStream(const QString& fileName, IRandomAccessStreamPtr& inputStream) override
    {
        Note();
        subStreamRequests.append(fileName);
        const QString p = _folder + QLatin1Char('/') + fileName;
        // For a missing volume the stream is left as the caller passed it and the result is still
        // success. The request has been recorded by then, so subStreamRequests also shows names
        // that were not found.
        if (QFileInfo::exists(p))
            inputStream = OpenRead(p);
        return DelegateResult::DelegateResultSuccess;
    }
    void OnOperationEnded(bool success) override
    {
        Note();
        // A list rather than a flag, so that a second notification shows up as a second element.
        ended.append(success);
    }

    QString openPassword;
    int passwordRequests = 0;
    QStringList subStreamRequests;
    QList<bool> ended;

private:
    QString _path;
    QString _folder;
};

// An extract delegate that writes into memory and records the order of calls.
class RecordingExtract : public vestrel::IExtractArchiveDelegate,
                         public vestrel::IRequestPasswordDelegate,
                         public ThreadCheck {
public:
    using Item = vestrel::IArchiveItemPtr;

    void SetItemsCount(uint32_t count) override { Note(); Log(QStringLiteral("count %1").arg(count)); itemsCount = count; ++itemsCountCalls; }
    DelegateResult SetTotal(uint64_t t) override
    {
        Note();
        // The value stays out of the log line, so expected logs need not know the exact total; it
        // is kept in the total field.
        Log(QStringLiteral("total"));
        total = t;
        return Answer();
    }
    DelegateResult SetDone(uint64_t d) override
    {
        Note();
        {
            // The lock ends with this block, before onDone runs. The mutex is not recursive, so a
            // callback that calls Log would deadlock if it were still held.
            std::lock_guard lock(mutex);
            // A total of 0 counts as unknown and is not checked. With a total of 100, a done value
            // of 100 passes and 101 sets the flag.
            if (d > total && total > 0)
                doneBeyondTotal = true;
            done = d;
            ++doneCalls;
        }
        // Runs before Answer, so a callback that sets cancel makes this same call return the
        // cancel result.
        if (onDone)
            onDone(d);
        return Answer();
    }
    DelegateResult GetOutputStreamForEntry(const Item& entry, const QString& relativePath, IRandomAccessStreamPtr& out) override
    {
        Note();
        Log(QStringLiteral("stream ") + relativePath);
        if (open.has_value())
            unfinished = true; // a new stream before the last one finished
        // Returns before open is set, so a skipped entry is not taken for an unfinished one by the
        // next request. It has a log line but no stream.
        if (skipFiles.contains(relativePath))
            return DelegateResult::DelegateResultSkip;
        auto s = InMemoryRandomAccessStream::Create();
        // The map shares ownership, so the content can still be read after the engine lets go of
        // its stream. A second request for the same path replaces the first stream.
        streams[relativePath] = s;
        open = relativePath;
        entries[relativePath] = entry;
        out = s;
        return Answer();
    }
    DelegateResult CreateFolder(const Item& entry, const QString& relativePath) override
    {
        Note();
        Log(QStringLiteral("folder ") + relativePath);
        folders.append(relativePath);
        entries[relativePath] = entry;
        return Answer();
    }
    // Ignores the item it is given and credits the result to the open path. With no stream open
    // the log shows "?" and finishedWithoutStream is set instead.
    void OperationFinished(const Item&, bool succeeded) override
    {
        Note();
        Log(QStringLiteral("finished %1 %2").arg(open.value_or(QStringLiteral("?")), succeeded ? QStringLiteral("ok") : QStringLiteral("failed")));
        if (open)
            finished[*open].append(succeeded);
        else
            finishedWithoutStream = true;
        open.reset();
    }
    DelegateResult HandleError(const Item& entry, vestrel::ExtractionError error) override
    {
        Note();
        Log(QStringLiteral("error %1 %2").arg(entry->Path()).arg(static_cast<int>(error)));
        errors.append({entry->Path(), error});
        // Scripted answers are used up in order; once they run out, each further error is answered
        // with skip.
        if (!errorAnswers.empty()) {
            auto a = errorAnswers.front();
            errorAnswers.pop_front();
            return a;
        }
        return DelegateResult::DelegateResultSkip;
    }
    DelegateResult GetPassword(const Item& entry, QString& password) override
    {
        Note();
        Log(QStringLiteral("password ") + entry->Path());
        if (passwords.empty())
            return DelegateResult::DelegateResultSkip;
        password = passwords.front();
        // The last password stays in the queue and is given again: with "a" and "b" queued, the
        // requests get "a", "b", "b" and so on.
        if (passwords.size() > 1)
            passwords.pop_front();
        return DelegateResult::DelegateResultSuccess;
    }

    QByteArray Content(const QString& relativePath) const
    {
        auto it = streams.find(relativePath);
        // A path that never got a stream looks like an empty output here; check streams to tell
        // them apart.
        return it == streams.end() ? QByteArray() : it->second->ToByteArray();
    }

    void Log(const QString& line)
    {
        // Takes the mutex itself, so it must not be called by code that already holds it.
        std::lock_guard lock(mutex);
        log.append(line);
    }
    DelegateResult Answer() const { return cancel ? DelegateResult::DelegateResultCancel : DelegateResult::DelegateResultSuccess; }

    std::mutex mutex;
    QStringList log;
    uint32_t itemsCount = 0;
    int itemsCountCalls = 0;
    uint64_t total = 0;
    uint64_t done = 0;
    int doneCalls = 0;
    bool doneBeyondTotal = false;
    std::atomic<bool> cancel{false};
    std::function<void(uint64_t)> onDone;
    std::map<QString, std::shared_ptr<InMemoryRandomAccessStream>> streams;
    std::map<QString, Item> entries;
    std::map<QString, QList<bool>> finished;
    // Set when a stream is handed out and cleared by OperationFinished; a value left after
    // extraction means a stream whose end was not reported.
    std::optional<QString> open;
    bool unfinished = false;
    bool finishedWithoutStream = false;
    QStringList folders;
    QSet<QString> skipFiles;
    QList<QPair<QString, vestrel::ExtractionError>> errors;
    std::deque<DelegateResult> errorAnswers;
    std::deque<QString> passwords;
};

// An opened and read archive.
struct Opened {
    std::shared_ptr<vestrel::Archive> archive;
    vestrel::IArchiveFolderPtr root;
    std::shared_ptr<TestOpenHandler> handler;
};

inline Opened OpenAndRead(const QString& path)
{
    Opened o;
    o.archive = std::make_shared<vestrel::Archive>();
    o.handler = std::make_shared<TestOpenHandler>(path);
    const bool ok = testsupport::Await(o.archive->OpenAsync(OpenRead(path), o.handler));
    // When opening fails root stays null, while archive and handler are still returned for the
    // test to inspect.
    if (ok)
        o.root = testsupport::Await(o.archive->ReadAsync());
    return o;
}

// Finds the entry at an archive path ("\"-separated) below `root`.
inline vestrel::IArchiveItemPtr Find(const vestrel::IArchiveFolderPtr& root, const QString& path)
{
    vestrel::IArchiveItemPtr current = root;
    // Empty parts are dropped, so an empty path returns root itself and a trailing separator
    // changes nothing.
    for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        auto folder = std::dynamic_pointer_cast<vestrel::IArchiveFolder>(current);
        // Path parts remain but the current item is a file, so nothing can match below it.
        if (!folder)
            return nullptr;
        vestrel::IArchiveItemPtr next;
        // The loop does not stop at a match, so among children with the same name the last one
        // wins.
        for (const auto& child : *folder->Items())
            if (child->Name() == part)
                next = child;
        if (!next)
            return nullptr;
        current = next;
    }
    return current;
}

// Every path of the tree, depth first, folders with a trailing "\".
inline QStringList AllPaths(const vestrel::IArchiveFolderPtr& folder)
{
    QStringList r;
    for (const auto& child : *folder->Items()) {
        if (auto f = std::dynamic_pointer_cast<vestrel::IArchiveFolder>(child)) {
            // The folder goes in before its contents, so an empty folder is listed too.
            r.append(child->Path() + QLatin1Char('\\'));
            r += AllPaths(f);
        } else {
            r.append(child->Path());
        }
    }
    return r;
}

// One line for an entry: its path and every property the tree keeps for it, and its children's
// names in archive order.
inline std::string Describe(const vestrel::IArchiveItemPtr& item)
{
    if (!item)
        return "none";
    const vestrel::detail::NodeData* d = vestrel::detail::NodeOf(item);
    // Permissions are printed in octal, so 416 reads as 640. The twelve values here leave %13 in
    // place for the children's names, filled in below.
    QString s = QStringLiteral("%1 ord=%2 kind=%3 len=%4 packed=%5 m=%6 a=%7 c=%8 enc=%9 perm=%10 link=%11 props=%12 children=%13")
                    .arg(item->Path())
                    .arg(d->ordinal)
                    .arg(static_cast<int>(d->kind))
                    .arg(d->length)
                    .arg(d->compressedLength)
                    .arg(d->mtimeMs)
                    .arg(d->AccessedMs())
                    .arg(d->CreatedMs())
                    .arg(d->encrypted)
                    .arg(d->permissions, 0, 8)
                    .arg(d->LinkTarget())
                    .arg(d->hasProperties);
    // Stays empty for a file as well as for an empty folder; the kind value in the line separates
    // the two.
    QStringList children;
    if (auto f = std::dynamic_pointer_cast<vestrel::detail::FolderNode>(item))
        for (const auto& c : f->Children())
            children.append(c->Name());
    s = s.arg(children.join(QLatin1Char('/')));
    return s.toStdString();
}

// Every entry of a tree, folders first reached from the root, depth first, in archive order.
inline void Walk(const vestrel::IArchiveItemPtr& item, std::vector<std::string>& out)
{
    // A parent's line comes before its children's, so the order of the lines is part of the
    // comparison. A null item adds the single line "none".
    out.push_back(Describe(item));
    if (auto f = std::dynamic_pointer_cast<vestrel::detail::FolderNode>(item))
        for (const auto& c : f->Children())
            Walk(c, out);
}

} // namespace readtest
