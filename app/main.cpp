// Calvane's executable: reads the activation from the command line and starts the application
// (or hands the activation to the instance already running).
#include "platform/appmodel/ActivationRequest.h"
#include "platform/security/PasswordPromptDialog.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "shell/App.h"
#include "viewer/Viewer.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace {

// A screenshot needs no screen: without a display to talk to (no X11 or Wayland display named)
// and no platform chosen by the user, the window is drawn offscreen.
void UseOffscreenForScreenshotsWithoutDisplay(int argc, char** argv)
{
    bool screenshot = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") // the rest are file names
            break;
        if (arg == "--screenshot" || arg.startsWith("--screenshot=") || arg == "-screenshot" || arg.startsWith("-screenshot="))
            screenshot = true;
    }
    if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Writes a PNG of the window to `path` once it has been shown and laid out, then quits.
void ScheduleScreenshot(const QString& path)
{
    QTimer::singleShot(300, qApp, [path] {
        const bool ok = platform::xaml::Window::Current()->Screenshot(path);
        if (!ok)
            std::fprintf(stderr, "calvane: could not write the screenshot %s\n", qPrintable(path));
        QCoreApplication::exit(ok ? 0 : 1);
    });
}

} // namespace

int main(int argc, char** argv)
{
    // With TZ unset, glibc re-reads /etc/localtime on every local-time conversion; archive
    // listings convert one timestamp per entry. Naming the same zone file keeps it cached.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    UseOffscreenForScreenshotsWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("calvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Calvane"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Calvane archive manager"));
    parser.addHelpOption();
    QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                  QStringLiteral("Write a PNG of the window to FILE once it has shown, then quit."),
                                  QStringLiteral("FILE"));
    parser.addOption(screenshot);
    platform::appmodel::ActivationRequest::AddCommandLineOptions(parser);
    parser.process(app);
    const auto request = platform::appmodel::ActivationRequest::FromCommandLine(parser, QDir::currentPath());

    // Saving archive passwords asks the user to confirm their own login password.
    platform::security::PasswordPromptDialog::InstallPamVerifier();

    platform::xaml::ApplicationStartOptions options;
    if (parser.isSet(screenshot)) {
        // A screenshot run stands apart from the user's running instance and leaves no trace.
        options.singleInstance = false;
        options.recordState = false;
        ScheduleScreenshot(parser.value(screenshot));
    }
    // The archive workspace's pages and view models in place of the shell's stand-ins.
    workspace::Install();
    viewer::Install();
    // The application object; its activation handlers show the main frame.
    const int code = platform::xaml::Application::Start([] { return std::make_shared<shell::App>(); }, request, options);
    // Workers still waiting for the UI thread are released with a cancellation.
    platform::threading::CoreDispatcher::Main()->Shutdown();
    // The window and the application object, with every page they hold, are released here while
    // the Qt application still exists, not later among the program's static objects.
    platform::xaml::Window::ResetCurrent();
    platform::xaml::Application::SetCurrent(nullptr);
    return code;
}
