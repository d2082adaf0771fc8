#pragma once
// The format ids of DataPackage that every reader understands. How they travel between
// applications on this desktop: Text as text/plain; StorageItems as the desktop's file list
// (text/uri-list, and x-special/gnome-copied-files with application/x-kde-cutselection, which
// file managers read and write for copy and paste); Html as text/html; WebLink (a QUrl) as an
// address in text/uri-list when the package holds no storage items.
#include <QString>

namespace platform::applicationmodel::datatransfer {

class StandardDataFormats {
public:
    static QString Text() { return QStringLiteral("Text"); }
    static QString StorageItems() { return QStringLiteral("StorageItems"); }
    static QString Html() { return QStringLiteral("HTML"); }
    static QString WebLink() { return QStringLiteral("WebLink"); }
};

} // namespace platform::applicationmodel::datatransfer
