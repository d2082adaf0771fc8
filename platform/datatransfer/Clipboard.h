#pragma once
// Clipboard: the desktop's clipboard (QClipboard) as data packages. SetContent offers a
// package to every application in the desktop's forms (PackageMimeData); its deferred
// providers run when some application pastes. GetContent reads the clipboard: the package
// itself while it is ours, otherwise a view of what the other application offers, read at once.
// Flush produces every deferred format now and leaves a plain copy on the clipboard, so the
// data no longer depends on the package (it outlives the application only where the desktop
// runs a clipboard manager). ContentChanged is raised whenever the clipboard changes, by this
// application or another. UI thread only.
#include "platform/datatransfer/DataPackage.h"
#include "platform/datatransfer/DataPackageView.h"

namespace platform::applicationmodel::datatransfer {

class Clipboard {
public:
    // Null clears the clipboard.
    static void SetContent(const DataPackagePtr& content);
    static DataPackageViewPtr GetContent();
    static void Flush();
    static void Clear();

    // Raised after each change of the clipboard's content (sender and argument are null).
    class ContentChangedEvent {
    public:
        using Handler = std::function<void(const InspectablePtr&, const InspectablePtr&)>;
        EventToken operator()(Handler handler);
        void operator()(EventToken token);
        void Raise();

    private:
        Event<const InspectablePtr&, const InspectablePtr&> _event;
    };
    static ContentChangedEvent ContentChanged;
};

} // namespace platform::applicationmodel::datatransfer
