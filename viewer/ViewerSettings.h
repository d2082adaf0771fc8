#pragma once
// The viewer's persistent choices: volume, mute and subtitles in the local child container
// "ViewerSettings", repeat-all read from the roaming one (and written to both), and access to
// the resume positions of audio and video files, which PlaylistSettings keeps in its roaming
// container "PlaylistSettings" under the file's name. Every instance reads and writes the same
// containers, so a choice lasts from one opening of the viewer to the next.
#include "platform/foundation/TimeSpan.h"
#include "ui_kit/PlaylistSettings.h"
#include "ui_kit/SettingsOption.h"

#include <QString>
#include <memory>

namespace viewer {

class ViewerSettings : public ui_kit::SettingsOption {
public:
    ViewerSettings();

    // The player's volume, 1.0 being full volume.
    double Volume();
    void Volume(double value);
    bool IsMuted();
    void IsMuted(bool value);
    bool DisableSubtitles();
    void DisableSubtitles(bool value);
    // Read from the roaming container, so turning it off on one device turns it off on the
    // user's others; written to the local one beside it.
    bool IsRepeatAllChecked();
    void IsRepeatAllChecked(bool value);

    // Keeps `position` less 3 seconds (never below zero) as the resume point of `fileName`.
    void SavePosition(platform::TimeSpan position, const QString& fileName);
    // The resume point of `fileName`; zero when there is none.
    platform::TimeSpan LoadPosition(const QString& fileName);
    void RemoveResumePosition(const QString& fileName);

protected:
    platform::storage::ApplicationDataContainerPtr LocalSettings() override;
    platform::storage::ApplicationDataContainerPtr RoamingSettings() override;

private:
    std::shared_ptr<ui_kit::PlaylistSettings> _playlistSettings;
};

} // namespace viewer
