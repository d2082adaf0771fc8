// The search results page in the application's main frame over a real zip: the result states
// and the progress ring, a search without a query, a failing search reported with the ring
// stopped, the keys and the back request, clicks on results (the viewer, an application, only a
// toggle in selection mode), the archive page's search box leading here; screenshots in light
// and dark with results, with none and during a search.
#include "support/WorkspaceTestSupport.h"

#include "platform/xaml/Theme.h"
#include "platform/xaml/controls/Frame.h"
#include "platform/xaml/media/Brush.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "shell/MainFrame.h"
#include "shell/MainPage.h"
#include "shell/Theme.h"
#include "shell/ThemeManager.h"
#include "tests/support/UiTestSupport.h"
#include "workspace/ArchivePage.h"
#include "workspace/NavigationData.h"
#include "workspace/SearchResultsPage.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeData>

using namespace wstest;
using namespace workspace;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;

namespace {



// Opens a zip of ten small files and creates the main frame over it. Search fills page, and the
// helpers that read names, click or send keys all work on that member, so a test has to call
// Search, or set page itself, before using them.
class SearchResultsPageTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        workspace::Install();
        Python(QStringLiteral("import zipfile\n"
                              "z=zipfile.ZipFile('a.zip','w',zipfile.ZIP_DEFLATED)\n"
                              "for n in ['docs/readme.txt','docs/img/p.png','docs/img/q.png','docs/notes.md','music/song.mp3',"
                              "'src/main.cpp','top.txt','report.pdf','data.bin','src/data2.bin']:\n"
                              "  z.writestr(n,'content of '+n)\n"
                              "z.close()\n"));
        // The archive is opened before the frame exists, so the pages find it in place when the
        // tests navigate to them.
        archive = Open(QStringLiteral("a.zip"));
        frame = app->CreateMainFrame()->FrameWindow();
        window->RunLayoutNow();
    }
    void TearDown() override
    {
        // The page, the frame and the archive are let go in that order, before the base fixture
        // takes down what they were built on.
        page.reset();
        frame.reset();
        archive.reset();
        WorkspaceTest::TearDown();
    }

    // Navigates the main frame to the results page with `parameter` and waits for the search.
    std::shared_ptr<SearchResultsPage> Search(const QVariant& parameter)
    {
        frame->Navigate(xaml_typename<shell::standins::SearchResultsPage>(), parameter);
        page = std::dynamic_pointer_cast<SearchResultsPage>(frame->CurrentPage());
        EXPECT_TRUE(page) << "the shell's search results type makes the workspace's page";
        if (!page)
            return nullptr;
        // The navigation itself starts the search, so the helper only waits for it to end and then
        // lays the window out, leaving grid and states ready to be checked.
        EXPECT_TRUE(SpinUntil([&] { return !page->IsSearching(); }));
        window->RunLayoutNow();
        return page;
    }
    QStringList Names() const
    {
        // The names come in the order of the view model's list. IndexOf uses a position in it as
        // the index of a grid container too, so the two must have the same order.
        QStringList names;
        for (const auto& item : page->ViewModel()->ResultList())
            names << item->Name();
        return names;
    }
    // Compares whole names with their case and gives -1 for a name that is not among the results.
    int IndexOf(const QString& name) const { return int(Names().indexOf(name)); }
    // Raises the tap on the result's container directly, without a mouse event, then processes
    // pending events so that work queued by the tap gets a turn. The assertion only leaves this
    // helper: the calling test runs on after a failure.
    void Click(const QString& name)
    {
        window->RunLayoutNow();
        auto container = page->resultsGridView->ContainerFromIndex(IndexOf(name));
        ASSERT_TRUE(container) << name.toStdString();
        input::TappedRoutedEventArgs tap;
        container->RaiseTapped(tap);
        QCoreApplication::processEvents();
        window->RunLayoutNow();
    }
    void RightClick(const QString& name)
    {
        window->RunLayoutNow();
        auto container = page->resultsGridView->ContainerFromIndex(IndexOf(name));
        ASSERT_TRUE(container) << name.toStdString();
        // Unlike Click, this sends a right button click at a point inside the container, so it
        // takes the ordinary input path.
        testsupport::ClickAt(container, {30, 20}, Qt::RightButton);
        window->RunLayoutNow();
    }
    // A right click on the page outside the results.
    void RightClickPage()
    {
        window->RunLayoutNow();
        // The point lies 20 in from the bottom right corner. It only counts as outside while the
        // results are too few to reach that far, which holds for the small archive.
        testsupport::ClickAt(page->ContentRoot, {page->ContentRoot->ActualWidth() - 20, page->ContentRoot->ActualHeight() - 20},
                             Qt::RightButton);
        window->RunLayoutNow();
    }
    QStringList OpenMenuTexts()
    {
        auto menu = OpenMenu();
        // The placeholder makes a missing menu fail as a readable list comparison instead of a
        // null access.
        return menu ? MenuTexts(menu) : QStringList{QStringLiteral("no menu")};
    }
    void CloseMenu()
    {
        if (auto menu = OpenMenu())
            menu->CloseMenu();
        window->RunLayoutNow();
    }
    // Hands the key to the page's own handler, whatever has the focus, and returns whether the
    // page marked it handled. The event carries only the key, so a modifier has to be set on the
    // core window beforehand.
    bool PageKey(VirtualKey key)
    {
        input::KeyRoutedEventArgs e;
        e.Key(key);
        page->DoKeyDown(e);
        window->RunLayoutNow();
        return e.Handled();
    }

    std::shared_ptr<ArchiveViewModel> archive;
    std::shared_ptr<Frame> frame;
    std::shared_ptr<SearchResultsPage> page;
};

} // namespace

TEST_F(SearchResultsPageTest, ResultStatesFollowEachSearch)
{
    // The pattern is in upper case and the files are in lower case, so this also checks that case
    // is ignored all the way through the page.
    ASSERT_TRUE(Search(QStringLiteral("*.PNG")));
    EXPECT_EQ(page->ResultState(), QStringLiteral("ResultsFound"));
    EXPECT_FALSE(page->SearchProgressRing->IsActive());
    EXPECT_EQ(Names(), (QStringList{"p.png", "q.png"}));
    EXPECT_EQ(page->queryText->Text(), QString(u"\u201C*.PNG\u201D"_qs));
    EXPECT_EQ(page->resultsGridView->Visibility(), Visibility::Visible);
    EXPECT_EQ(page->noResultsTextBlock->Visibility(), Visibility::Collapsed);
    EXPECT_TRUE(page->resultsGridView->ContainerFromIndex(1)) << "the results are in the grid";

    ASSERT_TRUE(Search(QStringLiteral("nothing*here")));
    EXPECT_EQ(page->ResultState(), QStringLiteral("NoResultsFound"));
    EXPECT_FALSE(page->SearchProgressRing->IsActive());
    EXPECT_EQ(page->resultsGridView->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(page->noResultsTextBlock->Visibility(), Visibility::Visible);

    // A navigation that carries no text searches for nothing.
    ASSERT_TRUE(Search(QVariant(42)));
    EXPECT_EQ(page->ResultState(), QStringLiteral("NoResultsFound"));
    EXPECT_TRUE(Names().isEmpty());
    EXPECT_EQ(page->queryText->Text(), QString(u"\u201C\u201D"_qs));
    EXPECT_TRUE(messages.empty());
}

TEST_F(SearchResultsPageTest, AFailingSearchIsReportedAndTheRingStops)
{
    // Replaces the folder on screen with one whose listing throws, so the search fails after it
    // has started.
    app->CurrentArchiveFolder(std::make_shared<FailingFolder>());
    ASSERT_TRUE(Search(QStringLiteral("*")));
    EXPECT_FALSE(page->SearchProgressRing->IsActive());
    EXPECT_EQ(page->ResultState(), QStringLiteral("NoResultsFound"));
    // The message gets a wait of its own, since it may arrive after the search has already counted
    // as finished.
    ASSERT_TRUE(SpinUntil([&] { return !messages.empty(); }));
    EXPECT_TRUE(messages.front().text.contains(QStringLiteral("the listing failed"))) << messages.front().text.toStdString();
}

TEST_F(SearchResultsPageTest, EscapeAndTheBackRequestGoBack)
{
    ASSERT_TRUE(Search(QStringLiteral("*.txt")));
    // Read after the navigation, so it includes the entry for the main page. Were Escape acted on
    // twice, the depth would drop by two.
    const int depth = frame->BackStackDepth();
    EXPECT_TRUE(PageKey(VirtualKey::Escape)) << "Escape is marked handled";
    EXPECT_EQ(frame->BackStackDepth(), depth - 1) << "one press goes back once";
    EXPECT_TRUE(std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()));

    ASSERT_TRUE(Search(QStringLiteral("*.txt")));
    platform::ui::core::BackRequestedEventArgs back;
    // Raised by hand in place of the system's back button; a handled flag tells other listeners
    // that the page has taken the request.
    platform::ui::core::SystemNavigationManager::GetForCurrentView()->BackRequested.Raise(nullptr, back);
    EXPECT_TRUE(back.Handled());
    EXPECT_TRUE(std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()));

    // With nowhere to go back to, the request is left to others.
    ASSERT_TRUE(Search(QStringLiteral("*.txt")));
    // Emptying the history leaves the page nowhere to go, so it must neither claim the request nor
    // change.
    frame->BackStack().clear();
    platform::ui::core::BackRequestedEventArgs stuck;
    platform::ui::core::SystemNavigationManager::GetForCurrentView()->BackRequested.Raise(nullptr, stuck);
    EXPECT_FALSE(stuck.Handled());
    EXPECT_EQ(frame->CurrentPage(), page);
}

TEST_F(SearchResultsPageTest, AClickOpensAResultAndOnlyTogglesInSelectionMode)
{
    ASSERT_TRUE(Search(QStringLiteral("*")));
    // A file the viewer shows: the viewer with the results of the same kind it shows, once the
    // items are the viewer's; never an application.
    const auto picture = page->ViewModel()->ResultList()[size_t(IndexOf(QStringLiteral("q.png")))];
    // The type of the item decides which branch is checked: only an item with the viewer's
    // interface can be opened there.
    const bool viewable = std::dynamic_pointer_cast<viewer::IItem>(picture) != nullptr;
    Click(QStringLiteral("q.png"));
    if (viewable) {
        ASSERT_TRUE(SpinUntil([&] { return frame->CurrentSourcePageType() == xaml_typename<shell::standins::ViewerPage>(); }));
        auto data = platform::Unbox<NavigationData>(frame->CurrentParameter());
        ASSERT_TRUE(data);
        EXPECT_EQ(data->SelectedItem->Name(), QStringLiteral("q.png"));
        QStringList shown;
        for (const auto& item : data->Items)
            shown << item->Name();
        // Of the ten results only the two pictures are handed to the viewer, in result order, with
        // the clicked one as the selected item.
        EXPECT_EQ(shown, (QStringList{"p.png", "q.png"}));
        frame->GoBack();
        // Going back may build the page anew and search again, so the member is fetched from the
        // frame once more and the search awaited before the next click.
        page = std::dynamic_pointer_cast<SearchResultsPage>(frame->CurrentPage());
        ASSERT_TRUE(page);
        ASSERT_TRUE(SpinUntil([&] { return !page->IsSearching(); }));
        window->RunLayoutNow();
    } else {
        // The condition is never true, so this simply runs the event loop for 300 ms, giving a
        // wrong launch or navigation time to show itself.
        SpinUntil([] { return false; }, 300);
        EXPECT_EQ(frame->CurrentPage(), page);
    }
    EXPECT_TRUE(fileOpener.Launched().isEmpty());

    // Any other file: offered to an application the user picks.
    Click(QStringLiteral("data2.bin"));
    ASSERT_TRUE(SpinUntil([&] { return !fileOpener.Launched().isEmpty(); }));
    // Only the end of the path is compared, as the file is extracted from the archive to a place
    // the test does not choose.
    EXPECT_TRUE(fileOpener.Launched().front().path.endsWith(QStringLiteral("data2.bin")));
    EXPECT_TRUE(fileOpener.Launched().front().displayApplicationPicker);

    // In selection mode a click selects and opens nothing.
    page->EnableSelectionMode();
    EXPECT_TRUE(page->SelectAppBarButton->IsChecked().toBool());
    Click(QStringLiteral("data.bin"));
    SpinUntil([] { return false; }, 300);
    // The one launch is still that of data2.bin from the step before.
    EXPECT_EQ(fileOpener.Launched().size(), 1);
    ASSERT_EQ(page->ViewModel()->SelectedItems().size(), 1u);
    EXPECT_EQ(page->ViewModel()->SelectedItems().front()->Name(), QStringLiteral("data.bin"));
}

TEST_F(SearchResultsPageTest, RightClicksAndTheMenuKeysOpenTheMenusOfResultsAndOfThePage)
{
    ASSERT_TRUE(Search(QStringLiteral("*.bin")));
    ASSERT_EQ(Names(), (QStringList{"data.bin", "data2.bin"}));
    // The expected menu of a result outside the selection. Separators read as "-", and in the
    // page's menus below a disabled entry carries "(off)".
    const QStringList unselected{"Select", "-", "Copy to clipboard", "Extract", "-", "Open", "Open with"};
    RightClick(QStringLiteral("data.bin"));
    EXPECT_EQ(OpenMenuTexts(), unselected) << "a result's menu has no delete";
    CloseMenu();
    EXPECT_TRUE(fileOpener.Launched().isEmpty()) << "the right click opened nothing";

    // Outside the results: the page's menu; nothing selected, so nothing to clear.
    RightClickPage();
    EXPECT_EQ(OpenMenuTexts(), (QStringList{"Clear selection (off)", "Select all", "-", "Extract all"}));
    CloseMenu();

    // With every result selected there is nothing more to select.
    page->SelectAll();
    window->RunLayoutNow();
    ASSERT_EQ(page->ViewModel()->SelectedItems().size(), 2u);
    RightClickPage();
    EXPECT_EQ(OpenMenuTexts(), (QStringList{"Clear selection", "Select all (off)", "-", "Extract all"}));
    CloseMenu();

    // The menu key opens the focused result's menu, Shift+F10 too; a selected one offers to
    // unselect it.
    page->resultsGridView->Focus(IndexOf(QStringLiteral("data2.bin")), FocusState::Programmatic);
    EXPECT_TRUE(PageKey(VirtualKey::Application));
    QStringList selected = unselected;
    selected.front() = QStringLiteral("Unselect");
    EXPECT_EQ(OpenMenuTexts(), selected);
    CloseMenu();
    // The selection is undone so that the Shift+F10 half starts from an unselected result and
    // expects "Select" again.
    page->ClearSelection();
    page->DisableSelectionMode();
    page->resultsGridView->Focus(IndexOf(QStringLiteral("data.bin")), FocusState::Programmatic);
    // Shift is held in the core window's key state around the key, and let go straight after so
    // that the later steps do not run with it down.
    window->CoreWindow()->SetKeyDown(VirtualKey::Shift, true);
    EXPECT_TRUE(PageKey(VirtualKey::F10));
    window->CoreWindow()->SetKeyDown(VirtualKey::Shift, false);
    EXPECT_EQ(OpenMenuTexts(), unselected);
    CloseMenu();

    // A search that found nothing still has the page's menu, with nothing to extract.
    ASSERT_TRUE(Search(QStringLiteral("no*such")));
    RightClickPage();
    EXPECT_EQ(OpenMenuTexts(), (QStringList{"Clear selection (off)", "Select all (off)", "-", "Extract all (off)"}));
    CloseMenu();
}

TEST_F(SearchResultsPageTest, MenuEntriesActOnTheirResultOrOnTheSelection)
{
    // The pattern needs a dot somewhere in the name. All ten files have one, so this lists
    // everything.
    ASSERT_TRUE(Search(QStringLiteral("*.*")));
    auto vm = page->ViewModel();
    // Opens the menu of the named result, or the page's menu for an empty name, and picks the
    // entry with the given text. A failure prints the entries of the menu that is open.
    const auto pick = [&](const QString& name, const QString& text) {
        if (name.isEmpty())
            RightClickPage();
        else
            RightClick(name);
        EXPECT_TRUE(PickFromOpenMenu(text)) << text.toStdString() << " in " << OpenMenuTexts().join(',').toStdString();
        window->RunLayoutNow();
    };
    // Select and Unselect from the menu.
    pick(QStringLiteral("notes.md"), QStringLiteral("Select"));
    // Picking "Select" also switches the grid to multiple selection, which is what lets the second
    // pick add to the first.
    EXPECT_EQ(page->resultsGridView->SelectionMode(), ListViewSelectionMode::Multiple);
    pick(QStringLiteral("top.txt"), QStringLiteral("Select"));
    ASSERT_EQ(vm->SelectedItems().size(), 2u);
    pick(QStringLiteral("notes.md"), QStringLiteral("Unselect"));
    ASSERT_EQ(vm->SelectedItems().size(), 1u);

    // Copy from a result that is not selected: that result alone, as files a file manager pastes.
    QApplication::clipboard()->clear();
    // top.txt is still selected at this point while main.cpp is not, so the copy must not take the
    // selection along.
    pick(QStringLiteral("main.cpp"), QStringLiteral("Copy to clipboard"));
    ASSERT_TRUE(SpinUntil([&] { return !ClipboardFileNames().isEmpty() && !vm->IsLongOperationActive(); }, 30000));
    EXPECT_EQ(ClipboardFileNames(), QStringList{"main.cpp"});
    EXPECT_TRUE(vm->SelectedItems().empty()) << "the selection made way for the one result";

    // Extract from a selected result: the whole selection.
    page->EnableSelectionMode();
    // Adds to the grid's own selection, boxed as the grid holds its items. The copy left the
    // selection empty, so it is now exactly these two.
    page->resultsGridView->SelectedItems().Append(platform::Box(vm->ResultList()[size_t(IndexOf(QStringLiteral("q.png")))]));
    page->resultsGridView->SelectedItems().Append(platform::Box(vm->ResultList()[size_t(IndexOf(QStringLiteral("report.pdf")))]));
    // The answer is scripted before the pick, since extracting asks for a folder at once. The
    // picker's requests add up over the test: one here, two after "Extract all".
    folderPicker.Script({Path(QStringLiteral("out"))});
    pick(QStringLiteral("report.pdf"), QStringLiteral("Extract"));
    ASSERT_TRUE(SpinUntil([&] { return folderPicker.Requests().size() == 1 && !vm->IsLongOperationActive(); }, 30000));
    // The result of this wait is not checked; the comparison below reports which files are
    // missing. q.png lies in docs/img in the archive but is written directly into the folder.
    SpinUntil([&] { return QDir(Path(QStringLiteral("out"))).entryList(QDir::Files).size() == 2; }, 5000);
    EXPECT_EQ(QDir(Path(QStringLiteral("out"))).entryList(QDir::Files), (QStringList{"q.png", "report.pdf"}));

    // Extract all from the page's menu: every result, straight into the chosen folder.
    page->ClearSelection();
    page->DisableSelectionMode();
    QDir().mkpath(Path(QStringLiteral("all")));
    folderPicker.Script({Path(QStringLiteral("all"))});
    pick(QString(), QStringLiteral("Extract all"));
    ASSERT_TRUE(SpinUntil([&] { return folderPicker.Requests().size() == 2 && !vm->IsLongOperationActive(); }, 30000));
    QStringList written;
    // The folder is listed afresh on each turn until it holds as many files as there are results.
    // Paths are taken relative to it, so a file put in a subfolder would read "docs/readme.txt"
    // and fail the comparison with the plain names.
    SpinUntil([&] {
        written.clear();
        QDirIterator it(Path(QStringLiteral("all")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            written << QDir(Path(QStringLiteral("all"))).relativeFilePath(it.next());
        written.sort();
        return written.size() == Names().size();
    }, 5000);
    QStringList expected = Names();
    // Both lists are sorted because the directory is not read in result order.
    expected.sort();
    EXPECT_EQ(written, expected) << written.join(',').toStdString();
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? std::string() : messages.front().text.toStdString());
}

TEST_F(SearchResultsPageTest, TheArchivePageSearchBoxLeadsHere)
{
    auto mainPage = std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage());
    ASSERT_TRUE(mainPage);
    // This page is made on its own and never shown in the frame, yet its search has to navigate
    // the application's main frame.
    auto archivePage = std::make_shared<ArchivePage>();
    // Selection mode is switched on to tell the two cases apart: an empty query must leave it on,
    // a real one switches it off.
    archivePage->ViewModel()->IsSelectionOn(true);
    // The box opens from its button and takes the focus; it closes from the button again.
    EXPECT_EQ(archivePage->controlsSearchBox->Visibility(), Visibility::Collapsed);
    archivePage->CompactSearchButton_Click();
    EXPECT_EQ(archivePage->controlsSearchBox->Visibility(), Visibility::Visible);
    EXPECT_EQ(archivePage->CompactSearchButton->Visibility(), Visibility::Collapsed);
    archivePage->CompactSearchButton_Click();
    EXPECT_EQ(archivePage->controlsSearchBox->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(archivePage->CompactSearchButton->Visibility(), Visibility::Visible);

    // An empty query does nothing.
    archivePage->controlsSearchBox_QuerySubmitted(QString());
    EXPECT_EQ(frame->CurrentPage(), mainPage);
    EXPECT_TRUE(archivePage->ViewModel()->IsSelectionOn());

    archivePage->controlsSearchBox->Text(QStringLiteral("*.md"));
    // Submits through the box itself and not by calling the page's handler, so the connection
    // between the two is tested as well.
    archivePage->controlsSearchBox->SubmitQuery();
    EXPECT_FALSE(archivePage->ViewModel()->IsSelectionOn());
    EXPECT_TRUE(archivePage->controlsSearchBox->Text().isEmpty());
    // Stored in the fixture's member because Names reads the results from there.
    page = std::dynamic_pointer_cast<SearchResultsPage>(frame->CurrentPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(SpinUntil([&] { return !page->IsSearching(); }));
    EXPECT_EQ(Names(), QStringList{"notes.md"});
}

TEST_F(SearchResultsPageTest, Screenshots)
{
    const auto shot = [&](const QString& name, ApplicationTheme theme) { Screenshot(name, theme == ApplicationTheme::Dark); };
    // The hundred thousand empty entries make the search last long enough to be caught running.
    // They are spread over 100 folders: number 205 becomes photos/005/IMG_000205.jpg.
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('big.zip','w')\n"
                          "for i in range(100000): z.writestr('photos/%03d/IMG_%06d.jpg' % (i % 100, i), '')\n"
                          "z.close()\n"));
    // The large archive is opened first and a.zip last, so the small one is current when the loop
    // begins.
    auto big = Open(QStringLiteral("big.zip"));
    archive = Open(QStringLiteral("a.zip"));
    window->Resize(1100, 700);
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        // The application's own themes: the page shows over the main frame's background.
        for (const auto& t : app->ThemeManager()->Themes()) {
            // Takes the first theme of the wanted lightness that is neither the system's nor the
            // snow one. If none fits, the theme stays as it was and the assertion after the loop
            // catches a wrong lightness.
            if (t->IsLight() == (theme == ApplicationTheme::Light) && t->Name() != QLatin1String("SystemTheme") &&
                t->Name() != shell::MainFrame::SnowThemeName) {
                app->ThemeManager()->Theme(t);
                break;
            }
        }
        ASSERT_EQ(app->ThemeManager()->IsThemeLight(), theme == ApplicationTheme::Light);
        ASSERT_TRUE(Search(QStringLiteral("*")));
        auto vm = page->ViewModel();
        // Waits up to three seconds for the first result's picture to load so that the shot is not
        // taken with blank items. The outcome is not checked: without a picture the shot is still
        // taken.
        SpinUntil([&] {
            window->RunLayoutNow();
            auto item = std::dynamic_pointer_cast<FileItem>(vm->ResultList()[0]);
            return item && item->Image() && item->Image()->Picture().width() > 0;
        }, 3000);
        shot(QStringLiteral("search_results"), theme);
        // The menus of a result and of the page.
        RightClick(QStringLiteral("report.pdf"));
        EXPECT_TRUE(OpenMenu());
        shot(QStringLiteral("search_results_item_menu"), theme);
        CloseMenu();
        RightClickPage();
        EXPECT_TRUE(OpenMenu());
        shot(QStringLiteral("search_results_page_menu"), theme);
        CloseMenu();

        ASSERT_TRUE(Search(QStringLiteral("no*such?name")));
        shot(QStringLiteral("search_results_none"), theme);

        // During a search of a larger archive: the first results are in, the ring still turns.
        auto small = app->ArchiveModel();
        auto folder = app->CurrentArchiveFolder();
        app->ArchiveModel(big->Model());
        app->CurrentArchiveFolder(big->CurrentFolder());
        // Navigates directly, as Search would wait until the ring has stopped.
        frame->Navigate(xaml_typename<shell::standins::SearchResultsPage>(), QStringLiteral("*"));
        page = std::dynamic_pointer_cast<SearchResultsPage>(frame->CurrentPage());
        ASSERT_TRUE(page);
        // The second condition ends the wait if the search finishes early; the check on the next
        // line then fails at once instead of after a timeout.
        ASSERT_TRUE(SpinUntil([&] { return page->ViewModel()->ResultCount() > 20 || !page->IsSearching(); }));
        EXPECT_TRUE(page->IsSearching());
        shot(QStringLiteral("search_results_searching"), theme);
        // The search is left to finish before the small archive is put back, so none is still
        // walking the large one in the next pass.
        ASSERT_TRUE(SpinUntil([&] { return !page->IsSearching(); }, 60000));
        app->ArchiveModel(small);
        app->CurrentArchiveFolder(folder);
    }
    // The requested theme is shared by the whole program, so it goes back to light for the tests
    // that follow.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
