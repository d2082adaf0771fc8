/*
 * Matches the installed package's name against the known editions when a BrandLoader is built,
 * then answers lookups from the values that edition's loader holds. Those values are parsed from
 * an XML resource into one process-wide cache behind a mutex, so a second loader of the same
 * edition parses nothing. A file that cannot be opened or parsed gives an empty table and no
 * error; the failure surfaces later, as KeyNotFoundException from a lookup.
 */
#include "shell/BrandLoader.h"

#include "platform/security/PasswordVault.h"
#include "platform/system/AnalyticsInfo.h"
#include "platform/system/Package.h"

#include <QFile>
#include <QMutex>
#include <QXmlStreamReader>

namespace shell {

KeyNotFoundException::KeyNotFoundException(const QString& key)
    : PlatformError(platform::security::ElementNotFound,
                    QStringLiteral("The brand configuration has no value \"%1\".").arg(key))
{
}

namespace {
// Reads <brand><value key="...">text</value>...</brand>. DOCTYPEs are refused: the file is ours,
// and nothing in it needs entities.
QHash<QString, QString> ReadBrandFile(const QString& path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return {};
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("value")) {
            // The key must be read first, because readElementText moves the reader on to the end
            // tag. A child element inside a value makes that call raise an error.
            const QString key = xml.attributes().value(QLatin1String("key")).toString();
            const QString text = xml.readElementText();
            if (!key.isEmpty())
                values.insert(key, text);
        }
    }
    // A parse error also ends the loop, so it is told apart from a normal end here; entries
    // gathered before it are dropped.
    if (xml.hasError())
        return {};
    return values;
}

// The data files never change while the program runs: read each once.
QHash<QString, QString> BrandValues(const QString& dataName)
{
    static QMutex mutex;
    static QHash<QString, QHash<QString, QString>> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(dataName);
    // An empty result is cached like any other, so a failed read is not tried again until the
    // program restarts.
    if (it == cache.constEnd())
        it = cache.insert(dataName, ReadBrandFile(QStringLiteral(":/brand/%1.xml").arg(dataName)));
    return *it;
}
} // namespace

StringLoader::StringLoader(const QString& dataName) : Values(BrandValues(dataName)) {}

BrandLoader::BrandLoader()
{
    const QString name = platform::system::Package::Current().Id().Name();
    if (name == Loader_Quillet::NameId)
        _loader = std::make_shared<Loader_Quillet>();
    else if (name == Loader_QuilletLite::NameId)
        _loader = std::make_shared<Loader_QuilletLite>();
    else if (name == Loader_QuilletSurfaceEdition::NameId)
        _loader = std::make_shared<Loader_QuilletSurfaceEdition>();
    else if (name == Loader_QuilletBeta::NameId)
        _loader = std::make_shared<Loader_QuilletBeta>();
    else if (name == Loader_QuilletLiteBeta::NameId)
        _loader = std::make_shared<Loader_QuilletLiteBeta>();
    else
        _loader = std::make_shared<Loader_Quillet>();
}

QString BrandLoader::DeviceFamily()
{
    return platform::system::AnalyticsInfo::VersionInfo().DeviceFamily();
}

QString BrandLoader::GetDeviceSpecificKey(const QString& key)
{
    return key + QLatin1Char('.') + DeviceFamily();
}

QString BrandLoader::GetString(const QString& key) const
{
    const auto& values = _loader->Values;
    // The device-specific key goes first, since a plain value would otherwise hide it.
    if (auto it = values.constFind(GetDeviceSpecificKey(key)); it != values.constEnd())
        return *it;
    if (auto it = values.constFind(key); it != values.constEnd())
        return *it;
    throw KeyNotFoundException(key);
}

QString BrandLoader::GetName() const
{
    const auto it = _loader->Values.constFind(QStringLiteral("AppName"));
    if (it == _loader->Values.constEnd())
        throw KeyNotFoundException(QStringLiteral("AppName"));
    return *it;
}

} // namespace shell
