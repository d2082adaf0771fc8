/*
 * Runs the file pickers, keeps one chosen archive reachable through a stored access token and
 * turns caught exceptions into dialogs. Opening or creating an archive writes the token that
 * LoadCurrentArchiveFile reads back and ClearCurrentArchiveFile deletes; OpenFiles leaves it
 * alone. The two reporting paths share one shape: a plain function starts a coroutine and drops
 * its task, and the coroutine filters out cancellations, picks a title and message, awaits the
 * dialog and logs what that throws. They differ in the dialog they use and in how they choose the
 * text.
 */
#include "shell/Tools.h"

#include "archive_ops/ArchiveOperationException.h"
#include "archive_ops/ArchiveUtils.h"
#include "engine/Errors.h"
#include "platform/appdata/AccessCache.h"
#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/storage/pickers/FileOpenPicker.h"
#include "platform/storage/pickers/FileSavePicker.h"
#include "shell/UniversalTools.h"

#include <QDebug>
#include <QFile>

namespace shell {

using platform::storage::StorageApplicationPermissions;
using platform::storage::StorageFilePtr;

namespace {
QString Text(const QString& key) { return platform::resources::ResourceLoader::GetForCurrentView()->GetString(key); }

// An exception_ptr can be examined only by rethrowing it, so the type test is a catch clause. `e`
// must not be null, since rethrowing a null pointer is undefined; both callers test `!e` first.
bool IsCancellation(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const platform::OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// ERROR_INVALID_DATA and the engine's damaged-archive error: the file's data cannot be read.
bool IsInvalidData(const platform::PlatformError& e)
{
    return e.Code() == static_cast<platform::HResult>(0x8007000D) || e.Code() == vestrel::errors::DamagedArchive;
}
} // namespace

const QStringList& Tools::OpenArchiveFileTypes()
{
    // Built on the first call and shared afterwards, so callers may hold on to the returned
    // reference.
    static const QStringList types{
        ".7z",   ".rar", ".zip", ".zipx", ".cab",  ".gz",   ".gzip", ".bzip2", ".bz2",   ".xz",       ".tar",
        ".taz",  ".tbz", ".tbz2", ".tgz", ".tpz",  ".txz",  ".wim",  ".arj",   ".chm",   ".cpio",     ".deb",
        ".flv",  ".f4v", ".f4p", ".f4a",  ".f4b",  ".jar",  ".lzh",  ".lha",   ".lzma",  ".rpm",      ".swf",
        ".xar",  ".z",   ".msi", ".nsis", ".exe",  ".appx", ".xlsx", ".docx",  ".dmg",   ".smi",      ".img",
        ".fat",  ".hfs", ".iso", ".ntfs", ".squashfs", ".vhd", ".001", ".mod"};
    return types;
}

QCoro::Task<platform::storage::StorageFilePtr> Tools::OpenArchive()
{
    platform::storage::pickers::FileOpenPicker picker;
    picker.SuggestedStartLocation(platform::storage::pickers::PickerLocationId::DocumentsLibrary);
    for (const QString& type : OpenArchiveFileTypes())
        picker.FileTypeFilter().append(type);
    auto file = co_await picker.PickSingleFileAsync();
    // After a cancelled pick `file` is null and the save returns at once, so an archive remembered
    // earlier keeps its token. A new pick replaces that entry because the id is the same.
    SaveFileFutureAccess(file, CurrentArchiveFileId);
    co_return file;
}

QCoro::Task<QList<platform::storage::StorageFilePtr>> Tools::OpenFiles(bool singleFile)
{
    platform::storage::pickers::FileOpenPicker picker;
    picker.SuggestedStartLocation(platform::storage::pickers::PickerLocationId::DocumentsLibrary);
    picker.FileTypeFilter().append(QStringLiteral("*"));
    // The single pick yields a file or null; wrapping it gives callers a list of one or zero
    // entries, the same type as the multiple pick.
    if (singleFile) {
        QList<platform::storage::StorageFilePtr> files;
        if (auto file = co_await picker.PickSingleFileAsync())
            files.push_back(std::move(file));
        co_return files;
    }
    co_return co_await picker.PickMultipleFilesAsync();
}

QCoro::Task<platform::storage::StorageFilePtr> Tools::CreateArchive()
{
    platform::storage::pickers::FileSavePicker picker;
    picker.SuggestedStartLocation(platform::storage::pickers::PickerLocationId::DocumentsLibrary);
    for (const auto& [name, extensions] : CreateArchiveFileTypes())
        picker.FileTypeChoices().Insert(name, extensions);
    picker.SuggestedFileName(platform::resources::ResourceLoader::GetForCurrentView()->GetString(QStringLiteral("NewArchive")));
    auto file = co_await picker.PickSaveFileAsync();
    // Null means the picker was cancelled: the token and the disk both stay as they were.
    if (file) {
        SaveFileFutureAccess(file, CurrentArchiveFileId);
        QFile out(file->Path());
        // Opening with Truncate does the emptying by itself: a chosen file of 5000 bytes has 0
        // afterwards, without a write. A refusal is thrown to the awaiting caller, which would
        // otherwise go on with a file that still has its old content.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw platform::PlatformError(platform::hresult::E_AccessDenied,
                                          QStringLiteral("\"%1\" cannot be written.").arg(file->Path()));
        out.close();
    }
    co_return file;
}

const std::vector<std::pair<QString, QStringList>>& Tools::CreateArchiveFileTypes()
{
    // A vector of pairs keeps the order written here; a sorted map would put "7z" first and "zip"
    // last.
    static const std::vector<std::pair<QString, QStringList>> choices{
        {"zip", {".zip"}}, {"7z", {".7z"}}, {"xz", {".xz"}}, {"GZip", {".gz"}}, {"BZip2", {".bz2"}}, {"TAR", {".tar"}}};
    return choices;
}

void Tools::SaveFileFutureAccess(const StorageFilePtr& file, const QString& id)
{
    if (!file)
        return;
    // Failing to remember the file does not fail the pick: the caller still gets its file, and
    // only a later reload is affected.
    try {
        StorageApplicationPermissions::FutureAccessList()->AddOrReplace(id, file);
    } catch (const std::exception& e) {
        qWarning() << "tools: could not remember" << file->Path() << "as" << id << ":" << e.what();
    }
}

void Tools::SaveFileFutureAccess(const StorageFilePtr& file) { SaveFileFutureAccess(file, CurrentArchiveFileId); }

// `id` is taken by value so that the coroutine owns a copy; a reference could dangle once the
// lookup has suspended.
QCoro::Task<StorageFilePtr> Tools::LoadFileFutureAccess(QString id)
{
    try {
        auto list = StorageApplicationPermissions::FutureAccessList();
        if (list->ContainsItem(id)) {
            auto get = list->GetFileAsync(id);
            co_return co_await std::move(get);
        }
    } catch (...) {
        // Gone or no longer reachable: there is no file.
    }
    co_return StorageFilePtr();
}

QCoro::Task<StorageFilePtr> Tools::LoadCurrentArchiveFile() { return LoadFileFutureAccess(CurrentArchiveFileId); }

void Tools::ClearCurrentArchiveFile()
{
    try {
        auto list = StorageApplicationPermissions::FutureAccessList();
        // Tested first, so clearing with nothing remembered, or twice in a row, does nothing.
        if (list->ContainsItem(CurrentArchiveFileId))
            list->Remove(CurrentArchiveFileId);
    } catch (const std::exception& e) {
        qWarning() << "tools: could not forget the current archive:" << e.what();
    }
}

QCoro::Task<void> Tools::OnErrorAsync(std::exception_ptr e)
{
    if (!e || IsCancellation(e))
        co_return;
    try {
        QString title = Text(QStringLiteral("Error"));
        QString message;
        // Rethrown to reach the concrete type, because only an archive error can bring a title.
        // One without a title keeps the "Error" text set above.
        try {
            std::rethrow_exception(e);
        } catch (const archive_ops::ArchiveOperationException& a) {
            if (a.Title())
                title = *a.Title();
            message = platform::MessageOf(e);
        } catch (...) {
            message = platform::MessageOf(e);
        }
        auto shown = archive_ops::ArchiveUtils::ShowErrorMessage(title, message);
        co_await std::move(shown);
    } catch (const std::exception& x) {
        qWarning() << "tools: the error could not be shown:" << x.what();
    } catch (...) {
        qWarning() << "tools: the error could not be shown";
    }
}

void Tools::OnError(std::exception_ptr e)
{
    // The exception is a parameter, not a capture: parameters live in the coroutine's frame, while
    // a capture would die with this temporary lambda while the dialog is still open. The discarded
    // task does not stop the work, since a QCoro task starts at once and runs on when its handle
    // is gone.
    [](std::exception_ptr error) -> QCoro::Task<void> {
        auto report = OnErrorAsync(std::move(error));
        co_await std::move(report);
    }(std::move(e));
}

QCoro::Task<void> Tools::ProcessErrorAsync(std::exception_ptr e)
{
    if (!e || IsCancellation(e))
        co_return;
    try {
        QString title = Text(QStringLiteral("Error"));
        QString message = platform::MessageOf(e);
        try {
            std::rethrow_exception(e);
        } catch (const platform::PlatformError& p) {
            // Tested before the inner error, so a damaged archive shows only the fixed text even
            // if it carries an inner error. Otherwise "Cannot open." with the inner "Disk
            // offline." becomes "Cannot open. Disk offline."; errors of other types keep the title
            // and message set above.
            if (IsInvalidData(p)) {
                title = Text(QStringLiteral("InformationTitle"));
                message = Text(QStringLiteral("ArchiveCorruptedMessage"));
            } else if (p.Inner()) {
                message = p.Message() + QLatin1Char(' ') + platform::MessageOf(p.Inner());
            }
        } catch (...) {
        }
        auto shown = universal::Tools::ShowSimpleMessageAsync(title, message, Text(QStringLiteral("MsgBtnOk")));
        co_await std::move(shown);
    } catch (const std::exception& x) {
        qWarning() << "tools: the error could not be shown:" << x.what();
    } catch (...) {
        qWarning() << "tools: the error could not be shown";
    }
}

void Tools::ProcessError(std::exception_ptr e)
{
    // Detached in the same way as in OnError, with the exception held in the coroutine's frame.
    [](std::exception_ptr error) -> QCoro::Task<void> {
        auto report = ProcessErrorAsync(std::move(error));
        co_await std::move(report);
    }(std::move(e));
}

QString Tools::GetOurAppsQuery() { return QStringLiteral("publisher:\"Denhart LLC\""); }

} // namespace shell
