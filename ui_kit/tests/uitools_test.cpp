/*
 * Checks how UITools formats byte counts, turns exceptions into text and reports failures. The
 * string source and the error presenter are process-wide hooks: WithStrings installs a source that
 * echoes keys and clears both hooks afterwards, and OnWindow adds a window so that a real
 * ContentDialog can open. A failure reaches the presenter as a content and a title, or the
 * standard dialog when no presenter is set; an error callback given to DoSafelyAsync takes it
 * instead. Dialogs open and close through the event loop, so those tests spin it, and one dialog
 * must be gone before the next failure can show.
 */
#include "ui_kit/UITools.h"

#include "platform/foundation/Error.h"
#include "platform/resources/ApplicationLanguages.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <limits>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using platform::xaml::Window;
using platform::xaml::controls::ContentDialog;
using ui_kit::UITools;

namespace {

// Unit texts are their keys, so the table shows which unit was chosen.
class WithStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale is a copy of the current default, so it has to be taken
        // before setDefault changes it.
        _saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UITools::SetStringSource([](const QString& key) { return QStringLiteral("<%1>").arg(key); });
    }
    void TearDown() override
    {
        // Empty hooks bring back the toolkit's own texts and dialog. The presenters set by the
        // tests capture locals of the test body by reference, so none may stay installed after its
        // test.
        QLocale::setDefault(_saved);
        UITools::SetStringSource({});
        UITools::SetErrorDialogPresenter({});
    }
    QLocale _saved;
};

// One call of the presenter; the members stand in the order of its arguments.
struct Shown {
    QString content, title;
};

} // namespace

// A unit is kept up to and including 1024 of it, and only a larger count moves to the next one:
// 1024 stays in bytes, while 1025 becomes 1.00098 and prints as 1. The unit is chosen before
// rounding, which is why 1024 can also appear as a rounded result. A zero fraction is left out,
// and large numbers have no group separators.
TEST_F(WithStrings, FormatBytesThresholdsAndRounding)
{
    constexpr uint64_t KB = 1024, MB = KB << 10, GB = MB << 10, TB = GB << 10;
    struct Case {
        uint64_t bytes;
        // When true, kilobytes are the smallest unit, so 500 becomes 500 / 1024 = 0.488 and prints
        // as 0.5.
        bool noBytes;
        const char* text;
    };
    // The rows sit on, just below and just above the unit limits. Terabytes are the last unit, so
    // the largest count stays there: 2^64 / 2^40 = 2^24 = 16777216.
    const Case cases[] = {
        {0, false, "0 <BAbbr>"},
        {1, false, "1 <BAbbr>"},
        {1024, false, "1024 <BAbbr>"},
        {1025, false, "1 <KBAbbr>"},
        {1536, false, "1.5 <KBAbbr>"},
        {1280, false, "1.3 <KBAbbr>"},   // 1.25: the half goes away from zero
        {1075, false, "1 <KBAbbr>"},     // 1.0498
        {1076, false, "1.1 <KBAbbr>"},   // 1.0508
        {MB - 1, false, "1024 <KBAbbr>"}, // 1023.999 rounds up into the next integer
        {MB, false, "1024 <KBAbbr>"},
        {MB + 1, false, "1 <MBAbbr>"},
        {GB, false, "1024 <MBAbbr>"},
        {GB + GB / 2, false, "1.5 <GBAbbr>"},
        {TB, false, "1024 <GBAbbr>"},
        {TB + 1, false, "1 <TBAbbr>"},
        {TB * 1000, false, "1000 <TBAbbr>"},
        {UINT64_MAX, false, "16777216 <TBAbbr>"},
        {500, true, "0.5 <KBAbbr>"},
        {0, true, "0 <KBAbbr>"},
        {50, true, "0 <KBAbbr>"},  // 0.0488
        {52, true, "0.1 <KBAbbr>"}, // 0.0508
        {2048, true, "2 <KBAbbr>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UITools::FormatBytes(c.bytes, c.noBytes), QString::fromUtf8(c.text)) << c.bytes;
}

// Covers the signed overload. Converting -1 to unsigned would give the largest count and print as
// 16777216 terabytes, so negative values have to be caught before any conversion.
TEST_F(WithStrings, FormatBytesOfANegativeCountIsZeroBytes)
{
    EXPECT_EQ(UITools::FormatBytes(int64_t{-1}), QStringLiteral("0 <BAbbr>"));
    // The smallest int64_t has no positive counterpart, so negating it to get a size would
    // overflow.
    EXPECT_EQ(UITools::FormatBytes(std::numeric_limits<int64_t>::min()), QStringLiteral("0 <BAbbr>"));
    EXPECT_EQ(UITools::FormatBytes(int64_t{-5}, true), QStringLiteral("0 <KBAbbr>"));
    EXPECT_EQ(UITools::FormatBytes(int64_t{1536}), QStringLiteral("1.5 <KBAbbr>"));
}

// The locale changes after SetUp, which shows that the separator is looked up at each call.
// 1234567890123 / 2^40 is 1.123, hence 1,1.
TEST_F(WithStrings, FormatBytesUsesTheLocaleSeparator)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(UITools::FormatBytes(uint64_t{1536}), QStringLiteral("1,5 <KBAbbr>"));
    EXPECT_EQ(UITools::FormatBytes(uint64_t{1234567890123}), QStringLiteral("1,1 <TBAbbr>"));
}

TEST_F(WithStrings, DoSafelyAsyncRoutesFailures)
{
    std::vector<Shown> shown;
    UITools::SetErrorDialogPresenter([&](QString content, QString title) -> QCoro::Task<void> {
        shown.push_back({content, title});
        co_return;
    });

    // Success: nothing shown, nothing called.
    bool ran = false;
    testsupport::Await(UITools::DoSafelyAsync([&]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(shown.empty());

    // A cancellation without an error callback shows the dialog like any failure.
    testsupport::Await(UITools::DoSafelyAsync([]() -> QCoro::Task<void> {
        // The pause makes the task suspend first, so the exception arises when it resumes and not
        // during the initial call.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        throw platform::OperationCanceledException(QStringLiteral("stopped"));
    }));
    // Waits for the presenter instead of relying on it having run when the operation ends. It is
    // an ASSERT because the next lines index the vector.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return shown.size() == 1; }));
    EXPECT_EQ(shown[0].content, QStringLiteral("stopped"));
    EXPECT_EQ(shown[0].title, QStringLiteral("<Error>"));

    // With an error callback: the callback gets it, no dialog.
    std::exception_ptr got;
    // Without a co_ keyword this lambda is an ordinary function, not a coroutine: it throws out of
    // the call before any task exists, and the callback still has to receive that.
    testsupport::Await(UITools::DoSafelyAsync([]() -> QCoro::Task<void> { throw std::runtime_error("boom"); },
                                              [&](std::exception_ptr e) { got = e; }));
    ASSERT_TRUE(got);
    EXPECT_EQ(platform::MessageOf(got), QStringLiteral("boom"));
    // Gives a dialog queued by mistake a chance to show up; the one entry counted below is still
    // the cancellation's.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1u);

    // A failure of the call itself (not of the awaited task), and a non-standard exception.
    got = nullptr;
    // An empty operation has nothing to call, and that too must arrive at the callback.
    testsupport::Await(UITools::DoSafelyAsync(UITools::UnsafeOperationAsync{}, [&](std::exception_ptr e) { got = e; }));
    EXPECT_TRUE(got);
    // Cleared so that the previous failure cannot satisfy the next check.
    got = nullptr;
    // An int has no message and is not a std::exception, so only a catch-all can pick it up and
    // pass it on as an exception_ptr.
    testsupport::Await(UITools::DoSafelyAsync([]() -> QCoro::Task<void> { throw 42; }, [&](std::exception_ptr e) { got = e; }));
    EXPECT_TRUE(got);

    // The error callback's own exception fails the returned operation.
    EXPECT_THROW(testsupport::Await(UITools::DoSafelyAsync(
                     []() -> QCoro::Task<void> { throw std::runtime_error("first"); },
                     [](std::exception_ptr) { throw std::logic_error("callback"); })),
                 std::logic_error);
}

// The text is the exception's own message, a space and the message of its direct cause. For outer
// the third level, "deepest", is left out; starting from inner it becomes the direct cause and is
// shown.
TEST_F(WithStrings, ErrorTextShowsOneInnerLevel)
{
    auto innermost = std::make_exception_ptr(platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("deepest")));
    auto inner = std::make_exception_ptr(platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("inner"), innermost));
    auto outer = std::make_exception_ptr(platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("outer"), inner));
    EXPECT_EQ(UITools::ErrorText(outer), QStringLiteral("outer inner"));
    EXPECT_EQ(UITools::ErrorText(inner), QStringLiteral("inner deepest"));
    EXPECT_EQ(UITools::ErrorText(innermost), QStringLiteral("deepest"));

    std::exception_ptr nested;
    try {
        try {
            throw std::runtime_error("cause");
        } catch (...) {
            // Has to run inside the handler, because throw_with_nested attaches the exception
            // being handled at that moment. This checks standard nesting beside PlatformError's
            // own inner error.
            std::throw_with_nested(std::runtime_error("effect"));
        }
    } catch (...) {
        nested = std::current_exception();
    }
    EXPECT_EQ(UITools::ErrorText(nested), QStringLiteral("effect cause"));
}

TEST_F(WithStrings, ProcessErrorNeverFails)
{
    // A presenter that fails (a dialog that cannot be shown) is dropped silently.
    int calls = 0;
    UITools::SetErrorDialogPresenter([&](QString, QString) -> QCoro::Task<void> {
        ++calls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw platform::PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("another dialog is open"));
    });
    UITools::ProcessError(std::make_exception_ptr(std::runtime_error("first")));
    UITools::ProcessError(std::make_exception_ptr(std::runtime_error("second")));
    // No event loop turn lies between the calls and this check: ProcessError runs the presenter up
    // to its first suspension before it returns.
    EXPECT_EQ(calls, 2);
    // The predicate is never true, so this spins for its whole time limit. Both presenters get
    // past their sleep and throw while the locals they use still exist.
    testsupport::SpinUntil([] { return false; }, 50);

    // A failing string source gives an empty title, not a failure.
    UITools::SetStringSource([](const QString&) -> QString { throw std::runtime_error("no strings"); });
    std::vector<Shown> shown;
    UITools::SetErrorDialogPresenter([&](QString content, QString title) -> QCoro::Task<void> {
        shown.push_back({content, title});
        co_return;
    });
    UITools::ProcessError(std::make_exception_ptr(std::runtime_error("third")));
    // This presenter never suspends, so its entry is there as soon as ProcessError returns.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].content, QStringLiteral("third"));
    EXPECT_TRUE(shown[0].title.isEmpty());
}

// Uses no fixture, because WithStrings would replace the texts under test; the locale is therefore
// saved and restored here.
TEST(UIToolsStrings, TextsComeFromTheToolkitMap)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    UITools::SetStringSource({});
    // Only presence is checked, so the wording can change without breaking the test.
    EXPECT_FALSE(UITools::GetString(QStringLiteral("Error")).isEmpty());
    EXPECT_FALSE(UITools::GetString(QStringLiteral("KBAbbr")).isEmpty());
    EXPECT_EQ(UITools::FormatBytes(uint64_t{1536}), QStringLiteral("1.5 ") + UITools::GetString(QStringLiteral("KBAbbr")));
    QLocale::setDefault(saved);
}

namespace {
// Runs the error dialogs in a window of their own. The base SetUp goes first and the base TearDown
// last, so the hooks stay in place for as long as a dialog may use them.
class OnWindow : public WithStrings {
protected:
    void SetUp() override
    {
        WithStrings::SetUp();
        // The current window is shared by the whole process; resetting it first keeps a test from
        // inheriting an earlier one's content.
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(800, 600);
        window->Content(std::make_shared<platform::xaml::controls::Grid>());
        window->Activate();
    }
    void TearDown() override
    {
        // A dialog is still open here when a test ends early on a failed ASSERT.
        if (auto d = ContentDialog::Current())
            d->Hide();
        // Closing takes event loop turns, so the content is removed only once no dialog is open or
        // queued. The result is ignored, and the teardown goes on after the time limit.
        testsupport::SpinUntil([] { return !ContentDialog::Current() && ContentDialog::WaitingCount() == 0; }, 2000);
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
        WithStrings::TearDown();
    }
    // The texts of the text blocks in the dialog's content.
    static QStringList Texts(const std::shared_ptr<ContentDialog>& dialog)
    {
        QStringList texts;
        // Content that is not a panel gives an empty list. Only direct children are looked at, not
        // nested panels.
        auto panel = platform::Unbox<platform::xaml::controls::Panel>(dialog->Content());
        if (!panel)
            return texts;
        for (size_t i = 0; i < panel->Children().Size(); ++i)
            if (auto text = std::dynamic_pointer_cast<platform::xaml::controls::TextBlock>(panel->Children().GetAt(i)))
                texts << text->Text();
        return texts;
    }
    platform::xaml::WindowPtr window;
};
} // namespace

TEST_F(OnWindow, StandardErrorDialogShowsTheMessageAndWaitsItsTurn)
{
    auto inner = std::make_exception_ptr(platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("The disk is full.")));
    UITools::ProcessError(std::make_exception_ptr(platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("Cannot extract."), inner)));
    ASSERT_TRUE(testsupport::SpinUntil([] { return ContentDialog::Current() != nullptr; }, 5000));
    auto first = ContentDialog::Current();
    EXPECT_EQ(first->Title().toString(), QStringLiteral("<Error>"));
    EXPECT_TRUE(Texts(first).contains(QStringLiteral("Cannot extract. The disk is full."))) << Texts(first).join('|').toStdString();

    // A second failure while the first dialog is open is dropped: nothing waits, nothing shows
    // after the first closes.
    UITools::ProcessError(std::make_exception_ptr(std::runtime_error("second")));
    // Absence cannot be waited for, so the loop runs for a fixed time in which a wrongly queued
    // dialog would turn up.
    testsupport::SpinUntil([] { return false; }, 100);
    EXPECT_EQ(ContentDialog::WaitingCount(), 0u);
    EXPECT_EQ(ContentDialog::Current(), first);
    first->Hide();
    testsupport::SpinUntil([] { return false; }, 200);
    EXPECT_FALSE(ContentDialog::Current());
    EXPECT_EQ(ContentDialog::WaitingCount(), 0u);
}

// The open dialog here is not an error dialog, so any ContentDialog blocks the report. The check
// comes before the presenter is called, as its count stays 0.
TEST_F(OnWindow, AFailureWhileAnotherDialogIsOpenIsDropped)
{
    auto other = std::make_shared<ContentDialog>();
    other->Title(QStringLiteral("Password"));
    other->SecondaryButtonText(QStringLiteral("Cancel"));
    auto run = other->ShowAsync();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return ContentDialog::Current() == other; }, 5000));
    int presented = 0;
    UITools::SetErrorDialogPresenter([&](QString, QString) -> QCoro::Task<void> {
        ++presented;
        co_return;
    });
    UITools::ProcessError(std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_EQ(presented, 0);
    other->Hide();
    // Waits for the first dialog's operation to finish, so that the next failure no longer finds
    // it open.
    testsupport::Await(std::move(run));
    // With the dialog gone the next failure shows again.
    UITools::ProcessError(std::make_exception_ptr(std::runtime_error("later")));
    EXPECT_EQ(presented, 1);
}

TEST_F(OnWindow, TheErrorDialogsButtonSpeaksTheUsersLanguage)
{
    using platform::globalization::ApplicationLanguages;
    const QString saved = ApplicationLanguages::PrimaryLanguageOverride();
    UITools::SetStringSource({}); // the shipped texts
    const struct {
        const char* language;
        const char* title;
        const char* close;
    } cases[] = {{"de-DE", "Fehler", "Schlie\u00DFen"}, {"en-US", "Error", "Close"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before ProcessError, since the dialog takes its texts when it is made.
        ApplicationLanguages::PrimaryLanguageOverride(QString::fromLatin1(c.language));
        UITools::ProcessError(std::make_exception_ptr(std::runtime_error("failed")));
        ASSERT_TRUE(testsupport::SpinUntil([] { return ContentDialog::Current() != nullptr; }, 5000));
        auto dialog = ContentDialog::Current();
        EXPECT_EQ(dialog->Title().toString(), QString::fromUtf8(c.title));
        auto button = std::dynamic_pointer_cast<platform::xaml::controls::Button>(dialog->FindName(QStringLiteral("Command0")));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->Content().toString(), QString::fromUtf8(c.close));
        const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The same open dialog changes its theme between shots, giving files such as
        // error_dialog_de-DE_light.png.
        for (const auto& [theme, name] : {std::pair{platform::xaml::ElementTheme::Light, "light"},
                                          std::pair{platform::xaml::ElementTheme::Dark, "dark"}}) {
            dialog->RequestedTheme(theme);
            const QString path = QDir(folder).absoluteFilePath(
                QStringLiteral("error_dialog_%1_%2.png").arg(QString::fromLatin1(c.language), QLatin1String(name)));
            EXPECT_TRUE(window->Screenshot(path));
        }
        dialog->Hide();
        // The next language needs a new dialog, and a failure reported while this one is open
        // would be dropped.
        ASSERT_TRUE(testsupport::SpinUntil([] { return !ContentDialog::Current(); }, 5000));
        testsupport::SpinUntil([] { return false; }, 50);
    }
    ApplicationLanguages::PrimaryLanguageOverride(saved);
}
