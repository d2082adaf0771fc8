// The picture, music, video and document items over real archives: content through the viewer
// files loader, descriptive texts from the temporary copy (pictures by Qt, music by TagLib, video
// by libavformat, all written by ffmpeg and Qt here), none for whatever cannot be had, damaged
// files read without harm, and the loader's one-extraction-at-a-time cancellation.
#include "support/WorkspaceTestSupport.h"

#include "archive_ops/ViewerFilesLoader.h"
#include "platform/foundation/Error.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/tests/support/PictureSamples.h"
#include "workspace/MediaFileItems.h"

#include <QFileInfo>
#include <atomic>
#include <string_view>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using namespace wstest;
using namespace workspace;
using platform::TimeSpan;

namespace {

TimeSpan Seconds(double s)
{
    return std::chrono::duration_cast<TimeSpan>(std::chrono::duration<double>(s));
}

// Counts its extractions and, while `hold` is set, keeps extracting until its token is cancelled
// (a large entry that takes its time), then stops as the real extraction does.
template <typename Item>
class Counted : public Item {
public:
    using Item::Item;

    QCoro::Task<platform::storage::StorageFilePtr> ExtractTempItemAsync(platform::threading::CancellationToken token) override
    {
        ++extractions;
        if (hold) {
            started = true;
            while (!token.IsCancellationRequested())
                std::this_thread::sleep_for(2ms);
            throw platform::OperationCanceledException();
        }
        auto extracting = Item::ExtractTempItemAsync(std::move(token));
        co_return co_await std::move(extracting);
    }

    std::atomic<int> extractions{0};
    std::atomic<bool> started{false};
    std::atomic<bool> hold{false};
};

class MediaEntryItemsTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        if (!testsupport::MediaSamples::HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        QString why;
        ASSERT_TRUE(testsupport::MediaSamples::Make(&why)) << why.toStdString();
        ASSERT_TRUE(testsamples::Quadrants(40, 30).save(Path(QStringLiteral("pic.png"))));
        // Damaged files under media names: a picture and a video of noise, a video cut short,
        // and a song that is only a header.
        Python(QStringLiteral("import zipfile, shutil\n"
                              "shutil.copy(r'%1', 'tone.wav'); shutil.copy(r'%2', 'song.flac'); shutil.copy(r'%3', 'video.mkv')\n"
                              "z=zipfile.ZipFile('m.zip','w')\n"
                              "for n in ['pic.png','tone.wav','song.flac','video.mkv']: z.write(n, 'media/'+n)\n"
                              "noise=bytes((i*37+11)%256 for i in range(20000))\n"
                              "z.writestr('media/noise.png', b'\\x89PNG\\r\\n\\x1a\\n'+noise)\n"
                              "z.writestr('media/noise.mp4', noise)\n"
                              "z.writestr('media/cut.mkv', open('video.mkv','rb').read()[:1500])\n"
                              "z.writestr('media/header.flac', b'fLaC\\x00\\x00\\x00\\x22'+bytes(34))\n"
                              "z.writestr('media/notes.txt', 'some notes')\n"
                              "z.close()\n")
                   .arg(testsupport::MediaSamples::Tone(), testsupport::MediaSamples::Song(), testsupport::MediaSamples::Video()));
        vm = Open(QStringLiteral("m.zip"));
        auto media = std::dynamic_pointer_cast<FolderItem>(ItemNamed(*vm, QStringLiteral("media")));
        ASSERT_TRUE(media);
        vm->ShowFolder(media->Folder());
    }

    void TearDown() override
    {
        if (vm) {
            Await(archive_ops::ViewerFilesLoader::Instance()->Cleanup());
            vm.reset();
        }
        WorkspaceTest::TearDown();
    }

    template <typename T>
    std::shared_ptr<T> Item(const char* name)
    {
        auto item = std::dynamic_pointer_cast<T>(ItemNamed(*vm, QString::fromLatin1(name)));
        EXPECT_TRUE(item) << name;
        return item;
    }

    // A fresh item of class T over the entry `name` of the listing.
    template <typename T>
    std::shared_ptr<T> Make(const char* name)
    {
        auto listed = std::dynamic_pointer_cast<FileItem>(ItemNamed(*vm, QString::fromLatin1(name)));
        EXPECT_TRUE(listed) << name;
        return listed ? std::make_shared<T>(listed->File(), listed->Model()) : nullptr;
    }

    static QByteArray ReadAll(const platform::storage::IRandomAccessStreamPtr& stream)
    {
        auto buffer = Await(stream->ReadAsync(uint32_t(stream->Size())));
        return buffer;
    }

    std::shared_ptr<ArchiveViewModel> vm;
};

} // namespace

TEST(MediaEntryFormatsTest, DurationsAndResolutions)
{
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},
        {1.9, "00:01"},             // seconds are cut, not rounded
        {59 * 60, "59:00"},         // under an hour: minutes and seconds
        {61 * 60 + 5, "01:01:05"},  // an hour or more: hours too
        {25 * 3600 + 7, "01:00:07"}, // whole days are dropped
        {24 * 3600 + 30, "00:30"},  // a whole day leaves no hours: the short form
        {-5, "00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(FormatMediaDuration(Seconds(c.seconds)), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(FormatResolution(1920, 1080), QStringLiteral("1920x1080"));
}

TEST_F(MediaEntryItemsTest, KindsAnswerTheViewerInterfacesAndTheEntryHasNoFileOfItsOwn)
{
    auto picture = Item<ImageFileItem>("pic.png");
    auto song = Item<MusicFileItem>("song.flac");
    auto video = Item<VideoFileItem>("video.mkv");
    auto notes = Item<DocFileItem>("notes.txt");
    ASSERT_TRUE(picture && song && video && notes);
    EXPECT_TRUE(std::dynamic_pointer_cast<viewer::IImageItem>(std::shared_ptr<viewer::IItem>(picture)));
    EXPECT_TRUE(std::dynamic_pointer_cast<viewer::IAudioItem>(std::shared_ptr<viewer::IItem>(song)));
    EXPECT_TRUE(std::dynamic_pointer_cast<viewer::IStreamItem>(std::shared_ptr<viewer::IItem>(song)));
    EXPECT_TRUE(std::dynamic_pointer_cast<viewer::IVideoItem>(std::shared_ptr<viewer::IItem>(video)));
    EXPECT_TRUE(std::dynamic_pointer_cast<viewer::IStreamItem>(std::shared_ptr<viewer::IItem>(video)));
    EXPECT_TRUE(std::dynamic_pointer_cast<viewer::IDocItem>(std::shared_ptr<viewer::IItem>(notes)));
    // Boxed for a binding, the item is still the viewer's entry.
    EXPECT_TRUE(platform::Unbox<viewer::IItem>(platform::Box(song)));

    std::shared_ptr<viewer::IItem> entry = song;
    EXPECT_EQ(entry->Name(), QStringLiteral("song.flac"));
    EXPECT_EQ(entry->Size(), song->Size());
    EXPECT_EQ(entry->GetPath(), QString());
    EXPECT_EQ(entry->GetItemDate(), song->DateModifiedText());
    EXPECT_THROW(entry->GetFile(), platform::NotImplementedException);
    entry->RetrievingContent(true);
    EXPECT_TRUE(song->RetrievingContent());
    entry->RetrievingContent(false);
    // Nothing is extracted for the pictures and files an entry does not have.
    EXPECT_FALSE(Await(song->GetCoverAsync()));
    EXPECT_FALSE(Await(video->GetExternalSubtitlesAsync()));
    EXPECT_FALSE(Await(picture->GetWriteStreamAsync()));
    EXPECT_TRUE(Await(song->GetSourceAsync()).isEmpty());
    EXPECT_FALSE(song->TempFile());
}

TEST_F(MediaEntryItemsTest, ContentComesFromTheTemporaryCopyWithItsDescriptiveTexts)
{
    auto picture = Item<ImageFileItem>("pic.png");
    ASSERT_TRUE(picture);
    QStringList notified;
    picture->PropertyChanged([&](auto, const auto& args) { notified << args.PropertyName(); });
    auto bitmap = std::dynamic_pointer_cast<platform::xaml::media::imaging::BitmapImage>(Await(picture->GetContentAsync()));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->PixelWidth(), 40);
    EXPECT_EQ(picture->Resolution(), QStringLiteral("40x30"));
    EXPECT_EQ(picture->GetPropertyValue(QStringLiteral("Resolution")).toString(), QStringLiteral("40x30"));
    EXPECT_FALSE(picture->DisplayType().isEmpty());
    EXPECT_FALSE(picture->RetrievingContent());
    EXPECT_TRUE(notified.contains(QStringLiteral("Resolution")));
    ASSERT_TRUE(picture->TempFile());
    EXPECT_TRUE(QFileInfo::exists(picture->TempFile()->Path()));
    // The read stream gives the copy's bytes as they are.
    QFile original(Path(QStringLiteral("pic.png")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    auto stream = Await(picture->GetStreamAsync());
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAll(stream), original.readAll());

    struct Case {
        const char* name;
        const char* duration, *title, *artist, *album, *resolution;
    } cases[] = {
        {"song.flac", "00:01", "Sine Song", "Test Artist", "Test Album", nullptr},
        {"tone.wav", "00:01", "", "", "", nullptr}, // no tags: empty texts
        {"video.mkv", "00:01", nullptr, nullptr, nullptr, "64x48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = Item<FileItem>(c.name);
        auto media = std::dynamic_pointer_cast<viewer::IStreamItem>(std::shared_ptr<viewer::IItem>(item));
        ASSERT_TRUE(media);
        auto played = Await(media->GetStreamAsync());
        ASSERT_TRUE(played);
        EXPECT_GT(played->Size(), 1000u);
        EXPECT_FALSE(item->RetrievingContent());
        EXPECT_FALSE(item->DisplayType().isEmpty());
        EXPECT_EQ(media->Duration(), QString::fromLatin1(c.duration));
        EXPECT_EQ(item->GetPropertyValue(QStringLiteral("Duration")).toString(), QString::fromLatin1(c.duration));
        if (auto song = std::dynamic_pointer_cast<MusicFileItem>(item)) {
            EXPECT_EQ(song->Title(), QString::fromLatin1(c.title));
            EXPECT_EQ(song->Artist(), QString::fromLatin1(c.artist));
            EXPECT_EQ(song->Album(), QString::fromLatin1(c.album));
        }
        if (auto video = std::dynamic_pointer_cast<VideoFileItem>(item)) {
            EXPECT_EQ(video->Resolution(), QString::fromLatin1(c.resolution));
        }
    }

    auto notes = Item<DocFileItem>("notes.txt");
    auto copy = Await(notes->GetContentAsync());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy, notes->TempFile());
    QFile text(copy->Path());
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), QByteArray("some notes"));
    EXPECT_FALSE(notes->RetrievingContent());

    // Leaving the viewer removes every copy.
    const QString copyPath = copy->Path();
    Await(archive_ops::ViewerFilesLoader::Instance()->Cleanup());
    EXPECT_FALSE(QFileInfo::exists(copyPath));
    EXPECT_FALSE(notes->TempFile());
    EXPECT_FALSE(picture->TempFile());
}

TEST_F(MediaEntryItemsTest, DamagedFilesGiveEmptyTextsAndNeverHarmTheApplication)
{
    // A picture of noise cannot be decoded: no picture, no size; its bytes still stream.
    auto noise = Item<ImageFileItem>("noise.png");
    ASSERT_TRUE(noise);
    EXPECT_FALSE(Await(noise->GetContentAsync()));
    EXPECT_EQ(noise->Resolution(), QString());
    EXPECT_FALSE(noise->RetrievingContent());
    EXPECT_TRUE(Await(noise->GetStreamAsync()));

    for (const char* name : {"noise.mp4", "cut.mkv", "header.flac"}) {
        SCOPED_TRACE(name);
        auto item = Item<FileItem>(name);
        auto media = std::dynamic_pointer_cast<viewer::IStreamItem>(std::shared_ptr<viewer::IItem>(item));
        ASSERT_TRUE(media);
        // The player decides what it can play; the item hands the bytes over.
        EXPECT_TRUE(Await(media->GetStreamAsync()));
        EXPECT_FALSE(item->RetrievingContent());
        if (std::string_view(name) != "cut.mkv") { // its header may still be whole
            EXPECT_EQ(media->Duration(), QString());
        }
        if (auto video = std::dynamic_pointer_cast<VideoFileItem>(item); video && std::string_view(name) == "noise.mp4") {
            EXPECT_EQ(video->Resolution(), QString());
        }
        if (auto song = std::dynamic_pointer_cast<MusicFileItem>(item)) {
            EXPECT_EQ(song->Title(), QString());
            EXPECT_EQ(song->Artist(), QString());
        }
    }
}

TEST_F(MediaEntryItemsTest, ARepeatedRequestReusesTheCopyButStillCancelsTheOthers)
{
    auto song = Make<Counted<MusicFileItem>>("song.flac");
    auto big = Make<Counted<ImageFileItem>>("pic.png");
    ASSERT_TRUE(song && big);
    ASSERT_TRUE(Await(song->GetStreamAsync()));
    ASSERT_EQ(song->extractions, 1);
    const auto copy = song->TempFile();

    // A large picture is being extracted when the song is asked for again.
    big->hold = true;
    auto pictureRequest = testsupport::Start(big->GetContentAsync());
    ASSERT_TRUE(SpinUntil([&] { return big->started.load(); }));
    EXPECT_TRUE(big->RetrievingContent());
    auto again = Await(song->GetStreamAsync());
    EXPECT_TRUE(again);
    EXPECT_EQ(song->extractions, 1);
    EXPECT_EQ(song->TempFile(), copy);

    // The picture's extraction was stopped: its request yields none and keeps no copy, and a
    // later request extracts it again.
    ASSERT_TRUE(SpinUntil([&] { return pictureRequest->done; }));
    EXPECT_FALSE(pictureRequest->error);
    EXPECT_FALSE(*pictureRequest->value);
    EXPECT_FALSE(big->TempFile());
    EXPECT_FALSE(big->RetrievingContent());
    big->hold = false;
    EXPECT_TRUE(Await(big->GetContentAsync()));
    EXPECT_EQ(big->extractions, 2);
}

TEST_F(MediaEntryItemsTest, AVideoAskedForWhileAPictureIsExtractedWins)
{
    auto big = Make<Counted<ImageFileItem>>("pic.png");
    auto video = Make<Counted<VideoFileItem>>("video.mkv");
    ASSERT_TRUE(big && video);
    big->hold = true;
    auto pictureRequest = testsupport::Start(big->GetContentAsync());
    ASSERT_TRUE(SpinUntil([&] { return big->started.load(); }));
    auto stream = Await(video->GetStreamAsync());
    EXPECT_TRUE(stream);
    EXPECT_EQ(video->Resolution(), QStringLiteral("64x48"));
    ASSERT_TRUE(SpinUntil([&] { return pictureRequest->done; }));
    EXPECT_FALSE(*pictureRequest->value);
}

TEST_F(MediaEntryItemsTest, AnItemNothingSharesYieldsNone)
{
    // Content requests keep their item alive through its shared owner; without one they answer
    // none rather than act on an object that may go away meanwhile.
    auto listed = Item<FileItem>("video.mkv");
    ASSERT_TRUE(listed);
    VideoFileItem loose(listed->File(), listed->Model());
    EXPECT_FALSE(Await(loose.GetStreamAsync()));
    EXPECT_FALSE(loose.RetrievingContent());
}
