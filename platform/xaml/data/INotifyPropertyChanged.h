#pragma once
// Property-change notification of observable objects (view models), the source side of bindings.
#include "platform/foundation/Event.h"
#include "platform/xaml/Inspectable.h"

#include <QString>
#include <QVariant>

namespace platform::xaml::data {

class PropertyChangedEventArgs {
public:
    explicit PropertyChangedEventArgs(QString propertyName) : _propertyName(std::move(propertyName)) {}
    const QString& PropertyName() const noexcept { return _propertyName; }

private:
    QString _propertyName;
};

class INotifyPropertyChanged : public virtual IInspectable {
public:
    // Raised with the object itself as sender; an empty name means "every property".
    Event<INotifyPropertyChanged*, const PropertyChangedEventArgs&> PropertyChanged;
};

// Read and write access to an object's properties by name, for bindings. An object that binds by
// name implements it; GetValue of an unknown name answers an invalid QVariant.
class ICustomPropertyProvider : public virtual IInspectable {
public:
    virtual QVariant GetPropertyValue(const QString& name) const = 0;
    // Answers false when the property is unknown or read-only.
    virtual bool SetPropertyValue(const QString& name, const QVariant& value) = 0;
};

} // namespace platform::xaml::data
