// libFuzzer target: opens an arbitrary byte string as an archive, reads its tree and extracts
// every entry into memory, the way the engine does for the user (same code, run synchronously).
// The first byte picks the file name the archive is opened under (volume sets, single files).
#include "engine/Errors.h"
#include "engine/detail/ArchiveCore.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using platform::storage::IRandomAccessStream;
using platform::storage::IRandomAccessStreamPtr;
using vestrel::DelegateResult;

// Read-only bytes, or a sink that keeps at most a few MiB (extraction output).
class FuzzStream final : public IRandomAccessStream {
public:
    // As a source it serves the given bytes. As a sink it stores nothing that is written and just
    // tracks how far writing got, so `bytes` stays empty there.
    explicit FuzzStream(QByteArray bytes, bool sink = false) : _bytes(std::move(bytes)), _sink(sink) {}
    uint64_t Size() const override { return _sink ? _written : static_cast<uint64_t>(_bytes.size()); }
    void Size(uint64_t v) override
    {
        // A sink can be cut but not grown: with 100 bytes written, a size of 40 makes it 40, and a
        // size of 200 then leaves it at 40. A source ignores the call.
        if (_sink)
            _written = std::min<uint64_t>(_written, v);
    }
    uint64_t Position() const override { return _position; }
    // No range check: a position past the end is accepted, and a later Read there gives 0.
    void Seek(uint64_t p) override { _position = p; }
    bool CanRead() const override { return !_sink; }
    bool CanWrite() const override { return _sink; }
    size_t Read(void* buffer, size_t count) override
    {
        // This test must come before the subtraction below, which would wrap around for a position
        // beyond the end.
        if (_sink || _position >= static_cast<uint64_t>(_bytes.size()))
            return 0;
        const size_t n = std::min<size_t>(count, static_cast<size_t>(_bytes.size() - _position));
        std::memcpy(buffer, _bytes.constData() + _position, n);
        _position += n;
        return n;
    }
    void Write(const void*, size_t count) override
    {
        _position += count;
        // The furthest position reached counts, not the sum of the writes, so going back and
        // overwriting does not add to the size.
        _written = std::max(_written, _position);
        // The limit is 64 MiB for one stream, and a gap made by Seek counts too: one byte written
        // at position 67108864 throws, though nothing else was written.
        if (_written > (64u << 20))
            throw platform::PlatformError(platform::hresult::DiskFull, QStringLiteral("fuzz sink full"));
    }
    void Flush() override {}
    // The clone starts at position 0 with nothing written. The QByteArray is implicitly shared, so
    // cloning does not copy the archive.
    IRandomAccessStreamPtr CloneStream() override { return std::make_shared<FuzzStream>(_bytes, _sink); }
    void Close() override {}

private:
    QByteArray _bytes;
    bool _sink;
    uint64_t _position = 0;
    uint64_t _written = 0;
};

class Handler final : public vestrel::IOpenArchiveHandler {
public:
    explicit Handler(QString name) : _name(std::move(name)) {}
    // Takes what follows the last dot: "fuzz.tar.gz" gives "gz", and "fuzz", which has no dot,
    // gives "fuzz".
    QString GetExtension() override { return _name.section(QLatin1Char('.'), -1); }
    QString GetFileName() override { return _name; }
    QString GetFileFullPath() override { return QStringLiteral("/fuzz/") + _name; }
    uint64_t GetFileLength() override { return 0; }
    // Gives the same fixed word as Extract below, so an input encrypted with it can be opened and
    // its entries decrypted in one run.
    DelegateResult GetPassword(QString& password) override
    {
        password = QStringLiteral("password");
        return DelegateResult::DelegateResultSuccess;
    }
    DelegateResult GetSubStream(const QString&, IRandomAccessStreamPtr& s) override
    {
        // Success with a null stream: the handler has no other volume to offer, whatever name is
        // asked for.
        s = nullptr;
        return DelegateResult::DelegateResultSuccess;
    }
    void OnOperationEnded(bool) override {}

private:
    QString _name;
};

class Extract final : public vestrel::IExtractArchiveDelegate, public vestrel::IRequestPasswordDelegate {
public:
    void SetItemsCount(uint32_t) override {}
    DelegateResult SetTotal(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    DelegateResult SetDone(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    DelegateResult GetOutputStreamForEntry(const vestrel::IArchiveItemPtr&, const QString& relativePath,
                                           IRandomAccessStreamPtr& out) override
    {
        // Nothing handed out may climb out of the target folder.
        if (relativePath.startsWith(QLatin1Char('/')) || relativePath.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            __builtin_trap();
        // A new sink for each entry, so the size limit applies to one entry and not to the whole
        // archive.
        out = std::make_shared<FuzzStream>(QByteArray(), true);
        return DelegateResult::DelegateResultSuccess;
    }
    DelegateResult CreateFolder(const vestrel::IArchiveItemPtr&, const QString&) override { return DelegateResult::DelegateResultSuccess; }
    void OperationFinished(const vestrel::IArchiveItemPtr&, bool) override {}
    DelegateResult HandleError(const vestrel::IArchiveItemPtr&, vestrel::ExtractionError) override
    {
        // One entry that fails is answered with a skip and not an abort, so the entries after it
        // can still be reached.
        return DelegateResult::DelegateResultSkip;
    }
    DelegateResult GetPassword(const vestrel::IArchiveItemPtr&, QString& password) override
    {
        password = QStringLiteral("password");
        return DelegateResult::DelegateResultSuccess;
    }
};

// The order matters to saved inputs: a first byte of 10 picks index 10 % 8 = 2, "fuzz.tar.gz".
// Adding or moving a name changes what existing inputs are opened as.
const char* const Names[] = {"fuzz.zip", "fuzz.7z", "fuzz.tar.gz", "fuzz.txt.gz", "fuzz.7z.001", "fuzz.rar", "fuzz.part1.rar", "fuzz"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte must exist before it is read, and size - 1 must not wrap. An input of one
    // byte goes on as an empty archive.
    if (size < 1)
        return 0;
    const QString name = QString::fromLatin1(Names[data[0] % (sizeof Names / sizeof *Names)]);
    auto stream = std::make_shared<FuzzStream>(QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    vestrel::detail::ArchiveCore core;
    // A PlatformError ends the run quietly. Other exceptions leave the function and stop the
    // fuzzer as a finding, as does the trap in Extract.
    try {
        if (!vestrel::detail::OpenArchive(core, stream, std::make_shared<Handler>(name)))
            return 0;
        auto tree = vestrel::detail::ReadTree(*core.source, nullptr);
        // Passing just the root selects the whole tree.
        vestrel::detail::ExtractEntries(*core.source, *tree, {tree->root}, std::make_shared<Extract>());
    } catch (const platform::PlatformError&) {
        // Damaged, unsupported or refused input: a clear error is the right answer.
    }
    return 0;
}
