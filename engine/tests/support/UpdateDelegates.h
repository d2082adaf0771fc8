#pragma once
// The update tests' delegate and addable: a delegate that overwrites on every conflict, counts
// its progress calls (and cancels at a chosen one) and provides a password when it has one; a
// local file or folder added under an archive path.
#include "engine/Delegates.h"
#include "engine/update/FileStream.h"

#include <QFileInfo>
#include <QString>

namespace updatetest {

using vestrel::DelegateResult;

class UpdateDelegate final : public vestrel::IUpdateArchiveDelegate, public vestrel::IProvidePasswordDelegate {
public:
    void SetItemsCount(uint32_t) override {}
    DelegateResult SetTotal(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    DelegateResult SetDone(uint64_t) override
    {
        ++doneCalls;
        return cancelAfter > 0 && doneCalls >= cancelAfter ? DelegateResult::DelegateResultCancel : DelegateResult::DelegateResultSuccess;
    }
    vestrel::PathConflictResolution ResolvePathConflict(const vestrel::IArchiveAddablePtr&, const vestrel::IArchiveItemPtr&) override
    {
        return vestrel::PathConflictResolution::PathConflictResolutionOverwrite;
    }
    void OnIntermediateFolderConflict(const vestrel::IArchiveItemPtr&) override {}
    DelegateResult ProvidePassword(QString& out) override
    {
        ++passwordRequests;
        if (password.isEmpty())
            return DelegateResult::DelegateResultSkip;
        out = password;
        return DelegateResult::DelegateResultSuccess;
    }
    QString password;
    int passwordRequests = 0;
    int doneCalls = 0;
    int cancelAfter = 0;
};

class LocalFile final : public vestrel::IArchiveAddable {
public:
    LocalFile(QString archivePath, QString localPath, bool folder = false)
        : _path(std::move(archivePath)), _local(std::move(localPath)), _folder(folder)
    {
    }
    QString Name() const override { return _path.section(QLatin1Char('\\'), -1); }
    uint64_t Length() const override { return _folder ? 0 : static_cast<uint64_t>(QFileInfo(_local).size()); }
    uint64_t CompressedLength() const override { return 0; }
    QDateTime DateModified() const override { return QFileInfo(_local).lastModified().toUTC(); }
    QDateTime DateCreated() const override { return {}; }
    QDateTime DateAccessed() const override { return {}; }
    QString Path() const override { return _path; }
    bool IsFolder() const override { return _folder; }
    // None for a folder, and for a file that cannot be opened (the engine then asks the delegate).
    platform::storage::IRandomAccessStreamPtr GetInputStream() override
    {
        if (_folder)
            return nullptr;
        try {
            return vestrel::update::FileStream::OpenRead(_local);
        } catch (...) {
            return nullptr;
        }
    }

private:
    QString _path;
    QString _local;
    bool _folder;
};

} // namespace updatetest
