// The breadcrumb bar's collapse of middle segments at several widths and its clicks; the app-bar
// dialog's placement beside a selection near each window edge and with the on-screen keyboard,
// its answers by click, Enter and light dismiss; screenshots of both in light and dark.
#include "ui_kit/AppBarDialog.h"
#include "ui_kit/PathUserControl.h"

#include "platform/xaml/Application.h"
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/Services.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/input/FocusManager.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <map>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::ui::popups::IUICommandPtr;
using platform::ui::popups::UICommand;
using platform::ui::viewmanagement::InputPane;
using ui_kit::controls::AppBarDialog;
using ui_kit::controls::PathUserControl;
using testsupport::SpinUntil;

namespace {

// Screenshots go beside the test binary's own folder, worked out from the executable's path so
// that the working directory does not matter. mkpath also succeeds when the folder is already
// there.
QString ShotPath(const QString& name)
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/kit"));
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

QString ThemeSuffix(ApplicationTheme theme)
{
    return theme == ApplicationTheme::Dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png");
}

// The name a segment button shows.
QString NameOf(const std::shared_ptr<Button>& button)
{
    // Goes from the button's content to that content's data context and on to the path item. A
    // missing link gives an empty name, so a wrong row fails a comparison instead of crashing the
    // test.
    auto content = Unbox<FrameworkElement>(button->Content());
    auto context = content ? Unbox<PathUserControl::PathItemTemplateContext>(content->DataContext()) : nullptr;
    return context && context->PathItem() ? context->PathItem()->Name() : QString();
}

// Segments whose content has a fixed width, in buttons with 1 pixel of padding on each side and
// no border or minimum size, so every button is exactly as wide as the table says.
class PathTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        testsupport::WindowTest::SetUp();
        path = std::make_shared<PathUserControl>();
        path->HorizontalAlignment(HorizontalAlignment::Left);
        path->VerticalAlignment(VerticalAlignment::Top);
        // Padding is the one extra the button keeps. The minimum sizes have to be zero, or the
        // narrow and zero-width buttons expected below could not come out at their exact widths.
        auto style = std::make_shared<Style>(QStringLiteral("Button"));
        style->Setters().emplace_back(Control::PaddingProperty(), QVariant::fromValue(Thickness{1, 0, 1, 0}));
        style->Setters().emplace_back(Control::BorderThicknessProperty(), QVariant::fromValue(Thickness{}));
        style->Setters().emplace_back(FrameworkElement::MinWidthProperty(), 0.0);
        style->Setters().emplace_back(FrameworkElement::MinHeightProperty(), 0.0);
        path->ButtonStyle(style);
        path->ItemTemplate(std::make_shared<DataTemplate>([this]() -> UIElementPtr {
            auto b = std::make_shared<Border>();
            b->Height(20);
            // The handler belongs to the Border itself, so it takes a raw pointer. Capturing the
            // shared pointer would make the Border own itself and keep it alive for good.
            b->DataContextChanged([this, raw = b.get()](const InspectablePtr&, const DataContextChangedEventArgs& e) {
                auto context = Unbox<PathUserControl::PathItemTemplateContext>(e.NewValue());
                const QString name = context ? context->PathItem()->Name() : QString();
                // Takes off the 2 pixels of button padding: "..." is listed as 20, its content
                // gets 18, and the button comes out at 20. A name without an entry counts as 60.
                // Testing with count first keeps operator[] from adding a zero entry for an
                // unknown name.
                raw->Width((widths.count(name) ? widths[name] : 60) - 2);
            });
            return b;
        }));
        window->Content(path);
    }

    void Show(std::initializer_list<const char*> names, double width)
    {
        std::vector<PathUserControl::PathItemPtr> items;
        // Tags differ from the names by the "tag:" prefix, so a click test can tell a returned tag
        // from a returned name.
        for (const char* n : names)
            items.push_back(std::make_shared<PathUserControl::PathItem>(QString::fromLatin1(n), QVariant(QStringLiteral("tag:") + n)));
        // Width and items are both set before the single layout pass, so the row read afterwards
        // belongs to this pair of values.
        path->Width(width);
        path->ItemSource(items);
        window->RunLayoutNow();
    }

    std::vector<std::pair<QString, double>> Row() const
    {
        // DesiredSize is the result of the last measure pass, so a row is worth reading only after
        // RunLayoutNow.
        std::vector<std::pair<QString, double>> row;
        for (const auto& b : path->Buttons())
            row.emplace_back(NameOf(b), b->DesiredSize().Width);
        return row;
    }

    std::shared_ptr<PathUserControl> path;
    // The template reads this map when a data context arrives. A test that changes an entry must
    // therefore call Show again before it looks at the row.
    std::map<QString, double> widths{{QStringLiteral("..."), 20}};
};

using RowT = std::vector<std::pair<QString, double>>;

} // namespace

TEST_F(PathTest, MiddleSegmentsCollapseAsTheWidthShrinks)
{
    struct Case {
        double width;
        RowT row;
    };
    // Five segments of 60 need 300. At 250, Root and "..." leave 170, too little for B, C and D at
    // 180 but enough for C and D at 120. At 200 the row 60 + 20 + 60 + 60 fits exactly, and one
    // pixel less costs C as well. At 10 the space left would be -10, which is taken as 0 while the
    // ellipsis keeps its 20.
    const Case cases[] = {
        // Everything fits.
        {300, {{"Root", 60}, {"A", 60}, {"B", 60}, {"C", 60}, {"D", 60}}},
        {400, {{"Root", 60}, {"A", 60}, {"B", 60}, {"C", 60}, {"D", 60}}},
        // "..." takes 20; A then B go until the rest fits.
        {250, {{"Root", 60}, {"...", 20}, {"C", 60}, {"D", 60}}},
        {200, {{"Root", 60}, {"...", 20}, {"C", 60}, {"D", 60}}},
        {199, {{"Root", 60}, {"...", 20}, {"D", 60}}},
        {140, {{"Root", 60}, {"...", 20}, {"D", 60}}},
        // Root and D alone are too wide for the 80 left: both wider than half, each gets half.
        {100, {{"Root", 40}, {"...", 20}, {"D", 40}}},
        // The ellipsis never leaves a negative width.
        {10, {{"Root", 0}, {"...", 20}, {"D", 0}}},
    };
    // One control serves the whole table and its width goes up as well as down, so a collapsed row
    // must not leave anything behind for the next case.
    for (const auto& c : cases) {
        Show({"Root", "A", "B", "C", "D"}, c.width);
        EXPECT_EQ(Row(), c.row) << "width " << c.width;
    }
}

TEST_F(PathTest, TwoSegmentsAreNarrowedNotDropped)
{
    // The first takes less than half: only the last is narrowed, to the rest.
    widths[QStringLiteral("Root")] = 30;
    // Half of 80 is 40. Root needs 30 and keeps it, so Last gets 80 - 30 = 50 instead of its 60.
    Show({"Root", "Last"}, 80);
    EXPECT_EQ(Row(), (RowT{{"Root", 30}, {"Last", 50}}));
    // The last takes less than half: only the first is narrowed.
    widths[QStringLiteral("Root")] = 60;
    // Now the roles are swapped: Last keeps 30 and Root is cut from 60 to 50.
    widths[QStringLiteral("Last")] = 30;
    Show({"Root", "Last"}, 80);
    EXPECT_EQ(Row(), (RowT{{"Root", 50}, {"Last", 30}}));
    // Both wider than half: each gets half.
    widths[QStringLiteral("Last")] = 60;
    Show({"Root", "Last"}, 80);
    EXPECT_EQ(Row(), (RowT{{"Root", 40}, {"Last", 40}}));
    // With more segments the root's small width is kept the same way.
    widths[QStringLiteral("Root")] = 30;
    // The ellipsis takes 20 of the 100, which leaves 80 for Root and Last. From there the split is
    // the one of the first case, 30 and 50. Last is still 60 wide in the map from the step before.
    Show({"Root", "A", "B", "Last"}, 100);
    EXPECT_EQ(Row(), (RowT{{"Root", 30}, {"...", 20}, {"Last", 50}}));
}

TEST_F(PathTest, ASingleSegmentIsNarrowedToTheControlAndNoSegmentsShowNothing)
{
    widths[QStringLiteral("Only")] = 120;
    Show({"Only"}, 70);
    EXPECT_EQ(Row(), (RowT{{"Only", 70}}));
    path->ItemSource({});
    // NaN is XAML's automatic width. With the explicit 70 still set, the control would ask for 70
    // pixels even without segments, and the zero checks below would fail.
    path->Width(std::numeric_limits<double>::quiet_NaN());
    window->RunLayoutNow();
    EXPECT_TRUE(path->Buttons().empty());
    EXPECT_EQ(path->DesiredSize().Width, 0);
    EXPECT_EQ(path->DesiredSize().Height, 0);
}

TEST_F(PathTest, EllipsisLeadsToTheDeepestDroppedSegmentAndClicksHandBackTags)
{
    // At 250 the row is Root, "...", C, D. A and B are dropped, and B is the deeper of the two, so
    // the ellipsis has to answer with B's tag.
    Show({"Root", "A", "B", "C", "D"}, 250);
    std::vector<QVariant> clicks;
    path->ItemClick([&](const QVariant& tag) { clicks.push_back(tag); });
    // Stops the test here if the row has another length, since the clicks below index into it up
    // to 3.
    ASSERT_EQ(path->Buttons().size(), 4u);
    testsupport::Click(path->Buttons()[1]);
    testsupport::Click(path->Buttons()[3]);
    testsupport::Click(path->Buttons()[0]);
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_EQ(clicks[0].toString(), QStringLiteral("tag:B"));
    EXPECT_EQ(clicks[1].toString(), QStringLiteral("tag:D"));
    EXPECT_EQ(clicks[2].toString(), QStringLiteral("tag:Root"));
}

TEST_F(PathTest, ResizingRebuildsTheRowForTheNewWidth)
{
    Show({"Root", "A", "B", "C", "D"}, 300);
    // A copy of the row that keeps the first buttons alive. Without it a new button could get the
    // address of a freed one and the comparison of pointers below would prove nothing.
    auto before = path->Buttons();
    EXPECT_EQ(before.size(), 5u);
    path->Width(199);
    window->RunLayoutNow();
    EXPECT_EQ(Row(), (RowT{{"Root", 60}, {"...", 20}, {"D", 60}}));
    EXPECT_NE(path->Buttons()[0], before[0]) << "new buttons on every rebuild";
    path->Width(300);
    window->RunLayoutNow();
    EXPECT_EQ(path->Buttons().size(), 5u);
    // A stretched control follows its parent's width the same way.
    path->Width(std::numeric_limits<double>::quiet_NaN());
    path->HorizontalAlignment(HorizontalAlignment::Stretch);
    // The window is 200 wide, and the stretched control must take that width without being given
    // one. The new bounds arrive through the event loop, so the test waits for them before it runs
    // the layout.
    window->Resize(200, 300);
    ASSERT_TRUE(SpinUntil([&] { return window->Bounds().Width == 200; }));
    window->RunLayoutNow();
    EXPECT_EQ(Row(), (RowT{{"Root", 60}, {"...", 20}, {"C", 60}, {"D", 60}}));
}

TEST_F(PathTest, UnloadedControlBuildsNothing)
{
    // Taken out of the window, the control accepts a width and items but makes no buttons. Both
    // settings must survive, because the row appears from them once the control is back in the
    // window and laid out.
    window->Content(nullptr);
    path->Width(300);
    path->ItemSource({std::make_shared<PathUserControl::PathItem>(QStringLiteral("Root"), QVariant())});
    EXPECT_TRUE(path->Buttons().empty());
    window->Content(path);
    window->RunLayoutNow();
    EXPECT_EQ(path->Buttons().size(), 1u);
}

TEST(PathScreenshots, CollapsedPathLightAndDark)
{
    // This test does not use the fixture, so it starts from a fresh window and clears it away
    // itself at the end. The controls here keep their own template and button style.
    Window::ResetCurrent();
    auto window = Window::Current();
    window->Resize(600, 160);
    window->Activate();
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        // The theme has to be set before the elements are made: the background brush is looked up
        // once in code, and the lookup gives the brush of the theme in force at that moment.
        Application::Current()->RequestedTheme(theme);
        auto root = std::make_shared<Border>();
        auto page = std::make_shared<StackPanel>();
        root->Background(Unbox<media::Brush>(root->TryFindResource(QStringLiteral("ApplicationPageBackgroundThemeBrush"))));
        root->Padding({16, 16, 16, 16});
        root->Child(page);
        auto caption = std::make_shared<TextBlock>();
        caption->Text(QStringLiteral("Full path, then the same path in 300 pixels:"));
        caption->Margin({0, 0, 0, 8});
        std::vector<PathUserControl::PathItemPtr> items;
        for (const char* n : {"Archive.7z", "Projects", "2026", "Reports", "Quarterly", "Summary"})
            items.push_back(std::make_shared<PathUserControl::PathItem>(QString::fromLatin1(n), QVariant(QString::fromLatin1(n))));
        auto full = std::make_shared<PathUserControl>();
        full->HorizontalAlignment(HorizontalAlignment::Left);
        full->ItemSource(items);
        full->Margin({0, 0, 0, 16});
        auto narrow = std::make_shared<PathUserControl>();
        narrow->HorizontalAlignment(HorizontalAlignment::Left);
        narrow->Width(300);
        narrow->ItemSource(items);
        page->Children().Append(caption);
        page->Children().Append(full);
        page->Children().Append(narrow);
        window->Content(root);
        window->RunLayoutNow();
        window->RunLayoutNow();
        // Root, ellipsis and last segment are the least a collapsed row of six can hold. The check
        // also covers the index in the next line.
        ASSERT_GE(narrow->Buttons().size(), 3u);
        EXPECT_EQ(NameOf(narrow->Buttons()[1]), QStringLiteral("..."));
        ASSERT_TRUE(window->Screenshot(ShotPath(QStringLiteral("path_control_collapsed") + ThemeSuffix(theme))));
        window->Content(nullptr);
    }
    // The theme belongs to the whole application, so it is set back to light for the tests that
    // run after this one. The local window pointer is dropped before the reset so that it does not
    // hold the old window.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
    window.reset();
    Window::ResetCurrent();
}

// ---- App-bar dialog ----

namespace {

class DialogTest : public testsupport::WindowTest {
protected:
    std::shared_ptr<AppBarDialog> Make(bool input = false, int commands = 2, media::BrushPtr background = nullptr)
    {
        // The handler of command i appends i to invoked, so a test can see both which handler ran
        // and how often. Command 0 is "Delete", command 1 is "Keep 1".
        auto d = std::make_shared<AppBarDialog>(QStringLiteral("Delete the selected entries?"), input, QStringLiteral("name"), background);
        for (int i = 0; i < commands; ++i) {
            auto label = i == 0 ? QStringLiteral("Delete") : QStringLiteral("Keep %1").arg(i);
            d->Commands().push_back(std::make_shared<UICommand>(label, [this, i](const IUICommandPtr&) { invoked.push_back(i); }));
        }
        return d;
    }

    // Shows the dialog for `selection` and waits until it is placed.
    void Show(const std::shared_ptr<AppBarDialog>& d, Rect selection)
    {
        // Cleared before the dialog opens. Otherwise a later wait for answered would be satisfied
        // at once by the dialog shown before.
        answered = false;
        answer.reset();
        // The coroutine gets what it needs as parameters, which are copied into its frame.
        // Captures would live in the temporary lambda, which is gone while the coroutine is still
        // waiting for the answer. It stores the answer before it sets the flag, so a true answered
        // means that answer is final. Both pointers lead into the fixture, so a test must close
        // its dialog and wait for answered before it ends.
        [](std::shared_ptr<AppBarDialog> dlg, Rect sel, bool* done, IUICommandPtr* out) -> QCoro::Task<void> {
            auto task = dlg->ShowForSelectionAsync(sel);
            *out = co_await std::move(task);
            *done = true;
        }(d, selection, &answered, &answer);
        window->RunLayoutNow();
        ASSERT_TRUE(SpinUntil([&] { return d->IsLoaded(); }));
        // One more turn of the event loop lets work posted while the dialog was loading run before
        // a test reads the placement.
        QCoreApplication::processEvents();
    }

    Rect Placed(const std::shared_ptr<AppBarDialog>& d) const
    {
        // Position from the popup, size from the dialog. The offsets count in window coordinates,
        // which the placement test checks against BoundsInWindow.
        return {d->Popup()->HorizontalOffset(), d->Popup()->VerticalOffset(), d->ActualWidth(), d->ActualHeight()};
    }

    // Show does not clear this list. It grows over the dialogs of one test, so a later check for
    // {1} also says that the second dialog ran no handler.
    std::vector<int> invoked;
    bool answered = false;
    IUICommandPtr answer;
};

} // namespace

TEST_F(DialogTest, PlacementNearEachEdgeOfTheWindow)
{
    window->Resize(900, 600);
    ASSERT_TRUE(SpinUntil([&] { return window->Bounds().Width == 900; }));
    auto d = Make();
    // In the middle: centred over the selection, 5 pixels above it.
    Show(d, {400, 300, 100, 40});
    Rect r = Placed(d);
    const double w = r.Width, h = r.Height;
    // The dialog's size comes from its text and fonts, so the expected positions are computed from
    // the measured one. The lower limits keep an unmeasured dialog of size zero from passing.
    ASSERT_GT(w, 50);
    ASSERT_GT(h, 20);
    EXPECT_DOUBLE_EQ(r.X, 400 + (100 - w) / 2);
    EXPECT_DOUBLE_EQ(r.Y, 300 - h - 5);
    // Closing the popup from code also completes the pending ShowForSelectionAsync, which the wait
    // below relies on.
    d->Popup()->IsOpen(false);
    ASSERT_TRUE(SpinUntil([&] { return answered; }));

    struct Case {
        const char* name;
        Rect selection;
        double x, y;  // NaN: not checked
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The dialogs come from the same Make() call, so w and h hold for them too. If w were 200, the
    // right-edge case would centre at 880 + (20 - 200) / 2 = 790 and end at 990, so it is pulled
    // back to 900 - 200 - 5 = 695. At the top there is no room above: a selection of h / 2 puts
    // the dialog below it, one of 3h puts it at h + 5 inside it. In the corners, 10 + 5 gives 15.
    const Case cases[] = {
        {"left edge", {0, 300, 30, 40}, 5, 300 - h - 5},
        {"right edge", {880, 300, 20, 40}, 900 - w - 5, 300 - h - 5},
        {"top, taller than the selection: below it", {400, 0, 100, h / 2}, 400 + (100 - w) / 2, h / 2 + 5},
        {"top, shorter than the selection: over its middle", {400, 0, 100, h * 3}, 400 + (100 - w) / 2, (h * 3 - h) / 2 + 5},
        {"bottom edge", {400, 560, 100, 40}, 400 + (100 - w) / 2, 560 - h - 5},
        {"top-left corner", {0, 0, 10, 10}, 5, 15},
        {"top-right corner", {890, 0, 10, 10}, 900 - w - 5, 15},
        {"any", {100, 200, 0, 0}, nan, 200 - h - 5},
    };
    for (const auto& c : cases) {
        auto dialog = Make();
        Show(dialog, c.selection);
        const Rect p = Placed(dialog);
        // NaN compares unequal even to itself, so a column that is not checked has to be skipped
        // explicitly.
        if (!std::isnan(c.x)) {
            EXPECT_DOUBLE_EQ(p.X, c.x) << c.name;
        }
        EXPECT_DOUBLE_EQ(p.Y, c.y) << c.name;
        // The popup shows where it was placed.
        EXPECT_NEAR(dialog->BoundsInWindow().X, p.X, 0.5) << c.name;
        EXPECT_NEAR(dialog->BoundsInWindow().Y, p.Y, 0.5) << c.name;
        dialog->Popup()->IsOpen(false);
        ASSERT_TRUE(SpinUntil([&] { return answered; }));
    }
}

TEST_F(DialogTest, KeyboardMovesTheDialogUpAndBack)
{
    window->Resize(900, 600);
    ASSERT_TRUE(SpinUntil([&] { return window->Bounds().Height == 600; }));
    auto d = Make(true);
    // A selection low in the window: the dialog sits above it, partly where the keyboard comes.
    Show(d, {300, 500, 200, 60});
    const double h = d->ActualHeight();
    EXPECT_DOUBLE_EQ(d->Popup()->VerticalOffset(), 500 - h - 5);
    auto pane = InputPane::GetForCurrentView();
    // The keyboard covers the window from y = 300 down, while the dialog's lower edge is at 495,
    // so the dialog must move. The event is handled within the call, so the position can be read
    // in the next line.
    pane->RaiseShowingForTesting({0, 300, 900, 300});
    EXPECT_DOUBLE_EQ(d->Popup()->VerticalOffset(), 600 - 300 - h - 5) << "5 pixels above the keyboard";
    pane->RaiseHidingForTesting();
    EXPECT_DOUBLE_EQ(d->Popup()->VerticalOffset(), 500 - h - 5);
    // A keyboard that leaves the dialog uncovered moves nothing.
    pane->RaiseShowingForTesting({0, 580, 900, 20});
    EXPECT_DOUBLE_EQ(d->Popup()->VerticalOffset(), 500 - h - 5);
    pane->RaiseHidingForTesting();
    d->Popup()->IsOpen(false);
    ASSERT_TRUE(SpinUntil([&] { return answered; }));
    // Closed, the dialog no longer follows the keyboard.
    d->Popup()->VerticalOffset(7);
    pane->RaiseShowingForTesting({0, 0, 900, 600});
    EXPECT_DOUBLE_EQ(d->Popup()->VerticalOffset(), 7);
    pane->RaiseHidingForTesting();

    // Hiding puts a dialog at the top back below the selection.
    auto top = Make(true);
    Show(top, {300, 0, 200, 10});
    pane->RaiseShowingForTesting({0, 300, 900, 300});
    pane->RaiseHidingForTesting();
    // The selection ends at 10 and the gap is 5. The dialog's place is checked after the keyboard
    // has gone, not while it is up.
    EXPECT_DOUBLE_EQ(top->Popup()->VerticalOffset(), 15);
    top->Popup()->IsOpen(false);
    ASSERT_TRUE(SpinUntil([&] { return answered; }));
}

TEST_F(DialogTest, EnterChoosesTheDefaultCommandAndRunsItsHandlerOnce)
{
    auto d = Make(true);
    // With the second command as the default, the test can tell the default apart from simply the
    // first one.
    d->DefaultCommandIndex(1);
    Show(d, {300, 300, 100, 40});
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(d->InputBox())) << "the input line takes the focus";
    // The box is filled with "name", four characters, so position 4 is behind the last one.
    EXPECT_EQ(d->InputBox()->SelectionStart(), 4) << "caret at the end of the text";
    testsupport::Key(Qt::Key_Return);
    ASSERT_TRUE(SpinUntil([&] { return answered; }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer, d->Commands()[1]);
    EXPECT_EQ(invoked, std::vector<int>{1});
    EXPECT_FALSE(d->Popup()->IsOpen());

    // Past the end of the commands Enter answers nothing.
    auto e = Make(true);
    // There are two commands, so index 5 matches none. Enter must still close the dialog and
    // finish the task, with a null answer.
    e->DefaultCommandIndex(5);
    Show(e, {300, 300, 100, 40});
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(e->InputBox()));
    testsupport::Key(Qt::Key_Return);
    ASSERT_TRUE(SpinUntil([&] { return answered; }));
    EXPECT_FALSE(answer);
    EXPECT_EQ(invoked, std::vector<int>{1});
}

TEST_F(DialogTest, ClickAnswersTheCommandAndTappingOutsideAnswersNothing)
{
    auto d = Make();
    Show(d, {300, 300, 100, 40});
    auto keep = d->CommandButton(1);
    ASSERT_TRUE(keep);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(d->CommandButton(0))) << "the default button has the focus";
    EXPECT_EQ(d->CommandButton(0)->Style(), nullptr) << "without a background the default button keeps its look";
    testsupport::Click(keep);
    ASSERT_TRUE(SpinUntil([&] { return answered; }));
    EXPECT_EQ(answer, d->Commands()[1]);
    EXPECT_EQ(invoked, std::vector<int>{1});

    auto e = Make();
    Show(e, {300, 300, 100, 40});
    // A point in the window's upper left corner, away from the dialog, which is centred over a
    // selection at (300, 300). The tap dismisses the popup.
    testsupport::ClickWindowAt({20, 20});
    ASSERT_TRUE(SpinUntil([&] { return answered; }));
    EXPECT_FALSE(answer);
    EXPECT_EQ(invoked, std::vector<int>{1}) << "no handler runs on a dismiss";
}

TEST_F(DialogTest, RightTapsInsideAreHandledAndAColouredDefaultButtonGetsTheStyle)
{
    auto brush = std::make_shared<media::SolidColorBrush>(ui::Color{255, 200, 40, 40});
    auto d = Make(false, 2, brush);
    Show(d, {300, 300, 100, 40});
    auto button = d->CommandButton(0);
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->Style());
    EXPECT_EQ(std::dynamic_pointer_cast<media::SolidColorBrush>(button->Background()), brush);
    bool pageSawIt = false;
    // The last argument asks for handled events too, so the page would be called even for a tap
    // that was dealt with. The flag then records whether the tap was still unhandled on arrival.
    window->Content()->AddHandler(UIElement::RightTappedEvent(),
                                  [&](const InspectablePtr&, input::RightTappedRoutedEventArgs& e) { pageSawIt = !e.Handled(); }, true);
    input::RightTappedRoutedEventArgs tap;
    button->RaiseRightTapped(tap);
    EXPECT_TRUE(tap.Handled());
    EXPECT_FALSE(pageSawIt);
    d->Popup()->IsOpen(false);
    ASSERT_TRUE(SpinUntil([&] { return answered; }));
}

TEST_F(DialogTest, NarrowWindowStacksTheCommands)
{
    window->Resize(500, 600);
    ASSERT_TRUE(SpinUntil([&] { return window->Bounds().Width == 500; }));
    auto d = Make(false, 3);
    Show(d, {100, 300, 100, 40});
    // The dialog has a row and a column for its buttons and shows one of them. CommandButton must
    // find the buttons in the one in use, which the comparison of their Y positions confirms.
    EXPECT_EQ(d->CommandsInUse(), d->VerticalCommands());
    EXPECT_EQ(d->VerticalCommands()->Visibility(), Visibility::Visible);
    EXPECT_EQ(d->HorizontalCommands()->Visibility(), Visibility::Collapsed);
    auto first = d->CommandButton(0), second = d->CommandButton(1);
    ASSERT_TRUE(first && second);
    EXPECT_GT(second->BoundsInWindow().Y, first->BoundsInWindow().Y);
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), UIElementPtr(first));
    d->Popup()->IsOpen(false);
    ASSERT_TRUE(SpinUntil([&] { return answered; }));
}

TEST_F(DialogTest, ScreenshotsBesideAButtonLightAndDark)
{
    window->Resize(640, 360);
    ASSERT_TRUE(SpinUntil([&] { return window->Bounds().Width == 640; }));
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        auto page = std::make_shared<Grid>();
        page->Background(Unbox<media::Brush>(page->TryFindResource(QStringLiteral("ApplicationPageBackgroundThemeBrush"))));
        auto button = std::make_shared<Button>();
        button->Content(QStringLiteral("Rename"));
        button->HorizontalAlignment(HorizontalAlignment::Center);
        button->VerticalAlignment(VerticalAlignment::Bottom);
        button->Margin({0, 0, 0, 40});
        page->Children().Append(button);
        window->Content(page);
        // The button needs a layout pass before its bounds mean anything, since they become the
        // selection the dialog is placed beside.
        window->RunLayoutNow();
        auto accent = Unbox<media::Brush>(page->TryFindResource(QStringLiteral("SystemControlHighlightAccentBrush")));
        auto d = std::make_shared<AppBarDialog>(QStringLiteral("Rename the selected entry"), true, QStringLiteral("report.txt"), accent);
        d->Commands().push_back(std::make_shared<UICommand>(QStringLiteral("Rename")));
        d->Commands().push_back(std::make_shared<UICommand>(QStringLiteral("Cancel")));
        Show(d, button->BoundsInWindow());
        window->RunLayoutNow();
        ASSERT_TRUE(window->Screenshot(ShotPath(QStringLiteral("app_bar_dialog") + ThemeSuffix(theme))));
        // The dialog is closed and answered before the page goes, so the next theme starts with
        // nothing left open.
        d->Popup()->IsOpen(false);
        ASSERT_TRUE(SpinUntil([&] { return answered; }));
        window->Content(nullptr);
    }
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
