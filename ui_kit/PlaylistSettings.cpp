/*
 * Maps the playlist state to named options, keeps resume positions under the file name, and reads
 * and writes two text files. The option accessors go through the base class's GetOption and
 * SetOption with a fixed key and a default. The file operations are coroutines that queue on one
 * shared semaphore.
 */
#include "ui_kit/PlaylistSettings.h"

#include "platform/storage/FileIO.h"

#include <chrono>

namespace ui_kit {

using platform::TimeSpan;
using platform::storage::ApplicationData;
using platform::storage::ApplicationDataContainerPtr;
using platform::storage::FileIO;
using platform::storage::StorageFile;
using platform::threading::SemaphoreSlot;

namespace {
// These names identify data already stored; with a changed name, what was saved under the old one
// is no longer found.
const QString kContainer = QStringLiteral("PlaylistSettings");
const QString kNamesFile = QStringLiteral("names.data");
const QString kSourcesFile = QStringLiteral("sources.data");
} // namespace

PlaylistSettings::PlaylistSettings() = default;

ApplicationDataContainerPtr PlaylistSettings::LocalSettings() { return LocalChild(kContainer); }
ApplicationDataContainerPtr PlaylistSettings::RoamingSettings() { return RoamingChild(kContainer); }

// The first argument is the value returned when nothing is stored. Getter and setter must use the
// same key text, here and in the pairs below.
int32_t PlaylistSettings::CurrentTrack() { return GetOption<int32_t>(0, QStringLiteral("CurrentTrack")); }
void PlaylistSettings::CurrentTrack(int32_t value) { SetOption(value, QStringLiteral("CurrentTrack")); }
QString PlaylistSettings::Position() { return GetOption(QString(), QStringLiteral("Position")); }
void PlaylistSettings::Position(const QString& value) { SetOption(value, QStringLiteral("Position")); }
QString PlaylistSettings::CurrentTrackName() { return GetOption(QString(), QStringLiteral("CurrentTrackName")); }
void PlaylistSettings::CurrentTrackName(const QString& value) { SetOption(value, QStringLiteral("CurrentTrackName")); }
QString PlaylistSettings::CurrentTrackPath() { return GetOption(QString(), QStringLiteral("CurrentTrackPath")); }
void PlaylistSettings::CurrentTrackPath(const QString& value) { SetOption(value, QStringLiteral("CurrentTrackPath")); }
QString PlaylistSettings::CurrentFolderPath() { return GetOption(QString(), QStringLiteral("CurrentFolderPath")); }
void PlaylistSettings::CurrentFolderPath(const QString& value) { SetOption(value, QStringLiteral("CurrentFolderPath")); }
// Repeat-all counts as on until a value has been stored.
bool PlaylistSettings::IsRepeatAllChecked() { return GetOption(true, QStringLiteral("IsRepeatAllChecked")); }
void PlaylistSettings::IsRepeatAllChecked(bool value) { SetOption(value, QStringLiteral("IsRepeatAllChecked")); }

// A position of 10 s is stored as 7 s, one of 2 s as zero. The key is fileName exactly as passed,
// so two files given under the same name share one resume point.
void PlaylistSettings::SavePosition(TimeSpan position, const QString& fileName)
{
    TimeSpan resume = position - std::chrono::seconds(3);
    if (resume < TimeSpan::zero())
        resume = TimeSpan::zero();
    SetRoamingOption(resume, fileName);
}

// Zero can also mean a stored position that was within the first 3 seconds.
TimeSpan PlaylistSettings::LoadPosition(const QString& fileName)
{
    return GetRoamingOption(TimeSpan::zero(), fileName);
}

// Afterwards LoadPosition gives zero again. Failures are swallowed, in which case the entry may
// remain, and a null container is skipped.
void PlaylistSettings::RemoveResumePosition(const QString& fileName)
{
    try {
        if (const auto settings = RoamingSettings())
            settings->Values().Remove(fileName);
    } catch (...) {
    }
}

QCoro::Task<void> PlaylistSettings::SaveNames(QString names) { return Save(_loadSaveSemaphore, std::move(names), kNamesFile); }
QCoro::Task<void> PlaylistSettings::SaveSources(QString sources)
{
    return Save(_loadSaveSemaphore, std::move(sources), kSourcesFile);
}
QCoro::Task<QString> PlaylistSettings::LoadNames() { return Load(_loadSaveSemaphore, kNamesFile); }
QCoro::Task<QString> PlaylistSettings::LoadSources() { return Load(_loadSaveSemaphore, kSourcesFile); }

// The arguments are taken by value because the coroutine can wait for the semaphore long after the
// caller's strings are gone.
QCoro::Task<void> PlaylistSettings::Save(SemaphorePtr semaphore, QString buf, QString fileName)
{
    // The slot lives as long as the coroutine, across the awaits below and also when one of them
    // throws. Names and sources share the semaphore, so saving one waits for a running load of the
    // other.
    auto slot = co_await SemaphoreSlot::Acquire(*semaphore);
    const auto folder = ApplicationData::Current()->LocalFolder();
    // The whole text goes to a file beside the target that is then renamed over it.
    const auto file = StorageFile::FromKnownPath(folder->Path() + QLatin1Char('/') + fileName);
    auto write = FileIO::WriteTextAsync(file, buf);
    co_await std::move(write);
}

QCoro::Task<QString> PlaylistSettings::Load(SemaphorePtr semaphore, QString fileName)
{
    auto slot = co_await SemaphoreSlot::Acquire(*semaphore);
    const auto folder = ApplicationData::Current()->LocalFolder();
    auto open = folder->GetFileAsync(fileName);
    // Save builds its target from a path, but here the file has to exist. Before the first save
    // this step fails, and the error goes on to the caller instead of becoming an empty text.
    const auto file = co_await std::move(open);
    auto read = FileIO::ReadTextAsync(file);
    co_return co_await std::move(read);
}

} // namespace ui_kit
