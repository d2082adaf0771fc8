// Visual states by window size, the content dialog's focus cycling and dimming colours, and the
// message box that gives way to the on-screen keyboard.
#include "ui_kit/CustomContentDialog.h"
#include "ui_kit/MessageBox.h"
#include "ui_kit/VisualStateSwitcher.h"
#include "ui_kit/VisualTreeHelperExtensions.h"

#include "platform/xaml/Application.h"
#include "platform/xaml/Services.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/VisualStateManager.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ComboBox.h"
#include "platform/xaml/controls/ToggleSwitch.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/input/FocusManager.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::InspectablePtr;
using platform::system::VirtualKey;
using platform::ui::viewmanagement::InputPane;
using platform::xaml::input::FocusManager;
using ui_kit::CustomContentDialog;
using ui_kit::VisualStateSwitcher;

namespace {

// Feeds window sizes, keyboard rectangles and key presses into the controls and reads back the
// resulting states, sizes, focus and dialog results. The switcher's rules are first tested by
// calling its helper directly, then through a live window. Tests on this fixture share the current
// window, the current dialog and the view's input pane, so teardown closes the dialog and hides
// the pane before dropping the window. Loading, unloading, resizing and showing a dialog take
// effect later, so the tests spin the event loop until a condition holds before they assert.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current window is shared state, so it is reset before it is fetched; otherwise a
        // test could start with the content or size an earlier one left.
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(800, 600);
        window->Activate();
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave its dialog open, and the next test
        // would then meet it as the current one.
        if (auto d = ContentDialog::Current())
            d->Hide();
        // Hiding finishes through the event loop, so wait until no dialog is current or queued.
        // The result is ignored: after 2000 ms the teardown goes on regardless.
        testsupport::SpinUntil([] { return !ContentDialog::Current() && ContentDialog::WaitingCount() == 0; }, 2000);
        // The pane belongs to the view rather than to the fixture, so a keyboard left showing
        // would shrink the next test's message box.
        if (InputPane::GetForCurrentView()->Visible())
            InputPane::GetForCurrentView()->RaiseHidingForTesting();
        // Content is detached while the window still exists, before the fixture's own reference
        // and the current window are dropped.
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
    }
    WindowPtr window;
};

// A switcher whose own tree declares `names` as its visual states (each sets the Tag).
struct Switcher {
    std::shared_ptr<VisualStateSwitcher> control = std::make_shared<VisualStateSwitcher>();
    VisualStateGroupPtr group = std::make_shared<VisualStateGroup>(QStringLiteral("WindowStates"));
    // Counts StateChanged notifications, so a test can tell a repeated choice from a new one even
    // when the state's name is the same.
    int changes = 0;

    // The names are a parameter so that a test can declare fewer states than the switcher can
    // choose. The handler below captures this, so a Switcher must stay where it was built and not
    // be copied or moved.
    explicit Switcher(const QStringList& names = {VisualStateSwitcher::SnappedMode, VisualStateSwitcher::FullScreenPortraitMode,
                                                  VisualStateSwitcher::FilledMode, VisualStateSwitcher::FullScreenLandscapeMode})
    {
        // The setter writes the state's own name into Tag, which shows that the setters ran and
        // not merely that the group changed its current state.
        for (const auto& name : names)
            group->AddState(name)->AddSetter(control, FrameworkElement::TagProperty(), name);
        VisualStateManager::GetVisualStateGroups(control).Append(group);
        // The notification carries neither sender nor arguments, so a listener has to ask the
        // control for its state.
        control->StateHelper()->StateChanged([this](const InspectablePtr& sender, const InspectablePtr& args) {
            EXPECT_FALSE(sender);
            EXPECT_FALSE(args);
            ++changes;
        });
    }
    // What the size rules picked, whether or not the control's tree declares such a state.
    QString Chosen() const { return control->GetCurrentWindowState()->State; }
    // What the tree really shows; empty until a first state has been applied. It differs from
    // Chosen when the picked state is not declared.
    QString Applied() const { return group->CurrentState() ? group->CurrentState()->Name() : QString(); }
};

} // namespace

TEST(VisualStateSwitcher, StatesByWindowSize)
{
    // The cases sit on the borders of the rules. Width below 600 is Snapped whatever the height,
    // so 599.9 x 2000 is not portrait. From 600 up, a height greater than the width is portrait,
    // even at 1400 x 1500. The rest is Filled below 1366 and landscape from 1366 on. Equal sides
    // do not count as portrait: 600 x 600 is Filled and 1366 x 1366 is landscape.
    const struct {
        double width, height;
        const char* state;
    } cases[] = {
        {599.9, 2000, "Snapped"},  {600, 800, "FullScreenPortrait"}, {600, 600, "Filled"},
        {1365.9, 700, "Filled"},   {1366, 768, "FullScreenLandscape"}, {1400, 1500, "FullScreenPortrait"},
        {0, 0, "Snapped"},         {1366, 1366, "FullScreenLandscape"}, {2560, 1440, "FullScreenLandscape"},
    };
    for (const auto& c : cases) {
        // A new switcher for each case, because the count of one notification holds only for a
        // control that has made no choice yet.
        Switcher s;
        s.control->StateHelper()->DetermineState(false, c.width, c.height);
        EXPECT_EQ(s.Chosen(), QString::fromLatin1(c.state)) << c.width << " x " << c.height;
        EXPECT_EQ(s.Applied(), QString::fromLatin1(c.state)) << c.width << " x " << c.height;
        EXPECT_EQ(s.control->Tag().toString(), QString::fromLatin1(c.state));
        EXPECT_EQ(s.changes, 1) << "the first choice always notifies";
    }
}

TEST(VisualStateSwitcher, NotifiesOnlyWhenTheNameChangesAndKeepsItsStateWithoutAMatch)
{
    Switcher s;
    EXPECT_EQ(s.Chosen(), VisualStateSwitcher::SnappedMode) << "the first state before any choice";
    auto* helper = s.control->StateHelper();
    helper->DetermineState(false, 500, 500);
    EXPECT_EQ(s.changes, 1) << "the first choice notifies even when it is the starting state";
    // 550 x 900 is taller than wide, but a width under 600 wins, so the name stays Snapped and no
    // notification follows.
    helper->DetermineState(true, 550, 900);
    EXPECT_EQ(s.changes, 1);
    helper->DetermineState(true, 900, 700);
    EXPECT_EQ(s.changes, 2);
    EXPECT_EQ(s.Applied(), VisualStateSwitcher::FilledMode);

    // A size no rule matches: nothing changes.
    helper->DetermineState(true, std::nan(""), 700);
    // Ordered comparisons with NaN are false, so a NaN width satisfies none of the width limits.
    // The earlier choice must survive rather than fall back to a default.
    EXPECT_EQ(s.Chosen(), VisualStateSwitcher::FilledMode);
    EXPECT_EQ(s.changes, 2);

    // A control whose tree lacks a state keeps the one it shows.
    Switcher partial({VisualStateSwitcher::SnappedMode, VisualStateSwitcher::FilledMode});
    partial.control->StateHelper()->DetermineState(false, 900, 700);
    EXPECT_EQ(partial.Applied(), VisualStateSwitcher::FilledMode);
    partial.control->StateHelper()->DetermineState(true, 1500, 800);
    // The choice still moves on to landscape for 1500 x 800; only the visual side stays behind,
    // which is why the next two checks expect Filled.
    EXPECT_EQ(partial.Chosen(), VisualStateSwitcher::FullScreenLandscapeMode);
    EXPECT_EQ(partial.Applied(), VisualStateSwitcher::FilledMode);
    EXPECT_EQ(partial.control->Tag().toString(), VisualStateSwitcher::FilledMode);
}

TEST_F(WindowTest, SwitcherFollowsTheWindowWhileLoaded)
{
    Switcher s;
    window->Content(s.control);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return s.control->IsLoaded(); }));
    // Nobody calls DetermineState here: loading alone makes the first choice, from the 800 x 600
    // window, and that counts as one notification.
    EXPECT_EQ(s.Applied(), VisualStateSwitcher::FilledMode);
    EXPECT_EQ(s.changes, 1);

    window->Resize(500, 600);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return s.Applied() == VisualStateSwitcher::SnappedMode; }));
    EXPECT_EQ(s.changes, 2);

    // Unloaded: resizes go unnoticed; loading again applies the size of the moment.
    window->Content(nullptr);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !s.control->IsLoaded(); }));
    window->Resize(1400, 800);
    // The condition is never true, so this pumps events for the full 100 ms and gives a wrongly
    // kept resize subscription time to show itself.
    testsupport::SpinUntil([] { return false; }, 100);
    EXPECT_EQ(s.Applied(), VisualStateSwitcher::SnappedMode);
    window->Content(s.control);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return s.control->IsLoaded(); }));
    EXPECT_EQ(s.Applied(), VisualStateSwitcher::FullScreenLandscapeMode);
    // Three in total: Filled at first load, Snapped after the resize, landscape on reload. The
    // resize to 1400 x 800 while unloaded added none of its own.
    EXPECT_EQ(s.changes, 3);
}

TEST_F(WindowTest, MessageBoxGivesWayToTheKeyboard)
{
    auto pane = InputPane::GetForCurrentView();
    auto box = std::make_shared<ui_kit::MessageBox>();
    window->Content(box);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return box->IsLoaded(); }));
    // On loading the box takes the window's whole size, with no layout from its parent needed to
    // state it.
    EXPECT_EQ(box->Width(), 800);
    EXPECT_EQ(box->Height(), 600);

    // The steps run in order on one box. The covered height loses its fraction: 200.7 gives offset
    // 200 and height 600 - 200 = 400. Showing 250 twice gives 350 both times, so the value is
    // replaced and not added up, and hiding twice is harmless. At 900 the height stops at 0
    // instead of going to -300, while the offset keeps the full 900.
    const struct {
        double occluded; // < 0: the keyboard hides
        double height;
        int offset;
    } steps[] = {{200.7, 400, 200}, {250, 350, 250}, {250, 350, 250}, {-1, 600, 0}, {-1, 600, 0}, {900, 0, 900}, {-1, 600, 0}};
    for (const auto& step : steps) {
        // A negative value stands for hiding. Otherwise the rectangle is placed so that its lower
        // edge meets the window's bottom at 600.
        if (step.occluded < 0)
            pane->RaiseHidingForTesting();
        else
            pane->RaiseShowingForTesting(Rect{0, 600 - step.occluded, 800, step.occluded});
        EXPECT_EQ(box->Height(), step.height) << step.occluded;
        EXPECT_EQ(box->FlyoutOffset(), step.offset) << step.occluded;
        EXPECT_EQ(box->Width(), 800);
    }

    // A window resize while the keyboard is up keeps the keyboard's part out.
    pane->RaiseShowingForTesting(Rect{0, 400, 800, 200});
    window->Resize(700, 500);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return box->Width() == 700; }));
    // The new window height less the 200 still covered: 500 - 200 = 300. The box has to remember
    // the covered height, since a resize brings no new keyboard event.
    EXPECT_EQ(box->Height(), 300);

    // Loaded while the keyboard is up: it starts short by the keyboard's height.
    window->Content(nullptr);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !box->IsLoaded(); }));
    pane->RaiseHidingForTesting();
    EXPECT_EQ(box->Height(), 300) << "not listening while unloaded";
    // The keyboard comes up before the second box exists, so that box sees no showing event and
    // must ask the pane for its state while loading: 500 - 150 = 350.
    pane->RaiseShowingForTesting(Rect{0, 350, 700, 150});
    auto second = std::make_shared<ui_kit::MessageBox>();
    window->Content(second);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return second->IsLoaded(); }));
    EXPECT_EQ(second->Height(), 350);
    EXPECT_EQ(second->FlyoutOffset(), 150);
    pane->RaiseHidingForTesting();
    // Hiding after such a late start must still restore the full 500, which shows that the box
    // also began listening when it loaded.
    EXPECT_EQ(second->Height(), 500);
    EXPECT_EQ(second->FlyoutOffset(), 0);
}

TEST_F(WindowTest, MessageBoxScreenshot)
{
    auto box = std::make_shared<ui_kit::MessageBox>();
    auto surface = std::make_shared<Border>();
    surface->Background(std::make_shared<media::SolidColorBrush>(platform::ui::ColorHelper::FromArgb(0xCC, 0x20, 0x20, 0x28)));
    auto panel = std::make_shared<StackPanel>();
    panel->Spacing(12);
    panel->HorizontalAlignment(HorizontalAlignment::Center);
    panel->VerticalAlignment(VerticalAlignment::Center);
    // The cap makes the long sentence below wrap instead of stretching the panel across the 800
    // wide window.
    panel->MaxWidth(420);
    auto title = std::make_shared<TextBlock>(QStringLiteral("Try the full edition"));
    title->FontSize(22);
    title->Foreground(std::make_shared<media::SolidColorBrush>(platform::ui::ColorHelper::FromArgb(0xFF, 0xFF, 0xFF, 0xFF)));
    auto text = std::make_shared<TextBlock>(QStringLiteral("Encrypt archives, keep passwords and extract any number of files at once."));
    text->TextWrapping(TextWrapping::Wrap);
    text->Foreground(std::make_shared<media::SolidColorBrush>(platform::ui::ColorHelper::FromArgb(0xFF, 0xEE, 0xEE, 0xEE)));
    auto button = std::make_shared<Button>();
    button->Content(QStringLiteral("Close"));
    button->HorizontalAlignment(HorizontalAlignment::Right);
    panel->Children().Append(title);
    panel->Children().Append(text);
    panel->Children().Append(button);
    surface->Child(panel);
    box->Content(surface);
    window->Content(box);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return box->IsLoaded(); }));
    // Covers the lower 200 units, so the box should end at y = 400.
    InputPane::GetForCurrentView()->RaiseShowingForTesting(Rect{0, 400, 800, 200});
    // Placed relative to the test program and not the working directory, so the pictures land in
    // the same folder however the test is started.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("message_box_keyboard_up.png"));
    ASSERT_TRUE(window->Screenshot(path));
    // The picture is read back from disk, which also proves that the file was written. The pixels
    // compared below lie in one column at y = 390 and y = 410, ten above and ten below the
    // expected edge; equal colours would mean that the box runs on under the keyboard.
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The box ends where the keyboard starts.
    EXPECT_NE(image.pixelColor(400, 390).rgb(), image.pixelColor(400, 410).rgb());
}

namespace {

// Finds the dimming layer by structure: the nearest Canvas above the dialog, then its first
// Rectangle child. It gives null when either is absent, for instance for a dialog that is not in a
// tree.
std::shared_ptr<shapes::Rectangle> DimmingOf(const std::shared_ptr<ContentDialog>& dialog)
{
    auto canvas = ui_kit::VisualTreeHelperExtensions::GetFirstAncestorOfType<Canvas>(dialog);
    if (!canvas)
        return nullptr;
    for (size_t i = 0; i < canvas->Children().Size(); ++i)
        if (auto r = std::dynamic_pointer_cast<shapes::Rectangle>(canvas->Children().GetAt(i)))
            return r;
    return nullptr;
}

// Accepts null and brushes that are not solid, returning a default colour, so a missing layer
// fails the comparison instead of crashing the test.
platform::ui::Color FillOf(const std::shared_ptr<shapes::Rectangle>& r)
{
    auto brush = std::dynamic_pointer_cast<media::SolidColorBrush>(r ? r->Fill() : nullptr);
    return brush ? brush->Color() : platform::ui::Color{};
}

} // namespace

TEST_F(WindowTest, DialogDimsInItsOwnTheme)
{
    window->Content(std::make_shared<Grid>());
    // With no theme requested, the platform's own dimming colour must remain. It is looked up for
    // Light, so the case relies on the application running in its light theme.
    const auto platformDim = platform::ui::Color::FromQColor(theme::ColorsFor(ApplicationTheme::Light).Dimming);
    const struct {
        ElementTheme theme;
        platform::ui::Color expected;
    } cases[] = {
        {ElementTheme::Light, platform::ui::ColorHelper::FromArgb(0x99, 0xFF, 0xFF, 0xFF)},
        {ElementTheme::Dark, platform::ui::ColorHelper::FromArgb(0x99, 0, 0, 0)},
        {ElementTheme::Default, platformDim},
    };
    for (const auto& c : cases) {
        auto dialog = std::make_shared<CustomContentDialog>();
        dialog->Title(QStringLiteral("Dimming"));
        dialog->SecondaryButtonText(QStringLiteral("Close"));
        dialog->RequestedTheme(c.theme);
        auto run = dialog->ShowAsync();
        ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() == dialog; }));
        EXPECT_EQ(FillOf(DimmingOf(dialog)), c.expected) << int(c.theme);
        dialog->Hide();
        // Waiting for the result here lets the dialog finish closing before the next one is shown.
        // Hiding from code counts as no choice, hence None.
        EXPECT_EQ(testsupport::Await(std::move(run)), ContentDialogResult::None);
    }
}

TEST_F(WindowTest, DialogKeysCycleAmongItsButtons)
{
    window->Content(std::make_shared<Grid>());
    auto dialog = std::make_shared<CustomContentDialog>();
    dialog->Title(QStringLiteral("Keys"));
    auto panel = std::make_shared<StackPanel>();
    auto text = std::make_shared<TextBox>();
    auto middle = std::make_shared<Button>();
    middle->Content(QStringLiteral("Middle"));
    auto hidden = std::make_shared<Button>();
    hidden->Content(QStringLiteral("Hidden"));
    // A collapsed button must be passed over; were it a candidate, Right from Middle would not
    // lead to Retry.
    hidden->Visibility(Visibility::Collapsed);
    panel->Children().Append(text);
    panel->Children().Append(middle);
    panel->Children().Append(hidden);
    dialog->Content(Box(panel));
    dialog->PrimaryButtonText(QStringLiteral("Retry"));
    dialog->SecondaryButtonText(QStringLiteral("Cancel"));
    bool handledAfterDialog = false;
    // The last argument asks for events already marked handled too. Without it the handler would
    // miss exactly the keys that the dialog takes, and the flag would stay false.
    dialog->AddHandler(UIElement::KeyDownEvent(),
                       [&](const InspectablePtr&, input::KeyRoutedEventArgs& e) { handledAfterDialog = e.Handled(); }, true);
    auto run = dialog->ShowAsync();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() == dialog; }));
    // The candidates in tree order: Middle, Retry, Cancel.
    const std::vector<std::shared_ptr<Control>> order{middle, dialog->PrimaryButton(), dialog->SecondaryButton()};

    auto* core = window->CoreWindow();
    // Forward keys add one and backward keys take one, wrapping at the ends: Right from Cancel (2)
    // goes to Middle (0), Left from Middle (0) to Cancel (2). Arrows, game pad, thumbstick and
    // navigation keys share that cycle. Other keys are swallowed without moving the focus. A
    // target of -2 means that the focus is not checked, as for Shift+Tab, which the dialog passes
    // on.
    const struct {
        const char* name;
        int from; // index into order, or -1 for the text box
        VirtualKey key;
        bool shift;
        bool handled;
        int to; // -1: the text box
    } cases[] = {
        {"right wraps", 2, VirtualKey::Right, false, true, 0},
        {"down", 0, VirtualKey::Down, false, true, 1},
        {"tab wraps", 2, VirtualKey::Tab, false, true, 0},
        {"left wraps", 0, VirtualKey::Left, false, true, 2},
        {"up", 1, VirtualKey::Up, false, true, 0},
        {"game pad down", 1, VirtualKey::GamepadDPadDown, false, true, 2},
        {"thumbstick left", 1, VirtualKey::GamepadLeftThumbstickLeft, false, true, 0},
        {"navigation right", 0, VirtualKey::NavigationRight, false, true, 1},
        {"shift tab passes", 1, VirtualKey::Tab, true, false, -2},
        {"a letter is swallowed", 1, VirtualKey::A, false, true, 1},
        {"game pad A is swallowed", 1, VirtualKey::GamepadA, false, true, 1},
        {"arrows stay in the text box", -1, VirtualKey::Right, false, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Control> from = c.from < 0 ? std::static_pointer_cast<Control>(text) : order[c.from];
        ASSERT_TRUE(from->Focus(FocusState::Programmatic));
        // Shift is a state of the core window and not part of the routed key. It is cleared after
        // the key so that it cannot leak into the next case.
        core->SetKeyDown(VirtualKey::Shift, c.shift);
        handledAfterDialog = false;
        window->RouteKey(c.key, true, false, from.get());
        window->RouteKey(c.key, false, false, from.get());
        core->SetKeyDown(VirtualKey::Shift, false);
        // From the text box only the focus matters; who marked the key as handled is left open.
        if (c.from >= 0) {
            EXPECT_EQ(handledAfterDialog, c.handled);
        }
        if (c.to == -1) {
            EXPECT_EQ(FocusManager::GetFocusedElement(), UIElementPtr(text));
        } else if (c.to >= 0) {
            EXPECT_EQ(FocusManager::GetFocusedElement(), UIElementPtr(order[c.to]));
        }
        EXPECT_TRUE(dialog->IsShown());
    }

    // Enter is left to the focused button (it clicks it).
    ASSERT_TRUE(dialog->SecondaryButton()->Focus(FocusState::Programmatic));
    window->RouteKey(VirtualKey::Enter, true, false, dialog->SecondaryButton().get());
    window->RouteKey(VirtualKey::Enter, false, false, dialog->SecondaryButton().get());
    // Secondary and not None shows that the dialog closed through the button's click.
    EXPECT_EQ(testsupport::Await(std::move(run)), ContentDialogResult::Secondary);
}

TEST_F(WindowTest, DialogLeavesTheKeysOfItsControlsToThem)
{
    window->Content(std::make_shared<Grid>());
    auto dialog = std::make_shared<CustomContentDialog>();
    dialog->Title(QStringLiteral("Controls"));
    auto panel = std::make_shared<StackPanel>();
    auto combo = std::make_shared<ComboBox>();
    combo->ItemsSource(QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
    combo->SelectedIndex(0);
    auto toggle = std::make_shared<ToggleSwitch>();
    auto check = std::make_shared<CheckBox>();
    check->Content(QStringLiteral("Remember"));
    // The checked state can also be empty, so it is set to false for Space to have a definite
    // start.
    check->IsChecked(false);
    panel->Children().Append(combo);
    panel->Children().Append(toggle);
    panel->Children().Append(check);
    dialog->Content(Box(panel));
    dialog->PrimaryButtonText(QStringLiteral("Ok"));
    dialog->SecondaryButtonText(QStringLiteral("Cancel"));
    auto run = dialog->ShowAsync();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() == dialog; }));

    // Real key presses on the focused control, through the window's input routing.
    const auto press = [](const std::shared_ptr<Control>& control, Qt::Key key) {
        // A failed assertion in this lambda leaves only the lambda, so the calling test goes on to
        // its own checks.
        ASSERT_TRUE(control->Focus(FocusState::Programmatic));
        QTest::keyClick(Window::Current()->HostWidget()->focusWidget(), key);
        // The focus must stay put: had the dialog taken an arrow key for its cycle, another
        // control would hold it now.
        EXPECT_EQ(FocusManager::GetFocusedElement(), UIElementPtr(control));
    };
    // One combo box runs through these in order, so each index builds on the one before. It starts
    // at 0 of three items; Page Up from 2 lands on 1, and G jumps to Gamma at 2.
    const struct {
        Qt::Key key;
        int index;
    } comboCases[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_Home, 0},
                      {Qt::Key_End, 2}, {Qt::Key_PageUp, 1}, {Qt::Key_Home, 0}, {Qt::Key_G, 2}};
    for (const auto& c : comboCases) {
        SCOPED_TRACE(int(c.key));
        press(combo, c.key);
        EXPECT_EQ(combo->SelectedIndex(), c.index);
    }
    press(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->IsOn());
    press(toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle->IsOn());
    press(check, Qt::Key_Space);
    EXPECT_EQ(check->IsChecked(), QVariant(true));

    // Keys the controls leave alone still belong to the dialog: a letter on the switch is
    // swallowed, Escape closes.
    press(toggle, Qt::Key_X);
    EXPECT_FALSE(toggle->IsOn());
    EXPECT_TRUE(dialog->IsShown());

    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The theme is switched on the dialog while it is open, so both pictures show the same control
    // states.
    for (const auto& [theme, name] : {std::pair{ElementTheme::Light, "light"}, std::pair{ElementTheme::Dark, "dark"}}) {
        dialog->RequestedTheme(theme);
        const QString path = QDir(folder).absoluteFilePath(QStringLiteral("dialog_controls_%1.png").arg(QLatin1String(name)));
        ASSERT_TRUE(window->Screenshot(path));
        EXPECT_FALSE(QImage(path).isNull());
    }
    // Sent directly and not through press, which expects the control to keep the focus, while
    // Escape takes the dialog away.
    QTest::keyClick(Window::Current()->HostWidget()->focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(testsupport::Await(std::move(run)), ContentDialogResult::None);
}

TEST_F(WindowTest, EscapeClosesTheDialogAndIsMarkedHandled)
{
    window->Content(std::make_shared<Grid>());
    auto dialog = std::make_shared<CustomContentDialog>();
    dialog->Title(QStringLiteral("Escape"));
    dialog->Content(QStringLiteral("Nothing to choose."));
    auto run = dialog->ShowAsync();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() == dialog; }));
    // No button at all: the dialog itself holds the focus, so Escape reaches it.
    auto focused = FocusManager::GetFocusedElement();
    ASSERT_TRUE(focused);
    // A true result means that the key was marked handled. Only the key down is sent, so that
    // alone must close the dialog.
    EXPECT_TRUE(window->RouteKey(VirtualKey::Escape, true, false, focused.get()));
    EXPECT_EQ(testsupport::Await(std::move(run)), ContentDialogResult::None);
}
