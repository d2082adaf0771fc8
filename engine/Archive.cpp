/*
 * Runs the archive operations off the caller's thread. Each asynchronous method copies the shared
 * core into a job for RunOnEngine, and the job holds core->operation from its first line to its
 * end, so jobs on one archive run one after another. Opening or creating sets the source, reading
 * sets the tree, and extraction needs both. The four update methods go through PrepareUpdate,
 * which gathers a context for the updater that writes the new archive. The property methods take
 * just the short core->state lock, so they can answer while a job runs.
 */
#include "engine/Archive.h"

#include "engine/Errors.h"
#include "engine/detail/ArchiveCore.h"
#include "engine/detail/EngineThreads.h"
#include "engine/detail/Updater.h"
#include "platform/foundation/Error.h"

namespace vestrel {

namespace detail {

namespace {

using platform::storage::IRandomAccessStreamPtr;

// PrepareUpdate returns this with the updater set or throws, so callers use the updater without a
// null check.
struct UpdateSetup {
    std::unique_ptr<IArchiveUpdater> updater;
    UpdateContext context;
};

// Everything an update needs, checked: an open archive with its tree read, a writable format,
// the output stream, entries of the current tree.
UpdateSetup PrepareUpdate(ArchiveCore& core, const IUpdateArchiveDelegatePtr& delegate, const IRandomAccessStreamPtr& output,
                          const std::vector<IArchiveItemPtr>& items)
{
    if (!output)
        throw platform::ArgumentNullException(QStringLiteral("output"));
    if (!delegate)
        throw platform::ArgumentNullException(QStringLiteral("delegate"));
    auto source = core.Source();
    auto tree = core.Tree();
    if (!source)
        throw platform::PlatformError(errors::NotOpen, QStringLiteral("No archive is open."));
    // An update may follow an open directly, without ReadAsync. The tree read here goes into the
    // context and is not stored in the core, so the totals still report 0 afterwards.
    if (!tree)
        tree = ReadTree(*source, nullptr);
    for (const auto& item : items) {
        if (!item)
            throw platform::ArgumentNullException(QStringLiteral("item"));
        // Runs before an updater exists, so an entry from an older tree ends the update before
        // anything is written to the output.
        ArchiveCore::CheckCurrent(*tree, item);
    }
    FormatId format;
    CompressionOptionsPtr options;
    bool headersEncrypted;
    {
        // Property calls and the Options setter can come from other threads. One lock over the
        // three copies keeps them consistent with each other, and it is released before the slower
        // work below.
        std::lock_guard lock(core.state);
        format = core.format;
        options = core.options;
        headersEncrypted = core.headersEncrypted;
    }
    const FormatTraits& traits = TraitsOf(format);
    UpdateSetup setup;
    // Encrypted names are written again only by our own 7z code, with the password that opened them.
    const bool namesReadable = !headersEncrypted || (source->sevenZip && source->password);
    // The updater stays null when the format is read-only, the names cannot be written back, or
    // the source has more than one volume. A set of three volumes, for example, fails the size
    // test and ends in the exception below.
    if (traits.updateEnabled && namesReadable && source->volumes.size() == 1)
        setup.updater = CreateUpdater(format);
    // One message serves each of those reasons. A format without a name gives "Changing these
    // archives is not supported."
    if (!setup.updater)
        throw platform::NotImplementedException(
            QStringLiteral("Changing %1 archives is not supported.").arg(traits.name.isEmpty() ? QStringLiteral("these") : traits.name));
    setup.context.source = source;
    setup.context.tree = tree;
    // The core's options object is shared with the caller, so the update works on a clone. Without
    // one, the format's defaults are used.
    setup.context.options = options ? options->Clone() : traits.defaults.Clone();
    setup.context.delegate = delegate;
    setup.context.output = output;
    setup.context.format = format;
    setup.context.archiveFileName = source->fileName;
    return setup;
}

// Accepts a name only when CleanPathParts returns it as one unchanged part. A name that cleaning
// would split, drop or alter is refused, not silently corrected. The size is tested first because
// front() on an empty list is undefined.
void CheckNewName(const QString& name)
{
    const QStringList parts = CleanPathParts(name);
    if (parts.size() != 1 || parts.front() != name)
        throw platform::ArgumentException(QStringLiteral("\"%1\" is not a valid entry name.").arg(name));
}

} // namespace

} // namespace detail

using detail::ArchiveCore;
using detail::RunOnEngine;
using platform::storage::IRandomAccessStreamPtr;

// Jobs hold their own reference to the core, so destroying the Archive during an operation leaves
// that job with a live core. The destructor neither waits for the job nor cancels it.
Archive::Archive() : _core(std::make_shared<ArchiveCore>()) {}
Archive::~Archive() = default;

// Returns false when the file name gives no known format; a known format without a writer throws
// instead.
QCoro::Task<bool> Archive::CreateAsync(IRandomAccessStreamPtr stream, IOpenArchiveHandlerPtr handler)
{
    auto core = _core;
    return RunOnEngine([core, stream, handler]() -> bool {
        std::lock_guard op(core->operation);
        if (!stream)
            throw platform::ArgumentNullException(QStringLiteral("stream"));
        if (!handler)
            throw platform::ArgumentNullException(QStringLiteral("handler"));
        QString fileName = handler->GetFileName();
        // Without a file name, the last part of the full path is used: "/tmp/a.zip" gives "a.zip".
        if (fileName.isEmpty())
            fileName = handler->GetFileFullPath().section(QLatin1Char('/'), -1);
        const detail::FormatId format = detail::FormatFromFileName(fileName);
        if (format == detail::FormatId::Unknown)
            return false;
        const auto& traits = detail::TraitsOf(format);
        auto updater = traits.updateEnabled ? detail::CreateUpdater(format) : nullptr;
        if (!updater)
            throw platform::NotImplementedException(QStringLiteral("Creating %1 archives is not supported.").arg(traits.name));
        // Reset follows the checks, so a refused call leaves an open archive as it was. If writing
        // fails after this point, the earlier archive is already closed.
        core->Reset();
        detail::CreateContext context;
        context.output = stream;
        context.format = format;
        context.archiveFileName = fileName;
        context.options = traits.defaults.Clone();
        updater->Create(context);
        stream->Flush();

        // The source is filled in completely before it is put into the core under the lock, so a
        // property call on another thread cannot see it half built. No tree is set here: ReadAsync
        // has to run before ExtractAsync.
        auto source = std::make_shared<detail::ArchiveSource>();
        source->volumes.push_back(stream);
        source->format = format;
        source->probing = false;
        source->fileName = fileName;
        std::lock_guard lock(core->state);
        core->source = std::move(source);
        core->format = format;
        core->options = traits.defaults.Clone();
        core->fileName = fileName;
        return true;
    });
}

// Unlike CreateAsync, this resets before checking anything, so a failed open also closes the
// previous archive.
QCoro::Task<bool> Archive::OpenAsync(IRandomAccessStreamPtr stream, IOpenArchiveHandlerPtr handler)
{
    auto core = _core;
    return RunOnEngine([core, stream, handler]() -> bool {
        std::lock_guard op(core->operation);
        core->Reset();
        return detail::OpenArchive(*core, stream, handler);
    });
}

QCoro::Task<IArchiveFolderPtr> Archive::ReadAsync(IReadArchiveHandlerPtr handler)
{
    auto core = _core;
    return RunOnEngine([core, handler]() -> IArchiveFolderPtr {
        std::lock_guard op(core->operation);
        auto source = core->Source();
        if (!source)
            throw platform::PlatformError(errors::NotOpen, QStringLiteral("No archive is open."));
        // The reading runs without the state lock, so property calls are not held up by a long
        // read. If it throws, the previously stored tree stays in place.
        auto tree = detail::ReadTree(*source, handler);
        std::lock_guard lock(core->state);
        core->tree = tree;
        return tree->root;
    });
}

QCoro::Task<bool> Archive::ExtractAsync(std::vector<IArchiveItemPtr> items, IExtractArchiveDelegatePtr delegate)
{
    auto core = _core;
    return RunOnEngine([core, items = std::move(items), delegate]() -> bool {
        std::lock_guard op(core->operation);
        auto source = core->Source();
        auto tree = core->Tree();
        // Extraction does not read a missing tree itself, as updates do; the caller must have
        // finished ReadAsync.
        if (!source || !tree)
            throw platform::PlatformError(errors::NotOpen, QStringLiteral("No archive is open, or its entries were not read."));
        return detail::ExtractEntries(*source, *tree, items, delegate);
    });
}

QCoro::Task<UpdateResult> Archive::AddAsync(std::vector<IArchiveAddablePtr> items, IUpdateArchiveDelegatePtr delegate,
                                            IRandomAccessStreamPtr output)
{
    auto core = _core;
    return RunOnEngine([core, items = std::move(items), delegate, output]() -> UpdateResult {
        std::lock_guard op(core->operation);
        // PrepareUpdate gets an empty list because new items are not entries of the tree, so their
        // null check has to be done here.
        for (const auto& a : items)
            if (!a)
                throw platform::ArgumentNullException(QStringLiteral("item"));
        auto setup = detail::PrepareUpdate(*core, delegate, output, {});
        return setup.updater->Add(setup.context, items);
    });
}

QCoro::Task<UpdateResult> Archive::DeleteAsync(std::vector<IArchiveItemPtr> items, IUpdateArchiveDelegatePtr delegate,
                                               IRandomAccessStreamPtr output)
{
    auto core = _core;
    return RunOnEngine([core, items = std::move(items), delegate, output]() -> UpdateResult {
        std::lock_guard op(core->operation);
        auto setup = detail::PrepareUpdate(*core, delegate, output, items);
        return setup.updater->Delete(setup.context, items);
    });
}

QCoro::Task<UpdateResult> Archive::RenameItem(IArchiveItemPtr item, QString newName, IUpdateArchiveDelegatePtr delegate,
                                              IRandomAccessStreamPtr output)
{
    auto core = _core;
    return RunOnEngine([core, item, newName, delegate, output]() -> UpdateResult {
        std::lock_guard op(core->operation);
        if (!item)
            throw platform::ArgumentNullException(QStringLiteral("item"));
        // Checked before PrepareUpdate, which may have to read the whole tree first.
        detail::CheckNewName(newName);
        auto setup = detail::PrepareUpdate(*core, delegate, output, {item});
        return setup.updater->Rename(setup.context, item, newName);
    });
}

QCoro::Task<UpdateResult> Archive::MoveAsync(std::vector<IArchiveItemPtr> items, IArchiveFolderPtr target,
                                             IUpdateArchiveDelegatePtr delegate, IRandomAccessStreamPtr output)
{
    auto core = _core;
    return RunOnEngine([core, items = std::move(items), target, delegate, output]() -> UpdateResult {
        std::lock_guard op(core->operation);
        if (!target)
            throw platform::ArgumentNullException(QStringLiteral("target"));
        // The target must belong to the current tree too, so it joins the list to be checked:
        // moving two entries checks three. The updater still gets the original list, without the
        // target among the entries to move.
        auto all = items;
        all.push_back(target);
        auto setup = detail::PrepareUpdate(*core, delegate, output, all);
        return setup.updater->Move(setup.context, items, target);
    });
}

QCoro::Task<bool> Archive::CloseAsync()
{
    auto core = _core;
    return RunOnEngine([core]() -> bool {
        std::lock_guard op(core->operation);
        // Taken before Reset, which drops the source. Closing waits for a running operation to
        // finish and does not cancel it.
        const bool wasOpen = core->Source() != nullptr;
        core->Reset();
        return wasOpen;
    });
}

CompressorDescription Archive::CompressionDescription() const
{
    std::lock_guard lock(_core->state);
    return detail::TraitsOf(_core->format).description;
}

CompressionOptionsPtr Archive::Options() const
{
    std::lock_guard lock(_core->state);
    // The defaults are stored, not just returned, so repeated calls give the same object and the
    // caller's changes to it last. Setting null options therefore brings back the format's
    // defaults on the next call.
    if (!_core->options)
        _core->options = detail::TraitsOf(_core->format).defaults.Clone();
    return _core->options;
}

void Archive::Options(CompressionOptionsPtr options)
{
    std::lock_guard lock(_core->state);
    _core->options = std::move(options);
}

// Repeats the conditions of PrepareUpdate and must change together with them, or callers would be
// offered updates that then throw. An updater is created and discarded just to learn whether the
// format has a writer.
bool Archive::UpdateEnabled() const
{
    std::lock_guard lock(_core->state);
    const auto& traits = detail::TraitsOf(_core->format);
    const bool namesReadable = !_core->headersEncrypted || (_core->source && _core->source->sevenZip && _core->source->password);
    return _core->source && traits.updateEnabled && namesReadable && _core->source->volumes.size() == 1
           && detail::CreateUpdater(_core->format) != nullptr;
}

bool Archive::SingleFileFormat() const
{
    std::lock_guard lock(_core->state);
    return detail::TraitsOf(_core->format).singleFile;
}

bool Archive::HasItemPath() const
{
    std::lock_guard lock(_core->state);
    // False while nothing is open. SingleFileFormat and SupportsPasswordKey do not look at the
    // source and answer from the stored format alone.
    return _core->source && detail::TraitsOf(_core->format).hasItemPath;
}

bool Archive::HeadersEncrypted() const
{
    std::lock_guard lock(_core->state);
    return _core->headersEncrypted;
}

bool Archive::SupportsPasswordKey() const
{
    std::lock_guard lock(_core->state);
    return detail::TraitsOf(_core->format).supportsPassword;
}

uint64_t Archive::TotalFilesCount() const
{
    std::lock_guard lock(_core->state);
    return _core->tree ? _core->tree->totalFiles : 0;
}

uint64_t Archive::TotalUnpackedSize() const
{
    std::lock_guard lock(_core->state);
    return _core->tree ? _core->tree->totalUnpacked : 0;
}

double Archive::CompressionRatio() const
{
    std::lock_guard lock(_core->state);
    // Also keeps the division below from dividing by zero, as with an archive of empty files.
    // Otherwise a 25 MB source holding 100 MB gives 0.25, and a value above 1 means the archive is
    // larger than its contents.
    if (!_core->tree || !_core->source || _core->tree->totalUnpacked == 0)
        return 0.0;
    return static_cast<double>(_core->source->TotalSize()) / static_cast<double>(_core->tree->totalUnpacked);
}

} // namespace vestrel
