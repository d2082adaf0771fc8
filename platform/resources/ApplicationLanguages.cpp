/*
 * Ranks the languages that string lookups try and gives languages their readable names. The user's
 * override and the system's UI languages are each matched against the folders under the strings
 * root, which ResourceStore supplies, and the default language is added when no match produced it.
 * The override and the folder list are process-wide state, each behind its own mutex.
 */
#include "platform/resources/ApplicationLanguages.h"

#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <mutex>

namespace platform::globalization {

namespace {
std::mutex& OverrideMutex()
{
    static std::mutex mutex;
    return mutex;
}
QString& OverrideValue()
{
    static QString value;
    return value;
}
QString PrimarySubtag(const QString& tag)
{
    return tag.section(QLatin1Char('-'), 0, 0).toLower();
}
// Looks past the language subtag for a region of two characters, or of three starting with a
// digit: zh-Hant-TW has one through TW, es-419 through 419, zh-Hant has none.
bool HasRegion(const QString& tag)
{
    const QStringList parts = tag.split(QLatin1Char('-'));
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts[i].size() == 2 || (parts[i].size() == 3 && parts[i][0].isDigit()))
            return true;
    return false;
}
QString Capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}
} // namespace

QString ApplicationLanguages::PrimaryLanguageOverride()
{
    std::lock_guard lock(OverrideMutex());
    return OverrideValue();
}

// Surrounding blanks are dropped, and a malformed tag throws before the stored value is touched.
// Setting the value already held raises no event.
void ApplicationLanguages::PrimaryLanguageOverride(const QString& tag)
{
    QString value = tag.trimmed();
    if (!value.isEmpty() && !Language::IsWellFormed(value))
        throw ArgumentException(QStringLiteral("\"%1\" is not a language tag.").arg(tag));
    {
        std::lock_guard lock(OverrideMutex());
        if (OverrideValue() == value)
            return;
        OverrideValue() = value;
    }
    // Raised after the lock is released, because a listener that reads the override takes the same
    // non-recursive mutex and would deadlock.
    PrimaryLanguageOverrideChanged().Raise(value);
}

platform::Event<QString>& ApplicationLanguages::PrimaryLanguageOverrideChanged()
{
    static platform::Event<QString> changed;
    return changed;
}

QStringList ApplicationLanguages::ManifestLanguages()
{
    // Every lookup asks for these, so the folder is listed once per strings root.
    static std::mutex mutex;
    static QString listedRoot;
    static QStringList listed;
    const QString rootPath = platform::resources::ResourceStore::StringsRoot();
    std::lock_guard lock(mutex);
    // The list is kept until the root changes, so a folder added later under the same root goes
    // unnoticed.
    if (rootPath == listedRoot && !listed.isEmpty())
        return listed;
    QDir root(rootPath);
    QStringList languages = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    languages.removeIf([](const QString& tag) { return !Language::IsWellFormed(tag); });
    const QString fallback = QString::fromLatin1(DefaultLanguage);
    // Moves the default to the front, or adds it when it has no folder, so the list is never
    // empty: de-DE, en-US, fr-FR becomes en-US, de-DE, fr-FR.
    languages.removeAll(fallback);
    languages.prepend(fallback);
    listedRoot = rootPath;
    listed = languages;
    return languages;
}

QString ApplicationLanguages::BestManifestMatch(const QString& tag)
{
    if (tag.isEmpty())
        return {};
    const QStringList manifest = ManifestLanguages();
    for (const auto& candidate : manifest)
        if (candidate.compare(tag, Qt::CaseInsensitive) == 0)
            return candidate;
    const QString language = PrimarySubtag(tag);
    // Same language: the default language first when it is one, then in manifest order.
    for (const auto& candidate : manifest)
        if (PrimarySubtag(candidate) == language)
            return candidate;
    return {};
}

// With manifest languages en-US and de-DE, the tags de-AT, de-CH give de-DE, en-US. The default is
// appended only when no tag matched it, so en-GB, de-DE gives en-US, de-DE.
QStringList ApplicationLanguages::Resolve(const QStringList& tags)
{
    QStringList result;
    for (const auto& tag : tags) {
        QString match = BestManifestMatch(tag);
        if (!match.isEmpty() && !result.contains(match))
            result.push_back(match);
    }
    const QString fallback = QString::fromLatin1(DefaultLanguage);
    if (!result.contains(fallback))
        result.push_back(fallback);
    return result;
}

QStringList ApplicationLanguages::Languages()
{
    QStringList wanted;
    const QString primary = PrimaryLanguageOverride();
    if (!primary.isEmpty())
        wanted.push_back(primary);
    wanted += QLocale().uiLanguages();
    return Resolve(wanted);
}

Language::Language(QString tag) : _tag(std::move(tag)) {}

bool Language::IsWellFormed(const QString& tag)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})*$"));
    return pattern.match(tag).hasMatch();
}

QString Language::DisplayName() const
{
    if (!IsWellFormed(_tag))
        return _tag;
    QLocale locale(_tag);
    // The locale's names are used only if it has the tag's own language; otherwise the raw tag is
    // shown.
    if (locale.language() == QLocale::C || PrimarySubtag(locale.name().replace(QLatin1Char('_'), QLatin1Char('-'))) != PrimarySubtag(_tag))
        return _tag;
    QString name = Capitalised(locale.nativeLanguageName());
    if (name.isEmpty())
        return EnglishName();
    // QLocale fills in a territory even for a bare language, so the tag itself decides whether one
    // is shown: fr gives Français, fr-FR gives Français (France).
    if (HasRegion(_tag)) {
        QString region = locale.nativeTerritoryName();
        if (!region.isEmpty())
            name += QStringLiteral(" (") + region + QLatin1Char(')');
    }
    return name;
}

QString Language::EnglishName() const
{
    if (!IsWellFormed(_tag))
        return _tag;
    QLocale locale(_tag);
    if (locale.language() == QLocale::C)
        return _tag;
    QString name = QLocale::languageToString(locale.language());
    if (HasRegion(_tag))
        name += QStringLiteral(" (") + QLocale::territoryToString(locale.territory()) + QLatin1Char(')');
    return name;
}

} // namespace platform::globalization
