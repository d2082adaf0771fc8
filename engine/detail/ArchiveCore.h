#pragma once
// The state behind one Archive object, and the operations that run on engine threads.
#include "engine/ArchiveItems.h"
#include "engine/CompressionOptions.h"
#include "engine/Delegates.h"
#include "engine/detail/EntryTree.h"
#include "engine/detail/Format.h"
#include "engine/detail/Source.h"

#include <mutex>
#include <vector>

namespace vestrel::zip {
struct ZipEntry;
}

namespace vestrel::detail {

class ArchiveCore {
public:
    // Held for the whole of an operation, on the engine thread that runs it: one operation at a time.
    std::mutex operation;

    // The state below is written by operations (under `operation`) and read by property getters.
    mutable std::mutex state;
    std::shared_ptr<ArchiveSource> source;
    std::shared_ptr<EntryTree> tree;
    FormatId format = FormatId::Unknown;
    CompressionOptionsPtr options;
    bool headersEncrypted = false;
    QString fileName;

    // Snapshots for an operation (taken under `state`).
    std::shared_ptr<ArchiveSource> Source() const;
    std::shared_ptr<EntryTree> Tree() const;
    void Reset();

    // Throws errors::StaleEntry unless `item` is an entry of the current tree.
    static void CheckCurrent(const EntryTree& tree, const IArchiveItemPtr& item);
};

// Opening: fills the core's source and format, or answers false. Runs on an engine thread.
bool OpenArchive(ArchiveCore& core, const platform::storage::IRandomAccessStreamPtr& stream,
                 const IOpenArchiveHandlerPtr& handler);
// Reads the tree of the open source. Runs on an engine thread.
std::shared_ptr<EntryTree> ReadTree(const ArchiveSource& source, const IReadArchiveHandlerPtr& handler);
// The tree as libarchive reads it, header by header (what ReadTree does for every format that
// our own container code does not list).
std::shared_ptr<EntryTree> ReadTreeThroughLibarchive(const ArchiveSource& source, const IReadArchiveHandlerPtr& handler);
// A plain zip's tree straight from its central directory (ArchiveSource::zipListing); none, before
// any callback, when the directory is not one to list from (libarchive's reading decides then).
std::shared_ptr<EntryTree> ReadZipTree(const ArchiveSource& source, const IReadArchiveHandlerPtr& handler);
// Extracts entries of `tree`. Runs on an engine thread.
bool ExtractEntries(const ArchiveSource& source, const EntryTree& tree, const std::vector<IArchiveItemPtr>& items,
                    const IExtractArchiveDelegatePtr& delegate);

// The central directory records of a one-volume zip, record i for header ordinal i (the order
// libarchive reads them in); empty when there is no readable directory or it does not match the
// `headers` that were read.
std::vector<zip::ZipEntry> ZipEntriesByOrdinal(const ArchiveSource& source, size_t headers);

// The single entry's name of a one-file archive named `fileName` ("notes.txt.gz" → "notes.txt").
QString SingleEntryName(const QString& fileName);

} // namespace vestrel::detail
