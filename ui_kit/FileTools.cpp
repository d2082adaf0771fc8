/*
 * Classifies files by extension alone, without opening them. The path tests cut the extension out
 * with Extension, which lower-cases it, and look it up in constant sets that are built on first
 * use and then shared by reference. The tests that take an extension skip that step, so a caller
 * holding raw text must normalise it first.
 */
#include "ui_kit/FileTools.h"

namespace ui_kit {

namespace {
QSet<QString> MakeSet(std::initializer_list<const char*> items)
{
    QSet<QString> set;
    set.reserve(static_cast<qsizetype>(items.size()));
    for (const char* item : items)
        set.insert(QString::fromLatin1(item));
    return set;
}
} // namespace

const QSet<QString>& FileTools::AudioExt()
{
    // A function-local static is initialised once, even when threads race to the first call, and
    // the returned reference stays valid until program exit.
    static const QSet<QString> set = MakeSet(
        {".mp3", ".wma", ".m4a", ".aac", ".adt", ".adts", ".wav", ".ac3", ".ec3", ".mka", ".flac", ".amr"});
    return set;
}

const QSet<QString>& FileTools::VideoExt()
{
    static const QSet<QString> set =
        MakeSet({".avi", ".3gp2", ".3gp", ".3g2", ".3gpp", ".m4v", ".mp4v", ".mp4", ".mov", ".m2ts", ".mts",
                 ".wmv", ".wm", ".asf", ".divx", ".mkv", ".ts"});
    return set;
}

const QSet<QString>& FileTools::ImageExt()
{
    static const QSet<QString> set = MakeSet({".jpeg", ".jpg", ".png", ".bmp", ".gif", ".tiff", ".tif", ".jxr",
                                              ".wdp", ".ico", ".crw", ".cr2", ".arw", ".nef"});
    return set;
}

const QSet<QString>& FileTools::DocExt()
{
    static const QSet<QString> set = MakeSet({".doc", ".docx", ".rtf", ".txt"});
    return set;
}

const QSet<QString>& FileTools::ArchivesExt()
{
    // Only the last extension counts, so "a.tar.gz" matches through ".gz". Of numbered volumes
    // just ".001" is listed; ".002" is no archive here.
    static const QSet<QString> set =
        MakeSet({".7z",   ".rar",  ".zip",  ".zipx", ".cab", ".gz",   ".gzip", ".bzip2", ".bz2",  ".xz",
                 ".tar",  ".taz",  ".tbz",  ".tbz2", ".tgz", ".tpz",  ".txz",  ".wim",   ".arj",  ".jar",
                 ".lzh",  ".lha",  ".lzma", ".rpm",  ".xar", ".z",    ".msi",  ".nsis",  ".appx", ".dmg",
                 ".smi",  ".img",  ".fat",  ".hfs",  ".iso", ".ntfs", ".squashfs", ".vhd", ".001"});
    return set;
}

bool FileTools::IsAudio(const QString& ext) { return AudioExt().contains(ext); }
bool FileTools::IsVideo(const QString& ext) { return VideoExt().contains(ext); }
bool FileTools::IsImage(const QString& ext) { return ImageExt().contains(ext); }
bool FileTools::IsDoc(const QString& ext) { return DocExt().contains(ext); }
bool FileTools::IsArchive(const QString& ext) { return ArchivesExt().contains(ext); }
bool FileTools::IsPdf(const QString& ext) { return ext == QLatin1String(".pdf"); }

QString FileTools::Extension(const QString& path)
{
    // Stays 0 when the path has no separator, making the whole path the last component.
    qsizetype start = 0;
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            start = i + 1;
            break;
        }
    }
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Covers both a missing point (-1) and one in a folder name: "a.b/c" has its point at 1 but
    // start at 4, so the result is empty. ".profile" passes with 0 against 0 and is returned
    // whole.
    if (dot < start)
        return {};
    QString ext = path.mid(dot);
    for (QChar& c : ext) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + (u'a' - u'A')));
    }
    return ext;
}

bool FileTools::IsViewerSupported(const QString& path)
{
    const QString ext = Extension(path);
    // "a/Clip.MP4" yields ".mp4" and passes; archives and ".pdf" are in none of these four sets,
    // so they fail.
    return !ext.isEmpty() && (IsAudio(ext) || IsVideo(ext) || IsImage(ext) || IsDoc(ext));
}

bool FileTools::IsViewerSupportedWP(const QString& path)
{
    const QString ext = Extension(path);
    return !ext.isEmpty() && (IsAudio(ext) || IsVideo(ext) || IsImage(ext));
}

bool FileTools::IsStreamingSupported(const QString& path)
{
    const QString ext = Extension(path);
    return !ext.isEmpty() && (IsAudio(ext) || IsVideo(ext));
}

} // namespace ui_kit
