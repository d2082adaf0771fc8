// The archive page over the real view model and real zips: opening into the grid, folders by
// click, by Backspace and by the system back (the folder left gets the focus), one key press
// acting once, the progress pop-up with Escape cancelling, the subscriptions behind one flag and
// nothing left behind by a replaced page, selection mode following the grid, dropping files, the
// item width rule and the compression panel's sizing; screenshots of the page in light and dark.
#include "support/WorkspaceTestSupport.h"

#include "platform/datatransfer/Clipboard.h"
#include "platform/datatransfer/DataPackage.h"
#include "platform/xaml/DragEventArgs.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/media/Brush.h"
#include "platform/xaml/media/VisualTreeHelper.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Frame.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/input/FocusManager.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "shell/BrandLoader.h"
#include "shell/ColorContrast.h"
#include "shell/ThemeManager.h"
#include "shell/UniversalTools.h"
#include "shell/VoiceCommandsManager.h"
#include "tests/support/UiTestSupport.h"
#include "workspace/ArchivePage.h"
#include "workspace/Workspace.h"
#include "ui_kit/UITools.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMimeData>
#include <QDir>
#include <QFileInfo>
#include <QImage>

using namespace wstest;
using namespace workspace;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
namespace datatransfer = platform::applicationmodel::datatransfer;

namespace {

// Builds the path from the executable's directory, so the pictures land in the same place whatever
// the current directory of the test run is. The folder is made on each call; mkpath is content
// when it already exists.
QString ShotPath(const QString& name)
{
    const QString folder =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/workspace"));
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

// Fixture of the page tests: each test gets a fresh frame in the window and an archive of its own.
// The helpers below Navigate read `page`, so a test has to call Navigate before it uses them.
class ArchivePageTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the window used further down comes from it. The
        // workspace is installed before anything navigates, because Navigate asks for the shell's
        // page type and relies on getting the workspace's page for it.
        WorkspaceTest::SetUp();
        workspace::Install();
        // The zip holds files only; `docs`, `docs/img`, `music` and `src` exist merely as parts of
        // entry names. Its root therefore lists eight entries: three folders and the five files
        // top.txt, report.pdf, table.csv, photo.jpg and data.bin. Tests below count on these
        // names, so a changed entry here changes what they expect.
        Python(QStringLiteral("import zipfile\n"
                              "z=zipfile.ZipFile('a.zip','w',zipfile.ZIP_DEFLATED)\n"
                              "for n in ['docs/readme.txt','docs/img/p.png','docs/notes.md','music/song.mp3',"
                              "'src/main.cpp','top.txt','report.pdf','table.csv','photo.jpg','data.bin']:\n"
                              "  z.writestr(n,'content of '+n)\n"
                              "z.close()\n"));
        frame = std::make_shared<Frame>();
        window->Content(frame);
        window->RunLayoutNow();
    }
    // The fixture gives up its references to the page and the frame while the base class's set-up
    // still stands, and only then lets the base class take that down.
    void TearDown() override
    {
        page.reset();
        frame.reset();
        WorkspaceTest::TearDown();
    }

    // Opens the archive in the frame and waits until the page is ready to be used. The checks are
    // EXPECT, as the ASSERT macros return without a value and cannot stand in a function that
    // returns one. Callers wrap the call in ASSERT_TRUE, which stops the test when no page of the
    // workspace's type came out.
    std::shared_ptr<ArchivePage> Navigate(const QString& archive)
    {
        frame->Navigate(xaml_typename<shell::standins::ArchivePage>(), shell::BoxStorageItem(File(archive)));
        page = std::dynamic_pointer_cast<ArchivePage>(frame->CurrentPage());
        EXPECT_TRUE(page) << "the shell's archive page type makes the workspace's page";
        if (!page)
            return nullptr;
        // Ready means three things at once: the model is there, no long operation is running and
        // the grid has a container for its first entry. Containers need a layout pass, hence the
        // one in each turn. An archive without entries would never meet the last condition, so
        // this helper suits archives that list something at the root.
        EXPECT_TRUE(SpinUntil([&] {
            window->RunLayoutNow();
            return page->ViewModel()->Model() && !page->ViewModel()->IsLongOperationActive() &&
                   page->ItemGridView->ContainerFromIndex(0);
        }));
        return page;
    }
    // Position of the entry in the view model's current listing, or -1 when it is not listed. The
    // same number is used to ask the grid for a container, which holds as long as grid and view
    // model list entries in the same order. Sorting or changing folder moves entries, so look the
    // index up again instead of keeping it.
    int IndexOf(const QString& name)
    {
        const auto& items = page->ViewModel()->ItemList();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->Name() == name)
                return int(i);
        return -1;
    }
    // Raises Tapped on the entry's container directly, without a pointer press. The Ctrl state is
    // set on the core window around the event and taken back before pending events are processed,
    // so it cannot leak into later steps. Opening a folder may go on after this returns; callers
    // wait for the title to change.
    void TapItem(const QString& name, bool ctrl = false)
    {
        window->RunLayoutNow();
        auto container = page->ItemGridView->ContainerFromIndex(IndexOf(name));
        ASSERT_TRUE(container) << name.toStdString();
        window->CoreWindow()->SetKeyDown(VirtualKey::Control, ctrl);
        input::TappedRoutedEventArgs tap;
        container->RaiseTapped(tap);
        window->CoreWindow()->SetKeyDown(VirtualKey::Control, false);
        QCoreApplication::processEvents();
        window->RunLayoutNow();
    }
    // Hands the key straight to the page's DoKeyDown, wherever the focus is, and returns whether
    // the page marked it handled. Ctrl is set and released here, while Shift is left alone, which
    // is what lets MenuFromKey hold Shift around this call.
    bool PageKey(VirtualKey key, bool ctrl = false)
    {
        window->CoreWindow()->SetKeyDown(VirtualKey::Control, ctrl);
        input::KeyRoutedEventArgs e;
        e.Key(key);
        page->DoKeyDown(e);
        window->CoreWindow()->SetKeyDown(VirtualKey::Control, false);
        window->RunLayoutNow();
        return e.Handled();
    }

    // Presses the key on the page (with Shift when asked) and answers the rows of the menu it
    // opened (empty for none), closing that menu again.
    QStringList MenuFromKey(VirtualKey key, bool shift = false)
    {
        // Shift has to be down while the page looks at the key, and up again before the menu is
        // examined, so that a failed expectation does not leave it pressed for the steps that
        // follow.
        window->CoreWindow()->SetKeyDown(VirtualKey::Shift, shift);
        const bool handled = PageKey(key);
        window->CoreWindow()->SetKeyDown(VirtualKey::Shift, false);
        EXPECT_TRUE(handled);
        auto menu = OpenMenu();
        if (!menu)
            return {};
        // The texts are copied before the menu closes; the caller gets plain strings and no
        // reference to the menu.
        const QStringList texts = MenuTexts(menu);
        menu->CloseMenu();
        window->RunLayoutNow();
        return texts;
    }

    std::shared_ptr<Frame> frame;
    // The page Navigate made last. This is a reference of the test's own beside the frame's, so a
    // test that wants the page gone must reset it as well as navigate the frame elsewhere.
    std::shared_ptr<ArchivePage> page;
};

} // namespace

// Follows the folder path through the title, which grows by one name and a backslash per level:
// `a.zip\`, `a.zip\docs\`, `a.zip\docs\img\`. Going down is awaited, while going up is checked at
// once, so the title must already be right when the key or back handler returns.
TEST_F(ArchivePageTest, OpensIntoTheGridAndWalksFolders)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto vm = page->ViewModel();
    EXPECT_EQ(page->TitleBlock->Text(), QStringLiteral("a.zip\\"));
    EXPECT_EQ(page->ItemGridView->Items().Size(), vm->ItemList().size());
    EXPECT_EQ(page->ItemGridView->SelectionMode(), ListViewSelectionMode::None);

    TapItem(QStringLiteral("docs"));
    ASSERT_TRUE(SpinUntil([&] { return page->TitleBlock->Text() == QStringLiteral("a.zip\\docs\\"); }));
    TapItem(QStringLiteral("img"));
    ASSERT_TRUE(SpinUntil([&] { return page->TitleBlock->Text() == QStringLiteral("a.zip\\docs\\img\\"); }));

    // Backspace goes up once and leaves the page where it is; the folder left has the focus.
    EXPECT_TRUE(PageKey(VirtualKey::Back));
    EXPECT_EQ(page->TitleBlock->Text(), QStringLiteral("a.zip\\docs\\"));
    EXPECT_EQ(frame->CurrentPage(), page);
    // The layout pass comes before the lookup, as the listing has just been replaced and the
    // folder's container must exist before it can be compared with the focused element.
    window->RunLayoutNow();
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), page->ItemGridView->ContainerFromIndex(IndexOf(QStringLiteral("img"))));

    // The system back goes up too; at the root it is left for the shell.
    platform::ui::core::BackRequestedEventArgs back;
    // The event is raised by hand, and Handled tells whether the page took it. From `docs` it goes
    // up one level and answers true.
    platform::ui::core::SystemNavigationManager::GetForCurrentView()->BackRequested.Raise(nullptr, back);
    EXPECT_TRUE(back.Handled());
    EXPECT_EQ(page->TitleBlock->Text(), QStringLiteral("a.zip\\"));
    window->RunLayoutNow();
    EXPECT_EQ(input::FocusManager::GetFocusedElement(), page->ItemGridView->ContainerFromIndex(IndexOf(QStringLiteral("docs"))));
    // New arguments are needed for the second try: the first ones already carry Handled as true
    // and would hide that the page did not react at the root.
    platform::ui::core::BackRequestedEventArgs atRoot;
    platform::ui::core::SystemNavigationManager::GetForCurrentView()->BackRequested.Raise(nullptr, atRoot);
    EXPECT_FALSE(atRoot.Handled());
}

// Drives selection from the grid, by keys and by taps, and checks after each step that grid,
// toggle button and view model agree.
TEST_F(ArchivePageTest, SelectionModeFollowsTheGridAndEscapeLeavesIt)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto vm = page->ViewModel();
    // Ctrl+click switches the grid to selection; the page's toggle and the view model follow.
    TapItem(QStringLiteral("top.txt"), true);
    EXPECT_EQ(page->ItemGridView->SelectionMode(), ListViewSelectionMode::Multiple);
    EXPECT_TRUE(vm->IsSelectionOn());
    EXPECT_TRUE(page->SelectAppBarButton->IsChecked().toBool());
    EXPECT_FALSE(page->ItemGridView->IsItemClickEnabled());
    EXPECT_EQ(page->TitleBlock->Text(), QStringLiteral("a.zip\\")) << "the click opened nothing";

    // In Multiple mode a tap toggles its entry. Two selected after these taps means that the
    // Ctrl+click changed the mode without selecting top.txt; had it been selected, the first tap
    // would have removed it and left one.
    TapItem(QStringLiteral("top.txt"));
    TapItem(QStringLiteral("report.pdf"));
    EXPECT_EQ(vm->SelectedItems().size(), 2u);

    // Ctrl+A selects everything, pressed again it clears.
    EXPECT_TRUE(PageKey(VirtualKey::A, true));
    // The comparison is with the whole listing, folders included, so it stays right if the archive
    // gets more entries.
    EXPECT_EQ(vm->SelectedItems().size(), vm->ItemList().size());
    EXPECT_TRUE(PageKey(VirtualKey::A, true));
    EXPECT_TRUE(vm->SelectedItems().empty());

    // Escape leaves selection mode and stays on the page.
    EXPECT_TRUE(PageKey(VirtualKey::Escape));
    EXPECT_EQ(page->ItemGridView->SelectionMode(), ListViewSelectionMode::None);
    EXPECT_FALSE(vm->IsSelectionOn());
    EXPECT_EQ(frame->CurrentPage(), page);
}

// No extraction runs here. The test puts the view model into the state of a long operation and
// ends it itself with StopLongOperation, so the pop-up stays open for as long as the steps in
// between need.
TEST_F(ArchivePageTest, ThePopUpFollowsTheLongOperationAndEscapeInItCancelsOnce)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto vm = page->ViewModel();
    ASSERT_TRUE(Await(vm->StartLongOperationAsync(BaseArchiveViewModel::LongOperationType::Extracting, true)));
    window->RunLayoutNow();
    auto popup = page->OperationProgress();
    ASSERT_TRUE(popup->IsOpen());
    // The cancel button must have the focus before the key is sent, since the Escape below is a
    // real key press and goes to the focused element, unlike those of PageKey.
    ASSERT_EQ(input::FocusManager::GetFocusedElement(), popup->cancelButton);
    int canceling = 0;
    // Counts changes of the progress text while the operation is in the Canceling state. The text
    // may change more than once on the way, so the check below asks for at least one.
    vm->PropertyChanged([&](auto*, const data::PropertyChangedEventArgs& e) {
        if (e.PropertyName() == QLatin1String("LongOperationProgressText") &&
            vm->CurrentLongOperationType() == BaseArchiveViewModel::LongOperationType::Canceling)
            ++canceling;
    });
    testsupport::Key(Qt::Key_Escape);
    EXPECT_GE(canceling, 1) << "Escape in the pop-up cancels the operation";
    // Escape must be used up by the pop-up; the page behind it stays the frame's current page.
    EXPECT_EQ(frame->CurrentPage(), page);
    vm->StopLongOperation();
    window->RunLayoutNow();
    EXPECT_FALSE(popup->IsOpen());
}

// Checks the subscriptions from outside, by raising the events they listen to and counting what
// the view model reports.
TEST_F(ArchivePageTest, SubscriptionsAreMadeOnceAndAReplacedPageLeavesNothing)
{
    auto voice = app->VoiceCommandsManager();
    // Taken before the page exists, because something else may already listen to this event. The
    // last check compares with this value instead of expecting no handlers.
    const bool voiceHandlersBefore = voice->LaunchCurrentCommandEvent.HasHandlers();
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto vm = page->ViewModel();
    int refreshes = 0;
    // A change of IsClipboardVisible is the visible trace of the page reacting to the clipboard,
    // so the counter stands for the number of reactions.
    vm->PropertyChanged([&](auto*, const data::PropertyChangedEventArgs& e) {
        if (e.PropertyName() == QLatin1String("IsClipboardVisible"))
            ++refreshes;
    });
    // Two more calls on a page that Navigate has already brought up; they must not add handlers.
    page->SubscribeEvents();
    page->SubscribeEvents();
    datatransfer::Clipboard::ContentChanged.Raise();
    // One clipboard event may lead to more than one notification, so the number is measured and
    // not assumed. After one unsubscribe and one subscribe, the next event must add the same
    // number again: with 1 here the total is 2, with 3 it is 6.
    const int once = refreshes;
    EXPECT_GE(once, 1);
    page->UnsubscribeEvents();
    page->SubscribeEvents();
    datatransfer::Clipboard::ContentChanged.Raise();
    EXPECT_EQ(refreshes, 2 * once) << "a second SubscribeEvents adds nothing";

    // The page replaced by another one: no handler of it stays.
    frame->Navigate(xaml_typename<Page>());
    // Both references have to go, the frame's by navigating and the fixture's by this reset. `vm`
    // is still held by the test, so a handler left behind could still reach it and would show in
    // the counter, which starts again from zero.
    page.reset();
    window->RunLayoutNow();
    refreshes = 0;
    datatransfer::Clipboard::ContentChanged.Raise();
    voice->LaunchCurrentCommandEvent.Raise();
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(voice->LaunchCurrentCommandEvent.HasHandlers(), voiceHandlersBefore);
}

// Invokes the drag handlers of the content root directly with arguments made here, so no mouse
// drag is needed. The dropped file is a real one on disk.
TEST_F(ArchivePageTest, FilesDroppedFromOutsideAreAddedAndOwnEntriesAreRefused)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto vm = page->ViewModel();
    QFile dropped(Path(QStringLiteral("dropped.txt")));
    ASSERT_TRUE(dropped.open(QIODevice::WriteOnly));
    dropped.write("dropped");
    // Closing flushes the contents, so the page reads the complete file when it adds it.
    dropped.close();

    auto package = std::make_shared<datatransfer::DataPackage>();
    package->SetStorageItems(std::vector<platform::storage::IStorageItemPtr>{File(QStringLiteral("dropped.txt"))});
    DragEventArgs over(package->GetView(), datatransfer::DataPackageOperation::Copy, {10, 10}, {});
    page->ContentRoot->DragOver.Invoke(page->ContentRoot, over);
    EXPECT_EQ(over.AcceptedOperation(), datatransfer::DataPackageOperation::Copy);
    EXPECT_FALSE(over.DragUIOverride().Caption().isEmpty());

    // Entries dragged out of this application are not taken back.
    auto own = std::make_shared<datatransfer::DataPackage>();
    own->SetStorageItems(std::vector<platform::storage::IStorageItemPtr>{File(QStringLiteral("dropped.txt"))});
    // The application's own name on the package is what marks a drag as its own. The file is the
    // same as in the first package, so the name alone makes the difference between Copy and None.
    own->Properties().ApplicationName(shell::BrandLoader().GetName());
    DragEventArgs ownOver(own->GetView(), datatransfer::DataPackageOperation::Copy, {10, 10}, {});
    page->ContentRoot->DragOver.Invoke(page->ContentRoot, ownOver);
    EXPECT_EQ(ownOver.AcceptedOperation(), datatransfer::DataPackageOperation::None);

    DragEventArgs drop(package->GetView(), datatransfer::DataPackageOperation::Copy, {10, 10}, {});
    page->ContentRoot->Drop.Invoke(page->ContentRoot, drop);
    // Adding updates the real archive and then the listing, hence the wait for both the new entry
    // and the end of the operation, with a generous limit.
    ASSERT_TRUE(SpinUntil([&] { return IndexOf(QStringLiteral("dropped.txt")) >= 0 && !vm->IsLongOperationActive(); }, 30000));
    // The handler must have taken a deferral, as its work outlasts the event. It may be completed
    // a little after the entry shows up, so completion has a wait of its own.
    ASSERT_TRUE(drop.Deferral());
    EXPECT_TRUE(SpinUntil([&] { return drop.Deferral()->IsCompleted(); }));
    window->RunLayoutNow();
    EXPECT_EQ(page->ItemGridView->Items().Size(), vm->ItemList().size());
}

// Needs no window, as the rule is a static function of the panel's width. The widths fill the
// panel with whole columns: 600 takes two of 300, 1000 three of 332 (996) and 1300 four of 324
// (1296). At 500 there is one column of 432, and at 200 the item, 292 wide, is wider than the
// panel.
TEST(ArchivePageRules, ItemWidthsAndTheCompressionPanel)
{
    const std::pair<double, double> widths[] = {{200, 292}, {500, 432}, {600, 300}, {1000, 332}, {1300, 324}};
    for (const auto& [panel, item] : widths)
        EXPECT_DOUBLE_EQ(BaseArchivePage::ItemWidthFor(panel), item) << panel;
}

// The panel is 340 wide, as high as the window, and sits at its right edge: in a window of 1000
// the offset is 1000 - 340 = 660.
TEST_F(ArchivePageTest, CompressionPanelSizing)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    page->UpdateCompressionPopupGridSize(1000, 700);
    EXPECT_DOUBLE_EQ(page->popupRootGrid->Width(), 340);
    EXPECT_DOUBLE_EQ(page->popupRootGrid->Height(), 700);
    EXPECT_DOUBLE_EQ(page->compressionOptionsPopup->HorizontalOffset(), 660);
    // The sizing call is repeated after the flag changes, and the panel then takes the full width:
    // 1000 - 1000 gives the offset 0.
    page->IsFullScreenCompressionOptions(true);
    page->UpdateCompressionPopupGridSize(1000, 700);
    EXPECT_DOUBLE_EQ(page->popupRootGrid->Width(), 1000);
    EXPECT_DOUBLE_EQ(page->compressionOptionsPopup->HorizontalOffset(), 0);
    page->IsFullScreenCompressionOptions(false);
    // In a window narrower than the panel the width is not cut down: 300 - 340 = -40, so the right
    // edges still meet and the left 40 lie outside the window.
    page->UpdateCompressionPopupGridSize(300, 700);
    EXPECT_DOUBLE_EQ(page->compressionOptionsPopup->HorizontalOffset(), -40);
}

// Compares the whole text list of each menu, so added, removed or reordered entries show up here.
// Each menu is closed before the next is opened; otherwise OpenMenu could answer with the earlier
// one.
TEST_F(ArchivePageTest, RightTapsAndTheMenuKeyOpenTheMenusOfEntriesAndOfThePage)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto vm = page->ViewModel();
    window->RunLayoutNow();
    // A file: select, copy, extract, delete, open, open with.
    auto file = page->ItemGridView->ContainerFromIndex(IndexOf(QStringLiteral("top.txt")));
    ASSERT_TRUE(file);
    testsupport::ClickAt(file, {30, 20}, Qt::RightButton);
    window->RunLayoutNow();
    auto menu = OpenMenu();
    ASSERT_TRUE(menu) << "a right tap on an entry opens its menu";
    // The list stands in parentheses because the preprocessor would otherwise take the commas
    // between its braces as separators of macro arguments.
    EXPECT_EQ(MenuTexts(menu), (QStringList{"Select", "-", "Copy to clipboard", "Extract", "Delete", "-", "Open", "Open with"}));
    EXPECT_EQ(page->TitleBlock->Text(), QStringLiteral("a.zip\\")) << "the right tap opened no entry";
    menu->CloseMenu();
    window->RunLayoutNow();

    // A folder has no open entries.
    testsupport::ClickAt(page->ItemGridView->ContainerFromIndex(IndexOf(QStringLiteral("docs"))), {30, 20}, Qt::RightButton);
    window->RunLayoutNow();
    // The single equals sign is meant: it stores the newly opened menu in `menu` and checks in one
    // step that there is one.
    ASSERT_TRUE(menu = OpenMenu());
    EXPECT_EQ(MenuTexts(menu), (QStringList{"Select", "-", "Copy to clipboard", "Extract", "Delete"}));
    menu->CloseMenu();
    window->RunLayoutNow();

    // Outside the entries: the page menu; with an empty clipboard there is nothing to paste and
    // with nothing selected nothing to clear.
    platform::applicationmodel::datatransfer::Clipboard::Clear();
    // Raised by hand so that the page has taken note of the empty clipboard before its menu is
    // built.
    datatransfer::Clipboard::ContentChanged.Raise();
    // The spot is measured from the bottom right corner of the content, which the few entries of
    // this archive leave free at the window's size.
    testsupport::ClickAt(page->ContentRoot, {page->ContentRoot->ActualWidth() - 20, page->ContentRoot->ActualHeight() - 60}, Qt::RightButton);
    window->RunLayoutNow();
    ASSERT_TRUE(menu = OpenMenu());
    EXPECT_EQ(MenuTexts(menu), (QStringList{"Paste (off)", "-", "Clear selection (off)", "Select all", "Add files", "Add folder", "-",
                                            "Extract all"}));
    menu->CloseMenu();
    window->RunLayoutNow();

    // A right tap that no press came before (a keyboard's) opens nothing.
    input::RightTappedRoutedEventArgs keyboardTap;
    keyboardTap.OriginalSource(file);
    file->RaiseRightTapped(keyboardTap);
    window->RunLayoutNow();
    EXPECT_FALSE(OpenMenu());

    // The menu key: the focused entry's menu.
    page->ItemGridView->Focus(IndexOf(QStringLiteral("report.pdf")), FocusState::Programmatic);
    EXPECT_TRUE(PageKey(VirtualKey::Application));
    ASSERT_TRUE(menu = OpenMenu());
    EXPECT_EQ(MenuTexts(menu).constFirst(), QStringLiteral("Select"));
    menu->CloseMenu();
    window->RunLayoutNow();
    // Shift+F10 on a selected entry: its menu, which offers to unselect it.
    page->EnableSelectionMode();
    page->ItemGridView->SelectRange(ItemIndexRange(IndexOf(QStringLiteral("photo.jpg")), 1));
    page->ItemGridView->Focus(IndexOf(QStringLiteral("photo.jpg")), FocusState::Programmatic);
    const QStringList rows = MenuFromKey(VirtualKey::F10, true);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.constFirst(), QStringLiteral("Unselect"));
    // Looking at the menu and closing it must leave the selection as it was.
    EXPECT_EQ(vm->SelectedItems().size(), 1u);
}

// With the focus on a command button there is no focused entry to go by, so the selection decides.
// The two menus are told apart by one row each: the page's ends with Extract all, that of a
// selected entry begins with Unselect.
TEST_F(ArchivePageTest, TheMenuKeyOnACommandButtonOpensTheSelectionsMenuOrThePages)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    window->RunLayoutNow();
    ASSERT_TRUE(page->SortAppBarButton->Focus(FocusState::Keyboard));
    // Nothing selected: the page's menu.
    QStringList rows = MenuFromKey(VirtualKey::Application);
    ASSERT_FALSE(rows.isEmpty()) << "the menu key on a command button opens a menu";
    EXPECT_EQ(rows.constLast(), QStringLiteral("Extract all"));
    // A selected entry: its menu, which offers to unselect it.
    page->EnableSelectionMode();
    page->ItemGridView->SelectRange(ItemIndexRange(IndexOf(QStringLiteral("table.csv")), 1));
    // The focus is put on the button again, because the menu and the selection steps in between
    // may have moved it.
    ASSERT_TRUE(page->SortAppBarButton->Focus(FocusState::Keyboard));
    rows = MenuFromKey(VirtualKey::F10, true);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.constFirst(), QStringLiteral("Unselect"));
    EXPECT_EQ(page->ViewModel()->SelectedItems().size(), 1u);
}

// One test walks through the menu commands in turn, and the later parts build on the state the
// earlier ones leave: the selection, the number of folder requests and the files on disk.
TEST_F(ArchivePageTest, MenuEntriesActOnTheirEntryAloneOrOnTheSelection)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto vm = page->ViewModel();
    window->RunLayoutNow();
    // Opens the entry's menu with a right click and clicks the row with the given text. An ASSERT
    // or FAIL in a lambda leaves the lambda and not the test, so the checks after each call still
    // run. The row must be matched by its exact text; when none fits, the failure lists the rows
    // there were.
    const auto pick = [&](const QString& name, const QString& text) {
        window->RunLayoutNow();
        testsupport::ClickAt(page->ItemGridView->ContainerFromIndex(IndexOf(name)), {30, 20}, Qt::RightButton);
        window->RunLayoutNow();
        auto menu = OpenMenu();
        ASSERT_TRUE(menu) << name.toStdString();
        for (const auto& entry : menu->Items())
            if (auto item = std::dynamic_pointer_cast<MenuFlyoutItem>(entry); item && item->Text() == text) {
                item->PerformClick();
                window->RunLayoutNow();
                return;
            }
        FAIL() << "no entry " << text.toStdString() << " in " << MenuTexts(menu).join(',').toStdString();
    };
    // Select from the menu starts selection mode with that entry; Unselect takes it out again.
    pick(QStringLiteral("top.txt"), QStringLiteral("Select"));
    EXPECT_EQ(page->ItemGridView->SelectionMode(), ListViewSelectionMode::Multiple);
    EXPECT_TRUE(vm->IsSelectionOn());
    pick(QStringLiteral("report.pdf"), QStringLiteral("Select"));
    pick(QStringLiteral("table.csv"), QStringLiteral("Select"));
    // Three entries were picked by Select, so three are selected; Unselect on table.csv leaves
    // top.txt and report.pdf, which the next part needs as a selection that must be dropped.
    ASSERT_EQ(vm->SelectedItems().size(), 3u);
    pick(QStringLiteral("table.csv"), QStringLiteral("Unselect"));
    ASSERT_EQ(vm->SelectedItems().size(), 2u);

    // Extract from an entry that is not selected: the selection goes, that entry alone is extracted.
    folderPicker.Script({Path(QStringLiteral("out"))});
    pick(QStringLiteral("photo.jpg"), QStringLiteral("Extract"));
    // Requests counts over the whole test, so the second extraction below waits for 2.
    ASSERT_TRUE(SpinUntil([&] { return folderPicker.Requests().size() == 1 && !vm->IsLongOperationActive(); }, 30000));
    // The wait above can end before the extraction has begun, as no operation is active then
    // either. The file itself is the sign that it is done. The result is not looked at here,
    // because the next check shows what is in the folder.
    SpinUntil([&] { return QFileInfo::exists(Path(QStringLiteral("out/photo.jpg"))); }, 5000);
    // Just photo.jpg: neither top.txt nor report.pdf, which were selected until the click, may be
    // there.
    EXPECT_EQ(QDir(Path(QStringLiteral("out"))).entryList(QDir::Files), (QStringList{"photo.jpg"}));
    EXPECT_TRUE(vm->SelectedItems().empty());

    // From a selected entry: every selected entry.
    page->EnableSelectionMode();
    // Selects through the grid's own collection, which takes boxed items of the view model.
    // IndexOf must find the name: its -1 turned into size_t would be a huge index.
    page->ItemGridView->SelectedItems().Append(platform::Box(vm->ItemList()[size_t(IndexOf(QStringLiteral("top.txt")))]));
    page->ItemGridView->SelectedItems().Append(platform::Box(vm->ItemList()[size_t(IndexOf(QStringLiteral("data.bin")))]));
    ASSERT_EQ(vm->SelectedItems().size(), 2u);
    QDir().mkpath(Path(QStringLiteral("out2")));
    folderPicker.Script({Path(QStringLiteral("out2"))});
    pick(QStringLiteral("data.bin"), QStringLiteral("Extract"));
    ASSERT_TRUE(SpinUntil([&] { return folderPicker.Requests().size() == 2 && !vm->IsLongOperationActive(); }, 30000));
    SpinUntil([&] { return QDir(Path(QStringLiteral("out2"))).entryList(QDir::Files).size() == 2; }, 5000);
    QStringList both = QDir(Path(QStringLiteral("out2"))).entryList(QDir::Files);
    // entryList sorts by name unless told otherwise, so data.bin comes first although top.txt was
    // selected first.
    EXPECT_EQ(both, (QStringList{"data.bin", "top.txt"}));

    // Copy from the menu of a folder that is not selected: that folder alone, as a file manager
    // pastes it.
    QApplication::clipboard()->clear();
    pick(QStringLiteral("docs"), QStringLiteral("Copy to clipboard"));
    ASSERT_TRUE(SpinUntil([&] { return !ClipboardFileNames().isEmpty() && !vm->IsLongOperationActive(); }, 30000));
    // The folder is given as one item; the files inside it are not listed beside it.
    EXPECT_EQ(ClipboardFileNames(), QStringList{"docs"});
    EXPECT_TRUE(vm->SelectedItems().empty());

    // Delete from the menu of an entry that is not selected asks about that entry alone.
    page->EnableSelectionMode();
    // top.txt is selected while Delete is chosen on table.csv. By the time the question is on
    // screen the selection must be empty, which shows that the command is not about top.txt.
    page->ItemGridView->SelectedItems().Append(platform::Box(vm->ItemList()[size_t(IndexOf(QStringLiteral("top.txt")))]));
    pick(QStringLiteral("table.csv"), QStringLiteral("Delete"));
    ASSERT_TRUE(SpinUntil([] { return ContentDialog::Current() != nullptr; }));
    EXPECT_TRUE(vm->SelectedItems().empty());
    auto dialog = std::dynamic_pointer_cast<ContentDialog>(ContentDialog::Current());
    ASSERT_TRUE(dialog);
    // Hiding the dialog answers it with none of its buttons. The wait lets it go fully before the
    // listing is checked and the test ends.
    dialog->Hide();
    SpinUntil([] { return !ContentDialog::Current(); });
    EXPECT_GE(IndexOf(QStringLiteral("table.csv")), 0) << "nothing deleted without the confirmation";
}

// Switches between two themes with the bar in both states. While it is transparent the page has no
// background brush at all, which is why the checks are for null and not for a colour.
TEST_F(ArchivePageTest, TheCommandBarIsTransparentUnlessAskedAndThenFollowsTheTheme)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto themes = app->ThemeManager();
    ASSERT_TRUE(themes);
    ASSERT_GE(themes->Themes().size(), 2);
    themes->Theme(themes->Themes().at(0));
    EXPECT_TRUE(page->TransparentCommandBar());
    EXPECT_FALSE(page->CommandBarBackground());
    themes->Theme(themes->Themes().at(1));
    EXPECT_FALSE(page->CommandBarBackground()) << "left at its default it stays empty through theme changes";

    page->TransparentCommandBar(false);
    ASSERT_TRUE(page->CommandBarBackground());
    EXPECT_EQ(page->CommandBarBackground()->Color(), themes->AppBarBackgroundColor()->Color());
    // The same brush object must be on the command bar, not merely one of equal colour.
    EXPECT_EQ(std::dynamic_pointer_cast<media::SolidColorBrush>(page->CommandsBlock->Background()), page->CommandBarBackground());
    // The property is not set again after this change; the page has to follow the theme by itself.
    themes->Theme(themes->Themes().at(0));
    EXPECT_EQ(page->CommandBarBackground()->Color(), themes->AppBarBackgroundColor()->Color());
    page->TransparentCommandBar(true);
    EXPECT_FALSE(page->CommandBarBackground());
}

// Looks at the menu's items and at the painted picture, in two themes, with the order as it stands
// and after choosing another.
TEST_F(ArchivePageTest, TheSortMenuMarksTheChosenOrderOnTheThemesAccent)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto themes = app->ThemeManager();
    ASSERT_TRUE(themes);
    ASSERT_GE(themes->Themes().size(), 2);
    const auto openSortMenu = [&] {
        window->RunLayoutNow();
        testsupport::Click(page->SortAppBarButton);
        window->RunLayoutNow();
        return OpenMenu();
    };
    const auto rows = [&](const std::shared_ptr<MenuFlyoutPresenter>& menu) {
        std::vector<std::shared_ptr<MenuFlyoutItem>> items;
        // The cast gives null for an entry of another kind. It is kept in the list, so that
        // positions stay right, and is caught by the check in the loop.
        for (const auto& entry : menu->Items())
            items.push_back(std::dynamic_pointer_cast<MenuFlyoutItem>(entry));
        return items;
    };
    struct Case {
        int theme;
        QString pick; // the entry chosen before the menu is looked at (none: as it stands)
        int marked;
    };
    // The cases share one page and build on each other, so their order matters. The second one
    // chooses Size, the row at index 2; the third changes the theme, chooses nothing and expects
    // index 2 still to be marked.
    const Case cases[] = {{0, {}, 0}, {0, QStringLiteral("Size"), 2}, {1, {}, 2}, {1, QStringLiteral("Date modified"), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "theme " << c.theme << " marked " << c.marked);
        themes->Theme(themes->Themes().at(c.theme));
        // Read after the switch, so the expected colour belongs to the theme of this case.
        const QColor accent = themes->Theme()->AccentColor()->Color().ToQColor();
        if (!c.pick.isEmpty()) {
            // Choosing a row needs a menu of its own. The one examined below is opened afterwards,
            // when the new order is in effect.
            ASSERT_TRUE(openSortMenu());
            ASSERT_TRUE(PickFromOpenMenu(c.pick));
            window->RunLayoutNow();
        }
        auto menu = openSortMenu();
        ASSERT_TRUE(menu);
        const auto items = rows(menu);
        ASSERT_EQ(items.size(), 4u);
        for (size_t i = 0; i < items.size(); ++i) {
            ASSERT_TRUE(items[i]);
            ASSERT_TRUE(items[i]->Background());
            const QColor back = items[i]->Background()->ToQBrush().color();
            if (int(i) == c.marked) {
                EXPECT_EQ(back, accent) << i;
                EXPECT_TRUE(items[i]->Icon()) << "the direction's glyph stays";
                ASSERT_TRUE(items[i]->Foreground());
                EXPECT_GE(shell::contrast::Ratio(items[i]->Foreground()->ToQBrush().color(), accent), 4.5) << "readable on the accent";
            } else {
                // Unmarked rows have a background brush too, but a fully transparent one; the
                // check for a brush above applies to them as well.
                EXPECT_EQ(back.alpha(), 0) << i;
                EXPECT_FALSE(items[i]->Icon()) << i;
            }
        }
        // Painted: the right end of the marked row (past its text) is the accent.
        const auto& row = items[size_t(c.marked)];
        // Twelve units in from the right edge at half the row's height, turned from the row's
        // coordinates into the window's. Using this as a pixel position in the picture supposes
        // one pixel per window unit.
        const QPointF at = row->TransformToWindow().map(QPointF(row->ActualWidth() - 12, row->ActualHeight() / 2));
        const QString shot = ShotPath(QStringLiteral("sort_menu_check.png"));
        ASSERT_TRUE(window->Screenshot(shot));
        const QImage image(shot);
        ASSERT_FALSE(image.isNull());
        // rgb() leaves transparency out of the comparison, so colours alone are compared.
        EXPECT_EQ(image.pixelColor(at.toPoint()).rgb(), accent.rgb());
        // The next case clicks the sort button again and must find it without an open menu.
        menu->CloseMenu();
        window->RunLayoutNow();
    }
}

// Grid containers are reused for other entries when the listing changes. A container that served a
// folder must show a picture again once it serves a file, and this test goes back and forth to
// bring such reuse about.
TEST_F(ArchivePageTest, EveryFileShowsItsPictureAfterTheContainersServedOtherEntries)
{
    // Done before Navigate, so the pictures are made anew and none comes from an earlier test.
    ui_kit::UITools::SetTempThumbnailSource({});
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto vm = page->ViewModel();
    // The picture each file's container shows (none when it shows nothing).
    const auto shown = [&](const QString& name) -> QImage {
        window->RunLayoutNow();
        auto container = std::dynamic_pointer_cast<ContentControl>(page->ItemGridView->ContainerFromIndex(IndexOf(name)));
        if (!container)
            return {};
        auto root = std::dynamic_pointer_cast<Grid>(container->ContentTemplateRoot());
        if (!root || root->Children().Size() == 0)
            return {};
        auto image = std::dynamic_pointer_cast<Image>(root->Children().GetAt(0));
        if (!image || !image->IsShown() || !image->Source() || image->ActualWidth() <= 0)
            return {};
        return image->Source()->Picture();
    };
    const QStringList files{"data.bin", "photo.jpg", "report.pdf", "table.csv", "top.txt"};
    // Stops at the first file without a picture; SpinUntil asks again until none is missing.
    // Folders are not in the list.
    const auto allShown = [&] {
        for (const QString& name : files)
            if (shown(name).isNull())
                return false;
        return true;
    };
    ASSERT_TRUE(SpinUntil(allShown, 5000)) << "every file of the first listing has its picture";
    // Into a folder and back, twice: the containers of folders and of other entries serve the
    // files now.
    for (int round = 0; round < 2; ++round) {
        TapItem(QStringLiteral("docs"));
        ASSERT_TRUE(SpinUntil([&] { return page->TitleBlock->Text() == QStringLiteral("a.zip\\docs\\"); }));
        PageKey(VirtualKey::Back);
        ASSERT_TRUE(SpinUntil([&] { return page->TitleBlock->Text() == QStringLiteral("a.zip\\"); }));
        // The result is dropped on purpose: the loop after it checks each file by itself and names
        // the one that stayed empty and the round.
        SpinUntil(allShown, 3000);
        for (const QString& name : files)
            EXPECT_FALSE(shown(name).isNull()) << name.toStdString() << " after round " << round;
    }
}

// Takes one picture of the open sort menu per lightness. The menu must still be open when the
// picture is taken.
TEST_F(ArchivePageTest, SortMenuScreenshots)
{
    // In a light and a dark theme of the application's list: the accent is the theme's.
    auto themes = app->ThemeManager();
    ASSERT_TRUE(themes);
    window->Resize(1100, 700);
    for (const bool dark : {false, true}) {
        shell::ThemePtr chosen;
        for (const auto& t : themes->Themes())
            if (t->IsLight() != dark && !std::dynamic_pointer_cast<shell::SystemTheme>(t)) {
                chosen = t;
                break;
            }
        ASSERT_TRUE(chosen);
        themes->Theme(chosen);
        ui_kit::UITools::SetTempThumbnailSource({});
        ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
        // The page colour the main frame gives the pages in the application.
        page->ContentRoot->Background(chosen->BackgroundColor());
        auto vm = page->ViewModel();
        vm->SelectedSortingType(2);
        // Ascending in the light picture and descending in the dark one, so the two show both
        // directions.
        vm->Ascending(!dark);
        SpinUntil([&] {
            window->RunLayoutNow();
            // The index is looked up on each turn, as the sorting set above may move the entry. A
            // picture that does not arrive within the limit is no failure; the screenshot is then
            // taken without it.
            auto item = std::dynamic_pointer_cast<FileItem>(vm->ItemList()[size_t(IndexOf(QStringLiteral("photo.jpg")))]);
            return item && item->Image() && item->Image()->Picture().width() > 0;
        }, 3000);
        testsupport::Click(page->SortAppBarButton);
        window->RunLayoutNow();
        auto menu = OpenMenu();
        ASSERT_TRUE(menu);
        Screenshot(QStringLiteral("archive_page_sort_menu"), dark);
        menu->CloseMenu();
        window->RunLayoutNow();
        // Drops the page and leaves it, so the next round starts with a page made under the next
        // theme.
        page.reset();
        frame->Navigate(xaml_typename<Page>());
        window->RunLayoutNow();
    }
}

// Opens the panel with its button and compares the control with the view model's options, which
// must be the same object and not a copy.
TEST_F(ArchivePageTest, TheCompressionPanelShowsTheOptionsOfTheOpenArchive)
{
    ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
    auto vm = page->ViewModel();
    ASSERT_TRUE(vm->CompressionOptions()) << "a zip can be updated";
    page->CompressionOptionsAppBarButton->PerformClick();
    window->RunLayoutNow();
    ASSERT_TRUE(page->compressionOptionsPopup->IsOpen());
    EXPECT_EQ(page->CompressionOptionsControl->CompressionOptions(), vm->CompressionOptions());
    // Level, method, encryption and solid compression as the zip offers them, in the page's colours.
    auto control = page->CompressionOptionsControl;
    for (const char* name : {"CompressionLevelPanel", "CompressionMethodPanel", "EncryptionPanel"}) {
        auto part = control->FindName(QString::fromLatin1(name));
        ASSERT_TRUE(part) << name;
        EXPECT_EQ(part->Visibility(), Visibility::Visible) << name;
        // Being visible is not enough: a part that was never laid out would have no height.
        EXPECT_GT(part->ActualHeight(), 10) << name;
    }
    auto levels = std::dynamic_pointer_cast<ComboBox>(control->FindName(QStringLiteral("CompressionLevelComboBox")));
    ASSERT_TRUE(levels);
    // More than one level must be on offer, or there would be nothing to choose.
    EXPECT_GT(levels->Items().size(), 1);
    EXPECT_EQ(levels->SelectedItem().toString(), vm->CompressionOptions()->SelectedCompressionLevel());
    ASSERT_TRUE(control->ControlBackground());
    EXPECT_EQ(control->ControlBackground()->Color().A, 255) << "the panel hides the entries under it";
    page->compressionOptionsPopup->IsOpen(false);
}

// Takes the page in its main states, once per application theme. Each step undoes what it opened,
// since the next picture is of the same page.
TEST_F(ArchivePageTest, Screenshots)
{
    // Events processed after the first layout pass may change the page again, so a second pass
    // follows before the picture is taken. A picture that cannot be written is reported without
    // ending the test.
    const auto shot = [&](const QString& name, ApplicationTheme theme) {
        window->RunLayoutNow();
        QCoreApplication::processEvents();
        window->RunLayoutNow();
        const QString file = name + (theme == ApplicationTheme::Dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
        EXPECT_TRUE(window->Screenshot(ShotPath(file))) << file.toStdString();
    };
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        // Pictures as a fresh start makes them (the process-wide cache outlives the windows
        // and dispatchers of the tests before).
        ui_kit::UITools::SetTempThumbnailSource({});
        // The theme is set before the page is made, so the page comes up in it from the start.
        Application::Current()->RequestedTheme(theme);
        // The page colour the main frame gives the pages in the application.
        const QColor ground = theme::ColorsFor(theme).Background;
        window->Resize(1100, 700);
        ASSERT_TRUE(Navigate(QStringLiteral("a.zip")));
        // Alpha 255 makes the ground opaque.
        page->ContentRoot->Background(std::make_shared<media::SolidColorBrush>(
            platform::ui::Color{255, uint8_t(ground.red()), uint8_t(ground.green()), uint8_t(ground.blue())}));
        auto vm = page->ViewModel();
        // Let the entry pictures arrive.
        SpinUntil([&] {
            window->RunLayoutNow();
            auto item = std::dynamic_pointer_cast<FileItem>(vm->ItemList()[size_t(IndexOf(QStringLiteral("top.txt")))]);
            return item && item->Image() && item->Image()->Picture().width() > 0;
        }, 3000);
        shot(QStringLiteral("archive_page_root"), theme);

        TapItem(QStringLiteral("docs"));
        ASSERT_TRUE(SpinUntil([&] { return page->TitleBlock->Text() == QStringLiteral("a.zip\\docs\\"); }));
        // The condition is never true, so this is a plain pause of the full 200 milliseconds in
        // which the folder's entries can settle.
        SpinUntil([] { return false; }, 200);
        shot(QStringLiteral("archive_page_subfolder"), theme);
        // Back to the root, whose listing the selection below relies on.
        PageKey(VirtualKey::Back);

        page->EnableSelectionMode();
        page->SelectAppBarButton->IsChecked(true);
        // First index 2, length 3: the entries at 2, 3 and 4 of the eight at the root.
        page->ItemGridView->SelectRange(ItemIndexRange(2, 3));
        shot(QStringLiteral("archive_page_selection"), theme);

        // The delete confirmation for the selection.
        vm->DeleteCommand()->Execute({});
        ASSERT_TRUE(SpinUntil([] { return ContentDialog::Current() != nullptr; }));
        shot(QStringLiteral("archive_page_delete_confirmation"), theme);
        // Closes the question without confirming, so nothing is deleted and the later pictures
        // show the same entries. Escape is sent once the dialog has gone, and takes the page out
        // of selection mode.
        ContentDialog::Current()->Hide();
        SpinUntil([] { return !ContentDialog::Current(); });
        PageKey(VirtualKey::Escape);

        // The compression options.
        page->compressionOptionsPopup->IsOpen(true);
        shot(QStringLiteral("archive_page_compression_options"), theme);
        page->compressionOptionsPopup->IsOpen(false);

        // The progress of an extraction.
        ASSERT_TRUE(Await(vm->StartLongOperationAsync(BaseArchiveViewModel::LongOperationType::Extracting, true)));
        // No archive work stands behind this operation, so the progress stays at the values given
        // here while the picture is taken.
        vm->ChangeLongOperationProgress(100, 42);
        QCoreApplication::processEvents();
        shot(QStringLiteral("archive_page_progress"), theme);
        vm->StopLongOperation();

        // Narrow, with the overflow menu open.
        window->Resize(520, 700);
        // The new size may reach the window later than the call, so the test waits until its
        // bounds say 520 before it opens the overflow menu.
        ASSERT_TRUE(SpinUntil([&] {
            window->RunLayoutNow();
            return window->Bounds().Width == 520;
        }));
        page->CommandsBlock->IsOpen(true);
        shot(QStringLiteral("archive_page_narrow_overflow"), theme);
        page->CommandsBlock->IsOpen(false);

        page.reset();
        frame->Navigate(xaml_typename<Page>());
        window->RunLayoutNow();
    }
    // The requested theme belongs to the application and not to this window, so it is set back to
    // light for the tests that run afterwards.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
