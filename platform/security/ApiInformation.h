#pragma once
// Which platform types this layer provides, by their full platform names.
#include <QString>

namespace platform::security {

class ApiInformation {
public:
    static bool IsTypePresent(const QString& typeName);
    // Other parts of the platform layer announce the types they provide.
    static void RegisterType(const QString& typeName);
    // Whether `typeName` is provided with the property `propertyName`.
    static bool IsPropertyPresent(const QString& typeName, const QString& propertyName);
    static void RegisterProperty(const QString& typeName, const QString& propertyName);
};

} // namespace platform::security
