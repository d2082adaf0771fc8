// Calvane's executable: starts the application and shows its window.
#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Writes a PNG of `window` to `path` once it has been shown and laid out, then quits.
void ScheduleScreenshot(QWidget* window, const QString& path)
{
    QTimer::singleShot(300, window, [window, path] {
        const bool ok = window->grab().save(path, "PNG");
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
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Archives to open."), QStringLiteral("[FILE...]"));
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Calvane"));
    window.resize(1024, 700);
    window.show();

    if (parser.isSet(screenshot))
        ScheduleScreenshot(&window, parser.value(screenshot));
    return app.exec();
}
