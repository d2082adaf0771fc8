/*
 * Stores the viewer's choices under fixed keys and hands the resume positions on to a
 * PlaylistSettings object that each instance makes for itself. Both container overrides open a
 * child of the same name, one local and one roaming. The getters name the value that stands in
 * while nothing is stored: full volume, not muted, subtitles disabled, repeat-all on.
 */
#include "viewer/ViewerSettings.h"

namespace viewer {

namespace {
const QString kContainer = QStringLiteral("ViewerSettings");
const QString kVolume = QStringLiteral("Volume");
const QString kIsMuted = QStringLiteral("IsMuted");
const QString kDisableSubtitles = QStringLiteral("DisableSubtitles");
const QString kIsRepeatAllChecked = QStringLiteral("IsRepeatAllChecked");
} // namespace

ViewerSettings::ViewerSettings() : _playlistSettings(std::make_shared<ui_kit::PlaylistSettings>()) {}

platform::storage::ApplicationDataContainerPtr ViewerSettings::LocalSettings() { return LocalChild(kContainer); }
platform::storage::ApplicationDataContainerPtr ViewerSettings::RoamingSettings() { return RoamingChild(kContainer); }

double ViewerSettings::Volume() { return GetOption(1.0, kVolume); }
void ViewerSettings::Volume(double value) { SetOption(value, kVolume); }

bool ViewerSettings::IsMuted() { return GetOption(false, kIsMuted); }
void ViewerSettings::IsMuted(bool value) { SetOption(value, kIsMuted); }

bool ViewerSettings::DisableSubtitles() { return GetOption(true, kDisableSubtitles); }
void ViewerSettings::DisableSubtitles(bool value) { SetOption(value, kDisableSubtitles); }

bool ViewerSettings::IsRepeatAllChecked() { return GetRoamingOption(true, kIsRepeatAllChecked); }
void ViewerSettings::IsRepeatAllChecked(bool value)
{
    SetOption(value, kIsRepeatAllChecked);
    // The getter reads this roaming value and not the local one, so without this line a change
    // would not show on the next read. The notification follows both writes, so a listener reading
    // back gets the new value.
    SetRoamingOption(value, kIsRepeatAllChecked);
    OnPropertyChanged(kIsRepeatAllChecked);
}

void ViewerSettings::SavePosition(platform::TimeSpan position, const QString& fileName)
{
    _playlistSettings->SavePosition(position, fileName);
}

platform::TimeSpan ViewerSettings::LoadPosition(const QString& fileName) { return _playlistSettings->LoadPosition(fileName); }

void ViewerSettings::RemoveResumePosition(const QString& fileName) { _playlistSettings->RemoveResumePosition(fileName); }

} // namespace viewer
