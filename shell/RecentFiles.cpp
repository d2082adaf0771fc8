/*
 * Records archives in the platform's most recently used list, keyed by a hash of the path, and
 * reads them back as files. Adding, removing and clearing raise ChangedHandler after the list call
 * succeeds; a failure is logged and raises nothing. Reading drops entries whose file cannot be
 * fetched, but raises no event, so a listener that reloads on a change does not set itself off
 * again.
 */
#include "shell/RecentFiles.h"

#include "platform/appdata/AccessCache.h"
#include "ui_kit/Tools.h"

#include <QDebug>
#include <QHash>
#include <QSet>

namespace shell {

using platform::storage::StorageApplicationPermissions;
using platform::storage::StorageFilePtr;

namespace {
// Null files fold to the same value, so the comparer treats two of them as equal.
QString CaseFolded(const StorageFilePtr& file) { return file ? file->Path().toLower() : QString(); }
} // namespace

// The list key; the file must not be null, which the callers here check first.
QString Tools::RecentFiles::TokenOf(const StorageFilePtr& file) { return ui_kit::Tools::GetMD5Hash(file->Path()); }
// Hashes the name alone, so equal names in different folders share this value; it is not the key
// used for the list.
QString Tools::RecentFiles::GetToken(const StorageFilePtr& file) { return ui_kit::Tools::GetMD5Hash(file->Name()); }

bool Tools::RecentFiles::FileComparer::operator()(const StorageFilePtr& a, const StorageFilePtr& b) const
{
    return CaseFolded(a) == CaseFolded(b);
}

// Uses the same folding as the comparison, since files that compare equal must hash equally.
size_t Tools::RecentFiles::FileComparer::Hash(const StorageFilePtr& file) const { return qHash(CaseFolded(file)); }

void Tools::RecentFiles::AddToRecentArchives(const StorageFilePtr& file)
{
    if (!file)
        return;
    try {
        // Recording the same path again replaces its entry, as the key is unchanged.
        StorageApplicationPermissions::MostRecentlyUsedList()->AddOrReplace(TokenOf(file), file);
    } catch (const std::exception& e) {
        qWarning() << "recent archives: could not record" << file->Path() << ":" << e.what();
        return;
    }
    ChangedHandler.Raise();
}

void Tools::RecentFiles::RemoveFromRecentArchives(const StorageFilePtr& file)
{
    if (!file)
        return;
    try {
        StorageApplicationPermissions::MostRecentlyUsedList()->Remove(TokenOf(file));
    } catch (const std::exception& e) {
        qWarning() << "recent archives: could not forget" << file->Path() << ":" << e.what();
        return;
    }
    ChangedHandler.Raise();
}

void Tools::RecentFiles::ClearRecentArchives()
{
    try {
        StorageApplicationPermissions::MostRecentlyUsedList()->Clear();
    } catch (const std::exception& e) {
        qWarning() << "recent archives: could not clear the list:" << e.what();
        return;
    }
    ChangedHandler.Raise();
}

QCoro::Task<std::optional<std::vector<StorageFilePtr>>> Tools::RecentFiles::GetRecentArchivesAsync()
{
    try {
        auto list = StorageApplicationPermissions::MostRecentlyUsedList();
        const auto entries = list->Entries();
        std::vector<StorageFilePtr> files;
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const QString token = entries.at(i).Token;
            try {
                auto get = list->GetFileAsync(token);
                StorageFilePtr file = co_await std::move(get);
                // A null result is skipped, but its entry stays in the list.
                if (file)
                    files.push_back(std::move(file));
            } catch (...) {
                // Deleted, moved or no longer reachable: it leaves the list quietly.
                try {
                    list->Remove(token);
                } catch (...) {
                }
            }
        }
        // Restores the list's order after the backward walk, so the first of several duplicates
        // wins: entries A.zip, B.zip, a.zip in one folder give A.zip, B.zip.
        std::reverse(files.begin(), files.end());
        std::vector<StorageFilePtr> unique;
        QSet<QString> seen;
        for (auto& f : files)
            if (!seen.contains(CaseFolded(f))) {
                // Must come before the move, which leaves `f` null.
                seen.insert(CaseFolded(f));
                unique.push_back(std::move(f));
            }
        co_return unique;
    } catch (const std::exception& e) {
        qWarning() << "recent archives: the list could not be read:" << e.what();
    } catch (...) {
    }
    // None tells the caller that reading failed, as opposed to an empty list.
    co_return std::nullopt;
}

QCoro::Task<StorageFilePtr> Tools::RecentFiles::GetRecentArchiveAsync(QString token)
{
    auto list = StorageApplicationPermissions::MostRecentlyUsedList();
    try {
        auto get = list->GetFileAsync(token);
        co_return co_await std::move(get);
    } catch (...) {
    }
    // Reached only when the fetch threw; the entry is dropped and the caller gets a null file.
    try {
        list->Remove(token);
    } catch (...) {
    }
    co_return StorageFilePtr();
}

} // namespace shell
