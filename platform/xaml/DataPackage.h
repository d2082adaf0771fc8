#pragma once
// DataPackage: what a drag (or the clipboard) offers: data by format id plus free-form properties.
// Item controls make one for DragItemsStarting and their handlers fill it; the drag-and-drop
// service reads it when the drag starts.
#include "platform/xaml/Inspectable.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <memory>

namespace platform::applicationmodel::datatransfer {

enum class DataPackageOperation { None = 0, Copy = 1, Move = 2, Link = 4 };

class DataPackage : public virtual IInspectable {
public:
    DataPackageOperation RequestedOperation() const { return _operation; }
    void RequestedOperation(DataPackageOperation value) { _operation = value; }
    void SetData(const QString& formatId, const QVariant& value) { _data.insert(formatId, value); }
    void SetText(const QString& text) { SetData(QStringLiteral("Text"), text); }
    bool Contains(const QString& formatId) const { return _data.contains(formatId); }
    QVariant GetData(const QString& formatId) const { return _data.value(formatId); }
    QMap<QString, QVariant>& Properties() { return _properties; }

private:
    DataPackageOperation _operation = DataPackageOperation::Copy;
    QMap<QString, QVariant> _data;
    QMap<QString, QVariant> _properties;
};

using DataPackagePtr = std::shared_ptr<DataPackage>;

} // namespace platform::applicationmodel::datatransfer
