/*
 * Exercises the static file-type helpers in two layers. One layer asks whether a ready-made
 * extension belongs to a category, and it matches exactly, so the caller must supply the point and
 * lower case. The other starts from a whole path: an extension is cut from the last component and
 * lower-cased, and the support checks accept names such as "PHOTO.JPG". The table test ties the
 * layers together, since an upper-case entry in a table could not match a lower-cased extension.
 */
#include "ui_kit/FileTools.h"

#include <gtest/gtest.h>

using ui_kit::FileTools;

TEST(FileTools, MembershipIsExact)
{
    EXPECT_TRUE(FileTools::IsImage(QStringLiteral(".jpg")));
    EXPECT_FALSE(FileTools::IsImage(QStringLiteral(".JPG")));
    EXPECT_FALSE(FileTools::IsImage(QStringLiteral("jpg")));
    EXPECT_TRUE(FileTools::IsAudio(QStringLiteral(".flac")));
    EXPECT_TRUE(FileTools::IsVideo(QStringLiteral(".ts")));
    EXPECT_TRUE(FileTools::IsDoc(QStringLiteral(".docx")));
    EXPECT_TRUE(FileTools::IsArchive(QStringLiteral(".001")));
    EXPECT_TRUE(FileTools::IsArchive(QStringLiteral(".squashfs")));
    EXPECT_FALSE(FileTools::IsArchive(QStringLiteral(".Z")));
    EXPECT_TRUE(FileTools::IsPdf(QStringLiteral(".pdf")));
    EXPECT_FALSE(FileTools::IsPdf(QStringLiteral(".PDF")));
}

TEST(FileTools, TablesHoldOnlyLowerCaseExtensionsWithPoint)
{
    // The five getters must return references to one common type, or neither the address-of nor
    // the deduced list of pointers would compile.
    for (const auto* set : {&FileTools::AudioExt(), &FileTools::VideoExt(), &FileTools::ImageExt(),
                            &FileTools::DocExt(), &FileTools::ArchivesExt()}) {
        for (const QString& ext : *set) {
            EXPECT_TRUE(ext.startsWith(QLatin1Char('.'))) << ext.toStdString();
            EXPECT_EQ(ext, ext.toLower()) << ext.toStdString();
        }
    }
}

TEST(FileTools, ExtensionComesFromTheLastComponentInAscii)
{
    struct Case {
        const char16_t* path;
        const char16_t* ext;
    };
    // In "folder.d/readme" the point belongs to the folder, with either slash, so the result is
    // empty. A name that starts with its sole point is all extension, and "trailing." yields the
    // bare point.
    const Case cases[] = {
        {u"PHOTO.JPG", u".jpg"},
        {u"archive.tar.gz", u".gz"},
        {u"folder.d/readme", u""},
        {u"folder.d\\readme", u""},
        {u"dir/.profile", u".profile"},
        {u"noext", u""},
        {u"trailing.", u"."},
        {u"", u""},
        // Only ASCII letters are folded: a dotless capital I stays as it is in every locale.
        {u"x.G\u0130F", u".g\u0130f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTools::Extension(QString::fromUtf16(c.path)), QString::fromUtf16(c.ext))
            << QString::fromUtf16(c.path).toStdString();
}

TEST(FileTools, ViewerSupportTable)
{
    struct Case {
        const char* path;
        bool viewer, viewerWP, streaming;
    };
    // The three answers differ: ".docx" passes the first check but not the WP one, and of these
    // rows just the audio and video files count as streamable.
    const Case cases[] = {
        {"PHOTO.JPG", true, true, false},
        {"notes.pdf", false, false, false},
        {"archive.tar.gz", false, false, false},
        {"song.MP3", true, true, true},
        {"clip.mkv", true, true, true},
        {"letter.docx", true, false, false},
        {"README", false, false, false},
        {"music.mp3/cover", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(FileTools::IsViewerSupported(path), c.viewer) << c.path;
        EXPECT_EQ(FileTools::IsViewerSupportedWP(path), c.viewerWP) << c.path;
        EXPECT_EQ(FileTools::IsStreamingSupported(path), c.streaming) << c.path;
    }
}
