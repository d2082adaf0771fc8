#pragma once
// Root of the platform's reference objects, so that any shared object (an element, a view model,
// a command) can travel inside a QVariant (DataContext, Tag, Content, converter values) and be
// cast back to what it is.
#include <QMetaType>
#include <QVariant>
#include <memory>

namespace platform {

class IInspectable {
public:
    virtual ~IInspectable() = default;
};

using InspectablePtr = std::shared_ptr<IInspectable>;

// Wraps a shared object into a QVariant; a null pointer becomes an empty QVariant.
template <typename T>
QVariant Box(const std::shared_ptr<T>& object)
{
    if (!object)
        return {};
    return QVariant::fromValue(std::static_pointer_cast<IInspectable>(object));
}

// The object a QVariant holds, when it is a shared object of type T; null otherwise.
template <typename T>
std::shared_ptr<T> Unbox(const QVariant& value)
{
    if (!value.isValid() || value.metaType() != QMetaType::fromType<InspectablePtr>())
        return nullptr;
    return std::dynamic_pointer_cast<T>(value.value<InspectablePtr>());
}

inline bool HoldsObject(const QVariant& value)
{
    return value.isValid() && value.metaType() == QMetaType::fromType<InspectablePtr>();
}

} // namespace platform

