// Opening entries of a real archive in the viewer: clicking a picture, a song or a video shows it
// in the viewer page among the other entries of its kind (and only those), and leaving the
// viewer deletes every temporary copy the viewer extracted. A text file and a word-processing
// document show their text, and leaving deletes their copies too; the picture or document on
// show can be printed while it is shown and no longer once the viewer is left. Screenshots of
// both documents in the application's frame in the light and dark themes.
#include "support/WorkspaceTestSupport.h"

#include "platform/appmodel/Activation.h"
#include "platform/graphics/printing/PrintManager.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/xaml/controls/Frame.h"
#include "shell/MainFrame.h"
#include "shell/MainPage.h"
#include "shell/ThemeManager.h"
#include "viewer/tests/support/Themes.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerPage.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QTextDocument>

using namespace wstest;
using namespace workspace;

namespace {

// Builds on the workspace fixture: SetUp starts the application in the base's window and opens a
// freshly written archive in vm, then each test launches an entry through vm and reads the result
// from whatever page frame shows. vm and frame are the two ends of every test. Nothing calls the
// viewer page into being directly.
class ViewerNavigationTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        // The base goes first because the lines below need its scratch folder, its window and its
        // application object.
        WorkspaceTest::SetUp();
        // Set before a page exists, so that playback in these tests needs no sound device.
        platform::xaml::controls::MediaElement::SetAudioOutput(QStringLiteral("null"));
        workspace::Install();
        viewer::Install();
        // Starts the application as a fresh launch, with no arguments and no earlier state. The
        // main frame is fetched right after this call.
        app->Activate(std::make_shared<platform::appmodel::activation::LaunchActivatedEventArgs>(
            QString(), platform::appmodel::activation::ApplicationExecutionState::NotRunning));
        frame = app->MainFrame()->FrameWindow();
        // The start page may arrive after Activate returns. Waiting for it gives the viewer a page
        // to go back to.
        ASSERT_TRUE(SpinUntil([&] { return frame->CurrentPage() != nullptr; }, 3000));
        // One image is refilled and saved three times: a.png and c.png are red, b.png is blue. A
        // pixel is therefore enough to tell b.png from its neighbours.
        QImage picture(80, 60, QImage::Format_RGB32);
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            picture.fill(QColor(QString::fromLatin1(name).startsWith(QLatin1Char('b')) ? Qt::blue : Qt::red));
            ASSERT_TRUE(picture.save(Path(QString::fromLatin1(name))));
        }
        // Stays empty without ffmpeg. The script then closes the archive without any songs, and
        // the song test skips itself on the same condition.
        QString songs;
        if (testsupport::MediaSamples::HaveFfmpeg()) {
            QString why;
            ASSERT_TRUE(testsupport::MediaSamples::Make(&why)) << why.toStdString();
            // A single arg() call replaces both %1 markers, so one.wav and two.wav are the same
            // tone stored under two names. The raw Python strings keep backslashes in the path as
            // they are.
            songs = QStringLiteral("z.write(r'%1','one.wav'); z.write(r'%1','two.wav')\n").arg(testsupport::MediaSamples::Tone());
        }
        // The pictures are read by bare name, so the script depends on running in the scratch
        // folder where they were just saved. The document is itself a zip built in memory: w must
        // be closed before d.getvalue(), since closing writes the zip's directory. For the same
        // reason z.close() comes last, after the optional songs. The text entries also give the
        // picture test something that must not appear among the pictures.
        Python(QStringLiteral("import zipfile\n"
                              "z=zipfile.ZipFile('m.zip','w')\n"
                              "for n in ['a.png','b.png','c.png']: z.write(n)\n"
                              "z.writestr('notes.txt','notes')\n"
                              "z.writestr('letter.txt','Dear reader,\\nthe invoice is enclosed.\\n')\n"
                              // A document as a word processor writes it, at its least.
                              "import io\n"
                              "d=io.BytesIO(); w=zipfile.ZipFile(d,'w',zipfile.ZIP_DEFLATED)\n"
                              "W='xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"'\n"
                              "w.writestr('[Content_Types].xml','<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>')\n"
                              "w.writestr('_rels/.rels','<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>')\n"
                              "w.writestr('word/document.xml','<?xml version=\"1.0\"?><w:document '+W+'><w:body><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Quarterly report</w:t></w:r></w:p><w:p><w:r><w:t>Sales rose in every region.</w:t></w:r></w:p></w:body></w:document>')\n"
                              "w.close(); z.writestr('docs/report.docx', d.getvalue())\n") +
               songs + QStringLiteral("z.close()\n"));
        // Open returns once the archive has been read, so tests can look up entries straight away.
        vm = Open(QStringLiteral("m.zip"));
    }
    void TearDown() override
    {
        // The fixture's own handles go before the base drops the window and the application, so
        // that they don't keep the view model or the frame alive beyond them.
        vm.reset();
        frame.reset();
        WorkspaceTest::TearDown();
    }
    std::shared_ptr<viewer::ViewerPage> Viewer()
    {
        // Null while another page is on show, which lets the tests use this as their wait
        // condition.
        return std::dynamic_pointer_cast<viewer::ViewerPage>(frame->CurrentPage());
    }
    QStringList ShownNames(const std::shared_ptr<viewer::ViewerPage>& page)
    {
        QStringList names;
        // Names come in the model's own order, so comparing the list checks the order as well as
        // the choice of entries.
        auto model = page->Viewer->ControlViewModel();
        for (int i = 0; i < model->GetItemsCount(); ++i)
            names << model->ItemAt(i)->Item()->Name();
        return names;
    }

    // Runs the view model's print command and answers the document the dialog opened with; the
    // dialog is closed again.
    static platform::xaml::printing::PrintDocumentPtr PrintedBy(const platform::xaml::input::ICommandPtr& command)
    {
        using platform::graphics::printing::PrintManager;
        command->Execute({});
        // Null here means that no dialog came up within three seconds. Null further down means
        // that it opened without a session or a document.
        if (!SpinUntil([] { return PrintManager::CurrentDialog() != nullptr; }, 3000))
            return nullptr;
        // The document is taken while the dialog is still open, before it is dismissed.
        auto session = PrintManager::CurrentSession();
        auto document = session ? session->Document() : nullptr;
        PrintManager::CurrentDialog()->reject();
        return document;
    }
    // Whether the print dialog would find something to print now.
    static bool Printable()
    {
        // Asks for a session directly, without a dialog. Both a missing session and a session
        // without a document count as not printable.
        auto session = platform::graphics::printing::PrintManager::GetForCurrentView()->BeginSession();
        return session && session->Document();
    }
    // Opens the document entry `name` and waits until the viewer shows text containing `text`.
    std::shared_ptr<viewer::ViewerPage> OpenDocument(const QString& name, const QString& text)
    {
        // The lookup covers just the folder vm currently shows, so the caller has to open the
        // entry's folder beforehand.
        vm->LaunchFile(ItemNamed(*vm, name));
        // Google Test's ASSERT macros need a void function. Failures here are recorded with
        // EXPECT, and a null result tells the caller to stop.
        EXPECT_TRUE(SpinUntil([&] { return Viewer() != nullptr; })) << name.toStdString();
        auto page = Viewer();
        if (!page)
            return nullptr;
        auto editor = page->Viewer->DocView->RichTextEditor();
        // The editor can be there before its document, hence the null check in both the condition
        // and the message. Plain text separates paragraphs with a newline, so an expected text
        // with a newline in it spans two paragraphs. If the text never appears, the failure is
        // recorded and the page is still returned.
        EXPECT_TRUE(SpinUntil([&] { return editor->Document() && editor->Document()->toPlainText().contains(text); }, 5000))
            << name.toStdString() << " shows: " << (editor->Document() ? editor->Document()->toPlainText().toStdString() : "nothing");
        return page;
    }

    // The application's frame. Its current page tells whether the viewer or the main page is on
    // show.
    std::shared_ptr<platform::xaml::controls::Frame> frame;
    // The open m.zip. Entries are looked up in its current folder and launched from it.
    std::shared_ptr<ArchiveViewModel> vm;
};

} // namespace

TEST_F(ViewerNavigationTest, APictureOpensAmongThePicturesAndLeavingDeletesTheCopies)
{
    // The middle picture is launched, so a viewer that simply selected the first entry would fail
    // the checks below.
    vm->LaunchFile(ItemNamed(*vm, QStringLiteral("b.png")));
    ASSERT_TRUE(SpinUntil([&] { return Viewer() != nullptr; }));
    auto page = Viewer();
    auto model = page->Viewer->ControlViewModel();
    // The selection may be set after the page has appeared, so it gets its own wait.
    ASSERT_TRUE(SpinUntil([&] { return model->SelectedItem() != nullptr; }));
    EXPECT_EQ(ShownNames(page), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")}));
    EXPECT_EQ(model->SelectedItem()->Item()->Name(), QStringLiteral("b.png"));
    auto shown = std::dynamic_pointer_cast<viewer::ImageItem>(model->SelectedItem());
    // The full image is loaded after the item is selected. A width above zero shows that there are
    // pixels to read.
    ASSERT_TRUE(SpinUntil([&] { return shown->FullImage() && shown->FullImage()->Picture().width() > 0; }));
    EXPECT_EQ(shown->FullImage()->Picture().pixelColor(10, 10), QColor(Qt::blue));
    {
        // The braces let go of this session before the print command below asks for its own.
        auto session = platform::graphics::printing::PrintManager::GetForCurrentView()->BeginSession();
        ASSERT_TRUE(session) << "the picture on show is printable";
        EXPECT_EQ(session->Document(), page->Viewer->ImagePrinter()->PrintDocument());
    }
    EXPECT_EQ(PrintedBy(model->ImagePrintCommand()), page->Viewer->ImagePrinter()->PrintDocument())
        << "the print command opens the dialog with the picture";

    // Every picture looked at has its temporary copy.
    QStringList copies;
    // Starts at b.png, the current selection, and steps on after noting each copy, so round i
    // looks at the item reached after i steps.
    for (int i = 0; i < 3; ++i) {
        auto item = std::dynamic_pointer_cast<viewer::ImageItem>(model->SelectedItem());
        ASSERT_TRUE(SpinUntil([&] { return item->FullImage() != nullptr; })) << i;
        // The viewer's item wraps the workspace's FileItem, and that entry holds the extracted
        // copy. It is read after the full image has arrived.
        auto entry = std::dynamic_pointer_cast<FileItem>(item->Item());
        ASSERT_TRUE(entry && entry->TempFile());
        copies << entry->TempFile()->Path();
        model->SelectNextItem();
    }
    // Without this check the deletion test below would also pass for paths that never existed.
    for (const auto& copy : copies)
        EXPECT_TRUE(QFileInfo::exists(copy)) << copy.toStdString();

    page->Viewer->GoBack();
    ASSERT_TRUE(SpinUntil([&] { return std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()) != nullptr; }));
    // Deletion may finish after the main page is back, so the paths are polled until none of them
    // is left.
    EXPECT_TRUE(SpinUntil([&] {
        for (const auto& copy : copies)
            if (QFileInfo::exists(copy))
                return false;
        return true;
    })) << "leaving the viewer deletes every temporary copy";
    EXPECT_FALSE(Printable()) << "a viewer that is left prints nothing";
    EXPECT_TRUE(messages.empty());
}

TEST_F(ViewerNavigationTest, ATextFileAndADocumentShowTheirTextPrintWhileShownAndLeavingDeletesTheCopy)
{
    // The name is the path inside the archive, and the text is what the editor must contain.
    struct Case {
        const char* name;
        QString text;
    };
    // Order matters: the loop goes down into docs and never returns to the root, so entries of the
    // root have to come before those in a folder.
    const Case cases[] = {
        {"letter.txt", QStringLiteral("Dear reader,\nthe invoice is enclosed.")},
        {"docs/report.docx", QStringLiteral("Quarterly report\nSales rose in every region.")},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromLatin1(c.name);
        if (path.contains(QLatin1Char('/'))) {
            // For docs/report.docx this takes "docs" and shows that folder. One level is handled,
            // so a deeper path would stop at its first folder.
            auto folder = std::dynamic_pointer_cast<FolderItem>(ItemNamed(*vm, path.section(QLatin1Char('/'), 0, 0)));
            ASSERT_TRUE(folder) << c.name;
            vm->ShowFolder(folder->Folder());
        }
        // The last section of docs/report.docx is report.docx. A path without a slash, such as
        // letter.txt, comes back whole.
        const QString name = path.section(QLatin1Char('/'), -1);
        // The entry is kept from before the launch, so that its temporary copy can be read from it
        // once the viewer has extracted it.
        auto entry = std::dynamic_pointer_cast<FileItem>(ItemNamed(*vm, name));
        ASSERT_TRUE(entry) << c.name;
        auto page = OpenDocument(name, c.text);
        ASSERT_TRUE(page) << c.name;
        auto model = page->Viewer->ControlViewModel();
        EXPECT_TRUE(model->IsDoc()) << c.name;
        EXPECT_EQ(model->SelectedItem()->Item()->Name(), name);
        EXPECT_EQ(page->Viewer->DocView->Visibility(), platform::xaml::Visibility::Visible);
        EXPECT_TRUE(page->Viewer->DocView->RichTextEditor()->IsReadOnly()) << "documents of an archive are read-only";
        // Nothing of the picture and player views stays behind the document.
        EXPECT_LT(page->Viewer->GridContent->Children().IndexOf(page->Viewer->ImageView), 0);
        ASSERT_TRUE(entry->TempFile()) << c.name;
        // Kept as a plain path, so the check after leaving does not depend on the entry still
        // holding its copy.
        const QString copy = entry->TempFile()->Path();
        EXPECT_TRUE(QFileInfo::exists(copy));
        EXPECT_TRUE(Printable()) << c.name << " is printable while it is shown";
        ASSERT_TRUE(page->Viewer->DocView->Printing());
        EXPECT_TRUE(PrintedBy(model->PrintCommand())) << "the print command opens the dialog with " << c.name;

        page->Viewer->GoBack();
        // The next round must not start while the old viewer is on show, or OpenDocument would
        // take that page for the new one.
        ASSERT_TRUE(SpinUntil([&] { return std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()) != nullptr; }));
        EXPECT_TRUE(SpinUntil([&] { return !QFileInfo::exists(copy); })) << "leaving deletes the copy of " << c.name;
        EXPECT_FALSE(Printable()) << c.name;
        // The page handle is still held here, so the view can be asked about its state after it
        // was left.
        EXPECT_FALSE(page->Viewer->DocView->IsLoading());
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ViewerNavigationTest, Screenshots)
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/viewer"));
    QDir().mkpath(folder);
    // Each theme's pass ends inside docs, so the root is remembered and shown again before
    // letter.txt is looked up.
    const auto root = vm->CurrentFolder();
    for (const auto theme : {platform::xaml::ApplicationTheme::Light, platform::xaml::ApplicationTheme::Dark}) {
        const bool light = theme == platform::xaml::ApplicationTheme::Light;
        const auto chosen = viewertests::PlainTheme(*app->ThemeManager(), light);
        ASSERT_TRUE(chosen);
        // The theme is applied before the documents are opened, so each viewer page is opened
        // under it.
        app->ThemeManager()->Theme(chosen);
        vm->ShowFolder(root);
        const QString docs[] = {QStringLiteral("letter.txt"), QStringLiteral("docs/report.docx")};
        for (const auto& path : docs) {
            if (path.contains(QLatin1Char('/'))) {
                auto sub = std::dynamic_pointer_cast<FolderItem>(ItemNamed(*vm, path.section(QLatin1Char('/'), 0, 0)));
                ASSERT_TRUE(sub);
                vm->ShowFolder(sub->Folder());
            }
            const QString name = path.section(QLatin1Char('/'), -1);
            // A single word from each document is enough to know that its text has arrived before
            // the picture is taken.
            auto page = OpenDocument(name, name.endsWith(QLatin1String(".txt")) ? QStringLiteral("invoice") : QStringLiteral("Sales"));
            ASSERT_TRUE(page);
            page->Viewer->ControlViewModel()->IsInfoVisible(true);
            // Handling events can change what has to be laid out, so layout and events alternate a
            // few times before the capture.
            for (int i = 0; i < 3; ++i) {
                window->RunLayoutNow();
                QCoreApplication::processEvents();
            }
            // The suffix and the theme keep the four pictures apart, for example
            // viewer_document_docx_dark.png.
            const QString file = QStringLiteral("viewer_document_%1_%2.png")
                                     .arg(QFileInfo(name).suffix(), light ? QStringLiteral("light") : QStringLiteral("dark"));
            EXPECT_TRUE(window->Screenshot(QDir(folder).absoluteFilePath(file))) << file.toStdString();
            page->Viewer->GoBack();
            ASSERT_TRUE(SpinUntil([&] { return std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()) != nullptr; }));
        }
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ViewerNavigationTest, ASongPlaysAmongTheSongs)
{
    // SetUp packs the songs only when ffmpeg is present; without it there is no two.wav to launch.
    if (!testsupport::MediaSamples::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // The second song is launched, so the selection check below can tell it from a default to the
    // first.
    vm->LaunchFile(ItemNamed(*vm, QStringLiteral("two.wav")));
    ASSERT_TRUE(SpinUntil([&] { return Viewer() != nullptr; }));
    auto page = Viewer();
    auto model = page->Viewer->ControlViewModel();
    ASSERT_TRUE(SpinUntil([&] { return model->SelectedItem() != nullptr; }));
    EXPECT_TRUE(model->IsAudios());
    EXPECT_EQ(ShownNames(page), (QStringList{QStringLiteral("one.wav"), QStringLiteral("two.wav")}));
    EXPECT_EQ(model->SelectedItem()->Item()->Name(), QStringLiteral("two.wav"));
    // Playback starts some time after the selection, so this wait is longer than the others.
    ASSERT_TRUE(SpinUntil([&] { return !model->IsPausedOrStopped(); }, 10000));
    page->Viewer->GoBack();
    ASSERT_TRUE(SpinUntil([&] { return std::dynamic_pointer_cast<shell::MainPage>(frame->CurrentPage()) != nullptr; }));
    EXPECT_TRUE(messages.empty());
}
