#pragma once
// The application's settings, one property per setting, each under its key in the local or the
// roaming settings with its default. Choices that follow the user (theme, background, sorting,
// the prompt counters) roam; device matters (menu pane, language, viewer repeat mode) stay local.
// Reads never fail (a missing value or one stored with another type reads as the default) and a
// failed write is dropped. Two counters set one-shot flags: the fourth start asks for the
// try-other-apps prompt, the fifth completed operation for the rating prompt; each flag reads
// true once.
#include "ui_kit/SettingsOption.h"

#include <QString>
#include <optional>

namespace shell {

class SettingsManager : public ui_kit::SettingsOption {
public:
    SettingsManager() = default;

    bool ShowSplitViewPane();
    void ShowSplitViewPane(bool value);

    // Empty means the system's language.
    QString Language();
    void Language(const QString& value);

    bool IsRepeatAllChecked();
    // Notifies "IsRepeatAllChecked".
    void IsRepeatAllChecked(bool value);

    // The chosen colour theme's name; the brand's default theme until the user picks one.
    QString CurrentTheme();
    void CurrentTheme(const QString& value);

    // The page background choice 0 to 5 (default 1). Notifies "Background".
    int Background();
    void Background(int value);

    int SortingMode();
    void SortingMode(int value);

    bool Ascending();
    void Ascending(bool value);

    // Starts of the application; storing exactly 4 sets IsShowTryAppsNeeded.
    int OpenAppNumber();
    void OpenAppNumber(int value);
    // True once after it was set; reading it true clears it.
    bool IsShowTryAppsNeeded();

    // Finished archive operations; storing exactly 5 sets IsShowRateNeed.
    int CompleteOperationNumber();
    void CompleteOperationNumber(int value);
    // True once after it was set; reading it true clears it.
    bool IsShowRateNeed();

    // Typed access by key, for the few readers that share a key with this class (the theme
    // manager reads "Theme" and "Background" through them).
    using SettingsOption::GetOption;
    using SettingsOption::GetRoamingOption;
    using SettingsOption::SetOption;
    using SettingsOption::SetRoamingOption;

    // The setting keys.
    static inline const QString ShowSplitViewPaneKey = QStringLiteral("ShowSplitViewPane");
    static inline const QString LanguageKey = QStringLiteral("Language");
    static inline const QString IsRepeatAllCheckedKey = QStringLiteral("IsRepeatAllChecked");
    static inline const QString ThemeKey = QStringLiteral("Theme");
    static inline const QString BackgroundKey = QStringLiteral("Background");
    static inline const QString SortingModeKey = QStringLiteral("SortingMode");
    static inline const QString AscendingKey = QStringLiteral("Ascending");
    static inline const QString OpenAppNumberKey = QStringLiteral("OpenAppNumber");
    static inline const QString IsShowTryAppsNeededKey = QStringLiteral("IsShowTryAppsNeeded");
    static inline const QString CompleteOperationNumberKey = QStringLiteral("CompleteOperationNumber");
    static inline const QString IsShowRateNeedKey = QStringLiteral("IsShowRateNeed");

    // The brand's default theme name, read once.
    QString DefaultThemeName();

private:
    void IsShowTryAppsNeeded(bool value);
    void IsShowRateNeed(bool value);
    bool ReadOneShot(const QString& key);

    std::optional<QString> _defaultThemeName;
};

} // namespace shell
