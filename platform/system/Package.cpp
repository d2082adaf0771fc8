/*
 * Loads the package description from an INI file and shares it as one read-only object. The first
 * Current call loads it under g_mutex, and later calls hand out the same data. Changing the path
 * drops the cached object, while Package values already handed out keep theirs alive through the
 * shared pointer.
 */
#include "platform/system/Package.h"

#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QStringList>

namespace platform::system {

struct Package::Data {
    PackageId id;
    QString displayName;
    QString storeWebPage;
};

namespace {
QMutex g_mutex;
QString g_overridePath;
// Typed as void because Package::Data is private and cannot be named here; the shared pointer
// still remembers how to delete it.
std::shared_ptr<const void> g_current; // holds a Package::Data

// Reads g_overridePath, so the caller must hold g_mutex, as Current does.
QString DescriptionPath()
{
    if (!g_overridePath.isEmpty())
        return g_overridePath;
    const QString fromEnv = qEnvironmentVariable("CALVANE_PACKAGE_DESCRIPTION");
    return fromEnv.isEmpty() ? QStringLiteral(":/package/Package.ini") : fromEnv;
}

PackageVersion ParseVersion(const QString& text)
{
    PackageVersion v;
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    uint16_t* fields[] = {&v.Major, &v.Minor, &v.Build, &v.Revision};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const uint value = parts.at(i).toUInt(&ok);
        if (!ok || value > 0xFFFF)
            return {};
        *fields[i] = static_cast<uint16_t>(value);
    }
    return v;
}
} // namespace

std::shared_ptr<const Package::Data> Package::Load(const QString& path)
{
    auto data = std::make_shared<Data>();
    // A missing file gives empty data, not null, so the accessors can dereference _data unchecked.
    // That empty result is cached too.
    if (!QFile::exists(path))
        return data;
    QSettings ini(path, QSettings::IniFormat);
    data->id._name = ini.value(QStringLiteral("Identity/Name")).toString();
    data->id._familyName = ini.value(QStringLiteral("Identity/FamilyName")).toString();
    data->id._version = ParseVersion(ini.value(QStringLiteral("Identity/Version")).toString());
    data->displayName = ini.value(QStringLiteral("Identity/DisplayName")).toString();
    data->storeWebPage = ini.value(QStringLiteral("Store/WebPage")).toString().trimmed();
    return data;
}

Package Package::Current()
{
    QMutexLocker lock(&g_mutex);
    if (!g_current)
        g_current = Load(DescriptionPath());
    return Package(std::static_pointer_cast<const Data>(g_current));
}

void Package::SetDescriptionForTesting(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_overridePath = path;
    g_current.reset();
}

const PackageId& Package::Id() const { return _data->id; }
const QString& Package::DisplayName() const { return _data->displayName; }
const QString& Package::StoreWebPage() const { return _data->storeWebPage; }

} // namespace platform::system
