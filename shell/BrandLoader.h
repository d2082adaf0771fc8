#pragma once
// The brand values of the installed edition. The same program ships as five editions that differ
// in their displayed name, support and social links, analytics id and default colour theme; the
// edition is told by the installed package's name, and its values are read from the edition's
// data file (":/brand/<edition>.xml"). A package of no known edition (a development build) gets
// the main edition's values.
#include "platform/foundation/Error.h"

#include <QHash>
#include <QString>
#include <memory>

namespace shell {

// A key that the edition's values lack, under its device-specific and its plain form.
class KeyNotFoundException : public platform::PlatformError {
public:
    explicit KeyNotFoundException(const QString& key);
};

// The values of one edition.
class StringLoader {
public:
    virtual ~StringLoader() = default;
    QHash<QString, QString> Values;

protected:
    // Fills Values from the compiled-in data file ":/brand/<dataName>.xml". A file that is
    // missing or unreadable leaves the values it could read (none at worst), so the asked keys
    // then fail as missing keys.
    explicit StringLoader(const QString& dataName);
};

class Loader_Quillet : public StringLoader {
public:
    static inline const QString NameId = QStringLiteral("DenhartLLC.QuilletNew");
    Loader_Quillet() : StringLoader(QStringLiteral("Quillet")) {}
};

class Loader_QuilletLite : public StringLoader {
public:
    static inline const QString NameId = QStringLiteral("DenhartLLC.QuilletLite");
    Loader_QuilletLite() : StringLoader(QStringLiteral("QuilletLite")) {}
};

class Loader_QuilletBeta : public StringLoader {
public:
    static inline const QString NameId = QStringLiteral("DenhartLLC.QuilletBeta");
    Loader_QuilletBeta() : StringLoader(QStringLiteral("QuilletBeta")) {}
};

class Loader_QuilletLiteBeta : public StringLoader {
public:
    static inline const QString NameId = QStringLiteral("DenhartLLC.QuilletLiteBeta");
    Loader_QuilletLiteBeta() : StringLoader(QStringLiteral("QuilletLiteBeta")) {}
};

class Loader_QuilletSurfaceEdition : public StringLoader {
public:
    static inline const QString NameId = QStringLiteral("DenhartLLC.QuilletSurfaceEditionNew");
    Loader_QuilletSurfaceEdition() : StringLoader(QStringLiteral("QuilletSurfaceEdition")) {}
};

class BrandLoader {
public:
    // Chooses the edition by the installed package's name.
    BrandLoader();

    // The device family name ("Windows.Desktop" here; "Windows.Mobile" on phones).
    static QString DeviceFamily();

    // The value of `key` for this device family when the edition has one ("SupportEmail" on a
    // phone reads "SupportEmail.Windows.Mobile"), else the value of `key` itself. A key the
    // edition lacks raises KeyNotFoundException.
    QString GetString(const QString& key) const;
    // The displayed application name ("AppName"; never device-specific).
    QString GetName() const;

private:
    static QString GetDeviceSpecificKey(const QString& key);
    std::shared_ptr<const StringLoader> _loader;
};

} // namespace shell
