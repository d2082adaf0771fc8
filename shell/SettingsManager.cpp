/*
 * Maps each setting to a typed read and write of the local or roaming store inherited from
 * SettingsOption, with the default supplied at the read. The two counters are tied to one-shot
 * flags: storing the threshold value raises the flag, and ReadOneShot lowers it at the first read
 * that finds it set. Writing the repeat mode or the background also notifies listeners.
 */
#include "shell/SettingsManager.h"

#include "shell/BrandLoader.h"

namespace shell {

namespace {
constexpr int TryAppsThreshold = 4;
constexpr int RateThreshold = 5;
} // namespace

bool SettingsManager::ShowSplitViewPane() { return GetOption(true, ShowSplitViewPaneKey); }
void SettingsManager::ShowSplitViewPane(bool value) { SetOption(value, ShowSplitViewPaneKey); }

QString SettingsManager::Language() { return GetOption(QString(), LanguageKey); }
void SettingsManager::Language(const QString& value) { SetOption(value, LanguageKey); }

bool SettingsManager::IsRepeatAllChecked() { return GetOption(true, IsRepeatAllCheckedKey); }
void SettingsManager::IsRepeatAllChecked(bool value)
{
    SetOption(value, IsRepeatAllCheckedKey);
    // Comes after the write, so a listener that reads the property back finds the write already
    // done.
    OnPropertyChanged(IsRepeatAllCheckedKey);
}

QString SettingsManager::DefaultThemeName()
{
    // The empty name of a failed lookup counts as a result too, so the brand file is asked at most
    // once per object.
    if (!_defaultThemeName) {
        try {
            _defaultThemeName = BrandLoader().GetString(QStringLiteral("DefaultThemeName"));
        } catch (...) {
            // A brand file without the key: no default theme name; the theme manager then
            // takes the first theme of its list.
            _defaultThemeName = QString();
        }
    }
    return *_defaultThemeName;
}

QString SettingsManager::CurrentTheme()
{
    // The fallback is handed to the read but not stored, so a user who never chose a theme keeps
    // following the brand's default.
    const QString fallback = DefaultThemeName();
    return GetRoamingOption(fallback, ThemeKey);
}
void SettingsManager::CurrentTheme(const QString& value) { SetRoamingOption(value, ThemeKey); }

int SettingsManager::Background() { return GetRoamingOption(1, BackgroundKey); }
void SettingsManager::Background(int value)
{
    SetRoamingOption(value, BackgroundKey);
    OnPropertyChanged(BackgroundKey);
}

int SettingsManager::SortingMode() { return GetRoamingOption(0, SortingModeKey); }
void SettingsManager::SortingMode(int value) { SetRoamingOption(value, SortingModeKey); }

bool SettingsManager::Ascending() { return GetRoamingOption(true, AscendingKey); }
void SettingsManager::Ascending(bool value) { SetRoamingOption(value, AscendingKey); }

int SettingsManager::OpenAppNumber() { return GetRoamingOption(0, OpenAppNumberKey); }
void SettingsManager::OpenAppNumber(int value)
{
    SetRoamingOption(value, OpenAppNumberKey);
    // Tests for equality, not for a lower bound: 3 and 5 leave the flag alone, so the prompt shown
    // for 4 does not return at the next start.
    if (value == TryAppsThreshold)
        IsShowTryAppsNeeded(true);
}

bool SettingsManager::IsShowTryAppsNeeded() { return ReadOneShot(IsShowTryAppsNeededKey); }
void SettingsManager::IsShowTryAppsNeeded(bool value) { SetRoamingOption(value, IsShowTryAppsNeededKey); }

int SettingsManager::CompleteOperationNumber() { return GetRoamingOption(0, CompleteOperationNumberKey); }
void SettingsManager::CompleteOperationNumber(int value)
{
    SetRoamingOption(value, CompleteOperationNumberKey);
    if (value == RateThreshold)
        IsShowRateNeed(true);
}

bool SettingsManager::IsShowRateNeed() { return ReadOneShot(IsShowRateNeedKey); }
void SettingsManager::IsShowRateNeed(bool value) { SetRoamingOption(value, IsShowRateNeedKey); }

bool SettingsManager::ReadOneShot(const QString& key)
{
    // Reading changes the setting: of two reads in a row after the flag was set, the first gives
    // true and the second false.
    const bool value = GetRoamingOption(false, key);
    if (value)
        SetRoamingOption(false, key);
    return value;
}

} // namespace shell
