#pragma once
// The installed package's identity, read from the package description: the compiled-in
// ":/package/Package.ini" unless CALVANE_PACKAGE_DESCRIPTION names another file or a test
// points elsewhere.
//
//   [Identity]
//   Name=...            FamilyName=...         Version=1.0.0.0        DisplayName=...
//   [Store]
//   WebPage=https://...  (optional: the page that store links open)
#include <QString>
#include <cstdint>
#include <memory>

namespace platform::system {

struct PackageVersion {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Build = 0;
    uint16_t Revision = 0;
    friend bool operator==(const PackageVersion&, const PackageVersion&) = default;
};

class PackageId {
public:
    const QString& Name() const noexcept { return _name; }
    const QString& FamilyName() const noexcept { return _familyName; }
    const PackageVersion& Version() const noexcept { return _version; }

private:
    friend class Package;
    QString _name;
    QString _familyName;
    PackageVersion _version;
};

class Package {
public:
    // The running application's package (read once, again after SetDescriptionForTesting).
    static Package Current();

    const PackageId& Id() const;
    const QString& DisplayName() const;
    // The web page that store links open; empty when the description sets none.
    const QString& StoreWebPage() const;

    // Reads the description from `path` from now on; empty goes back to the default.
    static void SetDescriptionForTesting(const QString& path);

private:
    struct Data;
    explicit Package(std::shared_ptr<const Data> data) : _data(std::move(data)) {}
    static std::shared_ptr<const Data> Load(const QString& path);
    std::shared_ptr<const Data> _data;
};

} // namespace platform::system
