/*
 * Checks how passwords are kept per device in the user's vault, and how the user's confirmation
 * guards the passport functions. In the first half a fixture points the vault and the machine id
 * at a temporary folder, so a PasswordStorageManager writes real records, which the tests read
 * back through PasswordVault and PasswordVaultManager. A record is a text table of entries,
 * enciphered with settings that hold for the whole process. The second half swaps in a fake
 * verifier that KeyCredentialManager asks on behalf of ArchiveUtils. Folder, machine id path,
 * cipher settings, verifier and current window are shared state, so whoever changes them must put
 * them back.
 */
#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/PasswordStorageManager.h"
#include "platform/foundation/Error.h"
#include "archive_ops/ResourceTexts.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/VisualTreeHelper.h"
#include "platform/security/CryptographicBuffer.h"
#include "platform/security/HardwareIdentification.h"
#include "platform/security/KeyCredentialManager.h"
#include "platform/security/PasswordVault.h"
#include "platform/security/SecureFile.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTest>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

using namespace archive_ops;
using namespace platform::security;
using testsupport::Await;

namespace {

// The resource name the records are filed under. Tests hand it to the vault directly as well, so
// that they look at the same credentials as the manager.
const QString storage = PasswordStorageManager::DefaultStorageName();

// Real vault files in a temporary local folder; two fake machine ids stand for two devices of
// the same user (the vault is shared between them, as it roams).
struct SavedPasswords : ::testing::Test {
    // Made anew for each test and removed with the fixture, so no test sees another's records.
    QTemporaryDir dir;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SecurityStorage::SetFolder(dir.filePath(QStringLiteral("local")));
        UseDevice('a');
    }
    // Undoes the process-wide settings even when a test stopped early at an assertion. The two
    // paths must go because they point into the temporary folder, which is deleted with the
    // fixture.
    void TearDown() override
    {
        SecurityStorage::SetFolder(QString());
        HardwareIdentification::SetMachineIdPath(QString());
        PasswordVaultManager::CipherSettings(PasswordCipherSettings::Shipped());
    }
    // Becomes a device by writing its machine id, 32 times the same letter and a line break, to a
    // file and pointing the identification there. The letter is part of the file name, so going
    // back to 'a' gives the same id as before.
    void UseDevice(char device)
    {
        const QString path = dir.filePath(QStringLiteral("machine-id-") + QLatin1Char(device));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(32, device) + '\n');
        // Closed before the path is handed over, so that the buffered bytes are in the file when
        // the id is read.
        f.close();
        HardwareIdentification::SetMachineIdPath(path);
    }
    // Deciphers the record past the manager, so a test sees the stored text and not what the
    // manager makes of it. This needs the cipher settings the record was written with.
    QString StoredTable(const QString& recordName)
    {
        PasswordCredential c = PasswordVault().Retrieve(storage, recordName);
        return PasswordVaultManager::Decrypt(c.Password());
    }
};

} // namespace

// Follows one record from nothing through save, lookup, replacement and removal. The device id
// serves as the credential's user name, which keeps devices apart in the shared vault.
TEST_F(SavedPasswords, TheFirstSaveCreatesThisDevicesCredential)
{
    const QString deviceId = PasswordStorageManager::GetDeviceId();
    // The id names the stored record, so a change in its length or case could leave existing
    // records under a name that no device asks for.
    EXPECT_EQ(deviceId.size(), 64);
    EXPECT_EQ(deviceId, deviceId.toUpper());
    EXPECT_TRUE(PasswordStorageManager(storage).GetAllVaults().isEmpty());

    PasswordStorageManager store(storage);
    EXPECT_FALSE(store.IsPasswordExists(QStringLiteral("a.zip")));
    store.SavePassword(QStringLiteral("pw"), QStringLiteral("a.zip"));

    const auto credentials = PasswordVault().FindAllByResource(storage);
    ASSERT_EQ(credentials.size(), 1);
    EXPECT_EQ(credentials[0].UserName(), deviceId);
    EXPECT_EQ(StoredTable(deviceId), QStringLiteral("|YS56aXA=:cHc=|"));
    // The enciphered form is fixed by the shipped key and IV texts: every device and every
    // release must read the same records.
    EXPECT_EQ(PasswordVault().Retrieve(storage, deviceId).Password(), QStringLiteral("6OHKkmzai2UK1yflTYiArs=="));
    // The bare bar is the table without entries, so this pins the stored form of an emptied record
    // too.
    EXPECT_EQ(PasswordVaultManager::Encrypt(QStringLiteral("|")), QStringLiteral("cv5GLigurAfIEVxMyQFAeb=="));

    // A new manager for each lookup makes sure that the answer comes from the vault and not from
    // anything `store` may hold.
    EXPECT_EQ(PasswordStorageManager(storage).RetrievePassword(QStringLiteral("a.zip")), QStringLiteral("pw"));
    EXPECT_EQ(PasswordStorageManager(storage).RetrievePassword(QStringLiteral("other.zip")), QString());

    // A name is saved once per record: the prompt removes before it saves.
    EXPECT_THROW(store.SavePassword(QStringLiteral("again"), QStringLiteral("a.zip")), platform::PlatformError);
    store.RemovePassword(QStringLiteral("a.zip"));
    store.SavePassword(QStringLiteral("again"), QStringLiteral("a.zip"));
    EXPECT_EQ(store.RetrievePassword(QStringLiteral("a.zip")), QStringLiteral("again"));
    // Removing the last entry keeps the (empty) record.
    store.RemovePassword(QStringLiteral("a.zip"));
    EXPECT_EQ(StoredTable(deviceId), QStringLiteral("|"));
}

// A lookup goes through the records of all devices, its own first, while saving and removing touch
// only the current device's record.
TEST_F(SavedPasswords, ADevicesPasswordIsFoundOnAnotherAndOnlyItsOwnRecordChanges)
{
    PasswordStorageManager(storage).SavePassword(QStringLiteral("from A"), QStringLiteral("shared.7z"));
    const QString deviceA = PasswordStorageManager::GetDeviceId();

    UseDevice('b');
    const QString deviceB = PasswordStorageManager::GetDeviceId();
    // If the id were remembered from the first device, everything below would test one device
    // only.
    ASSERT_NE(deviceA, deviceB);
    {
        PasswordStorageManager onB(storage);
        EXPECT_TRUE(onB.IsPasswordExists(QStringLiteral("shared.7z")));
        EXPECT_EQ(onB.RetrievePassword(QStringLiteral("shared.7z")), QStringLiteral("from A"));
        // B has no record yet, so this must neither throw nor create one; the count of 1 below
        // confirms it.
        onB.RemovePassword(QStringLiteral("shared.7z"));
    }
    {
        // A's record is untouched, so B still finds A's password; B has no record of its own.
        PasswordStorageManager onB(storage);
        EXPECT_EQ(onB.RetrievePassword(QStringLiteral("shared.7z")), QStringLiteral("from A"));
        EXPECT_EQ(PasswordVault().FindAllByResource(storage).size(), 1);

        // B's own password comes first once it has one.
        onB.SavePassword(QStringLiteral("from B"), QStringLiteral("shared.7z"));
        EXPECT_EQ(onB.RetrievePassword(QStringLiteral("shared.7z")), QStringLiteral("from B"));
        // B's entry only hid A's, so removing it brings A's password back. B's record stays, now
        // empty, which is why two records are counted below.
        onB.RemovePassword(QStringLiteral("shared.7z"));
        EXPECT_EQ(onB.RetrievePassword(QStringLiteral("shared.7z")), QStringLiteral("from A"));
    }
    const auto records = PasswordStorageManager(storage).GetAllVaults();
    ASSERT_EQ(records.size(), 2);
    // A comes first in the list although B is the current device, so the rule that the own record
    // wins cannot rest on the list order.
    EXPECT_EQ(records[0].RecordName(), deviceA);
    EXPECT_EQ(records[1].RecordName(), deviceB);
    // B removed this name twice, and A's table is still what its own save wrote.
    EXPECT_EQ(StoredTable(deviceA), QStringLiteral("|c2hhcmVkLjd6:ZnJvbSBB|"));

    UseDevice('a');
    EXPECT_EQ(PasswordStorageManager(storage).RetrievePassword(QStringLiteral("shared.7z")), QStringLiteral("from A"));
}

// An empty password is accepted, but its entry has only one part that is not empty, and reading
// skips such entries. A caller therefore cannot tell "saved empty" from "not saved".
TEST_F(SavedPasswords, AnEmptyPasswordReadsBackAsNothing)
{
    PasswordStorageManager store(storage);
    store.SavePassword(QString(), QStringLiteral("empty.zip"));
    EXPECT_EQ(store.RetrievePassword(QStringLiteral("empty.zip")), QString());
    EXPECT_FALSE(store.IsPasswordExists(QStringLiteral("empty.zip")));
    // The lost entry does not block a later save under the same name.
    store.SavePassword(QStringLiteral("now set"), QStringLiteral("empty.zip"));
    EXPECT_EQ(store.RetrievePassword(QStringLiteral("empty.zip")), QStringLiteral("now set"));
}

// Pins the text form without vault or cipher. An entry is the name and the password, each in
// Base64 and joined by a colon, and bars stand around the entries. Base64 uses neither sign, so a
// password such as p:|w cannot break the table apart.
TEST(PasswordTable, TextFormAndReadingRules)
{
    const PasswordVaultManager::Table two{{QStringLiteral("a.zip"), QStringLiteral("pw")}, {QStringLiteral("Ärger €.rar"), QStringLiteral("p:|w")}};
    const QString text = PasswordVaultManager::EncodeTable(two);
    EXPECT_EQ(text, QStringLiteral("|YS56aXA=:cHc=|w4RyZ2VyIOKCrC5yYXI=:cDp8dw==|"));
    EXPECT_EQ(PasswordVaultManager::DecodeTable(text), two);
    // There is one bar more than there are entries: three for the two above, one for none.
    EXPECT_EQ(PasswordVaultManager::EncodeTable({}), QStringLiteral("|"));

    struct Row { const char* text; qsizetype entries; };
    // Reading splits at the bars, then at the colons, drops empty parts and takes only pieces with
    // exactly two parts. In |YQ==::Yg==| the doubled colon leaves an empty part that is dropped,
    // so one entry is read; in the last row the second piece has a single part and is skipped.
    const Row readable[] = {
        {"|", 0}, {"", 0}, {"||||", 0},
        {"|YQ==:|", 0},            // empty password: one part, skipped
        {"|YQ==:Yg==:Yw==|", 0},   // three parts, skipped
        {"YQ==:Yg==", 1},          // no outer separators needed
        {"|YQ==::Yg==|", 1},       // empty parts dropped
        {"|YQ==:Yg==|Yw==|", 1},
    };
    for (const Row& r : readable)
        EXPECT_EQ(PasswordVaultManager::DecodeTable(QString::fromLatin1(r.text)).size(), r.entries) << r.text;

    // Two-part entries with bad content fail the whole table instead of being skipped. Were they
    // skipped, the next save could write the table back without them.
    const char* unreadable[] = {
        "|YQ==:Yg==|YQ==:Yw==|", // the same name twice
        "|YQ=:Yg==|",            // not Base64
        "|/w==:Yg==|",           // not UTF-8
    };
    for (const char* t : unreadable)
        EXPECT_THROW(PasswordVaultManager::DecodeTable(QString::fromLatin1(t)), platform::PlatformError) << t;
}

// Puts four unreadable texts in turn under this device's own id. Lookups answer nothing and a
// removal changes nothing, but a save must throw, because a new table would replace entries that
// may only be unreadable for now.
TEST_F(SavedPasswords, ARecordThatCannotBeDecipheredReadsAsNothingAndIsNotOverwritten)
{
    const QString deviceId = PasswordStorageManager::GetDeviceId();
    // A sound table sealed with other settings. The shipped ones are back before the loop starts,
    // so the manager meets a text for which it has the wrong key.
    const QString otherKeyTable = [] {
        PasswordVaultManager::CipherSettings({QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("fedcba9876543210")});
        const QString sealed = PasswordVaultManager::Encrypt(QStringLiteral("|YS56aXA=:cHc=|"));
        PasswordVaultManager::CipherSettings(PasswordCipherSettings::Shipped());
        return sealed;
    }();
    const QString notBase64 = QStringLiteral("not base64!");
    // Deciphers well but holds the same name twice, so here the table reading fails and not the
    // cipher.
    const QString notATable = PasswordVaultManager::Encrypt(QStringLiteral("|YQ==:Yg==|YQ==:Yg==|"));
    for (const QString& stored : {otherKeyTable, notBase64, notATable, QString()}) {
        // Adding under the same resource and user name replaces the text of the round before.
        PasswordVault().Add(PasswordCredential(storage, deviceId, stored));
        PasswordStorageManager store(storage);
        EXPECT_EQ(store.RetrievePassword(QStringLiteral("a.zip")), QString());
        EXPECT_FALSE(store.IsPasswordExists(QStringLiteral("a.zip")));
        store.RemovePassword(QStringLiteral("a.zip"));
        EXPECT_THROW(store.SavePassword(QStringLiteral("x"), QStringLiteral("b.zip")), platform::PlatformError);
        EXPECT_EQ(PasswordVault().Retrieve(storage, deviceId).Password(), stored);
    }
}

// Here the whole vault file is damaged, not one record. Lookups treat it like an empty vault,
// while a save has to fail, since a newly written file would take the place of every record in it.
TEST_F(SavedPasswords, AVaultThatCannotBeReadFailsTheSaveAndLosesNothing)
{
    PasswordStorageManager(storage).SavePassword(QStringLiteral("pw"), QStringLiteral("a.zip"));
    const QString path = PasswordVault().FilePath();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    // Half of the file is kept because a missing file would be an ordinary empty vault, to which
    // saving is allowed.
    platform::security::detail::WriteFileAtomically(path, good.left(good.size() / 2));

    PasswordStorageManager store(storage);
    EXPECT_TRUE(store.GetAllVaults().isEmpty());
    EXPECT_EQ(store.RetrievePassword(QStringLiteral("a.zip")), QString());
    EXPECT_THROW(store.SavePassword(QStringLiteral("x"), QStringLiteral("b.zip")), platform::PlatformError);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), good.left(good.size() / 2));
}

TEST_F(SavedPasswords, CipherSettingsAreCheckedAndMustMatchToRead)
{
    // Each refused pair breaks one rule: a key of 5 characters, a key of 32 characters outside
    // ASCII, an IV text of 9 characters. IV texts of 16 and, further down, 23 characters are
    // accepted.
    EXPECT_THROW(PasswordVaultManager::CipherSettings({QStringLiteral("short"), QStringLiteral("0123456789abcdef")}), platform::ArgumentException);
    EXPECT_THROW(PasswordVaultManager::CipherSettings({QString(32, QChar(u'é')), QStringLiteral("0123456789abcdef")}), platform::ArgumentException);
    EXPECT_THROW(PasswordVaultManager::CipherSettings({QString(32, u'k'), QStringLiteral("too short")}), platform::ArgumentException);
    // A refused pair leaves the settings in force as they were.
    EXPECT_EQ(PasswordVaultManager::CipherSettings().keyText, PasswordCipherSettings::Shipped().keyText);

    PasswordStorageManager(storage).SavePassword(QStringLiteral("pw"), QStringLiteral("a.zip"));
    // Under other settings the record reads as nothing, but it is not harmed: the password is
    // there again once the shipped settings return.
    PasswordVaultManager::CipherSettings({QString(32, u'k'), QString(23, u'i')});
    EXPECT_EQ(PasswordStorageManager(storage).RetrievePassword(QStringLiteral("a.zip")), QString());
    PasswordVaultManager::CipherSettings(PasswordCipherSettings::Shipped());
    EXPECT_EQ(PasswordStorageManager(storage).RetrievePassword(QStringLiteral("a.zip")), QStringLiteral("pw"));
}

TEST_F(SavedPasswords, GeneratedKeysAreFreshBase64Names)
{
    PasswordStorageManager store(storage);
    const QString key = store.GenerateKey();
    // 16 bytes make 24 Base64 characters: five full groups of three bytes and one byte left over
    // give six groups of four, the last one padded.
    EXPECT_EQ(key.size(), 24);
    EXPECT_EQ(CryptographicBuffer::DecodeFromBase64String(key).size(), 16);
    EXPECT_NE(store.GenerateKey(), key);
}

namespace {

// Plays the system's check of the user. A test lays out the answers in advance and reads in
// `asked` what each question was for, or that none was put.
class FakeVerifier : public IUserVerifier {
public:
    // VerifyAsync does not look at this flag, so a question put in spite of false still shows up
    // in `asked`.
    bool available = true;
    std::deque<UserVerificationResult> answers;
    QStringList asked;
    QCoro::Task<bool> IsAvailableAsync() override { co_return available; }
    // Notes the purpose before looking for an answer, so questions beyond the prepared ones are
    // counted too. These get Canceled, which keeps an unexpected question from passing as
    // confirmed.
    QCoro::Task<UserVerificationResult> VerifyAsync(QString purpose) override
    {
        asked.append(purpose);
        if (answers.empty())
            co_return UserVerificationResult::Canceled;
        // Copied, because pop_front destroys the element that front refers to.
        const auto a = answers.front();
        answers.pop_front();
        co_return a;
    }
};

struct Verification : ::testing::Test {
    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    // The verifier is process-wide; taking it out keeps this test's fake from answering in the
    // next one.
    void TearDown() override { KeyCredentialManager::SetVerifier(nullptr); }
};

} // namespace

// Covers both ways of not being set up: no verifier at all, and one that reports itself
// unavailable.
TEST_F(Verification, NotSetUpAnswersFalseWithoutAsking)
{
    KeyCredentialManager::SetVerifier(nullptr);
    EXPECT_FALSE(Await(ArchiveUtils::IsAuthenticatePassportSupportedAsync()));
    EXPECT_FALSE(Await(ArchiveUtils::AuthenticatePassportAsync()));
    EXPECT_EQ(Await(ArchiveUtils::CreatePassportPassword()), QString());

    verifier->available = false;
    // With a Verified answer waiting, a call that asked after all would succeed and so break the
    // checks below.
    verifier->answers = {UserVerificationResult::Verified};
    KeyCredentialManager::SetVerifier(verifier);
    EXPECT_FALSE(Await(ArchiveUtils::IsAuthenticatePassportSupportedAsync()));
    EXPECT_FALSE(Await(ArchiveUtils::AuthenticatePassportAsync()));
    EXPECT_EQ(Await(ArchiveUtils::CreatePassportPassword()), QString());
    EXPECT_TRUE(verifier->asked.isEmpty());
}

// Only Verified counts as yes. Canceled and Failed both become false, so callers cannot tell them
// apart.
TEST_F(Verification, TheUsersAnswerDecides)
{
    KeyCredentialManager::SetVerifier(verifier);
    EXPECT_TRUE(Await(ArchiveUtils::IsAuthenticatePassportSupportedAsync()));
    verifier->answers = {UserVerificationResult::Verified, UserVerificationResult::Canceled, UserVerificationResult::Failed};
    EXPECT_TRUE(Await(ArchiveUtils::AuthenticatePassportAsync()));
    EXPECT_FALSE(Await(ArchiveUtils::AuthenticatePassportAsync()));
    EXPECT_FALSE(Await(ArchiveUtils::AuthenticatePassportAsync()));
    // Three calls, three questions: a yes is not remembered for the next call, and the support
    // check asks nothing.
    EXPECT_EQ(verifier->asked, QStringList(3, QStringLiteral("AuthenticatePassport")));
}

TEST_F(Verification, APassportPasswordHashesAFreshKeyThatIsDeletedAfterwards)
{
    KeyCredentialManager::SetVerifier(verifier);
    verifier->answers = {UserVerificationResult::Verified, UserVerificationResult::Verified, UserVerificationResult::Canceled};
    const QString first = Await(ArchiveUtils::CreatePassportPassword());
    EXPECT_EQ(CryptographicBuffer::DecodeFromBase64String(first).size(), 32);
    // The key is gone once the password is made, so the same password cannot be derived again and
    // the next call yields another.
    EXPECT_EQ(Await(KeyCredentialManager::OpenAsync(QStringLiteral("CreatePassportPassword"))).Status(), KeyCredentialStatus::NotFound);
    EXPECT_NE(Await(ArchiveUtils::CreatePassportPassword()), first);
    // This call takes the third answer, Canceled: the user was asked, but no password comes back.
    EXPECT_EQ(Await(ArchiveUtils::CreatePassportPassword()), QString());
    EXPECT_EQ(verifier->asked, QStringList(3, QStringLiteral("CreatePassportPassword")));
}

TEST(VerificationTexts, TheEnableMessageIsInTheLayersMap)
{
    const auto loader = platform::resources::ResourceLoader::GetForViewIndependentUse(QStringLiteral("Vestrel.Tools.UWP/Resources"));
    EXPECT_TRUE(loader->GetString(QStringLiteral("EnableWindowsHelloMessage")).contains(QStringLiteral("verify")));
}

namespace {
// Texts of every text block under `root`.
QStringList TextsUnder(const platform::xaml::DependencyObjectPtr& root)
{
    // Takes a node before its children, so the texts come in tree order. Nodes of other types are
    // searched as well, since a text block may sit deep inside the dialog.
    QStringList texts;
    if (auto block = std::dynamic_pointer_cast<platform::xaml::controls::TextBlock>(root))
        texts.append(block->Text());
    const int n = platform::xaml::media::VisualTreeHelper::GetChildrenCount(root);
    for (int i = 0; i < n; ++i)
        texts += TextsUnder(platform::xaml::media::VisualTreeHelper::GetChild(root, i));
    return texts;
}
} // namespace

// The message task ends only when its dialog closes, so it cannot simply be awaited. It is
// started, the event loop is spun until the dialog shows, and `done` tells when the key press has
// ended it.
TEST(VerificationTexts, TheEnableMessageIsShownAsAnErrorAndClosesWithEscape)
{
    using namespace platform::xaml;
    Window::ResetCurrent();
    auto window = Window::Current();
    window->Resize(800, 600);
    window->Content(std::make_shared<controls::Grid>());
    window->Activate();

    bool done = false;
    // The coroutine reaches `done` through the lambda object, not through a copy in its own frame,
    // so both `run` and `done` must live until it has finished.
    auto run = [&]() -> QCoro::Task<void> {
        co_await ArchiveUtils::PleaseEnableWindowsHelloMessage();
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(testsupport::SpinUntil([] { return controls::ContentDialog::Current() && controls::ContentDialog::Current()->IsShown(); }));
    const auto dialog = controls::ContentDialog::Current();
    // The expected texts come from the resources too, so the checks hold whatever the wording or
    // language.
    const ResourceTexts texts;
    EXPECT_EQ(dialog->Title().toString(), texts.GetString(QStringLiteral("ErrorTitle")));
    EXPECT_TRUE(TextsUnder(dialog).contains(texts.GetString(QStringLiteral("EnableWindowsHelloMessage"))));

    QWidget* host = window->HostWidget();
    // The key goes to the widget with the focus, as a real key press would, and to the host when
    // nothing has it.
    QTest::keyClick(host->focusWidget() ? host->focusWidget() : host, Qt::Key_Escape);
    EXPECT_TRUE(testsupport::SpinUntil([&] { return done; }));
    window->Content(nullptr);
    window.reset();
    Window::ResetCurrent();
}
