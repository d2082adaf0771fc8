// The media element over a real libmpv, headless: no sound device (the null output plays in
// real time) and the software renderer drawing into the element. The media are written by
// ffmpeg: a one-second tone and a one-second 64 x 48 test pattern with two audio streams.
#include "platform/xaml/controls/MediaElement.h"

#include "platform/foundation/Error.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/storage/StorageFile.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/xaml/controls/Panel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::TimeSpan;
using platform::InspectablePtr;
using platform::xaml::RoutedEventArgs;
using platform::xaml::controls::MediaElement;
using platform::xaml::ExceptionRoutedEventArgs;
using platform::xaml::media::MediaElementState;
using testsupport::MediaSamples;
using testsupport::SpinUntil;

namespace {

// Cuts to whole milliseconds towards zero, so a position of 0.9 ms compares equal to 0.
int64_t Ms(TimeSpan t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); }

// A player with its events counted.
struct Watched {
    std::shared_ptr<MediaElement> player = std::make_shared<MediaElement>();
    // Each state as it was when the change was reported, in order, so a test can look for a state
    // that has passed by the time it checks.
    std::vector<MediaElementState> states;
    int opened = 0, ended = 0, seeks = 0, failed = 0;
    QString failure;

    // Subscribes before any source is set, so the first reports are counted too. The handlers keep
    // the address of this object, so it must stay in place while the player raises events; do not
    // copy or move it.
    Watched()
    {
        auto* p = player.get();
        // Reads the state through a plain pointer. A shared pointer kept in the player's own
        // handler would keep the player alive for good.
        player->CurrentStateChanged([this, p](const InspectablePtr&, const RoutedEventArgs&) { states.push_back(p->CurrentState()); });
        player->MediaOpened([this](const InspectablePtr&, const RoutedEventArgs&) { ++opened; });
        player->MediaEnded([this](const InspectablePtr&, const RoutedEventArgs&) { ++ended; });
        player->SeekCompleted([this](const InspectablePtr&, const RoutedEventArgs&) { ++seeks; });
        player->MediaFailed([this](const InspectablePtr&, const ExceptionRoutedEventArgs& e) {
            ++failed;
            failure = e.ErrorMessage();
        });
    }
};

class MediaElementTest : public ::testing::Test {
protected:
    // Set once, before the first player of the suite exists, so that no test needs a sound device.
    static void SetUpTestSuite() { MediaElement::SetAudioOutput(QStringLiteral("null")); }
    void SetUp() override
    {
        // Skipping in SetUp also skips the test's body, so a machine without ffmpeg reports these
        // tests as skipped, not as failed.
        if (!MediaSamples::HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        QString why;
        ASSERT_TRUE(MediaSamples::Make(&why)) << why.toStdString();
    }
};

} // namespace

TEST_F(MediaElementTest, AToneOpensWithItsLengthPlaysAndEnds)
{
    Watched w;
    // Started before the source is set, so the time measured at the end covers opening as well as
    // playing.
    QElapsedTimer clock;
    clock.start();
    w.player->Source(QUrl::fromLocalFile(MediaSamples::Tone()));
    // The state changes within the call itself, before any event is processed. The duration has no
    // value until the medium is announced as opened.
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Opening);
    EXPECT_TRUE(w.player->NaturalDuration().IsAutomatic());
    ASSERT_TRUE(SpinUntil([&] { return w.opened == 1; }));
    ASSERT_TRUE(w.player->NaturalDuration().HasTimeSpan());
    EXPECT_NEAR(double(Ms(w.player->NaturalDuration().TimeSpan())), 1000.0, 60.0);
    EXPECT_EQ(w.player->NaturalVideoWidth(), 0);
    EXPECT_EQ(w.player->AudioStreamCount(), 1);

    ASSERT_TRUE(SpinUntil([&] { return w.ended == 1; }, 10000));
    // Played in time, not raced through (a loaded machine lets the null output catch up a little).
    EXPECT_GE(clock.elapsed(), 400);
    // A medium that has ended rests in Paused; Stopped is reached only by asking for it.
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Paused);
    ASSERT_FALSE(w.states.empty());
    // Only the first state is fixed, and Playing must occur somewhere after it. The full sequence
    // is left open.
    EXPECT_EQ(w.states.front(), MediaElementState::Opening);
    EXPECT_NE(std::find(w.states.begin(), w.states.end(), MediaElementState::Playing), w.states.end());
    EXPECT_EQ(w.failed, 0);

    // Play after the end starts again from the beginning.
    w.player->Play();
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Playing);
    // Starting again is a seek back to the beginning and is reported as one, though the test never
    // set a position. The position is then read early in the second run, well below the tone's
    // full second.
    ASSERT_TRUE(SpinUntil([&] { return w.seeks == 1; }));
    EXPECT_LT(Ms(w.player->Position()), 600);
    ASSERT_TRUE(SpinUntil([&] { return w.ended == 2; }, 10000));
}

TEST_F(MediaElementTest, ReportsLeftFromAReplacedMediumAnnounceNothing)
{
    // The tone's load and playback reports pile up unread (the UI thread is busy), then a
    // longer medium replaces it: only the new medium is announced, with its own length (the
    // tone lasts one second).
    Watched w;
    w.player->Source(QUrl::fromLocalFile(MediaSamples::Tone()));
    // Blocks the thread without processing events, so the tone's reports stay in the queue until
    // its successor has been set.
    QThread::msleep(700);
    w.player->Source(QUrl::fromLocalFile(MediaSamples::SubtitledVideo()));
    // A duration above two seconds can come only from the second medium, because the tone is one
    // second long. A stale report of the tone would show as a second opening in the count below.
    ASSERT_TRUE(SpinUntil([&] {
        return w.player->CurrentState() == MediaElementState::Playing && w.player->NaturalDuration().HasTimeSpan() &&
               Ms(w.player->NaturalDuration().TimeSpan()) > 2000;
    }));
    EXPECT_EQ(w.opened, 1);
    EXPECT_EQ(w.failed, 0);
}

TEST_F(MediaElementTest, PauseHoldsThePositionStopGoesBackToTheStart)
{
    Watched w;
    // Must be set before the source. The medium then opens in Paused and waits at 0.
    w.player->AutoPlay(false);
    w.player->Source(QUrl::fromLocalFile(MediaSamples::Tone()));
    ASSERT_TRUE(SpinUntil([&] { return w.opened == 1; }));
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Paused);
    // A condition that is never true makes this a plain wait that still processes events, unlike a
    // sleep. The position must stay 0 while the player is free to report.
    SpinUntil([] { return false; }, 200);
    EXPECT_EQ(Ms(w.player->Position()), 0);

    w.player->Play();
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Playing);
    ASSERT_TRUE(SpinUntil([&] { return Ms(w.player->Position()) > 200; }));
    w.player->Pause();
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Paused);
    // Lets reports that were already on their way arrive before the position is noted. Without
    // this pause the held value could be compared with a slightly later one.
    SpinUntil([] { return false; }, 100);
    const auto held = Ms(w.player->Position());
    SpinUntil([] { return false; }, 300);
    EXPECT_NEAR(double(Ms(w.player->Position())), double(held), 5.0);
    // Shows that the pause came before the end of the one-second tone; a position that stands
    // still at the end would prove nothing.
    EXPECT_LT(held, 900);

    w.player->Stop();
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Stopped);
    // Stop changes the state at once, but the way back to the start is a seek that completes
    // later, so the position is read only after its report. That report must not turn Stopped into
    // Paused, and stopping does not count as an end.
    ASSERT_TRUE(SpinUntil([&] { return w.seeks == 1; }));
    EXPECT_EQ(Ms(w.player->Position()), 0);
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Stopped);
    EXPECT_EQ(w.ended, 0);

    w.player->Play();
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Playing);
    ASSERT_TRUE(SpinUntil([&] { return w.ended == 1; }, 10000));
}

TEST_F(MediaElementTest, SeeksLandWhereAskedAndStayWithinTheMedium)
{
    Watched w;
    w.player->AutoPlay(false);
    w.player->Source(QUrl::fromLocalFile(MediaSamples::Tone()));
    ASSERT_TRUE(SpinUntil([&] { return w.opened == 1; }));

    // Setting the position only asks for a seek. The new position can be relied on once
    // SeekCompleted has come, so each step waits for its own count.
    w.player->Position(500ms);
    ASSERT_TRUE(SpinUntil([&] { return w.seeks == 1; }));
    EXPECT_NEAR(double(Ms(w.player->Position())), 500.0, 30.0);

    // A negative position is taken as the start.
    w.player->Position(-5s);
    ASSERT_TRUE(SpinUntil([&] { return w.seeks == 2; }));
    EXPECT_EQ(Ms(w.player->Position()), 0);

    // Far past the end. The player may report either the completed seek or the end of the medium,
    // so both are accepted; what counts is that the position does not exceed the duration.
    w.player->Position(1h);
    ASSERT_TRUE(SpinUntil([&] { return w.seeks == 3 || w.ended == 1; }));
    EXPECT_LE(Ms(w.player->Position()), Ms(w.player->NaturalDuration().TimeSpan()));
}

TEST_F(MediaElementTest, ASeekAskedAsTheMediumOpensCompletesOnlyWhereAsked)
{
    // The player starts playback of a paused medium a moment after announcing it; a busy UI
    // thread takes that report only after it has asked for a seek. The start is no completion
    // of the seek.
    for (int round = 0; round < 5; ++round) {
        // The outcome depends on timing between threads, so the case is repeated five times, each
        // with a new player.
        Watched w;
        w.player->AutoPlay(false);
        // Runs in addition to the counting handler. The sleep holds up the UI thread inside the
        // announcement, so the report of the playback start is already waiting when the seek is
        // asked for.
        w.player->MediaOpened([&w](const InspectablePtr&, const RoutedEventArgs&) {
            std::this_thread::sleep_for(200ms);
            w.player->Position(500ms);
        });
        int64_t reported = -1; // where the player stands as it reports the seek done
        // Keeps only the first report. If the start were mistaken for the completion, the position
        // noted here would be near 0 and not 500.
        w.player->SeekCompleted([&](const InspectablePtr&, const RoutedEventArgs&) {
            if (reported < 0)
                reported = Ms(w.player->Position());
        });
        w.player->Source(QUrl::fromLocalFile(MediaSamples::Tone()));
        ASSERT_TRUE(SpinUntil([&] { return w.seeks == 1; }));
        EXPECT_NEAR(double(reported), 500.0, 30.0) << "round " << round;
        // Leaves time for a second, unwanted completion to arrive before the count is checked.
        SpinUntil([] { return false; }, 100);
        EXPECT_EQ(w.seeks, 1) << "round " << round;
    }
}

TEST_F(MediaElementTest, StreamsPlayFromTheirOwnCloneAndDamagedMediaFail)
{
    Watched w;
    auto stream = platform::storage::StorageFile::GetFileFromPath(MediaSamples::Tone())->Open(platform::storage::FileAccessMode::Read);
    stream->Seek(100); // the player reads a clone from the start, whatever the position
    w.player->SetSource(stream, QStringLiteral("audio/wav"));
    ASSERT_TRUE(SpinUntil([&] { return w.opened == 1; }));
    EXPECT_NEAR(double(Ms(w.player->NaturalDuration().TimeSpan())), 1000.0, 60.0);
    // The caller's stream still stands at 100 after the player has opened the medium, so the two
    // do not share a position.
    EXPECT_EQ(stream->Position(), 100u);
    ASSERT_TRUE(SpinUntil([&] { return w.ended == 1; }, 10000));

    // One byte repeated 4096 times is no medium, whatever the content type says. The failure
    // arrives as an event with a message, and the player goes back to Closed with no duration left
    // from the tone.
    w.player->SetSource(platform::storage::InMemoryRandomAccessStream::CreateReadOnly(QByteArray(4096, '\x5a')),
                        QStringLiteral("video/mp4"));
    ASSERT_TRUE(SpinUntil([&] { return w.failed == 1; }));
    EXPECT_FALSE(w.failure.isEmpty());
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Closed);
    EXPECT_TRUE(w.player->NaturalDuration().IsAutomatic());

    // A missing file fails in the same way, through MediaFailed and not through an exception from
    // the call. The count of opened media stays at 1, the tone.
    w.player->Source(QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("calvane-no-such-medium.mkv"))));
    ASSERT_TRUE(SpinUntil([&] { return w.failed == 2; }));
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Closed);
    EXPECT_EQ(w.opened, 1);

    // Transport requests without a medium change nothing.
    w.player->Play();
    w.player->Pause();
    w.player->Stop();
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Closed);
}

TEST_F(MediaElementTest, AnEmptySourceClosesTheMedium)
{
    Watched w;
    w.player->Source(QUrl::fromLocalFile(MediaSamples::Tone()));
    ASSERT_TRUE(SpinUntil([&] { return w.opened == 1; }));
    // Closing takes effect within the call, while the tone is still playing.
    w.player->Source(QUrl());
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Closed);
    EXPECT_TRUE(w.player->NaturalDuration().IsAutomatic());
    // Longer than the rest of the one-second tone, so a late report of its end would show up in
    // the counts below.
    SpinUntil([] { return false; }, 1500);
    EXPECT_EQ(w.ended, 0);
    EXPECT_EQ(w.failed, 0);
    EXPECT_EQ(w.player->CurrentState(), MediaElementState::Closed);
}

class MediaElementWindowTest : public testsupport::WindowTest {
protected:
    // Repeats the steps of the other fixture on top of a window. The base class is set up last, so
    // a run without ffmpeg returns before the window is prepared.
    void SetUp() override
    {
        MediaElement::SetAudioOutput(QStringLiteral("null"));
        if (!MediaSamples::HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        QString why;
        ASSERT_TRUE(MediaSamples::Make(&why)) << why.toStdString();
        WindowTest::SetUp();
    }
};

TEST_F(MediaElementWindowTest, VideoIsDrawnIntoTheElementAndItsAudioStreamsAreListed)
{
    Watched w;
    w.player->Width(320);
    w.player->Height(240);
    // The player must be in the window's tree to get a size from layout, and it is that size the
    // frames are drawn in.
    std::static_pointer_cast<platform::xaml::controls::Grid>(window->Content())->Children().Append(w.player);
    w.player->AutoPlay(false);
    w.player->Source(QUrl::fromLocalFile(MediaSamples::Video()));
    ASSERT_TRUE(SpinUntil([&] { return w.opened == 1; }));
    // The picture's size and the first frame may come later than the announcement, so each is
    // waited for on its own.
    ASSERT_TRUE(SpinUntil([&] { return w.player->NaturalVideoWidth() == 64 && w.player->NaturalVideoHeight() == 48; }));
    ASSERT_TRUE(SpinUntil([&] { return !w.player->CurrentFrame().isNull(); }));
    const QImage frame = w.player->CurrentFrame();
    // The frame has the size of the element, 320 x 240, not the 64 x 48 of the video.
    EXPECT_EQ(frame.size(), QSize(320, 240));
    // Every eighth pixel in both directions gives 40 x 30 samples, enough to tell the many colours
    // of the pattern from a blank or nearly blank picture.
    QSet<QRgb> colours;
    for (int y = 0; y < frame.height(); y += 8)
        for (int x = 0; x < frame.width(); x += 8)
            colours.insert(frame.pixel(x, y));
    EXPECT_GT(colours.size(), 4) << "the test pattern is drawn, not a blank";

    EXPECT_EQ(w.player->AudioStreamCount(), 2);
    EXPECT_EQ(w.player->GetAudioStreamLanguage(0), QStringLiteral("eng"));
    EXPECT_EQ(w.player->GetAudioStreamLanguage(1), QStringLiteral("deu"));
    // An index outside the list, above or below, gives an empty string and no error.
    EXPECT_EQ(w.player->GetAudioStreamLanguage(2), QString());
    EXPECT_EQ(w.player->GetAudioStreamLanguage(-1), QString());
    EXPECT_EQ(w.player->AudioStreamIndex(), 0);
    w.player->AudioStreamIndex(1);
    // Switching streams takes effect later, so the new index is waited for and not read at once.
    EXPECT_TRUE(SpinUntil([&] { return w.player->AudioStreamIndex() == 1; }));

    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(folder);
    EXPECT_TRUE(window->Screenshot(folder + QStringLiteral("/media_element_video.png")));
}

namespace {

// How many pixels of the lower third differ between two pictures of the same size.
int ChangedInLowerThird(const QImage& a, const QImage& b)
{
    // Each differing pixel adds one. For a height of 180 the count starts at row 120 and covers 60
    // rows, the part where subtitles are drawn.
    int changed = 0;
    for (int y = a.height() * 2 / 3; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

} // namespace

TEST_F(MediaElementWindowTest, SubtitleTracksAreListedShownOnlyWhenChosenAndAddedFromFiles)
{
    Watched w;
    w.player->Width(320);
    w.player->Height(180);
    std::static_pointer_cast<platform::xaml::controls::Grid>(window->Content())->Children().Append(w.player);
    w.player->AutoPlay(false);
    w.player->Source(QUrl::fromLocalFile(MediaSamples::SubtitledVideo()));
    ASSERT_TRUE(SpinUntil([&] { return w.opened == 1; }));

    // The tracks come in the order of the file. The second is marked as default and the first is
    // not, which makes it possible to show below that the mark alone selects nothing; id 0 stands
    // for no subtitle.
    auto tracks = w.player->SubtitleTracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].Codec, QStringLiteral("subrip"));
    EXPECT_EQ(tracks[0].Language, QStringLiteral("eng"));
    EXPECT_EQ(tracks[0].Title, QStringLiteral("Main"));
    EXPECT_FALSE(tracks[0].IsDefault);
    EXPECT_EQ(tracks[1].Language, QStringLiteral("ger"));
    EXPECT_TRUE(tracks[1].IsDefault);
    EXPECT_FALSE(tracks[0].IsExternal || tracks[1].IsExternal);
    // A default track is not shown by itself: the caller chooses.
    EXPECT_EQ(w.player->SubtitleTrackId(), 0);

    ASSERT_TRUE(SpinUntil([&] { return !w.player->CurrentFrame().isNull(); }));
    // Lets the picture settle before it is taken as the reference. The copy has its own pixels, so
    // nothing drawn later can change it.
    SpinUntil([] { return false; }, 200);
    const QImage bare = w.player->CurrentFrame().copy();
    w.player->SubtitleTrackId(tracks[0].Id);
    EXPECT_EQ(w.player->SubtitleTrackId(), tracks[0].Id);
    // Drawn over the lower part of the picture, also while the video stands still.
    EXPECT_TRUE(SpinUntil([&] { return ChangedInLowerThird(bare, w.player->CurrentFrame()) > 100; }));
    w.player->SubtitleTrackId(999); // not a track: ignored
    EXPECT_EQ(w.player->SubtitleTrackId(), tracks[0].Id);
    w.player->SubtitleTrackId(0);
    EXPECT_EQ(w.player->SubtitleTrackId(), 0);

    // A file of cues joins the list as an external track; a file that is no subtitle is refused
    // and leaves the list as it was.
    QTemporaryDir dir;
    const QString srt = dir.filePath(QStringLiteral("extra.srt"));
    {
        // The inner block closes the file before the player is asked to read it, so the cue is
        // really on the disk.
        QFile f(srt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n00:00:00,000 --> 00:00:10,000\nFrom a file\n\n");
    }
    // Returns the ids of the tracks the file brought in. The new track is also the last in the
    // list and carries the same id.
    const auto added = w.player->AddSubtitleFile(srt, QStringLiteral("Extra"));
    ASSERT_EQ(added.size(), 1u);
    tracks = w.player->SubtitleTracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_TRUE(tracks[2].IsExternal);
    EXPECT_EQ(tracks[2].Id, added[0]);
    EXPECT_EQ(w.player->SubtitleTrackId(), 0) << "adding shows nothing yet";
    w.player->SubtitleTrackId(added[0]);
    EXPECT_EQ(w.player->SubtitleTrackId(), added[0]);
    w.player->RemoveSubtitleTrack(tracks[0].Id); // embedded tracks stay
    // Removal is waited for, and the list goes back from three tracks to the two embedded ones.
    // The embedded track in the call before must survive, otherwise only one would be left.
    w.player->RemoveSubtitleTrack(added[0]);
    EXPECT_TRUE(SpinUntil([&] { return w.player->SubtitleTracks().size() == 2u; }));

    const QString junk = dir.filePath(QStringLiteral("junk.srt"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x01'));
    }
    // A bad subtitle file is refused by an exception from the call itself, unlike a bad medium,
    // which is reported by an event. A missing file is treated the same way.
    EXPECT_THROW(w.player->AddSubtitleFile(junk), platform::PlatformError);
    EXPECT_THROW(w.player->AddSubtitleFile(dir.filePath(QStringLiteral("missing.srt"))), platform::PlatformError);
    EXPECT_EQ(w.player->SubtitleTracks().size(), 2u);
}

TEST_F(MediaElementWindowTest, TheNextMediumStartsOnItsOwnAudioTrackAndWithoutSubtitles)
{
    Watched w;
    w.player->AutoPlay(false);
    w.player->Source(QUrl::fromLocalFile(MediaSamples::SubtitledVideo()));
    ASSERT_TRUE(SpinUntil([&] { return w.opened == 1; }));
    // Both choices differ from the starting state, stream 0 and no subtitle, so a choice carried
    // over to the next medium would be seen.
    w.player->AudioStreamIndex(1);
    w.player->SubtitleTrackId(w.player->SubtitleTracks().at(1).Id);
    ASSERT_TRUE(SpinUntil([&] { return w.player->AudioStreamIndex() == 1; }));

    w.player->Source(QUrl::fromLocalFile(MediaSamples::Tone()));
    ASSERT_TRUE(SpinUntil([&] { return w.opened == 2; }));
    EXPECT_EQ(w.player->AudioStreamIndex(), 0) << "a one-track medium plays its track";
    // The same file as at first: the choices made for it earlier must not come back when it is
    // opened again.
    w.player->Source(QUrl::fromLocalFile(MediaSamples::SubtitledVideo()));
    ASSERT_TRUE(SpinUntil([&] { return w.opened == 3; }));
    EXPECT_EQ(w.player->AudioStreamIndex(), 0);
    EXPECT_EQ(w.player->SubtitleTrackId(), 0);
}

TEST(MediaElementSubtitleMargin, KeepsThePlayersOwnMarginAndScalesWithTheHeight)
{
    // The result is 22 plus the margin times 720 divided by the height, kept within limits. A
    // margin of 100 at height 360 gives 22 + 200 = 222; 5000 at 720 would give 5022 and is cut to
    // 600. A negative margin or a height of 0 leaves the plain 22, so there is no division by
    // zero.
    const struct {
        double margin, height;
        int units;
    } table[] = {
        {0, 720, 22},        // the player's own
        {100, 720, 122},     // its units are pixels of a 720-high picture
        {100, 360, 222},     // and scale with the height
        {-5, 720, 22},       // nothing negative
        {50, 0, 22},         // no height yet
        {5000, 720, 600},    // at most what the player takes
    };
    for (const auto& c : table)
        EXPECT_EQ(platform::xaml::controls::MediaElement::SubtitleMarginUnits(c.margin, c.height), c.units)
            << c.margin << " in " << c.height;
}
