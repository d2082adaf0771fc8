// The viewer control: its keys (steps on repeats, Ctrl with the arrows and letters, Space once,
// Escape closing the playlist then full-screen mode, Alt+Enter, text fields left alone, Delete
// on key up), the wheel as volume of a medium, the command bar showing the information, the
// volume flyout hidden with it, going back out of full-screen mode, and the places for the
// player controls and the command panel.
#include "viewer/ViewerControl.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/xaml/ApplicationView.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/UiTestSupport.h"
#include "ui_kit/RelayCommand.h"
#include "viewer/tests/support/FakeItems.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

using namespace platform::xaml;
using platform::system::VirtualKey;
using platform::ui::viewmanagement::ApplicationView;
using testsupport::MediaSamples;
using testsupport::SpinUntil;
using viewer::ViewerItemList;

namespace {

// Encodes a picture of one plain colour as PNG. Format_RGB32 has no alpha channel, so the fill
// covers the whole picture.
QByteArray Png(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return testsupport::PngBytes(image);
}

// Puts a real ViewerControl into a test window and drives it from the view model, key and pointer
// events, and clicks. Pictures() or Songs() loads the items, Press() sends a key, and Selected()
// tells where the selection ended up.
class ViewerControlTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The storage root moves to the temporary directory before the control is built, so
        // settings the tests change, such as the volume, stay out of the user's own data.
        platform::storage::ApplicationData::SetRootForTesting(dir.path());
        WindowTest::SetUp();
        // Playback goes to a null output, so the song tests need no sound device.
        controls::MediaElement::SetAudioOutput(QStringLiteral("null"));
        control = std::make_shared<viewer::ViewerControl>();
        // Reported errors are counted rather than thrown, and a test that expects none checks the
        // count at its end. The text goes to stderr so that a wrong count can be explained.
        control->ErrorHandler = [this](const platform::InspectablePtr&, std::exception_ptr e) {
            ++errors;
            std::cerr << "reported: " << platform::MessageOf(e).toStdString() << std::endl;
        };
        // The control is put in the window and laid out before its view model is taken and used.
        window->Content(control);
        window->RunLayoutNow();
        model = control->ControlViewModel();
        model->LoadOneFile(true);
    }
    void TearDown() override
    {
        // The check for a current window comes first, because GetForCurrentView is asked for the
        // view of that window. Leaving full-screen mode here keeps one test's mode from reaching
        // the next.
        if (Window::CurrentIfAny() && ApplicationView::GetForCurrentView()->IsFullScreenMode())
            ApplicationView::GetForCurrentView()->ExitFullScreenMode();
        window->CoreWindow()->ClearKeyStates();
        // The control is detached and released while the window still exists. The base class's
        // TearDown follows after that.
        window->Content(nullptr);
        control.reset();
        WindowTest::TearDown();
        // The directory goes away with the fixture, so the storage root must not keep pointing
        // into it.
        platform::storage::ApplicationData::SetRootForTesting(QString());
    }
    // Loads n equal pictures named p0.png, p1.png and so on with the first one selected. Since the
    // pictures look alike, tests tell them apart by name.
    void Pictures(int n)
    {
        auto list = std::make_shared<ViewerItemList>();
        for (int i = 0; i < n; ++i) {
            auto entry = std::make_shared<viewertests::FakePicture>(QStringLiteral("p%1.png").arg(i), Png(40, 30, Qt::red));
            // The list holds boxed IInspectable pointers, so the item is cast to that base before
            // it is boxed.
            list->Append(platform::Box(std::static_pointer_cast<platform::IInspectable>(std::make_shared<viewer::ImageItem>(entry))));
        }
        control->LoadImages(list, 0);
        window->RunLayoutNow();
    }
    // Loads songs that all carry the same sample tone and differ only in name. Making the sample
    // needs ffmpeg, so the tests check HaveFfmpeg before calling this.
    void Songs(std::initializer_list<const char*> names)
    {
        QString why;
        ASSERT_TRUE(MediaSamples::Make(&why)) << why.toStdString();
        QFile f(MediaSamples::Tone());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        auto list = std::make_shared<ViewerItemList>();
        for (const char* name : names) {
            auto entry = std::make_shared<viewertests::FakeSong>(QString::fromLatin1(name));
            entry->content = bytes;
            list->Append(platform::Box(std::static_pointer_cast<platform::IInspectable>(std::make_shared<viewer::AudioItem>(entry))));
        }
        control->LoadAudios(list, 0, false);
        window->RunLayoutNow();
    }
    // Answers an empty string both when nothing is selected and when the selected wrapper has no
    // item, so callers can compare without checking for null.
    QString Selected() const
    {
        const auto& item = model->SelectedItem();
        return item && item->Item() ? item->Item()->Name() : QString();
    }
    // A key press through the control as the page hands it on; answers whether it was handled.
    bool Press(VirtualKey key, bool ctrl = false, bool alt = false, bool repeat = false, platform::InspectablePtr source = {})
    {
        // The event arguments get no modifiers; Ctrl and Alt are set as key states of the core
        // window instead. Both are written on each press, whether true or false.
        window->CoreWindow()->SetKeyDown(VirtualKey::Control, ctrl);
        window->CoreWindow()->SetKeyDown(VirtualKey::Menu, alt);
        input::KeyRoutedEventArgs e;
        e.Key(key);
        platform::ui::core::CorePhysicalKeyStatus status;
        // WasKeyDown marks the press as a repeat of a held key.
        status.WasKeyDown = repeat;
        e.KeyStatus(status);
        e.OriginalSource(std::move(source));
        control->DoKeyDown(e);
        // The modifiers are released before the queued events run, so that work started by the key
        // does not find Ctrl or Alt still held.
        window->CoreWindow()->SetKeyDown(VirtualKey::Control, false);
        window->CoreWindow()->SetKeyDown(VirtualKey::Menu, false);
        QCoreApplication::processEvents();
        return e.Handled();
    }
    // Asks the view itself, not the control. The mode can change some time after the request, so
    // tests wait for this with SpinUntil.
    bool FullScreen() { return ApplicationView::GetForCurrentView()->IsFullScreenMode(); }

    QTemporaryDir dir;
    std::shared_ptr<viewer::ViewerControl> control;
    std::shared_ptr<viewer::ViewerControlViewModel> model;
    int errors = 0;
};

} // namespace

TEST_F(ViewerControlTest, ArrowsAndCtrlLettersStepThroughPicturesAlsoOnRepeats)
{
    Pictures(4);
    ASSERT_EQ(Selected(), QStringLiteral("p0.png"));
    EXPECT_EQ(control->ImageView->SelectedIndex(), 0);
    struct Step {
        VirtualKey key;
        bool ctrl, repeat;
        const char* expected;
        bool handled;
    };
    // The rows run in order and each starts from the selection the row before it left: p0, p1, p2,
    // p3, p0, p1, p1, p0. The Ctrl letters move the selection and still leave the event unhandled,
    // unlike the Right arrow.
    const Step steps[] = {
        {VirtualKey::Right, false, false, "p1.png", true},
        {VirtualKey::Right, false, true, "p2.png", true},  // a held key steps on every repeat
        {VirtualKey::Right, true, true, "p3.png", true},
        {VirtualKey::Right, false, false, "p0.png", true}, // wraps round
        {VirtualKey::F, true, false, "p1.png", false},
        {VirtualKey::F, true, true, "p1.png", false},      // letters act once
        {VirtualKey::B, true, false, "p0.png", false},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(Press(s.key, s.ctrl, false, s.repeat), s.handled) << s.expected;
        EXPECT_EQ(Selected(), QString::fromLatin1(s.expected));
    }
    // The flip view shows what the view model selected.
    window->RunLayoutNow();
    // The table ended on p0.png, which is index 0, and the layout pass lets the view catch up
    // before it is asked.
    EXPECT_EQ(control->ImageView->SelectedIndex(), 0);
    // Left steps back; with no control to take the focus it stays unhandled.
    Press(VirtualKey::Left);
    // Stepping back from the first of four pictures wraps to the last, p3.png.
    EXPECT_EQ(Selected(), QStringLiteral("p3.png"));
    EXPECT_EQ(errors, 0);
}

TEST_F(ViewerControlTest, KeysFromATextFieldAndKeysWithoutSelectionDoNothing)
{
    // No items are loaded yet, so there is nothing for the key to step from.
    Press(VirtualKey::Right);
    EXPECT_TRUE(Selected().isEmpty());
    Pictures(3);
    auto deletes = 0;
    // The delete command is replaced by a counter, so the test sees each call and no item is
    // removed.
    model->DeleteCommand(std::make_shared<ui_kit::RelayCommand>([&](const QVariant&) { ++deletes; }));
    // Each text control is passed as the original source of the event, which is how the control
    // can tell that the user is typing. The explicit pointer type gives both list entries one
    // common type.
    for (const platform::InspectablePtr& source :
         {platform::InspectablePtr(std::make_shared<controls::TextBox>()), platform::InspectablePtr(std::make_shared<controls::PasswordBox>())}) {
        EXPECT_FALSE(Press(VirtualKey::Right, false, false, false, source));
        EXPECT_EQ(Selected(), QStringLiteral("p0.png"));
        input::KeyRoutedEventArgs up;
        up.Key(VirtualKey::Delete);
        up.OriginalSource(source);
        control->DoKeyUp(up);
        // The key-up is marked handled even though the delete command did not run.
        EXPECT_TRUE(up.Handled());
    }
    EXPECT_EQ(deletes, 0) << "Delete in a text field never deletes the viewed item";
    input::KeyRoutedEventArgs up;
    up.Key(VirtualKey::Delete);
    control->DoKeyUp(up);
    // The same key without a text field as its source runs the command once, which shows that the
    // zero above came from the source.
    EXPECT_EQ(deletes, 1);
}

TEST_F(ViewerControlTest, RightOnASongSeeksWithCtrlItSelectsTheNextTrackAndSpacePlaysOnce)
{
    if (!MediaSamples::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    Songs({"one.wav", "two.wav"});
    // Playback has to be running before the keys are tried, as it starts some time after the load.
    ASSERT_TRUE(SpinUntil([&] { return !model->IsPausedOrStopped(); }));
    EXPECT_TRUE(Press(VirtualKey::Right));
    EXPECT_EQ(Selected(), QStringLiteral("one.wav")) << "Right seeks within the song";
    EXPECT_TRUE(Press(VirtualKey::Right, true));
    EXPECT_EQ(Selected(), QStringLiteral("two.wav"));
    // The second track must be playing before Space is pressed. Otherwise Space could start it
    // instead of pausing it, and the wait below would fail.
    ASSERT_TRUE(SpinUntil([&] { return !model->IsPausedOrStopped(); }));
    EXPECT_TRUE(Press(VirtualKey::Space));
    ASSERT_TRUE(SpinUntil([&] { return model->IsPausedOrStopped(); }));
    // A held Space does not toggle again.
    EXPECT_FALSE(Press(VirtualKey::Space, false, false, true));
    // The condition stays false, so this simply lets events run for the given time. A wrong second
    // toggle would show by then.
    SpinUntil([] { return false; }, 200);
    EXPECT_TRUE(model->IsPausedOrStopped());
    EXPECT_EQ(errors, 0);
}

TEST_F(ViewerControlTest, EscapeClosesThePlaylistThenLeavesFullScreenThenIsLeftAlone)
{
    Pictures(2);
    EXPECT_FALSE(Press(VirtualKey::Enter, false, true)) << "Alt+Enter is never marked handled";
    ASSERT_TRUE(SpinUntil([&] { return FullScreen(); }));
    EXPECT_TRUE(control->BackToWindowButton->Visibility() == Visibility::Visible);
    // With the playlist open in full-screen mode, Escape has two things it could close. One press
    // may close just the playlist, so the mode is checked again after it.
    model->IsPlaylistVisible(true);
    EXPECT_TRUE(Press(VirtualKey::Escape));
    EXPECT_FALSE(model->IsPlaylistVisible());
    EXPECT_TRUE(FullScreen());
    EXPECT_TRUE(Press(VirtualKey::Escape));
    ASSERT_TRUE(SpinUntil([&] { return !FullScreen(); }));
    // With no playlist and no full-screen mode left to close, the key stays unhandled for others
    // to use.
    EXPECT_FALSE(Press(VirtualKey::Escape));
    EXPECT_TRUE(control->FullscreenButton->Visibility() == Visibility::Visible);
}

TEST_F(ViewerControlTest, UpWithNothingToFocusShowsTheControlsButStaysUnhandled)
{
    Pictures(2);
    // The information starts hidden, so that its later appearance can be put down to the Up key.
    model->IsInfoVisible(false);
    window->RunLayoutNow();
    EXPECT_EQ(control->InfoHeader->Visibility(), Visibility::Collapsed);
    // Nothing else in the window takes the focus from the content upwards.
    for (auto& c : control->CommandButtonsGrid->PrimaryCommands())
        c->Visibility(Visibility::Collapsed);
    // With the commands and the back button collapsed, moving the focus up finds no target, which
    // is the case under test.
    control->BackButton->Visibility(Visibility::Collapsed);
    EXPECT_FALSE(Press(VirtualKey::Up));
    EXPECT_TRUE(model->IsInfoVisible());
    EXPECT_EQ(control->InfoHeader->Visibility(), Visibility::Visible);
}

TEST_F(ViewerControlTest, TheWheelSetsTheVolumeOfAMediumOnlyAndStaysInRange)
{
    // Sends one wheel event with fresh arguments, so a handled mark cannot carry over from an
    // earlier one.
    const auto wheel = [&](int delta) {
        input::PointerRoutedEventArgs e;
        e.Properties.MouseWheelDelta = delta;
        control->OnPointerWheelChanged(e);
        return e.Handled();
    };
    Pictures(1);
    model->Volume(0.5);
    // A picture has no volume to set, so the event stays unhandled and the volume keeps its value.
    EXPECT_FALSE(wheel(120));
    EXPECT_DOUBLE_EQ(model->Volume(), 0.5);
    if (!MediaSamples::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    Songs({"one.wav"});
    // One wheel notch is 120 and changes the volume by 0.1. Two notches take 0.5 to 0.7, while
    // 0.95 + 0.1 is held at 1.0 and 0.05 - 0.1 at 0.0. An event that runs into a limit is still
    // handled.
    struct Case {
        double from;
        int delta;
        double to;
    };
    for (const Case c : {Case{0.95, 120, 1.0}, Case{0.05, -120, 0.0}, Case{0.5, 240, 0.7}}) {
        model->Volume(c.from);
        EXPECT_TRUE(wheel(c.delta));
        EXPECT_NEAR(model->Volume(), c.to, 1e-9) << c.from << " " << c.delta;
    }
    // The last case left 0.7, and the settings must hold the same value as the view model.
    EXPECT_NEAR(model->Settings().Volume(), 0.7, 1e-9) << "the volume is kept";
}

TEST_F(ViewerControlTest, OpeningTheCommandBarShowsTheInformationAndHidingItClosesTheVolumeFlyout)
{
    Pictures(2);
    model->IsInfoVisible(false);
    // The link works in one direction: opening the bar shows the information, but closing it does
    // not hide it again.
    control->CommandButtonsGrid->IsOpen(true);
    EXPECT_TRUE(model->IsInfoVisible());
    control->CommandButtonsGrid->IsOpen(false);
    EXPECT_TRUE(model->IsInfoVisible()) << "closing the bar changes nothing";

    control->VolumeFlyout->ShowAt(control->CommandButtonsGrid);
    ASSERT_TRUE(control->VolumeFlyout->IsOpen());
    // An open volume flyout sets UIRequested. Hiding the information has to close the flyout, and
    // the request must end with it.
    EXPECT_TRUE(model->UIRequested());
    model->IsInfoVisible(false);
    EXPECT_FALSE(control->VolumeFlyout->IsOpen());
    EXPECT_FALSE(model->UIRequested());
}

TEST_F(ViewerControlTest, BackInFullScreenLeavesItAndAsksToGoBackInOneStep)
{
    Pictures(2);
    int backs = 0;
    // The handler stands for the page's own navigation and counts how often the control asks to go
    // back.
    model->NavigateBackHandler([&] { ++backs; });
    control->ToggleFullScreenMode();
    ASSERT_TRUE(SpinUntil([&] { return FullScreen(); }));
    testsupport::Click(control->BackButton);
    // The request to go back is made during the click itself, while the change of mode is waited
    // for below.
    EXPECT_EQ(backs, 1);
    ASSERT_TRUE(SpinUntil([&] { return !FullScreen(); }));
    // The system back request does the same and is taken.
    platform::ui::core::BackRequestedEventArgs e;
    // The control listens to the system's back event as well. The window has already left
    // full-screen mode here, so this raises the count from 1 to 2 and marks the event handled.
    platform::ui::core::SystemNavigationManager::GetForCurrentView()->BackRequested.Raise(nullptr, e);
    EXPECT_TRUE(e.Handled());
    EXPECT_EQ(backs, 2);
}

TEST_F(ViewerControlTest, HostedPlayerControlsAndCommandPanelTakeTheirPlaces)
{
    Pictures(2);
    auto controls = std::make_shared<controls::Grid>();
    control->PlayerControls(controls);
    // The hosted controls become the first child of the border and are given the control's view
    // model as data context, so their bindings work without further setup.
    EXPECT_EQ(control->PlayerControlsBorder->Children().IndexOf(controls), 0);
    EXPECT_EQ(platform::Unbox<viewer::ViewerControlViewModel>(controls->DataContext()), model);
    auto panel = std::make_shared<controls::StackPanel>();
    control->CommandPanel(panel);
    // A hosted panel becomes the bar's content and takes the place of the control's own buttons,
    // so the primary commands must be empty meanwhile.
    EXPECT_EQ(platform::Unbox<controls::StackPanel>(control->CommandButtonsGrid->Content()), panel);
    EXPECT_EQ(control->CommandButtonsGrid->PrimaryCommands().Size(), 0u);
    window->RunLayoutNow();
    EXPECT_TRUE(panel->IsShown());
    // Passing null takes the panel out and brings the control's own commands back.
    control->CommandPanel(nullptr);
    EXPECT_GT(control->CommandButtonsGrid->PrimaryCommands().Size(), 0u);
}

TEST_F(ViewerControlTest, ThePlaylistShowsTheItemsAndAClickSelectsOne)
{
    Pictures(3);
    EXPECT_EQ(control->PlaylistGrid->Visibility(), Visibility::Collapsed);
    model->TogglePlaylistCommand()->Execute({});
    ASSERT_TRUE(model->IsPlaylistVisible());
    // The layout pass comes before the rows are looked up, since a row's container is needed for
    // the click.
    window->RunLayoutNow();
    EXPECT_EQ(control->PlaylistGrid->Visibility(), Visibility::Visible);
    ASSERT_EQ(control->itemListView->Items().Size(), 3u);
    auto row = control->itemListView->ContainerFromIndex(2);
    ASSERT_TRUE(row);
    // The container is cast to FrameworkElement because that is what Click is given. Index 2 is
    // the third item, p2.png.
    testsupport::Click(std::dynamic_pointer_cast<FrameworkElement>(row));
    EXPECT_EQ(Selected(), QStringLiteral("p2.png"));
    // Escape closes it first.
    EXPECT_TRUE(Press(VirtualKey::Escape));
    window->RunLayoutNow();
    EXPECT_EQ(control->PlaylistGrid->Visibility(), Visibility::Collapsed);
}
