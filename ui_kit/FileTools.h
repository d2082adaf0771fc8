#pragma once
// Extension tables that decide what kind of content an entry holds and whether the built-in
// viewer opens it.
#include <QSet>
#include <QString>

namespace ui_kit {

class FileTools {
public:
    // Lower-case extensions with their leading point; membership is exact (case-sensitive).
    static const QSet<QString>& AudioExt();
    static const QSet<QString>& VideoExt();
    static const QSet<QString>& ImageExt();
    static const QSet<QString>& DocExt();
    static const QSet<QString>& ArchivesExt();

    // Membership of `ext` exactly as passed (no case folding).
    static bool IsAudio(const QString& ext);
    static bool IsVideo(const QString& ext);
    static bool IsImage(const QString& ext);
    static bool IsDoc(const QString& ext);
    static bool IsArchive(const QString& ext);
    static bool IsPdf(const QString& ext);

    // Tests of a path: its extension (see Extension) is looked up in the viewer's sets.
    static bool IsViewerSupported(const QString& path);   // audio, video, image, document
    static bool IsViewerSupportedWP(const QString& path); // audio, video, image
    static bool IsStreamingSupported(const QString& path); // audio, video

    // The extension of the last path component ("/" or "\" separated) from its last point on,
    // point included, lower-cased in ASCII only so the result is the same in every locale;
    // empty when the last component has no point.
    static QString Extension(const QString& path);
};

} // namespace ui_kit
