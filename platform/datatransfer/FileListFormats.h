#pragma once
// The desktop's forms of a list of files on the clipboard and in drags, written and read the
// way file managers do:
//   text/uri-list                 "file:///a%20b\r\nfile:///c\r\n" (RFC 2483; lines starting
//                                 with '#' are comments)
//   x-special/gnome-copied-files  "copy\nfile:///a%20b\nfile:///c" ("cut" for a move)
//   application/x-kde-cutselection "1" when the files are to be moved
//   text/plain                    "x-special/nautilus-clipboard\ncopy\nfile:///...\n" (older
//                                 file managers put the copied-files form in the text), or
//                                 the plain paths, one a line, for text readers
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace platform::applicationmodel::datatransfer::filelist {

inline const QString UriListMime = QStringLiteral("text/uri-list");
inline const QString GnomeCopiedFilesMime = QStringLiteral("x-special/gnome-copied-files");
inline const QString KdeCutSelectionMime = QStringLiteral("application/x-kde-cutselection");
inline const QString TextMime = QStringLiteral("text/plain");
inline const QString HtmlMime = QStringLiteral("text/html");
// The properties of a package of this application (title, description, application name), JSON.
inline const QString PropertiesMime = QStringLiteral("application/x-calvane-data-package-properties");

QByteArray EncodeUriList(const QList<QUrl>& urls);
QList<QUrl> DecodeUriList(const QByteArray& data);

// `move` writes "cut" in place of "copy".
QByteArray EncodeCopiedFiles(const QList<QUrl>& urls, bool move);
struct CopiedFiles {
    bool move = false;
    QList<QUrl> urls;
};
// The copied-files form, bare or inside text ("x-special/nautilus-clipboard\n" first); none
// when `data` is not in that form.
std::optional<CopiedFiles> DecodeCopiedFiles(const QByteArray& data);

QList<QUrl> UrlsOfPaths(const QStringList& paths);
// Local paths of the file: addresses (others left out).
QStringList LocalPathsOf(const QList<QUrl>& urls);

} // namespace platform::applicationmodel::datatransfer::filelist
