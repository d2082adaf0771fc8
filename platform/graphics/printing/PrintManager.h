#pragma once
// Printing over Qt's print support (namespace platform::graphics::printing).
//
// A view's PrintManager raises PrintTaskRequested when ShowPrintUIAsync opens the print dialog;
// the handler makes a PrintTask whose source-requested callback names the document to print
// (an xaml::printing::PrintDocument) and may add options of its own (item lists such as a photo
// size) to the dialog next to the paper size and copies. The dialog shows a live preview built
// from the document's preview pages, paginated again whenever the paper or an option changes,
// and prints the document's pages to the printer the user picks in the system's print dialog
// (a CUPS printer or a PDF file). A PrintSession is one opening of the dialog; code and tests
// can drive it without the dialog (paginate, read previews, print to a PDF file).
//
// Units are device-independent: 96 per inch. UI thread only.
#include "platform/foundation/Event.h"
#include "platform/xaml/Inspectable.h"

#include <QImage>
#include <QMarginsF>
#include <QPageSize>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class QDialog;
class QPainter;
class QPrinter;

namespace platform::xaml {
class UIElement;
}
namespace platform::xaml::printing {
class PrintDocument;
}

namespace platform::graphics::printing {

enum class PrintOrientation { Default = 0, Portrait = 1, PortraitFlipped = 2, Landscape = 3, LandscapeFlipped = 4 };
enum class PrintTaskCompletion { Abandoned = 0, Canceled = 1, Failed = 2, Submitted = 3 };

// The document handed to a print task (a PrintDocument's DocumentSource).
class IPrintDocumentSource : public virtual IInspectable {};
using IPrintDocumentSourcePtr = std::shared_ptr<IPrintDocumentSource>;

// One page of the job as the printer lays it out: the paper and the part of it the printer
// can mark, in device-independent units.
struct PrintPageDescription {
    QSizeF PageSize;
    QRectF ImageableRect;
    uint32_t DpiX = 96;
    uint32_t DpiY = 96;
};

// The standard options' ids.
struct StandardPrintTaskOptions {
    static QString MediaSize() { return QStringLiteral("PageMediaSize"); }
    static QString Copies() { return QStringLiteral("JobCopiesAllDocuments"); }
    static QString Orientation() { return QStringLiteral("PageOrientation"); }
};

// The job's paper, orientation, copies and the printer's margins.
class PrintTaskOptions : public virtual IInspectable {
public:
    QPageSize MediaSize() const { return _mediaSize; }
    void MediaSize(const QPageSize& value) { _mediaSize = value; }
    PrintOrientation Orientation() const { return _orientation; }
    void Orientation(PrintOrientation value) { _orientation = value; }
    int NumberOfCopies() const { return _copies; }
    void NumberOfCopies(int value) { _copies = std::max(1, value); }
    // The margins the printer cannot mark, each side on its own (device-independent units).
    QMarginsF PrinterMargins() const { return _margins; }
    void PrinterMargins(const QMarginsF& value) { _margins = value; }
    bool IsLandscape() const
    {
        return _orientation == PrintOrientation::Landscape || _orientation == PrintOrientation::LandscapeFlipped;
    }
    // Every page of the job has the same description.
    PrintPageDescription GetPageDescription(uint32_t jobPageNumber) const;

private:
    QPageSize _mediaSize{QPageSize::Letter};
    PrintOrientation _orientation = PrintOrientation::Portrait;
    int _copies = 1;
    QMarginsF _margins{18, 18, 18, 18};
};
using PrintTaskOptionsPtr = std::shared_ptr<PrintTaskOptions>;

// An option of the dialog with a list of items to choose from.
class PrintCustomItemListOptionDetails : public virtual IInspectable {
public:
    PrintCustomItemListOptionDetails(QString id, QString displayName) : _id(std::move(id)), _displayName(std::move(displayName)) {}
    const QString& OptionId() const { return _id; }
    const QString& DisplayName() const { return _displayName; }
    void AddItem(const QString& itemId, const QString& displayName);
    const std::vector<std::pair<QString, QString>>& Items() const { return _items; }
    // The chosen item's id (the first item until one is chosen).
    QString Value() const { return _value; }
    bool TrySetValue(const QString& itemId);
    // Shown under the option when not empty.
    QString ErrorText() const { return _errorText; }
    void ErrorText(const QString& value) { _errorText = value; }

private:
    QString _id, _displayName;
    std::vector<std::pair<QString, QString>> _items;
    QString _value;
    QString _errorText;
};
using PrintCustomItemListOptionDetailsPtr = std::shared_ptr<PrintCustomItemListOptionDetails>;

struct PrintTaskOptionChangedEventArgs {
    QString OptionId; // empty for a change of no single option
};

// The dialog's options of one task: which show, in order, and the custom ones by id.
class PrintTaskOptionDetails : public virtual IInspectable {
public:
    static std::shared_ptr<PrintTaskOptionDetails> GetFromPrintTaskOptions(const PrintTaskOptionsPtr& options);

    QStringList& DisplayedOptions() { return _displayed; }
    PrintCustomItemListOptionDetailsPtr CreateItemListOption(const QString& optionId, const QString& displayName);
    // The custom options by id.
    const std::map<QString, PrintCustomItemListOptionDetailsPtr>& Options() const { return _options; }
    PrintCustomItemListOptionDetailsPtr Option(const QString& id) const;

    Event<PrintTaskOptionDetails*, const PrintTaskOptionChangedEventArgs&> OptionChanged;

private:
    QStringList _displayed{StandardPrintTaskOptions::MediaSize(), StandardPrintTaskOptions::Copies(),
                           StandardPrintTaskOptions::Orientation()};
    std::map<QString, PrintCustomItemListOptionDetailsPtr> _options;
};
using PrintTaskOptionDetailsPtr = std::shared_ptr<PrintTaskOptionDetails>;

class PrintTaskSourceRequestedArgs {
public:
    void SetSource(IPrintDocumentSourcePtr source) { _source = std::move(source); }
    const IPrintDocumentSourcePtr& Source() const { return _source; }

private:
    IPrintDocumentSourcePtr _source;
};

struct PrintTaskCompletedEventArgs {
    PrintTaskCompletion Completion = PrintTaskCompletion::Abandoned;
};

class PrintTask : public virtual IInspectable {
public:
    using SourceRequestedHandler = std::function<void(PrintTaskSourceRequestedArgs&)>;
    PrintTask(QString title, SourceRequestedHandler handler);

    const QString& Title() const { return _title; }
    const PrintTaskOptionsPtr& Options() const { return _options; }
    // Raised once when the job ends, whatever way.
    Event<PrintTask*, const PrintTaskCompletedEventArgs&> Completed;

    // The source the handler names (asked once).
    IPrintDocumentSourcePtr RequestSource();
    void Complete(PrintTaskCompletion completion);
    bool IsCompleted() const { return _completed; }

private:
    QString _title;
    SourceRequestedHandler _handler;
    PrintTaskOptionsPtr _options = std::make_shared<PrintTaskOptions>();
    bool _completed = false;
};
using PrintTaskPtr = std::shared_ptr<PrintTask>;

class PrintTaskRequest {
public:
    PrintTaskPtr CreatePrintTask(const QString& title, PrintTask::SourceRequestedHandler handler);
    const PrintTaskPtr& Task() const { return _task; }

private:
    PrintTaskPtr _task;
};

class PrintTaskRequestedEventArgs {
public:
    PrintTaskRequest& Request() { return _request; }

private:
    PrintTaskRequest _request;
};

class PrintSession;

class PrintManager : public virtual IInspectable, public std::enable_shared_from_this<PrintManager> {
public:
    // The print manager of the current window (one per window).
    static std::shared_ptr<PrintManager> GetForCurrentView();
    // Opens the print dialog of the current view: raises PrintTaskRequested and shows the
    // dialog with the task's document; false when no handler made a task with a document (or a
    // dialog is already open). Completes once the dialog shows; the task's Completed tells the end.
    static QCoro::Task<bool> ShowPrintUIAsync();

    Event<PrintManager*, PrintTaskRequestedEventArgs&> PrintTaskRequested;

    // The session of the open dialog (none when no dialog is open).
    static std::shared_ptr<PrintSession> CurrentSession();
    static QDialog* CurrentDialog();
    // Starts a session without a dialog (tests, and printing without asking): raises
    // PrintTaskRequested; none when no handler made a task with a document.
    std::shared_ptr<PrintSession> BeginSession();
};
using PrintManagerPtr = std::shared_ptr<PrintManager>;

// One opening of the print dialog: the task, its options and its document.
class PrintSession : public std::enable_shared_from_this<PrintSession> {
public:
    PrintSession(PrintTaskPtr task, std::shared_ptr<xaml::printing::PrintDocument> document);
    ~PrintSession();

    const PrintTaskPtr& Task() const { return _task; }
    const PrintTaskOptionsPtr& Options() const { return _task->Options(); }
    PrintTaskOptionDetailsPtr OptionDetails() const;
    const std::shared_ptr<xaml::printing::PrintDocument>& Document() const { return _document; }

    // Asks the document to paginate for the current options; answers the preview page count.
    int Paginate();
    // Sets a custom option's item and tells the task's OptionChanged handlers.
    void SetOption(const QString& optionId, const QString& itemId);
    // Changes the paper (and orientation) and paginates again.
    void SetMediaSize(const QPageSize& size, PrintOrientation orientation);
    // The preview of page `pageNumber` (from 1) as a picture of the paper at `scale` pixels per
    // unit; a blank page when the document sends none for it.
    QCoro::Task<QImage> RenderPreviewAsync(int pageNumber, double scale = 1.0);
    // Prints the document's pages (from its AddPages) to `printer`; the task completes as
    // submitted, or failed with the error rethrown.
    QCoro::Task<int> PrintAsync(QPrinter& printer);
    // The same into a PDF file.
    QCoro::Task<int> PrintToPdfAsync(const QString& path);
    // Ends the session without printing (the task completes as cancelled).
    void Cancel();

private:
    void ApplyOptions(QPrinter& printer) const;

    PrintTaskPtr _task;
    std::shared_ptr<xaml::printing::PrintDocument> _document;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Gives the print dialog the look of a theme (it takes the window's theme when it opens).
void ApplyPrintDialogTheme(QDialog* dialog, bool dark);

// The preview pictures of a page element tree: lays `page` out at its own size and paints it
// (with its subtree) into `painter`, whose coordinates are device-independent units.
void PaintPage(QPainter& painter, const std::shared_ptr<xaml::UIElement>& page);

} // namespace platform::graphics::printing
