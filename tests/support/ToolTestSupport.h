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

// A Python script that writes the tar `archive` with the entries `adds` makes, one per line, by
// calls of add(name, kind=tarfile.REGTYPE, link='', data=b'') (links, devices and pipes too).
inline QString TarScript(const QString& archive, const QString& adds)
{
    return QStringLiteral("import tarfile, io\n"
                          "t=tarfile.open('%1','w')\n"
                          "def add(name, kind=tarfile.REGTYPE, link='', data=b''):\n"
                          "    i=tarfile.TarInfo(name); i.type=kind; i.linkname=link\n"
                          "    i.size=len(data) if kind==tarfile.REGTYPE else 0\n"
                          "    t.addfile(i, io.BytesIO(data) if kind==tarfile.REGTYPE else None)\n")
               .arg(archive) +
           adds + QStringLiteral("\nt.close()\n");
}

// Writes `data` to `path`, making its folders first.
inline void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

// The bytes of the file at `path`; empty (and a failure) when it cannot be read.
inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// A password other than `right` that fails the one-byte check of the ZipCrypto header of the
// entry `name` in the zip file at `path`. A wrong password passes that check once in 256 tries and
// then decrypts into garbage, which reads as damaged data rather than a wrong password; tests that
// mean a wrong password use one that the check catches.
inline QString WrongZipCryptoPassword(const QString& path, const QByteArray& name)
{
    QFile f(path);
    const QByteArray zip = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const auto u8 = [&](qsizetype at) { return static_cast<uint8_t>(zip.at(at)); };
    const auto u16 = [&](qsizetype at) { return static_cast<uint16_t>(u8(at) | u8(at + 1) << 8); };
    const auto crcStep = [](uint32_t c, uint8_t b) {
        c ^= b;
        for (int i = 0; i < 8; ++i)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        return c;
    };
    const auto passes = [&](const QByteArray& password) {
        for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0 && at + 30 <= zip.size(); at = zip.indexOf("PK\x03\x04", at + 4)) {
            const uint16_t flags = u16(at + 6);
            const qsizetype data = at + 30 + u16(at + 26) + u16(at + 28);
            if (zip.mid(at + 30, u16(at + 26)) != name || !(flags & 1) || u16(at + 8) == 99 || data + 12 > zip.size())
                continue;
            uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
            const auto update = [&](uint8_t b) {
                k0 = crcStep(k0, b);
                k1 = (k1 + (k0 & 0xFFu)) * 134775813u + 1u;
                k2 = crcStep(k2, static_cast<uint8_t>(k1 >> 24));
            };
            for (char c : password)
                update(static_cast<uint8_t>(c));
            uint8_t plain = 0;
            for (int i = 0; i < 12; ++i) {
                const uint16_t t = static_cast<uint16_t>(k2 | 2u);
                plain = u8(data + i) ^ static_cast<uint8_t>((t * (t ^ 1u)) >> 8);
                update(plain);
            }
            // The check byte: the high byte of the time when a data descriptor follows, else of the CRC.
            const uint8_t expected = (flags & 8) ? u8(at + 11) : u8(at + 17);
            return plain == expected;
        }
        return false;
    };
    for (int i = 1;; ++i) {
        const QByteArray candidate = "wrong " + QByteArray::number(i);
        if (!passes(candidate))
            return QString::fromLatin1(candidate);
    }
}

} // namespace testsupport
