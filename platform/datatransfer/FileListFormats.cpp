/*
 * Turns lists of file URLs into the byte forms that desktops put on the clipboard, and reads them
 * back. Paths pass through UrlsOfPaths before encoding and decoded URLs through LocalPathsOf, so
 * percent-encoding is left to QUrl on both sides. The functions keep no state.
 */
#include "platform/datatransfer/FileListFormats.h"

namespace platform::applicationmodel::datatransfer::filelist {

QByteArray EncodeUriList(const QList<QUrl>& urls)
{
    QByteArray out;
    for (const QUrl& url : urls) {
        out += url.toEncoded();
        out += "\r\n";
    }
    return out;
}

QList<QUrl> DecodeUriList(const QByteArray& data)
{
    QList<QUrl> urls;
    // Splitting on the line feed alone accepts both CRLF and bare LF; trimming drops the carriage
    // return that is left.
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QUrl url = QUrl::fromEncoded(line);
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

QByteArray EncodeCopiedFiles(const QList<QUrl>& urls, bool move)
{
    QByteArray out = move ? "cut" : "copy";
    for (const QUrl& url : urls) {
        out += '\n';
        out += url.toEncoded();
    }
    return out;
}

std::optional<CopiedFiles> DecodeCopiedFiles(const QByteArray& data)
{
    QList<QByteArray> lines = data.split('\n');
    for (auto& line : lines)
        line = line.trimmed();
    qsizetype first = 0;
    if (first < lines.size() && lines[first] == "x-special/nautilus-clipboard")
        ++first;
    // Also catches a marker line with nothing after it: first is then 1 and equals the list size.
    if (first >= lines.size() || (lines[first] != "copy" && lines[first] != "cut"))
        return std::nullopt;
    CopiedFiles files;
    files.move = lines[first] == "cut";
    for (qsizetype i = first + 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        QUrl url = QUrl::fromEncoded(lines[i]);
        // One invalid address rejects the whole list, whereas DecodeUriList skips it and keeps the
        // rest.
        if (!url.isValid())
            return std::nullopt;
        files.urls.append(url);
    }
    return files;
}

QList<QUrl> UrlsOfPaths(const QStringList& paths)
{
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

QStringList LocalPathsOf(const QList<QUrl>& urls)
{
    QStringList paths;
    // For the host localhost, toLocalFile() would give //localhost/a in place of /a, so the bare
    // path is taken; other hosts are left out.
    for (const QUrl& url : urls)
        if (url.isLocalFile() && url.host().isEmpty())
            paths.append(url.toLocalFile());
        else if (url.isLocalFile() && url.host() == QLatin1String("localhost"))
            paths.append(url.path());
    return paths;
}

} // namespace platform::applicationmodel::datatransfer::filelist
