#pragma once
// DataPackageView: the reading side of a package, as a target (a paste, a drop, a share) sees
// it. Over a package of this process it reads the package itself, running deferred providers
// when a format is first read. Over data of another application (Qt's QMimeData of the
// clipboard or of a drop) it understands the desktop's forms: text/plain, text/html, the file
// list (text/uri-list, x-special/gnome-copied-files, application/x-kde-cutselection and the
// "x-special/nautilus-clipboard" text form) and the package properties this application puts
// on its own data; any other MIME type is a format of its own, read as bytes.
//
// A view over foreign data reads what it understands when first asked, or all of it at once
// with Materialize (the clipboard's content when it is read, a drop when it lands), so it stays
// usable after the application that offered it moved on.
#include "platform/datatransfer/DataPackage.h"

#include <QPointer>
#include <QUrl>

class QMimeData;

namespace platform::applicationmodel::datatransfer {

class DataPackageView : public virtual IInspectable {
public:
    // A view of a package of this process.
    explicit DataPackageView(DataPackagePtr package);
    // A view of another application's data. The QMimeData need only live until Materialize
    // (or until the formats are read); after that the view keeps what it read.
    explicit DataPackageView(const QMimeData* data);

    QStringList AvailableFormats() const;
    bool Contains(const QString& formatId) const;
    DataPackageOperation RequestedOperation() const;
    const DataPackagePropertySet& Properties() const;

    // The text; PlatformError (0x80040064, no such format) when the view holds none.
    QCoro::Task<QString> GetTextAsync();
    QCoro::Task<QString> GetHtmlFormatAsync();
    QCoro::Task<QUrl> GetWebLinkAsync();
    // The files and folders; entries that no longer exist or are not local are left out. A
    // deferred provider that gave nothing (it failed or was cancelled, and reported that
    // itself) ends the read with OperationCanceledException, which callers show to nobody.
    QCoro::Task<StorageItemList> GetStorageItemsAsync();
    // Any format: the set value (bytes for a foreign MIME type).
    QCoro::Task<QVariant> GetDataAsync(QString formatId);

    // Tells the source what the target did with the data (raises the package's
    // OperationCompleted for a package of this process).
    void ReportOperationCompleted(DataPackageOperation operation);

    // Reads every understood format of foreign data now.
    void Materialize();
    // The package behind the view (null for foreign data).
    DataPackagePtr Package() const { return _package; }
    // For the drop routing: the operation the foreign source offers.
    void RequestedOperation(DataPackageOperation operation) { _operation = operation; }

private:
    void ReadFormats() const;
    void ReadFiles() const;
    QString ReadText() const;
    QVariant ReadRaw(const QString& mime) const;
    // A value of the package behind the view; the no-such-format error when it has none.
    QCoro::Task<QVariant> PackageValueAsync(QString formatId);
    [[noreturn]] static void ThrowNoFormat(const QString& formatId);

    DataPackagePtr _package;
    // Foreign data and what was read of it.
    QPointer<const QMimeData> _mime;
    mutable QStringList _mimeFormats;
    mutable QStringList _formats;
    mutable bool _formatsRead = false;
    mutable bool _filesRead = false;
    mutable QStringList _paths;
    mutable QList<QUrl> _links;
    mutable std::optional<QString> _text;
    mutable std::optional<QString> _html;
    mutable QMap<QString, QByteArray> _raw;
    mutable DataPackagePropertySet _properties;
    mutable DataPackageOperation _operation = DataPackageOperation::Copy;
};

} // namespace platform::applicationmodel::datatransfer
