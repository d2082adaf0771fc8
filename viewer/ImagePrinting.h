#pragma once
// Printing the picture on show: one photo on one page, with the viewer's photo size (full page,
// 4 x 6, 5 x 7, 8 x 10 inches) and scaling (shrink to fit, crop) beside the paper and copies in
// the print dialog, and a preview built again whenever the paper or an option changes. The photo
// is turned to the page's orientation (a square one never) and never enlarged: shrink-to-fit
// shrinks a photo larger than its area, keeping its proportions; crop prints it at one pixel per
// unit, cut at the area. A photo size larger than the printable area shows "PhotoDoesntFit" under
// the option and gives a preview without a page.
//
// The printable area keeps every margin of the printer: the larger of the left and right margins
// is kept on both sides, likewise top and bottom, so the area is centred and nothing falls into a
// margin the printer cannot mark. The viewer control owns this object and hands it the view
// model, the canvas that holds the preview pages in the visual tree, and its error handler.
#include "platform/graphics/printing/PrintManager.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/media/Imaging.h"
#include "platform/xaml/printing/PrintDocument.h"
#include "viewer/PrintRegistration.h"
#include "viewer/ViewerControlViewModelBase.h"

#include <QSizeF>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace viewer {

class ImagePrinting {
public:
    enum class PhotoSize { PhotoSizeFullPage = 0, PhotoSize4X6 = 1, PhotoSize5X7 = 2, PhotoSize8X10 = 3 };
    enum class Scaling { ShrinkToFit = 0, Crop = 1 };

    static constexpr int NumberOfPhotos = 1;
    static constexpr double Dpi96 = 96;

    class PageDescription {
    public:
        QSizeF Margin;
        QSizeF PageSize;
        QSizeF ViewablePageSize;
        QSizeF PictureViewSize;
        bool IsContentCropped = false;
        // Paper, printable area, photo area and cropping agree (the margins are not compared).
        bool Equals(const PageDescription& other) const;
    };

    // The photo area of a size in device-independent units (none for the full page).
    static std::optional<QSizeF> PhotoArea(PhotoSize size);
    // The description of a page of paper `page` printable in `imageable` for the choices.
    static PageDescription Describe(const platform::graphics::printing::PrintPageDescription& page, PhotoSize size, Scaling scaling);

    using ViewModelSource = std::function<std::shared_ptr<ViewerControlViewModelBase>()>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    ImagePrinting(ViewModelSource viewModel, std::shared_ptr<platform::xaml::controls::Canvas> printingRoot, ErrorHandler errors);
    ~ImagePrinting();

    void RegisterForPrinting();
    void PreparePrintContent();
    void UnregisterForPrinting();
    // The view model's print request: opens the print dialog.
    QCoro::Task<void> ViewModel_PrintImageHandler();

    PhotoSize CurrentPhotoSize() const { return _photoSize; }
    Scaling CurrentScaling() const { return _photoScale; }
    const std::optional<PageDescription>& CurrentPageDescription() const { return _currentPageDescription; }
    const platform::xaml::printing::PrintDocumentPtr& PrintDocument() const { return _printDocument; }
    const std::shared_ptr<platform::xaml::controls::Canvas>& PrintingRoot() const { return _printingRoot; }

    void ClearPageCollection();
    // The page of a description: the paper, its printable area and the photo area centred in it.
    QCoro::Task<platform::xaml::UIElementPtr> GeneratePage(PageDescription description);
    // The selected picture, turned to the page's orientation.
    QCoro::Task<platform::xaml::media::ImageSourcePtr> LoadBitmap(bool landscapePage);

private:
    void PrintTaskRequested(platform::graphics::printing::PrintTaskRequestedEventArgs& e);
    void PrintDetailedOptionsOptionChanged(platform::graphics::printing::PrintTaskOptionDetails* sender,
                                           const platform::graphics::printing::PrintTaskOptionChangedEventArgs& e);
    void CreatePrintPreviewPages(const platform::InspectablePtr& sender, const platform::xaml::printing::PaginateEventArgs& e);
    QCoro::Task<void> GetPrintPreviewPage(platform::InspectablePtr sender, platform::xaml::printing::GetPreviewPageEventArgs e);
    QCoro::Task<void> AddPrintPages(platform::InspectablePtr sender, platform::xaml::printing::AddPagesEventArgs e);
    void InvalidatePreview();
    void Report(std::exception_ptr error) const;
    // The page kept for `index`, under the print lock; none when no page was kept there (a kept
    // null page, which the preview start leaves for the first page, counts as kept).
    std::optional<platform::xaml::UIElementPtr> KeptPage(int index) const;

    ViewModelSource _viewModel;
    std::shared_ptr<platform::xaml::controls::Canvas> _printingRoot;
    ErrorHandler _errors;
    platform::xaml::printing::PrintDocumentPtr _printDocument;
    platform::graphics::printing::IPrintDocumentSourcePtr _printDocumentSource;
    PhotoSize _photoSize = PhotoSize::PhotoSizeFullPage;
    Scaling _photoScale = Scaling::ShrinkToFit;
    std::map<int, platform::xaml::UIElementPtr> _pageCollection;
    static std::mutex PrintSync;
    std::optional<PageDescription> _currentPageDescription;
    QString _brandName;
    std::atomic<int64_t> _requestCount{0};
    PrintRegistration _registration;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace viewer
