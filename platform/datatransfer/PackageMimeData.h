#pragma once
// PackageMimeData: a DataPackage as Qt's QMimeData, for the clipboard and for drags to other
// applications. The MIME types follow the package's formats (see StandardDataFormats.h); the
// data of a type is produced only when a reader asks for it (retrieveData), so a deferred
// provider runs at paste or drop time. Qt asks on the UI thread and needs the answer at once:
// the provider's deferral is waited for with the event loop turning, so the window keeps
// painting and showing progress. A provider that gives nothing yields no data, never an error.
#include "platform/datatransfer/DataPackage.h"

#include <QMimeData>

namespace platform::applicationmodel::datatransfer {

class PackageMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit PackageMimeData(DataPackagePtr package);
    ~PackageMimeData() override;

    const DataPackagePtr& Package() const { return _package; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // A plain copy with every format produced now (the providers run): what stays on the
    // clipboard once the package is let go.
    QMimeData* Flattened() const;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    // The package's local paths (storage items), its text and its web link, resolved.
    std::optional<QStringList> Paths() const;

    DataPackagePtr _package;
};

} // namespace platform::applicationmodel::datatransfer
