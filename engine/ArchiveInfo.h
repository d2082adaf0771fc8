#pragma once
// The archive formats the engine knows, for file pickers and for choosing the format of a new
// archive by its file name.
#include <QString>
#include <QStringList>
#include <vector>

namespace vestrel {

class ArchiveFormat {
public:
    ArchiveFormat(QString name, QStringList extensions, bool updateEnabled, bool keepName)
        : _name(std::move(name)), _extensions(std::move(extensions)), _updateEnabled(updateEnabled), _keepName(keepName)
    {
    }

    // Display name ("Zip", "7z", "tar.gz" ...).
    const QString& Name() const noexcept { return _name; }
    // The main extension without its point, lower case ("zip", "tar.gz").
    QString Ext() const { return _extensions.value(0); }
    // Every extension of the format, main one first.
    const QStringList& Extensions() const noexcept { return _extensions; }
    // The engine can create and update archives of this format.
    bool UpdateEnabled() const noexcept { return _updateEnabled; }
    // A single-file format: the archive's name is the name of its one file plus the extension
    // ("notes.txt.gz" holds "notes.txt"), so a new archive keeps the file's name.
    bool KeepName() const noexcept { return _keepName; }
    // `ext` (with or without its point, any case) is one of this format's extensions.
    bool ContainsExtension(const QString& ext) const;

private:
    QString _name;
    QStringList _extensions;
    bool _updateEnabled;
    bool _keepName;
};

class ArchiveInfo {
public:
    // Every known format: writable ones first, in a fixed order.
    static const std::vector<ArchiveFormat>& GetFormats();
};

} // namespace vestrel
