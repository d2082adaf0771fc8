// AutoSuggestBox: typing and code both reach Text with their reasons, Enter and the query
// button submit the text, and the box in light and dark.
#include "platform/xaml/Application.h"
#include "platform/xaml/controls/AutoSuggestBox.h"
#include "platform/xaml/controls/Panel.h"
#include "tests/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

using namespace platform::xaml;
using namespace platform::xaml::controls;

// Hosts an AutoSuggestBox in a test window and records what its two events report. SetUp
// subscribes handlers that append the reason of a text change and the text of a submitted query to
// two lists. A test then acts through the inner text box, the query button or the box's own
// setters, and compares a whole list, so a surplus or misplaced event fails it as well. The last
// test compares no values but writes one picture per theme.
class AutoSuggestBoxTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        // The base runs first because the window and the root it holds are used further down.
        testsupport::WindowTest::SetUp();
        box = std::make_shared<AutoSuggestBox>();
        box->Width(320);
        box->HorizontalAlignment(HorizontalAlignment::Left);
        box->Margin({20, 20, 0, 0});
        box->PlaceholderText(QStringLiteral("Search in the archive"));
        box->TextChanged([this](const platform::InspectablePtr&, const AutoSuggestBoxTextChangedEventArgs& e) {
            reasons.push_back(e.Reason());
        });
        box->QuerySubmitted([this](const platform::InspectablePtr&, const AutoSuggestBoxQuerySubmittedEventArgs& e) {
            queries.append(e.QueryText());
        });
        // The cast is not checked at run time, so the window's content has to be a Grid here.
        std::static_pointer_cast<Grid>(window->Content())->Children().Append(box);
        window->RunLayoutNow();
    }
    std::shared_ptr<AutoSuggestBox> box;
    std::vector<AutoSuggestionBoxTextChangeReason> reasons;
    QStringList queries;
};

TEST_F(AutoSuggestBoxTest, TypingAndCodeReachTheTextWithTheirReasons)
{
    ASSERT_TRUE(box->TextBoxPart()->Focus(FocusState::Keyboard));
    QTest::keyClicks(box->TextBoxPart()->Peer(), QStringLiteral("ab"));
    EXPECT_EQ(box->Text(), QStringLiteral("ab"));
    box->Text(QStringLiteral("photos"));
    EXPECT_EQ(box->TextBoxPart()->Text(), QStringLiteral("photos"));
    // The list holds one entry per change: "a" and "b" each give UserInput, and the assignment of
    // "photos" gives the single ProgrammaticChange.
    EXPECT_EQ(reasons, (std::vector<AutoSuggestionBoxTextChangeReason>{AutoSuggestionBoxTextChangeReason::UserInput,
                                                                        AutoSuggestionBoxTextChangeReason::UserInput,
                                                                        AutoSuggestionBoxTextChangeReason::ProgrammaticChange}));
    EXPECT_EQ(box->TextBoxPart()->PlaceholderText(), QStringLiteral("Search in the archive"));
}

TEST_F(AutoSuggestBoxTest, EnterAndTheQueryButtonSubmit)
{
    ASSERT_TRUE(box->TextBoxPart()->Focus(FocusState::Keyboard));
    QTest::keyClicks(box->TextBoxPart()->Peer(), QStringLiteral("*.jpg"));
    QTest::keyClick(box->TextBoxPart()->Peer(), Qt::Key_Return);
    // Emptying the text by code makes the two submissions differ: Enter gives "*.jpg", the button
    // gives the empty text.
    box->Text(QString());
    testsupport::Click(box->QueryButtonPart());
    EXPECT_EQ(queries, QStringList({QStringLiteral("*.jpg"), QString()}));
    // No icon, no button.
    box->QueryIcon(nullptr);
    EXPECT_EQ(box->QueryButtonPart()->Visibility(), Visibility::Collapsed);
}

TEST_F(AutoSuggestBoxTest, Screenshots)
{
    window->Resize(400, 100);
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/uikit"));
    QDir().mkpath(folder);
    box->Text(QStringLiteral("invoice"));
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        // The new size may be reported only after events have run, so the picture waits for the
        // width of 400.
        ASSERT_TRUE(testsupport::SpinUntil([&] { return window->Bounds().Width == 400; }));
        window->RunLayoutNow();
        ASSERT_TRUE(window->Screenshot(QDir(folder).absoluteFilePath(
            theme == ApplicationTheme::Dark ? QStringLiteral("auto_suggest_box_dark.png") : QStringLiteral("auto_suggest_box_light.png"))));
    }
    // The theme belongs to the application and not to this window, so it is put back for the tests
    // that follow.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
