#pragma once
// The application object of the element tree: application-wide resources, the requested theme,
// the activation handlers and the suspending and resuming events. The application's own class
// derives from it, overrides the handlers and is started by Application::Start.
#include "platform/appmodel/Activation.h"
#include "platform/appmodel/Suspension.h"
#include "platform/foundation/Event.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/Types.h"

#include <chrono>
#include <functional>
#include <memory>

namespace platform::appmodel {
struct ActivationRequest;
}

namespace platform::xaml {

class ApplicationLifetime;

// How Application::Start runs the process.
struct ApplicationStartOptions {
    // Where the execution-state marker lives; empty: the application data's local folder.
    QString stateFolder;
    // One instance per user: a later start hands its request to this one. Off for runs that
    // must stay apart (a screenshot).
    bool singleInstance = true;
    // Records the execution state for the next start; off for runs that leave no trace.
    bool recordState = true;
    // Closing the window and SIGTERM suspend first; SIGTSTP suspends and stops, SIGCONT resumes.
    bool handleSignals = true;
    bool suspendOnClose = true;
    // How long a suspension waits for its deferrals at most.
    std::chrono::milliseconds suspendDeadline = std::chrono::seconds(5);
};

class Application : public IInspectable, public std::enable_shared_from_this<Application> {
public:
    Application();
    ~Application() override;

    // The current application; a default one is made on first use when none was made current.
    static std::shared_ptr<Application> Current();
    // Makes `app` the current application (null restores the default one).
    static void SetCurrent(std::shared_ptr<Application> app);

    ResourceDictionaryPtr Resources() const { return _resources; }
    void Resources(ResourceDictionaryPtr resources);

    ApplicationTheme RequestedTheme() const { return _theme; }
    // Changes the theme of every window and element that does not ask for its own.
    void RequestedTheme(ApplicationTheme theme);

    // Raised after RequestedTheme changed.
    Event<ApplicationTheme> ThemeChanged;

    // Runs the application: claims the single instance (a later start hands `request` to the
    // running one and answers 0 at once), reads the previous execution state, makes the
    // application with `callback` and makes it current, hands it the first activation, runs the
    // event loop and answers its exit code. Needs the QApplication.
    static int Start(std::function<std::shared_ptr<Application>()> callback, const appmodel::ActivationRequest& request,
                     const ApplicationStartOptions& options = {});

    // The activation handlers: a launch, files opened with the application, a search query, and
    // every other kind (a voice command). The defaults show the current window.
    virtual void OnLaunched(const std::shared_ptr<appmodel::activation::LaunchActivatedEventArgs>& args);
    virtual void OnFileActivated(const std::shared_ptr<appmodel::activation::FileActivatedEventArgs>& args);
    virtual void OnSearchActivated(const std::shared_ptr<appmodel::activation::SearchActivatedEventArgs>& args);
    virtual void OnActivated(const std::shared_ptr<appmodel::activation::IActivatedEventArgs>& args);
    // Hands `args` to the handler of its kind.
    void Activate(const appmodel::activation::IActivatedEventArgsPtr& args);

    // Raised before the application is suspended: the window closes, the session ends (SIGTERM)
    // or the process is stopped (SIGTSTP). Take a deferral for asynchronous work.
    Event<const InspectablePtr&, const appmodel::SuspendingEventArgs&> Suspending;
    // Raised when a stopped application runs again (SIGCONT).
    Event<const InspectablePtr&, const InspectablePtr&> Resuming;

    // Ends the application (the next start reads NotRunning).
    void Exit();

    // The running life cycle (null outside Start and the tests).
    ApplicationLifetime* Lifetime() const { return _lifetime; }

private:
    friend class ApplicationLifetime;
    ApplicationLifetime* _lifetime = nullptr;
    ResourceDictionaryPtr _resources;
    ApplicationTheme _theme = ApplicationTheme::Light;
};

} // namespace platform::xaml
