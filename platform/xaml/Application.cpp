/*
 * Keeps the current application in one process-wide slot, runs it and routes activations to its
 * virtual handlers. Start leaves the setup to ApplicationLifetime and enters the event loop only
 * when Begin answers Running. Activations pass through Activate, which logs them and then
 * dispatches on their kind; the default handlers just activate the current window.
 */
#include "platform/xaml/Application.h"

#include "platform/xaml/ApplicationLifetime.h"
#include "platform/xaml/Window.h"

#include <QApplication>
#include <QLoggingCategory>
#include <mutex>

Q_LOGGING_CATEGORY(lcActivation, "calvane.activation", QtInfoMsg)

namespace platform::xaml {

namespace {
// A function-local static is built on first use, so it does not depend on the initialisation order
// of globals in other files.
std::shared_ptr<Application>& CurrentSlot()
{
    static std::shared_ptr<Application> current;
    return current;
}
} // namespace

Application::Application() : _resources(std::make_shared<ResourceDictionary>()) {}
Application::~Application() = default;

std::shared_ptr<Application> Application::Current()
{
    auto& slot = CurrentSlot();
    if (!slot)
        slot = std::make_shared<Application>();
    return slot;
}

void Application::SetCurrent(std::shared_ptr<Application> app)
{
    // Null simply empties the slot; the next Current() then fills it with a fresh default
    // application.
    CurrentSlot() = std::move(app);
    // A window made before this application became current takes its theme from now on.
    if (auto* window = Window::CurrentIfAny())
        window->FollowCurrentApplication();
}

void Application::Resources(ResourceDictionaryPtr resources)
{
    // Null becomes an empty dictionary, as in the constructor, so readers of Resources() need no
    // null check.
    _resources = resources ? std::move(resources) : std::make_shared<ResourceDictionary>();
}

void Application::RequestedTheme(ApplicationTheme theme)
{
    if (theme == _theme)
        return;
    // Stored before the event is raised, so a handler that reads RequestedTheme() sees the new
    // value.
    _theme = theme;
    ThemeChanged.Raise(theme);
}

int Application::Start(std::function<std::shared_ptr<Application>()> callback, const appmodel::ActivationRequest& request,
                       const ApplicationStartOptions& options)
{
    // Lives on the stack across the whole event loop; its destructor detaches the close filter and
    // signal callback on the early returns too.
    ApplicationLifetime lifetime(options);
    switch (lifetime.Begin(callback, request)) {
    case ApplicationLifetime::Outcome::Forwarded: return 0;
    case ApplicationLifetime::Outcome::Failed: return 1;
    case ApplicationLifetime::Outcome::Running: break;
    }
    const int code = QApplication::exec();
    // Must follow the loop: it records a normal exit unless a suspension has already recorded how
    // the run ended.
    lifetime.End();
    return code;
}

void Application::Activate(const appmodel::activation::IActivatedEventArgsPtr& args)
{
    using namespace appmodel::activation;
    if (!args)
        return;
    // Logged here, before the handler, so that every application object's activations show.
    switch (args->Kind()) {
    case ActivationKind::Launch: {
        // The unchecked casts here and below rely on Kind() matching the concrete class; a new
        // argument type must keep to that.
        const auto& launch = static_cast<const LaunchActivatedEventArgs&>(*args);
        qCDebug(lcActivation) << "launched, arguments" << launch.Arguments() << "previous state" << int(args->PreviousExecutionState());
        break;
    }
    case ActivationKind::File: {
        const auto& file = static_cast<const FileActivatedEventArgs&>(*args);
        qCDebug(lcActivation) << "file activation with" << file.Files().size() << "items";
        for (const auto& item : file.Files())
            qCDebug(lcActivation) << "  " << item->Path();
        break;
    }
    case ActivationKind::Search:
        qCDebug(lcActivation) << "search activation for" << static_cast<const SearchActivatedEventArgs&>(*args).QueryText();
        break;
    default: qCDebug(lcActivation) << "activation of kind" << int(args->Kind()); break;
    }
    switch (args->Kind()) {
    case ActivationKind::Launch: OnLaunched(std::static_pointer_cast<LaunchActivatedEventArgs>(args)); break;
    case ActivationKind::File: OnFileActivated(std::static_pointer_cast<FileActivatedEventArgs>(args)); break;
    case ActivationKind::Search: OnSearchActivated(std::static_pointer_cast<SearchActivatedEventArgs>(args)); break;
    default: OnActivated(args); break;
    }
}

void Application::OnLaunched(const std::shared_ptr<appmodel::activation::LaunchActivatedEventArgs>& args)
{
    (void)args;
    Window::Current()->Activate();
}

void Application::OnFileActivated(const std::shared_ptr<appmodel::activation::FileActivatedEventArgs>& args)
{
    (void)args;
    Window::Current()->Activate();
}

void Application::OnSearchActivated(const std::shared_ptr<appmodel::activation::SearchActivatedEventArgs>& args)
{
    (void)args;
    Window::Current()->Activate();
}

void Application::OnActivated(const std::shared_ptr<appmodel::activation::IActivatedEventArgs>& args)
{
    (void)args;
    Window::Current()->Activate();
}

void Application::Exit()
{
    // Only asks the event loop to return. Start then continues after exec(), and End records the
    // exit.
    QCoreApplication::exit(0);
}

} // namespace platform::xaml
