/*
 * Drives the prompts for rating the app, reporting a problem and finding more apps in a real
 * window, and checks which address each answer leads to. A prompt is started as a task; the test
 * spins the event loop until its dialog is shown, answers by click or key, and waits for the task
 * to end. An address is seen twice on its way: the Launching() observer puts it in the fixture's
 * asked list, and a ScriptedUriOpener records what reaches the desktop. Store addresses arrive
 * there as the web page from the package description, which the fixture has to write first. Logged
 * failures are collected in the global g_warnings.
 */
#include "ui_kit/RatePrompts.h"

#include "platform/system/Launcher.h"
#include "platform/system/Package.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/input/FocusManager.h"
#include "ui_kit/CustomContentDialog.h"
#include "ui_kit/UITools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::Package;
using platform::system::ScriptedUriOpener;
using ui_kit::RatePrompts;

namespace {

// Goes into the package description as WebPage. The tests expect it on the desktop wherever a
// prompt asked for an ms-windows-store address.
const QString StorePage = QStringLiteral("https://store.example/apps/quillet");
const QString Family = QStringLiteral("Maker.Quillet_8wekyb3d");
const QString Support = QStringLiteral("support@maker.example");

// Expected texts come from the same string lookup as the ones on screen, so the tests do not
// depend on the wording. Two empty lookups would compare equal, so a text that matters has to be
// checked for being non-empty as well.
QString T(const char* key) { return ui_kit::UITools::GetString(QString::fromLatin1(key)); }

// Runs a task on the event loop while the test goes on.
using testsupport::Running;
using testsupport::Start;
using testsupport::Click;
using testsupport::Key;

std::shared_ptr<ContentDialog> WaitForDialog()
{
    std::shared_ptr<ContentDialog> dialog;
    // Current() alone is not enough: the wait goes on until the dialog is also shown, since it has
    // to take clicks and keys. After a timeout the last value seen is returned, null if no dialog
    // is open, so callers assert it.
    testsupport::SpinUntil([&] {
        dialog = ContentDialog::Current();
        return dialog && dialog->IsShown();
    });
    return dialog;
}

std::shared_ptr<Button> ButtonNamed(const std::shared_ptr<ContentDialog>& dialog, const QString& name)
{
    // Gives null for a null dialog, an unknown name or an element that is not a button. That lets
    // a test also check that a button is absent.
    return dialog ? std::dynamic_pointer_cast<Button>(dialog->FindName(name)) : nullptr;
}

QString OutPath(const QString& name) { return QDir::current().absoluteFilePath(name); }

// Warnings of the prompts' logging category.
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;
// Qt takes a plain function here, which cannot carry state, hence the two globals. The category is
// a C string that may be null, and wrapping it in a QByteArray compares its text rather than its
// address. Messages that do not match go on to the previous handler.
void Capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && context.category && QByteArray(context.category) == "calvane.prompts")
        g_warnings.push_back(message);
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

class PromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = _dir.filePath(QStringLiteral("Package.ini"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Identity]\nName=Maker.Quillet\nFamilyName=%1\nVersion=1.0.0.0\nDisplayName=Quillet\n"
                               "[Store]\nWebPage=%2\n")
                    .arg(Family, StorePage)
                    .toUtf8());
        // Closed before the package is pointed at it, so that the buffered text is in the file by
        // the time it is read.
        f.close();
        Package::SetDescriptionForTesting(path);

        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(800, 600);
        window->Content(std::make_shared<Grid>());
        window->Activate();

        // The token is kept because TearDown must remove this observer: it captures the fixture,
        // which is gone after the test.
        _token = RatePrompts::Launching()([this](const QUrl& uri) { asked.push_back(uri); });
        // The list is global and would otherwise still hold the warnings of the test before.
        g_warnings.clear();
        g_previousHandler = qInstallMessageHandler(Capture);
    }
    void TearDown() override
    {
        qInstallMessageHandler(g_previousHandler);
        RatePrompts::Launching()(_token);
        // Clears up after a test that stopped halfway. Hiding one dialog can bring up a waiting
        // one, hence several rounds. The condition that is never true makes SpinUntil run the
        // event loop for its full 20 ms, which gives the dialog time to close.
        for (int i = 0; i < 5; ++i)
            if (auto d = ContentDialog::Current())
                d->Hide(), testsupport::SpinUntil([] { return false; }, 20);
        testsupport::SpinUntil([] { return !ContentDialog::Current() && ContentDialog::WaitingCount() == 0; }, 2000);
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
        // The description file lies in _dir and is deleted with the fixture, so the package must
        // not go on pointing at it.
        Package::SetDescriptionForTesting(QString());
    }

    // Addresses are compared in encoded form, because toString() decodes part of the escapes and
    // would hide a missing one.
    static QByteArray Encoded(const QUrl& uri) { return uri.toEncoded(); }

    WindowPtr window;
    QList<QUrl> asked;
    QTemporaryDir _dir;
    platform::EventToken _token;
};

} // namespace

TEST_F(PromptTest, AddressesArePercentEncodedParts)
{
    EXPECT_EQ(Encoded(RatePrompts::StoreReviewUri()), QByteArray("ms-windows-store:REVIEW?PFN=Maker.Quillet_8wekyb3d"));

    // The third query holds the characters that would change the address: "&" would begin another
    // item, "#" a fragment, and "+" is often read as a space. They become %26, %23 and %2B. "é" is
    // encoded from its two UTF-8 bytes, C3 A9.
    const struct {
        QString query;
        QByteArray address;
    } searches[] = {
        {QString(), "ms-windows-store:Search?query="},
        {QStringLiteral("Denhart LLC"), "ms-windows-store:Search?query=Denhart%20LLC"},
        {QStringLiteral("a&b=c#d?e+f"), "ms-windows-store:Search?query=a%26b%3Dc%23d%3Fe%2Bf"},
        {QStringLiteral("caf\u00e9"), "ms-windows-store:Search?query=caf%C3%A9"},
    };
    for (const auto& s : searches) {
        const QUrl uri = RatePrompts::StoreSearchUri(s.query);
        EXPECT_EQ(Encoded(uri), s.address) << s.query.toStdString();
        // The way back: decoding the item must give the query exactly as it was typed.
        EXPECT_EQ(QUrlQuery(uri).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded), s.query);
    }

    // The mail address keeps its "@"; a comma or a query of its own is only text.
    const QByteArray subject = QUrl::toPercentEncoding(T("EmailTitleProblemReport"));
    const QByteArray body = QUrl::toPercentEncoding(T("EmailBodyProblemReport"));
    // In the last row the comma would add a second recipient and the question mark would start the
    // query early, making cc a field of the mail. As %2C and %3F both stay part of the address.
    const struct {
        QString email;
        QByteArray address;
    } mails[] = {
        {Support, "mailto:support@maker.example?subject=" + subject + "&body=" + body},
        {QString(), "mailto:?subject=" + subject + "&body=" + body},
        {QStringLiteral("a@x.example,b@y.example?cc=c@z.example"),
         "mailto:a@x.example%2Cb@y.example%3Fcc%3Dc@z.example?subject=" + subject + "&body=" + body},
    };
    for (const auto& m : mails) {
        const QUrl uri = RatePrompts::ProblemReportUri(m.email);
        EXPECT_EQ(Encoded(uri), m.address) << m.email.toStdString();
        const QUrlQuery query(uri);
        // Exactly subject and body. A third item would mean that part of the address had slipped
        // into the query.
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2) << m.email.toStdString();
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), T("EmailTitleProblemReport"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), T("EmailBodyProblemReport"));
    }
    // Guards the comparisons above, which would also hold if both sides were empty.
    EXPECT_FALSE(T("EmailTitleProblemReport").isEmpty());
    EXPECT_FALSE(T("EmailBodyProblemReport").isEmpty());
}

TEST_F(PromptTest, RateContentDialogButtonsOpenTheirAddressesAndClose)
{
    // The rate row shows the two stages apart: the launcher is asked for the store's review
    // address, while the desktop gets the web page. The mail address reaches both unchanged.
    // Cancel and Escape must leave both lists empty.
    const struct {
        const char* button;
        std::optional<QUrl> asked;    // the address handed to the launcher
        std::optional<QString> opened; // what reached the desktop
    } rows[] = {
        {"RateButton", RatePrompts::StoreReviewUri(), StorePage},
        {"ReportProblemButton", RatePrompts::ProblemReportUri(Support), RatePrompts::ProblemReportUri(Support).toString()},
        {"CancelButton", std::nullopt, std::nullopt},
        {nullptr, std::nullopt, std::nullopt}, // Escape
    };
    bool first = true;
    for (const auto& r : rows) {
        // A new opener for each row, made before the prompt starts, so that it holds the requests
        // of this row alone.
        ScriptedUriOpener desktop;
        asked.clear();
        auto run = Start(ui_kit::uwp::UITools::ShowRateMessageDialogAsync(Support));
        auto dialog = WaitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(std::dynamic_pointer_cast<ui_kit::CustomContentDialog>(dialog));
        EXPECT_EQ(dialog->Title().toString(), T("RateAppMessage"));
        // The dialog's built-in buttons are unused here. The three choices are ordinary buttons
        // inside the content, found by name below.
        EXPECT_TRUE(dialog->PrimaryButtonText().isEmpty());
        EXPECT_TRUE(dialog->SecondaryButtonText().isEmpty());

        // Three full-width buttons in order, with their texts and margins.
        auto panel = platform::Unbox<StackPanel>(dialog->Content());
        ASSERT_TRUE(panel);
        ASSERT_EQ(panel->Children().Size(), 3u);
        const struct {
            const char* key;
            Thickness margin;
        } buttons[] = {{"RateButton", Thickness(0, 25, 0, 5)},
                       {"ReportProblemButton", Thickness(0, 5, 0, 5)},
                       {"CancelButton", Thickness(0, 5, 0, 5)}};
        for (size_t i = 0; i < 3; ++i) {
            auto button = std::dynamic_pointer_cast<Button>(panel->Children().GetAt(i));
            ASSERT_TRUE(button);
            EXPECT_EQ(button->Content().toString(), T(buttons[i].key));
            EXPECT_EQ(button->Margin(), buttons[i].margin);
            EXPECT_EQ(button->HorizontalAlignment(), HorizontalAlignment::Stretch);
            EXPECT_NEAR(button->ActualWidth(), panel->ActualWidth(), 0.5) << buttons[i].key;
            // The comparison with the panel would also hold for two widths of zero, so a real
            // width is required as well.
            EXPECT_GT(button->ActualWidth(), 100);
        }
        if (first) {
            ASSERT_TRUE(window->Screenshot(OutPath(QStringLiteral("rate_prompt.png"))));
            first = false;
        }

        const char* name = r.button ? r.button : "Escape";
        if (r.button)
            Click(ButtonNamed(dialog, QString::fromLatin1(r.button)));
        else
            Key(Qt::Key_Escape);
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; })) << name;
        EXPECT_FALSE(run->error) << name;
        EXPECT_FALSE(dialog->IsShown()) << name;
        if (r.asked) {
            // Compared as a whole list, so a second launch for one click would fail too.
            EXPECT_EQ(asked, QList<QUrl>{*r.asked}) << name;
            ASSERT_EQ(desktop.Opened().size(), 1) << name;
            // The expected mail address in the table was made with toString(), so the opened one
            // has to be turned into text the same way.
            EXPECT_EQ(desktop.Opened().front().toString(), *r.opened) << name;
        } else {
            EXPECT_TRUE(asked.isEmpty()) << name;
            EXPECT_TRUE(desktop.Opened().isEmpty()) << name;
        }
    }
}

TEST_F(PromptTest, RateContentDialogWithAFailingLaunchStillClosesAndLogs)
{
    // Two ways for a launch to fail: the opener throws, or it answers false. The user must see the
    // same in both, a closed dialog and a task that ends without an error.
    const struct {
        const char* name;
        std::function<void(ScriptedUriOpener&)> script;
    } rows[] = {
        {"the handler throws", [](ScriptedUriOpener& d) { d.FailNext(); }},
        {"the desktop refuses", [](ScriptedUriOpener& d) { d.Script({false}); }},
    };
    for (const auto& r : rows) {
        ScriptedUriOpener desktop;
        r.script(desktop);
        g_warnings.clear();
        auto run = Start(ui_kit::uwp::UITools::ShowRateMessageDialogAsync(QString()));
        auto dialog = WaitForDialog();
        ASSERT_TRUE(dialog) << r.name;
        Click(ButtonNamed(dialog, RatePrompts::ReportProblemButton()));
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; })) << r.name;
        EXPECT_FALSE(run->error) << r.name;
        // The opener records the request even when it fails it, so this shows that the launch was
        // really tried.
        ASSERT_EQ(desktop.Opened().size(), 1) << r.name;
        EXPECT_TRUE(desktop.Opened().front().toString(QUrl::FullyEncoded).startsWith(QStringLiteral("mailto:?subject=")))
            << "an empty support address: " << desktop.Opened().front().toString().toStdString();
        // One warning per failed launch: neither silence nor the same failure reported at two
        // levels.
        EXPECT_EQ(g_warnings.size(), 1) << r.name;
    }
}

TEST_F(PromptTest, MoreAppsContentDialog)
{
    const QString query = QStringLiteral("Denhart LLC");
    for (bool yes : {true, false}) {
        ScriptedUriOpener desktop;
        asked.clear();
        auto run = Start(ui_kit::uwp::UITools::ShowMoreAppsMessageDialogAsync(query));
        auto dialog = WaitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(std::dynamic_pointer_cast<ui_kit::CustomContentDialog>(dialog));
        // The message is in the content and the title stays empty, the other way round from the
        // rate dialog, which has its message as the title.
        EXPECT_TRUE(dialog->Title().toString().isEmpty());
        EXPECT_EQ(dialog->Content().toString(), T("MoreAppsMessage"));
        EXPECT_EQ(dialog->PrimaryButtonText(), T("YesButton"));
        EXPECT_EQ(dialog->SecondaryButtonText(), T("CancelButton"));
        if (yes) {
            ASSERT_TRUE(window->Screenshot(OutPath(QStringLiteral("more_apps_prompt.png"))));
        }

        // This prompt uses the dialog's built-in primary and secondary buttons, so they are taken
        // from the dialog and not looked up by name.
        Click(yes ? dialog->PrimaryButton() : dialog->SecondaryButton());
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
        EXPECT_FALSE(run->error);
        EXPECT_FALSE(dialog->IsShown());
        // The task is done before the launch has to be. In the "no" case the same pause gives an
        // unwanted launch the time to show up.
        testsupport::SpinUntil([] { return false; }, 50); // the search runs on by itself
        if (yes) {
            EXPECT_EQ(asked, QList<QUrl>{RatePrompts::StoreSearchUri(query)});
            EXPECT_EQ(desktop.Opened(), QList<QUrl>{QUrl(StorePage)});
        } else {
            EXPECT_TRUE(asked.isEmpty());
            EXPECT_TRUE(desktop.Opened().isEmpty());
        }
    }
}

TEST_F(PromptTest, ContentDialogPromptsStayAwayWhileAnotherDialogIsOpen)
{
    auto other = std::make_shared<ContentDialog>();
    other->Title(QVariant(QStringLiteral("Busy")));
    other->PrimaryButtonText(QStringLiteral("OK"));
    auto otherRun = Start(other->ShowAsync());
    // The other dialog has to be on screen before the prompts are started, since its presence is
    // what they react to.
    ASSERT_EQ(WaitForDialog(), other);

    const struct {
        const char* name;
        std::function<QCoro::Task<void>()> show;
    } rows[] = {
        {"rate", [] { return ui_kit::uwp::UITools::ShowRateMessageDialogAsync(Support); }},
        {"more apps", [] { return ui_kit::uwp::UITools::ShowMoreAppsMessageDialogAsync(QStringLiteral("q")); }},
    };
    for (const auto& r : rows) {
        auto run = Start(r.show());
        // No event loop turn lies between the start and this check, so the prompt must have
        // finished without waiting for anything.
        EXPECT_TRUE(run->done) << r.name << ": returns at once";
        EXPECT_FALSE(run->error) << r.name;
        EXPECT_EQ(ContentDialog::Current(), other) << r.name;
        // Nothing is queued either, so closing the other dialog does not bring up a late prompt.
        EXPECT_EQ(ContentDialog::WaitingCount(), 0u) << r.name;
    }
    other->Hide();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return otherRun->done; }));
}

TEST_F(PromptTest, MessageDialogPromptsAnswerTheChosenButton)
{
    // The first three values are also the numbers in the button names "Command0" to "Command2".
    // Escape has no button and is handled apart.
    enum Choice { Command0, Command1, Command2, Escape };
    const QString query;
    const struct {
        const char* name;
        bool rate;
        Choice choice;
        // The answer is the key of the chosen button's text, not the text itself, so callers can
        // compare it whatever the language. Escape gives the same answer as the cancel button.
        QString answer;
        std::optional<QUrl> asked;
    } rows[] = {
        {"rate", true, Command0, QStringLiteral("RateButton"), RatePrompts::StoreReviewUri()},
        {"report", true, Command1, QStringLiteral("ReportProblemButton"), RatePrompts::ProblemReportUri(Support)},
        {"cancel", true, Command2, QStringLiteral("CancelButton"), std::nullopt},
        {"escape on rate", true, Escape, QStringLiteral("CancelButton"), std::nullopt},
        {"yes", false, Command0, QStringLiteral("YesButton"), RatePrompts::StoreSearchUri(query)},
        {"no", false, Command1, QStringLiteral("CancelButton"), std::nullopt},
        {"escape on more apps", false, Escape, QStringLiteral("CancelButton"), std::nullopt},
    };
    for (const auto& r : rows) {
        ScriptedUriOpener desktop;
        asked.clear();
        auto run = Start(r.rate ? ui_kit::UITools::ShowRateMessageDialog(Support)
                                 : ui_kit::UITools::ShowMoreAppsMessageDialog(query));
        auto dialog = WaitForDialog();
        ASSERT_TRUE(dialog) << r.name;
        EXPECT_TRUE(dialog->Title().toString().isEmpty()) << r.name;
        // The message dialog shows its text as the first element of its content.
        auto content = platform::Unbox<StackPanel>(dialog->Content());
        ASSERT_TRUE(content && content->Children().Size() > 0) << r.name;
        auto message = std::dynamic_pointer_cast<TextBlock>(content->Children().GetAt(0));
        ASSERT_TRUE(message) << r.name;
        EXPECT_EQ(message->Text(), r.rate ? T("RateAppMessage") : T("MoreAppsMessage")) << r.name;
        const QStringList labels = r.rate ? QStringList{T("RateButton"), T("ReportProblemButton"), T("CancelButton")}
                                          : QStringList{T("YesButton"), T("CancelButton")};
        // Goes to 3 for both prompts. For the one with two labels the last round checks that there
        // is no "Command2".
        for (int i = 0; i < 3; ++i) {
            auto button = ButtonNamed(dialog, QStringLiteral("Command%1").arg(i));
            if (i < labels.size()) {
                ASSERT_TRUE(button) << r.name << i;
                EXPECT_EQ(button->Content().toString(), labels[i]) << r.name << i;
            } else {
                EXPECT_FALSE(button) << r.name << i;
            }
        }
        if (r.choice == Command0) {
            ASSERT_TRUE(window->Screenshot(
                OutPath(r.rate ? QStringLiteral("rate_message_prompt.png") : QStringLiteral("more_apps_message_prompt.png"))));
        }
        if (r.choice == Escape)
            Key(Qt::Key_Escape);
        else
            Click(ButtonNamed(dialog, QStringLiteral("Command%1").arg(int(r.choice))));
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; })) << r.name;
        EXPECT_FALSE(run->error) << r.name;
        // The value is optional and is dereferenced in the next line, so the test has to stop here
        // if it is missing.
        ASSERT_TRUE(run->value) << r.name;
        EXPECT_EQ(*run->value, r.answer) << r.name;
        // Needed for the rows without an address too: a launch that should not happen could
        // otherwise come after the checks.
        testsupport::SpinUntil([] { return false; }, 50); // the launch runs after the answer
        if (r.asked) {
            EXPECT_EQ(asked, QList<QUrl>{*r.asked}) << r.name;
            EXPECT_EQ(desktop.Opened().size(), 1) << r.name;
        } else {
            EXPECT_TRUE(asked.isEmpty()) << r.name;
            EXPECT_TRUE(desktop.Opened().isEmpty()) << r.name;
        }
    }
}

TEST_F(PromptTest, ALaunchFailingAfterTheMessageDialogReturnedIsLogged)
{
    // The two rows fail at different points and are told apart by the log. When the desktop's
    // handler throws, the launcher turns that into a plain "nothing opened". When an observer of
    // Launching() throws, the exception itself reaches the prompt's own handling and is logged as
    // "failed".
    const struct {
        const char* name;
        bool observerThrows; // else the desktop's handler throws (the launcher answers false)
        const char* logged;
    } rows[] = {
        {"the desktop's handler throws", false, "nothing opened"},
        {"something on the way throws", true, "failed"},
    };
    for (const auto& r : rows) {
        ScriptedUriOpener desktop;
        platform::EventToken thrower;
        // Added beside the fixture's own observer. It has a token of its own so that it can be
        // removed without touching the other one.
        if (r.observerThrows)
            thrower = RatePrompts::Launching()([](const QUrl&) { throw std::runtime_error("observer"); });
        else
            desktop.FailNext();
        g_warnings.clear();
        auto run = Start(RatePrompts::ShowRateMessageDialog(Support));
        auto dialog = WaitForDialog();
        ASSERT_TRUE(dialog) << r.name;
        Click(ButtonNamed(dialog, QStringLiteral("Command0")));
        ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; })) << r.name;
        // The answer is independent of the launch: the caller still gets the chosen button
        // although nothing could be opened.
        EXPECT_EQ(run->value.value_or(QString()), QStringLiteral("RateButton")) << r.name;
        // The launch comes after the answer, so its warning may not be there yet when the task is
        // done.
        ASSERT_TRUE(testsupport::SpinUntil([&] { return !g_warnings.isEmpty(); }, 2000)) << r.name;
        EXPECT_TRUE(g_warnings.front().contains(QString::fromLatin1(r.logged))) << g_warnings.front().toStdString();
        // Must come before the next prompt, whose launch would otherwise run into the same
        // exception.
        RatePrompts::Launching()(thrower);

        // The next prompt works as before.
        auto again = Start(RatePrompts::ShowMoreAppsMessageDialog(QStringLiteral("x")));
        auto next = WaitForDialog();
        ASSERT_TRUE(next) << r.name;
        Click(ButtonNamed(next, QStringLiteral("Command0")));
        ASSERT_TRUE(testsupport::SpinUntil([&] { return again->done; })) << r.name;
        EXPECT_EQ(again->value.value_or(QString()), QStringLiteral("YesButton")) << r.name;
    }
}

TEST_F(PromptTest, SearchAppsOpensTheStoreSearch)
{
    {
        ScriptedUriOpener desktop;
        // Await runs the search to its end, so the lists can be checked at once, without the pause
        // the prompts need.
        testsupport::Await(ui_kit::UITools::SearchApps(QString()));
        EXPECT_EQ(asked, QList<QUrl>{QUrl(QStringLiteral("ms-windows-store:Search?query="))});
        EXPECT_EQ(desktop.Opened(), QList<QUrl>{QUrl(StorePage)});
    }
    // Without a store page nothing opens, and that is no failure of the search.
    Package::SetDescriptionForTesting(_dir.filePath(QStringLiteral("missing.ini")));
    ScriptedUriOpener desktop;
    EXPECT_NO_THROW(testsupport::Await(RatePrompts::SearchApps(QStringLiteral("q"))));
    EXPECT_TRUE(desktop.Opened().isEmpty());
}

TEST_F(PromptTest, RatePromptInTheDarkTheme)
{
    // SetUp has already made a window in the light theme. It is replaced after the theme is
    // changed, so that the new window and its content start out dark.
    Window::ResetCurrent();
    platform::xaml::Application::Current()->RequestedTheme(ApplicationTheme::Dark);
    window = Window::Current();
    window->Resize(800, 600);
    window->Content(std::make_shared<Grid>());
    window->Activate();
    auto run = Start(ui_kit::uwp::UITools::ShowRateMessageDialogAsync(Support));
    auto dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    // Being shown is not enough for a picture whose pixels are read, so the test also waits until
    // the dialog is loaded.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return dialog->IsLoaded(); }));
    const QString path = OutPath(QStringLiteral("rate_prompt_dark.png"));
    EXPECT_TRUE(window->Screenshot(path));
    // The dialog's surface beside the buttons is dark, and so are the buttons: the light
    // texts stand out on both.
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    auto rate = ButtonNamed(dialog, RatePrompts::RateButton());
    ASSERT_TRUE(rate);
    const Point corner = rate->PositionInWindow();
    // 6 pixels left of the button and 8 below its top edge lies on the dialog's surface. Adding 12
    // to x gives a point 6 pixels inside the button, near the edge and away from a centred label.
    // QColor's lightness runs from 0 to 255, so below 96 is clearly dark.
    const QPoint beside(int(corner.X) - 6, int(corner.Y) + 8);
    EXPECT_LT(QColor(image.pixel(beside)).lightness(), 96);
    EXPECT_LT(QColor(image.pixel(beside + QPoint(12, 0))).lightness(), 96);
    Key(Qt::Key_Escape);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    // Set back to light because the theme is shared by the whole application and would carry over
    // into later tests.
    platform::xaml::Application::Current()->RequestedTheme(ApplicationTheme::Light);
}

TEST_F(PromptTest, RateContentDialogWorksFromTheKeyboard)
{
    // The first button has the focus; the arrow keys move it along the buttons (wrapping) and
    // Enter chooses.
    ScriptedUriOpener desktop;
    auto run = Start(ui_kit::uwp::UITools::ShowRateMessageDialogAsync(Support));
    auto dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(platform::xaml::input::FocusManager::GetFocusedElement(), ButtonNamed(dialog, RatePrompts::RateButton()));
    // Up from the first button wraps to the last, Cancel. The first Down wraps back to Rate and
    // the second reaches Report a problem, so the wrap is covered in both directions.
    Key(Qt::Key_Up);
    EXPECT_EQ(platform::xaml::input::FocusManager::GetFocusedElement(), ButtonNamed(dialog, RatePrompts::CancelButton()));
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(platform::xaml::input::FocusManager::GetFocusedElement(),
              ButtonNamed(dialog, RatePrompts::ReportProblemButton()));
    Key(Qt::Key_Return);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }));
    // Enter must act on the focused button and not on the first one, which would have asked for
    // the review address.
    EXPECT_EQ(asked, QList<QUrl>{RatePrompts::ProblemReportUri(Support)});
}
