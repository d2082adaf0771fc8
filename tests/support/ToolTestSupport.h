#pragma once
// Helpers for tests that make their fixtures with the system's tools (zip, 7z, bsdtar, python3)
// and files in temporary folders.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace testsupport {

// Runs `program` in `dir` and answers its exit code (-1 when it did not start or crashed); its
// merged output goes to `output` when asked for.
inline int Run(const QString& program, const QStringList& args, const QString& dir, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    p.closeWriteChannel();
    p.waitForFinished(180000);
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Runs `program` and fails the test, with its output, unless it exits with 0.
inline void MustRun(const QString& program, const QStringList& args, const QString& dir)
{
    QString out;
    const int rc = Run(program, args, dir, &out);
    ASSERT_EQ(rc, 0) << program.toStdString() << " " << args.join(' ').toStdString() << "\n" << out.toStdString();
}

inline void Python(const QString& script, const QString& dir)
{
    MustRun(QStringLiteral("python3"), {QStringLiteral("-c"), script}, dir);
}

// Writes `data` to `path`, making its folders first.
inline void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

} // namespace testsupport
