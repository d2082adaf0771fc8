/*
 * Runs a print job from the request for a task to the pages on paper, with a preview dialog in
 * between. BeginSession raises PrintTaskRequested, takes the document from the task a handler made
 * and wraps both in a session. The session paginates, renders previews and prints, while the
 * dialog turns the user's choices into option changes and redraws after each. Document work is
 * asynchronous, so shared alive flags tell a resumed coroutine whether its session or dialog still
 * exists. A task completes once: the first outcome stands and later ones are ignored.
 */
#include "platform/graphics/printing/PrintManager.h"

#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/printing/PrintDocument.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace platform::graphics::printing {

namespace {
Q_LOGGING_CATEGORY(lcPrint, "calvane.print")

constexpr double kUnitsPerPoint = 96.0 / 72.0;

// Looks a label up in the resources and falls back to the built-in English text when the answer is
// empty, so a row or button does not end up without words.
QString Text(const char* key, const char* fallback)
{
    const QString text = resources::ResourceLoader::GetForViewIndependentUse(QStringLiteral("Platform/Resources"))
                             ->GetString(QString::fromLatin1(key));
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}
} // namespace

// ---- options ----

PrintPageDescription PrintTaskOptions::GetPageDescription(uint32_t) const
{
    // Points become units of 1/96 inch: Letter is 612 x 792 points, so 816 x 1056 units.
    QSizeF paper = _mediaSize.size(QPageSize::Point) * kUnitsPerPoint;
    // Turns the paper only when its shape disagrees with the orientation, so a size already wider
    // than high is not turned back in landscape. Letter in landscape becomes 1056 x 816.
    if (IsLandscape() != (paper.width() > paper.height()))
        paper.transpose();
    PrintPageDescription description;
    description.PageSize = paper;
    // The margins belong to the sides of the page as already turned, so this must follow the
    // transpose. With the default 18 on each side, upright Letter leaves the area from (18, 18) to
    // (798, 1038).
    description.ImageableRect = QRectF(QPointF(_margins.left(), _margins.top()),
                                       QPointF(paper.width() - _margins.right(), paper.height() - _margins.bottom()));
    return description;
}

void PrintCustomItemListOptionDetails::AddItem(const QString& itemId, const QString& displayName)
{
    _items.emplace_back(itemId, displayName);
    // The first item with a non-empty id becomes the value, so a list has a choice before the user
    // makes one; later items leave it alone.
    if (_value.isEmpty())
        _value = itemId;
}

// Accepts an id only if AddItem has put it in the list; otherwise the earlier value stays and the
// caller gets false.
bool PrintCustomItemListOptionDetails::TrySetValue(const QString& itemId)
{
    for (const auto& item : _items) {
        if (item.first == itemId) {
            _value = itemId;
            return true;
        }
    }
    return false;
}

namespace {
// The option details of each task's options, kept until the task completes.
std::map<const PrintTaskOptions*, std::shared_ptr<PrintTaskOptionDetails>>& OwnedDetails()
{
    // Keyed by the address of the options, which the map does not keep alive. PrintTask::Complete
    // removes the entry while the task still holds its options, so that a later object at the same
    // address does not inherit old details.
    static std::map<const PrintTaskOptions*, std::shared_ptr<PrintTaskOptionDetails>> owned;
    return owned;
}
} // namespace

// Creates the details on first request and hands out the same object afterwards. The task's
// handler and the dialog therefore see one list of displayed options, one set of custom options
// and one OptionChanged event.
std::shared_ptr<PrintTaskOptionDetails> PrintTaskOptionDetails::GetFromPrintTaskOptions(const PrintTaskOptionsPtr& options)
{
    if (!options)
        throw ArgumentNullException(QStringLiteral("options"));
    auto& owned = OwnedDetails();
    auto it = owned.find(options.get());
    if (it == owned.end())
        it = owned.emplace(options.get(), std::make_shared<PrintTaskOptionDetails>()).first;
    return it->second;
}

// Stores the option by id, replacing an earlier one with the same id. It does not touch
// DisplayedOptions: the caller must add the id there for the dialog to give it a row.
PrintCustomItemListOptionDetailsPtr PrintTaskOptionDetails::CreateItemListOption(const QString& optionId, const QString& displayName)
{
    auto option = std::make_shared<PrintCustomItemListOptionDetails>(optionId, displayName);
    _options[optionId] = option;
    return option;
}

PrintCustomItemListOptionDetailsPtr PrintTaskOptionDetails::Option(const QString& id) const
{
    const auto it = _options.find(id);
    return it == _options.end() ? nullptr : it->second;
}

// ---- tasks ----

PrintTask::PrintTask(QString title, SourceRequestedHandler handler) : _title(std::move(title)), _handler(std::move(handler)) {}

// Runs the handler synchronously and returns what it set, so SetSource must be called before the
// handler returns. The result is null when there is no handler or it named no source.
IPrintDocumentSourcePtr PrintTask::RequestSource()
{
    PrintTaskSourceRequestedArgs args;
    if (_handler)
        _handler(args);
    return args.Source();
}

void PrintTask::Complete(PrintTaskCompletion completion)
{
    // The first completion wins. If a session is destroyed while printing, the task is already
    // Abandoned, and the Failed that PrintAsync reports afterwards changes nothing.
    if (_completed)
        return;
    // Set before Completed is raised, so a handler that calls Complete again returns at once
    // instead of raising the event a second time.
    _completed = true;
    // The task's options go with it.
    OwnedDetails().erase(_options.get());
    PrintTaskCompletedEventArgs args{completion};
    xaml::Guarded("PrintTask.Completed", [&] { Completed.Raise(this, args); });
}

PrintTaskPtr PrintTaskRequest::CreatePrintTask(const QString& title, PrintTask::SourceRequestedHandler handler)
{
    // A second call within one request replaces the first task; BeginSession sees just the last
    // one.
    _task = std::make_shared<PrintTask>(title, std::move(handler));
    return _task;
}

// ---- painting pages ----

void PaintPage(QPainter& painter, const std::shared_ptr<xaml::UIElement>& page)
{
    if (!page)
        return;
    // An element with both Width and Height set is laid out at exactly that size. A side that is
    // unset, or a page that is no FrameworkElement, leaves NaN here and takes its size from the
    // content below.
    auto* element = dynamic_cast<xaml::FrameworkElement*>(page.get());
    double width = element ? element->Width() : NAN;
    double height = element ? element->Height() : NAN;
    if (!std::isfinite(width) || !std::isfinite(height)) {
        // Measuring without limits yields the natural size, which fills in only the missing side:
        // with Width 816 and no Height, the width stays 816 and the height comes from DesiredSize.
        page->Measure(xaml::Size{INFINITY, INFINITY});
        width = std::isfinite(width) ? width : page->DesiredSize().Width;
        height = std::isfinite(height) ? height : page->DesiredSize().Height;
    }
    // Measured again at the final size, because the pass above may have used infinite space and
    // Arrange should work from a measurement that matches its rectangle.
    page->Measure(xaml::Size{width, height});
    page->Arrange(xaml::Rect{0, 0, width, height});
    xaml::Window::PaintTree(painter, *page);
}

// ---- the session ----

PrintSession::PrintSession(PrintTaskPtr task, std::shared_ptr<xaml::printing::PrintDocument> document)
    : _task(std::move(task)), _document(std::move(document))
{
}

// Clears the flag that running coroutines hold a copy of, so they stop before touching the
// session's members. A task without an outcome ends as Abandoned, so its Completed event still
// fires.
PrintSession::~PrintSession()
{
    *_alive = false;
    if (_task && !_task->IsCompleted())
        _task->Complete(PrintTaskCompletion::Abandoned);
}

PrintTaskOptionDetailsPtr PrintSession::OptionDetails() const
{
    return PrintTaskOptionDetails::GetFromPrintTaskOptions(Options());
}

int PrintSession::Paginate()
{
    _document->RequestPaginate(Options());
    return _document->PreviewPageCount();
}

// An unknown option and an unknown item both throw ArgumentException, and then no event is raised.
// Unlike SetMediaSize this does not paginate; the dialog redraws when the document reports its
// preview as invalidated.
void PrintSession::SetOption(const QString& optionId, const QString& itemId)
{
    auto details = OptionDetails();
    auto option = details->Option(optionId);
    if (!option || !option->TrySetValue(itemId))
        throw ArgumentException(QStringLiteral("The print option %1 has no item %2.").arg(optionId, itemId));
    PrintTaskOptionChangedEventArgs args{optionId};
    details->OptionChanged.Raise(details.get(), args);
}

void PrintSession::SetMediaSize(const QPageSize& size, PrintOrientation orientation)
{
    // Paper and orientation are both stored before the event, so handlers see the new pair
    // together, and pagination comes last so that it uses whatever the handlers adjusted. The
    // event carries the MediaSize id even if only the orientation differs.
    Options()->MediaSize(size);
    Options()->Orientation(orientation);
    auto details = OptionDetails();
    PrintTaskOptionChangedEventArgs args{StandardPrintTaskOptions::MediaSize()};
    details->OptionChanged.Raise(details.get(), args);
    Paginate();
}

QCoro::Task<QImage> PrintSession::RenderPreviewAsync(int pageNumber, double scale)
{
    // Copies kept in the coroutine frame: the flag and the document must stay usable after the
    // wait even if the session is gone by then.
    auto alive = _alive;
    auto document = _document;
    co_await document->RequestPreviewPageAsync(pageNumber);
    // The session may have ended while the document made its page: nothing to draw then.
    if (!*alive)
        co_return QImage();
    const QSizeF paper = Options()->GetPageDescription(0).PageSize;
    // Rounded up so that a fraction of a unit is not cut off: 793.33 units at scale 1 need 794
    // pixels. Letter at the dialog's scale of 2 gives 1632 x 2112.
    QImage image(QSize(int(std::ceil(paper.width() * scale)), int(std::ceil(paper.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    if (auto page = document->PreviewPage(pageNumber)) {
        // Lives in this inner block so that painting has ended before the image is returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        PaintPage(painter, page);
    }
    co_return image;
}

void PrintSession::ApplyOptions(QPrinter& printer) const
{
    // Puts the origin at the corner of the paper rather than at the printer's margin. PaintPage
    // draws whole pages, margins included, so without this the content would be shifted.
    printer.setFullPage(true);
    printer.setPageSize(Options()->MediaSize());
    printer.setPageOrientation(Options()->IsLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setCopyCount(Options()->NumberOfCopies());
    printer.setDocName(_task->Title());
}

QCoro::Task<int> PrintSession::PrintAsync(QPrinter& printer)
{
    // The flag, task and document are held locally because the session may be destroyed during the
    // wait; the catch block still needs the task then. The printer is only a reference, so the
    // caller must keep it alive until the coroutine ends.
    auto alive = _alive;
    auto task = _task;
    auto document = _document;
    try {
        co_await document->RequestPagesAsync(Options());
        if (!*alive)
            throw PlatformError(hresult::E_Abort, QStringLiteral("The print session ended before its pages were ready."));
        if (!document->ArePagesComplete())
            throw PlatformError(hresult::E_Fail, QStringLiteral("The document did not finish its pages."));
        ApplyOptions(printer);
        // A reference into the document's own list. There is no suspension point between here and
        // its last use, so no other coroutine gets a turn while the pages are painted.
        const auto& pages = document->Pages();
        if (pages.empty()) {
            // Nothing to print (a photo that does not fit): no job reaches the printer.
            task->Complete(PrintTaskCompletion::Submitted);
            co_return 0;
        }
        QPainter painter;
        if (!painter.begin(&printer))
            throw PlatformError(hresult::E_Fail, QStringLiteral("The printer cannot be opened."));
        // Page units are 1/96 inch, so a printer at 300 dots per inch is painted at 3.125 dots per
        // unit.
        const double scale = printer.resolution() / 96.0;
        bool first = true;
        for (const auto& page : pages) {
            // Opening the painter has already started the first page, so newPage runs only between
            // pages; calling it for the first would put out a blank sheet.
            if (!first && !printer.newPage())
                throw PlatformError(hresult::E_Fail, QStringLiteral("The printer took no further page."));
            first = false;
            painter.save();
            painter.scale(scale, scale);
            PaintPage(painter, page);
            painter.restore();
        }
        if (!painter.end())
            throw PlatformError(hresult::E_Fail, QStringLiteral("The printer could not finish the job."));
        const int count = static_cast<int>(pages.size());
        task->Complete(PrintTaskCompletion::Submitted);
        co_return count;
    } catch (...) {
        // Completes the task before rethrowing, so Completed handlers learn of the failure as well
        // as the caller.
        task->Complete(PrintTaskCompletion::Failed);
        throw;
    }
}

QCoro::Task<int> PrintSession::PrintToPdfAsync(const QString& path)
{
    // Keeps the session alive for the whole job, so the caller may drop its pointer. The session
    // must already be owned by a shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    // Owned by this coroutine's frame, since PrintAsync holds only a reference to it across its
    // wait.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    co_return co_await PrintAsync(*printer);
}

void PrintSession::Cancel()
{
    if (!_task->IsCompleted())
        _task->Complete(PrintTaskCompletion::Canceled);
}

// ---- the dialog ----

void ApplyPrintDialogTheme(QDialog* dialog, bool dark)
{
    if (!dialog)
        return;
    const auto& c = xaml::theme::ColorsFor(dark ? xaml::ApplicationTheme::Dark : xaml::ApplicationTheme::Light);
    // Writes the colour with its alpha, which plain #RRGGBB would lose for translucent theme
    // colours.
    const auto n = [](const QColor& color) { return color.name(QColor::HexArgb); };
    dialog->setPalette(xaml::theme::PaletteFor(dark ? xaml::ApplicationTheme::Dark : xaml::ApplicationTheme::Light));
    dialog->setStyleSheet(
        QStringLiteral("QDialog { background-color: %1; }"
                       "QLabel { color: %2; }"
                       "QComboBox, QSpinBox { background-color: %3; color: %2; border: 1px solid %4; border-radius: 4px;"
                       " padding: 3px 6px; }"
                       "QComboBox QAbstractItemView { background-color: %5; color: %2; selection-background-color: %6;"
                       " selection-color: %7; }"
                       "QPushButton { background-color: %8; color: %2; border: 1px solid %4; border-radius: 4px;"
                       " padding: 5px 14px; }"
                       "QPushButton:hover { background-color: %9; }")
            .arg(n(c.Background), n(c.Text), n(c.InputFill), n(c.ControlBorder), n(c.Surface), n(c.Accent), n(c.AccentText),
                 n(c.ControlFill), n(c.ControlFillHover)));
}

namespace {

// The print dialog: the preview of the document's pages beside the paper, copies and the task's
// own options; Print opens the system's print dialog for the printer (or a PDF file).
class PrintPreviewDialog : public QDialog {
public:
    PrintPreviewDialog(std::shared_ptr<PrintSession> session, QWidget* parent) : QDialog(parent), _session(std::move(session))
    {
        setWindowTitle(_session->Task()->Title());
        setObjectName(QStringLiteral("calvane_print_dialog"));
        resize(900, 640);
        // The pictures cover the whole paper, so the preview printer must not add margins of its
        // own.
        _printer.setFullPage(true);
        _preview = new QPrintPreviewWidget(&_printer, this);
        _preview->setObjectName(QStringLiteral("PrintPreview"));
        connect(_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) { PaintPreview(*printer); });

        auto* options = new QFormLayout;
        auto details = _session->OptionDetails();
        // Rows appear in the order of the list. Standard ids are matched first, and an id that is
        // neither standard nor a custom option of the task adds no row.
        for (const QString& id : details->DisplayedOptions()) {
            if (id == StandardPrintTaskOptions::MediaSize()) {
                _paper = new QComboBox(this);
                _paper->setObjectName(QStringLiteral("PaperSize"));
                for (auto size : {QPageSize::Letter, QPageSize::Legal, QPageSize::A4, QPageSize::A5, QPageSize::A3})
                    _paper->addItem(QPageSize::name(size), int(size));
                // findData answers -1 for a size outside the five offered, which becomes 0, the
                // Letter entry. The index is set before the signal is connected, so filling the
                // box does not count as a change of paper.
                _paper->setCurrentIndex(std::max(0, _paper->findData(int(_session->Options()->MediaSize().id()))));
                options->addRow(Text("PrintPaperSize", "Paper size"), _paper);
                connect(_paper, &QComboBox::currentIndexChanged, this, [this] { PaperChanged(); });
            } else if (id == StandardPrintTaskOptions::Orientation()) {
                _orientation = new QComboBox(this);
                _orientation->setObjectName(QStringLiteral("Orientation"));
                _orientation->addItem(Text("PrintPortrait", "Portrait"), int(PrintOrientation::Portrait));
                _orientation->addItem(Text("PrintLandscape", "Landscape"), int(PrintOrientation::Landscape));
                _orientation->setCurrentIndex(_session->Options()->IsLandscape() ? 1 : 0);
                options->addRow(Text("PrintOrientation", "Orientation"), _orientation);
                connect(_orientation, &QComboBox::currentIndexChanged, this, [this] { PaperChanged(); });
            } else if (id == StandardPrintTaskOptions::Copies()) {
                auto* copies = new QSpinBox(this);
                copies->setObjectName(QStringLiteral("Copies"));
                copies->setRange(1, 999);
                copies->setValue(_session->Options()->NumberOfCopies());
                options->addRow(Text("PrintCopies", "Copies"), copies);
                connect(copies, &QSpinBox::valueChanged, this, [this](int v) { _session->Options()->NumberOfCopies(v); });
            } else if (auto option = details->Option(id)) {
                auto* box = new QComboBox(this);
                box->setObjectName(id);
                for (const auto& [itemId, text] : option->Items())
                    box->addItem(text, itemId);
                box->setCurrentIndex(std::max(0, box->findData(option->Value())));
                auto* error = new QLabel(this);
                error->setObjectName(id + QStringLiteral("Error"));
                error->setWordWrap(true);
                error->setStyleSheet(QStringLiteral("color: #c42b1c;"));
                auto* column = new QVBoxLayout;
                column->addWidget(box);
                column->addWidget(error);
                options->addRow(option->DisplayName(), column);
                // Remembered so that Refresh can show each option's current error text below its
                // box.
                _errors.emplace_back(option, error);
                connect(box, &QComboBox::currentIndexChanged, this, [this, id, box] {
                    xaml::Guarded("print option", [&] { _session->SetOption(id, box->currentData().toString()); });
                });
            }
        }
        auto* buttons = new QDialogButtonBox(this);
        auto* print = buttons->addButton(Text("PrintButton", "Print..."), QDialogButtonBox::AcceptRole);
        print->setObjectName(QStringLiteral("PrintButton"));
        buttons->addButton(Text("PrintCancel", "Cancel"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { PrintToSystemPrinter(); });
        connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });

        auto* side = new QVBoxLayout;
        side->addLayout(options);
        side->addStretch();
        side->addWidget(buttons);
        auto* layout = new QHBoxLayout(this);
        layout->addWidget(_preview, 1);
        layout->addLayout(side);

        // The window's theme, as the content shows it.
        bool dark = false;
        if (auto window = xaml::Window::CurrentIfAny())
            if (auto content = std::dynamic_pointer_cast<xaml::FrameworkElement>(window->Content()))
                dark = content->ActualTheme() == xaml::ElementTheme::Dark;
        ApplyPrintDialogTheme(this, dark);

        // The document can ask for a new preview at any time. The token is kept because the
        // destructor must detach this handler, which captures the dialog.
        _invalidated = _session->Document()->PreviewInvalidated([this] { Refresh(); });
        Refresh();
    }

    // Stops a preview still being rendered from writing into the destroyed dialog, and detaches
    // from the document, which may outlive it while a print job runs.
    ~PrintPreviewDialog() override
    {
        *_alive = false;
        if (_session->Document())
            _session->Document()->PreviewInvalidated(_invalidated);
    }

    const std::shared_ptr<PrintSession>& Session() const { return _session; }

    // Paginates and renders the preview pages; the preview widget shows them when they are in.
    void Refresh()
    {
        // Paginates before the labels are read, so an error text set by a handler during
        // pagination shows at once.
        const int count = _session->Paginate();
        for (const auto& [option, label] : _errors) {
            label->setText(option->ErrorText());
            label->setVisible(!option->ErrorText().isEmpty());
        }
        auto alive = _alive;
        // Numbers each refresh so that only the newest shows its pages. If the paper changes while
        // run 4 is rendering, run 5 starts, and run 4 finds 5 in the field and drops its pictures.
        const uint64_t generation = ++_generation;
        // Captures nothing on purpose: the lambda object dies when Refresh returns, while the
        // coroutine may still be waiting. Parameters are copied into its frame and survive.
        auto render = [](PrintPreviewDialog* self, std::shared_ptr<bool> alive, uint64_t generation, int count) -> QCoro::Task<void> {
            std::vector<QImage> pages;
            try {
                for (int n = 1; n <= count; ++n) {
                    QImage page = co_await self->_session->RenderPreviewAsync(n, 2.0);
                    if (!*alive)
                        co_return;
                    pages.push_back(std::move(page));
                }
            } catch (...) {
                // A failed page ends the loop, but the pages made before it are still shown.
                qCWarning(lcPrint) << "The preview cannot be made:" << MessageOf(std::current_exception());
            }
            // The flag has to be tested first, because self may point to a destroyed dialog.
            if (!*alive || generation != self->_generation)
                co_return;
            self->_pages = std::move(pages);
            // The paper changes together with the pictures, so old pictures are not stretched onto
            // a new shape. updatePreview then asks for painting, which arrives in PaintPreview.
            self->_printer.setPageSize(self->_session->Options()->MediaSize());
            self->_printer.setPageOrientation(self->_session->Options()->IsLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
            self->_preview->updatePreview();
        };
        [[maybe_unused]] auto started = render(this, alive, generation, count);
    }

protected:
    void done(int result) override
    {
        // The Cancel button and closing the window both end here as Rejected. After Print the
        // result is Accepted and the task is left for PrintAsync to complete.
        if (result == QDialog::Rejected)
            _session->Cancel();
        QDialog::done(result);
    }

private:
    void PaperChanged()
    {
        const auto size = QPageSize(QPageSize::PageSizeId(_paper ? _paper->currentData().toInt() : int(QPageSize::Letter)));
        // Without an orientation box, the orientation already in the options is kept.
        const auto orientation = _orientation ? PrintOrientation(_orientation->currentData().toInt()) : _session->Options()->Orientation();
        _session->SetMediaSize(size, orientation);
        Refresh();
    }

    // Must paint every page before it returns, which the asynchronous document cannot promise. It
    // therefore draws the pictures Refresh has stored, each stretched over the full paper; before
    // the first ones arrive the preview is blank.
    void PaintPreview(QPrinter& printer)
    {
        QPainter painter(&printer);
        const QRectF target = printer.paperRect(QPrinter::DevicePixel);
        bool first = true;
        for (const QImage& page : _pages) {
            if (!first)
                printer.newPage();
            first = false;
            painter.drawImage(target, page);
        }
    }

    void PrintToSystemPrinter()
    {
        // Shared with the coroutine below, which may still be printing after this method returns.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setPageSize(_session->Options()->MediaSize());
        printer->setPageOrientation(_session->Options()->IsLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer->setCopyCount(_session->Options()->NumberOfCopies());
        QPrintDialog dialog(printer.get(), this);
        // Backing out of the system's dialog leaves the preview open and the task unfinished, so
        // the user can change options and try again.
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Keeps the session alive after the preview dialog is deleted; otherwise its destructor
        // would end the job as Abandoned in the middle of printing.
        auto session = _session;
        auto run = [](std::shared_ptr<PrintSession> session, std::shared_ptr<QPrinter> printer) -> QCoro::Task<void> {
            try {
                co_await session->PrintAsync(*printer);
            } catch (...) {
                // Nobody awaits this coroutine, so the error stops here in the log; PrintAsync has
                // already completed the task as Failed.
                qCWarning(lcPrint) << "Printing failed:" << MessageOf(std::current_exception());
            }
        };
        [[maybe_unused]] auto started = run(session, printer);
        accept();
    }

    std::shared_ptr<PrintSession> _session;
    // Used for the shape of the preview pages only; a job gets a printer of its own in
    // PrintToSystemPrinter.
    QPrinter _printer;
    QPrintPreviewWidget* _preview = nullptr;
    // Null when the task does not display this option, and likewise for the orientation box.
    QComboBox* _paper = nullptr;
    QComboBox* _orientation = nullptr;
    std::vector<std::pair<PrintCustomItemListOptionDetailsPtr, QLabel*>> _errors;
    std::vector<QImage> _pages;
    uint64_t _generation = 0;
    EventToken _invalidated;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

QPointer<PrintPreviewDialog>& OpenDialog()
{
    // The QPointer turns null by itself when the dialog is deleted, which is what allows the next
    // dialog to open and CurrentSession to answer null.
    static QPointer<PrintPreviewDialog> dialog;
    return dialog;
}

} // namespace

std::shared_ptr<PrintManager> PrintManager::GetForCurrentView()
{
    // One manager for the window on screen; a new window gets a new one.
    static std::weak_ptr<xaml::Window> owner;
    static std::shared_ptr<PrintManager> manager;
    auto window = xaml::Window::Current();
    // The window is held weakly, so this static does not keep a closed one alive. Handlers
    // attached to the old manager do not carry over and must be added again for a new window.
    if (!manager || owner.lock() != window) {
        manager = std::make_shared<PrintManager>();
        owner = window;
    }
    return manager;
}

std::shared_ptr<PrintSession> PrintManager::BeginSession()
{
    PrintTaskRequestedEventArgs args;
    PrintTaskRequested.Raise(this, args);
    auto task = args.Request().Task();
    if (!task)
        return nullptr;
    // A missing source, or one that is not a PrintDocument, ends the task as Abandoned, so whoever
    // created it still hears through Completed that nothing will be printed.
    auto document = std::dynamic_pointer_cast<xaml::printing::PrintDocument>(task->RequestSource());
    if (!document) {
        task->Complete(PrintTaskCompletion::Abandoned);
        return nullptr;
    }
    return std::make_shared<PrintSession>(std::move(task), std::move(document));
}

QCoro::Task<bool> PrintManager::ShowPrintUIAsync()
{
    // One dialog at a time: a second call returns false before any handler is asked for a task.
    if (OpenDialog())
        co_return false;
    auto session = GetForCurrentView()->BeginSession();
    if (!session)
        co_return false;
    QWidget* parent = xaml::Window::Current()->HostWidget();
    auto* dialog = new PrintPreviewDialog(session, parent ? parent->window() : nullptr);
    // Closing deletes the dialog, which clears OpenDialog and releases its hold on the session.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    OpenDialog() = dialog;
    // Returns immediately, unlike exec, so the result true means that the dialog was opened, not
    // that anything was printed.
    dialog->open();
    co_return true;
}

std::shared_ptr<PrintSession> PrintManager::CurrentSession()
{
    auto* dialog = OpenDialog().data();
    return dialog ? dialog->Session() : nullptr;
}

QDialog* PrintManager::CurrentDialog() { return OpenDialog().data(); }

} // namespace platform::graphics::printing
