/*
 * Receives entries from the archive library during extraction and puts them on disk below
 * _extractFolder, asking the user when something stands in the way. GetOutputStreamForEntry offers
 * a stream and OperationFinished settles what was written to it, so state such as _currentFile,
 * _outStream, _deferredStream and _currentPermissions describes one entry at a time. Small files
 * with plain paths are collected in memory and handed to _writer; the others are written directly
 * through OutStreamProvider. Paths enter _results before _writer has confirmed them, so
 * FinishDeferredFiles must run at the end to withdraw or rewrite those that failed.
 */
#include "archive_ops/ExtractDelegate.h"

#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/ResourceTexts.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/threading/BlockingWait.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <utility>

namespace archive_ops {

using platform::storage::CreationCollisionOption;
using platform::storage::FileAccessMode;
using platform::storage::DeferredFileWriter;
using platform::storage::InMemoryRandomAccessStream;
using platform::storage::IRandomAccessStreamPtr;
using platform::storage::StorageDeleteOption;
using platform::storage::StorageFile;
using platform::storage::StorageFilePtr;
using platform::storage::StorageFolderPtr;
using platform::threading::BlockingWait;
using vestrel::DelegateResult;

namespace {

Q_LOGGING_CATEGORY(lcExtract, "calvane.archive_ops.extract")

QString Text(const QString& key)
{
    return ResourceTexts().GetString(key);
}

// A composite format of a resource text; the bare text when the format is broken.
template <typename... A>
QString FormatText(const QString& key, const A&... args)
{
    const QString format = Text(key);
    try {
        return platform::Format(format, args...);
    } catch (...) {
        qCWarning(lcExtract) << "The text" << key << "is not a valid format";
        return format;
    }
}

// Extraction stops here until the user has answered. An exception from the dialog passes through,
// so each caller catches it and picks its own fallback answer.
ProblemSolution AskError(const QString& title, const QString& text, std::vector<ProblemSolution> buttons)
{
    auto asking = ArchiveUtils::ShowErrorMessage(title, text, std::move(buttons));
    return BlockingWait(std::move(asking));
}

// The text before the last separator; empty when there is none or it is the first character.
QString GetDirectoryName(const QString& path)
{
    // Both separators count. "a/b/c.txt" gives "a/b", while "c.txt" (slash is -1) and "/c.txt"
    // (slash is 0) give an empty text.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return slash <= 0 ? QString() : path.left(slash);
}

// Without a separator the whole text is the name; a path that ends in a separator gives an empty
// name.
QString FileNamePart(const QString& path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The last extension of a path's file name, with its point; empty when there is none.
QString ExtensionWithPoint(const QString& path)
{
    const QString name = FileNamePart(path);
    // Only the last point counts: "a.tar.gz" gives ".gz". A name such as ".profile" is all
    // extension, which leaves AutorenameToFitPathLimit no stem to shorten.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

// An empty dir gives the bare name, so a relative path stays relative. An empty name still gets
// the separator: "/out" and "" give "/out/", which AnswerDeferredFailures uses as the prefix to
// strip.
QString JoinPath(const QString& dir, const QString& name)
{
    if (dir.isEmpty())
        return name;
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

// A short hidden name beside the target for a file being written that replaces it.
QString AsideName()
{
    // Sixty-four random bits are written as 16 hexadecimal digits, padded with zeros, so the name
    // has a fixed length. The caller still creates the file with FailIfExists, so a chance match
    // cannot overwrite anything.
    return QStringLiteral(".calvane-%1.partial").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// Gives an extracted file the permission bits its entry stores, as the user's mask allows; never
// setuid, setgid or sticky. Entries that store none keep the mode the file was created with.
void ApplyPermissions(const QString& path, uint32_t stored)
{
    // Zero stands for an entry that stores no bits, so an entry whose bits really are 0 is treated
    // the same way.
    if (stored == 0)
        return;
    // The mask is applied by hand because chmod, unlike file creation, does not apply it. With
    // stored bits 06775 and a mask of 022, the result is 0755.
    const mode_t mode = static_cast<mode_t>(stored & 0777u & ~DeferredFileWriter::ProcessUmask());
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        qCInfo(lcExtract) << "Cannot set the permissions of" << path;
}

// The item itself (a link not followed) is a folder.
bool IsFolderOnDisk(const QString& path)
{
    struct stat st {};
    // lstat looks at a link itself, so a link to a folder gives false, as does a path that cannot
    // be looked at.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// ---- OutStreamProvider -------------------------------------------------------------------------

ExtractDelegate::OutStreamProvider::OutStreamProvider(ExtractDelegate* extractDelegate, QString path)
    : _extractDelegate(extractDelegate), _path(std::move(path)), _option(extractDelegate->GetCreationOption())
{
}

// The provider keeps a plain pointer to its delegate and must not outlive it; both places that
// create one keep it as a local variable.
const StorageFolderPtr& ExtractDelegate::OutStreamProvider::Folder() const
{
    return _extractDelegate->_extractFolder;
}

// The resolver is looked up in the delegate at each question and not kept, because SetItemsCount
// puts a new one in its place.
const PathCollisionResolverPtr& ExtractDelegate::OutStreamProvider::CollisionResolver() const
{
    return _extractDelegate->_collisionResolver;
}

// Creates the file the entry is written to, which need not be the file it ends up as. When
// ReplaceTarget is set afterwards, the returned file is a temporary one and CompleteFile has to
// move it over that path.
StorageFilePtr ExtractDelegate::OutStreamProvider::CreateFile()
{
    ReplaceTarget.clear();
    if (_option != CreationCollisionOption::ReplaceExisting)
        return Folder()->CreateFile(_path, _option);
    // A new name is simply taken; an existing file is replaced only once the entry is complete.
    try {
        return Folder()->CreateFile(_path, CreationCollisionOption::FailIfExists);
    } catch (const platform::PlatformError& e) {
        if (e.Code() != platform::hresult::AlreadyExists)
            throw;
    }
    // A folder cannot be replaced by a file. The error thrown here has a code other than
    // AlreadyExists, so it leads to the cannot-create question and not to the collision question,
    // whose Overwrite answer would end up here again.
    const auto existing = Folder()->TryGetItem(_path);
    if (existing && !existing->IsOfType(platform::storage::StorageItemTypes::File))
        throw platform::PlatformError(platform::hresult::E_AccessDenied,
                                      QStringLiteral("\"%1\" is a folder, not a file.").arg(_extractDelegate->GetFullItemPath(_path)));
    const QString dir = GetDirectoryName(_path);
    // The temporary file is made in the target's own folder, so taking the target's place later is
    // a move within one folder.
    StorageFilePtr aside = Folder()->CreateFile(JoinPath(dir, AsideName()), CreationCollisionOption::FailIfExists);
    ReplaceTarget = _extractDelegate->GetFullItemPath(_path);
    return aside;
}

// Tries to create and open the file until that works or an answer ends the attempts. Answers act
// through the provider's state: _option or _path changes and _retry asks for another round. A null
// return means no file is left from this call, and Result tells the caller whether to skip or
// cancel.
IRandomAccessStreamPtr ExtractDelegate::OutStreamProvider::Get()
{
    for (;;) {
        _retry = false;
        File.reset();
        try {
            File = CreateFile();
            try {
                return File->Open(FileAccessMode::ReadWrite);
            } catch (...) {
                // The file was made but cannot be written: it goes, and the failure is answered
                // like any other.
                const auto made = File;
                File.reset();
                ReplaceTarget.clear();
                try {
                    made->Delete(StorageDeleteOption::PermanentDelete);
                } catch (...) {
                }
                // The inner handler has ended by now, so this rethrows the failure to open the
                // file, not a failure to delete it.
                throw;
            }
        } catch (...) {
            File.reset();
            ReplaceTarget.clear();
            ApplyErrorSolution(GetErrorSolution(std::current_exception()));
            if (_retry)
                continue;
            return nullptr;
        }
    }
}

// Turns a failure into an answer by its code: a taken name goes to the collision resolver, a name
// or path that is too long to the shortening, and the rest to the cannot-create question. If the
// collision question itself fails, the entry is skipped and the existing file stays as it is.
ProblemSolution ExtractDelegate::OutStreamProvider::GetErrorSolution(const std::exception_ptr& error)
{
    const platform::HResult code = platform::HResultOf(error);
    if (code == platform::hresult::AlreadyExists) {
        try {
            auto asking = CollisionResolver()->GetSolution(_extractDelegate->GetFullItemPath(_path), true);
            return BlockingWait(std::move(asking));
        } catch (...) {
            qCWarning(lcExtract) << "The collision question failed:" << platform::MessageOf(std::current_exception());
            return ProblemSolution::Skip;
        }
    }
    if (code == platform::hresult::FileNameTooLong)
        return SolvePathLimitExceededError();
    qCInfo(lcExtract) << "Cannot create" << _path << ":" << platform::MessageOf(error);
    return SolveCannotCreateFileProblem();
}

// Translates an answer into the state that Get reads. Retry, AutoRename and Overwrite start
// another round; Skip and Cancel only set Result, after which Get returns null.
void ExtractDelegate::OutStreamProvider::ApplyErrorSolution(ProblemSolution solution)
{
    switch (solution) {
    case ProblemSolution::Retry:
        _retry = true;
        break;
    case ProblemSolution::Skip:
        Result = DelegateResult::DelegateResultSkip;
        break;
    case ProblemSolution::Cancel:
        Result = DelegateResult::DelegateResultCancel;
        break;
    case ProblemSolution::AutoRename:
        // The new option outlasts this round. After a shortening it also gives the shortened name
        // a unique form if that name is already taken.
        _option = CreationCollisionOption::GenerateUniqueName;
        _retry = true;
        break;
    case ProblemSolution::Overwrite:
        _option = CreationCollisionOption::ReplaceExisting;
        _retry = true;
        break;
    case ProblemSolution::Ok:
    case ProblemSolution::NoSolution:
        break;
    }
}

ProblemSolution ExtractDelegate::OutStreamProvider::SolveCannotCreateFileProblem()
{
    return _extractDelegate->AskCannotCreate(_path);
}

// The shortened name is already in _path when the question is asked, so an AutoRename answer needs
// nothing more than another round. For a temporary folder a name that can be shortened is used
// without asking. Skip is offered only when there are several files.
ProblemSolution ExtractDelegate::OutStreamProvider::SolvePathLimitExceededError()
{
    try {
        const bool canRename = AutorenameToFitPathLimit();
        if (_extractDelegate->_tempFolderDestination && canRename)
            return ProblemSolution::AutoRename;
        std::vector<ProblemSolution> buttons;
        if (canRename)
            buttons.push_back(ProblemSolution::AutoRename);
        if (_extractDelegate->MultipleFiles())
            buttons.push_back(ProblemSolution::Skip);
        buttons.push_back(ProblemSolution::Cancel);
        return AskError(Text(QStringLiteral("PathLimitExceededErrorTitle")),
                        FormatText(QStringLiteral("PathLimitExceededErrorText"), _path, Folder()->Path()),
                        std::move(buttons));
    } catch (...) {
        qCWarning(lcExtract) << "The path-limit question failed:" << platform::MessageOf(std::current_exception());
        return ProblemSolution::Skip;
    }
}

// Cuts the file name in _path until name and full path fit, and keeps the extension. Returns false
// with _path unchanged when nothing is over a limit or shortening the name cannot help. Sizes are
// measured in UTF-8 bytes, not in QString's UTF-16 units, so a name of accented or Asian letters
// reaches the limit with fewer characters.
bool ExtractDelegate::OutStreamProvider::AutorenameToFitPathLimit()
{
    const QString full = _extractDelegate->GetFullItemPath(_path);
    const QString name = FileNamePart(full);
    const qsizetype nameBytes = name.toUtf8().size();
    const qsizetype fullBytes = full.toUtf8().size();
    if (nameBytes <= MaxNameBytes && fullBytes <= MaxPathBytes)
        return false; // nothing over a limit: the failure was something else
    // Only the file name is shortened; a folder on the way that is over the limit stays so.
    const QString dir = full.left(full.size() - name.size());
    for (const QString& part : dir.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part.toUtf8().size() > MaxNameBytes)
            return false;
    const qsizetype dirBytes = dir.toUtf8().size();
    QString ext = ExtensionWithPoint(name);
    if (ext.toUtf8().size() >= MaxNameBytes)
        ext.clear(); // an "extension" too long for any name is cut like the rest of it
    // dir still ends with its separator, so dirBytes already includes it and the difference is
    // exactly what the path leaves for the name.
    const qsizetype limit = std::min<qsizetype>(MaxNameBytes, MaxPathBytes - dirBytes);
    const qsizetype room = limit - ext.toUtf8().size();
    // Happens when the folders alone use up the path limit or leave no more than the extension
    // needs.
    if (room <= 0)
        return false;
    const QString stem = name.left(name.size() - ext.size());
    // Whole characters only: a surrogate pair is never split.
    QString cut;
    qsizetype used = 0;
    for (qsizetype i = 0; i < stem.size();) {
        const qsizetype length = stem.at(i).isHighSurrogate() && i + 1 < stem.size() && stem.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString character = stem.mid(i, length);
        const qsizetype bytes = character.toUtf8().size();
        // With 10 bytes of room and characters of 3 bytes each, three characters are kept (9
        // bytes) and the fourth ends the loop.
        if (used + bytes > room)
            break;
        cut += character;
        used += bytes;
        i += length;
    }
    // A name made of the extension alone is not offered.
    if (cut.isEmpty())
        return false;
    _path = JoinPath(GetDirectoryName(_path), cut + ext);
    return true;
}

// ---- ExtractDelegate ---------------------------------------------------------------------------

ExtractDelegate::ExtractDelegate(StorageFolderPtr folder, std::shared_ptr<IArchiveOperationProgress> progressHandler,
                                 PasswordProviderPtr passwordProvider, bool tempFolder)
    : BaseOperationDelegate(std::move(progressHandler)), _tempFolderDestination(tempFolder),
      _extractFolder(std::move(folder)),
      _passwordProvider(passwordProvider ? std::move(passwordProvider) : std::make_shared<PasswordProvider>()),
      _collisionResolver(std::make_shared<PathCollisionResolver>(false)), _writer(std::make_unique<DeferredFileWriter>())
{
}

// Asks no questions: failures still held by the writer are answered only if FinishDeferredFiles
// was called before this.
ExtractDelegate::~ExtractDelegate()
{
    // An operation that ended without finishing its last file leaves nothing half-written; the
    // files handed to the writer are written before it goes.
    DiscardCurrent();
    _writer.reset();
}

// Tells the password provider and a new collision resolver whether several items are coming; until
// this is called the resolver is the one made for a single item. A failure is logged and keeps the
// resolver in use.
void ExtractDelegate::SetItemsCount(uint32_t count)
{
    try {
        BaseOperationDelegate::SetItemsCount(count);
        _passwordProvider->NewExtractionStarted(count > 1);
        _collisionResolver = std::make_shared<PathCollisionResolver>(count > 1);
    } catch (...) {
        qCWarning(lcExtract) << "SetItemsCount failed:" << platform::MessageOf(std::current_exception());
    }
}

// FailIfExists lets a taken name surface as an AlreadyExists error, which becomes the collision
// question. In a temporary folder existing files are replaced without asking.
CreationCollisionOption ExtractDelegate::GetCreationOption() const
{
    return _tempFolderDestination ? CreationCollisionOption::ReplaceExisting : CreationCollisionOption::FailIfExists;
}

QString ExtractDelegate::GetFullItemPath(const QString& relativePath) const
{
    return JoinPath(_extractFolder->Path(), relativePath);
}

// Chooses between the memory stream and a file on disk, and remembers what OperationFinished needs
// to complete either. When no file could be had, outStream is null and the result says whether to
// skip or cancel. Other failures while preparing the file skip the entry, but the rewriting of
// earlier files stands outside the try block, so a cancel there leaves as an exception.
DelegateResult ExtractDelegate::GetOutputStreamForEntry(const vestrel::IArchiveItemPtr& entry, const QString& relativePath,
                                                        IRandomAccessStreamPtr& outStream)
{
    outStream = nullptr;
    // Earlier files the writer could not write are written again first, in order; a cancel or a
    // failing write there ends the extraction as it would have at that file.
    if (_writer->HasFailures())
        AnswerDeferredFailures(_writer->TakeFailures(), true);
    try {
        // Drops whatever an entry that never reached OperationFinished left behind, before its
        // fields are overwritten.
        DiscardCurrent();
        // Files opened from a temporary folder are data: they never get the entry's bits (and so
        // never an execute bit).
        const auto properties = entry && !_tempFolderDestination ? entry->Properties() : nullptr;
        // Set anew for each entry, since DiscardCurrent does not clear it. Zero means that
        // CompleteFile leaves the mode alone.
        _currentPermissions = properties ? properties->Permissions() : 0;
        if (auto memory = DeferredStream(entry, relativePath)) {
            _deferredStream = memory;
            _deferredPath = GetFullItemPath(relativePath);
            outStream = memory;
            return DelegateResult::DelegateResultSuccess;
        }
        OutStreamProvider provider(this, relativePath);
        _outStream = provider.Get();
        _currentFile = _outStream ? provider.File : nullptr;
        _currentReplaceTarget = _outStream ? provider.ReplaceTarget : QString();
        outStream = _outStream;
        return provider.Result;
    } catch (...) {
        qCWarning(lcExtract) << "No output file for" << relativePath << ":" << platform::MessageOf(std::current_exception());
        DiscardCurrent();
        outStream = nullptr;
        return DelegateResult::DelegateResultSkip;
    }
}

// An existing folder is opened and also listed in _results. A failure is only logged: it is
// neither asked about nor counted in _leftOut.
DelegateResult ExtractDelegate::CreateFolder(const vestrel::IArchiveItemPtr&, const QString& relativePath)
{
    try {
        auto folder = _extractFolder->CreateFolder(relativePath, CreationCollisionOption::OpenIfExists);
        _results.push_back(folder);
    } catch (...) {
        qCInfo(lcExtract) << "Cannot create the folder" << relativePath << ":" << platform::MessageOf(std::current_exception());
    }
    return GetOperationContinueResult();
}

// Ends the entry that GetOutputStreamForEntry began. The fields are moved into locals first, so
// the delegate is ready for the next entry whatever fails below.
void ExtractDelegate::OperationFinished(const vestrel::IArchiveItemPtr&, bool succeeded)
{
    const bool encryptedEntry = _encryptedEntry;
    _encryptedEntry = false;
    if (auto memory = std::move(_deferredStream)) {
        _deferredStream.reset();
        const QString path = std::exchange(_deferredPath, QString());
        const uint32_t permissions = std::exchange(_currentPermissions, 0);
        if (!succeeded)
            return; // nothing was written
        try {
            // A password is confirmed only once an entry that asked for it has been extracted
            // successfully.
            if (encryptedEntry)
                _passwordProvider->OnPasswordDidMatch();
            // Stays without a value when the entry stores no bits, which is different from a mode
            // of 0.
            std::optional<uint32_t> mode;
            if (permissions != 0)
                mode = permissions & 0777u & ~DeferredFileWriter::ProcessUmask();
            // The tag keeps the stored bits for a direct write again.
            _writer->Submit({path, memory->ToByteArray(), mode, std::nullopt, permissions});
            // Listed although the file may not be on disk yet; AnswerDeferredFailures takes it out
            // again if the write fails. The order matters: when Submit throws, nothing is listed.
            _results.push_back(StorageFile::FromKnownPath(path));
        } catch (...) {
            qCWarning(lcExtract) << "Handing over" << path << "failed:" << platform::MessageOf(std::current_exception());
        }
        return;
    }
    // There is no file when the entry was skipped or cancelled, so nothing has to be completed or
    // deleted.
    if (!_currentFile) {
        _outStream.reset();
        return;
    }
    StorageFilePtr file = std::move(_currentFile);
    IRandomAccessStreamPtr stream = std::move(_outStream);
    const QString replaceTarget = std::move(_currentReplaceTarget);
    const uint32_t permissions = std::exchange(_currentPermissions, 0);
    _currentFile.reset();
    _outStream.reset();
    _currentReplaceTarget.clear();
    try {
        if (succeeded && !replaceTarget.isEmpty() && stream)
            stream->Flush(); // the replacement is on disk before it takes the old file's place
        // Lets go of the stream before the file is given its permissions, moved or deleted.
        stream.reset();
        if (succeeded && encryptedEntry)
            _passwordProvider->OnPasswordDidMatch();
        if (succeeded) {
            CompleteFile(file, nullptr, replaceTarget, permissions);
            return;
        }
    } catch (...) {
        qCWarning(lcExtract) << "Finishing" << file->Path() << "failed:" << platform::MessageOf(std::current_exception());
    }
    try {
        // Reached when the entry failed or could not be completed. If the entry was to replace a
        // file, this is the temporary one beside it, so the old file keeps its content.
        file->Delete(StorageDeleteOption::PermanentDelete);
    } catch (...) {
        qCWarning(lcExtract) << "Cannot delete the unfinished file" << file->Path() << ":"
                             << platform::MessageOf(std::current_exception());
    }
}

// Takes a fully written file to its final state. OperationFinished passes no stream because it has
// already flushed and released its own; AnswerDeferredFailures passes one that is still open.
void ExtractDelegate::CompleteFile(const StorageFilePtr& file, IRandomAccessStreamPtr stream, const QString& replaceTarget,
                                   uint32_t permissions)
{
    if (stream) {
        if (!replaceTarget.isEmpty())
            stream->Flush(); // the replacement is on disk before it takes the old file's place
        stream.reset();
    }
    // The bits are set before the move, so a replaced file appears under its name with its
    // permissions already in place.
    ApplyPermissions(file->Path(), permissions);
    if (!replaceTarget.isEmpty())
        file->MoveAndReplace(*StorageFile::FromKnownPath(replaceTarget));
    _results.push_back(file);
}

// Gives a memory stream only for a small file whose name is free in a folder that really lies
// below the target; otherwise null, which sends the entry the direct way. The writer asks no
// questions, so every case that could need an answer is sorted out here.
std::shared_ptr<InMemoryRandomAccessStream> ExtractDelegate::DeferredStream(const vestrel::IArchiveItemPtr& entry,
                                                                             const QString& relativePath)
{
    // Into a temporary folder files replace what is there, which the direct way does.
    if (_tempFolderDestination || !entry)
        return nullptr;
    const auto properties = entry->Properties();
    if (!properties || properties->Length() > DeferredFileLimit)
        return nullptr;
    // Only plain relative paths: anything the folder would split or refuse goes the direct way.
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char('\\')))
            return nullptr;
    const QString full = GetFullItemPath(relativePath);
    if (full.toUtf8().size() > OutStreamProvider::MaxPathBytes || parts.last().toUtf8().size() > OutStreamProvider::MaxNameBytes)
        return nullptr; // the direct way offers the shortening
    if (_writer->IsPending(full)) {
        // A second entry of this name: once the first is on disk, the direct way asks about it.
        _writer->WaitFor(full);
        return nullptr;
    }
    struct stat st {};
    // errno is read only after lstat has failed. ENOENT also covers a missing parent folder, which
    // the next check turns away.
    if (::lstat(QFile::encodeName(full).constData(), &st) == 0 || errno != ENOENT)
        return nullptr; // something is there (or cannot be looked at): asked about the direct way
    if (!IsPlainFolder(GetDirectoryName(full)))
        return nullptr;
    return InMemoryRandomAccessStream::Create();
}

// Tells whether a folder exists and is reached from the target without passing a link. Only
// positive answers are remembered, since a folder that is missing now may be created by a later
// entry.
bool ExtractDelegate::IsPlainFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    if (_plainFolders.contains(folder))
        return true;
    auto canonical = [](const QString& path) {
        char resolved[PATH_MAX];
        return ::realpath(QFile::encodeName(path).constData(), resolved) ? QFile::decodeName(resolved) : QString();
    };
    // The target itself may be reached through links, so it is resolved once and used as the base
    // for comparison.
    if (_canonicalFolder.isEmpty())
        _canonicalFolder = canonical(_extractFolder->Path());
    const QString root = _extractFolder->Path();
    if (_canonicalFolder.isEmpty() || !folder.startsWith(root))
        return false;
    // The folder resolved without links is where its path says, below the resolved target.
    const QString below = folder.mid(root.size());
    // Guards against a mere common beginning: with the root "/out", the folder "/out2" leaves "2"
    // and is refused.
    if (!below.isEmpty() && !below.startsWith(QLatin1Char('/')) && !root.endsWith(QLatin1Char('/')))
        return false;
    // If "/home/out" resolves to "/data/out", then "/home/out/a" has to resolve to "/data/out/a".
    // Were "a" a link to "b", the result would be "/data/out/b" and the folder refused. A folder
    // that cannot be resolved gives an empty text and fails as well.
    const QString expected = below.isEmpty() ? _canonicalFolder : JoinPath(_canonicalFolder, below.startsWith(QLatin1Char('/')) ? below.mid(1) : below);
    if (canonical(folder) != expected || !IsFolderOnDisk(folder))
        return false;
    _plainFolders.insert(folder);
    return true;
}

// Waits for the files handed over so far. With answerFailures false, failed files are only logged
// and taken out of _results; with true they are written again, which can ask questions and throw
// OperationCanceledException.
void ExtractDelegate::FinishDeferredFiles(bool answerFailures)
{
    AnswerDeferredFailures(_writer->Drain(), answerFailures);
}

// Withdraws each failed file from _results and, if rewrite is set, writes it again from the bytes
// the failure carries. A file that is written this time is listed anew by CompleteFile, possibly
// under another name.
void ExtractDelegate::AnswerDeferredFailures(std::vector<DeferredFileWriter::Failure> failures, bool rewrite)
{
    for (auto& failure : failures) {
        const QString path = failure.file.path;
        for (auto it = _results.rbegin(); it != _results.rend(); ++it) {
            if ((*it)->Path() == path) {
                // erase needs a forward iterator, and base() points one element past the reverse
                // one, hence the step with next. For the last element this gives end() - 1. The
                // loop must stop here because erase invalidates its iterators.
                _results.erase(std::next(it).base());
                break;
            }
        }
        qCInfo(lcExtract) << "Writing" << path << "aside failed:" << platform::MessageOf(failure.error);
        if (!rewrite)
            continue;
        // The direct way, as if the entry were extracted now: the same questions, the same errors.
        const QString prefix = GetFullItemPath(QString());
        // Gets the relative path back from the full one: with the prefix "/out/", "/out/a/b.txt"
        // becomes "a/b.txt".
        OutStreamProvider provider(this, path.mid(prefix.size()));
        IRandomAccessStreamPtr stream = provider.Get();
        if (!stream) {
            if (provider.Result == DelegateResult::DelegateResultCancel)
                throw platform::OperationCanceledException();
            continue; // skipped by the user's answer
        }
        const StorageFilePtr file = provider.File;
        try {
            stream->Write(failure.file.bytes.constData(), static_cast<size_t>(failure.file.bytes.size()));
            // The tag holds the bits as the entry stored them, because CompleteFile applies the
            // mask itself.
            CompleteFile(file, std::move(stream), provider.ReplaceTarget, static_cast<uint32_t>(failure.file.tag));
        } catch (...) {
            stream.reset();
            try {
                file->Delete(StorageDeleteOption::PermanentDelete);
            } catch (...) {
            }
            // Passes on the write error after the incomplete file is removed; failures later in
            // the list are then not handled.
            throw;
        }
    }
}

// Abandons the current entry. A memory stream has nothing on disk, so dropping it is enough.
// _currentFile was newly created for this entry, so deleting it leaves a file waiting to be
// replaced untouched.
void ExtractDelegate::DiscardCurrent()
{
    _deferredStream.reset();
    _deferredPath.clear();
    _outStream.reset();
    if (auto file = std::move(_currentFile)) {
        _currentFile.reset();
        try {
            file->Delete(StorageDeleteOption::PermanentDelete);
        } catch (...) {
        }
    }
    _currentReplaceTarget.clear();
}

// A wrong password is reported to the provider and the entry retried without a question here. For
// other errors a single file offers only Cancel, and an answer other than Cancel counts as Skip.
DelegateResult ExtractDelegate::HandleError(const vestrel::IArchiveItemPtr& entry, vestrel::ExtractionError error)
{
    try {
        if (error == vestrel::ExtractionError::ExtractionErrorWrongPassword) {
            _passwordProvider->OnPasswordDidNotMatch();
            return DelegateResult::DelegateResultRetry;
        }
        std::vector<ProblemSolution> buttons;
        if (MultipleFiles())
            buttons = {ProblemSolution::Skip, ProblemSolution::Cancel};
        else
            buttons = {ProblemSolution::Cancel};
        const ProblemSolution answer = AskError(Text(QStringLiteral("ExtractionErrorTitle")),
                                                FormatText(QStringLiteral("ExtractFileErrorText"),
                                                           entry ? ArchiveUtils::DisplayPath(entry->Path()) : QString()),
                                                std::move(buttons));
        return answer == ProblemSolution::Cancel ? DelegateResult::DelegateResultCancel : DelegateResult::DelegateResultSkip;
    } catch (...) {
        qCWarning(lcExtract) << "The extraction error question failed:" << platform::MessageOf(std::current_exception());
        // Records that an error occurred which the user could not be asked about, since the
        // returned result alone does not show it.
        _failureUnanswered = true;
        return GetOperationContinueResult();
    }
}

// Shared by files and links. Skip is offered only when there are several files, but it is also the
// answer when the question itself fails.
ProblemSolution ExtractDelegate::AskCannotCreate(const QString& relativePath)
{
    try {
        std::vector<ProblemSolution> buttons;
        if (MultipleFiles())
            buttons = {ProblemSolution::Retry, ProblemSolution::Skip, ProblemSolution::Cancel};
        else
            buttons = {ProblemSolution::Retry, ProblemSolution::Cancel};
        return AskError(Text(QStringLiteral("CannotCreateFileErrorTitle")),
                        FormatText(QStringLiteral("CannotCreateFileErrorText"), GetFullItemPath(relativePath)),
                        std::move(buttons));
    } catch (...) {
        qCWarning(lcExtract) << "The cannot-create question failed:" << platform::MessageOf(std::current_exception());
        return ProblemSolution::Skip;
    }
}

// Judges a link by its text alone, without looking at the disk. For "a/b/link" the depth is 2, so
// "../../c" is accepted and "../../../c" refused; for a link directly in the target folder even
// "../c" is refused. Empty and absolute targets are refused too.
bool ExtractDelegate::LinkStaysInside(const QString& relativePath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    // The folders above the link, below the target folder.
    const qsizetype depth = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() - 1;
    qsizetype up = 0;
    bool down = false;
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // After a step down, ".." would climb from wherever that step led (another link,
            // perhaps), which a look at the text cannot tell.
            if (down)
                return false;
            ++up;
        } else {
            down = true;
        }
    }
    return up <= depth;
}

// Places symbolic links that stay inside the target folder; other kinds, refused links and links
// that fail with an exception are logged and counted in _leftOut. Finishing the deferred files
// stands outside the try block, so a cancel there reaches the caller and is not counted as a link
// left out.
DelegateResult ExtractDelegate::ExtractSpecialEntry(const vestrel::IArchiveItemPtr&, const QString& relativePath,
                                                    vestrel::EntryKind kind, const QString& linkTarget)
{
    // Every file is on disk before a link is placed, so none is ever written through one.
    FinishDeferredFiles(true);
    try {
        if (kind == vestrel::EntryKind::SymbolicLink && LinkStaysInside(relativePath, linkTarget))
            return CreateLink(relativePath, linkTarget);
        qCInfo(lcExtract) << "Left out" << relativePath << "of kind" << static_cast<int>(kind);
    } catch (...) {
        qCWarning(lcExtract) << "Cannot place" << relativePath << ":" << platform::MessageOf(std::current_exception());
    }
    ++_leftOut;
    return GetOperationContinueResult();
}

// Creates the link, repeating with another option as the answers demand, much as
// OutStreamProvider::Get does for files. The link is not added to _results.
DelegateResult ExtractDelegate::CreateLink(const QString& relativePath, const QString& target)
{
    CreationCollisionOption option = GetCreationOption();
    for (;;) {
        ProblemSolution solution;
        try {
            _extractFolder->CreateSymbolicLink(relativePath, target, option);
            return GetOperationContinueResult();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // Checked before the collision question, so the user is not offered to overwrite a
            // folder with a link.
            if (platform::HResultOf(error) == platform::hresult::AlreadyExists && IsFolderOnDisk(GetFullItemPath(relativePath))) {
                // A folder of the link's name (made for entries below the same path) stays; the
                // link is left out.
                qCInfo(lcExtract) << "A folder is in the place of the link" << relativePath;
                ++_leftOut;
                return GetOperationContinueResult();
            }
            if (platform::HResultOf(error) == platform::hresult::AlreadyExists) {
                try {
                    auto asking = _collisionResolver->GetSolution(GetFullItemPath(relativePath), true);
                    solution = BlockingWait(std::move(asking));
                } catch (...) {
                    solution = ProblemSolution::Skip;
                }
            } else {
                qCInfo(lcExtract) << "Cannot create the link" << relativePath << ":" << platform::MessageOf(error);
                solution = AskCannotCreate(relativePath);
            }
        }
        // Each continue goes on with the surrounding loop, not the switch. Retry keeps the option,
        // while AutoRename and Overwrite change it for the following rounds.
        switch (solution) {
        case ProblemSolution::Retry:
            continue;
        case ProblemSolution::AutoRename:
            option = CreationCollisionOption::GenerateUniqueName;
            continue;
        case ProblemSolution::Overwrite:
            option = CreationCollisionOption::ReplaceExisting;
            continue;
        case ProblemSolution::Cancel:
            return DelegateResult::DelegateResultCancel;
        default:
            // A link skipped by an answer is not counted in _leftOut, unlike one left out without
            // asking.
            return GetOperationContinueResult(); // skipped
        }
    }
}

// Passes on the provider's password together with its result. If the prompt fails, the password is
// emptied and the entry skipped.
DelegateResult ExtractDelegate::GetPassword(const vestrel::IArchiveItemPtr& entry, QString& password)
{
    password.clear();
    try {
        // Set before asking and kept until OperationFinished, which uses it to tell the provider
        // that the password matched.
        _encryptedEntry = true;
        auto asking = _passwordProvider->GetDecryptPasswordAsync(entry ? entry->Name() : QString());
        const PasswordDelegateResult answer = BlockingWait(std::move(asking));
        password = answer.Password;
        return answer.Result;
    } catch (...) {
        qCWarning(lcExtract) << "The password prompt failed:" << platform::MessageOf(std::current_exception());
        password.clear();
        return DelegateResult::DelegateResultSkip;
    }
}

} // namespace archive_ops
