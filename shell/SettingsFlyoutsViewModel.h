#pragma once
// The data of the personalisation and about panes: version, brand addresses, the background
// tiles' frames, the language choice with its restart message, the support and social links.
// Every pane gets a view model of its own. The language chosen here is stored in the local
// setting "Language" and takes effect at the next start.
//
// The transparent secondary tile belongs to phones; this desktop has none, so the pane hides
// its switch and the tile operations only keep the record of the platform's secondary tiles.
#include "shell/ViewModelBase.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace shell {

class ThemeManager;

class SettingsFlyoutsViewModel : public ViewModelBase {
public:
    static inline const QString SecondaryTileId = QStringLiteral("transparent.tile");
    static inline const QString SelectedBorderThickness = QStringLiteral("2");

    SettingsFlyoutsViewModel();

    // The application object's theme manager (the application resources' one without it).
    static std::shared_ptr<ThemeManager> Themes();

    void OnNavigatedTo(const QVariant&, bool) override {}
    void OnNavigatedFrom() override {}

    // "major.minor.build.revision" of the installed package.
    QString Version;
    QString SupportEmail;
    QString UserManual;
    QString TwitterName;
    QString TwitterUrl;
    QString TwitterSendMessageUrl;
    QString FacebookUrl;

    bool ShowRestartMessage() const { return _showRestartMessage; }
    void ShowRestartMessage(bool value) { SetProperty(_showRestartMessage, value, QStringLiteral("ShowRestartMessage")); }
    const QString& RestartMessage() const { return _restartMessage; }
    void RestartMessage(const QString& value) { SetProperty(_restartMessage, value, QStringLiteral("RestartMessage")); }

    // Stores `language` ("" for the system's) when it differs from the saved one and prepares
    // the restart message in that language.
    void ChangeLanguage(const QString& language);

    // Applies the background the user tapped; the picture of the day's failure becomes the
    // "BingError" message, any other failure the common error path.
    QCoro::Task<void> SetBackground(int num);

    // Notifies the twelve frame properties of the background tiles.
    void UpdateBackgroundSelection();
    // "0" for the chosen background, "1" for the others.
    QString GetBackgroundBorderThickness(int selected);
    // "2" for the chosen background, "0" for the others.
    QString GetBackgroundSelectedBorderThickness(int selected);
    QString BackgroundBorder(int index) { return GetBackgroundBorderThickness(index); }
    QString BackgroundSelectedBorder(int index) { return GetBackgroundSelectedBorderThickness(index); }

    // The picture of the day is offered in the Lite, Beta and Lite Beta editions.
    bool IsBingEnabled() const;

    bool IsTransparentTileEnabled() const;
    void IsTransparentTileEnabled(bool value) { ToggleTransparentTile(value); }
    void ToggleTransparentTile(bool value);
    QCoro::Task<void> AddTransparentTile();
    QCoro::Task<void> RemoveTransparentTile();

    // The links; each hands a failure to the common error path.
    QCoro::Task<void> MailSupport();
    QCoro::Task<void> OnUserManual();
    QCoro::Task<void> OnTweeterFollow();
    QCoro::Task<void> OnFacebookFollow();

    // The date of the application in the current culture's short date pattern, followed by one
    // space.
    static QString LastModificationDate();

private:
    QCoro::Task<void> Launch(QString address);
    int SavedBackground() const;

    bool _showRestartMessage = false;
    QString _restartMessage;
};

} // namespace shell
