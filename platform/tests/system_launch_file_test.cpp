// Launching files: data files reach the desktop with the chooser flag; programs, scripts,
// desktop entries, executable files and non-files never do.
#include "platform/system/Launcher.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform::system;
using platform::storage::StorageFile;
using testsupport::Await;

namespace {

// The mode is set by an explicit chmod after the file is closed, so the process umask cannot alter
// the permission bits a case depends on. Opening for writing truncates, so a name used twice holds
// only the later data.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& data, mode_t mode = 0644)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

// Runs one launch to its end and returns the answer. The flag travels in the options, which is
// where the scripted desktop's record of it comes from.
bool Launch(const QString& path, bool openWith)
{
    LauncherOptions options;
    options.DisplayApplicationPicker(openWith);
    return Await(Launcher::LaunchFileAsync(StorageFile::FromKnownPath(path), options));
}

} // namespace

TEST(LaunchFile, DataFilesAreHandedOnWithTheChooserFlag)
{
    QTemporaryDir dir;
    // Has to exist before the first launch: Launch is not given an opener, so the launches find
    // this one by its being in place.
    ScriptedFileOpener desktop;
    const QString text = Write(dir, "notes.txt", "hello\n");
    const QString picture = Write(dir, "p.png", QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(32, '\0'));
    EXPECT_TRUE(Launch(text, false));
    EXPECT_TRUE(Launch(picture, true));
    // An assertion that ends the test, because the lines below index both entries.
    ASSERT_EQ(desktop.Launched().size(), 2);
    EXPECT_EQ(desktop.Launched()[0].path, text);
    EXPECT_FALSE(desktop.Launched()[0].displayApplicationPicker);
    EXPECT_EQ(desktop.Launched()[1].path, picture);
    EXPECT_TRUE(desktop.Launched()[1].displayApplicationPicker);

    // Takes over from the first opener, which is still alive, and answers false. The same text
    // file was accepted above, so the refusal can only be the desktop's.
    ScriptedFileOpener refusing(false);
    EXPECT_FALSE(Launch(text, false)) << "the desktop's answer is passed on";
}

TEST(LaunchFile, ProgramsScriptsAndDesktopEntriesAreRefused)
{
    QTemporaryDir dir;
    ScriptedFileOpener desktop;
    // Name, content and mode vary separately. The first row has a harmless name and plain text, so
    // only its 0755 mode can get it refused.
    const struct {
        const char* name;
        QByteArray data;
        mode_t mode;
    } cases[] = {
        {"run.txt", "plain text but executable\n", 0755},
        {"tool", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0'), 0644},
        {"install.sh", "#!/bin/sh\necho hi\n", 0644},
        {"app.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n", 0644},
        {"setup.exe", QByteArray("MZ") + QByteArray(128, '\0'), 0644},
        {"app.jar", QByteArray("PK\x03\x04", 4) + QByteArray(64, '\0'), 0644},
        // An ELF object under a data file's name: the header decides, not the name.
        {"plugin.dat", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(9, '\0') + QByteArray("\x01", 1) + QByteArray(64, '\0'), 0644},
    };
    // Each file is checked twice: the launch answers false, and the launcher also gives a
    // non-empty reason for it.
    for (const auto& c : cases) {
        const QString path = Write(dir, QString::fromLatin1(c.name), c.data, c.mode);
        EXPECT_FALSE(Launch(path, false)) << c.name;
        EXPECT_FALSE(Launcher::RefusalReason(path).isEmpty()) << c.name;
    }
    // Not regular files: a folder, a symbolic link to a data file, a missing file, none.
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    // A plain 0644 text file, the kind the first test launches, so link.txt is refused for being a
    // link and not for its target.
    const QString target = Write(dir, "data.txt", "x");
    QFile::link(target, dir.filePath(QStringLiteral("link.txt")));
    EXPECT_FALSE(Launch(dir.filePath(QStringLiteral("folder")), false));
    EXPECT_FALSE(Launch(dir.filePath(QStringLiteral("link.txt")), false));
    EXPECT_FALSE(Launch(dir.filePath(QStringLiteral("missing.txt")), false));
    EXPECT_FALSE(Await(Launcher::LaunchFileAsync(nullptr)));
    // The opener was in place for every launch above, so an empty record shows that the refusals
    // happened before the desktop was asked.
    EXPECT_TRUE(desktop.Launched().isEmpty());
}

TEST(LaunchFile, NamesThatAreRefusedByTheirTypeAlone)
{
    // Only the text of the name counts here, as none of these files exist. Letter case and a
    // backslash path make no difference: Tools\Setup.EXE is refused like setup.exe.
    for (const char* name : {"setup.exe", "Tools\\Setup.EXE", "dir/run.sh", "app.desktop", "lib.so", "a.jar", "x.deb"})
        EXPECT_TRUE(Launcher::IsRefusedName(QString::fromLatin1(name))) << name;
    // An empty name, a bare folder and a name without an extension have no type to refuse.
    for (const char* name : {"notes.txt", "photo.jpg", "archive.zip", "README", "", "dir/"})
        EXPECT_FALSE(Launcher::IsRefusedName(QString::fromLatin1(name))) << name;
}
