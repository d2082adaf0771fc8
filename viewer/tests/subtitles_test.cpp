// Subtitles and audio tracks in the viewer control, on a real libmpv player (headless) playing
// an ffmpeg-written video with two audio tracks and two subtitle streams; and the selection
// rules against recording components where the player has no such streams.
#include "viewer/ViewerControlBase.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/storage/pickers/FileOpenPicker.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/tests/support/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"
#include "viewer/MediaPlayerController.h"
#include "viewer/tests/support/FakeItems.h"
#include "viewer/tests/support/HeadlessPlayerTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::media::SystemMediaTransportControls;
using platform::xaml::controls::MediaElement;
using platform::xaml::controls::MenuFlyoutItem;
using platform::xaml::controls::MenuFlyoutItemBasePtr;
using platform::xaml::controls::ToggleMenuFlyoutItem;
using testsupport::MediaSamples;
using testsupport::SpinUntil;
using viewer::ExternalSubtitle;
using viewer::ViewerControlViewModel;
using viewer::ViewerItemList;

namespace {

// The smallest concrete viewer control: it answers the base class's questions about its parts with
// the members below, which the tests also read and drive directly.
class TestControl : public viewer::ViewerControlBase {
public:
    TestControl()
    {
        // The members are already built when this body runs, although they are declared further
        // down.
        grid->Children().Append(videoView);
    }
    std::shared_ptr<viewer::ViewerControlViewModelBase> ViewModel() override { return model; }
    std::shared_ptr<viewer::IMediaPlayerController> MediaPlayerController() override { return controller; }
    platform::xaml::controls::MediaElementPtr MediaPlayerElement() override { return player; }
    std::shared_ptr<platform::xaml::controls::Panel> GridContentElement() override { return grid; }
    platform::xaml::UIElementPtr VideoViewElement() override { return videoView; }

    // The components as the tests give them.
    void UseComponents(viewer::ISubtitlesControllerPtr c, viewer::ISubtitlesRendererPtr r)
    {
        // Replaces whatever components the control holds. The renderer may be null; the selections
        // must then do nothing.
        _subtitlesController = std::move(c);
        _subtitlesRenderer = std::move(r);
    }

    std::shared_ptr<ViewerControlViewModel> model = std::make_shared<ViewerControlViewModel>();
    std::shared_ptr<MediaElement> player = std::make_shared<MediaElement>();
    // Built from `player`, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    std::shared_ptr<viewer::IMediaPlayerController> controller = std::make_shared<viewer::MediaPlayerController>(player);
    std::shared_ptr<platform::xaml::controls::Grid> grid = std::make_shared<platform::xaml::controls::Grid>();
    std::shared_ptr<platform::xaml::controls::Grid> videoView = std::make_shared<platform::xaml::controls::Grid>();
};

// Turns a menu into comparable texts, with " *" after a checked toggle. An entry that is no
// MenuFlyoutItem becomes "?", so the positions of the others still match the menu.
QStringList Texts(const std::vector<MenuFlyoutItemBasePtr>& items)
{
    QStringList out;
    for (const auto& item : items) {
        auto menuItem = std::dynamic_pointer_cast<MenuFlyoutItem>(item);
        QString text = menuItem ? menuItem->Text() : QStringLiteral("?");
        if (auto toggle = std::dynamic_pointer_cast<ToggleMenuFlyoutItem>(item); toggle && toggle->IsChecked())
            text += QStringLiteral(" *");
        out << text;
    }
    return out;
}

// Chooses an entry by its position in the menu, which must hold a MenuFlyoutItem. In the subtitle
// menu 0 opens files, 1 turns subtitles off and 2 is the first stream. A position past the end
// throws.
void Click(const std::vector<MenuFlyoutItemBasePtr>& items, int index)
{
    std::dynamic_pointer_cast<MenuFlyoutItem>(items.at(size_t(index)))->PerformClick();
}

// Holds the control under test together with what it reported: how many times a medium opened and
// the texts of the errors.
class SubtitlesTest : public viewertests::HeadlessPlayerTest {
protected:
    void TearDown() override
    {
        // The control and its player go first, while the base fixture is still set up.
        control.reset();
        // The chooser is shared by the whole process, and the one set in the picking test refers
        // to that test's local variables, so it must not outlive the test.
        platform::storage::pickers::FileOpenPicker::SetChooser({});
        HeadlessPlayerTest::TearDown();
    }
    // Returns false only when ffmpeg is missing, which makes the callers skip. A sample that
    // cannot be made counts as a test failure, and the result is still true.
    bool MakeSamples()
    {
        if (!MediaSamples::HaveFfmpeg())
            return false;
        QString why;
        EXPECT_TRUE(MediaSamples::Make(&why)) << why.toStdString();
        return true;
    }
    // Plays the subtitled video in a loaded control and waits for it to open.
    void PlaySubtitledVideo()
    {
        control = std::make_shared<TestControl>();
        // Set before anything is loaded, so that errors from the opening itself are collected too.
        // Rethrowing is the way to get at the message inside an exception_ptr.
        control->ErrorHandler = [this](const platform::InspectablePtr&, std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                errors << QString::fromUtf8(x.what());
            }
        };
        // Counts every opening, including a repeated one of the same item, so tests can wait for
        // the second by its number.
        control->player->MediaOpened([this](const platform::InspectablePtr&, const platform::xaml::RoutedEventArgs&) { ++opened; });
        control->ViewerControl_OnLoaded();
        QFile f(MediaSamples::SubtitledVideo());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        auto entry = std::make_shared<viewertests::FakeVideo>(QStringLiteral("subtitled.mkv"));
        // The whole video is held in memory and served by the fake item, not played from the
        // sample's path.
        entry->content = f.readAll();
        entry->contentType = QStringLiteral("video/x-matroska");
        auto list = std::make_shared<ViewerItemList>();
        list->Append(platform::Box(std::make_shared<viewer::VideoItem>(entry)));
        control->LoadVideos(list, 0);
        // Needs `opened` to be 0 at the start, so a test that plays more than once through this
        // helper resets it first. The macro works only in functions returning void, and a failure
        // leaves just this helper.
        ASSERT_TRUE(SpinUntil([&] { return opened == 1; }));
    }
    QString WriteFile(const QString& name, const QByteArray& content)
    {
        QFile f(_dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // The file is flushed and closed when `f` goes out of scope at the return, so the caller
        // gets the path of a complete file.
        return f.fileName();
    }
    // The track id the player shows for stream `index` of the medium.
    int64_t StreamTrack(int index) const
    {
        // Tracks added from files are left out, so the index keeps its meaning after one is
        // loaded. The ids are the player's own and need not equal the index.
        std::vector<int64_t> ids;
        for (const auto& t : control->player->SubtitleTracks())
            if (!t.IsExternal)
                ids.push_back(t.Id);
        return ids.at(size_t(index));
    }

    std::shared_ptr<TestControl> control;
    int opened = 0;
    QStringList errors;
};

} // namespace

TEST_F(SubtitlesTest, TracksOfARealVideoAreListedAndChosenForReal)
{
    // This test is one long sequence: every step starts from the state the step before it left.
    if (!MakeSamples())
        GTEST_SKIP() << "ffmpeg is not installed";
    PlaySubtitledVideo();
    auto& model = *control->model;

    // Audio: one text per track, the menu marks the one playing and a choice moves the player.
    EXPECT_EQ(model.AudioStreams(), (QStringList{QStringLiteral("English"), QStringLiteral("German (Commentary)")}));
    EXPECT_TRUE(model.IsAudioStreamsVisible());
    auto audio = control->GetAudioMenu();
    EXPECT_EQ(Texts(audio), (QStringList{QStringLiteral("English *"), QStringLiteral("German (Commentary)")}));
    Click(audio, 1);
    EXPECT_EQ(model.CurrentAudioStream(), 1);
    // The view model changes at once while the player follows later, so the player's side is
    // waited for.
    EXPECT_TRUE(SpinUntil([&] { return control->player->AudioStreamIndex() == 1; }));
    // The menu is fetched again because the mark belongs to the moment it is built; the earlier
    // list is not looked at again.
    EXPECT_EQ(Texts(control->GetAudioMenu()), (QStringList{QStringLiteral("English"), QStringLiteral("German (Commentary) *")}));

    // Subtitles start off (the setting's default), though the file marks a default stream.
    ASSERT_TRUE(control->SubtitlesController());
    ASSERT_TRUE(control->SubtitlesRenderer());
    EXPECT_TRUE(model.SubtitleDisabled());
    // Track id 0 means that the player shows no subtitle track.
    EXPECT_EQ(control->player->SubtitleTrackId(), 0);
    auto menu = control->GetSubtitleMenu();
    EXPECT_EQ(Texts(menu), (QStringList{QStringLiteral("Open file…"), QStringLiteral("No subtitles *"),
                                        QStringLiteral("English (Main)"), QStringLiteral("German")}));

    // A stream of the medium.
    Click(menu, 3);
    EXPECT_FALSE(model.SubtitleDisabled());
    EXPECT_EQ(control->player->SubtitleTrackId(), StreamTrack(1));
    // mid(1) leaves out "Open file…", which is never marked; the check starts at "No subtitles" to
    // show that its mark is gone.
    EXPECT_EQ(Texts(control->GetSubtitleMenu()).mid(1), (QStringList{QStringLiteral("No subtitles"),
                                                                      QStringLiteral("English (Main)"), QStringLiteral("German *")}));

    // An external SRT file replaces it; the stream is no longer selected.
    const QString srt = WriteFile(QStringLiteral("extra.srt"), "1\n00:00:00,000 --> 00:00:10,000\nFrom a file\n\n");
    // 2048 control bytes hold no cue, so loading this file has to fail.
    const QString junk = WriteFile(QStringLiteral("junk.srt"), QByteArray(2048, '\x02'));
    auto external = std::make_shared<viewer::ExternalSubtitleList>();
    external->emplace_back(ExternalSubtitle::TypeEnum::Srt, QStringLiteral("extra"), QStringLiteral("Extra"),
                           std::vector{platform::storage::StorageFile::GetFileFromPath(srt)});
    // Without id and title the entry is named by its place among the subtitles offered: two
    // streams and "Extra" come before it, which makes "Subtitles 4".
    external->emplace_back(ExternalSubtitle::TypeEnum::Srt, QString(), QString(),
                           std::vector{platform::storage::StorageFile::GetFileFromPath(junk)});
    model.ExternalSubtitles(external);
    control->SetExternalSubtitle(0);
    // The choice is in the model at once, before the file has become a track in the player.
    EXPECT_EQ(model.CurrentExternalSubtitle(), 0);
    // The list of added tracks exists only on the concrete renderer, hence the cast.
    auto renderer = std::dynamic_pointer_cast<viewer::PlayerSubtitlesRenderer>(control->SubtitlesRenderer());
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(SpinUntil([&] { return renderer->AddedTracks().size() == 1u; }));
    const int64_t fromFile = renderer->AddedTracks()[0];
    EXPECT_EQ(control->player->SubtitleTrackId(), fromFile);
    // -1 means that no stream of the medium is selected.
    EXPECT_EQ(control->SubtitlesController()->GetSelectedStreamID(), -1);
    EXPECT_EQ(Texts(control->GetSubtitleMenu()).mid(2),
              (QStringList{QStringLiteral("English (Main)"), QStringLiteral("German"), QStringLiteral("Extra *"),
                           QStringLiteral("Subtitles 4")}));

    // A damaged file is reported; the picture keeps the subtitles it had.
    control->SetExternalSubtitle(1);
    // The failure arrives later through the error handler, so the checks on what stayed must wait
    // for it.
    ASSERT_TRUE(SpinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(control->player->SubtitleTrackId(), fromFile);
    EXPECT_EQ(renderer->AddedTracks(), std::vector<int64_t>{fromFile});
    // Three tracks are the medium's two streams and the one from "extra.srt".
    EXPECT_EQ(control->player->SubtitleTracks().size(), 3u) << "nothing of the damaged file stays";
    // The model keeps the index of the file that was asked for, although the player still shows
    // the one before it.
    EXPECT_EQ(model.CurrentExternalSubtitle(), 1);

    // Off: nothing shown, the file's track gone, the setting on for the next videos.
    control->DisaleSubtitles();
    EXPECT_TRUE(model.SubtitleDisabled());
    EXPECT_EQ(model.CurrentExternalSubtitle(), -1);
    EXPECT_EQ(control->player->SubtitleTrackId(), 0);
    // The file's track is removed with a delay; the two streams of the medium remain.
    EXPECT_TRUE(SpinUntil([&] { return control->player->SubtitleTracks().size() == 2u; }));
    // "No subtitles" keeps them off when chosen again.
    Click(control->GetSubtitleMenu(), 1);
    EXPECT_TRUE(model.SubtitleDisabled());
    EXPECT_EQ(control->player->SubtitleTrackId(), 0);
}

TEST_F(SubtitlesTest, WithSubtitlesOnAnOpenedVideoShowsItsDefaultStreamOrAnExternalFile)
{
    if (!MakeSamples())
        GTEST_SKIP() << "ffmpeg is not installed";
    viewer::ViewerSettings settings;
    // Must come before the video is opened, since the opening decides what is shown. The control
    // is not handed this object; the value reaches it through the stored settings.
    settings.DisableSubtitles(false);
    PlaySubtitledVideo();
    // Nothing was clicked: the opening itself picked the second stream, the one marked as default,
    // and not simply the first.
    EXPECT_EQ(control->player->SubtitleTrackId(), StreamTrack(1)) << "the stream the file marks as default";
    EXPECT_EQ(control->player->AudioStreamIndex(), 0);

    // With an external file in the list, the next opening shows it instead.
    const QString srt = WriteFile(QStringLiteral("mine.srt"), "1\n00:00:00,000 --> 00:00:10,000\nMine\n\n");
    auto external = std::make_shared<viewer::ExternalSubtitleList>();
    external->emplace_back(ExternalSubtitle::TypeEnum::Srt, QString(), QStringLiteral("Mine"),
                           std::vector{platform::storage::StorageFile::GetFileFromPath(srt)});
    // Setting the list is not what shows the file; the opening that follows looks at it.
    control->model->ExternalSubtitles(external);
    // Opens the same item once more, which raises the count to 2.
    control->model->PlaySelectedFile();
    ASSERT_TRUE(SpinUntil([&] { return opened == 2; }));
    auto renderer = std::dynamic_pointer_cast<viewer::PlayerSubtitlesRenderer>(control->SubtitlesRenderer());
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(SpinUntil([&] { return renderer->AddedTracks().size() == 1u; }));
    EXPECT_EQ(control->player->SubtitleTrackId(), renderer->AddedTracks()[0]);
    // The first file of the list wins over the default stream that the earlier opening chose.
    EXPECT_EQ(control->model->CurrentExternalSubtitle(), 0);
    // Covers both openings, as the list is never cleared in between.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SubtitlesTest, PickedFilesJoinTheListAndTheLastIsShown)
{
    if (!MakeSamples())
        GTEST_SKIP() << "ffmpeg is not installed";
    PlaySubtitledVideo();
    const QString srt = WriteFile(QStringLiteral("movie.srt"), "1\n00:00:00,000 --> 00:00:10,000\nPicked\n\n");
    const QString idx = WriteFile(QStringLiteral("movie.idx"), "id: en, index: 0\nid: de, index: 1\n");
    const QString sub = WriteFile(QStringLiteral("movie.sub"), QByteArray(64, '\0'));
    platform::storage::pickers::FileOpenPicker::Request asked{};
    // Held by reference in the chooser, so assigning to it later changes what the next pick
    // returns.
    QStringList answer{srt, idx, sub};
    // Takes the place of the file dialog: it notes what was asked for and answers with the paths
    // in `answer`.
    platform::storage::pickers::FileOpenPicker::SetChooser(
        [&](platform::storage::pickers::FileOpenPicker::Request r) -> QCoro::Task<QStringList> {
            asked = r;
            co_return QStringList(answer); // a copy: the next pick offers the same files
        });
    auto menu = control->GetSubtitleMenu();
    Click(menu, 0);
    // The list is tested for null first because it may not exist until the pick has arrived. Three
    // entries are the two tracks of the index and the SRT; "movie.sub" adds none of its own.
    ASSERT_TRUE(SpinUntil([&] { return control->model->ExternalSubtitles() && control->model->ExternalSubtitles()->size() == 3u; }));
    EXPECT_TRUE(asked.multiple);
    EXPECT_EQ(asked.fileTypeFilter, (QStringList{QStringLiteral(".srt"), QStringLiteral(".idx"), QStringLiteral(".sub")}));
    // The SRT was handed over first but sorts after "movie.idx", whose tracks take places 0 and 1.
    EXPECT_EQ(control->model->CurrentExternalSubtitle(), 2) << "the SRT, last of the sorted names";
    EXPECT_FALSE(control->model->SubtitleDisabled());
    auto renderer = std::dynamic_pointer_cast<viewer::PlayerSubtitlesRenderer>(control->SubtitlesRenderer());
    ASSERT_TRUE(SpinUntil([&] { return renderer->AddedTracks().size() == 1u; }));
    // mid(4) skips the two fixed entries and the medium's own two streams, leaving what the pick
    // added.
    EXPECT_EQ(Texts(control->GetSubtitleMenu()).mid(4),
              (QStringList{QStringLiteral("English"), QStringLiteral("German"), QStringLiteral("movie *")}));

    // A cancel, and files without subtitles, change nothing.
    answer = {};
    Click(control->GetSubtitleMenu(), 0);
    // This index has no picture file beside it, so it yields no subtitles.
    answer = {WriteFile(QStringLiteral("lonely.idx"), "id: en\n")};
    Click(control->GetSubtitleMenu(), 0);
    // The condition is never met, so the event loop runs for the full 300 ms. There is no signal
    // to wait for when nothing should happen; this gives an unwanted change the time to show up.
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(control->model->ExternalSubtitles()->size(), 3u);
    EXPECT_EQ(control->model->CurrentExternalSubtitle(), 2);
}

namespace {

// A medium's streams as a test gives them, and what the viewer asked.
class ScriptedController : public viewer::ISubtitlesController {
public:
    // The id of a stream is its position in `streams`; the getters throw for an id outside it.
    struct Stream {
        QString type, language, name;
    };
    std::vector<Stream> streams;
    int defaultStream = -1;
    // Changed by SelectStream and ClearSelection, with -1 for no stream, and read directly by the
    // test.
    int selected = -1;
    // Set to false to act as a medium whose stream comes without a description.
    bool describes = true;
    // Logs descriptions, selections and clearings in the order they come. The plain getters are
    // not logged, so building a menu leaves no entry here.
    QStringList calls;

    int GetStreamsCount() override { return int(streams.size()); }
    QString GetStreamNameByID(int id) override { return streams.at(size_t(id)).name; }
    QString GetStreamLanguageByID(int id) override { return streams.at(size_t(id)).language; }
    QString GetStreamTypeByID(int id) override { return streams.at(size_t(id)).type; }
    std::optional<QByteArray> GetStreamDescriptionBufferByID(int id) override
    {
        calls << QStringLiteral("Describe %1").arg(id);
        return describes ? std::optional<QByteArray>("size: 720x480\n") : std::nullopt;
    }
    void SelectStream(int id) override
    {
        calls << QStringLiteral("Select %1").arg(id);
        selected = id;
    }
    void ClearSelection() override
    {
        calls << QStringLiteral("Clear");
        selected = -1;
    }
    int GetSelectedStreamID() override { return selected; }
    int GetDefaultStreamID() override { return defaultStream; }
};

// Draws nothing and writes each request down as text. A missing buffer is noted as "stream",
// meaning that the data comes from the medium and not from a file.
class RecordingRenderer : public viewer::ISubtitlesRenderer {
public:
    QStringList calls;
    void SetSrtSubtitles(const std::optional<QByteArray>& b) override
    {
        calls << (b ? QStringLiteral("Srt ") + QString::fromUtf8(*b) : QStringLiteral("Srt stream"));
    }
    void SetVobSubSubtitles(const QString& idx, const std::optional<QByteArray>& sub, const QString& id) override
    {
        // The index text is trimmed, so the description "size: 720x480" is logged without its line
        // break.
        calls << QStringLiteral("VobSub %1|%2|%3").arg(idx.trimmed(), sub ? QString::fromUtf8(*sub) : QStringLiteral("stream"), id);
    }
    void RemoveSubtitles() override { calls << QStringLiteral("Remove"); }
};

} // namespace

TEST_F(SubtitlesTest, SelectionRulesAgainstScriptedComponents)
{
    // No video is loaded in this test; the control works only on the components handed to it
    // below.
    control = std::make_shared<TestControl>();
    control->ErrorHandler = [this](const platform::InspectablePtr&, std::exception_ptr) { errors << QStringLiteral("error"); };
    auto streams = std::make_shared<ScriptedController>();
    // Ids 0 to 3, each with type, language and name. Id 1 has a type the viewer does not show, and
    // id 3 names neither language nor title.
    streams->streams = {{QStringLiteral("srt"), QStringLiteral("eng"), QString()},
                        {QStringLiteral("hdmv_text"), QStringLiteral("fra"), QString()},
                        {QStringLiteral("vobsub"), QStringLiteral("deu"), QStringLiteral("Forced")},
                        {QStringLiteral("srt"), QString(), QString()}};
    auto renderer = std::make_shared<RecordingRenderer>();
    control->UseComponents(streams, renderer);
    auto& model = *control->model;
    // Empty but not null, so that every external id lies outside it.
    model.ExternalSubtitles(std::make_shared<viewer::ExternalSubtitleList>());

    // Two of the three kinds are offered, by the names of their languages; a stream naming
    // nothing gets a running number.
    EXPECT_EQ(Texts(control->GetSubtitleMenu()).mid(2),
              (QStringList{QStringLiteral("English"), QStringLiteral("German (Forced)"), QStringLiteral("Subtitles 3")}));

    control->SetInternalSubtitle(2, QStringLiteral("vobsub"));
    // The description takes the place of an index file. The pictures come from the stream, and the
    // track id stays empty.
    EXPECT_EQ(renderer->calls, QStringList{QStringLiteral("VobSub size: 720x480|stream|")});
    // The description is fetched before the stream is selected, and nothing else is asked of the
    // controller.
    EXPECT_EQ(streams->calls, (QStringList{QStringLiteral("Describe 2"), QStringLiteral("Select 2")}));
    EXPECT_FALSE(model.SubtitleDisabled());
    EXPECT_TRUE(errors.isEmpty());

    // A stream without its description is still shown, and reported.
    streams->describes = false;
    renderer->calls.clear();
    control->SetInternalSubtitle(2, QStringLiteral("vobsub"));
    // The index text is empty now, which leaves the gap after "VobSub".
    EXPECT_EQ(renderer->calls, QStringList{QStringLiteral("VobSub |stream|")});
    EXPECT_EQ(streams->selected, 2);
    // The first selection added no error, so this single one belongs to the missing description.
    EXPECT_EQ(errors.size(), 1);

    // A kind the renderer does not draw turns subtitles off.
    renderer->calls.clear();
    // Subtitles are on with stream 2 at this point, so the checks below show a real change and not
    // the starting state.
    control->SetInternalSubtitle(1, QStringLiteral("hdmv_text"));
    EXPECT_EQ(renderer->calls, QStringList{QStringLiteral("Remove")});
    EXPECT_TRUE(model.SubtitleDisabled());
    EXPECT_EQ(streams->selected, -1);

    // External ids beyond the list do nothing, not even switch subtitles on.
    control->SetExternalSubtitle(0);
    control->SetExternalSubtitle(-1);
    EXPECT_TRUE(model.SubtitleDisabled());

    // Without a renderer the selections do nothing.
    control->UseComponents(streams, nullptr);
    // Emptied so that the check below sees only what the next call does.
    streams->calls.clear();
    control->SetInternalSubtitle(0, QStringLiteral("srt"));
    EXPECT_TRUE(streams->calls.isEmpty());
    EXPECT_TRUE(model.SubtitleDisabled());
}

TEST(SubtitleStreamTypesTest, CodecsMapToTheKindsTheViewerShows)
{
    // Text formats become "srt" and the picture formats listed here "vobsub". A codec the viewer
    // does not know keeps its own name, such as "eia_608", and an empty name becomes "unknown".
    const std::vector<std::pair<const char*, const char*>> table = {
        {"subrip", "srt"}, {"ass", "srt"}, {"webvtt", "srt"}, {"mov_text", "srt"},
        {"dvd_subtitle", "vobsub"}, {"hdmv_pgs_subtitle", "vobsub"}, {"eia_608", "eia_608"}, {"", "unknown"},
    };
    for (const auto& [codec, type] : table)
        EXPECT_EQ(viewer::PlayerSubtitlesController::StreamType(QString::fromLatin1(codec)), QString::fromLatin1(type)) << codec;
}

TEST_F(SubtitlesTest, ScreenshotsOfAVideoWithSubtitlesOnAndTheMenuOpen)
{
    if (!MakeSamples())
        GTEST_SKIP() << "ffmpeg is not installed";
    using platform::xaml::ApplicationTheme;
    using platform::xaml::controls::Canvas;
    // Taken relative to the test program's own directory, so the pictures land in the same place
    // whatever the working directory is.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/viewer"));
    QDir().mkpath(folder);
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        // The theme is set before the window is created anew, so everything in it is built under
        // that theme.
        platform::xaml::Application::Current()->RequestedTheme(theme);
        platform::xaml::Window::ResetCurrent();
        auto window = platform::xaml::Window::Current();
        window->Resize(640, 400);
        // The helper waits for a count of exactly 1, which the round before has already reached.
        opened = 0;
        PlaySubtitledVideo();
        auto canvas = std::make_shared<Canvas>();
        control->player->Width(640);
        control->player->Height(320);
        // Only the player and the two buttons go into the window; the control itself stays outside
        // and drives them.
        canvas->Children().Append(control->player);
        // The command bar's two buttons, as the control offers them.
        auto button = control->CreateSubtitleButton();
        auto audio = control->CreateAudioButton();
        EXPECT_EQ(audio->Visibility(), platform::xaml::Visibility::Visible) << "two audio tracks";
        // The buttons sit at height 330, just below the 320 high player and still inside the 400
        // high window.
        Canvas::SetLeft(audio, 470);
        Canvas::SetTop(audio, 330);
        Canvas::SetLeft(button, 560);
        Canvas::SetTop(button, 330);
        canvas->Children().Append(audio);
        canvas->Children().Append(button);
        window->Content(canvas);
        window->Activate();
        // Does the layout at once, so the elements have their places before the menu is opened and
        // the picture taken.
        window->RunLayoutNow();

        auto menu = control->GetSubtitleMenu();
        Click(menu, 2); // "English (Main)"
        // The first stream, which is not the one the file marks as default, so it can only come
        // from the click.
        ASSERT_EQ(control->player->SubtitleTrackId(), StreamTrack(0));
        // Paused before the jump, so that the picture stays at 1.5 seconds.
        control->player->Pause();
        control->player->Position(platform::TimeSpan(std::chrono::milliseconds(1500)));
        // A plain wait of 800 ms for the jump to reach the screen; the condition is never true.
        SpinUntil([] { return false; }, 800);
        // The button opens the menu, built at the opening: the chosen stream is marked.
        button->PerformClick();
        auto flyout = std::dynamic_pointer_cast<platform::xaml::controls::MenuFlyout>(button->Flyout());
        ASSERT_TRUE(flyout && flyout->IsOpen());
        // The open menu needs a layout of its own before it can appear in the screenshot.
        window->RunLayoutNow();
        QStringList texts;
        for (size_t i = 0; i < flyout->Items().Size(); ++i)
            texts << std::dynamic_pointer_cast<MenuFlyoutItem>(flyout->Items().GetAt(i))->Text();
        // These are the bare texts, without the " *" that Texts() adds, so the mark is checked
        // separately on the toggle.
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Open file…"), QStringLiteral("No subtitles"), QStringLiteral("English (Main)"),
                                      QStringLiteral("German")}));
        EXPECT_TRUE(std::dynamic_pointer_cast<ToggleMenuFlyoutItem>(flyout->Items().GetAt(2))->IsChecked());
        const QString name = folder + (theme == ApplicationTheme::Dark ? QStringLiteral("/video_subtitles_menu_dark.png")
                                                                       : QStringLiteral("/video_subtitles_menu_light.png"));
        ASSERT_TRUE(window->Screenshot(name)) << name.toStdString();
        flyout->Hide();
        // A medium with one audio track hides the audio button.
        control->model->AudioStreams({QStringLiteral("eng")});
        EXPECT_EQ(audio->Visibility(), platform::xaml::Visibility::Collapsed);
        // The window lets go of the player before the control is dropped, and the next round
        // starts with a new window.
        window->Content(nullptr);
        control.reset();
        platform::xaml::Window::ResetCurrent();
    }
    // The theme belongs to the application and not to this test, so it is set back to light for
    // whatever runs next.
    platform::xaml::Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
