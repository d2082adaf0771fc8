// Calvane's executable: starts the application and shows its window.
#include "platform/security/PasswordPromptDialog.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/Window.h"

#include <QApplication>
#include <QCommandLineParser>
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
    // The tasks of the desktop entry (its Actions "OpenArchive" and "CreateArchive") start the
    // application with their launch argument.
    QCommandLineOption task(QStringLiteral("task"), QStringLiteral("Start with the jump-list task NAME."), QStringLiteral("NAME"));
    parser.addOption(task);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Archives to open."), QStringLiteral("[FILE...]"));
    parser.process(app);

    // Saving archive passwords asks the user to confirm their own login password.
    platform::security::PasswordPromptDialog::InstallPamVerifier();

    auto window = platform::xaml::Window::Current();
    window->Activate();

    if (parser.isSet(screenshot))
        ScheduleScreenshot(parser.value(screenshot));
    const int code = app.exec();
    // Workers still waiting for the UI thread are released with a cancellation.
    platform::threading::CoreDispatcher::Main()->Shutdown();
    platform::xaml::Window::ResetCurrent();
    return code;
}
