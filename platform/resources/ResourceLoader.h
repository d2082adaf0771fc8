#pragma once
// Localised strings by map and key (namespace platform::resources).
//
// Each language has a folder under resources/strings, compiled in as ":/strings/<lang>/", and
// each string map is one XML file in it, named after the map: the default map "Resources" is
// "Resources.xml", the map "Vestrel.Tools.UWP/Resources" is "Vestrel.Tools.UWP/Resources.xml":
//
//   <map>
//     <string key="ExtractAllAppBarButton/Label">Extract all</string>
//   </map>
//
// A text is looked up in the languages of ApplicationLanguages::Languages() (or of a
// ResourceContext) in order and falls back to "en-US"; a key found nowhere reads as the empty
// text and is logged once. Maps are read on first use and kept; everything here is safe to use
// from any thread.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace platform::resources {

// The language list a lookup follows.
class ResourceContext {
public:
    // The application's current languages.
    ResourceContext();
    static std::shared_ptr<ResourceContext> GetForCurrentView();
    static std::shared_ptr<ResourceContext> GetForViewIndependentUse();

    // Empty: the application's current languages at the time of each lookup.
    QStringList Languages() const;
    void Languages(QStringList languages) { _languages = std::move(languages); }

private:
    QStringList _languages;
};

class ResourceLoader {
public:
    static constexpr const char* DefaultMap = "Resources";

    static std::shared_ptr<ResourceLoader> GetForCurrentView();
    static std::shared_ptr<ResourceLoader> GetForCurrentView(const QString& map);
    static std::shared_ptr<ResourceLoader> GetForViewIndependentUse();
    static std::shared_ptr<ResourceLoader> GetForViewIndependentUse(const QString& map);

    explicit ResourceLoader(QString map = QString::fromLatin1(DefaultMap));

    // The text of `key` in the current languages; empty (and logged once) when missing.
    QString GetString(const QString& key) const;
    const QString& MapName() const { return _map; }

private:
    QString _map;
};

class ResourceCandidate {
public:
    explicit ResourceCandidate(QString value, QString language)
        : _value(std::move(value)), _language(std::move(language))
    {
    }
    const QString& ValueAsString() const { return _value; }
    // The language the text was found in.
    const QString& Language() const { return _language; }

private:
    QString _value;
    QString _language;
};

// A map or a subtree of maps: MainResourceMap() is the root; GetSubtree("Resources") the
// default map, GetSubtree("Vestrel.Tools.UWP") the maps below that name.
class ResourceMap {
public:
    explicit ResourceMap(QString path) : _path(std::move(path)) {}

    // Null when no language has a map or folder of that name.
    std::shared_ptr<ResourceMap> GetSubtree(const QString& name) const;
    // Null when the key is found in none of the context's languages (no fallback is logged).
    std::shared_ptr<ResourceCandidate> GetValue(const QString& key, const ResourceContext& context) const;
    std::shared_ptr<ResourceCandidate> GetValue(const QString& key) const { return GetValue(key, ResourceContext()); }
    const QString& Path() const { return _path; }

private:
    QString _path;
};

class ResourceManager {
public:
    static ResourceManager& Current();
    std::shared_ptr<ResourceMap> MainResourceMap() const;
};

// The compiled string maps and their cache.
class ResourceStore {
public:
    // Folder holding one subfolder per language; ":/strings" unless replaced (tests point it at
    // a temporary folder). Replacing it empties the cache.
    static QString StringsRoot();
    static void StringsRoot(const QString& root);

    // The strings of `map` in `language`; empty when the map is missing or unreadable.
    static std::shared_ptr<const QHash<QString, QString>> Load(const QString& language, const QString& map);
    // Looks `key` up in `languages` in order; the language found in goes to `foundIn`.
    static bool Find(const QString& map, const QString& key, const QStringList& languages, QString& value,
                     QString* foundIn = nullptr);
    static bool IsSafeMapName(const QString& map);
};

} // namespace platform::resources
