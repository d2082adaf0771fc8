// "Open with" where no portal runs, and folders opened in the file manager. The applications
// come from the test's own desktop entries in temporary XDG folders (precedence of the data
// folders, mimeinfo.cache, mimeapps.list defaults and removals, hidden, terminal and broken
// entries left out); the chosen one is a script that records its arguments, so the file's path
// is seen to arrive as one argument whatever it holds. The chooser dialog is shown and clicked,
// and photographed in light and dark.
#include "platform/system/ApplicationChooser.h"
#include "platform/system/DesktopApplications.h"
#include "platform/system/Launcher.h"

#include "platform/storage/StorageFolder.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Panel.h"
#include "support/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace platform::system;
using namespace platform::storage;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using testsupport::Await;
using testsupport::PrivateSessionBus;
using testsupport::SpinUntil;

namespace {

// The whole executable runs on a private session bus: no portal and no file manager unless a
// test serves one.
class BusEnvironment : public ::testing::Environment {
public:
    // Starts the bus before the first test. A failed start is a fatal failure and carries the
    // bus's own error text.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(PrivateSessionBus::Start(&error)) << error.toStdString();
    }
    void TearDown() override { PrivateSessionBus::Stop(); }
};
// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the environment, so it is not deleted here; the variable exists only to make the call happen.
const auto* const g_bus = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

// Creates the missing parent folders, so entries can be written in any order. The assertion leaves
// only this function: the test is marked as failed, but the caller goes on.
void Write(const QString& path, const QByteArray& text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// The desktop of the test: XDG data and configuration folders of its own with a handful of
// desktop entries, and a recording program.
class TestDesktop {
public:
    // The order matters. The old values are saved first, and the system's mime folder is located
    // while the original variables still hold, because QStandardPaths searches the folders they
    // name. After the switch it would look in the test's own folders only.
    TestDesktop()
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            _saved.push_back({name, qgetenv(name)});
        // The system's type database stays in reach (its applications do not).
        const QString mime = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                    QStandardPaths::LocateDirectory);
        // The link needs an existing parent folder, and the entries that would create it are
        // written only later.
        QDir().mkpath(Path(QStringLiteral("two")));
        if (!mime.isEmpty())
            QFile::link(mime, Path(QStringLiteral("two/mime")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("home"))));
        // Earlier folders win: home comes before one, and one before two.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(Path(QStringLiteral("one")) + QLatin1Char(':') + Path(QStringLiteral("two"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(Path(QStringLiteral("etc"))));

        recorder = Path(QStringLiteral("bin/record"));
        // Writes one argument per line to a file beside the script. The text goes to a .part file
        // that is then renamed, so whoever waits for argv to exist does not read a half-written
        // list.
        Write(recorder,
              "#!/bin/sh\n"
              "out=\"$(dirname \"$0\")/argv\"\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
              "mv \"$out.part\" \"$out\"\n",
              true);
        const QByteArray rec = QFile::encodeName(recorder);
        // For a file at path P the expected arguments are --view, P and --name=Viewer. The German
        // name is there for the locale check.
        Entry(QStringLiteral("one/applications/viewer.desktop"),
              "Name=Viewer\nName[de]=Betrachter\nIcon=viewer-icon\nExec=" + rec + " --view %f --name=%c\nMimeType=text/csv;\n");
        // Has the same id as the entry in folder one, so the lookup must drop it and not list a
        // second viewer.
        Entry(QStringLiteral("two/applications/viewer.desktop"), "Name=Shadowed viewer\nExec=" + rec + " %f\nMimeType=text/csv;\n");
        // Registered for text/plain through the cache only.
        Entry(QStringLiteral("two/applications/editor.desktop"), "Name=Editor\nExec=" + rec + " --edit %U\n");
        Write(Path(QStringLiteral("two/applications/mimeinfo.cache")), "[MIME Cache]\ntext/plain=editor.desktop;\n");
        // The subfolder becomes part of the id: vendor/tool.desktop is known as
        // vendor-tool.desktop, the form used in mimeapps.list below.
        Entry(QStringLiteral("one/applications/vendor/tool.desktop"), "Name=Tool\nExec=" + rec + " %f\nMimeType=text/csv;\n");
        Entry(QStringLiteral("one/applications/hidden.desktop"), "Name=Hidden\nHidden=true\nExec=" + rec + " %f\nMimeType=text/csv;\n");
        Entry(QStringLiteral("one/applications/term.desktop"), "Name=Term\nTerminal=true\nExec=" + rec + " %f\nMimeType=text/csv;\n");
        // Complete except that its program does not exist, which is enough to leave it out.
        Entry(QStringLiteral("one/applications/broken.desktop"), "Name=Broken\nExec=/no/such/program %f\nMimeType=text/csv;\n");
        Entry(QStringLiteral("one/applications/pictures.desktop"), "Name=Pictures\nExec=" + rec + " %f\nMimeType=image/png;\n");
        // Makes the editor the default for csv, although neither its entry nor the cache connects
        // it with that type, and takes the vendor tool off the list its own MimeType puts it on.
        Write(Path(QStringLiteral("config/mimeapps.list")),
              "[Default Applications]\ntext/csv=editor.desktop\n[Removed Associations]\ntext/csv=vendor-tool.desktop;\n");
    }
    ~TestDesktop()
    {
        // qgetenv gives a null array for a variable that was not set and an empty one for a
        // variable set to nothing, so isNull tells which to remove and which to write back.
        for (const auto& [name, value] : _saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    QString Path(const QString& relative) const { return _root.filePath(relative); }
    void Entry(const QString& relative, const QByteArray& body)
    {
        Write(Path(relative), "[Desktop Entry]\nType=Application\n" + body);
    }
    // The arguments the recording program was last started with.
    QStringList Recorded() const
    {
        // No recording reads as an empty list, the same as a program started without arguments;
        // WaitForRecording tells the two apart.
        QFile f(Path(QStringLiteral("bin/argv")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // The script ends each argument with a line break, so splitting leaves one empty piece at
        // the end. Only that piece is dropped, so a last argument that is really empty survives.
        // Arguments must not contain line breaks themselves.
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }
    bool WaitForRecording() const
    {
        // The recorder is a process of its own, so the launch's answer does not tell whether it
        // has finished writing.
        return SpinUntil([&] { return QFile::exists(Path(QStringLiteral("bin/argv"))); }, 10000);
    }
    // Needed between launches, since a leftover file would satisfy the next wait at once.
    void ForgetRecording() const { QFile::remove(Path(QStringLiteral("bin/argv"))); }

    QString recorder;

private:
    // Deletes the whole tree when destroyed, which happens after the destructor body has restored
    // the environment.
    QTemporaryDir _root;
    std::vector<std::pair<const char*, QByteArray>> _saved;
};

QStringList Ids(const QList<DesktopApplication>& apps)
{
    QStringList ids;
    for (const auto& a : apps)
        ids << a.id;
    return ids;
}

// A file name that a shell would take apart.
const QString kAwkwardName = QStringLiteral("report; $(touch pwned) `id` \"q\" 'x' %f.csv");

} // namespace

TEST(DesktopApplications, ListsTheApplicationsRegisteredForTheTypeInTheDesktopsOrder)
{
    TestDesktop desktop;
    // The home folder is listed although nothing was created in it: the list follows the
    // environment and not what is on disk.
    EXPECT_EQ(DesktopApplications::ApplicationFolders(),
              (QStringList{desktop.Path(QStringLiteral("home/applications")), desktop.Path(QStringLiteral("one/applications")),
                           desktop.Path(QStringLiteral("two/applications"))}));
    // The default first, then the entries that name the type; text/plain's (which csv
    // inherits) after them; removed, hidden, terminal and broken entries never.
    const QList<DesktopApplication> csv = DesktopApplications::ForMimeType(QStringLiteral("text/csv"));
    // The editor qualifies twice, as the csv default and as a text/plain application, but appears
    // once, at its better place.
    EXPECT_EQ(Ids(csv), (QStringList{QStringLiteral("editor.desktop"), QStringLiteral("viewer.desktop")}));
    ASSERT_EQ(csv.size(), 2);
    EXPECT_EQ(csv[1].name, QStringLiteral("Viewer")) << "the folder of higher precedence holds";
    EXPECT_EQ(csv[1].icon, QStringLiteral("viewer-icon"));
    // Inheritance works in one direction only: csv falls back on the text/plain applications,
    // while text/plain does not gain the csv viewer.
    EXPECT_EQ(Ids(DesktopApplications::ForMimeType(QStringLiteral("text/plain"))), QStringList{QStringLiteral("editor.desktop")});
    EXPECT_EQ(Ids(DesktopApplications::ForMimeType(QStringLiteral("image/png"))), QStringList{QStringLiteral("pictures.desktop")});
    EXPECT_TRUE(DesktopApplications::ForMimeType(QStringLiteral("application/x-no-such-type")).isEmpty());

    // The entry only has Name[de], so de_DE has to fall back from the country to the bare
    // language.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const auto german = DesktopApplications::ForMimeType(QStringLiteral("text/csv"));
    // The default locale is shared by the whole process. It is reset before the assertions,
    // because a failing one would leave the test early and skip a later reset.
    QLocale::setDefault(QLocale::c());
    ASSERT_EQ(german.size(), 2);
    EXPECT_EQ(german[1].name, QStringLiteral("Betrachter"));
}

TEST(DesktopApplications, ExecBecomesAnArgumentListWithTheFieldCodesExpanded)
{
    QTemporaryDir dir;
    // The file is not created, as only the text of its path matters here. Its name contains %f
    // itself, which must not be expanded again once the path has been put in.
    const QString path = dir.filePath(kAwkwardName);
    // %u stands for the encoded address: a space becomes %20 and the percent sign in the name %25.
    const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    // The program word is resolved to its full path, so the expected lists begin with what the
    // search path gives for sh.
    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    ASSERT_FALSE(sh.isEmpty());
    DesktopApplication app;
    app.name = QStringLiteral("My App");
    app.icon = QStringLiteral("my-icon");
    app.filePath = QStringLiteral("/apps/my.desktop");
    // A code inside a word is replaced in place, as in --file=%f, and a code-free command such as
    // the %i %c %k row gets the path appended at the end. %i yields two arguments, while the name
    // My App stays one. %d and %m vanish without leaving an empty argument, but an explicit pair
    // of quotes does yield one.
    struct Case {
        QString exec;
        // nullopt means that no command can be built: an unclosed quote, a program that is not
        // found, or a field code where the program should be.
        std::optional<QStringList> args;
    } cases[] = {
        {QStringLiteral("sh %F"), QStringList{sh, path}},
        {QStringLiteral("sh -x %u"), QStringList{sh, QStringLiteral("-x"), url}},
        {QStringLiteral("sh %i %c %k"), QStringList{sh, QStringLiteral("--icon"), QStringLiteral("my-icon"), QStringLiteral("My App"),
                                                  QStringLiteral("/apps/my.desktop"), path}},
        {QStringLiteral("sh \"a \\\"b\\\" \\$HOME \\\\ `c`\" %f"), QStringList{sh, QStringLiteral("a \"b\" $HOME \\ `c`"), path}},
        {QStringLiteral("sh 100%% %d %m --file=%f"), QStringList{sh, QStringLiteral("100%"), QStringLiteral("--file=") + path}},
        {QStringLiteral("  sh\t\"\"  %f "), QStringList{sh, QString(), path}},
        {QStringLiteral("sh \"unclosed %f"), std::nullopt},
        {QStringLiteral("/no/such/program %f"), std::nullopt},
        {QStringLiteral("%f"), std::nullopt},
    };
    for (const Case& c : cases) {
        app.exec = c.exec;
        EXPECT_EQ(DesktopApplications::CommandLine(app, path), c.args) << c.exec.toStdString();
    }
}

TEST(OpenWith, RunsTheChosenApplicationWithTheFileAsOneArgument)
{
    TestDesktop desktop;
    QTemporaryDir dir;
    const QString path = dir.filePath(kAwkwardName);
    Write(path, "a,b\n1,2\n");
    LauncherOptions ask;
    ask.DisplayApplicationPicker(true);

    ScriptedApplicationPicker picker;
    // One answer for each of the next three launches: a listed application, a cancelled choice,
    // and an id that mimeapps.list has removed and the picker was therefore not offered.
    picker.Script({QStringLiteral("viewer.desktop"), std::nullopt, QStringLiteral("vendor-tool.desktop")});
    EXPECT_TRUE(Await(Launcher::LaunchFileAsync(StorageFile::FromKnownPath(path), ask)));
    ASSERT_TRUE(desktop.WaitForRecording());
    // Spaces, quotes and the semicolon all arrive inside a single argument, and %c has become the
    // entry's name.
    EXPECT_EQ(desktop.Recorded(), (QStringList{QStringLiteral("--view"), path, QStringLiteral("--name=Viewer")}));
    // If a shell had interpreted the name, its touch command would have created this file in the
    // working folder.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    ASSERT_EQ(picker.Requests().size(), 1);
    EXPECT_EQ(picker.Requests()[0].mimeType, QStringLiteral("text/csv"));
    EXPECT_EQ(picker.Requests()[0].path, path);
    EXPECT_EQ(Ids(picker.Requests()[0].applications), (QStringList{QStringLiteral("editor.desktop"), QStringLiteral("viewer.desktop")}));

    // Without this the check for a missing recording further down would find the one from the
    // first launch.
    desktop.ForgetRecording();
    EXPECT_FALSE(Await(Launcher::LaunchFileAsync(StorageFile::FromKnownPath(path), ask))) << "cancelled";
    EXPECT_FALSE(Await(Launcher::LaunchFileAsync(StorageFile::FromKnownPath(path), ask))) << "not among the offered";
    // Nothing signals that a program was not started. The condition cannot come true, so the full
    // wait passes and a wrongly started recorder has time to write its file.
    SpinUntil([] { return false; }, 200);
    EXPECT_FALSE(QFile::exists(desktop.Path(QStringLiteral("bin/argv"))));

    // Executable types stay refused before anyone is asked.
    const QString program = dir.filePath(QStringLiteral("run.csv"));
    // Keeps the .csv ending of the accepted file, so the refusal must come from the script header
    // or the executable bit.
    Write(program, "#!/bin/sh\n", true);
    EXPECT_FALSE(Await(Launcher::LaunchFileAsync(StorageFile::FromKnownPath(program), ask)));
    // Still three, one for each scripted answer: the program did not lead to a fourth question.
    EXPECT_EQ(picker.Requests().size(), 3);
}

namespace {

// Gives each test a new current window of fixed size and puts back afterwards what is shared
// between tests: the open dialog, the theme and the window.
class ChooserWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(720, 520);
        window->Content(std::make_shared<Grid>());
        window->Activate();
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave its dialog open. It is hidden, and its
        // end awaited, before the window is emptied.
        if (auto d = ContentDialog::Current())
            d->Hide();
        SpinUntil([] { return !ContentDialog::Current(); }, 2000);
        // The theme belongs to the application and not to the window, so a new window alone would
        // not undo the dark one.
        Application::Current()->RequestedTheme(ApplicationTheme::Light);
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
    }
    // Returns null if no dialog appears in time, so callers assert on the result before using it.
    // The layout is run at once so that clicks and pictures meet controls in their final places.
    std::shared_ptr<ContentDialog> WaitForDialog()
    {
        EXPECT_TRUE(SpinUntil([] { return ContentDialog::Current() && ContentDialog::Current()->IsShown(); }));
        window->RunLayoutNow();
        return ContentDialog::Current();
    }
    void Shoot(const QString& name)
    {
        const QString path = QDir::current().absoluteFilePath(name);
        ASSERT_TRUE(window->Screenshot(path)) << path.toStdString();
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // A guard against a blank picture, not a comparison with a stored one. Every fourth pixel
        // in both directions is compared with the top left one; at 720 by 520 pixels that is 180
        // times 130, or 23400 samples, of which more than 200 must differ.
        const QColor corner = image.pixelColor(0, 0);
        int different = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                different += image.pixelColor(x, y) != corner;
        EXPECT_GT(different, 200) << path.toStdString();
    }
    WindowPtr window;
};

} // namespace

TEST_F(ChooserWindow, TheDialogListsTheApplicationsAndOpensWithTheChosenOne)
{
    TestDesktop desktop;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.csv"));
    Write(path, "a,b\n");
    LauncherOptions ask;
    ask.DisplayApplicationPicker(true);

    // The light round is cancelled and the dark round opens the file, so each button is tried once
    // and both themes are photographed.
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        // Started without waiting, because the launch ends only when the dialog is answered and
        // the clicks come from this same function.
        auto running = testsupport::Start(Launcher::LaunchFileAsync(StorageFile::FromKnownPath(path), ask));
        auto dialog = WaitForDialog();
        ASSERT_TRUE(dialog);
        auto list = std::dynamic_pointer_cast<ListView>(dialog->FindName(ApplicationChooser::ListName()));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->Items().Size(), 2u);
        EXPECT_EQ(list->Items().GetAt(0).toString(), QStringLiteral("Editor"));
        EXPECT_EQ(list->SelectedIndex(), 0) << "the first is preselected";
        // Moves away from the preselected editor. The recorded --view then proves that the
        // selection was used, since the editor would have recorded --edit.
        list->SelectedIndex(1);
        window->RunLayoutNow();
        Shoot(theme == ApplicationTheme::Dark ? QStringLiteral("platform_open_with_chooser_dark.png")
                                              : QStringLiteral("platform_open_with_chooser_light.png"));
        if (theme == ApplicationTheme::Light) {
            testsupport::Click(dialog->SecondaryButton());
            ASSERT_TRUE(SpinUntil([&] { return running->done; }));
            // A finished launch without a value must not pass as a refusal, so the fallback is the
            // wrong answer. The accepting round uses false for the same reason.
            EXPECT_FALSE(running->value.value_or(true)) << "Cancel opens nothing";
            continue;
        }
        testsupport::Click(dialog->PrimaryButton());
        ASSERT_TRUE(SpinUntil([&] { return running->done; }));
        EXPECT_TRUE(running->value.value_or(false));
    }
    ASSERT_TRUE(desktop.WaitForRecording());
    EXPECT_EQ(desktop.Recorded(), (QStringList{QStringLiteral("--view"), path, QStringLiteral("--name=Viewer")}));

    // A type nothing is registered for: the dialog says so and offers only Cancel.
    const QString odd = dir.filePath(QStringLiteral("data.nothing-opens-this"));
    // The name has an ending no type is expected for, and control bytes keep the content from
    // being taken for plain text, which the editor is registered for.
    Write(odd, QByteArray(64, '\x01'));
    auto running = testsupport::Start(Launcher::LaunchFileAsync(StorageFile::FromKnownPath(odd), ask));
    auto dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    // With nothing to choose from, the dialog has no list at all, not an empty one.
    EXPECT_FALSE(dialog->FindName(ApplicationChooser::ListName()));
    EXPECT_TRUE(dialog->PrimaryButtonText().isEmpty());
    // The dark theme is still set from the last round of the loop.
    Shoot(QStringLiteral("platform_open_with_none_dark.png"));
    testsupport::Click(dialog->SecondaryButton());
    ASSERT_TRUE(SpinUntil([&] { return running->done; }));
    EXPECT_FALSE(running->value.value_or(true));
}

namespace {

// Plays the file manager on the bus. The class info fixes the interface name under which the slots
// are exported, and the moc file included at the end is needed because the class is declared in a
// source file.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    // Only this call is recorded, so a launcher that used one of the other two would leave the
    // list empty and fail the comparison.
    void ShowFolders(const QStringList& uris, const QString&) { shown << uris; }
    void ShowItems(const QStringList&, const QString&) {}
    void ShowItemProperties(const QStringList&, const QString&) {}
};

} // namespace

TEST(LaunchFolder, OpensTheFolderInTheFileManagerOrThroughItsAddress)
{
    QTemporaryDir dir;
    // The space and the # test the encoding: left as it is, the # would start a fragment and cut
    // the address short.
    const QString folder = dir.filePath(QStringLiteral("a folder #1"));
    QDir().mkpath(folder);
    const QString file = dir.filePath(QStringLiteral("file.txt"));
    Write(file, "x");

    {
        // Limited to this block, so that the second half starts with an opener that has recorded
        // nothing.
        ScriptedUriOpener opener;
        EXPECT_TRUE(Await(Launcher::LaunchFolderAsync(StorageFolder::FromKnownPath(folder))));
        // The folder's file address reaches the opener here, although LaunchUriAsync refuses file
        // links given to it directly.
        EXPECT_EQ(opener.Opened(), QList<QUrl>{QUrl::fromLocalFile(folder)}) << "no file manager on the bus";
        EXPECT_FALSE(Await(Launcher::LaunchFolderAsync(nullptr)));
        EXPECT_FALSE(Await(Launcher::LaunchFolderAsync(StorageFolder::FromKnownPath(file))));
        EXPECT_FALSE(Await(Launcher::LaunchFolderAsync(StorageFolder::FromKnownPath(dir.filePath(QStringLiteral("gone"))))));
        // Still the one entry from the real folder: no folder, a plain file and a missing path
        // were all turned away before the opener.
        EXPECT_EQ(opener.Opened().size(), 1);
    }

    // A separate connection to the private bus, so the manager is met as another bus client would
    // be.
    QDBusConnection service = PrivateSessionBus::Connect(QStringLiteral("file-manager"));
    FakeFileManager manager;
    // The object is exported before the name is claimed, so a caller that sees the name also finds
    // something to call.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ScriptedUriOpener opener;
    EXPECT_TRUE(Await(Launcher::LaunchFolderAsync(StorageFolder::FromKnownPath(folder))));
    EXPECT_EQ(manager.shown, QList<QStringList>{QStringList{QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)}});
    // The file manager took the request, so the address must not be opened a second time through
    // the desktop.
    EXPECT_TRUE(opener.Opened().isEmpty());
    // The bus is shared by all tests of the executable, and the others expect no file manager on
    // it.
    service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

#include "system_open_with_test.moc"

