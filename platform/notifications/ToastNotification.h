#pragma once
// Toasts shown as the desktop's notifications (org.freedesktop.Notifications on the session bus).
//
// A toast is an XML document in the toast schema: <toast launch="..." duration="short|long">
// with <visual><binding template="..."> holding <text> and <image src="..."> elements, optional
// <actions><action content="..." arguments="..."/></actions> and <audio silent="true"/>. The
// first text becomes the notification's summary and the other texts its body (one line each);
// a click on the notification activates it with the toast's launch arguments, a click on one of
// its actions with that action's arguments. Activated and Dismissed are raised on the thread
// that showed the toast (the UI thread), from the notification service's signals; Failed when
// the service cannot be reached or refuses the notification. A shown toast is kept alive by the
// notifier until the service closes it, so its handlers outlive the caller's reference.
#include "platform/data/XmlDocument.h"
#include "platform/foundation/Event.h"
#include "platform/foundation/HResult.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace platform::notifications {

enum class ToastTemplateType {
    ToastImageAndText01 = 0,
    ToastImageAndText02 = 1,
    ToastImageAndText03 = 2,
    ToastImageAndText04 = 3,
    ToastText01 = 4,
    ToastText02 = 5,
    ToastText03 = 6,
    ToastText04 = 7,
};

enum class ToastDismissalReason { UserCanceled = 0, ApplicationHidden = 1, TimedOut = 2 };

class ToastActivatedEventArgs {
public:
    explicit ToastActivatedEventArgs(QString arguments) : _arguments(std::move(arguments)) {}
    // The launch arguments of the toast, or the arguments of the action the user chose.
    const QString& Arguments() const noexcept { return _arguments; }

private:
    QString _arguments;
};

class ToastDismissedEventArgs {
public:
    explicit ToastDismissedEventArgs(ToastDismissalReason reason) : _reason(reason) {}
    ToastDismissalReason Reason() const noexcept { return _reason; }

private:
    ToastDismissalReason _reason;
};

class ToastFailedEventArgs {
public:
    ToastFailedEventArgs(HResult code, QString message) : _code(code), _message(std::move(message)) {}
    HResult ErrorCode() const noexcept { return _code; }
    const QString& Message() const noexcept { return _message; }

private:
    HResult _code;
    QString _message;
};

class ToastNotification {
public:
    // Throws ArgumentException for a document that is no toast (its root element is not <toast>).
    explicit ToastNotification(data::xml::XmlDocument content);
    ToastNotification(const ToastNotification&) = delete;
    ToastNotification& operator=(const ToastNotification&) = delete;

    const data::xml::XmlDocument& Content() const noexcept { return _content; }

    Event<ToastNotification*, const ToastActivatedEventArgs&> Activated;
    Event<ToastNotification*, const ToastDismissedEventArgs&> Dismissed;
    Event<ToastNotification*, const ToastFailedEventArgs&> Failed;

private:
    data::xml::XmlDocument _content;
};
using ToastNotificationPtr = std::shared_ptr<ToastNotification>;

// What a toast document asks of the desktop's notification service.
struct DesktopNotification {
    QString summary;
    // Plain text; escaped for the body markup when the service reads markup.
    QString body;
    // Local picture of an image template (a file path), empty when there is none.
    QString imagePath;
    // Action keys and labels in order; "default" is the click on the notification itself.
    struct Action {
        QString key;
        QString label;
        QString arguments;
    };
    QList<Action> actions;
    // -1: the service's own timeout; otherwise milliseconds.
    int expireTimeout = -1;
    bool silent = false;

    // Reads a toast document; throws ArgumentException for one that is no toast.
    static DesktopNotification FromToast(const data::xml::XmlDocument& content);
    // The body as sent to a service that does (or does not) read body markup.
    QString BodyFor(bool serviceReadsMarkup) const;
};

class ToastNotifier {
public:
    ToastNotifier() = default;

    // Hands the toast to the desktop's notification service (asynchronously: the answer comes
    // back through the event loop). Failures raise the toast's Failed event; a toast that is
    // shown again replaces its earlier notification.
    void Show(const ToastNotificationPtr& toast);
    // Withdraws a shown toast; its Dismissed event follows with ApplicationHidden.
    void Hide(const ToastNotificationPtr& toast);

    // What shows a toast (the session bus's notification service unless replaced).
    using Presenter = std::function<void(const ToastNotificationPtr&)>;
    // Replaces the presenter (empty: back to the desktop); the previous one is answered.
    static Presenter SetPresenter(Presenter presenter);
};

class ToastNotificationManager {
public:
    static ToastNotifier CreateToastNotifier() { return {}; }
    // A fresh document of the template, with empty texts (ids from 1) and empty image sources.
    static data::xml::XmlDocument GetTemplateContent(ToastTemplateType type);
};

// A stand-in for the desktop in tests that do not run a notification service: while it lives
// every toast shown is recorded here instead; the test raises its events itself.
class ScriptedToastPresenter {
public:
    ScriptedToastPresenter();
    ~ScriptedToastPresenter();
    ScriptedToastPresenter(const ScriptedToastPresenter&) = delete;
    ScriptedToastPresenter& operator=(const ScriptedToastPresenter&) = delete;

    const QList<ToastNotificationPtr>& Shown() const { return _shown; }

private:
    QList<ToastNotificationPtr> _shown;
    ToastNotifier::Presenter _previous;
};

} // namespace platform::notifications
