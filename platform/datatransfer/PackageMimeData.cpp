/*
 * Offers a data package to Qt as MIME data, converting it only when a reader asks. formats() works
 * out the MIME types from the package's format ids and requested operation without resolving a
 * value; retrieveData() then resolves what the requested type needs and encodes it. The two must
 * stay in step: retrieveData() refuses a type that formats() does not list, and a listed type
 * needs a branch there that can produce it. Flattened() runs both over the whole list to make a
 * separate copy. They read the same package, and a null one has no formats.
 */
#include "platform/datatransfer/PackageMimeData.h"

#include "platform/datatransfer/FileListFormats.h"
#include "platform/datatransfer/StandardDataFormats.h"

#include <QUrl>

namespace platform::applicationmodel::datatransfer {

namespace {
// Ids with a slash are taken as MIME types and published under their own name; ids such as
// "StorageItems" have none and are mapped by hand.
bool IsMimeType(const QString& formatId) { return formatId.contains(QLatin1Char('/')); }

QString TextOf(const std::optional<DataValue>& value)
{
    if (!value || !std::holds_alternative<QVariant>(*value))
        return {};
    return std::get<QVariant>(*value).toString();
}
} // namespace

PackageMimeData::PackageMimeData(DataPackagePtr package) : _package(std::move(package)) {}
PackageMimeData::~PackageMimeData() = default;

QStringList PackageMimeData::formats() const
{
    QStringList out;
    auto add = [&](const QString& mime) {
        // A package may carry "text/plain" as an id of its own next to Text, and the type must be
        // listed once.
        if (!out.contains(mime))
            out.append(mime);
    };
    if (!_package)
        return out;
    const QStringList ids = _package->AvailableFormats();
    const bool files = ids.contains(StandardDataFormats::StorageItems());
    if (files) {
        add(filelist::UriListMime);
        add(filelist::GnomeCopiedFilesMime);
        // The marker means a move, so a package that allows both Move and Copy goes out as a plain
        // copy; retrieveData() applies the same test to choose "cut" or "copy".
        if (HasOperation(_package->RequestedOperation(), DataPackageOperation::Move) &&
            !HasOperation(_package->RequestedOperation(), DataPackageOperation::Copy))
            add(filelist::KdeCutSelectionMime);
    } else if (ids.contains(StandardDataFormats::WebLink())) {
        add(filelist::UriListMime);
    }
    if (files || ids.contains(StandardDataFormats::Text()) || ids.contains(StandardDataFormats::WebLink()))
        add(filelist::TextMime);
    if (ids.contains(StandardDataFormats::Html()))
        add(filelist::HtmlMime);
    for (const QString& id : ids)
        if (IsMimeType(id))
            add(id);
    if (!_package->Properties().IsEmpty())
        add(filelist::PropertiesMime);
    return out;
}

bool PackageMimeData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

std::optional<QStringList> PackageMimeData::Paths() const
{
    // Callers must have checked _package. No result means the storage items could not be had,
    // which differs from an empty list: that one is still encoded.
    auto value = _package->Resolve(StandardDataFormats::StorageItems());
    if (!value || !std::holds_alternative<StorageItemList>(*value))
        return std::nullopt;
    QStringList paths;
    for (const auto& item : std::get<StorageItemList>(*value))
        if (item)
            paths.append(item->Path());
    return paths;
}

QVariant PackageMimeData::retrieveData(const QString& mimeType, QMetaType) const
{
    if (!_package || !hasFormat(mimeType))
        return {};
    const QStringList ids = _package->AvailableFormats();
    const bool files = ids.contains(StandardDataFormats::StorageItems());
    const bool move = HasOperation(_package->RequestedOperation(), DataPackageOperation::Move) &&
                      !HasOperation(_package->RequestedOperation(), DataPackageOperation::Copy);
    try {
        if (mimeType == filelist::UriListMime) {
            if (files) {
                auto paths = Paths();
                return paths ? QVariant(filelist::EncodeUriList(filelist::UrlsOfPaths(*paths))) : QVariant();
            }
            auto link = _package->Resolve(StandardDataFormats::WebLink());
            if (!link || !std::holds_alternative<QVariant>(*link))
                return {};
            return filelist::EncodeUriList({std::get<QVariant>(*link).toUrl()});
        }
        if (mimeType == filelist::GnomeCopiedFilesMime) {
            auto paths = Paths();
            return paths ? QVariant(filelist::EncodeCopiedFiles(filelist::UrlsOfPaths(*paths), move)) : QVariant();
        }
        if (mimeType == filelist::KdeCutSelectionMime)
            return QByteArray("1");
        if (mimeType == filelist::TextMime) {
            if (ids.contains(StandardDataFormats::Text()))
                return TextOf(_package->Resolve(StandardDataFormats::Text()));
            if (files) {
                auto paths = Paths();
                return paths ? QVariant(paths->join(QLatin1Char('\n'))) : QVariant();
            }
            auto link = _package->Resolve(StandardDataFormats::WebLink());
            if (!link || !std::holds_alternative<QVariant>(*link))
                return {};
            return std::get<QVariant>(*link).toUrl().toString();
        }
        if (mimeType == filelist::HtmlMime)
            return TextOf(_package->Resolve(StandardDataFormats::Html()));
        if (mimeType == filelist::PropertiesMime)
            return _package->Properties().ToJson();
        // What is left is an id that is itself a MIME type, so it is also the package's key for
        // the value.
        auto value = _package->Resolve(mimeType);
        if (!value || !std::holds_alternative<QVariant>(*value))
            return {};
        const QVariant& v = std::get<QVariant>(*value);
        if (v.metaType() == QMetaType::fromType<QString>())
            return v.toString().toUtf8();
        return v.toByteArray();
    } catch (const std::exception& e) {
        // A failing provider ends here as a log line and an invalid QVariant, so the exception
        // does not travel into Qt code that asked for the data.
        qWarning("data package: producing %s failed: %s", qPrintable(mimeType), e.what());
    } catch (...) {
        qWarning("data package: producing %s failed", qPrintable(mimeType));
    }
    return {};
}

QMimeData* PackageMimeData::Flattened() const
{
    // Has no parent, so it belongs to the caller.
    auto* copy = new QMimeData;
    for (const QString& mime : formats()) {
        const QVariant value = retrieveData(mime, QMetaType::fromType<QByteArray>());
        // An invalid value means nothing was produced; skipping it keeps the copy from offering a
        // format it cannot deliver.
        if (!value.isValid())
            continue;
        copy->setData(mime, value.metaType() == QMetaType::fromType<QString>() ? value.toString().toUtf8()
                                                                                 : value.toByteArray());
    }
    return copy;
}

} // namespace platform::applicationmodel::datatransfer
