#pragma once
// Printing the document on show: the print command renders every page of the editor's
// pagination as a picture, then opens the print dialog, whose preview and printed pages are
// those pictures in order. The paper chosen in the dialog does not change the pages. When a job
// ends (printed, cancelled or failed) the pictures are let go of on the UI thread; the next print
// command renders the pages again, edits included. UI thread only.
#include "platform/graphics/printing/PrintManager.h"
#include "platform/xaml/media/Imaging.h"
#include "platform/xaml/printing/PrintDocument.h"
#include "viewer/SfRichTextBoxAdv.h"
#include "viewer/PrintRegistration.h"
#include "viewer/ViewerControlViewModelBase.h"

#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace viewer {

class DocumentPrinting {
public:
    DocumentPrinting(SfRichTextBoxAdvPtr editor, std::shared_ptr<ViewerControlViewModelBase> viewModel);
    ~DocumentPrinting();

    // Creates the print document and listens to it and to the view's print manager.
    void RegisterForPrintingDocument();
    void UnregisterPrintingDocument();
    bool IsRegistered() const { return _registration.active; }

    // The view model's print request: renders the pages, then opens the dialog. A failure goes to
    // the view model's OnError and no dialog opens.
    QCoro::Task<void> ViewModel_PrintHandler();
    QCoro::Task<void> GetPagesAsImagesAsync();
    const std::vector<platform::xaml::media::ImageSourcePtr>& PageImages() const { return _pageImages; }
    const platform::xaml::printing::PrintDocumentPtr& PrintDocument() const { return _printDocument; }

private:
    void DocPrintTaskRequested(platform::graphics::printing::PrintTaskRequestedEventArgs& e);
    void printTask_Completed();
    void printDocument_Paginate(const platform::InspectablePtr& sender);
    void printDocument_GetPreviewPage(const platform::InspectablePtr& sender, const platform::xaml::printing::GetPreviewPageEventArgs& e);
    void printDocument_AddPages();
    platform::xaml::UIElementPtr PageElement(const platform::xaml::media::ImageSourcePtr& image) const;

    SfRichTextBoxAdvPtr _editor;
    std::shared_ptr<ViewerControlViewModelBase> _viewModel;
    platform::xaml::printing::PrintDocumentPtr _printDocument;
    platform::graphics::printing::IPrintDocumentSourcePtr _printDocumentSource;
    QString _brandName;
    std::vector<platform::xaml::media::ImageSourcePtr> _pageImages;
    PrintRegistration _registration;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace viewer
