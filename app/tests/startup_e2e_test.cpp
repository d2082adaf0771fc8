// The built executable as a user starts it: an archive on the command line opens on the main
// page's inner page, and a second start hands its archive to the running instance, which opens
// it in turn.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Besides building the environment this creates the runtime folder in `home`, so `home` must
// outlive every process started with the result.
QProcessEnvironment UserEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    // With a runtime folder of its own, a test's processes find each other's sockets there but not
    // those of the user's session.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    // The XDG rules require a runtime folder that only its owner can access, and Qt checks this.
    // The folder has to exist before its permissions can be set.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("calvane.shell.pages.debug=true"));
    env.remove(QStringLiteral("CALVANE_DATA_ROOT"));
    return env;
}

QString WriteZip(const QTemporaryDir& home, const QString& name)
{
    // An empty zip archive: the end-of-central-directory record alone.
    const QString path = home.filePath(name);
    QFile file(path);
    // ASSERT_TRUE returns without a value and so does not compile in a function that returns a
    // string.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The record is 4 + 18 = 22 bytes, with zeros for all counts and sizes. The file must not be
    // left at zero length, since ArchiveModel::Open takes such a file for a new archive to be
    // created.
    file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    return path;
}

} // namespace

TEST(Startup, AnArchiveOnTheCommandLineOpensAndASecondStartForwardsAnother)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment env = UserEnvironment(home);
    const QString first = WriteZip(home, QStringLiteral("first.zip"));
    const QString second = WriteZip(home, QStringLiteral("second.zip"));

    QProcess running;
    running.setProcessEnvironment(env);
    running.setProcessChannelMode(QProcess::MergedChannels);
    running.start(QStringLiteral(CALVANE_EXECUTABLE), {first});
    ASSERT_TRUE(running.waitForStarted(10000));
    QString log;
    const auto waitFor = [&](const QString& text) {
        QElapsedTimer clock;
        clock.start();
        while (!log.contains(text) && clock.elapsed() < 20000 && running.state() != QProcess::NotRunning) {
            running.waitForReadyRead(100);
            log += QString::fromUtf8(running.readAll());
        }
        return log.contains(text);
    };
    // The quotes are part of the search, so the whole path must match. Waiting here also makes
    // sure that the first instance is up before the second starts.
    ASSERT_TRUE(waitFor(QStringLiteral("archive page: \"%1\"").arg(first))) << log.toStdString();

    QProcess forwarding;
    forwarding.setProcessEnvironment(env);
    forwarding.setProcessChannelMode(QProcess::MergedChannels);
    forwarding.start(QStringLiteral(CALVANE_EXECUTABLE), {second});
    ASSERT_TRUE(forwarding.waitForFinished(15000));
    EXPECT_EQ(forwarding.exitCode(), 0);
    // The forwarding process must end without having opened the page itself.
    EXPECT_FALSE(QString::fromUtf8(forwarding.readAll()).contains(QStringLiteral("archive page")));
    // The two paths differ, so the line logged for the first archive cannot satisfy this wait.
    EXPECT_TRUE(waitFor(QStringLiteral("archive page: \"%1\"").arg(second))) << log.toStdString();

    running.terminate();
    ASSERT_TRUE(running.waitForFinished(15000));
    EXPECT_EQ(running.exitCode(), 0);
}

TEST(Startup, AScreenshotRunShowsTheArchiveItWasGiven)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = UserEnvironment(home);
    const QString archive = WriteZip(home, QStringLiteral("shown.zip"));
    const QString shot = home.filePath(QStringLiteral("shot.png"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(CALVANE_EXECUTABLE), {QStringLiteral("--screenshot"), shot, archive});
    ASSERT_TRUE(p.waitForFinished(60000));
    // Read before the exit code is checked, so that a failure can show what the program printed.
    const QString output = QString::fromUtf8(p.readAll());
    ASSERT_EQ(p.exitCode(), 0) << output.toStdString();
    // The log line is the proof that the archive was opened; the image check below only shows that
    // a readable picture was written.
    EXPECT_TRUE(output.contains(QStringLiteral("archive page: \"%1\"").arg(archive))) << output.toStdString();
    EXPECT_FALSE(QImage(shot).isNull());
}
