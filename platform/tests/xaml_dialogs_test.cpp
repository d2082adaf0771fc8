// Content and message dialogs on a shown window: answers by simulated clicks and keys, one
// dialog at a time, the dimming layer, popups.
#include "platform/foundation/Error.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/input/FocusManager.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/Popup.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/VisualTreeHelper.h"
#include "platform/xaml/popups/MessageDialog.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::ui::popups::IUICommandPtr;
using platform::ui::popups::MessageDialog;
using platform::ui::popups::UICommand;

namespace {

// Runs a task on the event loop while the test goes on, keeping its result.
using testsupport::Running;
using testsupport::Start;
using testsupport::Click;
using testsupport::Key;

// A command that can run at any time, so CanExecute never holds a button back; what it was run
// with can be read from executed.
struct Command : input::ICommand {
    std::vector<QVariant> executed;
    std::function<void()> onExecute;
    bool CanExecute(const QVariant&) override { return true; }
    void Execute(const QVariant& p) override
    {
        // Recorded before onExecute runs, so the entry is there even if that callback hides the
        // dialog. The callback is optional, and calling an empty std::function would throw, hence
        // the check.
        executed.push_back(p);
        if (onExecute)
            onExecute();
    }
};

// Adds nothing to the fixture, whose window member these tests use. The DialogStandalone tests do
// without it because they reset and make the current window themselves.
class DialogTest : public testsupport::WindowTest {};

// Only builds the dialog; the caller shows it. Both button texts are set so that either button can
// be clicked, and the title is worked into the body: "First" gives "Body of First".
std::shared_ptr<ContentDialog> MakeDialog(const QString& title)
{
    auto d = std::make_shared<ContentDialog>();
    d->Title(title);
    d->Content(QStringLiteral("Body of %1").arg(title));
    d->PrimaryButtonText(QStringLiteral("Retry"));
    d->SecondaryButtonText(QStringLiteral("Cancel"));
    return d;
}

} // namespace

TEST_F(DialogTest, ButtonsAnswerAndClickArgsCanKeepTheDialogOpen)
{
    auto dialog = MakeDialog(QStringLiteral("First"));
    auto command = std::make_shared<Command>();
    dialog->PrimaryButtonCommand(command);
    dialog->PrimaryButtonCommandParameter(QStringLiteral("again"));
    int refusals = 0;
    // Refuses the first click only: refusals is 0 then, and the increment makes it non-zero for
    // every later one. The handler is asked before the command runs and before the dialog closes,
    // so Cancel holds back both.
    dialog->PrimaryButtonClick([&](const InspectablePtr& sender, ContentDialogButtonClickEventArgs& e) {
        EXPECT_EQ(sender, InspectablePtr(dialog));
        if (refusals++ == 0)
            e.Cancel(true);
    });
    // The answer comes from clicks made further down, so waiting for ShowAsync here would never
    // end. Start lets it run on the event loop, and SpinUntil turns that loop until the dialog is
    // up.
    auto run = Start(dialog->ShowAsync());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() == dialog; }));
    EXPECT_TRUE(dialog->IsLoaded());
    // The primary button takes the focus without any help, which the Enter case in the next test
    // builds on.
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), dialog->PrimaryButton());

    Click(dialog->PrimaryButton());
    EXPECT_TRUE(dialog->IsShown()) << "the first click was cancelled";
    // The command must not have run for the refused click; that is why exactly one execution is
    // expected after the second.
    EXPECT_TRUE(command->executed.empty());
    Click(dialog->PrimaryButton());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    EXPECT_EQ(run->value, ContentDialogResult::Primary);
    ASSERT_EQ(command->executed.size(), 1u);
    EXPECT_EQ(command->executed[0].toString(), QStringLiteral("again"));
    EXPECT_FALSE(dialog->IsLoaded());
    // Nothing of the dialog may stay behind above the page, the dimming layer included.
    EXPECT_EQ(window->PopupRoot()->VisualChildrenCount(), 0u);
}

TEST_F(DialogTest, EscapeHideAndACommandThatHidesAnswerNone)
{
    // Each case pairs a way of ending the dialog with the answer it must give. The two key cases
    // ignore the dialog they are handed and rely on the focus it took when it was shown.
    const struct {
        const char* name;
        std::function<void(const std::shared_ptr<ContentDialog>&)> act;
        ContentDialogResult expected;
    } cases[] = {
        {"escape", [](const auto&) { Key(Qt::Key_Escape); }, ContentDialogResult::None},
        {"hide", [](const auto& d) { d->Hide(); }, ContentDialogResult::None},
        {"secondary click", [](const auto& d) { Click(d->SecondaryButton()); }, ContentDialogResult::Secondary},
        {"enter on the focused primary", [](const auto&) { Key(Qt::Key_Return); }, ContentDialogResult::Primary},
    };
    for (const auto& c : cases) {
        auto dialog = MakeDialog(QString::fromLatin1(c.name));
        auto run = Start(dialog->ShowAsync());
        ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() == dialog; })) << c.name;
        c.act(dialog);
        // The wait keeps the cases apart: a dialog still open would make the next one queue behind
        // it.
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; })) << c.name;
        EXPECT_EQ(run->value, c.expected) << c.name;
    }

    // A secondary command that hides the dialog itself: the dialog closes once, answering None.
    auto dialog = MakeDialog(QStringLiteral("self-hiding"));
    auto command = std::make_shared<Command>();
    // Captured by reference, so the command does not own the dialog that refers to it; a copy of
    // the shared pointer would tie the two in a cycle.
    command->onExecute = [&] { dialog->Hide(); };
    dialog->SecondaryButtonCommand(command);
    int closed = 0;
    dialog->Closed([&](const InspectablePtr&, const ContentDialogClosedEventArgs&) { ++closed; });
    auto run = Start(dialog->ShowAsync());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() == dialog; }));
    Click(dialog->SecondaryButton());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    // The command runs while the click is still being handled, so Hide settles the answer as None
    // before the click can give Secondary. The click then finds the dialog already closed and must
    // not raise Closed a second time.
    EXPECT_EQ(run->value, ContentDialogResult::None);
    EXPECT_EQ(closed, 1);
}

TEST_F(DialogTest, ASecondDialogWaitsForTheFirst)
{
    auto first = MakeDialog(QStringLiteral("First"));
    auto second = MakeDialog(QStringLiteral("Second"));
    // Both are started before the test waits for either, so the order of these calls decides which
    // dialog comes first.
    auto a = Start(first->ShowAsync());
    auto b = Start(second->ShowAsync());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() == first; }));
    // The condition never holds, so this just runs the event loop until its timeout of 50, giving
    // the second dialog the chance to appear too early.
    testsupport::SpinUntil([] { return false; }, 50);
    EXPECT_FALSE(second->IsShown());
    // The count covers the dialogs in the queue and leaves out the one on show, so second alone
    // makes 1.
    EXPECT_EQ(ContentDialog::WaitingCount(), 1u);
    // A repeated ShowAsync fails through its own task and does not join the queue. The first call
    // is unaffected: its task still ends with Secondary below.
    EXPECT_THROW(testsupport::Await(first->ShowAsync()), PlatformError) << "a dialog shows once at a time";

    Click(first->SecondaryButton());
    // Closing the first dialog is enough to bring up the second, with no further call. By the time
    // second is current the first task is done, while its own is still open.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() == second; }));
    EXPECT_TRUE(a->done);
    EXPECT_EQ(a->value, ContentDialogResult::Secondary);
    EXPECT_FALSE(b->done);
    Click(second->PrimaryButton());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return b->done; }));
    EXPECT_EQ(b->value, ContentDialogResult::Primary);
}

TEST_F(DialogTest, TheDialogSitsOnACanvasWhoseFirstRectangleDimsTheWindow)
{
    auto dialog = MakeDialog(QStringLiteral("Dim"));
    dialog->RequestedTheme(ElementTheme::Dark);
    std::shared_ptr<shapes::Rectangle> dim;
    // The search runs inside the Loaded handler, so it also shows that the dimming rectangle is
    // already in the tree when Loaded is raised, for code that looks for it there.
    dialog->Loaded([&](const InspectablePtr&, const RoutedEventArgs&) {
        // Climbs from the dialog to the root and passes over any parent that is not a Canvas. The
        // test of !dim ends the inner scan at the first rectangle and also keeps a canvas further
        // up from replacing it.
        for (auto p = media::VisualTreeHelper::GetParent(dialog); p; p = media::VisualTreeHelper::GetParent(p)) {
            auto canvas = std::dynamic_pointer_cast<Canvas>(p);
            if (!canvas)
                continue;
            for (size_t i = 0; i < canvas->Children().Size() && !dim; ++i)
                dim = std::dynamic_pointer_cast<shapes::Rectangle>(canvas->Children().GetAt(i));
        }
    });
    auto run = Start(dialog->ShowAsync());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return dialog->IsLoaded(); }));
    ASSERT_TRUE(dim);
    // The rectangle has to fill the whole window, 800 by 600 here, and not just the area around
    // the dialog.
    EXPECT_EQ(dim->ActualWidth(), 800);
    EXPECT_EQ(dim->ActualHeight(), 600);
    auto background = dialog->GetTemplateChild(QStringLiteral("BackgroundElement"));
    ASSERT_TRUE(background);
    // The theme asked for on the dialog must reach the template part that paints its surface.
    EXPECT_EQ(background->RequestedTheme(), ElementTheme::Dark);
    // The dialog is centred and clicks outside it do not reach the page.
    const Point p = dialog->PositionInWindow();
    // The left edge plus half the width is the dialog's centre, which must lie at 400, half of
    // 800. The tolerance of 1 leaves room for rounding.
    EXPECT_NEAR(p.X + dialog->ActualWidth() / 2, 400, 1);
    // The point (5, 5) is in the window's corner, clear of the centred dialog, so the first hit
    // has to be the dimming rectangle.
    auto hits = media::VisualTreeHelper::FindElementsInHostCoordinates(Point{5, 5}, window->PopupRoot());
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front(), dim);
    dialog->Hide();
    // The Loaded handler refers to locals of this test, so the dialog is closed and its task
    // finished before they go out of scope.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
}

TEST_F(DialogTest, MessageDialogCommandsDefaultsAndCancel)
{
    // No command: one Close button.
    {
        auto message = std::make_shared<MessageDialog>(QStringLiteral("Saved."), QStringLiteral("Done"));
        auto run = Start(message->ShowAsync());
        // Dialog() can still be null just after the start, so it is tested before IsShown() is
        // called on it.
        ASSERT_TRUE(testsupport::SpinUntil([&] { return message->Dialog() && message->Dialog()->IsShown(); }));
        // The buttons are named Command plus their index, counted from 0. The Close button
        // supplied for an empty list follows the same rule, and the missing Command1 shows that it
        // is alone.
        auto close = std::dynamic_pointer_cast<Button>(message->Dialog()->FindName(QStringLiteral("Command0")));
        ASSERT_TRUE(close);
        EXPECT_EQ(close->Content().toString(), QStringLiteral("Close"));
        EXPECT_FALSE(message->Dialog()->FindName(QStringLiteral("Command1")));
        Click(close);
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
        // Two checks in one: that an answer has arrived, and that the command inside it is not
        // null. Both must hold before the double dereference below.
        ASSERT_TRUE(run->value && *run->value);
        EXPECT_EQ((*run->value)->Label(), QStringLiteral("Close"));
    }
    // Three commands: the default one has the focus, Escape picks the cancel one and runs its handler.
    {
        auto message = std::make_shared<MessageDialog>(QStringLiteral("Replace the file?"));
        std::vector<QString> invoked;
        // Each label serves three times: as the button's text, as what the handler records and, in
        // lower case, as the id. The command labelled "Cancel" therefore has the id "cancel".
        for (const char* label : {"Yes", "No", "Cancel"})
            message->Commands().push_back(std::make_shared<UICommand>(
                QString::fromLatin1(label), [&](const IUICommandPtr& c) { invoked.push_back(c->Label()); },
                QString::fromLatin1(label).toLower()));
        // Both indices count from 0 into Commands(): 1 is "No", which appears as Command1 and gets
        // the focus, and 2 is "Cancel", which Escape chooses.
        message->DefaultCommandIndex(1);
        message->CancelCommandIndex(2);
        auto run = Start(message->ShowAsync());
        ASSERT_TRUE(testsupport::SpinUntil([&] { return message->Dialog() && message->Dialog()->IsShown(); }));
        EXPECT_EQ(input::FocusManager::GetFocusedElement(), message->Dialog()->FindName(QStringLiteral("Command1")));
        Key(Qt::Key_Escape);
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
        ASSERT_TRUE(run->value && *run->value);
        // Escape answers with a command here, where a ContentDialog would answer None. The focus
        // on "No" plays no part, and only the chosen command's handler runs.
        EXPECT_EQ((*run->value)->Id().toString(), QStringLiteral("cancel"));
        EXPECT_EQ(invoked, (std::vector<QString>{QStringLiteral("Cancel")}));
    }
    // Four commands are refused.
    auto tooMany = std::make_shared<MessageDialog>(QStringLiteral("x"));
    // Three commands were accepted above, so four is the smallest number over the limit. The
    // refusal comes out of the awaited task as an exception.
    for (int i = 0; i < 4; ++i)
        tooMany->Commands().push_back(std::make_shared<UICommand>(QString::number(i)));
    EXPECT_THROW(testsupport::Await(tooMany->ShowAsync()), ArgumentException);
}

TEST_F(DialogTest, PopupShowsItsChildAtItsOffsetsAndLightDismissCloses)
{
    auto popup = std::make_shared<primitives::Popup>();
    auto child = std::make_shared<Border>();
    child->Width(100);
    child->Height(50);
    popup->Child(child);
    popup->HorizontalOffset(30);
    popup->VerticalOffset(40);
    popup->IsLightDismissEnabled(true);
    // The popup is placed in no panel, so the child can get this data context only from the popup
    // itself.
    popup->DataContext(QStringLiteral("popup data"));
    int closed = 0;
    popup->Closed([&](const InspectablePtr&, const InspectablePtr&) { ++closed; });
    popup->IsOpen(true);
    // Lays the window out at once, so that the child has its place before the position is read and
    // the clicks are aimed. With no parent to count from, the offsets give (30, 40) in the window.
    window->RunLayoutNow();
    EXPECT_EQ(child->PositionInWindow(), (Point{30, 40}));
    EXPECT_EQ(child->DataContext().toString(), QStringLiteral("popup data"));
    // A click inside the child keeps it, a click elsewhere closes it.
    testsupport::ClickAt(child, QPointF(10, 10));
    EXPECT_TRUE(popup->IsOpen());
    // The child covers (30, 40) to (130, 90). The click before this one, at (10, 10) within the
    // child, fell on (40, 50) and was inside; (500, 500) is well outside, so light dismiss closes
    // the popup.
    testsupport::ClickWindowAt(QPoint(500, 500));
    EXPECT_FALSE(popup->IsOpen());
    EXPECT_EQ(closed, 1);
    // A closed popup lets go of its child in the visual tree, so nothing of it remains on the
    // window.
    EXPECT_EQ(child->VisualParent(), nullptr);
}

TEST(DialogStandalone, ShowingADialogShowsTheWindowAndAStyleColoursItsSurface)
{
    // Starts from a window that has not been shown. Nothing in this test activates it, so its
    // being visible later is the doing of ShowAsync alone.
    Window::ResetCurrent();
    auto window = Window::Current();
    EXPECT_FALSE(window->Visible());
    auto dialog = MakeDialog(QStringLiteral("Styled"));
    auto style = std::make_shared<xaml::Style>(QStringLiteral("ContentDialog"));
    auto red = std::make_shared<media::SolidColorBrush>(ui::Color{255, 200, 0, 0});
    style->Setters().emplace_back(Control::BackgroundProperty(), Box(red));
    style->Setters().emplace_back(ContentDialog::FullSizeDesiredProperty(), true);
    dialog->Style(style);
    auto run = Start(dialog->ShowAsync());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return dialog->IsLoaded(); }));
    EXPECT_TRUE(window->Visible());
    auto surface = std::dynamic_pointer_cast<Border>(dialog->GetTemplateChild(QStringLiteral("BackgroundElement")));
    ASSERT_TRUE(surface);
    // The brush set by the style must reach the surface part as the same object, since the
    // pointers are compared and not the colours.
    EXPECT_EQ(surface->Background(), red);
    // A dialog with one line of text would be far lower than the window, so coming within 60 of
    // its height shows that the second setter took effect.
    EXPECT_GT(dialog->ActualHeight(), window->Bounds().Height - 60) << "full size";
    Click(dialog->SecondaryButton());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    EXPECT_EQ(run->value, ContentDialogResult::Secondary);
    // Drops the window again so that the next test does not start with it.
    Window::ResetCurrent();
}

TEST(DialogStandalone, ClosingTheWindowAnswersNoneAndFreesTheDialogSlot)
{
    Window::ResetCurrent();
    Window::Current()->Activate();
    auto first = MakeDialog(QStringLiteral("Open when the window goes"));
    auto run = Start(first->ShowAsync());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return first->IsShown(); }));
    // Takes the window away under the open dialog. No click and no Hide follows, so the task can
    // end only if the loss of the window completes it.
    Window::ResetCurrent();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    EXPECT_EQ(run->value, ContentDialogResult::None);

    // Shows that the first dialog gave up its place: if it still counted as the current one, this
    // dialog would wait in the queue and the SpinUntil below would fail.
    auto next = MakeDialog(QStringLiteral("Next"));
    auto second = Start(next->ShowAsync());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return next->IsShown(); }));
    next->Hide();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return second->done; }));
    Window::ResetCurrent();
}

TEST_F(DialogTest, ADialogWithoutItsOwnButtonsTakesTheFocusAndEscapeStillCloses)
{
    const struct {
        const char* name;
        bool contentButton;
    } cases[] = {{"content button", true}, {"no button at all", false}};
    for (const auto& c : cases) {
        auto dialog = std::make_shared<ContentDialog>();
        dialog->Title(QString::fromLatin1(c.name));
        std::shared_ptr<Button> inner;
        if (c.contentButton) {
            inner = std::make_shared<Button>();
            inner->Content(QStringLiteral("Retry"));
            dialog->Content(Box(std::static_pointer_cast<UIElement>(inner)));
        } else {
            dialog->Content(QStringLiteral("Nothing to press."));
        }
        auto run = Start(dialog->ShowAsync());
        ASSERT_TRUE(testsupport::SpinUntil([&] { return dialog->IsShown(); })) << c.name;
        // inner is null in the second case, so only the first checks the focus. With no button
        // texts set on the dialog, the button inside the content is the one that gets it.
        if (inner) {
            EXPECT_EQ(input::FocusManager::GetFocusedElement(), inner) << c.name;
        }
        // Must work from a focused button within the content as well as with no button anywhere;
        // in the second case nothing in the dialog could be clicked to close it.
        Key(Qt::Key_Escape);
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; })) << c.name;
        EXPECT_EQ(run->value, ContentDialogResult::None) << c.name;
    }
}

TEST_F(DialogTest, AShownDialogFollowsTheApplicationThemeAsItChanges)
{
    // The desktop may switch between light and dark while a question waits for its answer: the
    // surface and the dimming go with the text, so it never ends up light on light. The window
    // was made before this application became current, as when an application object is made
    // after the window; it follows the current one.
    auto previous = Application::Current();
    auto app = std::make_shared<Application>();
    Application::SetCurrent(app);
    // Set outright so that the start does not depend on the desktop's own setting, and so that the
    // loop's first step, to Dark, is a real change.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
    auto dialog = MakeDialog(QStringLiteral("Theme"));
    auto run = Start(dialog->ShowAsync());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return dialog->IsLoaded(); }));
    auto surface = std::dynamic_pointer_cast<Border>(dialog->GetTemplateChild(QStringLiteral("BackgroundElement")));
    ASSERT_TRUE(surface);
    std::shared_ptr<shapes::Rectangle> dim;
    // Climbs until the first child of a Canvas proves to be a rectangle; !dim then ends the
    // search. The size is checked before GetAt(0) because a canvas may be empty. Only the first
    // child counts here, a stricter rule than in the Loaded handler above, which accepts a
    // rectangle at any index.
    for (auto p = media::VisualTreeHelper::GetParent(dialog); p && !dim; p = media::VisualTreeHelper::GetParent(p))
        if (auto canvas = std::dynamic_pointer_cast<Canvas>(p); canvas && canvas->Children().Size() > 0)
            dim = std::dynamic_pointer_cast<shapes::Rectangle>(canvas->Children().GetAt(0));
    ASSERT_TRUE(dim);
    // A null brush, or one that is not a solid colour, gives an invalid QColor, so the comparison
    // fails with the theme's name instead of following a null pointer.
    const auto colourOf = [](const media::BrushPtr& brush) {
        auto solid = std::dynamic_pointer_cast<media::SolidColorBrush>(brush);
        return solid ? solid->Color().ToQColor() : QColor();
    };
    for (auto theme : {ApplicationTheme::Dark, ApplicationTheme::Light}) {
        Application::Current()->RequestedTheme(theme);
        // Run before the colours are read, so that whatever the theme change left to the next
        // layout pass is done.
        window->RunLayoutNow();
        // The expected colours come from the theme's own table, so the test keeps holding if the
        // palette is changed.
        const auto& colors = theme::ColorsFor(theme);
        const char* name = theme == ApplicationTheme::Dark ? "dark" : "light";
        EXPECT_EQ(colourOf(surface->Background()), colors.Surface) << name;
        EXPECT_EQ(colourOf(dim->Fill()), colors.Dimming) << name;
        // Taken relative to the test program and not to the working directory. mkpath makes any
        // missing folders and accepts existing ones. Each theme gets a picture of its own, such as
        // dialog_theme_switched_dark.png.
        const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/kit"));
        QDir().mkpath(folder);
        ASSERT_TRUE(window->Screenshot(QDir(folder).absoluteFilePath(QStringLiteral("dialog_theme_switched_%1.png").arg(QLatin1String(name)))));
    }
    dialog->Hide();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    // Done last, once the dialog has closed, so that the dialog lives wholly under one application
    // and later tests get the earlier one back.
    Application::SetCurrent(previous);
}
