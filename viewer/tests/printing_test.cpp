// Printing pictures and documents through the print manager into PDF files, whose pages are
// counted and measured with poppler's pdfinfo; the page elements are checked where the photo
// size, scaling and margins place things. Screenshots of the print dialog's preview of a
// picture and of a document, light and dark, go to the build folder.
#include "viewer/DocumentPrinting.h"
#include "viewer/DocumentView.h"
#include "viewer/ImagePrinting.h"

#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Image.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolTestSupport.h"
#include "viewer/tests/support/FakeItems.h"

#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <thread>

using namespace platform::graphics::printing;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using testsupport::Await;
using testsupport::SpinUntil;
using viewer::ImagePrinting;
using viewer::ViewerControlViewModel;
using PhotoSize = ImagePrinting::PhotoSize;
using Scaling = ImagePrinting::Scaling;

namespace {

// A count of -1 means that pdfinfo failed or printed no page count, so it can't be mistaken for a
// document with 0 pages.
struct PdfPages {
    int count = -1;
    std::vector<QSizeF> sizes; // points
};

// Asks pdfinfo for pages 1 to 99, which makes it print a size line for each page, and picks the
// count and the sizes out of its text. When the tool fails the result keeps its count of -1 and
// has no sizes.
PdfPages ReadPdf(const QString& path)
{
    PdfPages pages;
    QString out;
    if (testsupport::Run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("99"), path},
                         QFileInfo(path).path(), &out) != 0)
        return pages;
    // With the multiline option ^ matches at the start of each line and not only at the start of
    // the whole output.
    const auto count = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(out);
    if (count.hasMatch())
        pages.count = count.captured(1).toInt();
    // Matches lines such as "Page    1 size: 612 x 792 pts"; a paper name after the unit is
    // ignored. Being static, the expression is compiled once.
    static const QRegularExpression size(QStringLiteral("^Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"), QRegularExpression::MultilineOption);
    for (auto it = size.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        pages.sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return pages;
}

// The picture is blue with a yellow top-left quarter. Since only one corner differs, a turned
// picture can be told from an upright one by looking at two pixels.
QByteArray Png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(40, 110, 200));
    p.fillRect(QRect(0, 0, width / 2, height / 2), QColor(240, 180, 30));
    p.setPen(QPen(Qt::white, std::max(2, width / 60)));
    p.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    // The painter must let go of the image before it is encoded.
    p.end();
    return testsupport::PngBytes(image);
}

// The page's parts: page canvas > printable canvas > photo grid > image.
struct PageParts {
    std::shared_ptr<Canvas> page, printable;
    std::shared_ptr<Grid> photo;
    std::shared_ptr<Image> image;
};
// Goes down by the first child at each level and stops where one is missing or of another type,
// leaving the rest null. A set `image` therefore proves the whole chain, and a null element gives
// four null parts.
PageParts PartsOf(const UIElementPtr& element)
{
    PageParts parts;
    parts.page = std::dynamic_pointer_cast<Canvas>(element);
    if (!parts.page || parts.page->Children().Size() == 0)
        return parts;
    parts.printable = std::dynamic_pointer_cast<Canvas>(parts.page->Children().GetAt(0));
    if (parts.printable && parts.printable->Children().Size() > 0)
        parts.photo = std::dynamic_pointer_cast<Grid>(parts.printable->Children().GetAt(0));
    if (parts.photo && parts.photo->Children().Size() > 0)
        parts.image = std::dynamic_pointer_cast<Image>(parts.photo->Children().GetAt(0));
    return parts;
}

// Each test gets a fresh current window with an empty canvas, on which ImagePrinting puts its
// preview pages. `printing` stays null until ShowPicture makes it.
class PrintingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(800, 600);
        root = std::make_shared<Canvas>();
        window->Content(root);
        window->Activate();
        viewModel = std::make_shared<ViewerControlViewModel>();
        // The dialog test expects this name as the title of the print task.
        viewModel->BrandName = QStringLiteral("Calvane");
    }
    void TearDown() override
    {
        // A test that stopped at a failed assertion may have left the dialog open. It is closed
        // first, and the loop runs until it is gone, while the printing object and the window it
        // uses still exist.
        if (auto* dialog = PrintManager::CurrentDialog())
            dialog->reject();
        SpinUntil([] { return !PrintManager::CurrentDialog(); }, 2000);
        // Released before the window, because it was given the root canvas that the window shows.
        printing.reset();
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
    }

    // One picture is loaded and printing registered for it. This has to come before Session(),
    // which begins its session through the registration.
    void ShowPicture(int width, int height)
    {
        auto picture = std::make_shared<viewertests::FakePicture>(QStringLiteral("photo.png"), Png(width, height));
        auto list = std::make_shared<viewer::ViewerItemList>();
        list->Append(platform::Box(std::make_shared<viewer::ImageItem>(picture)));
        viewModel->LoadImages(list, 0);
        // The view model is fetched through a function and errors are handed to the fixture's
        // list, where a test can check that there were none.
        printing = std::make_unique<ImagePrinting>([this] { return std::static_pointer_cast<viewer::ViewerControlViewModelBase>(viewModel); },
                                                   root, [this](std::exception_ptr e) { errors.push_back(e); });
        printing->RegisterForPrinting();
    }

    // A session with paper, orientation, margins and the viewer's options; paginated.
    std::shared_ptr<PrintSession> Session(QPageSize paper, PrintOrientation orientation, QMarginsF margins,
                                          const QString& photoSize = QStringLiteral("psFullPage"),
                                          const QString& scaling = QStringLiteral("sShrinkToFit"))
    {
        auto session = PrintManager::GetForCurrentView()->BeginSession();
        // Null is passed on, so a test can assert on it before it uses the session.
        if (!session)
            return nullptr;
        // Paper, margins and the viewer's options are all set before Paginate, which builds the
        // page from them. Lengths are in units of 1/96 inch: Letter is 8.5 x 11 inches, so 816 x
        // 1056.
        session->Options()->PrinterMargins(margins);
        session->Options()->MediaSize(paper);
        session->Options()->Orientation(orientation);
        session->SetOption(QStringLiteral("photoSize"), photoSize);
        session->SetOption(QStringLiteral("scaling"), scaling);
        session->Paginate();
        return session;
    }
    UIElementPtr PreviewPage(const std::shared_ptr<PrintSession>& session)
    {
        // The page must have been requested, and the request finished, before it can be read.
        // Pages count from 1 here. The result is null when the document has no page to show.
        Await(session->Document()->RequestPreviewPageAsync(1));
        return session->Document()->PreviewPage(1);
    }

    QTemporaryDir dir;
    std::shared_ptr<Window> window;
    std::shared_ptr<Canvas> root;
    std::shared_ptr<ViewerControlViewModel> viewModel;
    std::unique_ptr<ImagePrinting> printing;
    std::vector<std::exception_ptr> errors;
};

// An eighth of an inch on each side, which takes 24 units off both the width and the height of the
// paper.
const QMarginsF kNarrow(12, 12, 12, 12);

} // namespace

TEST_F(PrintingTest, EachPhotoSizeAndScalingPrintsOnePageOfThePaper)
{
    ShowPicture(300, 200);
    struct Case {
        const char* photoSize;
        const char* scaling;
        QSizeF area; // on portrait Letter
    };
    // Full page is the paper less its margins, 792 x 1032. The fixed sizes are inches times 96: 4
    // x 6 gives 384 x 576, 5 x 7 gives 480 x 672 and 8 x 10 gives 768 x 960.
    const Case cases[] = {
        {"psFullPage", "sShrinkToFit", QSizeF(816 - 24, 1056 - 24)}, {"psFullPage", "sCrop", QSizeF(816 - 24, 1056 - 24)},
        {"ps4x6", "sShrinkToFit", QSizeF(384, 576)},                 {"ps5x7", "sCrop", QSizeF(480, 672)},
        {"ps8x10", "sShrinkToFit", QSizeF(768, 960)},                {"ps8x10", "sCrop", QSizeF(768, 960)},
    };
    // Numbers the files, so that each case reads its own PDF and not one left by the case before.
    int n = 0;
    for (const auto& c : cases) {
        auto session = Session(QPageSize(QPageSize::Letter), PrintOrientation::Portrait, kNarrow, QString::fromLatin1(c.photoSize),
                               QString::fromLatin1(c.scaling));
        ASSERT_TRUE(session);
        EXPECT_EQ(session->Document()->PreviewPageCount(), 1);
        const auto parts = PartsOf(PreviewPage(session));
        ASSERT_TRUE(parts.image) << c.photoSize << " " << c.scaling;
        EXPECT_EQ(QSizeF(parts.photo->Width(), parts.photo->Height()), c.area) << c.photoSize;
        // Centred in the printable area.
        EXPECT_DOUBLE_EQ(Canvas::GetLeft(parts.photo), (parts.printable->Width() - c.area.width()) / 2) << c.photoSize;
        // For 4 x 6 the photo stands at (792 - 384) / 2 = 204 from the left and (1032 - 576) / 2 =
        // 228 from the top of the printable area.
        EXPECT_DOUBLE_EQ(Canvas::GetTop(parts.photo), (parts.printable->Height() - c.area.height()) / 2) << c.photoSize;
        // A 300 x 200 photo on a portrait page is turned upright and never enlarged.
        EXPECT_EQ(parts.image->Stretch(), platform::xaml::media::Stretch::None);
        // The turned photo of 200 x 300 fits into the smallest area, 384 x 576, so it keeps its
        // size in all the cases, cropping included.
        EXPECT_EQ(QSizeF(parts.image->Width(), parts.image->Height()), QSizeF(200, 300)) << c.photoSize;

        const QString pdf = dir.filePath(QStringLiteral("photo%1.pdf").arg(n++));
        EXPECT_EQ(Await(session->PrintToPdfAsync(pdf)), 1);
        const auto info = ReadPdf(pdf);
        EXPECT_EQ(info.count, 1) << c.photoSize;
        ASSERT_EQ(info.sizes.size(), 1u);
        // PDF sizes are in points, 72 to the inch: 8.5 x 72 = 612 and 11 x 72 = 792.
        EXPECT_NEAR(info.sizes[0].width(), 612, 1);
        EXPECT_NEAR(info.sizes[0].height(), 792, 1);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(PrintingTest, LandscapePaperLaysThePhotoAcrossAndALargePhotoShrinksOrIsTurned)
{
    ShowPicture(4000, 3000);
    // Landscape Letter, 8 x 10: the area lies as 960 x 768; the landscape photo is not turned and
    // shrinks into it.
    auto session = Session(QPageSize(QPageSize::Letter), PrintOrientation::Landscape, kNarrow, QStringLiteral("ps8x10"));
    auto parts = PartsOf(PreviewPage(session));
    ASSERT_TRUE(parts.image);
    EXPECT_EQ(QSizeF(parts.photo->Width(), parts.photo->Height()), QSizeF(960, 768));
    // The photo is larger than the area, so it is scaled evenly. The width decides: 960 / 4000 =
    // 0.24 is less than 768 / 3000 = 0.256, which gives 960 x 720.
    EXPECT_EQ(parts.image->Stretch(), platform::xaml::media::Stretch::Uniform);
    // The pixels stay as they were; the shrinking is left to the image element.
    EXPECT_EQ(parts.image->Source()->Picture().size(), QSize(4000, 3000));
    const QString pdf = dir.filePath(QStringLiteral("landscape.pdf"));
    EXPECT_EQ(Await(session->PrintToPdfAsync(pdf)), 1);
    const auto info = ReadPdf(pdf);
    ASSERT_EQ(info.sizes.size(), 1u);
    // The sides change places against the portrait case: 792 x 612 points.
    EXPECT_NEAR(info.sizes[0].width(), 792, 1);
    EXPECT_NEAR(info.sizes[0].height(), 612, 1);

    // On a portrait page the same photo is turned a quarter clockwise.
    session = Session(QPageSize(QPageSize::A4), PrintOrientation::Portrait, kNarrow);
    parts = PartsOf(PreviewPage(session));
    ASSERT_TRUE(parts.image);
    EXPECT_EQ(parts.image->Source()->Picture().size(), QSize(3000, 4000));
    // The top-left (yellow) corner of the photo is now its top-right.
    const QImage turned = parts.image->Source()->Picture();
    // In the turned picture of 3000 x 4000 the yellow quarter covers x from 1500 and y up to 2000.
    // Both points are near the top corners, clear of the white ellipse, which begins a quarter of
    // the way in.
    EXPECT_EQ(turned.pixelColor(2990, 10), QColor(240, 180, 30));
    EXPECT_EQ(turned.pixelColor(10, 10), QColor(40, 110, 200));
    // This session was only previewed, so it is ended here; the one before it ended by printing.
    session->Cancel();
}

TEST_F(PrintingTest, APhotoLargerThanThePaperShowsTheErrorAndPrintsNoPage)
{
    ShowPicture(300, 200);
    // A5's printable area (less 24 units each way) is smaller than 768 x 960.
    auto session = Session(QPageSize(QPageSize::A5), PrintOrientation::Portrait, kNarrow, QStringLiteral("ps8x10"));
    auto option = session->OptionDetails()->Option(QStringLiteral("photoSize"));
    ASSERT_TRUE(option);
    // The user learns of the problem from the text at the photo size option, not from an
    // exception.
    EXPECT_FALSE(option->ErrorText().isEmpty());
    // The page count stays at 1 although there is no page to show, so a caller can't conclude from
    // the count that a page exists.
    EXPECT_EQ(session->Document()->PreviewPageCount(), 1);
    EXPECT_FALSE(PreviewPage(session)) << "the preview shows no page";
    const QString pdf = dir.filePath(QStringLiteral("none.pdf"));
    EXPECT_EQ(Await(session->PrintToPdfAsync(pdf)), 0);
    // Either no file or a file without pages will do; pdfinfo is run only when there is a file.
    EXPECT_FALSE(QFile::exists(pdf) && ReadPdf(pdf).count > 0);

    // A smaller size clears the text on the next pagination.
    session = Session(QPageSize(QPageSize::A5), PrintOrientation::Portrait, kNarrow, QStringLiteral("ps4x6"));
    option = session->OptionDetails()->Option(QStringLiteral("photoSize"));
    EXPECT_TRUE(option->ErrorText().isEmpty());
    // 384 x 576 fits into 535 x 770, so there is a page again.
    EXPECT_TRUE(PreviewPage(session));
    session->Cancel();
}

TEST_F(PrintingTest, ThePrintableAreaKeepsEveryMargin)
{
    ShowPicture(300, 200);
    struct Case {
        QMarginsF margins; // left, top, right, bottom
        QSizeF margin;     // kept on each side
    };
    // Each side keeps the larger of the two opposite margins, so the printable area stays centred
    // on the paper. With left 10, right 40, top 20 and bottom 5, both sides keep 40 and top and
    // bottom 20, which leaves 816 - 80 = 736 by 1056 - 40 = 1016.
    const Case cases[] = {
        {QMarginsF(10, 20, 40, 5), QSizeF(40, 20)},
        {QMarginsF(30, 6, 8, 50), QSizeF(30, 50)},
        {QMarginsF(0, 0, 0, 0), QSizeF(0, 0)},
    };
    for (const auto& c : cases) {
        auto session = Session(QPageSize(QPageSize::Letter), PrintOrientation::Portrait, c.margins);
        const auto parts = PartsOf(PreviewPage(session));
        ASSERT_TRUE(parts.printable);
        EXPECT_DOUBLE_EQ(Canvas::GetLeft(parts.printable), c.margin.width());
        EXPECT_DOUBLE_EQ(Canvas::GetTop(parts.printable), c.margin.height());
        EXPECT_DOUBLE_EQ(parts.printable->Width(), 816 - 2 * c.margin.width());
        EXPECT_DOUBLE_EQ(parts.printable->Height(), 1056 - 2 * c.margin.height());
        // Nothing of the printable area lies in a margin the printer cannot mark.
        EXPECT_GE(816 - (Canvas::GetLeft(parts.printable) + parts.printable->Width()), c.margins.right());
        EXPECT_GE(1056 - (Canvas::GetTop(parts.printable) + parts.printable->Height()), c.margins.bottom());
        session->Cancel();
    }
}

TEST_F(PrintingTest, AnEqualPaginationReusesThePageAndAFinishedJobStartsOverWithFullPage)
{
    ShowPicture(300, 200);
    auto session = Session(QPageSize(QPageSize::Letter), PrintOrientation::Portrait, kNarrow, QStringLiteral("ps4x6"));
    // Held on to so that the very same element can be recognised later; an equal but newly built
    // page would not pass.
    const auto first = PreviewPage(session);
    session->Paginate();
    EXPECT_EQ(PreviewPage(session), first) << "same description, same page";
    session->SetOption(QStringLiteral("scaling"), QStringLiteral("sCrop"));
    session->Paginate();
    EXPECT_NE(PreviewPage(session), first) << "another scaling, a new page";
    EXPECT_EQ(printing->CurrentPhotoSize(), PhotoSize::PhotoSize4X6);
    EXPECT_EQ(Await(session->PrintToPdfAsync(dir.filePath(QStringLiteral("job.pdf")))), 1);
    // The options go back after the job through the event loop. The result of the wait is not
    // used, because the check below then reports the value actually found.
    SpinUntil([&] { return printing->CurrentPhotoSize() == PhotoSize::PhotoSizeFullPage; }, 2000);
    EXPECT_EQ(printing->CurrentPhotoSize(), PhotoSize::PhotoSizeFullPage);
    EXPECT_EQ(printing->CurrentScaling(), Scaling::ShrinkToFit);
    EXPECT_EQ(root->Children().Size(), 0u) << "the preview pages left the tree";

    // The next opening starts with a full page.
    auto next = PrintManager::GetForCurrentView()->BeginSession();
    // Only the margins are set this time, so the photo size, the scaling and the orientation are
    // the ones a new session begins with.
    next->Options()->PrinterMargins(kNarrow);
    next->Paginate();
    const auto parts = PartsOf(PreviewPage(next));
    ASSERT_TRUE(parts.photo);
    // Pictures print on landscape paper unless the user turns it.
    EXPECT_EQ(QSizeF(parts.photo->Width(), parts.photo->Height()), QSizeF(1056 - 24, 816 - 24));
    next->Cancel();
}

TEST_F(PrintingTest, ThePictureDialogShowsThePreview)
{
    ShowPicture(900, 600);
    // The dialog is open when this completes, so it can be fetched straight away.
    ASSERT_TRUE(Await(PrintManager::ShowPrintUIAsync()));
    QDialog* dialog = PrintManager::CurrentDialog();
    ASSERT_TRUE(dialog);
    auto session = PrintManager::CurrentSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->Task()->Title(), QStringLiteral("Calvane"));
    EXPECT_TRUE(session->Options()->IsLandscape()) << "pictures print on landscape paper by default";
    // Compares the order as well as the names: the standard options come first, then the viewer's
    // two.
    EXPECT_EQ(session->OptionDetails()->DisplayedOptions(),
              QStringList({StandardPrintTaskOptions::MediaSize(), StandardPrintTaskOptions::Copies(), QStringLiteral("photoSize"),
                           QStringLiteral("scaling")}));
    // Just runs the event loop for a while, so that the preview can be drawn before the picture is
    // taken.
    SpinUntil([] { return false; }, 300);
    for (auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        ApplyPrintDialogTheme(dialog, theme == ApplicationTheme::Dark);
        SpinUntil([] { return false; }, 100);
        const QString path = QDir::current().absoluteFilePath(
            QStringLiteral("viewer_print_picture_%1.png").arg(theme == ApplicationTheme::Dark ? QStringLiteral("dark") : QStringLiteral("light")));
        EXPECT_TRUE(dialog->grab().save(path));
    }
    bool completed = false;
    // Starts with a value other than the expected one, so that Canceled can only come from the
    // event.
    PrintTaskCompletion how = PrintTaskCompletion::Submitted;
    session->Task()->Completed([&](PrintTask*, const PrintTaskCompletedEventArgs& e) {
        completed = true;
        how = e.Completion;
    });
    dialog->reject();
    // Checked without running the event loop: rejecting the dialog completes the task before
    // reject returns.
    EXPECT_TRUE(completed);
    EXPECT_EQ(how, PrintTaskCompletion::Canceled);
}

namespace {

// The 120 numbered lines are chosen for the page count: the tests assert exactly three pages, so
// other text or another number of lines can break them.
QByteArray ThreePageRtf()
{
    QByteArray rtf = "{\\rtf1\\ansi{\\b Chapter one}\\par ";
    for (int i = 0; i < 120; ++i)
        rtf += "Line " + QByteArray::number(i + 1) + " of a document long enough for three pages.\\par ";
    return rtf + "}";
}

// The view brings its own printing object, so the fixture's `printing` stays null here.
class DocumentPrintingTest : public PrintingTest {
protected:
    void SetUp() override
    {
        PrintingTest::SetUp();
        view = std::make_shared<viewer::DocumentView>();
        view->ViewModel(viewModel);
        window->Content(view);
    }
    void TearDown() override
    {
        // This drops only the fixture's pointer. The window still shows the view while the base
        // closes an open dialog, and gives it up after that.
        view.reset();
        PrintingTest::TearDown();
    }
    std::shared_ptr<viewer::DocumentView> view;
};

// An entry whose content is a real file on disk, since the document view loads from a storage
// file. Saving finishes at once and writes nothing.
class FileDocument : public viewertests::FakeEntry, public viewer::IDocItem {
public:
    // The base is initialised first, so the parameter still holds the path when the name is taken
    // from it; only then is it moved into the member of the same name.
    FileDocument(QString file) : FakeEntry(QFileInfo(file).fileName()), file(std::move(file)) {}
    QCoro::Task<platform::storage::StorageFilePtr> GetContentAsync() override
    {
        co_return platform::storage::StorageFile::GetFileFromPath(file);
    }
    QCoro::Task<void> SaveAsync(platform::storage::StorageFilePtr) override { co_return; }
    QString file;
};

} // namespace

TEST_F(DocumentPrintingTest, AThreePageDocumentPrintsThreePagesOnAnyPaper)
{
    const QString path = dir.filePath(QStringLiteral("long.rtf"));
    testsupport::WriteFile(path, ThreePageRtf());
    Await(view->LoadDoc(std::make_shared<viewer::DocItem>(std::make_shared<FileDocument>(path))));
    ASSERT_EQ(view->RichTextEditor()->PageCount(), 3);
    ASSERT_TRUE(view->Printing());

    viewModel->Print();
    // Print only starts the job; the dialog appears through the event loop.
    ASSERT_TRUE(SpinUntil([] { return PrintManager::CurrentDialog() != nullptr; }));
    auto session = PrintManager::CurrentSession();
    ASSERT_TRUE(session);
    // The pages are already rendered to pictures when the dialog is up, and pagination just counts
    // them.
    EXPECT_EQ(view->Printing()->PageImages().size(), 3u);
    EXPECT_EQ(session->Paginate(), 3);
    // Each preview is the editor's picture of that page.
    // Each preview is the editor's picture of that page, from the paper's corner (Letter here).
    const QImage second = Await(session->RenderPreviewAsync(2, 1.0));
    EXPECT_EQ(second.size(), QSize(816, 1056));
    // The session counts pages from 1 and the editor from 0, so preview 2 belongs to page 1 here.
    const QImage editorSecond = view->RichTextEditor()->RenderPage(1, 1.0);
    const QImage editorFirst = view->RichTextEditor()->RenderPage(0, 1.0);
    // Looks at each fifth pixel in both directions and counts those whose grey values differ by
    // more than 96 of 255, so that slightly softer text edges mostly don't count.
    auto differing = [&](const QImage& page) {
        int count = 0;
        for (int y = 0; y < 1056; y += 5)
            for (int x = 0; x < 790; x += 5)
                count += std::abs(qGray(second.pixel(x, y)) - qGray(page.pixel(x, y))) > 96;
        return count;
    };
    // Text edges differ a little after the picture's two-to-one scaling; another page differs a lot.
    const int same = differing(editorSecond), other = differing(editorFirst);
    // The right page must differ less than a quarter as much as the wrong one. Two blank pictures
    // would fail too, since 0 is not less than 0.
    EXPECT_LT(same * 4, other) << same << " " << other;
    SpinUntil([] { return false; }, 300);
    QDialog* dialog = PrintManager::CurrentDialog();
    for (auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        ApplyPrintDialogTheme(dialog, theme == ApplicationTheme::Dark);
        SpinUntil([] { return false; }, 100);
        const QString shot = QDir::current().absoluteFilePath(
            QStringLiteral("viewer_print_document_%1.png").arg(theme == ApplicationTheme::Dark ? QStringLiteral("dark") : QStringLiteral("light")));
        EXPECT_TRUE(dialog->grab().save(shot));
    }

    // Other paper: the same three pages, on that paper.
    session->SetMediaSize(QPageSize(QPageSize::A4), PrintOrientation::Portrait);
    // Changing the paper paginates again without a call to Paginate, and the count stays at three.
    EXPECT_EQ(session->Document()->PreviewPageCount(), 3);
    const QString pdf = dir.filePath(QStringLiteral("document.pdf"));
    EXPECT_EQ(Await(session->PrintToPdfAsync(pdf)), 3);
    const auto info = ReadPdf(pdf);
    EXPECT_EQ(info.count, 3);
    ASSERT_EQ(info.sizes.size(), 3u);
    for (const auto& size : info.sizes) {
        // A4 is 210 x 297 mm, which is about 595 x 842 points.
        EXPECT_NEAR(size.width(), 595, 1);
        EXPECT_NEAR(size.height(), 842, 1);
    }
    // The finished job let go of the pictures.
    EXPECT_TRUE(view->Printing()->PageImages().empty());
    dialog->reject();
    SpinUntil([] { return !PrintManager::CurrentDialog(); }, 2000);

    // An edit shows in the next print: it renders the pages again.
    QTextCursor cursor(view->RichTextEditor()->Document());
    // A new cursor stands at the start of the document, so the text goes in before the heading and
    // pushes everything down.
    for (int i = 0; i < 60; ++i)
        cursor.insertText(QStringLiteral("More text that pushes the document onto a fourth page.\n"));
    viewModel->Print();
    ASSERT_TRUE(SpinUntil([] { return PrintManager::CurrentDialog() != nullptr; }));
    // Compared with the editor's own count, so the test doesn't depend on how many pages the added
    // text makes, only on there being more than three.
    EXPECT_EQ(view->Printing()->PageImages().size(), size_t(view->RichTextEditor()->PageCount()));
    EXPECT_GT(view->RichTextEditor()->PageCount(), 3);
    PrintManager::CurrentDialog()->reject();
    EXPECT_TRUE(view->Printing()->PageImages().empty()) << "a cancelled job lets go of them too";
}

TEST_F(DocumentPrintingTest, AJobEndedOnAnotherThreadLetsGoOfThePagesOnTheUiThread)
{
    const QString path = dir.filePath(QStringLiteral("long.rtf"));
    testsupport::WriteFile(path, ThreePageRtf());
    Await(view->LoadDoc(std::make_shared<viewer::DocItem>(std::make_shared<FileDocument>(path))));
    viewModel->Print();
    ASSERT_TRUE(SpinUntil([] { return PrintManager::CurrentDialog() != nullptr; }));
    auto session = PrintManager::CurrentSession();
    ASSERT_TRUE(session);
    ASSERT_EQ(view->Printing()->PageImages().size(), 3u);
    // A printer backend may tell the end of a job from its own thread.
    std::thread reporter([&] { session->Task()->Complete(PrintTaskCompletion::Submitted); });
    // The UI thread is blocked in join and runs no events, so a clean-up posted to it can't have
    // happened yet: three pictures must still be there. Joining also keeps `session` alive for as
    // long as the thread uses it.
    reporter.join();
    EXPECT_EQ(view->Printing()->PageImages().size(), 3u) << "not touched from the reporting thread";
    // Once the event loop runs again, the posted clean-up gets its turn and empties the list.
    EXPECT_TRUE(SpinUntil([&] { return view->Printing()->PageImages().empty(); }, 2000));
}
