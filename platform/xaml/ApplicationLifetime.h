#pragma once
// The running application's life cycle, as Application::Start drives it (and the tests drive it
// step by step): the single instance, the execution-state marker, the first and every forwarded
// activation, and suspension with its deferrals on a window close, SIGTERM and SIGTSTP, resuming
// on SIGCONT.
#include "platform/appmodel/ActivationRequest.h"
#include "platform/appmodel/Suspension.h"
#include "platform/foundation/Event.h"
#include "platform/xaml/Application.h"

#include <QString>
#include <functional>
#include <memory>

class QObject;
class QTimer;

namespace platform::appmodel {
class SingleInstance;
}

namespace platform::xaml {

class ApplicationLifetime {
public:
    enum class Outcome { Running, Forwarded, Failed };
    // Close: the user closed the window (ends, next start ClosedByUser). Terminate: the session
    // ends the process (ends, next start Terminated). Stop: the process is stopped and may resume.
    enum class SuspendReason { Close, Terminate, Stop };

    explicit ApplicationLifetime(ApplicationStartOptions options);
    ~ApplicationLifetime();
    ApplicationLifetime(const ApplicationLifetime&) = delete;
    ApplicationLifetime& operator=(const ApplicationLifetime&) = delete;

    // Everything of a start before the event loop: Forwarded when a running instance took the
    // request, Failed when neither that nor becoming the instance worked, else Running with the
    // application made, current and activated.
    Outcome Begin(const std::function<std::shared_ptr<Application>()>& callback, const appmodel::ActivationRequest& request);
    // After the event loop: records how the run ended (unless a suspension already did), stops
    // listening and gives the signals back.
    void End();

    // Raises Suspending and, once every deferral is complete or the deadline passed, goes on as
    // `reason` says. A suspension under way takes no second one (a stop becomes the ending asked).
    void Suspend(SuspendReason reason);
    // After a stop: records Running again and raises Resuming.
    void Resume();

    bool IsSuspending() const { return _wait != nullptr; }
    appmodel::activation::ApplicationExecutionState PreviousExecutionState() const { return _previous; }
    std::shared_ptr<Application> App() const { return _app; }
    QString StateFolder() const { return _options.stateFolder; }

    // Raised when a suspension finished waiting, just before it goes on as its reason says.
    Event<SuspendReason> SuspensionFinished;

private:
    class CloseFilter;
    void FinishSuspension();
    void OnSignal(int signalNumber);
    void Record(int state);
    void Deliver(const appmodel::ActivationRequest& request, appmodel::activation::ApplicationExecutionState previous);

    ApplicationStartOptions _options;
    std::unique_ptr<appmodel::SingleInstance> _instance;
    std::shared_ptr<Application> _app;
    appmodel::activation::ApplicationExecutionState _previous = appmodel::activation::ApplicationExecutionState::NotRunning;
    std::shared_ptr<appmodel::detail::SuspensionWait> _wait;
    std::unique_ptr<QTimer> _deadline;
    std::unique_ptr<CloseFilter> _closeFilter;
    SuspendReason _reason = SuspendReason::Close;
    EventToken _signalToken;
    bool _closeAllowed = false;
    bool _stopped = false;
    bool _ended = false; // the final state is recorded
};

} // namespace platform::xaml
