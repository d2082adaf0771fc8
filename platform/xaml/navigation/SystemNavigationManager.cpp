/*
 * Turns back and forward input on a window into events that pages can handle. Each window gets one
 * manager, made on first request and kept in a process-wide map until the window is destroyed. The
 * manager's filter sees the application's events, picks out the presses meant for its window and
 * raises the matching event. The handlers' answer travels back as the filter's result, so a
 * handled press stops there and any other goes on to its widget.
 */
#include "platform/xaml/navigation/SystemNavigationManager.h"

#include "platform/xaml/Window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <map>

namespace platform::ui::core {

namespace {

std::map<xaml::Window*, std::shared_ptr<SystemNavigationManager>>& Managers()
{
    static std::map<xaml::Window*, std::shared_ptr<SystemNavigationManager>> managers;
    return managers;
}

} // namespace

// Watches the window's mouse buttons and keys. Installed on the application after the window's
// own input routing, so Qt asks it first and a handled request never reaches the element tree.
class SystemNavigationManager::InputFilter : public QObject {
public:
    explicit InputFilter(SystemNavigationManager* owner) : _owner(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress)
            return false;
        // Presses that arrive at something other than a widget, or in another top-level window,
        // are left alone. The host is null once the window has been destroyed.
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* host = _owner->_window ? _owner->_window->HostWidget() : nullptr;
        if (!widget || !host || widget->window() != host)
            return false;
        try {
            if (type == QEvent::MouseButtonPress) {
                const auto button = static_cast<QMouseEvent*>(event)->button();
                if (button == Qt::BackButton)
                    return _owner->RequestBack();
                if (button == Qt::ForwardButton)
                    return _owner->RequestForward();
                return false;
            }
            auto* key = static_cast<QKeyEvent*>(event);
            // A key Qt passes on to the parent widgets is looked at on its first delivery only.
            QWidget* focus = host->focusWidget();
            // With no focus widget the host itself counts as the first receiver.
            if (focus ? widget != focus : widget != host)
                return false;
            // Other modifier bits, such as the keypad's, are masked off before the comparison.
            // Alt+Left leaves exactly Alt and goes back, while Ctrl+Alt+Left leaves two bits and
            // passes through.
            const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            if (key->key() == Qt::Key_Back || (mods == Qt::AltModifier && key->key() == Qt::Key_Left))
                return _owner->RequestBack();
            if (key->key() == Qt::Key_Forward || (mods == Qt::AltModifier && key->key() == Qt::Key_Right))
                return _owner->RequestForward();
        } catch (const std::exception& e) {
            // Exceptions must not travel through Qt's event delivery, so they end here and the
            // press counts as not handled.
            qWarning("system navigation: a back or forward handler failed: %s", e.what());
        } catch (...) {
            qWarning("system navigation: a back or forward handler failed");
        }
        return false;
    }

private:
    SystemNavigationManager* _owner;
};

SystemNavigationManager::SystemNavigationManager(xaml::Window* window)
    : _window(window), _filter(std::make_unique<InputFilter>(this))
{
    qApp->installEventFilter(_filter.get());
}

SystemNavigationManager::~SystemNavigationManager()
{
    // Managers still in the static map are destroyed at program exit, when the application object
    // may already be gone.
    if (qApp)
        qApp->removeEventFilter(_filter.get());
}

std::shared_ptr<SystemNavigationManager> SystemNavigationManager::GetForCurrentView()
{
    auto window = xaml::Window::Current();
    auto& slot = Managers()[window.get()];
    if (!slot) {
        // The constructor is private, so std::make_shared can't reach it.
        slot = std::shared_ptr<SystemNavigationManager>(new SystemNavigationManager(window.get()));
        // The raw pointer serves as a map key; a shared one held by the window's own handler would
        // keep the window alive.
        xaml::Window* raw = window.get();
        window->Destroying([raw](xaml::Window*) {
            auto it = Managers().find(raw);
            if (it == Managers().end())
                return;
            // Callers may still hold the manager, so it is detached first; erasing may destroy it.
            it->second->_window = nullptr;
            Managers().erase(it);
        });
    }
    return slot;
}

bool SystemNavigationManager::Raise(Event<const InspectablePtr&, BackRequestedEventArgs&>& request)
{
    auto it = Managers().find(_window);
    // This reference also keeps the manager alive while handlers run, even if one destroys the
    // window. After the window has gone the sender is null.
    const InspectablePtr self = it != Managers().end() ? it->second : nullptr;
    BackRequestedEventArgs args;
    request.Raise(self, args);
    return args.Handled();
}

bool SystemNavigationManager::RequestBack() { return Raise(BackRequested); }
bool SystemNavigationManager::RequestForward() { return Raise(ForwardRequested); }

} // namespace platform::ui::core
