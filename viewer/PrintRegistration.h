#pragma once
// What one of the viewer's print modes keeps subscribed while it can print: its handlers on its
// print document and on the view's print manager, removed together.
#include "platform/graphics/printing/PrintManager.h"
#include "platform/xaml/printing/PrintDocument.h"

namespace viewer {

struct PrintRegistration {
    platform::xaml::printing::PrintDocumentPtr document;
    std::shared_ptr<platform::graphics::printing::PrintManager> manager;
    platform::EventToken paginate, preview, addPages, requested;
    bool active = false;

    // Removes every handler; nothing when none is subscribed.
    void Remove()
    {
        if (!document || !active)
            return;
        document->Paginate(paginate);
        document->GetPreviewPage(preview);
        document->AddPages(addPages);
        if (manager)
            manager->PrintTaskRequested(requested);
        active = false;
    }
};

} // namespace viewer
