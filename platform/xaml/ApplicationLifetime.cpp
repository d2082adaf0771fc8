/*
 * Takes the process from its start to its end and records its state on the way, so that the next
 * start can tell how this one finished. Begin claims the single instance, creates the application
 * and delivers the first activation. A window close or a signal leads to Suspend, which raises
 * Suspending and waits for deferrals; FinishSuspension then ends or stops the process. The flags
 * _ended, _stopped and _closeAllowed tie these steps together, and End runs after the event loop.
 */
#include "platform/xaml/ApplicationLifetime.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/appmodel/ExecutionState.h"
#include "platform/appmodel/ProcessSignals.h"
#include "platform/appmodel/SingleInstance.h"
#include "platform/xaml/Window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>

#include <csignal>

Q_LOGGING_CATEGORY(lcLifetime, "calvane.lifetime", QtInfoMsg)

namespace platform::xaml {

using appmodel::ExecutionStateMarker;
using appmodel::RecordedExecutionState;
using appmodel::activation::ApplicationExecutionState;

// Turns the user's close of the window into a suspension first: the close is held back and
// done for real once the suspension finished.
class ApplicationLifetime::CloseFilter : public QObject {
public:
    explicit CloseFilter(ApplicationLifetime* owner) : _owner(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Installed on the application object, the filter sees the events of every object in its
        // thread, so the cheap type test comes first. Once _closeAllowed is set, the second close
        // goes through untouched.
        if (event->type() != QEvent::Close || _owner->_closeAllowed)
            return false;
        Window* window = Window::CurrentIfAny();
        if (!window || watched != window->HostWidget())
            return false;
        // Both steps are needed: ignoring the event tells Qt that the close was refused, and
        // returning true keeps it from the window's own handler.
        event->ignore();
        _owner->Suspend(SuspendReason::Close);
        return true;
    }

private:
    ApplicationLifetime* _owner;
};

ApplicationLifetime::ApplicationLifetime(ApplicationStartOptions options) : _options(std::move(options))
{
    // Resolved once here, because the instance key and the state marker must both use the same
    // folder.
    if (_options.stateFolder.isEmpty())
        _options.stateFolder = storage::ApplicationData::Current()->FolderPaths().local;
}

ApplicationLifetime::~ApplicationLifetime()
{
    // Cleared only if it still points here, since another lifetime may have attached itself to the
    // same application.
    if (_app && _app->_lifetime == this)
        _app->_lifetime = nullptr;
    if (_closeFilter && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(_closeFilter.get());
    // The callback captures this object, so it must not stay registered after it.
    if (_signalToken)
        appmodel::ProcessSignals::Instance().Received(_signalToken);
}

void ApplicationLifetime::Record(int state)
{
    if (!_options.recordState)
        return;
    // A failed write is only logged; the application runs on without the record.
    if (!ExecutionStateMarker(_options.stateFolder).Record(RecordedExecutionState(state)))
        qWarning("calvane: could not record the execution state in %s", qPrintable(_options.stateFolder));
}

ApplicationLifetime::Outcome ApplicationLifetime::Begin(const std::function<std::shared_ptr<Application>()>& callback,
                                                        const appmodel::ActivationRequest& request)
{
    // The claim comes before the state is touched. A start that merely forwards its request must
    // not overwrite the record of the running instance.
    if (_options.singleInstance) {
        _instance = std::make_unique<appmodel::SingleInstance>(appmodel::SingleInstance::KeyForFolder(_options.stateFolder));
        switch (_instance->Claim(request)) {
        case appmodel::SingleInstance::Role::Forwarded: return Outcome::Forwarded;
        case appmodel::SingleInstance::Role::Failed:
            qWarning("calvane: the running instance could not be reached");
            return Outcome::Failed;
        case appmodel::SingleInstance::Role::First: break;
        }
    }
    // Read before the next line overwrites it; the other way round, the previous state would be
    // the one just written.
    _previous = ExecutionStateMarker(_options.stateFolder).PreviousExecutionState();
    Record(int(RecordedExecutionState::Running));

    _app = callback ? callback() : nullptr;
    if (!_app)
        _app = std::make_shared<Application>();
    // Made current before any activation is delivered, so that handlers find this application
    // through Application::Current().
    Application::SetCurrent(_app);
    _app->_lifetime = this;

    if (_options.suspendOnClose) {
        _closeFilter = std::make_unique<CloseFilter>(this);
        QCoreApplication::instance()->installEventFilter(_closeFilter.get());
    }
    if (_options.handleSignals) {
        auto& processSignals = appmodel::ProcessSignals::Instance();
        _signalToken = processSignals.Received([this](int number) { OnSignal(number); });
        processSignals.Watch({SIGTERM, SIGTSTP, SIGCONT});
    }
    // A later start finds this process already up, so its request is delivered with the previous
    // state Running. Requests that arrive once the run has ended are dropped.
    if (_instance)
        _instance->RequestReceived([this](const appmodel::ActivationRequest& forwarded) {
            if (_ended)
                return;
            Deliver(forwarded, ApplicationExecutionState::Running);
        });
    Deliver(request, _previous);
    return Outcome::Running;
}

void ApplicationLifetime::Deliver(const appmodel::ActivationRequest& request, ApplicationExecutionState previous)
{
    // Caught here so that a failing handler does not unwind through the event loop and take the
    // process down.
    try {
        _app->Activate(request.MakeArgs(previous));
    } catch (const std::exception& e) {
        qWarning("calvane: an activation failed: %s", e.what());
    }
}

void ApplicationLifetime::End()
{
    // After a close or SIGTERM, _ended is already set and the recorded ClosedByUser or Suspended
    // must stand. Exited is written only when the loop ended in another way, such as
    // Application::Exit.
    if (!_ended)
        Record(int(RecordedExecutionState::Exited));
    _ended = true;
    if (_instance)
        _instance->StopListening();
    if (_options.handleSignals)
        for (int number : {SIGTERM, SIGTSTP, SIGCONT})
            appmodel::ProcessSignals::Instance().Restore(number);
}

void ApplicationLifetime::OnSignal(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM: Suspend(SuspendReason::Terminate); break;
    case SIGTSTP: Suspend(SuspendReason::Stop); break;
    case SIGCONT: Resume(); break;
    default: break;
    }
}

void ApplicationLifetime::Suspend(SuspendReason reason)
{
    if (_ended || !_app)
        return;
    // A second request joins the suspension under way. Only a Stop can change its reason: SIGTSTP
    // followed by SIGTERM ends as Terminate, while a Close followed by SIGTSTP stays a Close.
    if (IsSuspending()) {
        if (_reason == SuspendReason::Stop)
            _reason = reason;
        return;
    }
    _reason = reason;
    // A process about to end stops taking requests before it waits for deferrals; after a mere
    // stop it will run again, so it keeps listening.
    if (reason != SuspendReason::Stop && _instance)
        _instance->StopListening();
    qCDebug(lcLifetime) << "suspending, reason" << int(reason);
    const auto deadline = QDateTime::currentDateTimeUtc().addMSecs(_options.suspendDeadline.count());
    _wait = std::make_shared<appmodel::detail::SuspensionWait>(deadline, [this] { FinishSuspension(); });
    _deadline = std::make_unique<QTimer>();
    _deadline->setSingleShot(true);
    // The timer's callback holds its own reference to the wait, so it stays valid even after _wait
    // is reset.
    QObject::connect(_deadline.get(), &QTimer::timeout, [wait = _wait] {
        qCDebug(lcLifetime) << "the suspension's deadline passed with" << wait->Outstanding() << "deferrals open";
        wait->Finish();
    });
    _deadline->start(int(_options.suspendDeadline.count()));
    // Held while the handlers run, so that a deferral completed inside one ends nothing early.
    auto wait = _wait;
    wait->Take();
    const appmodel::SuspendingEventArgs args(wait);
    try {
        _app->Suspending.Raise(InspectablePtr(_app), args);
    } catch (const std::exception& e) {
        qWarning("calvane: a suspending handler failed: %s", e.what());
    }
    // Gives back the hold taken before the handlers ran. It is reached after a caught exception
    // too, so a failing handler does not leave the suspension waiting on this hold.
    wait->Complete();
}

void ApplicationLifetime::FinishSuspension()
{
    _wait.reset();
    // Stopped but not destroyed, because this can be running inside the timer's own timeout.
    if (_deadline)
        _deadline->stop();
    // Read only now, since a later signal may have replaced a Stop while the deferrals were open.
    const SuspendReason reason = _reason;
    qCDebug(lcLifetime) << "suspended, reason" << int(reason);
    switch (reason) {
    case SuspendReason::Close: Record(int(RecordedExecutionState::ClosedByUser)); break;
    case SuspendReason::Terminate:
    case SuspendReason::Stop: Record(int(RecordedExecutionState::Suspended)); break;
    }
    // Set before the event is raised and the loop is left, so that End does not replace the state
    // just recorded.
    if (reason != SuspendReason::Stop)
        _ended = true;
    SuspensionFinished.Raise(reason);
    switch (reason) {
    case SuspendReason::Close:
        // Must precede close(), or CloseFilter would hold the window back once more.
        _closeAllowed = true;
        if (Window* window = Window::CurrentIfAny(); window && window->HostWidget())
            window->HostWidget()->close();
        QCoreApplication::exit(0);
        break;
    case SuspendReason::Terminate: QCoreApplication::exit(0); break;
    case SuspendReason::Stop:
        // Set before the signal, because the process freezes at the raise and Resume tests this
        // flag afterwards.
        _stopped = true;
        // Stops here until SIGCONT; its handler's byte then brings Resume on the event loop.
        ::raise(SIGSTOP);
        break;
    }
}

void ApplicationLifetime::Resume()
{
    // SIGCONT can also arrive when no suspension stopped the process; without the flag, handlers
    // would get a Resuming with no Suspending before it.
    if (!_stopped || _ended || !_app)
        return;
    _stopped = false;
    // Replaces the Suspended record, so that a crash after this point is not read as an orderly
    // suspension.
    Record(int(RecordedExecutionState::Running));
    qCDebug(lcLifetime) << "resuming";
    try {
        _app->Resuming.Raise(InspectablePtr(_app), InspectablePtr());
    } catch (const std::exception& e) {
        qWarning("calvane: a resuming handler failed: %s", e.what());
    }
}

} // namespace platform::xaml
