// The verification dialog on a shown window: OK answers the typed password, Cancel answers
// nothing, and the password box is emptied either way.
#include "platform/security/PasswordPromptDialog.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace platform::security;
using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

// Gives each test a fresh current window of 800 by 600 with a Grid as its content, activated
// because the dialog is tested on a shown window.
struct PromptWindow : ::testing::Test {
    WindowPtr window;
    void SetUp() override
    {
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(800, 600);
        window->Content(std::make_shared<Grid>());
        window->Activate();
    }
    void TearDown() override
    {
        // A test that stopped early can leave its dialog open, so it is hidden here and given up
        // to 2000 ms to go away before the window loses its content.
        if (auto d = ContentDialog::Current())
            d->Hide();
        testsupport::SpinUntil([] { return !ContentDialog::Current(); }, 2000);
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
    }
};

// Answers the dialog with `button` after typing `password`; gives the prompt's answer.
std::optional<QString> Answer(bool ok, const QString& password, bool retry = false)
{
    // The outer optional says whether the prompt has finished, the inner one is its answer. Cancel
    // therefore gives a filled outer holding an empty inner, and the wait on has_value() below
    // ends for both buttons.
    std::optional<std::optional<QString>> answer;
    auto run = [&]() -> QCoro::Task<void> {
        auto asking = PasswordPromptDialog::Prompt()(PamUserVerifier::PasswordRequest{QStringLiteral("alice"), QStringLiteral("k"), retry});
        answer = co_await std::move(asking);
    };
    // A QCoro task starts at once and runs to its first suspension, so the prompt is already under
    // way when the wait for the dialog begins.
    auto task = run();
    EXPECT_TRUE(testsupport::SpinUntil([] { return ContentDialog::Current() && ContentDialog::Current()->IsShown(); }));
    const auto dialog = ContentDialog::Current();
    // Returning nullopt looks like a Cancel, but the failed expectation above has already marked
    // the test as failed.
    if (!dialog)
        return std::nullopt;
    auto box = std::dynamic_pointer_cast<PasswordBox>(dialog->FindName(PasswordPromptDialog::PasswordBoxName()));
    EXPECT_TRUE(box);
    if (box)
        box->Password(password);
    auto button = ok ? dialog->PrimaryButton() : dialog->SecondaryButton();
    testsupport::Click(button);
    EXPECT_TRUE(testsupport::SpinUntil([&] { return answer.has_value(); }));
    // The shared pointer keeps the box alive after the dialog has closed, so its contents can
    // still be checked.
    if (box) {
        EXPECT_TRUE(box->Password().isEmpty());
    }
    return answer.value_or(std::nullopt);
}

} // namespace

TEST_F(PromptWindow, OkAnswersThePasswordAndCancelAnswersNothing)
{
    EXPECT_EQ(Answer(true, QStringLiteral("s3cret")), std::optional<QString>(QStringLiteral("s3cret")));
    // OK on an empty box is still an answer: an optional holding an empty string, not nullopt.
    // This call also takes the retry path.
    EXPECT_EQ(Answer(true, QString(), true), std::optional<QString>(QString()));
    EXPECT_EQ(Answer(false, QStringLiteral("typed")), std::nullopt);
}
