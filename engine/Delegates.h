#pragma once
// The callback interfaces the operations layer implements, and the answers exchanged with them.
//
// Every callback is called on an engine thread, never on the thread that started the operation,
// and may block (for example while the user answers a dialog). Callbacks of one operation are
// never called concurrently. An exception thrown by a callback ends the operation with that
// exception (a file given a stream still gets OperationFinished(false) first); it never reaches
// libarchive.
//
// Order of calls, for every operation with a progress delegate: `SetItemsCount` once and first,
// then `SetTotal`, then `SetDone` often (at least every 64 KiB of data and every entry), so a
// Cancel answer is seen within a fraction of a second, even inside one large entry. A Cancel
// answer from any callback stops the operation; the operation's task then ends with
// platform::OperationCanceledException, never with a failure result.
#include "engine/ArchiveItems.h"
#include "platform/storage/IRandomAccessStream.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace vestrel {

enum class DelegateResult : int32_t {
    DelegateResultSuccess = 0,
    DelegateResultCancel = 1,
    DelegateResultSkip = 2,
    DelegateResultRetry = 3,
};

enum class UpdateResult : int32_t {
    Succeeded = 0,
    Failed = 1,
    NothingToUpdate = 2,
};

enum class ExtractionError : int32_t {
    ExtractionErrorWrongData = 0,
    ExtractionErrorWrongPassword = 1,
    ExtractionErrorUnsupportedMethod = 2,
    ExtractionErrorCRCCheckFailed = 3,
};

enum class PathConflictResolution : int32_t {
    PathConflictResolutionOverwrite = 0,
    PathConflictResolutionSkip = 1,
    PathConflictResolutionCancel = 2,
    PathConflictResolutionRetry = 3,
    PathConflictResolutionAutorename = 4,
};

// A virtual base of the delegate interfaces, so one progress implementation (the operations
// layer's base delegate) serves all of them.
class IProgressDelegate {
public:
    virtual ~IProgressDelegate() = default;
    // The number of items the operation works on (entries selected, addables, entries deleted...).
    virtual void SetItemsCount(uint32_t count) = 0;
    // The total amount of work in bytes.
    virtual DelegateResult SetTotal(uint64_t total) = 0;
    // The bytes done so far; never more than the total.
    virtual DelegateResult SetDone(uint64_t done) = 0;
};

// Answers the engine while it opens or creates an archive.
class IOpenArchiveHandler {
public:
    virtual ~IOpenArchiveHandler() = default;
    virtual QString GetExtension() = 0;
    virtual QString GetFileName() = 0;
    virtual QString GetFileFullPath() = 0;
    virtual uint64_t GetFileLength() = 0;
    // Asked only for an archive whose names are encrypted, and only when its reader can decrypt
    // them: a 7z (our own reader), once per open. Cancel cancels the open; a wrong password fails
    // it with errors::WrongPassword. RAR archives with encrypted names are refused with
    // errors::UnsupportedContent without asking.
    virtual DelegateResult GetPassword(QString& password) = 0;
    // The volume named `fileName` (a file name in the folder of the first volume). Asked for each
    // further volume in turn until no stream comes back; a Cancel answer also ends the set.
    virtual DelegateResult GetSubStream(const QString& fileName,
                                        platform::storage::IRandomAccessStreamPtr& inputStream) = 0;
    // Once at the end of every open, after the password (if any) was tried.
    virtual void OnOperationEnded(bool success) = 0;
};

// Progress of reading the entry tree (total and done are bytes of the archive stream).
class IReadArchiveHandler : public virtual IProgressDelegate {
};

// Implemented beside an extract delegate: asked before an encrypted entry is decoded.
class IRequestPasswordDelegate {
public:
    virtual ~IRequestPasswordDelegate() = default;
    virtual DelegateResult GetPassword(const IArchiveItemPtr& entry, QString& password) = 0;
};

// Answers the engine while it extracts. For each entry, parents before children:
// folders get `CreateFolder`; files get `GetOutputStreamForEntry`, then (when encrypted and the
// delegate also implements IRequestPasswordDelegate) `GetPassword`, then the data is written;
// a failing entry gets `HandleError` (a Retry answer asks for the password again and writes the
// entry again from its start into the same stream); every file that was given a stream gets
// `OperationFinished` exactly once, before the next entry starts.
// `relativePath` is a native relative path ("/"-separated) of the entry below the folder being
// extracted into: relative to the parent of the selected entry it came from. It never climbs out.
class IExtractArchiveDelegate : public virtual IProgressDelegate {
public:
    // Success with a stream: write the entry there. Success without a stream, or Skip: the entry is
    // skipped. Cancel: the extraction stops.
    virtual DelegateResult GetOutputStreamForEntry(const IArchiveItemPtr& entry, const QString& relativePath,
                                                   platform::storage::IRandomAccessStreamPtr& outStream) = 0;
    virtual DelegateResult CreateFolder(const IArchiveItemPtr& entry, const QString& relativePath) = 0;
    virtual void OperationFinished(const IArchiveItemPtr& entry, bool succeeded) = 0;
    // Retry: try the entry again from its start (the password is asked again); Skip or Success:
    // leave the entry and go on with the next one; Cancel: stop the extraction.
    virtual DelegateResult HandleError(const IArchiveItemPtr& entry, ExtractionError error) = 0;
};

// Implemented beside an update delegate: asked when the options ask for encryption. Skip writes the
// entries unencrypted; an empty password with Success is refused (the update fails).
class IProvidePasswordDelegate {
public:
    virtual ~IProvidePasswordDelegate() = default;
    virtual DelegateResult ProvidePassword(QString& password) = 0;
};

// Implemented beside an extract delegate that places the entries that are not plain files itself:
// symbolic links, devices, fifos, sockets, and hard links that name no earlier file of the
// archive (a hard link to one gets a copy of its data as usual). Asked once for each such entry,
// with no stream, after every folder and file of the extraction has been written, so no entry is
// ever written through a link placed here. `linkTarget` is the link's target as stored (empty
// for the other kinds). Cancel stops the extraction; any other answer goes on, and the entry does
// not count as failed. Without this interface such entries go to HandleError as
// ExtractionErrorUnsupportedMethod, in archive order, and count as failed.
class IExtractSpecialEntryDelegate {
public:
    virtual ~IExtractSpecialEntryDelegate() = default;
    virtual DelegateResult ExtractSpecialEntry(const IArchiveItemPtr& entry, const QString& relativePath, EntryKind kind,
                                               const QString& linkTarget) = 0;
};

class IUpdateArchiveDelegate : public virtual IProgressDelegate {
public:
    // An added path equals the path of an existing entry, or of an entry added before in the same
    // call (a folder that earlier added paths run through counts). Then `existingItem` stands for
    // that added entry: it has its path, kind and the times of its addable, but no parent and no
    // children, and no operation takes it. The answers mean the same either way: Overwrite drops
    // the entry there with everything below it, Skip leaves the new one (and, for a folder, all
    // that the call adds below it) out, Autorename gives the new one a free name.
    virtual PathConflictResolution ResolvePathConflict(const IArchiveAddablePtr& newItem,
                                                       const IArchiveItemPtr& existingItem) = 0;
    // A folder that an added path needs is a file entry in the archive, or a file added before in
    // the same call (then `existingItem` stands for that file, as above); the addable is left out.
    virtual void OnIntermediateFolderConflict(const IArchiveItemPtr& existingItem) = 0;
};

using IOpenArchiveHandlerPtr = std::shared_ptr<IOpenArchiveHandler>;
using IReadArchiveHandlerPtr = std::shared_ptr<IReadArchiveHandler>;
using IExtractArchiveDelegatePtr = std::shared_ptr<IExtractArchiveDelegate>;
using IUpdateArchiveDelegatePtr = std::shared_ptr<IUpdateArchiveDelegate>;

} // namespace vestrel
