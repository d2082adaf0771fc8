#pragma once
// The media player's playlist state and the resume position of each played file. Settings live
// in the child container "PlaylistSettings" of the local settings; resume positions in the
// roaming one, so they follow the user. Two small text files of the local folder,
// "names.data" and "sources.data", keep the playlist lists as the caller gives them.
#include "platform/foundation/TimeSpan.h"
#include "platform/threading/SemaphoreSlim.h"
#include "ui_kit/SettingsOption.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <qcoro/qcorotask.h>

namespace ui_kit {

class PlaylistSettings : public SettingsOption {
public:
    PlaylistSettings();

    int32_t CurrentTrack();
    void CurrentTrack(int32_t value);
    QString Position();
    void Position(const QString& value);
    QString CurrentTrackName();
    void CurrentTrackName(const QString& value);
    QString CurrentTrackPath();
    void CurrentTrackPath(const QString& value);
    QString CurrentFolderPath();
    void CurrentFolderPath(const QString& value);
    bool IsRepeatAllChecked();
    void IsRepeatAllChecked(bool value);

    // Keeps `position` less 3 seconds (never below zero) as the resume point of `fileName`.
    void SavePosition(platform::TimeSpan position, const QString& fileName);
    // The resume point of `fileName`; zero when there is none.
    platform::TimeSpan LoadPosition(const QString& fileName);
    void RemoveResumePosition(const QString& fileName);

    // The files are read and written whole, one operation of this object at a time; a save
    // writes aside and renames, so a failed save keeps the old content. Failures, a missing
    // file on load among them, reach the caller.
    QCoro::Task<void> SaveNames(QString names);
    QCoro::Task<void> SaveSources(QString sources);
    QCoro::Task<QString> LoadNames();
    QCoro::Task<QString> LoadSources();

protected:
    platform::storage::ApplicationDataContainerPtr LocalSettings() override;
    platform::storage::ApplicationDataContainerPtr RoamingSettings() override;

private:
    using SemaphorePtr = std::shared_ptr<platform::threading::SemaphoreSlim>;
    // The file operations hold the semaphore themselves, not the object: one still running when
    // the object goes keeps it alive, finishes and hands the slot on to the next one.
    static QCoro::Task<void> Save(SemaphorePtr semaphore, QString buf, QString fileName);
    static QCoro::Task<QString> Load(SemaphorePtr semaphore, QString fileName);

    SemaphorePtr _loadSaveSemaphore = std::make_shared<platform::threading::SemaphoreSlim>(1, 1);
};

} // namespace ui_kit
