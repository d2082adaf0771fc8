#pragma once
// The engine's callbacks while it extracts entries into a folder: output files (asking about
// name collisions, shortening names that are too long, offering retry when a file cannot be
// created), folders, passwords and errors of entries, and the list of items written.
//
// A file that exists and is to be overwritten is never touched before the entry is complete:
// the entry is written beside it under a hidden temporary name, flushed, and renamed over it
// only when the engine reports the entry as succeeded. A failed, skipped or cancelled entry
// leaves the original as it was; a new file of a failed entry is deleted.
//
// A small entry that becomes a new file in a plain folder is collected in memory and handed to a
// DeferredFileWriter when the engine reports it as succeeded; its file is written on the writer's
// threads while the engine goes on. A path still with the writer counts as existing, so a second
// entry of that name meets the collision question. A file the writer could not write is written
// again the direct way at the next entry (asking as any file is), and the owner's
// FinishDeferredFiles waits for them all before the extraction counts as done.
#include "archive_ops/BaseOperationDelegate.h"
#include "archive_ops/PasswordProvider.h"
#include "archive_ops/PathCollisionResolver.h"
#include "archive_ops/ProblemSolution.h"

#include "engine/Delegates.h"
#include "platform/storage/DeferredFileWriter.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/storage/StorageFolder.h"

#include <QSet>
#include <memory>

#include <QString>
#include <exception>
#include <vector>

namespace archive_ops {

class ExtractDelegate final : public BaseOperationDelegate,
                              public vestrel::IExtractArchiveDelegate,
                              public vestrel::IRequestPasswordDelegate,
                              public vestrel::IExtractSpecialEntryDelegate {
public:
    // Creates one output file and its stream.
    class OutStreamProvider {
    public:
        // This system's limits, in bytes of the UTF-8 name: a name (NAME_MAX) and a whole path
        // (PATH_MAX less its terminating null).
        static constexpr int MaxNameBytes = 255;
        static constexpr int MaxPathBytes = 4095;

        OutStreamProvider(ExtractDelegate* extractDelegate, QString path);

        // The stream of the new file, or none (Result says whether to skip or cancel).
        platform::storage::IRandomAccessStreamPtr Get();

        vestrel::DelegateResult Result = vestrel::DelegateResult::DelegateResultSuccess;
        platform::storage::StorageFilePtr File;
        // Set when File is written beside an existing file that it replaces at the end.
        QString ReplaceTarget;

        const platform::storage::StorageFolderPtr& Folder() const;
        const PathCollisionResolverPtr& CollisionResolver() const;
        // The relative path, after any shortening.
        const QString& Path() const { return _path; }

        // Shortens the file name of a path that is over a limit: cut at the byte limit on a
        // character boundary, its extension kept. False when nothing is over the limit or the
        // folders on the way are (they are not renamed). Public for the tests of the limits.
        bool AutorenameToFitPathLimit();

    private:
        platform::storage::StorageFilePtr CreateFile();
        ProblemSolution GetErrorSolution(const std::exception_ptr& error);
        void ApplyErrorSolution(ProblemSolution solution);
        ProblemSolution SolveCannotCreateFileProblem();
        ProblemSolution SolvePathLimitExceededError();

        ExtractDelegate* _extractDelegate;
        QString _path;
        platform::storage::CreationCollisionOption _option;
        bool _retry = false;
    };

    // The largest entry collected in memory for the deferred writer.
    static constexpr uint64_t DeferredFileLimit = 1u << 20;

    ExtractDelegate(platform::storage::StorageFolderPtr folder, std::shared_ptr<IArchiveOperationProgress> progressHandler,
                    PasswordProviderPtr passwordProvider, bool tempFolder);
    ~ExtractDelegate() override;

    void SetItemsCount(uint32_t count) override;
    vestrel::DelegateResult GetOutputStreamForEntry(const vestrel::IArchiveItemPtr& entry, const QString& relativePath,
                                                    platform::storage::IRandomAccessStreamPtr& outStream) override;
    vestrel::DelegateResult CreateFolder(const vestrel::IArchiveItemPtr& entry, const QString& relativePath) override;
    void OperationFinished(const vestrel::IArchiveItemPtr& entry, bool succeeded) override;
    vestrel::DelegateResult HandleError(const vestrel::IArchiveItemPtr& entry, vestrel::ExtractionError error) override;
    vestrel::DelegateResult GetPassword(const vestrel::IArchiveItemPtr& entry, QString& password) override;
    // A symbolic link whose target stays inside the target folder is created as a link (name
    // collisions and failures are asked about as for files); one that leads out (an absolute
    // target, or one climbing above the folder), a device, pipe or socket, and a hard link that
    // names no file of the archive are left out and counted.
    vestrel::DelegateResult ExtractSpecialEntry(const vestrel::IArchiveItemPtr& entry, const QString& relativePath,
                                                vestrel::EntryKind kind, const QString& linkTarget) override;

    // Whether a link at `relativePath` (below the target folder) with `target` resolves inside
    // the folder whatever the links in it: a relative target whose ".." parts all come first and
    // climb no higher than the folder.
    static bool LinkStaysInside(const QString& relativePath, const QString& target);
    // The entries left out because this system's folders cannot take them here.
    int LeftOutCount() const { return _leftOut; }
    // True when every entry that failed was skipped by the user's own answer.
    bool EveryFailureWasAnswered() const { return !_failureUnanswered; }

    // ReplaceExisting into a temporary folder, else FailIfExists.
    platform::storage::CreationCollisionOption GetCreationOption() const;
    // The native path of a relative path under the target folder.
    QString GetFullItemPath(const QString& relativePath) const;

    // Waits until every deferred file is on disk. With `answerFailures`, a file that could not be
    // written is written again the direct way, asking as any file is (a Cancel answer throws the
    // cancellation, a failing write its error); without, it is only left out of the results. Called
    // off the UI thread, after the engine's last callback. The writer itself is for tests to replace
    // how a file is written.
    void FinishDeferredFiles(bool answerFailures);
    platform::storage::DeferredFileWriter& Writer() { return *_writer; }

    // The files written and the folders created, in the order the engine finished them.
    const std::vector<platform::storage::IStorageItemPtr>& Results() const { return _results; }

private:
    friend class OutStreamProvider;
    void DiscardCurrent();
    // The cannot-create question for `relativePath`: Retry, Skip (several items) or Cancel.
    ProblemSolution AskCannotCreate(const QString& relativePath);
    vestrel::DelegateResult CreateLink(const QString& relativePath, const QString& target);
    // A memory stream for an entry the deferred writer can take, or none.
    std::shared_ptr<platform::storage::InMemoryRandomAccessStream> DeferredStream(const vestrel::IArchiveItemPtr& entry,
                                                                                  const QString& relativePath);
    // Whether `folder` (a full path) is a real folder below the target, no link on the way.
    bool IsPlainFolder(const QString& folder);
    void AnswerDeferredFailures(std::vector<platform::storage::DeferredFileWriter::Failure> failures, bool rewrite);
    // Gives a complete file its mode, puts it in place and lists it; throws when that fails.
    void CompleteFile(const platform::storage::StorageFilePtr& file, platform::storage::IRandomAccessStreamPtr stream,
                      const QString& replaceTarget, uint32_t permissions);

    platform::storage::IRandomAccessStreamPtr _outStream;
    platform::storage::StorageFilePtr _currentFile;
    QString _currentReplaceTarget;
    uint32_t _currentPermissions = 0;
    bool _tempFolderDestination;
    platform::storage::StorageFolderPtr _extractFolder;
    PasswordProviderPtr _passwordProvider;
    bool _encryptedEntry = false;
    PathCollisionResolverPtr _collisionResolver;
    std::vector<platform::storage::IStorageItemPtr> _results;
    int _leftOut = 0;
    bool _failureUnanswered = false;
    std::unique_ptr<platform::storage::DeferredFileWriter> _writer;
    std::shared_ptr<platform::storage::InMemoryRandomAccessStream> _deferredStream;
    QString _deferredPath;
    QString _canonicalFolder;
    QSet<QString> _plainFolders;
};

} // namespace archive_ops
