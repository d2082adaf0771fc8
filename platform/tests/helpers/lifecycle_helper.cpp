// A small application the life-cycle tests start as a first or a later instance. It takes the
// same activation options as calvane, prints each activation and suspension step on a line of
// its own, and can hold a suspension with a deferral.
#include "platform/appmodel/ActivationRequest.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace {

using namespace platform::appmodel::activation;

// Flushes after each line because stdout is fully buffered when it is a pipe, and a waiting test
// would otherwise see nothing until the process exits.
void Say(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

class HelperApp : public platform::xaml::Application {
public:
    // Of the activation handlers here, this one alone activates the window. The state is printed
    // as the enum's number, so the output depends on the order of its values.
    void OnLaunched(const std::shared_ptr<LaunchActivatedEventArgs>& args) override
    {
        Say(QStringLiteral("launched %1 [%2]").arg(int(args->PreviousExecutionState())).arg(args->Arguments()));
        platform::xaml::Window::Current()->Activate();
    }
    void OnFileActivated(const std::shared_ptr<FileActivatedEventArgs>& args) override
    {
        // Several files share one line: with state 0, /a and /b print as "file 0 [/a|/b]".
        QStringList paths;
        for (const auto& f : args->Files())
            paths << f->Path();
        Say(QStringLiteral("file %1 [%2]").arg(int(args->PreviousExecutionState())).arg(paths.join(u'|')));
    }
    void OnSearchActivated(const std::shared_ptr<SearchActivatedEventArgs>& args) override
    {
        Say(QStringLiteral("search %1 [%2]").arg(int(args->PreviousExecutionState())).arg(args->QueryText()));
    }
    void OnActivated(const std::shared_ptr<IActivatedEventArgs>& args) override
    {
        QString line = QStringLiteral("activated %1 %2").arg(int(args->PreviousExecutionState())).arg(int(args->Kind()));
        // The kind is what makes the static cast below valid, as the cast itself checks nothing at
        // run time.
        if (args->Kind() == ActivationKind::VoiceCommand) {
            const auto& result = std::static_pointer_cast<VoiceCommandActivatedEventArgs>(args)->Result();
            const auto& props = result.SemanticInterpretation().Properties();
            const auto mode = props.find(QStringLiteral("commandMode"));
            // All three values go in through one arg call, so spoken text that contains "%3" is
            // not taken for a placeholder. A missing rule path or command mode prints as an empty
            // pair of brackets.
            line += QStringLiteral(" [%1] [%2] [%3]")
                        .arg(result.RulePath().empty() ? QString() : result.RulePath().front(), result.Text(),
                             mode == props.end() || mode->second.empty() ? QString() : mode->second.front());
        }
        Say(line);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform plugin while being
    // constructed. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("calvane-lifecycle-helper"));
    QCommandLineParser parser;
    QCommandLineOption deferral(QStringLiteral("deferral-ms"), QStringLiteral("Hold a suspension for MS."), QStringLiteral("MS"));
    QCommandLineOption never(QStringLiteral("never-complete"), QStringLiteral("Take a deferral and never complete it."));
    QCommandLineOption closeAfter(QStringLiteral("close-after"), QStringLiteral("Close the window after MS."), QStringLiteral("MS"));
    QCommandLineOption deadline(QStringLiteral("suspend-deadline"), QStringLiteral("The suspension's deadline."), QStringLiteral("MS"));
    parser.addOptions({deferral, never, closeAfter, deadline});
    // The activation options must be added before process runs, since process ends the program on
    // an option it does not know.
    platform::appmodel::ActivationRequest::AddCommandLineOptions(parser);
    parser.process(app);

    platform::xaml::ApplicationStartOptions options;
    if (parser.isSet(deadline))
        options.suspendDeadline = std::chrono::milliseconds(parser.value(deadline).toInt());
    // Without the option the value is an empty string, which toInt turns into 0, meaning no hold.
    const int holdMs = parser.value(deferral).toInt();
    const bool neverComplete = parser.isSet(never);
    // Here 0 is a valid request to close as soon as the event loop runs, so -1 marks the option as
    // absent.
    const int closeMs = parser.isSet(closeAfter) ? parser.value(closeAfter).toInt() : -1;

    // Captures by value, so the handlers and timers set up inside hold their own copies of the
    // settings.
    const auto make = [=]() -> std::shared_ptr<platform::xaml::Application> {
        auto helper = std::make_shared<HelperApp>();
        helper->Suspending([=](const platform::InspectablePtr&, const platform::appmodel::SuspendingEventArgs& e) {
            Say(QStringLiteral("suspending"));
            // Three behaviours follow: with no option the suspension proceeds at once, with
            // never-complete a deferral is taken and left uncompleted, and with a positive hold it
            // is completed later by the timer. If both options are given, never-complete wins.
            if (!neverComplete && holdMs <= 0)
                return;
            auto d = e.SuspendingOperation()->GetDeferral();
            if (neverComplete)
                return;
            // The lambda's copy of d keeps the deferral alive until the timer fires. "saved" is
            // printed before Complete, so it comes ahead of any output that completion leads to.
            QTimer::singleShot(holdMs, qApp, [d] {
                Say(QStringLiteral("saved"));
                d->Complete();
            });
        });
        helper->Resuming([](const platform::InspectablePtr&, const platform::InspectablePtr&) { Say(QStringLiteral("resumed")); });
        // Counts from the creation of the application object, and looks up the current window when
        // the timer fires, not when it is set.
        if (closeMs >= 0)
            QTimer::singleShot(closeMs, qApp, [] { platform::xaml::Window::Current()->HostWidget()->close(); });
        return helper;
    };
    const int code = platform::xaml::Application::Start(
        make, platform::appmodel::ActivationRequest::FromCommandLine(parser, QDir::currentPath()), options);
    Say(QStringLiteral("exit %1").arg(code));
    // Lets go of the window while the QApplication still exists, because widgets must not be
    // destroyed after it.
    platform::xaml::Window::ResetCurrent();
    return code;
}
