// Thumbnails and content properties of real files in a temporary folder: pictures scaled and
// upright, the icon of a type from an icon theme the test installs (and the built-in icon where
// the theme has none), folders, and the picture, music and video properties of files written
// here with ffmpeg, including files that are not what their name says.
#include "platform/foundation/Error.h"
#include "platform/graphics/imaging/BitmapDecoder.h"
#include "platform/storage/FileProperties.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageFolder.h"
#include "support/PictureSamples.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::storage;
using platform::graphics::imaging::BitmapDecoder;
using testsupport::Await;
using namespace testsamples;

namespace {

// Replaces any file already at `path`. A string literal passed here is converted up to its
// terminating zero, so binary data has to come as a QByteArray. A failed ASSERT ends the helper,
// not the calling test.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The thumbnail's PNG decoded (through a clone, as callers read it).
QImage PictureOf(const StorageItemThumbnailPtr& thumbnail)
{
    auto decoder = BitmapDecoder::Create(QString(), *thumbnail->CloneStream());
    EXPECT_EQ(decoder->DecoderInformation().CodecId(), QStringLiteral("png"));
    // Orientation is ignored on purpose: an upright picture then proves that the thumbnail's own
    // pixels were turned, not that the decoder turned them while reading.
    return decoder->Render({}, graphics::imaging::ExifOrientationMode::IgnoreExifOrientation);
}

// The limits leave room for the small colour shifts of JPEG compression and scaling. The alpha
// check keeps a transparent pixel from counting as red.
bool Reddish(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60 && qAlpha(c) > 200;
}

// Answers S_Ok when nothing is thrown, so comparing with an error code also fails if the call
// succeeds. An exception of another type passes through and fails the test.
HResult CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const PlatformError& e) {
        return e.Code();
    }
    return hresult::S_Ok;
}

// Runs ffmpeg with `arguments`; false (with the reason) when it fails.
bool Ffmpeg(const QStringList& arguments, QString* why)
{
    QProcess p;
    // -nostdin keeps ffmpeg from reading the terminal, -y lets it overwrite without asking, and
    // the log level leaves just errors on stderr, which becomes the reason reported.
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                                  QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} +
                                          arguments);
    // waitForFinished also answers false when the program did not start or took longer than a
    // minute. `why` is written only on failure.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *why = QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

TEST(StorageThumbnailTest, PicturesAreScaledUprightAndNeverEnlarged)
{
    QTemporaryDir dir;
    Write(dir.filePath(QStringLiteral("wide.png")), Encoded(Quadrants(400, 200), "PNG"));
    Write(dir.filePath(QStringLiteral("small.png")), Encoded(Quadrants(40, 20), "PNG"));
    // Orientation 6 means that the stored 400x200 picture is shown as 200x400.
    Write(dir.filePath(QStringLiteral("portrait.jpg")), JpegWithExif(Quadrants(400, 200), 6));
    struct Case {
        const char* name;
        uint32_t size;
        int width, height;
        // A point well inside the red quarter of the expected result. In wide.png the quarter
        // covers 50x25 pixels from the top left; in the turned portrait it covers x from 25 to 49
        // and y from 0 to 49, so {40, 10} lies in it.
        QPoint red;
    } cases[] = {
        {"wide.png", 100, 100, 50, {10, 10}},
        {"small.png", 100, 40, 20, {2, 2}},
        {"portrait.jpg", 100, 50, 100, {40, 10}}, // turned: the red quarter is at the top right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = StorageFile::GetFileFromPath(dir.filePath(QString::fromLatin1(c.name)));
        // The size limits the longer side and the ratio is kept: 400x200 becomes 100x50, the
        // turned 200x400 becomes 50x100, and 40x20 already fits and stays as it is.
        auto thumbnail = Await(file->GetThumbnailAsync(ThumbnailMode::SingleItem, c.size));
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->Type(), ThumbnailType::Image);
        EXPECT_EQ(thumbnail->ContentType(), QStringLiteral("image/png"));
        // Despite the name, this is the size of the thumbnail and not of the source: the 400 pixel
        // wide file reports 100.
        EXPECT_EQ(thumbnail->OriginalWidth(), uint32_t(c.width));
        EXPECT_EQ(thumbnail->OriginalHeight(), uint32_t(c.height));
        const QImage picture = PictureOf(thumbnail);
        EXPECT_EQ(picture.size(), QSize(c.width, c.height));
        EXPECT_TRUE(Reddish(picture.pixel(c.red)));
    }
    // Without a size, a single item gets 256 pixels on its longer side.
    auto wide = StorageFile::GetFileFromPath(dir.filePath(QStringLiteral("wide.png")));
    EXPECT_EQ(Await(wide->GetThumbnailAsync(ThumbnailMode::SingleItem))->OriginalWidth(), 256u);
    // With ReturnOnlyIfCached a thumbnail that is not at hand gives a null pointer, not an
    // exception, so callers using this option have to check for null.
    EXPECT_FALSE(Await(wide->GetThumbnailAsync(ThumbnailMode::ListView, 40, ThumbnailOptions::ReturnOnlyIfCached)));
}

TEST(StorageThumbnailTest, OtherFilesShowTheIconOfTheirTypeFromTheTheme)
{
    QTemporaryDir dir;
    // A small icon theme of the test's own: a red archive icon.
    const QString themeRoot = dir.filePath(QStringLiteral("icons"));
    // The folders below the theme must match the Directories entry of index.theme, or the icon
    // would not be found.
    ASSERT_TRUE(QDir().mkpath(themeRoot + QStringLiteral("/calvanetest/48x48/mimetypes")));
    // Type=Fixed with Size=48 offers the icons for exactly 48 pixels, the size asked for with
    // temp.zip below.
    Write(themeRoot + QStringLiteral("/calvanetest/index.theme"),
          "[Icon Theme]\nName=calvanetest\nDirectories=48x48/mimetypes\n\n[48x48/mimetypes]\nSize=48\nContext=MimeTypes\nType=Fixed\n");
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Icons of a type are named after its MIME type with the slash turned into a dash:
    // application/zip is looked up as application-zip.
    ASSERT_TRUE(red.save(themeRoot + QStringLiteral("/calvanetest/48x48/mimetypes/application-zip.png")));
    // Theme name and search paths belong to the whole process, so the old values are kept for
    // putting back. The new path replaces the list, which turns the lookup to this theme and away
    // from those installed on the machine.
    const QStringList oldPaths = QIcon::themeSearchPaths();
    const QString oldTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({themeRoot});
    QIcon::setThemeName(QStringLiteral("calvanetest"));

    // Empty files stand for their type by name, as the workspace's placeholder files do.
    Write(dir.filePath(QStringLiteral("temp.zip")), QByteArray());
    Write(dir.filePath(QStringLiteral("notes.txt")), "some words\n");
    // Named like a picture but impossible to decode, so it must fall back to an icon rather than
    // fail.
    Write(dir.filePath(QStringLiteral("fake.png")), "not a picture at all");

    auto zip = Await(StorageFile::GetFileFromPath(dir.filePath(QStringLiteral("temp.zip")))->GetThumbnailAsync(ThumbnailMode::SingleItem, 48));
    EXPECT_EQ(zip->Type(), ThumbnailType::Icon);
    const QImage zipIcon = PictureOf(zip);
    EXPECT_EQ(zipIcon.size(), QSize(48, 48));
    // A red centre shows that the icon came from the theme installed above and not from the
    // built-in one.
    EXPECT_TRUE(Reddish(zipIcon.pixel(24, 24)));

    // Types the theme has no icon for get the application's own, never nothing.
    for (const char* name : {"notes.txt", "fake.png"}) {
        SCOPED_TRACE(name);
        auto thumbnail = Await(StorageFile::GetFileFromPath(dir.filePath(QString::fromLatin1(name)))->GetThumbnailAsync(ThumbnailMode::ListView, 32));
        EXPECT_EQ(thumbnail->Type(), ThumbnailType::Icon);
        const QImage icon = PictureOf(thumbnail);
        EXPECT_EQ(icon.size(), QSize(32, 32));
        // A fully transparent picture would pass the size check, so the loops look for at least
        // one pixel that is not transparent and stop at the first.
        bool painted = false;
        for (int y = 0; y < 32 && !painted; ++y)
            for (int x = 0; x < 32 && !painted; ++x)
                painted = qAlpha(icon.pixel(x, y)) > 0;
        EXPECT_TRUE(painted);
        // Red here would mean that the archive icon was handed out for another type.
        EXPECT_FALSE(Reddish(icon.pixel(16, 16)));
    }

    auto folder = StorageFolder::GetFolderFromPath(dir.path());
    auto folderIcon = Await(folder->GetThumbnailAsync(ThumbnailMode::SingleItem, 64));
    EXPECT_EQ(folderIcon->Type(), ThumbnailType::Icon);
    EXPECT_EQ(PictureOf(folderIcon).size(), QSize(64, 64));

    // Put back before the next test can see the changed theme. A check added between the change
    // and this point should be an EXPECT, since a failing ASSERT would return and skip the
    // restore.
    QIcon::setThemeSearchPaths(oldPaths);
    QIcon::setThemeName(oldTheme);

    // The file object is made while the file still exists, so the error comes from asking for the
    // thumbnail and not from opening the path.
    auto gone = StorageFile::GetFileFromPath(dir.filePath(QStringLiteral("notes.txt")));
    QFile::remove(gone->Path());
    EXPECT_EQ(CodeOf([&] { Await(gone->GetThumbnailAsync(ThumbnailMode::SingleItem)); }), hresult::FileNotFound);
}

TEST(StoragePropertiesTest, PictureSizeOrientationAndDateTaken)
{
    QTemporaryDir dir;
    // Stored as 40x20 with orientation 6. The properties describe the picture as it is seen, hence
    // 20 wide and 40 high below.
    Write(dir.filePath(QStringLiteral("photo.jpg")), JpegWithExif(Quadrants(40, 20), 6, "2021:07:04 10:20:30"));
    Write(dir.filePath(QStringLiteral("plain.png")), Encoded(Quadrants(40, 20), "PNG"));
    Write(dir.filePath(QStringLiteral("words.jpg")), "not a picture");

    auto photo = Await(StorageFile::GetFileFromPath(dir.filePath(QStringLiteral("photo.jpg")))->Properties().GetImagePropertiesAsync());
    EXPECT_EQ(photo.Width(), 20u);
    EXPECT_EQ(photo.Height(), 40u);
    // The same orientation moves the red quarter from top left to top right in the thumbnail test,
    // a quarter turn clockwise, so the name Rotate270 is not the clockwise turn to apply.
    EXPECT_EQ(photo.Orientation(), PhotoOrientation::Rotate270); // EXIF 6
    // The EXIF text carries no time zone here, so it is compared as local time.
    EXPECT_EQ(photo.DateTaken(), QDateTime(QDate(2021, 7, 4), QTime(10, 20, 30)));

    auto plain = StorageFile::GetFileFromPath(dir.filePath(QStringLiteral("plain.png")))->Properties().GetImageProperties();
    EXPECT_EQ(plain.Width(), 40u);
    EXPECT_EQ(plain.Orientation(), PhotoOrientation::Normal);
    // Without EXIF data the date is an invalid QDateTime, which callers have to check before using
    // it.
    EXPECT_FALSE(plain.DateTaken().isValid());

    auto words = StorageFile::GetFileFromPath(dir.filePath(QStringLiteral("words.jpg")))->Properties().GetImageProperties();
    // Content that cannot be decoded gives zero sizes and no exception. A missing file is treated
    // differently, as the last test here shows.
    EXPECT_EQ(words.Width(), 0u);
    EXPECT_EQ(words.Height(), 0u);
}

TEST(StoragePropertiesTest, MusicTagsAndLengthOfFilesWrittenByFfmpeg)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    // One set of tags for all formats. MP3 keeps them as ID3 while Ogg and FLAC use Vorbis
    // comments, so the loop checks that both lead to the same properties.
    const QStringList tags{QStringLiteral("-metadata"), QStringLiteral("title=Sine Song"),
                           QStringLiteral("-metadata"), QStringLiteral("artist=Test Artist"),
                           QStringLiteral("-metadata"), QStringLiteral("album=Test Album"),
                           QStringLiteral("-metadata"), QStringLiteral("album_artist=Album Band"),
                           QStringLiteral("-metadata"), QStringLiteral("track=3"),
                           QStringLiteral("-metadata"), QStringLiteral("date=2020"),
                           QStringLiteral("-metadata"), QStringLiteral("genre=Jazz")};
    struct Case {
        const char* name;
        QStringList codec;
    } cases[] = {
        {"song.mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k")}},
        {"song.ogg", {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}},
        {"song.flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QString why;
        // ffmpeg applies options to the file named after them, so codec and tags stand between the
        // input and the output path. The input is a generated tone of one second, which spares the
        // tests a stored sample.
        ASSERT_TRUE(Ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("sine=frequency=440:duration=1")} +
                               c.codec + tags + QStringList{path},
                           &why))
            << why.toStdString();
        const MusicProperties music = Await(StorageFile::GetFileFromPath(path)->Properties().GetMusicPropertiesAsync());
        EXPECT_EQ(music.Title(), QStringLiteral("Sine Song"));
        EXPECT_EQ(music.Artist(), QStringLiteral("Test Artist"));
        EXPECT_EQ(music.Album(), QStringLiteral("Test Album"));
        EXPECT_EQ(music.AlbumArtist(), QStringLiteral("Album Band"));
        EXPECT_EQ(music.TrackNumber(), 3u);
        EXPECT_EQ(music.Year(), 2020u);
        EXPECT_EQ(music.Genre(), QStringList{QStringLiteral("Jazz")});
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(music.Duration()).count();
        // The tone lasts 1000 ms, but encoders work in whole frames and may pad the ends, so the
        // length is checked within a range.
        EXPECT_GE(ms, 900);
        EXPECT_LE(ms, 1200);
        // In bits per second. The bound is low because a pure tone compresses very well and only
        // the MP3 was given a rate.
        EXPECT_GT(music.Bitrate(), 8000u);
    }
    // The MP3 was written at 128k, so 112000 to 144000 is accepted, which leaves room for a rate
    // that is estimated. The file is the one the loop left in the folder.
    EXPECT_NEAR(double(StorageFile::GetFileFromPath(dir.filePath(QStringLiteral("song.mp3")))->Properties().GetMusicProperties().Bitrate()),
                128000.0, 16000.0);
}

TEST(StoragePropertiesTest, VideoSizeLengthAndTitleOfAFileWrittenByFfmpeg)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    QString why;
    // A generated test picture of 64x48 at 10 frames a second for one second, so ten frames.
    ASSERT_TRUE(Ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=64x48:rate=10:duration=1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                        QStringLiteral("-metadata"), QStringLiteral("title=Little Clip"), path},
                       &why))
        << why.toStdString();
    const VideoProperties video = Await(StorageFile::GetFileFromPath(path)->Properties().GetVideoPropertiesAsync());
    EXPECT_EQ(video.Width(), 64u);
    EXPECT_EQ(video.Height(), 48u);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(video.Duration()).count();
    EXPECT_GE(ms, 900);
    EXPECT_LE(ms, 1200);
    EXPECT_GT(video.Bitrate(), 0u);
    EXPECT_EQ(video.Title(), QStringLiteral("Little Clip"));

    // A music file has no picture size; its length still reads.
    const QString song = dir.filePath(QStringLiteral("tone.ogg"));
    ASSERT_TRUE(Ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=1"),
                        QStringLiteral("-c:a"), QStringLiteral("libvorbis"), song},
                       &why))
        << why.toStdString();
    // Asking a sound file for video properties is allowed: the size is 0 but the length is filled
    // in, so a length alone does not prove that there is a picture.
    const VideoProperties audio = StorageFile::GetFileFromPath(song)->Properties().GetVideoProperties();
    EXPECT_EQ(audio.Width(), 0u);
    EXPECT_GT(audio.Duration().count(), 0);
}

TEST(StoragePropertiesTest, DamagedOrMislabelledMediaGiveEmptyPropertiesAndMissingFilesAnError)
{
    QTemporaryDir dir;
    QByteArray noise(64 * 1024, '\0');
    // A fixed pattern, the same on every run: index 1 gives 7919 % 251 = 138 and index 2 gives 25.
    // No byte exceeds 250, so 0xFF, with which an MP3 frame header begins, does not occur and no
    // frame can be found by chance.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) % 251);
    Write(dir.filePath(QStringLiteral("noise.mp3")), noise);
    Write(dir.filePath(QStringLiteral("noise.mp4")), noise);
    Write(dir.filePath(QStringLiteral("words.ogg")), "these are words, not sound");
    // A file with no bytes at all, the shortest possible case of damage.
    Write(dir.filePath(QStringLiteral("empty.mkv")), QByteArray());
    for (const char* name : {"noise.mp3", "noise.mp4", "words.ogg", "empty.mkv"}) {
        SCOPED_TRACE(name);
        auto props = StorageFile::GetFileFromPath(dir.filePath(QString::fromLatin1(name)))->Properties();
        // Music and video properties are both asked of each file whatever its extension, so a
        // reader of either kind must cope with content it cannot parse and give empty values
        // without throwing.
        const MusicProperties music = Await(props.GetMusicPropertiesAsync());
        EXPECT_TRUE(music.Title().isEmpty());
        const VideoProperties video = Await(props.GetVideoPropertiesAsync());
        EXPECT_EQ(video.Width(), 0u);
    }
    // This very file gave empty properties in the loop. Once it is deleted the same requests must
    // fail, which separates a file that cannot be understood from one that is gone.
    auto gone = StorageFile::GetFileFromPath(dir.filePath(QStringLiteral("words.ogg")));
    QFile::remove(gone->Path());
    EXPECT_EQ(CodeOf([&] { Await(gone->Properties().GetMusicPropertiesAsync()); }), hresult::FileNotFound);
    // The direct calls must report a missing file with the same code as the awaited one above.
    EXPECT_EQ(CodeOf([&] { gone->Properties().GetVideoProperties(); }), hresult::FileNotFound);
    EXPECT_EQ(CodeOf([&] { gone->Properties().GetImageProperties(); }), hresult::FileNotFound);
}
