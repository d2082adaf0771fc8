/*
 * Carries data packages to and from the desktop clipboard and passes its change signal on to
 * handlers. SetContent wraps a package in a PackageMimeData, and GetContent and Flush recognise
 * that type again to tell the application's own content from foreign data. Access goes through
 * SystemClipboard, which throws unless a QGuiApplication exists.
 */
#include "platform/datatransfer/Clipboard.h"

#include "platform/datatransfer/PackageMimeData.h"
#include "platform/foundation/Error.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QObject>

namespace platform::applicationmodel::datatransfer {

Clipboard::ContentChangedEvent Clipboard::ContentChanged;

namespace {
QClipboard* SystemClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("The clipboard needs the application's user interface."));
    return QGuiApplication::clipboard();
}

// Connects the clipboard's change signal to ContentChanged once.
void WatchClipboard()
{
    static QMetaObject::Connection connection;
    // The connection tests true while it is in place, so repeated calls do not make handlers run
    // twice for one change.
    if (connection)
        return;
    auto* clipboard = SystemClipboard();
    connection = QObject::connect(clipboard, &QClipboard::changed, clipboard, [](QClipboard::Mode mode) {
        // The signal also reports the selection and find buffer modes, which are not the clipboard
        // proper.
        if (mode == QClipboard::Clipboard)
            Clipboard::ContentChanged.Raise();
    });
}
} // namespace

EventToken Clipboard::ContentChangedEvent::operator()(Handler handler)
{
    // Comes first, so that without a user interface this throws before the handler is added.
    WatchClipboard();
    return _event.Add(std::move(handler));
}

void Clipboard::ContentChangedEvent::operator()(EventToken token) { _event.Remove(token); }

void Clipboard::ContentChangedEvent::Raise()
{
    // Raised from inside a Qt signal, and Qt does not support exceptions passing through its event
    // loop, so they are logged and end here.
    try {
        _event.Raise(InspectablePtr(), InspectablePtr());
    } catch (const std::exception& e) {
        qWarning("clipboard: a content-changed handler failed: %s", e.what());
    } catch (...) {
        qWarning("clipboard: a content-changed handler failed");
    }
}

void Clipboard::SetContent(const DataPackagePtr& content)
{
    auto* clipboard = SystemClipboard();
    WatchClipboard();
    if (!content) {
        clipboard->clear(QClipboard::Clipboard);
        return;
    }
    // The clipboard takes ownership of the mime data object.
    clipboard->setMimeData(new PackageMimeData(content), QClipboard::Clipboard);
}

DataPackageViewPtr Clipboard::GetContent()
{
    auto* clipboard = SystemClipboard();
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (auto* ours = qobject_cast<const PackageMimeData*>(data))
        return std::make_shared<DataPackageView>(ours->Package());
    auto view = std::make_shared<DataPackageView>(data);
    // Reads the data at once, because the pointer belongs to the clipboard and is not valid after
    // its content changes.
    view->Materialize();
    return view;
}

void Clipboard::Flush()
{
    auto* clipboard = SystemClipboard();
    auto* ours = qobject_cast<const PackageMimeData*>(clipboard->mimeData(QClipboard::Clipboard));
    if (!ours)
        return;
    QMimeData* flat = ours->Flattened();
    // The package may have been replaced while its providers ran.
    if (clipboard->mimeData(QClipboard::Clipboard) != ours) {
        // The clipboard never took this copy, so it is still ours to delete; setting it would
        // overwrite newer content.
        delete flat;
        return;
    }
    clipboard->setMimeData(flat, QClipboard::Clipboard);
}

void Clipboard::Clear() { SystemClipboard()->clear(QClipboard::Clipboard); }

} // namespace platform::applicationmodel::datatransfer
