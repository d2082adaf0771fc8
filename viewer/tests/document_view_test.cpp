// The document and data modes: real files of each format in a temporary folder loaded into the
// editor through a document entry, saving back, the save prompt driven by its keys and buttons,
// the error message of a document that cannot be read, and leaving while a load runs.
// Screenshots of a text file, an RTF and a DOCX in light and dark go to the build folder.
#include "viewer/DocumentView.h"

#include "platform/storage/StorageFile.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolTestSupport.h"
#include "tests/support/UiTestSupport.h"
#include "viewer/DocumentFormats.h"
#include "viewer/tests/support/FakeItems.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace viewer::documents;
using testsupport::SpinUntil;
using viewer::DocumentView;
using viewer::ViewerControlViewModel;

namespace {

// A document entry over a local file; its saves are counted and can be made to fail, and its
// content request can be held until the test lets it go.
class FakeDocument : public viewertests::FakeEntry, public viewer::IDocItem {
public:
    FakeDocument(QString name, QString file) : FakeEntry(name), file(std::move(file)) {}

    // With the gate set, the request is counted and then suspends until the test completes the
    // gate. The copy of the gate stays in the coroutine, so it lasts through the wait. The
    // returned file is the entry's own, so what the view saves lands in the file the test reads
    // back.
    QCoro::Task<platform::storage::StorageFilePtr> GetContentAsync() override
    {
        ++contentCalls;
        if (gate) {
            const auto wait = *gate;
            co_await wait.Task();
        }
        co_return platform::storage::StorageFile::GetFileFromPath(file);
    }
    // Counts the attempt and notes the path before it may fail, so a refused save also raises the
    // count. Since this is a coroutine, the exception reaches the caller through the awaited task
    // and not from the call itself.
    QCoro::Task<void> SaveAsync(platform::storage::StorageFilePtr tmpFile) override
    {
        ++saves;
        savedPath = tmpFile->Path();
        if (failSave)
            throw platform::PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("The archive is read-only."));
        co_return;
    }

    QString file;
    // Empty by default, which lets content requests through at once. Set it after the first load:
    // awaiting a load with the gate closed would never finish.
    std::optional<platform::threading::TaskCompletionSource<void>> gate;
    int contentCalls = 0;
    int saves = 0;
    bool failSave = false;
    QString savedPath;
};

class TextEntry : public viewertests::FakeEntry {
public:
    using FakeEntry::FakeEntry;
    // Hands out a copy, so the test can still compare the shown text with the entry's own
    // afterwards.
    QCoro::Task<QString> GetTextContentAsync() override { co_return QString(text); }
    QString text;
};

// Runs the event loop until a dialog is on screen or the time is up. After a timeout the result is
// whatever the last look found: null, or a dialog that exists but is not shown yet. Callers
// therefore check it before use.
std::shared_ptr<ContentDialog> WaitForDialog()
{
    std::shared_ptr<ContentDialog> dialog;
    SpinUntil([&] {
        dialog = ContentDialog::Current();
        return dialog && dialog->IsShown();
    }, 3000);
    return dialog;
}

// Expects the message as the first child of the dialog's panel. With any other layout, or no
// dialog, it returns an empty string, so the test fails on the text and not on a null pointer.
QString DialogText(const std::shared_ptr<ContentDialog>& dialog)
{
    if (!dialog)
        return {};
    auto panel = platform::Unbox<Panel>(dialog->Content());
    if (!panel || panel->Children().Size() == 0)
        return {};
    auto text = std::dynamic_pointer_cast<TextBlock>(panel->Children().GetAt(0));
    return text ? text->Text() : QString();
}

class DocumentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current window is shared by the whole process, so each test drops what the one
        // before it may have left and begins with a new one.
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(820, 560);
        viewModel = std::make_shared<ViewerControlViewModel>();
        view = std::make_shared<DocumentView>();
        view->ViewModel(viewModel);
        // An address made up for the tests; the test for unreadable documents looks for it in the
        // error message.
        view->ContactEmail = QStringLiteral("support@calvane.example");
        window->Content(view);
        window->Activate();
    }
    void TearDown() override
    {
        // Hiding one dialog can bring up another that was waiting, so this is done up to five
        // times, with a short turn of the event loop after each to let the next one appear.
        for (int i = 0; i < 5; ++i)
            if (auto d = ContentDialog::Current())
                d->Hide(), SpinUntil([] { return false; }, 20);
        // Dialogs are shared between tests too, so one still open or waiting here would answer the
        // next test's WaitForDialog.
        SpinUntil([] { return !ContentDialog::Current() && ContentDialog::WaitingCount() == 0; }, 2000);
        // The window lets go of the view before the view and the window are released.
        window->Content(nullptr);
        view.reset();
        window.reset();
        Window::ResetCurrent();
    }

    // Writes the bytes to a real file in the fixture's temporary folder, because the entry hands
    // out a file by its path. A second document of the same name overwrites the first.
    std::shared_ptr<FakeDocument> Document(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        testsupport::WriteFile(path, bytes);
        return std::make_shared<FakeDocument>(name, path);
    }
    void Load(const std::shared_ptr<FakeDocument>& doc)
    {
        testsupport::Await(view->LoadDoc(std::make_shared<viewer::DocItem>(doc)));
    }
    // Qt's toPlainText gives both paragraph ends and U+2028 as a line feed. Expected texts
    // therefore use "\n" for a line break inside a paragraph as well, and only the block model
    // tells the two apart.
    QString EditorText() const { return view->RichTextEditor()->Document()->toPlainText(); }

    QTemporaryDir dir;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewerControlViewModel> viewModel;
    std::shared_ptr<DocumentView> view;
};

QByteArray DocxBytes(const std::vector<DocumentBlock>& blocks) { return WriteDocx(blocks); }

DocumentBlock P(const QString& text, bool bold = false, bool italic = false, bool underline = false)
{
    DocumentBlock block;
    block.paragraph.runs.push_back(TextRun{text, bold, italic, underline});
    return block;
}

// Neighbouring runs in the mixed paragraph differ in style, so none can be joined on the way
// through DOCX and the editor, and the result can be compared with this list directly.
std::vector<DocumentBlock> SampleBlocks()
{
    auto table = std::make_shared<TextTable>();
    auto cell = [](const QString& t, bool b = false) { return std::vector<TextParagraph>{TextParagraph{{TextRun{t, b, false, false}}}}; };
    table->rows = {{cell(QStringLiteral("Entry"), true), cell(QStringLiteral("Size"), true)},
                   {cell(QStringLiteral("report.pdf")), cell(QStringLiteral("1.2 MB"))},
                   {cell(QStringLiteral("photo.jpg")), cell(QStringLiteral("830 KB"))}};
    DocumentBlock tableBlock;
    tableBlock.table = table;
    DocumentBlock mixed;
    mixed.paragraph.runs = {TextRun{QStringLiteral("Plain, "), false, false, false}, TextRun{QStringLiteral("bold"), true, false, false},
                            TextRun{QStringLiteral(", "), false, false, false}, TextRun{QStringLiteral("italic"), false, true, false},
                            TextRun{QStringLiteral(" and "), false, false, false}, TextRun{QStringLiteral("underlined"), false, false, true},
                            TextRun{QStringLiteral(" words.\tAfter a tab."), false, false, false}};
    return {P(QStringLiteral("Quarterly archive notes"), true), mixed, tableBlock, P(QStringLiteral("Signed: the archivist"), false, true)};
}

// Three paragraphs, the second with a \line inside. The final \par must not add an empty fourth
// one. Both the display test and the save test depend on this exact text, so a change here needs
// one in their expectations.
const QByteArray kRtf =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}{\\*\\generator Writer;}"
    "{\\b Release notes}\\par "
    "Version 2 reads {\\i RTF} with {\\ul underlines}, tabs\\tab and caf\\'e9 \\u8364?.\\line A second line.\\par "
    "{\\b\\i Bold italic} end.\\par}";

// The file goes to the current directory under a name such as viewer_document_rtf_dark.png. The
// short spin gives the view time to redraw in the new theme before the picture is taken. The view
// stays dark afterwards, also for the next document loaded into it.
void Screenshot(const std::shared_ptr<Window>& window, const std::shared_ptr<DocumentView>& view, const QString& name)
{
    for (auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        const bool dark = theme == ApplicationTheme::Dark;
        view->RequestedTheme(dark ? ElementTheme::Dark : ElementTheme::Light);
        SpinUntil([] { return false; }, 50);
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("viewer_document_%1_%2.png").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        EXPECT_TRUE(window->Screenshot(path)) << path.toStdString();
    }
}

} // namespace

TEST_F(DocumentViewTest, EachFormatShowsInTheEditor)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        DocumentFormat format;
    };
    // An empty text means the case is compared by blocks, since the DOCX holds a table. The mark
    // and the CR LF pairs of the text file must not show in the editor, but its last line end
    // does.
    const Case cases[] = {
        {"notes.txt", QByteArray("\xEF\xBB\xBFShopping list\r\n- bread\r\n- caf\xC3\xA9 beans\r\n"), QStringLiteral("Shopping list\n- bread\n- caf\u00e9 beans\n"), DocumentFormat::PlainText},
        {"notes.rtf", kRtf, QStringLiteral("Release notes\nVersion 2 reads RTF with underlines, tabs\tand caf\u00e9 \u20ac.\nA second line.\nBold italic end."), DocumentFormat::Rtf},
        {"notes.docx", DocxBytes(SampleBlocks()), QString(), DocumentFormat::Docx},
        // Word 97-2003, as LibreOffice writes it (no writer of its own here).
        {"notes.doc", testsupport::ReadFile(testsupport::TestDataPath(QStringLiteral("documents/sample.doc"))),
         QStringLiteral("First paragraph of the sample.\nPlain, bold, italic and underlined words.\nCaf\u00e9 na\u00efve \u03a9 \u2013 "
                        "\u4e2d\u6587 text.\nBefore\tafter a tab,\nthen a new line.\nLast line."),
         DocumentFormat::Doc},
    };
    // The same view takes all four documents in turn, so each load also has to replace what the
    // one before it left.
    for (const auto& c : cases) {
        auto doc = Document(QString::fromLatin1(c.name), c.bytes);
        Load(doc);
        EXPECT_EQ(view->RichTextEditor()->LoadedFormat(), c.format) << c.name;
        if (!c.text.isEmpty())
            EXPECT_EQ(EditorText().toStdString(), c.text.toStdString()) << c.name;
        else
            EXPECT_EQ(BlocksOf(*view->RichTextEditor()->Document()), SampleBlocks()) << c.name;
        EXPECT_FALSE(view->ProgressRingCtrl()->IsActive()) << c.name;
        // The entry is marked busy once and released once; a second pair or a missing release
        // would fail here.
        EXPECT_EQ(doc->retrievingChanges, std::vector<bool>({true, false})) << c.name;
        EXPECT_TRUE(viewModel->IsDoc());
        EXPECT_FALSE(viewModel->CanDelete());
        EXPECT_FALSE(view->RichTextEditor()->IsReadOnly()) << "editing is on by default";
        EXPECT_FALSE(ContentDialog::Current()) << c.name;
        Screenshot(window, view, QFileInfo(QString::fromLatin1(c.name)).suffix());
    }
}

TEST_F(DocumentViewTest, ADocumentThatCannotBeReadShowsTheMessageOnceAndStopsBeingBusy)
{
    // An RTF with groups left open, and a file with a zip signature but nothing usable after it.
    const QByteArray bad[] = {QByteArray("{\\rtf1 {\\b never closed"), QByteArray("PK\x03\x04garbage")};
    const char* names[] = {"broken.rtf", "broken.docx"};
    for (int i = 0; i < 2; ++i) {
        // A failed load turns editing off, so it is turned on again for each document. Without
        // this the second round would pass even if its own failure changed nothing.
        viewModel->IsDocEditable(true);
        auto doc = Document(QString::fromLatin1(names[i]), bad[i]);
        // The load finishes while its message is still open; it does not wait for the user to
        // close it.
        Load(doc);
        EXPECT_TRUE(view->RichTextEditor()->IsReadOnly()) << names[i];
        EXPECT_FALSE(viewModel->IsDocEditable()) << names[i];
        EXPECT_FALSE(view->ProgressRingCtrl()->IsActive()) << names[i];
        // The entry is not left marked busy after the failure.
        EXPECT_FALSE(doc->retrieving) << names[i];
        auto dialog = WaitForDialog();
        ASSERT_TRUE(dialog) << names[i];
        EXPECT_TRUE(DialogText(dialog).contains(QStringLiteral("support@calvane.example"))) << DialogText(dialog).toStdString();
        dialog->Hide();
        SpinUntil([] { return !ContentDialog::Current(); }, 2000);
        // Gives a second message time to come up, so that its absence below means something.
        SpinUntil([] { return false; }, 50);
        EXPECT_FALSE(ContentDialog::Current()) << "shown once";
    }
}

TEST_F(DocumentViewTest, SavingWritesTheSameFormatAndClearsModifiedOnlyAfterSuccess)
{
    auto doc = Document(QStringLiteral("edit.rtf"), kRtf);
    Load(doc);
    // Edits through a cursor on the editor's document, as typing would change it. The bold format
    // makes the added text a run of its own after the plain " end.".
    QTextCursor cursor(view->RichTextEditor()->Document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral(" Added."), bold);
    EXPECT_TRUE(view->IsContentModified);
    EXPECT_TRUE(view->HaveUnsavedChanges());

    // A save the entry refuses: the message, and the change still counts as unsaved.
    doc->failSave = true;
    // The refusal does not come out of Save as an exception: the await returns normally and the
    // error shows as a dialog.
    testsupport::Await(view->Save());
    EXPECT_TRUE(view->IsContentModified);
    EXPECT_FALSE(view->ProgressRingCtrl()->IsActive());
    auto dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    // The message has to be gone before the next save, so that nothing left over from the failure
    // is on screen.
    dialog->Hide();
    SpinUntil([] { return !ContentDialog::Current(); }, 2000);

    doc->failSave = false;
    testsupport::Await(view->Save());
    EXPECT_FALSE(view->IsContentModified);
    // The entry is given the same file it handed out for the load, so the file read next holds
    // what was saved.
    EXPECT_EQ(doc->savedPath, doc->file);
    const auto saved = ReadDocumentFile(doc->file);
    ASSERT_EQ(saved.blocks.size(), 3u);
    const auto& last = saved.blocks.back().paragraph.runs;
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), (TextRun{QStringLiteral(" Added."), true, false, false}));
    // The break inside the second paragraph must be saved as a line break. Had it become a
    // paragraph end, there would be four blocks and this text would stop at the euro sign.
    EXPECT_EQ(saved.blocks[1].paragraph.Text(), QStringLiteral("Version 2 reads RTF with underlines, tabs\tand caf\u00e9 \u20ac.\u2028A second line."));
}

TEST_F(DocumentViewTest, ASecondSaveWhileOneRunsDoesNothing)
{
    auto doc = Document(QStringLiteral("twice.txt"), QByteArray("text"));
    Load(doc);
    view->RichTextEditor()->Document()->setPlainText(QStringLiteral("changed"));
    // Set only after the load, so it is the save's content request that waits. The first save is
    // held there and is certain to be running when the second one starts.
    doc->gate.emplace();
    auto first = testsupport::Start(view->Save());
    auto second = testsupport::Start(view->Save());
    // The second save ends at once, without waiting for the first and without asking the entry for
    // its file.
    EXPECT_TRUE(second->done);
    doc->gate->TrySetResult();
    ASSERT_TRUE(SpinUntil([&] { return first->done; }));
    EXPECT_EQ(doc->saves, 1);
    EXPECT_EQ(doc->contentCalls, 2) << "one for the load, one for the save";
    QFile f(doc->file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The original was plain UTF-8 without a mark, so the saved bytes are the bare word.
    EXPECT_EQ(f.readAll(), QByteArray("changed"));
}

TEST_F(DocumentViewTest, ReadOnlyEditorHasNoUnsavedChanges)
{
    auto doc = Document(QStringLiteral("ro.txt"), QByteArray("text"));
    // Set before the load, so the document opens read-only from the start.
    viewModel->IsDocEditable(false);
    Load(doc);
    EXPECT_TRUE(view->RichTextEditor()->IsReadOnly());
    // A change made by code marks the content as modified even in a read-only editor.
    // HaveUnsavedChanges must still say no, and SaveIfNeeded must answer true, meaning the caller
    // may go on, without a prompt.
    view->RichTextEditor()->Document()->setPlainText(QStringLiteral("changed by code"));
    EXPECT_TRUE(view->IsContentModified);
    EXPECT_FALSE(view->HaveUnsavedChanges());
    EXPECT_TRUE(testsupport::Await(view->SaveIfNeeded()));
    EXPECT_FALSE(ContentDialog::Current());
}

TEST_F(DocumentViewTest, SavePromptAnswers)
{
    enum Answer { Enter, Escape, CancelButton };
    struct Case {
        Answer answer;
        bool goOn;
        int saves;
    };
    // Enter saves and goes on, Escape goes on without saving, and the cancel button neither saves
    // nor lets the caller leave. Each round has a new entry, so its count of saves starts at zero.
    const Case cases[] = {{Enter, true, 1}, {Escape, true, 0}, {CancelButton, false, 0}};
    for (const auto& c : cases) {
        auto doc = Document(QStringLiteral("prompt.txt"), QByteArray("text"));
        Load(doc);
        view->RichTextEditor()->Document()->setPlainText(QStringLiteral("changed"));
        ASSERT_TRUE(view->HaveUnsavedChanges());
        // Started and not awaited, because the task ends only once the dialog is answered further
        // down.
        auto asked = testsupport::Start(view->SaveIfNeeded());
        auto dialog = WaitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(DialogText(dialog).contains(QStringLiteral("prompt.txt")));
        if (c.answer == Enter)
            testsupport::Key(Qt::Key_Return);
        else if (c.answer == Escape)
            testsupport::Key(Qt::Key_Escape);
        else
            testsupport::Click(std::dynamic_pointer_cast<Button>(dialog->FindName(QStringLiteral("Command2"))));
        ASSERT_TRUE(SpinUntil([&] { return asked->done; }));
        ASSERT_FALSE(asked->error);
        EXPECT_EQ(*asked->value, c.goOn) << int(c.answer);
        EXPECT_EQ(doc->saves, c.saves) << int(c.answer);
        SpinUntil([] { return !ContentDialog::Current(); }, 2000);
        // Escape and the cancel button leave the change unsaved, so the mark is cleared by hand to
        // let the next round begin without a pending change.
        view->IsContentModified = false;
    }
}

TEST_F(DocumentViewTest, DataModeShowsTheEntrysTextOrNothing)
{
    auto entry = std::make_shared<TextEntry>(QStringLiteral("readme"));
    entry->text = QStringLiteral("Plain data of an entry");
    testsupport::Await(view->LoadData(std::make_shared<viewer::DataItem>(entry)));
    EXPECT_EQ(view->DataTextBlock()->Text(), entry->text);
    EXPECT_EQ(view->DataScrollViewer()->Visibility(), Visibility::Visible);
    EXPECT_TRUE(viewModel->IsData());

    // A second view and view model, so that an empty text cannot be confused with the first
    // entry's. The plain FakeEntry is given no text here, and loading it must end normally.
    auto view2 = std::make_shared<DocumentView>();
    view2->ViewModel(std::make_shared<ViewerControlViewModel>());
    auto silent = std::make_shared<viewertests::FakeEntry>(QStringLiteral("binary.bin"));
    testsupport::Await(view2->LoadData(std::make_shared<viewer::DataItem>(silent)));
    EXPECT_TRUE(view2->DataTextBlock()->Text().isEmpty());
}

TEST_F(DocumentViewTest, LeavingCancelsARunningLoadBeforeWaitingForIt)
{
    // Large enough that the parse is still running when the view is left.
    QByteArray big = "{\\rtf1 ";
    // Each repeat is 33 bytes, so the document comes to about 6.6 million bytes in 200000
    // paragraphs.
    for (int i = 0; i < 200000; ++i)
        big += "{\\b word} and {\\i more} text\\par ";
    big += "}";
    auto doc = Document(QStringLiteral("big.rtf"), big);
    auto load = testsupport::Start(view->LoadDoc(std::make_shared<viewer::DocItem>(doc)));
    // Waits until the load is under way and the entry is marked busy. Leaving any earlier might
    // cancel a load that had not begun, which would prove nothing.
    ASSERT_TRUE(SpinUntil([&] { return view->IsLoading() && doc->retrieving; }));
    auto leave = testsupport::Start(view->UnloadAsync());
    ASSERT_TRUE(SpinUntil([&] { return leave->done; }, 20000));
    // The load must have ended by the time leaving has, so no load is still running that could
    // touch the view afterwards.
    EXPECT_TRUE(load->done) << "leaving waits for the load";
    EXPECT_FALSE(leave->error);
    // The load ended cancelled: nothing was put into the editor and no message came.
    EXPECT_NE(view->RichTextEditor()->LoadedFormat(), DocumentFormat::Rtf);
    EXPECT_TRUE(EditorText().isEmpty());
    // A late error message would need the event loop to appear, so it gets a moment before the
    // check.
    SpinUntil([] { return false; }, 50);
    EXPECT_FALSE(ContentDialog::Current());
}
