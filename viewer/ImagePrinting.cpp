/*
 * Connects the viewer's selected picture to the platform's print dialog, preview and print output.
 * Registration attaches the document and print manager callbacks; the task request then adds the
 * photo size and scaling options, and a change to either restarts the preview. Pagination turns
 * the paper and the choices into a page description, from which the preview and the final print
 * take a kept page or generate a new one. Page generation suspends while the picture is fetched
 * and decoded, so a request counter drops outdated previews and a shared alive flag stops work
 * that outlives the object.
 */
#include "viewer/ImagePrinting.h"

#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/threading/ThreadPool.h"
#include "platform/xaml/controls/Image.h"
#include "viewer/Items.h"
#include "viewer/StillImageSource.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>

namespace viewer {

using namespace platform;
using namespace platform::graphics::printing;
using namespace platform::xaml;
using platform::xaml::controls::Canvas;

// Guards the kept pages and the children of the printing canvas. It is static, so instances of the
// class share it, and it is not recursive: KeptPage and ClearPageCollection take it themselves and
// must not be called while it is held.
std::mutex ImagePrinting::PrintSync;

namespace {

// The view-independent loader needs no current view, so the text can also be fetched from a
// callback that runs outside the UI thread.
QString Text(const char* key)
{
    return resources::ResourceLoader::GetForViewIndependentUse(QStringLiteral("Zuvek.UI.Viewer.Helper/Resources"))
        ->GetString(QString::fromLatin1(key));
}

// Runs the action at once when already on the application's thread, otherwise queues it there and
// returns without waiting. A queued action may run after its sender is gone, so callers capture
// what it needs and check the alive flag inside it.
void OnUiThread(std::function<void()> action)
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        action();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

// The tolerance is the smallest positive double, so in effect the sizes must match exactly: 744
// against 744 gives 0 and passes, while 744 against 744.001 fails. A NaN or infinite side never
// matches, which makes the page count as changed.
bool SameSize(const QSizeF& a, const QSizeF& b)
{
    return std::abs(a.width() - b.width()) < std::numeric_limits<double>::denorm_min() &&
           std::abs(a.height() - b.height()) < std::numeric_limits<double>::denorm_min();
}

} // namespace

bool ImagePrinting::PageDescription::Equals(const PageDescription& other) const
{
    return SameSize(PageSize, other.PageSize) && SameSize(ViewablePageSize, other.ViewablePageSize) &&
           SameSize(PictureViewSize, other.PictureViewSize) && IsContentCropped == other.IsContentCropped;
}

// Sizes are portrait, at 96 units per inch: 4 x 6 gives 384 x 576, 5 x 7 gives 480 x 672 and 8 x
// 10 gives 768 x 960. Describe turns them for a wide page and takes an empty result as the whole
// printable area.
std::optional<QSizeF> ImagePrinting::PhotoArea(PhotoSize size)
{
    switch (size) {
    case PhotoSize::PhotoSizeFullPage: return std::nullopt;
    case PhotoSize::PhotoSize4X6: return QSizeF(4 * Dpi96, 6 * Dpi96);
    case PhotoSize::PhotoSize5X7: return QSizeF(5 * Dpi96, 7 * Dpi96);
    case PhotoSize::PhotoSize8X10: return QSizeF(8 * Dpi96, 10 * Dpi96);
    }
    return std::nullopt;
}

ImagePrinting::PageDescription ImagePrinting::Describe(const PrintPageDescription& page, PhotoSize size, Scaling scaling)
{
    const QSizeF paper = page.PageSize;
    const QRectF area = page.ImageableRect;
    // Each side's margin on its own; the larger of each pair is kept on both sides.
    const double left = area.left(), right = paper.width() - area.right();
    // The imageable rectangle gives positions, so the far margins are what remains of the paper.
    // On 816 x 1056 paper with an area from (24, 24) to (780, 1024), the margins are 24 left, 36
    // right, 24 top and 32 bottom.
    const double top = area.top(), bottom = paper.height() - area.bottom();
    PageDescription d;
    d.PageSize = paper;
    // With those numbers the kept margins are 36 and 32, which leaves 816 - 72 = 744 by 1056 - 64
    // = 992. The zero bounds keep an area that reaches past the paper from giving a negative
    // margin, and very large margins from giving a negative size.
    d.Margin = QSizeF(std::max({left, right, 0.0}), std::max({top, bottom, 0.0}));
    d.ViewablePageSize = QSizeF(std::max(0.0, paper.width() - 2 * d.Margin.width()), std::max(0.0, paper.height() - 2 * d.Margin.height()));
    if (const auto photo = PhotoArea(size)) {
        d.PictureViewSize = *photo;
        // A photo lies across a page that is wider than tall.
        if (d.ViewablePageSize.width() > d.ViewablePageSize.height())
            d.PictureViewSize.transpose();
    } else {
        d.PictureViewSize = d.ViewablePageSize;
    }
    d.IsContentCropped = scaling == Scaling::Crop;
    return d;
}

// The view model comes as a function and is asked for again at each use, so printing follows the
// model the viewer has at that moment.
ImagePrinting::ImagePrinting(ViewModelSource viewModel, std::shared_ptr<Canvas> printingRoot, ErrorHandler errors)
    : _viewModel(std::move(viewModel)), _printingRoot(std::move(printingRoot)), _errors(std::move(errors))
{
}

// The flag is cleared first, so a suspended coroutine or queued action that runs later sees that
// the object is gone. The catch is still needed although UnregisterForPrinting catches its own
// errors, because the error handler it calls may throw, and an exception must not leave a
// destructor.
ImagePrinting::~ImagePrinting()
{
    *_alive = false;
    try {
        UnregisterForPrinting();
    } catch (...) {
    }
}

// Without a handler the error is dropped.
void ImagePrinting::Report(std::exception_ptr error) const
{
    if (_errors)
        _errors(std::move(error));
}

// Registering again first removes the active registration. The active flag is set only after the
// handlers are attached, and UnregisterForPrinting does nothing while it is false. A failure goes
// to the error handler rather than to the caller.
void ImagePrinting::RegisterForPrinting()
{
    try {
        if (_registration.active)
            UnregisterForPrinting();
        _printDocument = std::make_shared<printing::PrintDocument>();
        _printDocumentSource = _printDocument->DocumentSource();
        _registration.document = _printDocument;
        _registration.paginate = _printDocument->Paginate(
            [this](const InspectablePtr& sender, const printing::PaginateEventArgs& e) { CreatePrintPreviewPages(sender, e); });
        // Nobody awaits the returned task. A QCoro task starts at once and keeps running after its
        // task object is destroyed, so the coroutine has to report its own errors.
        _registration.preview = _printDocument->GetPreviewPage([this](const InspectablePtr& sender, const printing::GetPreviewPageEventArgs& e) {
            [[maybe_unused]] auto started = GetPrintPreviewPage(sender, e);
        });
        _registration.addPages = _printDocument->AddPages([this](const InspectablePtr& sender, const printing::AddPagesEventArgs& e) {
            [[maybe_unused]] auto started = AddPrintPages(sender, e);
        });
        _registration.manager = PrintManager::GetForCurrentView();
        _registration.requested = _registration.manager->PrintTaskRequested([this](PrintManager*, PrintTaskRequestedEventArgs& e) { PrintTaskRequested(e); });
        _registration.active = true;
        PreparePrintContent();
    } catch (...) {
        Report(std::current_exception());
    }
}

// Puts both choices back to their defaults and takes the brand name, which PrintTaskRequested uses
// as the title of the print task. The name is a copy: a later change in the view model shows only
// after this has run again.
void ImagePrinting::PreparePrintContent()
{
    _photoSize = PhotoSize::PhotoSizeFullPage;
    _photoScale = Scaling::ShrinkToFit;
    const auto model = _viewModel ? _viewModel() : nullptr;
    _brandName = model ? model->BrandName : QString();
}

void ImagePrinting::UnregisterForPrinting()
{
    try {
        if (!_printDocument || !_registration.active)
            return;
        // The registration is removed before the print lock is taken, so the lock covers only the
        // emptying of the canvas.
        _registration.Remove();
        std::lock_guard lock(PrintSync);
        if (_printingRoot)
            _printingRoot->Children().Clear();
    } catch (...) {
        Report(std::current_exception());
    }
}

QCoro::Task<void> ImagePrinting::ViewModel_PrintImageHandler()
{
    // A desktop window has no snapped state that would hide the dialog, so the request always
    // opens it.
    try {
        co_await PrintManager::ShowPrintUIAsync();
    } catch (...) {
        Report(std::current_exception());
    }
}

void ImagePrinting::PrintTaskRequested(PrintTaskRequestedEventArgs& e)
{
    try {
        // The handler needs the task that CreatePrintTask has yet to return, so it gets a holder
        // that is filled afterwards. The holder's pointer is weak, so the handler does not own its
        // own task; if the task is gone, the handler returns without setting a source.
        auto holder = std::make_shared<std::weak_ptr<PrintTask>>();
        auto task = e.Request().CreatePrintTask(_brandName, [this, holder](PrintTaskSourceRequestedArgs& args) {
            auto task = holder->lock();
            if (!task)
                return;
            auto details = PrintTaskOptionDetails::GetFromPrintTaskOptions(task->Options());
            auto& displayed = details->DisplayedOptions();
            // The default list is replaced, so the dialog shows paper size, copies, photo size and
            // scaling, in that order. The item ids added below must match the strings compared in
            // PrintDetailedOptionsOptionChanged.
            displayed.clear();
            displayed << StandardPrintTaskOptions::MediaSize() << StandardPrintTaskOptions::Copies();
            auto photoSize = details->CreateItemListOption(QStringLiteral("photoSize"), Text("PhotoSize"));
            photoSize->AddItem(QStringLiteral("psFullPage"), Text("FullPage"));
            photoSize->AddItem(QStringLiteral("ps4x6"), Text("4x6in"));
            photoSize->AddItem(QStringLiteral("ps5x7"), Text("5x7in"));
            photoSize->AddItem(QStringLiteral("ps8x10"), Text("8x10in"));
            displayed << QStringLiteral("photoSize");
            auto scaling = details->CreateItemListOption(QStringLiteral("scaling"), Text("Scaling"));
            scaling->AddItem(QStringLiteral("sShrinkToFit"), Text("ShrinkToFit"));
            scaling->AddItem(QStringLiteral("sCrop"), Text("Crop"));
            displayed << QStringLiteral("scaling");
            task->Options()->Orientation(PrintOrientation::Landscape);
            details->OptionChanged([this](PrintTaskOptionDetails* sender, const PrintTaskOptionChangedEventArgs& e) {
                PrintDetailedOptionsOptionChanged(sender, e);
            });
            // Once the object is destroyed, the flag has either expired or, if a suspended
            // coroutine still holds it, reads false. The queued action therefore checks both
            // before it touches a member.
            std::weak_ptr<bool> alive = _alive;
            task->Completed([this, alive](PrintTask*, const PrintTaskCompletedEventArgs&) {
                OnUiThread([this, alive] {
                    const auto a = alive.lock();
                    if (!a || !*a)
                        return;
                    // The next print task starts from full page and shrink to fit, and without a
                    // description the next pagination cannot be skipped as unchanged.
                    ClearPageCollection();
                    _photoScale = Scaling::ShrinkToFit;
                    _photoSize = PhotoSize::PhotoSizeFullPage;
                    _currentPageDescription.reset();
                });
            });
            args.SetSource(_printDocumentSource);
        });
        *holder = task;
    } catch (...) {
        Report(std::current_exception());
    }
}

// The queued action holds its own reference to the document, so a new registration in the meantime
// does not change which document is asked to refresh.
void ImagePrinting::InvalidatePreview()
{
    std::weak_ptr<bool> alive = _alive;
    auto document = _printDocument;
    OnUiThread([alive, document] {
        if (auto a = alive.lock(); a && *a && document)
            document->InvalidatePreview();
    });
}

// Stores the choice for the next pagination to read, then asks for a new preview. An unknown value
// keeps the former choice but still refreshes; other options, such as the paper size, are ignored
// here.
void ImagePrinting::PrintDetailedOptionsOptionChanged(PrintTaskOptionDetails* sender, const PrintTaskOptionChangedEventArgs& e)
{
    try {
        if (e.OptionId.isEmpty() || !sender)
            return;
        auto option = sender->Option(e.OptionId);
        const QString value = option ? option->Value() : QString();
        if (value.isEmpty())
            return;
        if (e.OptionId == QLatin1String("photoSize")) {
            if (value == QLatin1String("psFullPage"))
                _photoSize = PhotoSize::PhotoSizeFullPage;
            else if (value == QLatin1String("ps4x6"))
                _photoSize = PhotoSize::PhotoSize4X6;
            else if (value == QLatin1String("ps5x7"))
                _photoSize = PhotoSize::PhotoSize5X7;
            else if (value == QLatin1String("ps8x10"))
                _photoSize = PhotoSize::PhotoSize8X10;
            InvalidatePreview();
        } else if (e.OptionId == QLatin1String("scaling")) {
            if (value == QLatin1String("sCrop"))
                _photoScale = Scaling::Crop;
            else if (value == QLatin1String("sShrinkToFit"))
                _photoScale = Scaling::ShrinkToFit;
            InvalidatePreview();
        }
    } catch (...) {
        Report(std::current_exception());
    }
}

void ImagePrinting::CreatePrintPreviewPages(const InspectablePtr& sender, const printing::PaginateEventArgs& e)
{
    try {
        // Advancing the counter marks a page that is still being generated as outdated;
        // GetPrintPreviewPage compares the count after its wait and drops that page.
        ++_requestCount;
        auto document = std::dynamic_pointer_cast<printing::PrintDocument>(sender);
        if (!document || !e.PrintTaskOptions)
            return;
        auto details = PrintTaskOptionDetails::GetFromPrintTaskOptions(e.PrintTaskOptions);
        auto photoOption = details->Option(QStringLiteral("photoSize"));
        if (photoOption)
            photoOption->ErrorText(QString());
        const PageDescription description = Describe(e.PrintTaskOptions->GetPageDescription(0), _photoSize, _photoScale);
        // With an equal description the kept pages still fit the paper and the choices, so they
        // are not thrown away.
        if (_currentPageDescription && _currentPageDescription->Equals(description))
            return;
        ClearPageCollection();
        // An 8 x 10 photo is 768 units wide and does not fit a printable width of 744, while an
        // exact fit is accepted.
        const bool tooLarge = description.PictureViewSize.width() > description.ViewablePageSize.width() ||
                              description.PictureViewSize.height() > description.ViewablePageSize.height();
        if (tooLarge) {
            if (photoOption)
                photoOption->ErrorText(Text("PhotoDoesntFit"));
            document->SetPreviewPageCount(1, printing::PreviewPageCountType::Intermediate);
            // A kept null differs from a missing entry: preview and printing take it as the answer
            // and do not generate a page, so nothing is printed for a photo that does not fit.
            std::lock_guard lock(PrintSync);
            _pageCollection[0] = nullptr;
        } else {
            document->SetPreviewPageCount(NumberOfPhotos, printing::PreviewPageCountType::Intermediate);
        }
        _currentPageDescription = description;
    } catch (...) {
        Report(std::current_exception());
    }
}

// The arguments are taken by value because the coroutine can outlive the callback that passed
// them.
QCoro::Task<void> ImagePrinting::GetPrintPreviewPage(InspectablePtr sender, printing::GetPreviewPageEventArgs e)
{
    auto alive = _alive;
    try {
        const int64_t request = _requestCount.load();
        // Page numbers start at 1 and the kept pages at 0, so preview page 1 is entry 0.
        const auto kept = KeptPage(e.PageNumber - 1);
        UIElementPtr page = kept.value_or(nullptr);
        if (!kept && _currentPageDescription) {
            auto generating = GeneratePage(*_currentPageDescription);
            page = co_await std::move(generating);
            // The local copy of the flag stays valid after the object is destroyed, and it must be
            // tested first: reading the counter goes through the object itself.
            if (!*alive || _requestCount.load() != request || !page)
                co_return;
            // The lock is taken only after the wait, so it is never held across a suspension. A
            // page found by KeptPage skips this block and is not appended to the canvas a second
            // time.
            std::lock_guard lock(PrintSync);
            _pageCollection[e.PageNumber - 1] = page;
            if (_printingRoot) {
                // In the visual tree before it is previewed.
                _printingRoot->Children().Append(page);
                _printingRoot->InvalidateMeasure();
            }
        }
        if (page)
            if (auto document = std::dynamic_pointer_cast<printing::PrintDocument>(sender))
                document->SetPreviewPage(e.PageNumber, page);
    } catch (...) {
        if (*alive)
            Report(std::current_exception());
    }
}

// Returns a copy of the pointer, so the page stays usable after the lock is released even if the
// collection is cleared.
std::optional<UIElementPtr> ImagePrinting::KeptPage(int index) const
{
    std::lock_guard lock(PrintSync);
    const auto it = _pageCollection.find(index);
    if (it == _pageCollection.end())
        return std::nullopt;
    return it->second;
}

// Reuses the page kept by the preview and generates one only when none was kept. A page generated
// here goes straight to the document and is neither kept nor put on the canvas.
QCoro::Task<void> ImagePrinting::AddPrintPages(InspectablePtr sender, printing::AddPagesEventArgs e)
{
    auto alive = _alive;
    auto document = std::dynamic_pointer_cast<printing::PrintDocument>(sender);
    try {
        for (int index = 0; index < NumberOfPhotos; ++index) {
            const auto kept = KeptPage(index);
            UIElementPtr page = kept.value_or(nullptr);
            if (!kept && _currentPageDescription) {
                auto generating = GeneratePage(*_currentPageDescription);
                page = co_await std::move(generating);
            }
            if (!*alive)
                co_return;
            if (page && document)
                document->AddPage(page);
        }
        if (document)
            document->AddPagesComplete();
        // Forgetting the description makes the next pagination rebuild the pages even for the same
        // paper and choices.
        _currentPageDescription.reset();
    } catch (...) {
        if (*alive)
            Report(std::current_exception());
    }
    (void)e;
}

// Entries and canvas children are removed under one lock, so no page is left kept but missing from
// the canvas.
void ImagePrinting::ClearPageCollection()
{
    std::lock_guard lock(PrintSync);
    _pageCollection.clear();
    if (_printingRoot)
        _printingRoot->Children().Clear();
}

// Nests three panels: the paper, the printable area offset by the margins, and the photo area
// centred in that. Errors from LoadBitmap pass through to the preview or print coroutine, which
// reports them.
QCoro::Task<UIElementPtr> ImagePrinting::GeneratePage(PageDescription description)
{
    auto alive = _alive;
    auto page = std::make_shared<Canvas>();
    page->Width(description.PageSize.width());
    page->Height(description.PageSize.height());
    auto printable = std::make_shared<Canvas>();
    printable->Width(description.ViewablePageSize.width());
    printable->Height(description.ViewablePageSize.height());
    Canvas::SetLeft(printable, description.Margin.width());
    Canvas::SetTop(printable, description.Margin.height());
    auto photo = std::make_shared<controls::Grid>();
    photo->Width(description.PictureViewSize.width());
    photo->Height(description.PictureViewSize.height());
    // A 384 x 576 photo area in a printable area of 744 x 992 sits at (180, 208).
    Canvas::SetLeft(photo, (description.ViewablePageSize.width() - description.PictureViewSize.width()) * 0.5);
    Canvas::SetTop(photo, (description.ViewablePageSize.height() - description.PictureViewSize.height()) * 0.5);

    const bool landscape = description.PageSize.width() > description.PageSize.height();
    auto bitmap = co_await LoadBitmap(landscape);
    if (!*alive)
        co_return UIElementPtr{};
    if (bitmap) {
        const QImage picture = bitmap->Picture();
        auto image = std::make_shared<controls::Image>();
        image->Source(bitmap);
        image->HorizontalAlignment(HorizontalAlignment::Center);
        image->VerticalAlignment(VerticalAlignment::Center);
        // A 300 x 200 picture in a 576 x 384 area fits and keeps its size even under shrink to
        // fit. A 1200 x 800 picture does not, so without crop it keeps the image control's default
        // stretch and is scaled down.
        const bool fits = description.PictureViewSize.width() >= picture.width() &&
                          description.PictureViewSize.height() >= picture.height();
        if (description.IsContentCropped || fits) {
            // One pixel per unit; with crop the photo area cuts off what lies outside it.
            image->Stretch(media::Stretch::None);
            image->Width(picture.width());
            image->Height(picture.height());
        }
        photo->Children().Append(image);
        printable->Children().Append(photo);
        page->Children().Append(printable);
    }
    co_return page;
}

// Members are read only before the first wait; the rest works on locals, so it can finish after
// the object is destroyed. A missing model, no selection and an item that is not a picture end in
// the same exception.
QCoro::Task<media::ImageSourcePtr> ImagePrinting::LoadBitmap(bool landscapePage)
{
    const auto model = _viewModel ? _viewModel() : nullptr;
    const auto selected = model ? model->SelectedItem() : nullptr;
    auto imageItem = selected ? std::dynamic_pointer_cast<IImageItem>(selected->Item()) : nullptr;
    if (!imageItem)
        throw ArgumentException(QStringLiteral("The selected item is not a picture."));
    auto stream = co_await imageItem->GetStreamAsync();
    if (!stream)
        throw ArgumentException(QStringLiteral("The picture has no content."));
    // Reading and decoding run on the thread pool, away from the caller's thread. The stream and
    // the orientation are captured by value because the work may outlast this object.
    auto decoding = threading::ThreadPool::RunAsync([stream, landscapePage] {
        constexpr uint64_t kMaxPictureBytes = 256ull * 1024 * 1024;
        // Checked before the buffer is allocated. The limit applies to the encoded stream, and
        // exactly 256 MiB still passes.
        if (stream->Size() > kMaxPictureBytes)
            throw PlatformError(hresult::E_Fail, QStringLiteral("The picture is too large to print."));
        stream->Seek(0);
        QByteArray bytes(static_cast<qsizetype>(stream->Size()), Qt::Uninitialized);
        size_t got = 0;
        // A read may return less than asked for, so the loop goes on until the buffer is full or a
        // read gives 0. If a stream of 1000 bytes delivers 600, 300 and then 0, the buffer is cut
        // to 900 and its uninitialized tail never reaches the decoder.
        while (got < static_cast<size_t>(bytes.size())) {
            const size_t n = stream->Read(bytes.data() + got, static_cast<size_t>(bytes.size()) - got);
            if (n == 0)
                break;
            got += n;
        }
        bytes.truncate(static_cast<qsizetype>(got));
        // The stored orientation, as the pixels lie (no EXIF turn).
        QImage image = QImage::fromData(bytes);
        if (image.isNull())
            throw PlatformError(hresult::E_Fail, QStringLiteral("The picture cannot be decoded."));
        // A 3000 x 4000 picture on a landscape page is turned a quarter counterclockwise to 4000 x
        // 3000; a wide picture on a portrait page is turned clockwise. GeneratePage counts square
        // paper as portrait.
        if (landscapePage && image.width() < image.height())
            image = image.transformed(QTransform().rotate(270));
        else if (!landscapePage && image.width() > image.height())
            image = image.transformed(QTransform().rotate(90));
        return image.convertToFormat(QImage::Format_ARGB32);
    });
    QImage picture = co_await std::move(decoding);
    co_return std::make_shared<StillImageSource>(std::move(picture));
}

} // namespace viewer
