/*
 * Gives derived settings classes their storage containers and their change notification.
 */
#include "ui_kit/SettingsOption.h"

namespace ui_kit {

using platform::storage::ApplicationData;
using platform::storage::ApplicationDataContainerPtr;
using platform::storage::ApplicationDataCreateDisposition;

ApplicationDataContainerPtr SettingsOption::LocalSettings()
{
    return ApplicationData::Current()->LocalSettings();
}

ApplicationDataContainerPtr SettingsOption::RoamingSettings()
{
    return ApplicationData::Current()->RoamingSettings();
}

// Starts from the application's root settings, not from the virtual getter, so an override of
// LocalSettings can call this without recursing into itself.
ApplicationDataContainerPtr SettingsOption::LocalChild(const QString& name)
{
    return ApplicationData::Current()->LocalSettings()->CreateContainer(name, ApplicationDataCreateDisposition::Always);
}

ApplicationDataContainerPtr SettingsOption::RoamingChild(const QString& name)
{
    return ApplicationData::Current()->RoamingSettings()->CreateContainer(name, ApplicationDataCreateDisposition::Always);
}

void SettingsOption::OnPropertyChanged(const QString& propertyName)
{
    // With no handlers there is nobody to tell, so the event arguments are not even built.
    if (!PropertyChanged.HasHandlers())
        return;
    const PropertyChangedEventArgs args(propertyName);
    PropertyChanged.Raise(static_cast<INotifyPropertyChanged*>(this), args);
}

} // namespace ui_kit
