#pragma once
// libarchive over the platform's streams: read and write handles whose callbacks never let an
// exception through (a failing stream becomes ARCHIVE_FATAL, the exception is kept and rethrown
// by the caller afterwards).
#include "platform/storage/IRandomAccessStream.h"

#include <archive.h>
#include <archive_entry.h>
#include <QString>
#include <exception>
#include <memory>
#include <vector>

namespace vestrel::update {

struct ArchiveDeleter {
    void operator()(struct archive* a) const noexcept;
};

class LibarchiveReader {
public:
    // Opens `stream` with every format and filter of libarchive (or only the raw format when
    // `raw` is set, for single compressed files). Throws on failure.
    LibarchiveReader(platform::storage::IRandomAccessStreamPtr stream, bool raw = false);
    struct archive* Handle() const { return _a.get(); }
    // Throws the stream's own exception when one is kept, else a damaged-archive error.
    [[noreturn]] void Fail(const QString& what) const;

    struct Context {
        platform::storage::IRandomAccessStreamPtr stream;
        std::vector<char> buffer;
        std::exception_ptr error;
    };

private:
    std::unique_ptr<Context> _ctx;
    std::unique_ptr<struct archive, ArchiveDeleter> _a;
};

class LibarchiveWriter {
public:
    // A write handle; the caller sets format, filters and options, then calls Open.
    LibarchiveWriter();
    struct archive* Handle() const { return _a.get(); }
    void Open(platform::storage::IRandomAccessStreamPtr stream);
    void Close();
    [[noreturn]] void Fail(const QString& what) const;
    // Applies an option; a refusal is an error naming it.
    void Option(const char* module, const char* name, const char* value);

    struct Context {
        platform::storage::IRandomAccessStreamPtr stream;
        std::exception_ptr error;
    };

private:
    std::unique_ptr<Context> _ctx;
    std::unique_ptr<struct archive, ArchiveDeleter> _a;
};

struct EntryDeleter {
    void operator()(struct archive_entry* e) const noexcept { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<struct archive_entry, EntryDeleter>;

} // namespace vestrel::update
