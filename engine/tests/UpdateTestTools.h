#pragma once
// Helpers of the update tests: a scratch folder, running the peer tools (python3, zip, unzip,
// 7z, bsdtar) and reading their answers.
#include "engine/update/FileStream.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace updatetest {

struct RunResult {
    int code = -1;
    QString out;
};

// Runs a program with arguments in `dir`; stdout and stderr together.
inline RunResult RunTool(const QString& program, const QStringList& args, const QString& dir = {},
                     const QByteArray& input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {-1, QStringLiteral("could not start ") + program};
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Runs a Python script (given as text) with the arguments.
inline RunResult Python(const QString& script, const QStringList& args = {}, const QString& dir = {})
{
    return RunTool(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args, dir);
}

inline void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Lists a zip as "name|size|crc|method|flags|date" lines with Python's zipfile, plus
// "comment|..." and the testzip() answer.
inline QString ZipListing(const QString& path, const QString& password = {})
{
    const char* script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
if len(sys.argv) > 2: z.setpassword(sys.argv[2].encode())
for i in z.infolist():
    print('%s|%d|%08x|%d|%d|%s' % (i.filename, i.file_size, i.CRC, i.compress_type, i.flag_bits & 0x809, i.date_time))
print('comment|' + z.comment.decode('latin-1'))
bad = None
try:
    bad = z.testzip()
except RuntimeError as e:
    bad = 'error ' + str(e)
print('test|%s' % bad)
)";
    QStringList args{path};
    if (!password.isEmpty())
        args << password;
    RunResult r = Python(QString::fromUtf8(script), args);
    return r.code == 0 ? r.out : QStringLiteral("FAILED ") + r.out;
}

// Contents of the member `name` of a zip, read by Python.
inline QByteArray ZipMember(const QString& path, const QString& name, const QString& password = {})
{
    const char* script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
pw = sys.argv[3].encode() if len(sys.argv) > 3 else None
sys.stdout.buffer.write(z.read(sys.argv[2], pwd=pw))
)";
    QStringList args{path, name};
    if (!password.isEmpty())
        args << password;
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("<failed>");
}

// Sorted "name size" lines of any archive bsdtar reads, plus its exit code check.
inline QStringList BsdtarNames(const QString& path)
{
    RunResult r = RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), path});
    if (r.code != 0)
        return {QStringLiteral("FAILED ") + r.out};
    QStringList names = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// Extracts an archive with bsdtar into `dir` (created).
inline bool BsdtarExtract(const QString& archive, const QString& dir)
{
    QDir().mkpath(dir);
    return RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), dir}).code == 0;
}

} // namespace updatetest
