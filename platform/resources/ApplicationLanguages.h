#pragma once
// The application's languages (namespace platform::globalization).
//
// ManifestLanguages are the languages the application ships string maps for (the folders of
// resources/strings, the default "en-US" first). PrimaryLanguageOverride is the user's choice,
// empty for the system's language; it lives in memory only: the application persists the
// choice itself and sets it at start, and PrimaryLanguageOverrideChanged tells listeners.
// Languages is the ranked list the resources are read in: the override, then the system's UI
// languages, each matched to a manifest language, and the default language last.
#include "platform/foundation/Event.h"

#include <QString>
#include <QStringList>

namespace platform::globalization {

class ApplicationLanguages {
public:
    static constexpr const char* DefaultLanguage = "en-US";

    static QString PrimaryLanguageOverride();
    // Empty restores the system language; anything else must be a well-formed language tag
    // (ArgumentException otherwise).
    static void PrimaryLanguageOverride(const QString& tag);
    static platform::Event<QString>& PrimaryLanguageOverrideChanged();

    static QStringList Languages();
    static QStringList ManifestLanguages();

    // The manifest language that serves `tag` best ("de-AT" -> "de-DE"), empty when none does.
    static QString BestManifestMatch(const QString& tag);
    // Manifest matches of `tags` in order, without repeats, ending with the default language.
    static QStringList Resolve(const QStringList& tags);
};

// A language by its tag, with its names.
class Language {
public:
    explicit Language(QString tag);

    const QString& LanguageTag() const { return _tag; }
    // The language's own name for itself, with its region when the tag has one:
    // "Deutsch (Deutschland)", "English (United States)". The tag itself when unknown.
    QString DisplayName() const;
    QString NativeName() const { return DisplayName(); }
    // The English name: "German (Germany)".
    QString EnglishName() const;

    static bool IsWellFormed(const QString& tag);

private:
    QString _tag;
};

} // namespace platform::globalization
