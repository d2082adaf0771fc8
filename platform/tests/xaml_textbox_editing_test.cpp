// TextBox editing members: the selection read and set in parts, the selected text replaced, and
// the Paste event that comes before every paste (keys, the call, the field's own menu) and can
// take it over.
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Panel.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform::xaml;
using namespace platform::xaml::controls;

// Drives a TextBox in a real window through its selection members and its paste routes. Field
// creates a box, adds it to the window's grid and runs layout, so that the box can take focus and
// Peer can receive key and menu events. The paste tests fill the clipboard first, then count Paste
// events and decide through Handled whether the text goes in.
class TextBoxEditingTest : public testsupport::WindowTest {
protected:
    std::shared_ptr<TextBox> Field(const QString& text)
    {
        auto box = std::make_shared<TextBox>();
        box->Width(300);
        box->HorizontalAlignment(HorizontalAlignment::Left);
        box->VerticalAlignment(VerticalAlignment::Top);
        box->Text(text);
        // The cast is unchecked, so the window's content must already be a Grid when this is
        // called.
        std::static_pointer_cast<Grid>(window->Content())->Children().Append(box);
        window->RunLayoutNow();
        return box;
    }
};

TEST_F(TextBoxEditingTest, SelectionPartsAndSelectedText)
{
    auto box = Field(QStringLiteral("archive-2026.zip"));
    // "archive-" takes up positions 0 to 7, so the year starts at 8.
    box->SelectionStart(8);
    box->SelectionLength(4);
    EXPECT_EQ(box->SelectedText(), QStringLiteral("2026"));
    EXPECT_EQ(box->SelectionStart(), 8);
    box->SelectionStart(0); // the length stays
    EXPECT_EQ(box->SelectedText(), QStringLiteral("arch"));
    box->Select(8, 4);
    box->SelectedText(QStringLiteral("2027"));
    EXPECT_EQ(box->Text(), QStringLiteral("archive-2027.zip"));
    // An empty selection inserts at the caret.
    box->Select(7, 0);
    box->SelectedText(QStringLiteral("s"));
    EXPECT_EQ(box->Text(), QStringLiteral("archives-2027.zip"));
    // Out of range parts are clamped to the text.
    box->SelectionStart(100);
    EXPECT_EQ(box->SelectionStart(), box->Text().size());
    box->SelectAll();
    EXPECT_EQ(box->SelectionLength(), box->Text().size());
}

TEST_F(TextBoxEditingTest, PasteCanBeTakenOver)
{
    auto box = Field(QStringLiteral("12"));
    QApplication::clipboard()->setText(QStringLiteral("ab"));
    int pastes = 0;
    // Captured by reference, so changing it later switches the same handler from taking the paste
    // to letting it through.
    bool take = true;
    box->Paste([&](const platform::InspectablePtr&, TextControlPasteEventArgs& e) {
        ++pastes;
        e.Handled(take);
    });
    ASSERT_TRUE(box->Focus(FocusState::Keyboard));
    // Puts the caret behind "12", where the pastes that are let through will add their text.
    box->Select(2, 0);
    QTest::keyClick(box->Peer(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(box->Text(), QStringLiteral("12")) << "a handled paste inserts nothing";
    QTest::keyClick(box->Peer(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(pastes, 2);
    EXPECT_EQ(box->Text(), QStringLiteral("12"));
    box->PasteFromClipboard();
    EXPECT_EQ(pastes, 3);
    EXPECT_EQ(box->Text(), QStringLiteral("12"));
    take = false;
    box->PasteFromClipboard();
    EXPECT_EQ(box->Text(), QStringLiteral("12ab"));
    QTest::keyClick(box->Peer(), Qt::Key_V, Qt::ControlModifier);
    // Three handled pastes and two that went through; each of those two added "ab".
    EXPECT_EQ(pastes, 5);
    EXPECT_EQ(box->Text(), QStringLiteral("12abab"));
}

TEST_F(TextBoxEditingTest, TheFieldsOwnMenuPastesThroughTheEvent)
{
    auto box = Field(QStringLiteral("x"));
    QApplication::clipboard()->setText(QStringLiteral("y"));
    int pastes = 0;
    box->Paste([&](const platform::InspectablePtr&, TextControlPasteEventArgs& e) {
        ++pastes;
        e.Handled(true);
    });
    // The menu runs its own loop: choose its Paste entry from inside it.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        // The entry's text may carry its shortcut after a tab, so only the part before it is
        // compared. The label is translated the same way, so the match does not depend on the
        // language.
        for (QAction* action : menu->actions())
            if (action->text().section(QLatin1Char('\t'), 0, 0) == QCoreApplication::translate("QLineEdit", "&Paste"))
                action->trigger();
        // Ends the menu's loop; until then sendEvent below does not return.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->Peer()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box->Peer(), &event);
    // Also shows that the Paste entry was found, since a loop without a match would leave the
    // count at 0.
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(box->Text(), QStringLiteral("x"));
}
