/*
 * Looks up texts by map name, key and language in XML files under a strings root. GetString and
 * GetValue both go through Find, which asks Load for the map of one language after another and
 * takes the first that holds the key. Load keeps each parsed map in one process-wide cache, which
 * also holds the loaders and the record of missing keys. Changing the root empties the maps and
 * that record, while loaders stay usable because they look texts up anew by map name.
 */
#include "platform/resources/ResourceLoader.h"

#include "platform/resources/ApplicationLanguages.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <mutex>

namespace platform::resources {

using globalization::ApplicationLanguages;

namespace {

// The mutex guards all the other fields and is not recursive, so code holding it must not call
// back into ResourceStore or GetForViewIndependentUse. Maps are shared and const: a reader keeps
// its map even if the cache is cleared meanwhile.
struct Cache {
    std::mutex mutex;
    QString root = QStringLiteral(":/strings");
    QHash<QString, std::shared_ptr<const QHash<QString, QString>>> maps; // "lang|map"
    QSet<QString> reported;                                               // "map|key"
    QHash<QString, std::shared_ptr<ResourceLoader>> loaders;
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

// Reads one map file: <map><string key="...">text</string>...</map>.
std::shared_ptr<const QHash<QString, QString>> ReadMap(const QString& path)
{
    auto strings = std::make_shared<QHash<QString, QString>>();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return strings;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("map")) {
        qWarning().noquote() << "String map" << path << "does not start with <map>; it is ignored.";
        return std::make_shared<QHash<QString, QString>>();
    }
    // The loop ends at the closing tag but also on a parse error, which is why hasError is asked
    // afterwards. A key that occurs twice keeps its last text.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("string")) {
            QString key = xml.attributes().value(QLatin1String("key")).toString();
            QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (!key.isEmpty())
                strings->insert(key, text);
        } else {
            xml.skipCurrentElement();
        }
    }
    // Texts read before the error are dropped too, so a broken file counts as an empty map and
    // lookups go on to the next language.
    if (xml.hasError()) {
        qWarning().noquote() << "String map" << path << "is malformed (" << xml.errorString() << "at line"
                             << xml.lineNumber() << "); it is ignored.";
        return std::make_shared<QHash<QString, QString>>();
    }
    return strings;
}

} // namespace

// ---- ResourceStore ----

QString ResourceStore::StringsRoot()
{
    auto& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    return cache.root;
}

void ResourceStore::StringsRoot(const QString& root)
{
    auto& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    cache.root = root.isEmpty() ? QStringLiteral(":/strings") : root;
    // The ids hold language and map but no root, so entries from the old root would otherwise
    // answer for the new one.
    cache.maps.clear();
    cache.reported.clear();
}

// A map name becomes part of a file path, so each segment has to be a real name: Tools/Resources
// passes, while Tools//Resources, ../Resources and Tools/ are refused.
bool ResourceStore::IsSafeMapName(const QString& map)
{
    if (map.isEmpty() || map.startsWith(QLatin1Char('/')) || map.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = map.split(QLatin1Char('/'));
    for (const auto& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

std::shared_ptr<const QHash<QString, QString>> ResourceStore::Load(const QString& language, const QString& map)
{
    auto& cache = TheCache();
    const QString id = language + QLatin1Char('|') + map;
    QString root;
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.maps.find(id); it != cache.maps.end())
            return it.value();
        root = cache.root;
    }
    // Reading happens without the lock, so two threads may parse the same file, and the later
    // insert replaces the earlier map. A missing file or refused name yields an empty map, which
    // is cached as well.
    std::shared_ptr<const QHash<QString, QString>> strings;
    if (IsSafeMapName(map) && globalization::Language::IsWellFormed(language))
        strings = ReadMap(root + QLatin1Char('/') + language + QLatin1Char('/') + map + QStringLiteral(".xml"));
    else
        strings = std::make_shared<QHash<QString, QString>>();
    std::lock_guard lock(cache.mutex);
    // If the root changed during the read, the result goes to the caller but not into the cache,
    // where it would pass for the new root's.
    if (cache.root == root)
        cache.maps.insert(id, strings);
    return strings;
}

// On a miss, value and foundIn stay as they were. An empty text counts as found and ends the
// search.
bool ResourceStore::Find(const QString& map, const QString& key, const QStringList& languages, QString& value,
                         QString* foundIn)
{
    for (const auto& language : languages) {
        auto strings = Load(language, map);
        if (auto it = strings->find(key); it != strings->end()) {
            value = it.value();
            if (foundIn)
                *foundIn = language;
            return true;
        }
    }
    return false;
}

// ---- ResourceContext ----

ResourceContext::ResourceContext() = default;

std::shared_ptr<ResourceContext> ResourceContext::GetForCurrentView()
{
    return std::make_shared<ResourceContext>();
}

std::shared_ptr<ResourceContext> ResourceContext::GetForViewIndependentUse()
{
    return std::make_shared<ResourceContext>();
}

QStringList ResourceContext::Languages() const
{
    // An explicit list passes through Resolve too, so the default language is still among the
    // candidates.
    return _languages.isEmpty() ? ApplicationLanguages::Languages() : ApplicationLanguages::Resolve(_languages);
}

// ---- ResourceLoader ----

ResourceLoader::ResourceLoader(QString map) : _map(std::move(map)) {}

std::shared_ptr<ResourceLoader> ResourceLoader::GetForCurrentView()
{
    return GetForViewIndependentUse(QString::fromLatin1(DefaultMap));
}

std::shared_ptr<ResourceLoader> ResourceLoader::GetForCurrentView(const QString& map)
{
    return GetForViewIndependentUse(map);
}

std::shared_ptr<ResourceLoader> ResourceLoader::GetForViewIndependentUse()
{
    return GetForViewIndependentUse(QString::fromLatin1(DefaultMap));
}

std::shared_ptr<ResourceLoader> ResourceLoader::GetForViewIndependentUse(const QString& map)
{
    // There is one view, so a view's loader and a view-independent one are the same object.
    const QString name = map.isEmpty() ? QString::fromLatin1(DefaultMap) : map;
    auto& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    auto& loader = cache.loaders[name];
    if (!loader)
        loader = std::make_shared<ResourceLoader>(name);
    return loader;
}

QString ResourceLoader::GetString(const QString& key) const
{
    QString value;
    if (ResourceStore::Find(_map, key, ApplicationLanguages::Languages(), value))
        return value;
    // A missing text is reported once per map and key until the root is set again; the warning is
    // written after the lock is released.
    auto& cache = TheCache();
    bool first = false;
    {
        std::lock_guard lock(cache.mutex);
        const QString id = _map + QLatin1Char('|') + key;
        if (!cache.reported.contains(id)) {
            cache.reported.insert(id);
            first = true;
        }
    }
    if (first)
        qWarning().noquote() << "Missing resource" << key << "in map" << _map;
    return {};
}

// ---- ResourceMap and ResourceManager ----

std::shared_ptr<ResourceMap> ResourceMap::GetSubtree(const QString& name) const
{
    const QString path = _path.isEmpty() ? name : _path + QLatin1Char('/') + name;
    if (!ResourceStore::IsSafeMapName(path))
        return nullptr;
    const QString root = ResourceStore::StringsRoot();
    for (const auto& language : ApplicationLanguages::ManifestLanguages()) {
        const QString base = root + QLatin1Char('/') + language + QLatin1Char('/') + path;
        // A folder is enough, so a path that only leads to deeper maps still gives a subtree, and
        // one manifest language having it suffices.
        if (QFileInfo::exists(base + QStringLiteral(".xml")) || QFileInfo(base).isDir())
            return std::make_shared<ResourceMap>(path);
    }
    return nullptr;
}

std::shared_ptr<ResourceCandidate> ResourceMap::GetValue(const QString& key, const ResourceContext& context) const
{
    // A key may carry the rest of a map path: GetSubtree("Vestrel.Tools.UWP") then
    // GetValue("Resources/Ok").
    QString map = _path.isEmpty() ? QString::fromLatin1(ResourceLoader::DefaultMap) : _path;
    QString name = key;
    QString value, language;
    if (ResourceStore::Find(map, name, context.Languages(), value, &language))
        return std::make_shared<ResourceCandidate>(value, language);
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    // The whole key was tried first, so a key that itself contains a slash wins. Otherwise the
    // first slash splits it: under path Tools, Resources/Ok looks for Ok in map Tools/Resources.
    if (slash > 0) {
        map = (_path.isEmpty() ? QString() : _path + QLatin1Char('/')) + key.left(slash);
        name = key.mid(slash + 1);
        if (ResourceStore::Find(map, name, context.Languages(), value, &language))
            return std::make_shared<ResourceCandidate>(value, language);
    }
    return nullptr;
}

ResourceManager& ResourceManager::Current()
{
    static ResourceManager manager;
    return manager;
}

std::shared_ptr<ResourceMap> ResourceManager::MainResourceMap() const
{
    return std::make_shared<ResourceMap>(QString());
}

} // namespace platform::resources
