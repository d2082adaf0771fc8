// The look of the element tree: light and dark themes of a page with a dialog, rendered to PNG
// files in the test's working folder so that a person can look at them.
#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/popups/MessageDialog.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

// Builds the page both tests put behind their dialogs. It has one each of heading, wrapping text,
// empty box, checked box, accent button and plain button, so that a picture shows how a theme
// colours each of them.
UIElementPtr MakePage()
{
    auto page = std::make_shared<StackPanel>();
    page->Margin(Thickness(24));
    page->Spacing(12);
    auto heading = std::make_shared<TextBlock>(QStringLiteral("Archive settings"));
    heading->FontSize(24);
    heading->FontWeight(FontWeight::SemiBold);
    auto text = std::make_shared<TextBlock>(
        QStringLiteral("Choose where extracted files go and how name collisions are resolved. Long lines wrap to the "
                       "width of the window."));
    text->TextWrapping(TextWrapping::Wrap);
    auto box = std::make_shared<TextBox>();
    box->PlaceholderText(QStringLiteral("Destination folder"));
    // The fixed width goes with the left alignment, so the box keeps its size and place when the
    // window's width changes.
    box->Width(320);
    box->HorizontalAlignment(HorizontalAlignment::Left);
    auto check = std::make_shared<CheckBox>();
    check->Content(QStringLiteral("Keep folder structure"));
    check->IsChecked(true);
    auto row = std::make_shared<StackPanel>();
    row->Orientation(Orientation::Horizontal);
    row->Spacing(8);
    auto ok = std::make_shared<Button>();
    ok->Content(QStringLiteral("Extract"));
    ok->IsAccent(true);
    auto cancel = std::make_shared<Button>();
    cancel->Content(QStringLiteral("Cancel"));
    row->Children().Append(ok);
    row->Children().Append(cancel);
    // The elements have different types, so the list names the common pointer type explicitly.
    // Their order here is their order on the page from top to bottom.
    for (const UIElementPtr& e : std::vector<UIElementPtr>{heading, text, box, check, row})
        page->Children().Append(e);
    return page;
}

// An error dialog laid out as the operations layer builds one with three answers.
std::shared_ptr<ContentDialog> MakeErrorDialog()
{
    auto dialog = std::make_shared<ContentDialog>();
    dialog->Title(QStringLiteral("Cannot extract \"report.pdf\""));
    auto panel = std::make_shared<StackPanel>();
    auto text = std::make_shared<TextBlock>(QStringLiteral("The file is used by another program. Close it and retry, "
                                                           "skip this file or cancel the extraction."));
    text->TextWrapping(TextWrapping::Wrap);
    text->Margin(Thickness(0, 5, 0, 20));
    panel->Children().Append(text);
    // The answers are ordinary buttons in the content, stacked and stretched to one width, and not
    // the dialog's own button texts. They have no click handlers, so the tests close this dialog
    // with Hide.
    for (const char* label : {"Retry", "Skip", "Cancel"}) {
        auto b = std::make_shared<Button>();
        b->Content(QString::fromLatin1(label));
        b->HorizontalAlignment(HorizontalAlignment::Stretch);
        b->Margin(Thickness(0, 5, 0, 5));
        panel->Children().Append(b);
    }
    // The pointer is cast to the base type before boxing, because the box keeps the type it is
    // given: it holds a UIElement pointer, not a StackPanel one.
    dialog->Content(Box(std::static_pointer_cast<UIElement>(panel)));
    return dialog;
}

// Pictures go to the current working folder. A later run with the same folder writes over the
// earlier files.
QString OutPath(const QString& name) { return QDir::current().absoluteFilePath(name); }

class LookTest : public ::testing::Test {
protected:
    // The order matters: the dialog is closed and waited for while its window still exists, and
    // only then is the window dropped. The theme belongs to the application object and outlives
    // the test, so it is put back to light for the next one. This also cleans up after an
    // assertion that left the test with a dialog open.
    void TearDown() override
    {
        if (auto d = ContentDialog::Current())
            d->Hide();
        testsupport::SpinUntil([] { return !ContentDialog::Current(); }, 2000);
        Window::ResetCurrent();
        Application::Current()->RequestedTheme(ApplicationTheme::Light);
    }
};

} // namespace

TEST_F(LookTest, ErrorDialogInLightAndDarkTheme)
{
    for (auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        // Each round drops the former window and sets the theme before asking for a new one, so
        // the window and its page are built under the theme being tested.
        Window::ResetCurrent();
        Application::Current()->RequestedTheme(theme);
        auto window = Window::Current();
        window->Resize(900, 600);
        window->Content(MakePage());
        window->Activate();
        ASSERT_TRUE(window->Screenshot(OutPath(theme == ApplicationTheme::Dark ? QStringLiteral("xaml_page_dark.png")
                                                                               : QStringLiteral("xaml_page_light.png"))));
        auto dialog = MakeErrorDialog();
        auto task = dialog->ShowAsync();
        // Showing returns before the dialog is in the tree. A picture taken without this wait
        // could miss it.
        ASSERT_TRUE(testsupport::SpinUntil([&] { return dialog->IsLoaded(); }));
        const QString path = OutPath(theme == ApplicationTheme::Dark ? QStringLiteral("xaml_error_dialog_dark.png")
                                                                     : QStringLiteral("xaml_error_dialog_light.png"));
        ASSERT_TRUE(window->Screenshot(path)) << path.toStdString();
        // The colours are read from the saved file, which also proves that the file was written
        // and can be decoded.
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // The page behind the dialog is dimmed; the dialog's surface is lighter than the dimmed page.
        const QColor page = image.pixelColor(880, 580);
        // Half of the 900-pixel width and 8 pixels below the dialog's top edge, which meets the
        // dialog's surface above its title. The top is asked from the dialog because it depends on
        // the height of the content.
        const QColor surface = image.pixelColor(450, int(dialog->PositionInWindow().Y) + 8);
        const auto& colors = xaml::theme::ColorsFor(theme);
        EXPECT_LT(page.lightness(), colors.Background.lightness());
        EXPECT_GT(surface.lightness(), page.lightness());
        dialog->Hide();
        // Hiding a dialog completes its task with None. Waiting for it here lets the next round
        // begin with no dialog open.
        EXPECT_EQ(testsupport::Await(std::move(task)), ContentDialogResult::None);
    }
}

// Checks what closing without a click answers. The two kinds of dialog differ: a message answers
// with a command, a content dialog with None.
TEST_F(LookTest, MessageDialogAndTwoButtonDialog)
{
    Window::ResetCurrent();
    auto window = Window::Current();
    window->Resize(900, 600);
    window->Content(MakePage());
    window->Activate();
    // The same file name as the light page of the other test, so the test that runs later leaves
    // its picture.
    ASSERT_TRUE(window->Screenshot(OutPath(QStringLiteral("xaml_page_light.png"))));

    auto message = std::make_shared<ui::popups::MessageDialog>(
        QStringLiteral("The archive was created: 12 files, 4.2 MB."), QStringLiteral("Done"));
    auto task = message->ShowAsync();
    // The inner dialog may not exist yet right after the call, so the condition tests the pointer
    // before it asks whether the dialog is loaded.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return message->Dialog() && message->Dialog()->IsLoaded(); }));
    ASSERT_TRUE(window->Screenshot(OutPath(QStringLiteral("xaml_message_dialog.png"))));
    // No commands were added to the message, so Close is the one it offers, and dismissing it must
    // answer with that command instead of an empty one.
    message->Dialog()->Hide();
    auto chosen = testsupport::Await(std::move(task));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->Label(), QStringLiteral("Close")) << "dismissing a Close-only message answers Close";

    auto dialog = std::make_shared<ContentDialog>();
    dialog->Title(QStringLiteral("Delete 3 items?"));
    dialog->Content(QStringLiteral("The items are removed from the archive."));
    dialog->PrimaryButtonText(QStringLiteral("Delete"));
    dialog->SecondaryButtonText(QStringLiteral("Cancel"));
    auto t2 = dialog->ShowAsync();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return dialog->IsLoaded(); }));
    ASSERT_TRUE(window->Screenshot(OutPath(QStringLiteral("xaml_two_button_dialog.png"))));
    dialog->Hide();
    // The result is None although the second button reads "Cancel": Hide does not count as
    // pressing a button, whatever the button's text is.
    EXPECT_EQ(testsupport::Await(std::move(t2)), ContentDialogResult::None);
}
