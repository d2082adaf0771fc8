// Encryption of what later updates of the open archive write, switched through the archive's
// compression options with the real password dialog answered as a user would; additions are
// read back with 7-Zip (which reads the zip's AES entries), with and without the password.
#include "support/WorkspaceTestSupport.h"

#include "platform/xaml/controls/Button.h"
#include "tests/support/UiTestSupport.h"

#include <QProcess>

using namespace wstest;
using namespace workspace;
using extracttest::DialogWatcher;
using platform::xaml::controls::ContentDialog;

namespace {

// The entry as 7-Zip extracts it with `password`; none when it refuses.
std::optional<QByteArray> Member(const QString& archive, const QString& name, const QString& password)
{
    // The entry's bytes come back through standard output, so nothing has to be unpacked to disk
    // and cleaned up.
    QProcess p;
    p.start(QStringLiteral("7z"), {QStringLiteral("e"), QStringLiteral("-so"), QStringLiteral("-p") + password, archive, name});
    // With its input closed, a 7-Zip that asks a question reads end of file instead of waiting
    // until the timeout.
    p.closeWriteChannel();
    // A process that does not start, runs past 60 seconds or ends with a non-zero code gives none.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// Whether 7-Zip lists the entry as encrypted.
bool Encrypted(const QString& archive, const QString& name)
{
    QProcess p;
    // The technical listing prints one "Key = value" line per property. A dummy password is passed
    // so that the listing does not stop to ask for one.
    p.start(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-pnone"), archive});
    p.closeWriteChannel();
    p.waitForFinished(60000);
    const QString listing = QString::fromUtf8(p.readAllStandardOutput());
    // The newline closes the match, so looking for one.txt does not stop at an entry such as
    // one.txt.bak.
    const qsizetype at = listing.indexOf(QStringLiteral("Path = ") + name + QLatin1Char('\n'));
    // An entry that is not listed answers false, the same as a plain one.
    if (at < 0)
        return false;
    // The entry's block runs up to the next "Path = " line. Starting 7 characters on, the length
    // of "Path = ", keeps the search from finding this entry's own line again.
    const qsizetype next = listing.indexOf(QStringLiteral("Path = "), at + 7);
    // The last entry has no following path line; a length of -1 then takes the rest of the
    // listing.
    return listing.mid(at, next < 0 ? -1 : next - at).contains(QStringLiteral("Encrypted = +"));
}

// Returns void because ASSERT_TRUE needs it. A missing box fails the test with its name, but only
// this function is left; the calling lambda goes on.
void TypeInto(const std::shared_ptr<ContentDialog>& d, const char* box, const QString& text)
{
    auto b = std::dynamic_pointer_cast<platform::xaml::controls::PasswordBox>(d->FindName(QString::fromLatin1(box)));
    ASSERT_TRUE(b) << box;
    b->Password(text);
}

// Gives each test an open zip with one plain entry, two files on disk to add to it, and a count of
// the changes to the encryption text, which Switch uses to tell when a switch has taken effect.
class EncryptionTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        Python(QStringLiteral("import zipfile\n"
                              "z=zipfile.ZipFile('a.zip','w',zipfile.ZIP_DEFLATED)\n"
                              "z.writestr('base.txt','base')\n"
                              "z.close()\n"));
        QDir().mkpath(Path(QStringLiteral("src")));
        for (const char* name : {"one.txt", "two.txt"}) {
            QFile f(Path(QStringLiteral("src/") + QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The content carries the file's own name, so a mixed-up entry would show. The file is
            // closed, and so flushed, at the end of each round, before Add reads it.
            f.write(QByteArray("content of ") + name);
        }
        vm = Open(QStringLiteral("a.zip"));
        ASSERT_TRUE(vm && vm->CompressionOptions());
        // Subscribed once the archive is open, so notifications from opening it are not counted.
        vm->PropertyChanged([this](auto*, const platform::xaml::data::PropertyChangedEventArgs& e) {
            if (e.PropertyName() == QLatin1String("IsEncryptionEnabled"))
                ++infoChanges;
        });
    }
    QString Text(const char* key) { return platform::resources::ResourceLoader::GetForViewIndependentUse()->GetString(key); }
    // Waits for the whole update. A message shown to the user counts as a failure, and its text is
    // printed.
    void Add(const char* name)
    {
        Await(vm->AddStorageItemsAsync({File(QStringLiteral("src/") + QLatin1String(name))}));
        ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
    }
    // Switches encryption with `answer` acting on the password dialog, if one shows.
    int Switch(bool on, std::function<void(const std::shared_ptr<ContentDialog>&)> answer)
    {
        // In place before the option is set, so a dialog opened by that call is already watched.
        DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) { answer(d); });
        // Read before the switch, so a change raised inside SetEncryption itself still counts.
        const int before = infoChanges;
        vm->CompressionOptions()->SetEncryption(on);
        // Both conditions matter: the text has been announced again and no dialog is left open. A
        // cancelled switch must raise the change as well, or this wait would time out.
        EXPECT_TRUE(SpinUntil([&] { return infoChanges > before && !ContentDialog::Current(); }, 10000));
        // The number of dialogs seen: 1 when switching on had to ask for a password, 0 when
        // switching off.
        return watcher.Count();
    }

    std::shared_ptr<ArchiveViewModel> vm;
    int infoChanges = 0;
};

// The steps build on one archive: cancel, switch on and add one.txt, switch off and add two.txt.
// At the end a plain, an encrypted and another plain entry stand side by side.
TEST_F(EncryptionTest, LaterAdditionsHonourTheSwitch)
{
    // On the view model this property is the text shown to the user, while the one on the
    // compression options is the actual switch. Both are checked after a switch because they have
    // to agree.
    EXPECT_EQ(vm->IsEncryptionEnabled(), Text("EncryptionOffInfo"));

    // Cancelling the password dialog leaves encryption off.
    EXPECT_EQ(Switch(true, [](const std::shared_ptr<ContentDialog>& d) { d->Hide(); }), 1);
    EXPECT_FALSE(vm->CompressionOptions()->IsEncryptionEnabled());
    EXPECT_EQ(vm->IsEncryptionEnabled(), Text("EncryptionOffInfo"));

    // A confirmed password switches it on; what is added then is encrypted with it.
    EXPECT_EQ(Switch(true,
                     [](const std::shared_ptr<ContentDialog>& d) {
                         // Both boxes get the same text before the primary button is clicked,
                         // since the second one confirms the first.
                         TypeInto(d, "PasswordBox", QStringLiteral("s3cret"));
                         TypeInto(d, "ConfirmBox", QStringLiteral("s3cret"));
                         testsupport::Click(d->PrimaryButton());
                     }),
              1);
    EXPECT_TRUE(vm->CompressionOptions()->IsEncryptionEnabled());
    EXPECT_EQ(vm->IsEncryptionEnabled(), Text("EncryptionOnInfo"));
    Add("one.txt");
    const QString archive = Path(QStringLiteral("a.zip"));
    EXPECT_TRUE(Encrypted(archive, QStringLiteral("one.txt")));
    EXPECT_EQ(Member(archive, QStringLiteral("one.txt"), QStringLiteral("s3cret")), QByteArray("content of one.txt"));
    // With a wrong password 7-Zip ends with an error code, which Member turns into none.
    EXPECT_EQ(Member(archive, QStringLiteral("one.txt"), QStringLiteral("wrong")), std::nullopt);
    EXPECT_FALSE(Encrypted(archive, QStringLiteral("base.txt"))) << "what was there stays as it was";
    EXPECT_EQ(vm->IsEncryptionEnabled(), Text("EncryptionOnInfo")) << "the setting survives the update";

    // Switching off asks nothing; the next addition is plain.
    EXPECT_EQ(Switch(false, [](const std::shared_ptr<ContentDialog>& d) { d->Hide(); }), 0);
    EXPECT_EQ(vm->IsEncryptionEnabled(), Text("EncryptionOffInfo"));
    Add("two.txt");
    EXPECT_FALSE(Encrypted(archive, QStringLiteral("two.txt")));
    // A password given for a plain entry is ignored, so any text extracts it.
    EXPECT_EQ(Member(archive, QStringLiteral("two.txt"), QStringLiteral("anything")), QByteArray("content of two.txt"));
    // The second update, made with encryption off, must carry the encrypted entry over with its
    // password intact.
    EXPECT_EQ(Member(archive, QStringLiteral("one.txt"), QStringLiteral("s3cret")), QByteArray("content of one.txt"));
}

TEST_F(EncryptionTest, AnArchiveThatCannotBeUpdatedOffersNoOptions)
{
    // An ISO image is read, never written.
    QProcess p;
    // Lets bsdtar be given relative names, and puts b.iso in the folder the test's archives are
    // opened from.
    p.setWorkingDirectory(scratch.path());
    p.start(QStringLiteral("bsdtar"), {QStringLiteral("-cf"), QStringLiteral("b.iso"), QStringLiteral("--format"), QStringLiteral("iso9660"),
                                       QStringLiteral("src")});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    auto readOnly = Open(QStringLiteral("b.iso"));
    // The image did open, so the missing options below come from its being read-only and not from
    // a failed load.
    ASSERT_TRUE(readOnly->Model());
    ASSERT_FALSE(readOnly->IsUpdateEnabled());
    EXPECT_FALSE(readOnly->CompressionOptions());
    // Without options to ask, the text falls back to the one for encryption off.
    EXPECT_EQ(readOnly->IsEncryptionEnabled(), Text("EncryptionOffInfo"));
}

} // namespace
