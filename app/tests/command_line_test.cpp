// The command line: the executable's screenshot option on a machine without a display, and the
// test script's report of a CTest run.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

struct Result {
    // Stays -1 when the program did not start, and becomes -1 again after a crash or a kill, so a
    // single check for 0 covers all of these.
    int code = -1;
    QString output;
};

// Runs the program to its end and blocks meanwhile: up to 10 seconds for the start, then up to 120
// seconds for the run. It reports a failure only through the result, so callers must check the
// code before they rely on the output.
Result RunWith(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    // Errors and normal output arrive in one stream, so the single readAll below gets both and a
    // failed check can print them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    if (!p.waitForStarted(10000))
        return r;
    // The program sees the end of its standard input at once; one that reads from it would
    // otherwise wait until the time limit.
    p.closeWriteChannel();
    // A program over the limit is killed, and the second wait collects it, so that exitStatus
    // below no longer reports CrashExit too late and no running process is left to the destructor.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    r.output = QString::fromUtf8(p.readAll());
    // An exit code has a meaning only after a normal exit; a program ended by a signal gives -1
    // instead.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

} // namespace

TEST(CommandLine, ScreenshotWorksWithoutADisplay)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The platform variable goes as well as the two display variables: with an inherited value
    // such as "offscreen" the test would pass without showing that the executable copes on its
    // own.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // The application's own data stays in the test's folder.
    env.insert(QStringLiteral("HOME"), home.path());
    // The XDG variables take precedence over HOME, so values inherited from the session would lead
    // out of the temporary folder if HOME alone were replaced.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    const QString shot = home.filePath(QStringLiteral("window.png"));
    const Result r = RunWith(QStringLiteral(CALVANE_EXECUTABLE), {QStringLiteral("--screenshot"), shot}, env);
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    // QImage is null both for a file that is missing and for one it cannot decode, so one check
    // covers the two cases.
    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << r.output.toStdString();
    EXPECT_GT(image.width(), 100);
    EXPECT_GT(image.height(), 100);
}

TEST(CommandLine, TestReportShowsAFailingTestWholeAndKeepsCTestsClosingLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A CTest log of three tests, the second failing with far more output than a screen.
    QString log = QStringLiteral("Test project /build\n"
                                 "    Start 1: Alpha.Passes\n"
                                 "    Start 2: Beta.Fails\n"
                                 "    Start 3: Gamma.Passes\n"
                                 "1/3 Test #1: Alpha.Passes .....................   Passed    0.01 sec\n"
                                 "2/3 Test #2: Beta.Fails .......................***Failed    0.20 sec\n");
    // These lines stand between the result lines of tests 2 and 3, which is how the report can
    // tell that they belong to Beta.Fails.
    for (int i = 1; i <= 600; ++i)
        log += QStringLiteral("output line %1 of the failing test\n").arg(i);
    log += QStringLiteral("3/3 Test #3: Gamma.Passes .....................   Passed    0.01 sec\n"
                          "\n"
                          "67% tests passed, 1 tests failed out of 3\n"
                          "\n"
                          "Total Test time (real) =   0.22 sec\n"
                          "\n"
                          "The following tests FAILED:\n"
                          "\t  2 - Beta.Fails (Failed)\n"
                          "Errors while running CTest\n");
    const QString path = dir.filePath(QStringLiteral("ctest.log"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(log.toUtf8());
    // Closing writes out the buffered bytes before the script, a separate process, reads the file.
    file.close();

    const Result r = RunWith(QStringLiteral("bash"),
                             {QStringLiteral(CALVANE_SOURCE_DIR "/scripts/ctest-report"), path, QStringLiteral("8")},
                             QProcessEnvironment::systemEnvironment());
    // The script is expected to end with 0 even though the log it reads reports a failed test.
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    // Splitting makes the contains and indexOf calls below compare whole lines, so a line that was
    // cut, indented or given a prefix does not match.
    const QStringList lines = r.output.split(QLatin1Char('\n'));
    // Every line of the failing test, in order.
    for (int i = 1; i <= 600; ++i)
        ASSERT_TRUE(lines.contains(QStringLiteral("output line %1 of the failing test").arg(i))) << i;
    // Only the first and the last line are compared for order; the loop has already shown that
    // both are present, so neither index is -1.
    EXPECT_LT(lines.indexOf(QStringLiteral("output line 1 of the failing test")),
              lines.indexOf(QStringLiteral("output line 600 of the failing test")));
    // The passing tests' progress is left out; the summary names the failure.
    EXPECT_FALSE(r.output.contains(QStringLiteral("Alpha.Passes")));
    // The start line of the failing test is progress too and is left out like the others.
    EXPECT_FALSE(r.output.contains(QStringLiteral("Start 2")));
    // Three tests less one failure gives the 2 that passed.
    EXPECT_TRUE(lines.contains(QStringLiteral("2 of 3 tests passed, 1 failed: Beta.Fails"))) << r.output.toStdString();
    // CTest's own closing line stays, after the summary, and the list of failures with it.
    const qsizetype closing = lines.indexOf(QStringLiteral("67% tests passed, 1 tests failed out of 3"));
    // A missing line would give -1. The summary's index needs no such check in the next
    // comparison, since its presence was tested above.
    ASSERT_GE(closing, 0);
    EXPECT_GT(closing, lines.indexOf(QStringLiteral("2 of 3 tests passed, 1 failed: Beta.Fails")));
    // Searched in the whole output and not in the list of lines, because the log has a tab and
    // spaces before this text.
    EXPECT_TRUE(r.output.contains(QStringLiteral("2 - Beta.Fails (Failed)")));
}

TEST(CommandLine, TheDesktopEntryIsInstalledWithTheJumpListTasks)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    // Installing copies what the build folder already holds and compiles nothing, so the program
    // must have been built before this test runs.
    const Result install = RunWith(QStringLiteral("cmake"),
                                   {QStringLiteral("--install"), QStringLiteral(CALVANE_BUILD_DIR), QStringLiteral("--prefix"),
                                    prefix.path()},
                                   QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(install.code, 0) << install.output.toStdString();
    EXPECT_TRUE(QFileInfo(prefix.filePath(QStringLiteral("bin/calvane"))).isExecutable());

    QFile entry(prefix.filePath(QStringLiteral("share/applications/calvane.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    // Groups of key=value lines, as the desktop reads them.
    std::map<QString, std::map<QString, QString>> groups;
    // Remembers the group of the last header line; every key that follows is stored under it until
    // the next header.
    QString group;
    for (const QString& raw : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Takes off the two brackets: "[Desktop Entry]" has 15 characters, so mid(1, 13) gives
            // "Desktop Entry".
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // The first equals sign separates key and value, so a value may contain more of them. A
        // result of -1 (no sign) or 0 (no key) stops the test.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        ASSERT_GT(eq, 0) << line.toStdString();
        // Without this check a repeated key would silently replace the earlier value. The same key
        // in different groups is fine: Name and Exec occur in each action's group.
        ASSERT_FALSE(groups[group].count(line.left(eq))) << "twice: " << line.toStdString();
        groups[group][line.left(eq)] = line.mid(eq + 1);
    }
    // The map's index operator adds an empty group or value for a missing one, so anything absent
    // from the entry shows up below as a failed comparison with an empty string.
    auto& main = groups[QStringLiteral("Desktop Entry")];
    EXPECT_EQ(main[QStringLiteral("Type")], QStringLiteral("Application"));
    EXPECT_EQ(main[QStringLiteral("Exec")], QStringLiteral("calvane %F"));
    EXPECT_EQ(main[QStringLiteral("GenericName")], QStringLiteral("Archive manager"));
    // The semicolon belongs to the search, so a longer type that merely begins with
    // "application/zip" does not count.
    EXPECT_TRUE(main[QStringLiteral("MimeType")].contains(QStringLiteral("application/zip;")));
    EXPECT_EQ(main[QStringLiteral("Actions")], QStringLiteral("OpenArchive;CreateArchive;"));
    // The action's identifier is used twice: as the end of its group's name and as the argument
    // after --task in its Exec line.
    const struct {
        const char* action;
        const char* name;
        const char* german;
    } actions[] = {{"OpenArchive", "Open archive", "Archiv \u00F6ffnen"}, {"CreateArchive", "Create archive", "Archiv erstellen"}};
    for (const auto& a : actions) {
        auto& g = groups[QStringLiteral("Desktop Action ") + QString::fromLatin1(a.action)];
        EXPECT_EQ(g[QStringLiteral("Name")], QString::fromUtf8(a.name)) << a.action;
        // The parser leaves the language in the key, so the translation is found under the literal
        // key "Name[de]".
        EXPECT_EQ(g[QStringLiteral("Name[de]")], QString::fromUtf8(a.german)) << a.action;
        EXPECT_EQ(g[QStringLiteral("Exec")], QStringLiteral("calvane --task ") + QString::fromLatin1(a.action));
    }

    // The installed program takes the task's command line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOME"), prefix.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), prefix.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), prefix.filePath(QStringLiteral("config")));
    // The screenshot option lets the run end by itself. Only the exit code is checked here; the
    // picture is not read.
    const Result run = RunWith(prefix.filePath(QStringLiteral("bin/calvane")),
                               {QStringLiteral("--task"), QStringLiteral("OpenArchive"), QStringLiteral("--screenshot"),
                                prefix.filePath(QStringLiteral("task.png"))},
                               env);
    EXPECT_EQ(run.code, 0) << run.output.toStdString();
}

TEST(CommandLine, ASecondStartHandsItsFileToTheRunningInstanceAndEnds)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The test learns what the first instance does only from its output, so the debug messages of
    // this category must be switched on.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("calvane.activation.debug=true"));
    // The application's data in its own place under HOME, as a user's.
    env.remove(QStringLiteral("CALVANE_DATA_ROOT"));
    QFile archive(home.filePath(QStringLiteral("some.zip")));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.close();

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    // RunWith does not fit here, because the first instance has to keep running while the second
    // one starts.
    first.start(QStringLiteral(CALVANE_EXECUTABLE), QStringList{});
    ASSERT_TRUE(first.waitForStarted(10000));
    QString log;
    // Collects the first instance's output until the text appears, 20 seconds have passed or the
    // process has ended. The log is kept between calls, so text that arrived together with an
    // earlier match is still found.
    const auto waitFor = [&](const QString& text) {
        QElapsedTimer clock;
        clock.start();
        while (!log.contains(text) && clock.elapsed() < 20000 && first.state() != QProcess::NotRunning) {
            // Waiting in short steps lets the loop look at the clock and the process state again
            // even when nothing is printed.
            first.waitForReadyRead(100);
            log += QString::fromUtf8(first.readAll());
        }
        return log.contains(text);
    };
    // The second start must come after this point; otherwise the two processes could race to be
    // the first instance.
    ASSERT_TRUE(waitFor(QStringLiteral("launched"))) << log.toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    // The file is passed by its bare name, which is valid only in this folder. The first instance
    // runs in another working directory, so the full path expected in its log shows that the name
    // was resolved against the second one's.
    second.setWorkingDirectory(home.path());
    second.start(QStringLiteral(CALVANE_EXECUTABLE), {QStringLiteral("some.zip")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    // This word in the second process's output would mean that it had come up as an instance of
    // its own.
    EXPECT_FALSE(QString::fromUtf8(second.readAll()).contains(QStringLiteral("launched")));
    EXPECT_TRUE(waitFor(home.filePath(QStringLiteral("some.zip")))) << log.toStdString();

    // Ended by the session: it suspends, and the next start will read Terminated.
    first.terminate();
    // On Unix terminate sends a signal the program can handle, which leaves it time to store its
    // state; kill would not.
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);
    // Read only after the process has ended, so the state found is the final one. The path lies
    // under the XDG_DATA_HOME set above.
    QFile marker(home.filePath(QStringLiteral("data/calvane/LocalState/_executionState")));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll().trimmed(), QByteArray("Suspended"));
}
