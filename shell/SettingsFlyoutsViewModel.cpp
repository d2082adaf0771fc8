/*
 * Holds the values and actions behind the settings panes: language, page background, transparent
 * tile and the support links. The saved language and background are read and written through the
 * settings of the theme manager that Themes() finds, so the view model keeps no copy that could go
 * stale. The asynchronous actions share one pattern: they hold the object alive, catch what the
 * platform call throws, and report it after the catch block.
 */
#include "shell/SettingsFlyoutsViewModel.h"

#include "platform/foundation/Format.h"
#include "platform/notifications/SecondaryTile.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/system/Launcher.h"
#include "platform/system/Package.h"
#include "shell/App.h"
#include "shell/BrandLoader.h"
#include "shell/SettingsManager.h"
#include "shell/ThemeManager.h"

#include <QDate>
#include <QDebug>
#include <QUrl>

namespace shell {

using platform::notifications::SecondaryTile;

// The application's manager comes first; ThemeManager::Current() serves when there is no
// application object or it has no manager yet. The pane asks here too, so both work on the same
// one.
std::shared_ptr<ThemeManager> SettingsFlyoutsViewModel::Themes()
{
    if (auto* app = App::Current())
        if (auto themes = app->ThemeManager())
            return themes;
    return ThemeManager::Current();
}

namespace {

// The settings the theme manager writes "Background" through, so a value it restores is the
// one the tiles read.
std::shared_ptr<SettingsManager> Settings() { return SettingsFlyoutsViewModel::Themes()->Settings(); }

} // namespace

// The texts and links are read once, at construction; changing the language later does not reload
// them.
SettingsFlyoutsViewModel::SettingsFlyoutsViewModel()
{
    const auto& v = platform::system::Package::Current().Id().Version();
    Version = QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Build).arg(v.Revision);
    const BrandLoader brand;
    SupportEmail = brand.GetString(QStringLiteral("SupportEmail"));
    TwitterName = brand.GetString(QStringLiteral("TwitterName"));
    TwitterUrl = brand.GetString(QStringLiteral("TwitterURL"));
    TwitterSendMessageUrl = brand.GetString(QStringLiteral("TwitterSendMessageUrl"));
    FacebookUrl = brand.GetString(QStringLiteral("FacebookURL"));
    UserManual = platform::resources::ResourceLoader::GetForCurrentView(QStringLiteral("Settings"))->GetString(QStringLiteral("UserManualLink"));
}

// Choosing the saved language again does nothing. Otherwise the choice is stored and the flag
// raised before the message is looked up, so a missing resource costs only the text and not the
// setting.
void SettingsFlyoutsViewModel::ChangeLanguage(const QString& language)
{
    auto settings = Settings();
    if (settings->Language() == language)
        return;
    settings->Language(language);
    ShowRestartMessage(true);

    // The message in the chosen language; the system's language when none was chosen.
    platform::resources::ResourceContext context;
    // The application still runs in its old language, so the lookup needs a context of its own. An
    // empty choice takes the languages of a fresh context.
    context.Languages(language.isEmpty() ? platform::resources::ResourceContext().Languages() : QStringList{language});
    auto map = platform::resources::ResourceManager::Current().MainResourceMap();
    auto subtree = map ? map->GetSubtree(QStringLiteral("Resources")) : nullptr;
    if (!subtree)
        return;
    auto candidate = subtree->GetValue(QStringLiteral("RestartApplication"), context);
    if (!candidate)
        return;
    // A translation with a broken format item still says something: its text as it stands.
    const QString text = candidate->ValueAsString();
    try {
        // The application's name fills item {0} of the translated text.
        RestartMessage(platform::Format(text, BrandLoader().GetName()));
    } catch (const platform::FormatException&) {
        RestartMessage(text);
    }
}

QCoro::Task<void> SettingsFlyoutsViewModel::SetBackground(int num)
{
    // The caller may drop its pointer while the task is suspended; this copy keeps the object
    // alive to the end. It requires that the view model is owned by a shared_ptr.
    auto keep = shared_from_this();
    std::exception_ptr failure;
    bool bing = false;
    try {
        co_await Themes()->SetBackgroundAsync(num, true);
    } catch (const ThemeManager::DownloadBingException&) {
        // co_await is not allowed inside a catch block, so the outcome is only noted here and the
        // message shown afterwards.
        bing = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (bing)
        co_await ShowSimpleMessage(Loader()->GetString(QStringLiteral("Error")), Loader()->GetString(QStringLiteral("BingError")),
                                   Loader()->GetString(QStringLiteral("MsgBtnOk")));
    else if (failure)
        OnError(failure);
}

int SettingsFlyoutsViewModel::SavedBackground() const { return Settings()->Background(); }

// The plain line and the accent line exclude each other. With 2 saved, tile 2 gets "0" here and
// SelectedBorderThickness from the method below, while tile 3 gets "1" here and "0" there.
QString SettingsFlyoutsViewModel::GetBackgroundBorderThickness(int selected)
{
    return SavedBackground() == selected ? QStringLiteral("0") : QStringLiteral("1");
}

QString SettingsFlyoutsViewModel::GetBackgroundSelectedBorderThickness(int selected)
{
    return SavedBackground() == selected ? SelectedBorderThickness : QStringLiteral("0");
}

// A new choice changes two tiles, the old and the new, and the old number is no longer known here.
// So both properties are announced for all six, twelve notifications in all.
void SettingsFlyoutsViewModel::UpdateBackgroundSelection()
{
    for (int i = 0; i < 6; ++i)
        OnPropertyChanged(QStringLiteral("BackgroundSelectedBorder%1").arg(i));
    for (int i = 0; i < 6; ++i)
        OnPropertyChanged(QStringLiteral("BackgroundBorder%1").arg(i));
}

// The picture of the day depends on the package name: three editions offer it, and for any other
// name the pane hides tile 5.
bool SettingsFlyoutsViewModel::IsBingEnabled() const
{
    const QString name = platform::system::Package::Current().Id().Name();
    return name == Loader_QuilletLite::NameId || name == Loader_QuilletBeta::NameId || name == Loader_QuilletLiteBeta::NameId;
}

// The platform is asked each time, so a tile removed outside the application is noticed.
bool SettingsFlyoutsViewModel::IsTransparentTileEnabled() const { return SecondaryTile::Exists(SecondaryTileId); }

void SettingsFlyoutsViewModel::ToggleTransparentTile(bool value)
{
    if (value)
        AddTransparentTile();
    else
        RemoveTransparentTile();
    OnPropertyChanged(QStringLiteral("IsTransparentTileEnabled"));
}

// A tile that already exists is left alone, without a second request.
QCoro::Task<void> SettingsFlyoutsViewModel::AddTransparentTile()
{
    auto keep = shared_from_this();
    if (SecondaryTile::Exists(SecondaryTileId))
        co_return;
    std::exception_ptr failure;
    try {
        // The tile is built inside the try block, so a failing constructor is reported just like a
        // failing request.
        SecondaryTile tile(SecondaryTileId, BrandLoader().GetName(), QStringLiteral("transparenttilearg"),
                           QUrl(QStringLiteral("ms-appx:///Assets/Logo.png")), platform::notifications::TileSize::Square150x150);
        co_await tile.RequestCreateAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        OnError(failure);
}

QCoro::Task<void> SettingsFlyoutsViewModel::RemoveTransparentTile()
{
    auto keep = shared_from_this();
    if (!SecondaryTile::Exists(SecondaryTileId))
        co_return;
    std::exception_ptr failure;
    try {
        // The identifier alone is enough to name the tile to delete.
        SecondaryTile tile(SecondaryTileId);
        co_await tile.RequestDeleteAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        OnError(failure);
}

// The address is taken by value: the coroutine keeps its own copy, while a reference could dangle
// once the caller has gone on.
QCoro::Task<void> SettingsFlyoutsViewModel::Launch(QString address)
{
    auto keep = shared_from_this();
    std::exception_ptr failure;
    try {
        // A refusal (no handler for the address) is no error to show; it is logged.
        if (!co_await platform::system::Launcher::LaunchUriAsync(QUrl(address)))
            qWarning() << "settings: nothing opened" << address;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        OnError(failure);
}

// QUrl puts the address together, so characters that may not stand in a link are escaped. This is
// no coroutine itself: it hands on the task of Launch, which owns its copy of the text.
QCoro::Task<void> SettingsFlyoutsViewModel::MailSupport()
{
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(SupportEmail);
    return Launch(mail.toString(QUrl::FullyEncoded));
}

// These three return the task of Launch, so a failure or a refusal is handled there.
QCoro::Task<void> SettingsFlyoutsViewModel::OnUserManual() { return Launch(UserManual); }
QCoro::Task<void> SettingsFlyoutsViewModel::OnTweeterFollow() { return Launch(TwitterUrl); }
QCoro::Task<void> SettingsFlyoutsViewModel::OnFacebookFollow() { return Launch(FacebookUrl); }

// The date is a constant in the code, written in the short date form. The space at the end is part
// of the result, which matters to a caller that compares or joins it.
QString SettingsFlyoutsViewModel::LastModificationDate()
{
    return platform::Format(QStringLiteral("{0:d}"), QDate(2012, 9, 26)) + QLatin1Char(' ');
}

} // namespace shell
