// The file open and save pickers: requests and answers through the scripted choosers, the
// desktop portal's file chooser served on the test's own session bus (filters in order, start
// folder, the chosen files), and Qt's save dialog where no portal runs, which asks before it
// replaces a file.
#include "platform/storage/pickers/FileOpenPicker.h"
#include "platform/storage/pickers/FileSavePicker.h"
#include "platform/storage/pickers/detail/PortalFileChooser.h"

#include "platform/foundation/Error.h"
#include "support/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace platform::storage;
using namespace platform::storage::pickers;
using detail::PortalFilter;
using detail::PortalPattern;
using testsupport::Await;
using testsupport::PrivateSessionBus;
using testsupport::SpinUntil;

namespace {

// WriteOnly truncates, so an existing file ends up holding `content` alone, and the default
// argument leaves it empty. The file closes when the helper returns, so a picker asked afterwards
// sees the finished bytes. A failed ASSERT ends this helper and marks the test failed, but the
// calling test carries on with its next line.
void Touch(const QString& path, const QByteArray& content = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The start folder expected for DocumentsLibrary: the user's documents folder where it exists as a
// folder, the home folder otherwise. Working it out here lets the tests pass on an account without
// a documents folder.
QString Documents()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Keeps the order of the answer, so comparing the result with a list also checks the order. Each
// entry is dereferenced, so the list must hold no null pointer.
QStringList Paths(const QList<StorageFilePtr>& files)
{
    QStringList out;
    for (const auto& f : files)
        out << f->Path();
    return out;
}

} // namespace

TEST(FileOpenPicker, AnswersTheChosenFilesOfTheFilteredTypesOnly)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("a.ZIP"));
    const QString tgz = dir.filePath(QStringLiteral("b.tar.gz"));
    const QString text = dir.filePath(QStringLiteral("c.txt"));
    Touch(zip);
    Touch(tgz);
    Touch(text);

    // The chooser is not handed to the picker: while it exists, picks are answered from its script
    // and recorded in Requests().
    ScriptedFileOpenPicker chooser;
    // Each inner list answers one pick, in turn: a.ZIP, a cancel, c.txt, the folder itself, a path
    // where no file was made, then three files for the first multiple pick. The seventh pick finds
    // nothing left.
    chooser.Script({{zip}, {}, {text}, {dir.path()}, {dir.filePath(QStringLiteral("gone.zip"))}, {text, tgz, zip}});
    FileOpenPicker picker;
    picker.SuggestedStartLocation(PickerLocationId::DocumentsLibrary);
    picker.ViewMode(PickerViewMode::Thumbnail);
    // FileTypeFilter() gives access to the picker's own list, so appending here changes the next
    // picks. ".gz" is compared with the end of the name, which is why b.tar.gz passes.
    picker.FileTypeFilter() << QStringLiteral(".zip") << QStringLiteral(".gz");

    const StorageFilePtr chosen = Await(picker.PickSingleFileAsync());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->Path(), zip) << "the type matches in any letter case";
    EXPECT_FALSE(Await(picker.PickSingleFileAsync())) << "cancelled";
    EXPECT_FALSE(Await(picker.PickSingleFileAsync())) << "a type outside the filter";
    EXPECT_FALSE(Await(picker.PickSingleFileAsync())) << "a folder is no file";
    EXPECT_FALSE(Await(picker.PickSingleFileAsync())) << "a missing file";
    // c.txt is dropped from the three chosen files without failing the pick, and the other two
    // stay in the order the chooser gave them, not the order they were made in.
    EXPECT_EQ(Paths(Await(picker.PickMultipleFilesAsync())), (QStringList{tgz, zip}));
    EXPECT_TRUE(Await(picker.PickMultipleFilesAsync()).isEmpty()) << "the script ran out: a cancel";

    // Five single picks and two multiple ones. A pick that ended in no file still counts, because
    // its request reached the chooser.
    ASSERT_EQ(chooser.Requests().size(), 7);
    const auto& first = chooser.Requests().front();
    EXPECT_EQ(first.startLocation, PickerLocationId::DocumentsLibrary);
    EXPECT_EQ(first.startPath, Documents());
    EXPECT_EQ(first.fileTypeFilter, (QStringList{QStringLiteral(".zip"), QStringLiteral(".gz")}));
    EXPECT_EQ(first.viewMode, PickerViewMode::Thumbnail);
    EXPECT_FALSE(first.multiple);
    // Index 5 is the sixth pick, the first one made with PickMultipleFilesAsync.
    EXPECT_TRUE(chooser.Requests().at(5).multiple);

    // Assigning replaces the whole filter, so c.txt, refused above as a type outside it, is now
    // accepted. The script had run out and is filled again for this one pick.
    picker.FileTypeFilter() = {QStringLiteral("*")};
    chooser.Script({{text}});
    EXPECT_TRUE(Await(picker.PickSingleFileAsync())) << "\"*\" takes every file";
}

// One filter for each way to be wrong: no entry at all, no leading dot, a wildcard before the
// extension, a dot with nothing after it, and a path separator inside the extension.
TEST(FileOpenPicker, RefusesFiltersThatNameNoType)
{
    ScriptedFileOpenPicker chooser;
    for (const QStringList& filter : {QStringList{}, QStringList{QStringLiteral("zip")}, QStringList{QStringLiteral("*.zip")},
                                      QStringList{QStringLiteral(".")}, QStringList{QStringLiteral(".a/b")}}) {
        FileOpenPicker picker;
        picker.FileTypeFilter() = filter;
        // The pick and the wait for it stand in one expression, so the test holds whether the
        // exception leaves the call itself or arrives through the awaited result.
        EXPECT_THROW(Await(picker.PickSingleFileAsync()), platform::ArgumentException) << filter.join(QLatin1Char(',')).toStdString();
    }
    // Nothing was recorded, so the filter is checked before the chooser is asked and a bad one
    // does not open a dialog.
    EXPECT_TRUE(chooser.Requests().isEmpty());
}

TEST(FileSavePicker, ChoicesInInsertionOrderAndTheChosenFileExistsAfterwards)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("new.7z"));
    const QString existing = dir.filePath(QStringLiteral("old.zip"));
    Touch(existing, "keep");

    ScriptedFileSavePicker chooser;
    // Five answers for the first five picks: a path with no file yet, an existing file, a cancel
    // (nullopt), a folder, and a path whose parent folder does not exist, so that no file can be
    // made there.
    chooser.Script({fresh, existing, std::nullopt, dir.path(), dir.filePath(QStringLiteral("no/such/folder.zip"))});
    FileSavePicker picker;
    picker.SuggestedStartLocation(PickerLocationId::DocumentsLibrary);
    picker.FileTypeChoices().Insert(QStringLiteral("zip"), {QStringLiteral(".zip")});
    picker.FileTypeChoices().Insert(QStringLiteral("7z"), {QStringLiteral(".7z")});
    picker.FileTypeChoices().Insert(QStringLiteral("TAR"), {QStringLiteral(".tar")});
    // Inserting a known key answers true and replaces its extensions but keeps its place. "zip"
    // therefore stays first, now with two extensions, and the request below has three choices, not
    // four.
    EXPECT_TRUE(picker.FileTypeChoices().Insert(QStringLiteral("zip"), {QStringLiteral(".zip"), QStringLiteral(".zipx")}));
    picker.SuggestedFileName(QStringLiteral("New archive"));

    const StorageFilePtr created = Await(picker.PickSaveFileAsync());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->Path(), fresh);
    EXPECT_TRUE(QFileInfo(fresh).isFile());
    // The test did not create this file; the picker did, and left it empty for the caller to fill.
    EXPECT_EQ(QFileInfo(fresh).size(), 0);
    const StorageFilePtr replaced = Await(picker.PickSaveFileAsync());
    ASSERT_TRUE(replaced);
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep")) << "replacing is the caller's work";
    EXPECT_FALSE(Await(picker.PickSaveFileAsync())) << "cancelled";
    EXPECT_FALSE(Await(picker.PickSaveFileAsync())) << "a folder";
    EXPECT_FALSE(Await(picker.PickSaveFileAsync())) << "a missing folder";

    const auto& request = chooser.Requests().front();
    ASSERT_EQ(request.choices.size(), 3);
    EXPECT_EQ(request.choices[0].first, QStringLiteral("zip"));
    EXPECT_EQ(request.choices[0].second, (QStringList{QStringLiteral(".zip"), QStringLiteral(".zipx")}));
    EXPECT_EQ(request.choices[1].first, QStringLiteral("7z"));
    EXPECT_EQ(request.choices[2].first, QStringLiteral("TAR"));
    // No default extension was set, so it is derived: the first choice is "zip" with {.zip,
    // .zipx}, which gives ".zip".
    EXPECT_EQ(request.defaultFileExtension, QStringLiteral(".zip")) << "the first choice's first";
    EXPECT_EQ(request.suggestedFileName, QStringLiteral("New archive"));
    EXPECT_EQ(request.startPath, Documents());

    // Given without a dot, the extension reaches the request as ".tar". The script is used up by
    // now, so this pick is a cancel, but its request is recorded all the same.
    picker.DefaultFileExtension(QStringLiteral("tar"));
    Await(picker.PickSaveFileAsync());
    EXPECT_EQ(chooser.Requests().back().defaultFileExtension, QStringLiteral(".tar"));

    // A save picker needs at least one choice, and its extensions follow the same rule as the open
    // filter: "zip" without the dot is refused. Looking up a key that was not inserted throws as
    // well.
    FileSavePicker empty;
    EXPECT_THROW(Await(empty.PickSaveFileAsync()), platform::ArgumentException);
    empty.FileTypeChoices().Insert(QStringLiteral("bad"), {QStringLiteral("zip")});
    EXPECT_THROW(Await(empty.PickSaveFileAsync()), platform::ArgumentException);
    EXPECT_THROW(empty.FileTypeChoices().Lookup(QStringLiteral("none")), platform::ArgumentOutOfRangeException);
}

namespace {

// The desktop portal's file chooser as the portal answers: the reply is the
// request's object path (built from the caller's unique name and its handle token), and the
// answer follows as the Response signal on that path.
class FakeFileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    // The connection is borrowed and must outlive this object. The fixture ensures that by
    // declaring `service` before `portal`.
    explicit FakeFileChooser(QDBusConnection* bus) : _bus(bus) {}

    // What one request carried, kept for the test to inspect afterwards. The parent window
    // argument is not recorded.
    struct Call {
        QString method;
        QString title;
        QVariantMap options;
    };
    QList<Call> calls;
    // Answer of the next request: response code and chosen addresses.
    uint response = 0;
    // Sent with whatever `response` says, so a cancel can still carry addresses.
    QStringList uris;
    // A forged answer sent first on the request's path by another connection.
    bool forgeFirst = false;

public slots:
    // The slot's name and parameter types are the D-Bus signature: two strings and a map of
    // variants in, an object path out. Renaming the slot or changing a type would keep the
    // picker's call from finding it.
    QDBusObjectPath OpenFile(const QString& parent, const QString& title, const QVariantMap& options)
    {
        Q_UNUSED(parent);
        return Answer(QStringLiteral("OpenFile"), title, options);
    }
    QDBusObjectPath SaveFile(const QString& parent, const QString& title, const QVariantMap& options)
    {
        Q_UNUSED(parent);
        return Answer(QStringLiteral("SaveFile"), title, options);
    }

private:
    // Records the call, returns the request path as the method's reply and leaves the Response
    // signal to a timer, so one request makes two messages in the order a real portal sends them.
    QDBusObjectPath Answer(const QString& method, const QString& title, const QVariantMap& options)
    {
        calls.push_back({method, title, options});
        // message() is valid only while a D-Bus call is being handled, so the sender is read here
        // and not in the timer. A caller named ":1.42" becomes "1_42": the colon is cut off and
        // the dot replaced, as neither may stand in an object path.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // Copied now, so that the answer belongs to this request even if the test changes the
        // fields before the timer fires.
        const uint code = response;
        const QStringList answer = uris;
        const bool forge = forgeFirst;
        // A zero timer runs once control is back in the event loop, after this slot has returned
        // its path, so the signal cannot overtake the reply.
        QTimer::singleShot(0, this, [this, path, code, answer, forge] {
            if (forge) {
                // A connection of its own has its own unique name on the bus. The forged signal
                // has the same path, interface and member as the real one, so the sender is what
                // tells them apart.
                QDBusConnection rogue = PrivateSessionBus::Connect(QStringLiteral("rogue"));
                QDBusMessage forged = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                                 QStringLiteral("Response"));
                // The code must be unsigned to travel as D-Bus type "u"; a plain 0 would be sent
                // as a signed integer. Code 0 means success, so a picker that took this signal
                // would go on to use the forged address.
                forged << 0u << QVariantMap{{QStringLiteral("uris"), QStringList{QStringLiteral("file:///etc/passwd")}}};
                rogue.send(forged);
                QDBusConnection::disconnectFromBus(QStringLiteral("rogue"));
            }
            // The 200 ms give the forged signal time to arrive first. Without that lead the real
            // answer could finish the pick before the forgery was put to the test.
            QTimer::singleShot(forge ? 200 : 0, this, [this, path, code, answer] {
                QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                                 QStringLiteral("Response"));
                signal << code << QVariantMap{{QStringLiteral("uris"), answer}};
                _bus->send(signal);
            });
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection* _bus;
};

// A structured value inside a variant map arrives from the bus as a QDBusArgument still to be
// unpacked, so it is streamed into the list instead of being converted directly.
QList<PortalFilter> FiltersOf(const QVariant& value)
{
    QList<PortalFilter> filters;
    value.value<QDBusArgument>() >> filters;
    return filters;
}

// The bus is started once for the whole suite, while each test gets a fresh connection and a fresh
// fake portal. The portal is put on the bus only when a test calls Serve(), so a test can also run
// without one.
class PickerPortal : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(PrivateSessionBus::Start(&error)) << error.toStdString();
        // QtDBus can marshal the filter types only once they are registered, so this comes before
        // the first test.
        detail::RegisterPortalTypes();
    }
    static void TearDownTestSuite() { PrivateSessionBus::Stop(); }
    void SetUp() override
    {
        service = PrivateSessionBus::Connect(QStringLiteral("fake-portal"));
        ASSERT_TRUE(service.isConnected());
    }
    // This also runs for a test that did not call Serve(), where there is nothing to unregister.
    // Closing the named connection lets the next SetUp open a new one under the same name.
    void TearDown() override
    {
        service.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }
    // The object is registered before the service name, so whoever sees the name on the bus also
    // finds the chooser behind it.
    void Serve()
    {
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // QDBusConnection has no default constructor, so the member starts unconnected and SetUp
    // assigns the real connection. The assignment is in place, so the pointer that `portal` holds
    // stays good.
    QDBusConnection service{QString()};
    FakeFileChooser portal{&service};
};

} // namespace

TEST_F(PickerPortal, OpenAsksThePortalWithFiltersAndStartFolder)
{
    Serve();
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.zip"));
    const QString b = dir.filePath(QStringLiteral("b b.7z"));
    Touch(a);
    Touch(b);
    // Two local files, one with a space in its name that must come back unchanged, and a web
    // address that has no local path.
    portal.uris = {QUrl::fromLocalFile(a).toString(), QUrl::fromLocalFile(b).toString(), QStringLiteral("https://example.com/c.zip")};

    FileOpenPicker picker;
    picker.SuggestedStartLocation(PickerLocationId::DocumentsLibrary);
    picker.FileTypeFilter() << QStringLiteral(".zip") << QStringLiteral(".7z") << QStringLiteral("*");
    EXPECT_EQ(Paths(Await(picker.PickMultipleFilesAsync())), (QStringList{a, b})) << "remote addresses are dropped";

    ASSERT_EQ(portal.calls.size(), 1);
    const auto& options = portal.calls[0].options;
    EXPECT_EQ(portal.calls[0].method, QStringLiteral("OpenFile"));
    EXPECT_TRUE(options.value(QStringLiteral("multiple")).toBool());
    // The option is a byte array, not a string, and the terminating zero byte is part of the
    // value, hence the extra '\0'.
    EXPECT_EQ(options.value(QStringLiteral("current_folder")).toByteArray(), QFile::encodeName(Documents()) + '\0');
    const QList<PortalFilter> filters = FiltersOf(options.value(QStringLiteral("filters")));
    // The three entries become two filters: the extensions share the first, and "*" gets one of
    // its own.
    ASSERT_EQ(filters.size(), 2);
    // The glob has to match in any letter case, so each letter turns into a pair and other
    // characters stay: ".7z" gives "*.7[zZ]". The 0 marks a pattern as a glob rather than a MIME
    // type.
    EXPECT_EQ(filters[0].patterns, (QList<PortalPattern>{{0, QStringLiteral("*.[zZ][iI][pP]")}, {0, QStringLiteral("*.7[zZ]")}}));
    EXPECT_EQ(filters[1].patterns, (QList<PortalPattern>{{0, QStringLiteral("*")}}));

    portal.response = 1; // the user cancelled
    // The portal still sends the addresses set above, so the empty result comes from the response
    // code alone.
    EXPECT_FALSE(Await(picker.PickSingleFileAsync()));
    EXPECT_FALSE(portal.calls.back().options.value(QStringLiteral("multiple")).toBool());
}

TEST_F(PickerPortal, AnAnswerFromAnyoneButThePortalIsIgnored)
{
    Serve();
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    Touch(a);
    portal.uris = {QUrl::fromLocalFile(a).toString()};
    portal.forgeFirst = true;
    FileOpenPicker picker;
    picker.FileTypeFilter() << QStringLiteral("*");
    const StorageFilePtr file = Await(picker.PickSingleFileAsync());
    ASSERT_TRUE(file);
    // Had the forged signal been accepted, the pick would have ended with the forged address and
    // not with this file.
    EXPECT_EQ(file->Path(), a);
}

TEST_F(PickerPortal, SaveAsksThePortalWithTheChoicesInOrderAndTheSuggestedName)
{
    Serve();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("made.tar"));
    portal.uris = {QUrl::fromLocalFile(target).toString()};
    FileSavePicker picker;
    // The order is not alphabetical, so a container that sorts its keys would fail the comparison
    // of names below. The first entry spells out std::pair because it sets the element type for
    // the braces after it.
    for (const auto& [name, ext] : {std::pair{"zip", ".zip"}, {"7z", ".7z"}, {"xz", ".xz"}, {"GZip", ".gz"}, {"BZip2", ".bz2"}, {"TAR", ".tar"}})
        picker.FileTypeChoices().Insert(QLatin1String(name), {QLatin1String(ext)});
    picker.SuggestedFileName(QStringLiteral("New archive"));
    // Deliberately not the first choice: both the proposed name and the preselected filter have to
    // follow this extension.
    picker.DefaultFileExtension(QStringLiteral(".7z"));
    const StorageFilePtr file = Await(picker.PickSaveFileAsync());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Path(), target);
    // The portal only names the path; the file itself is made by the picker.
    EXPECT_TRUE(QFileInfo(target).isFile());

    ASSERT_EQ(portal.calls.size(), 1);
    const auto& options = portal.calls[0].options;
    EXPECT_EQ(portal.calls[0].method, QStringLiteral("SaveFile"));
    EXPECT_EQ(options.value(QStringLiteral("current_name")).toString(), QStringLiteral("New archive.7z"));
    QStringList names;
    for (const PortalFilter& f : FiltersOf(options.value(QStringLiteral("filters"))))
        names << f.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("zip"), QStringLiteral("7z"), QStringLiteral("xz"), QStringLiteral("GZip"),
                                  QStringLiteral("BZip2"), QStringLiteral("TAR")}));
    // Unlike "filters", this option holds a single filter, so it is unpacked into one value and
    // not a list.
    PortalFilter current;
    options.value(QStringLiteral("current_filter")).value<QDBusArgument>() >> current;
    EXPECT_EQ(current.name, QStringLiteral("7z"));
}

TEST_F(PickerPortal, WithoutAPortalQtsSaveDialogAsksBeforeReplacingAFile)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("old.zip"));
    Touch(existing, "keep");
    FileSavePicker picker;
    picker.FileTypeChoices().Insert(QStringLiteral("zip"), {QStringLiteral(".zip")});
    picker.FileTypeChoices().Insert(QStringLiteral("TAR"), {QStringLiteral(".tar")});
    picker.SuggestedFileName(QStringLiteral("New"));
    // Serve() was not called, so no one owns the portal's name on the bus. The pick is started and
    // not awaited, because the test must work the dialog while the pick is still running.
    auto running = testsupport::Start(picker.PickSaveFileAsync());

    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(SpinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                dialog = d;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // With this option unset, the question about replacing a file comes from Qt's dialog itself.
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->nameFilters(), (QStringList{QStringLiteral("zip (*.zip)"), QStringLiteral("TAR (*.tar)")}));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("zip"));

    // The replacement question: "No" keeps the dialog open, "Yes" takes the file.
    QList<QMessageBox::StandardButton> answers{QMessageBox::No, QMessageBox::Yes};
    int asked = 0;
    // The question box runs its own event loop inside accept(), so the test is blocked while it is
    // open. A timer still fires in that loop and can press the button.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The active modal widget may be the file dialog itself or nothing at all; the cast then
        // gives null and the timer tries again 20 ms later.
        if (!box || answers.isEmpty())
            return;
        ++asked;
        box->button(answers.takeFirst())->click();
    });
    answerer.start(20);
    // The object name of the name field in Qt's own widget dialog. A native dialog would have no
    // such child.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    dialog->setDirectory(dir.path());
    name->setText(QStringLiteral("old")); // the default suffix makes it old.zip
    // accept() is protected in QFileDialog, so it is invoked by name. The call is direct within
    // one thread and returns after the question has been answered, which is why `asked` can be
    // checked right away.
    QMetaObject::invokeMethod(dialog, "accept");

    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(running->done);
    ASSERT_TRUE(dialog->isVisible());
    name->setText(QStringLiteral("old.zip"));
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(asked, 2);
    // Accepting closes the dialog, but the pick finishes through the event loop, so the test spins
    // until it is done.
    ASSERT_TRUE(SpinUntil([&] { return running->done; }));
    // Checks two things: that a result was stored, and that the pointer inside it is not null,
    // which would mean a cancel.
    ASSERT_TRUE(running->value && *running->value);
    EXPECT_EQ((*running->value)->Path(), existing);
}

#include "storage_file_pickers_test.moc"
