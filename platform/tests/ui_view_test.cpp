// The application's view over a real (offscreen) window: full screen in and out, the preferred
// minimum size, visible bounds and their event, orientation, visibility, key states asked of the
// desktop, the interaction mode, and the screen's numbers, also with the window moved to a
// second screen turned to portrait.
#include "platform/xaml/ApplicationView.h"
#include "platform/xaml/Window.h"
#include "tests/support/UiTestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace platform;
using namespace platform::ui::viewmanagement;
using platform::graphics::display::DisplayInformation;
using platform::graphics::display::DisplayOrientations;
using testsupport::SpinUntil;

// The base supplies `window`, which the tests drive through its host widget.
class ViewTest : public testsupport::WindowTest {};

TEST_F(ViewTest, FullScreenInAndOutRaisesVisibleBoundsChanged)
{
    // A known size to come back to: leaving full screen below must restore 600 x 400.
    window->Resize(600, 400);
    SpinUntil([&] { return window->Bounds().Width == 600; }, 2000);
    auto view = ApplicationView::GetForCurrentView();
    EXPECT_EQ(view, ApplicationView::GetForCurrentView());
    int changes = 0;
    std::vector<bool> fullScreenSeen;
    // Records the mode at the moment of each event, so the last entry shows whether the flag had
    // already switched when the event was raised.
    view->VisibleBoundsChanged([&](ApplicationView* sender, const InspectablePtr&) {
        ++changes;
        fullScreenSeen.push_back(sender->IsFullScreenMode());
    });
    EXPECT_FALSE(view->IsFullScreenMode());

    ASSERT_TRUE(view->TryEnterFullScreenMode());
    EXPECT_TRUE(view->IsFullScreenMode());
    const QRect screen = window->HostWidget()->screen()->geometry();
    // The mode reads as changed as soon as the call returns, but the new bounds may need turns of
    // the event loop, so they are waited for.
    ASSERT_TRUE(SpinUntil([&] { return view->VisibleBounds().Width == screen.width(); }, 3000));
    EXPECT_EQ(view->VisibleBounds().Height, screen.height());
    // A lower bound only: the change of size may arrive in more than one step.
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(fullScreenSeen.back());
    // Asking again changes nothing.
    const int before = changes;
    EXPECT_TRUE(view->TryEnterFullScreenMode());
    // Gives a stray bounds event the chance to arrive; without this the unchanged count would
    // prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, before);

    view->ExitFullScreenMode();
    EXPECT_FALSE(view->IsFullScreenMode());
    ASSERT_TRUE(SpinUntil([&] { return view->VisibleBounds().Width == 600; }, 3000));
    EXPECT_EQ(view->VisibleBounds().Height, 400);
    // `before` was taken in full screen, so the growth belongs to the way out.
    EXPECT_GT(changes, before);
    EXPECT_FALSE(fullScreenSeen.back());
    // Leaving when not full screen is nothing.
    view->ExitFullScreenMode();
    EXPECT_FALSE(view->IsFullScreenMode());
}

TEST_F(ViewTest, FullScreenFromMaximisedGoesBackToMaximised)
{
    auto view = ApplicationView::GetForCurrentView();
    // Leaving full screen has to restore the state from before it, which here is maximised and not
    // the normal size.
    window->HostWidget()->showMaximized();
    ASSERT_TRUE(view->TryEnterFullScreenMode());
    view->ExitFullScreenMode();
    EXPECT_TRUE(window->HostWidget()->isMaximized());
    EXPECT_FALSE(view->IsFullScreenMode());
}

TEST_F(ViewTest, ThePreferredMinimumSizeHoldsTheWindow)
{
    auto view = ApplicationView::GetForCurrentView();
    view->SetPreferredMinSize({395, 500});
    EXPECT_EQ(view->PreferredMinSize(), (xaml::Size{395, 500}));
    window->Resize(200, 200);
    QCoreApplication::processEvents();
    // The request for 200 x 200 lies under the minimum of 395 x 500 in both directions, so both
    // are held up.
    EXPECT_GE(window->Bounds().Width, 395);
    EXPECT_GE(window->Bounds().Height, 500);
    // Both sizes from here on exceed the minimum and are therefore reached exactly. 700 x 900 is
    // taller than wide and so portrait; 900 x 700 is landscape.
    window->Resize(700, 900);
    ASSERT_TRUE(SpinUntil([&] { return view->VisibleBounds().Width == 700; }, 2000));
    EXPECT_EQ(view->Orientation(), ApplicationViewOrientation::Portrait);
    window->Resize(900, 700);
    ASSERT_TRUE(SpinUntil([&] { return view->VisibleBounds().Width == 900; }, 2000));
    EXPECT_EQ(view->Orientation(), ApplicationViewOrientation::Landscape);
    // Parts below one pixel count as one.
    view->SetPreferredMinSize({-5, 100});
    // The minimum is enforced by the host widget: -5 turns into 1, while 100 passes unchanged.
    EXPECT_EQ(window->HostWidget()->minimumSize(), QSize(1, 100));
}

TEST_F(ViewTest, TheViewGoesWithItsWindow)
{
    auto view = ApplicationView::GetForCurrentView();
    view->TitleBar().BackgroundColor(QColor(Qt::darkBlue));
    view->Title(QStringLiteral("archive.zip"));
    EXPECT_EQ(window->HostWidget()->windowTitle(), QStringLiteral("archive.zip"));
    // Window::Current() and the fixture each refer to the window, so both let go of it here;
    // otherwise the view would still have a window behind it.
    xaml::Window::ResetCurrent();
    window.reset();
    // The old view outlives its window without harm.
    EXPECT_FALSE(view->IsFullScreenMode());
    EXPECT_FALSE(view->TryEnterFullScreenMode());
    // Puts a new window back in the fixture. The old view is still held, so the new one cannot
    // turn up at the same address and compare equal by chance.
    window = xaml::Window::Current();
    auto fresh = ApplicationView::GetForCurrentView();
    EXPECT_NE(fresh, view);
    // The colour set on the old view's title bar must not carry over to the new window.
    EXPECT_FALSE(fresh->TitleBar().BackgroundColor());
}

TEST_F(ViewTest, VisibilityChangesWithShowMinimiseAndHide)
{
    auto* core = window->CoreWindow();
    EXPECT_TRUE(core->Visible());
    std::vector<bool> seen, seenByWindow;
    core->VisibilityChanged([&](ui::core::CoreWindow*, const ui::core::VisibilityChangedEventArgs& e) { seen.push_back(e.Visible()); });
    window->VisibilityChanged([&](const InspectablePtr& sender, const ui::core::VisibilityChangedEventArgs& e) {
        EXPECT_EQ(sender.get(), window.get());
        seenByWindow.push_back(e.Visible());
    });
    window->HostWidget()->showMinimized();
    // Events are processed after each step so that a change is delivered before the next step
    // undoes it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(core->Visible());
    window->HostWidget()->showNormal();
    QCoreApplication::processEvents();
    window->Close();
    QCoreApplication::processEvents();
    window->Activate();
    // In order: minimised, restored, closed, activated. Close counts as hiding, since the same
    // window can be activated again. No events are processed after Activate, so its change must
    // have been raised by the time it returns.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(seenByWindow, seen);
}

TEST_F(ViewTest, AsyncKeyStatesCountModifiersHeldForAnotherWindow)
{
    auto* core = window->CoreWindow();
    // Key states are flags that can be combined, so the Down bit is masked out before the
    // comparison.
    const auto down = [](ui::core::CoreVirtualKeyStates s) {
        return (s & ui::core::CoreVirtualKeyStates::Down) == ui::core::CoreVirtualKeyStates::Down;
    };
    QWidget other;
    other.show();
    QTest::keyPress(&other, Qt::Key_Control, Qt::ControlModifier);
    // This window saw no key; the desktop's modifiers say Ctrl is held.
    EXPECT_FALSE(down(core->GetKeyState(system::VirtualKey::Control)));
    EXPECT_TRUE(down(core->GetAsyncKeyState(system::VirtualKey::Control)));
    // Qt's modifier flags do not tell left from right, so a held Ctrl is expected under the left
    // key's name as well as the general one.
    EXPECT_TRUE(down(core->GetAsyncKeyState(system::VirtualKey::LeftControl)));
    EXPECT_FALSE(down(core->GetAsyncKeyState(system::VirtualKey::Shift)));
    EXPECT_FALSE(down(core->GetAsyncKeyState(system::VirtualKey::Menu)));
    QTest::keyRelease(&other, Qt::Key_Control);
    EXPECT_FALSE(down(core->GetAsyncKeyState(system::VirtualKey::Control)));
    // Other keys come from what this window saw.
    QWidget* host = window->HostWidget();
    // Keys go to the widget with the focus if there is one, as typed keys would; the host is the
    // fallback.
    QWidget* target = host->focusWidget() ? host->focusWidget() : host;
    QTest::keyPress(target, Qt::Key_A);
    EXPECT_TRUE(down(core->GetAsyncKeyState(system::VirtualKey::A)));
    QTest::keyRelease(target, Qt::Key_A);
    EXPECT_FALSE(down(core->GetAsyncKeyState(system::VirtualKey::A)));
}

TEST_F(ViewTest, InteractionModeFollowsTheLastInput)
{
    auto settings = UIViewSettings::GetForCurrentView();
    QWidget* host = window->HostWidget();
    QTest::mouseMove(host, QPoint(10, 10));
    EXPECT_EQ(settings->UserInteractionMode(), UserInteractionMode::Mouse);
    // Static, so the touch device is created once per process however often the test is repeated.
    static QPointingDevice* touch = QTest::createTouchDevice();
    // The sequence that touchEvent returns sends its points when it is destroyed at the end of the
    // statement. Two statements therefore give a press event and then a release event.
    QTest::touchEvent(host, touch).press(0, QPoint(20, 20));
    QTest::touchEvent(host, touch).release(0, QPoint(20, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(settings->UserInteractionMode(), UserInteractionMode::Touch);
    // Going back to the mouse after touch shows that the mode is not stuck at the first touch.
    QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(settings->UserInteractionMode(), UserInteractionMode::Mouse);
}

TEST_F(ViewTest, DisplayNumbersComeFromTheWindowsScreen)
{
    auto info = DisplayInformation::GetForCurrentView();
    EXPECT_EQ(info, DisplayInformation::GetForCurrentView());
    QScreen* screen = window->HostWidget()->screen();
    const QSizeF mm = screen->physicalSize();
    // The expected densities below divide by this width, so a screen without a physical size ends
    // the test here.
    ASSERT_GT(mm.width(), 0);
    const auto diagonal = info->DiagonalSizeInInches();
    ASSERT_TRUE(diagonal);
    // physicalSize() is in millimetres and an inch is 25.4 of them; the diagonal follows by
    // Pythagoras.
    EXPECT_NEAR(*diagonal, std::sqrt(mm.width() * mm.width() + mm.height() * mm.height()) / 25.4, 1e-9);
    // Pixels divided by inches: 1600 pixels across 406.4 mm, which is 16 inches, would give 100.
    EXPECT_NEAR(info->RawDpiX(), screen->geometry().width() / (mm.width() / 25.4), 0.01);
    EXPECT_NEAR(info->RawDpiY(), screen->geometry().height() / (mm.height() / 25.4), 0.01);
    // Qt's geometry() is in device-independent pixels. It can stand for raw pixels here because
    // the ratio is 1, as checked below.
    EXPECT_EQ(info->ScreenWidthInRawPixels(), uint32_t(screen->geometry().width()));
    EXPECT_EQ(info->ScreenHeightInRawPixels(), uint32_t(screen->geometry().height()));
    EXPECT_EQ(info->RawPixelsPerViewPixel(), 1.0);
    // A square screen counts as landscape, hence >= and not >.
    EXPECT_EQ(info->CurrentOrientation(), screen->geometry().width() >= screen->geometry().height()
                                              ? DisplayOrientations::Landscape
                                              : DisplayOrientations::Portrait);
}

// Run by the next test in a process of its own with two offscreen screens: a 1600 x 1200
// landscape one and a 900 x 1200 portrait one, both at the offscreen 100 dots per inch.
TEST(DisplayOnTwoScreens, MovingToAPortraitScreenChangesTheOrientation)
{
    // An ordinary run lacks the two screens, so the test does nothing unless the parent process
    // has set the variable.
    if (qEnvironmentVariableIsEmpty("CALVANE_TWO_SCREENS"))
        GTEST_SKIP() << "run by DisplayInformation.FollowsTheWindowToAnotherScreen";
    QScreen* wide = nullptr;
    QScreen* tall = nullptr;
    // Screens are told apart by name and not by position. Whatever is not "Wide" lands in `tall`,
    // so the count of two checked next is what rules out a third screen overwriting it.
    for (QScreen* s : QGuiApplication::screens())
        (s->name() == QStringLiteral("Wide") ? wide : tall) = s;
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_TRUE(wide && tall);
    auto window = xaml::Window::Current();
    window->Resize(400, 300);
    window->Activate();
    // Activate has to come first: windowHandle() can be null until the widget has a native window.
    window->HostWidget()->windowHandle()->setScreen(wide);
    auto info = DisplayInformation::GetForCurrentView();
    EXPECT_EQ(info->CurrentOrientation(), DisplayOrientations::Landscape);
    ASSERT_TRUE(info->DiagonalSizeInInches());
    // 1600 and 1200 pixels at 100 per inch make 16 and 12 inches, and the root of 256 + 144 is 20.
    EXPECT_NEAR(*info->DiagonalSizeInInches(), 20.0, 0.01); // 16 x 12 inches
    EXPECT_NEAR(info->RawDpiX(), 100.0, 0.01);
    int changes = 0;
    // Subscribed only after the window has been placed on the wide screen, so that the later move
    // alone is counted.
    info->OrientationChanged([&](DisplayInformation* sender, const InspectablePtr&) {
        EXPECT_EQ(sender, info.get());
        ++changes;
    });
    window->HostWidget()->windowHandle()->setScreen(tall);
    ASSERT_TRUE(SpinUntil([&] { return changes > 0; }, 3000));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(info->CurrentOrientation(), DisplayOrientations::Portrait);
    // Here the root of 81 + 144, which is 15.
    EXPECT_NEAR(*info->DiagonalSizeInInches(), 15.0, 0.01); // 9 x 12 inches
    EXPECT_EQ(info->ScreenWidthInRawPixels(), 900u);
    // There is no fixture behind this test, so it drops the current window itself.
    xaml::Window::ResetCurrent();
}

// Qt picks its platform plugin and reads the plugin's options when the application object is
// created, so a running process cannot be given other screens. The test therefore writes a screen
// layout, starts its own executable again with that layout and a filter for the one test above,
// and judges it by exit code and output.
TEST(DisplayInformation, FollowsTheWindowToAnotherScreen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // Tall starts at x = 1600, exactly where Wide ends, so the two screens touch without
    // overlapping.
    config.write(R"({"screens":[
        {"name":"Wide","x":0,"y":0,"width":1600,"height":1200,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},
        {"name":"Tall","x":1600,"y":0,"width":900,"height":1200,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    // Closing writes out the buffered text before the child reads the file.
    config.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config.fileName());
    env.insert(QStringLiteral("CALVANE_TWO_SCREENS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Standard error joins standard output, so the failure messages below show everything the
    // child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DisplayOnTwoScreens.MovingToAPortraitScreenChangesTheOrientation")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code is also 0 when the test was skipped or the filter matched nothing, so the
    // summary must say that one test really passed.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

} // namespace
