/*
 * Runs the password vault against real files in temporary folders and checks its error codes, its
 * listings and what it leaves on disk. The fixture points SecurityStorage at a new folder, so
 * vault objects built without a path share one file there, and clears that setting afterwards.
 * Failures come back as exceptions, which a helper turns into result codes for comparison. Further
 * tests cover file permissions, replacement by rename, a damaged file and two threads writing at
 * once. The last test works without the fixture, to see which folder is used when none is set.
 */
#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/security/PasswordVault.h"
#include "platform/security/SecureFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace platform::security;

namespace {

// TearDown clears the folder setting before the fixture is destroyed, and with it the
// QTemporaryDir that deletes the folder. No later test is left pointing at a deleted path.
struct VaultFolder : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SecurityStorage::SetFolder(dir.path());
    }
    void TearDown() override { SecurityStorage::SetFolder(QString()); }
    QString VaultPath() const { return QDir(dir.path()).filePath(PasswordVault::FileName()); }
};

// S_Ok stands for "nothing was thrown", so a call that wrongly succeeds shows up as a mismatch
// with the expected code. Exceptions other than PlatformError pass through to the test framework.
HResult CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const PlatformError& e) {
        return e.Code();
    }
    return hresult::S_Ok;
}

// The word struct is needed in the return type because the function stat hides the type of the
// same name. If the call fails, the expectation is recorded and the zeroed structure is returned.
struct stat StatOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

} // namespace

TEST_F(VaultFolder, AnEmptyVaultHasNothingToFindRetrieveOrRemove)
{
    PasswordVault vault;
    EXPECT_EQ(CodeOf([&] { vault.FindAllByResource(QStringLiteral("storage v0.1")); }), ElementNotFound);
    EXPECT_EQ(CodeOf([&] { vault.Retrieve(QStringLiteral("storage v0.1"), QStringLiteral("A")); }), ElementNotFound);
    EXPECT_EQ(CodeOf([&] { vault.Remove(PasswordCredential(QStringLiteral("storage v0.1"), QStringLiteral("A"), {})); }), ElementNotFound);
    EXPECT_TRUE(vault.RetrieveAll().isEmpty());
    // Neither the lookups nor the failed removal may create the vault file.
    EXPECT_FALSE(QFile::exists(VaultPath()));
}

TEST_F(VaultFolder, AddReplacesTheSameResourceAndUserName)
{
    PasswordVault vault;
    vault.Add(PasswordCredential(QStringLiteral("r"), QStringLiteral("A"), QStringLiteral("one")));
    vault.Add(PasswordCredential(QStringLiteral("r"), QStringLiteral("B"), QStringLiteral("two")));
    vault.Add(PasswordCredential(QStringLiteral("other"), QStringLiteral("A"), QStringLiteral("three")));
    // Same resource and user name as the first Add, so "one" gives way to "replaced". Four calls
    // leave three entries: two under "r" and one under "other".
    vault.Add(PasswordCredential(QStringLiteral("r"), QStringLiteral("A"), QStringLiteral("replaced")));

    // A is expected ahead of B although A was the last to be written.
    const auto listed = vault.FindAllByResource(QStringLiteral("r"));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].UserName(), QStringLiteral("A"));
    EXPECT_EQ(listed[1].UserName(), QStringLiteral("B"));
    // A listing withholds the password until it is asked for.
    PasswordCredential first = listed[0];
    EXPECT_TRUE(first.Password().isEmpty());
    first.RetrievePassword();
    EXPECT_EQ(first.Password(), QStringLiteral("replaced"));

    EXPECT_EQ(vault.Retrieve(QStringLiteral("other"), QStringLiteral("A")).Password(), QStringLiteral("three"));
    EXPECT_EQ(vault.RetrieveAll().size(), 3);

    // A listed credential added back unchanged keeps its password.
    vault.Add(listed[1]);
    EXPECT_EQ(vault.Retrieve(QStringLiteral("r"), QStringLiteral("B")).Password(), QStringLiteral("two"));

    // A credential taken from a listing is enough to name the entry to remove. Only B then remains
    // under "r".
    vault.Remove(listed[0]);
    EXPECT_EQ(vault.FindAllByResource(QStringLiteral("r")).size(), 1);
    EXPECT_EQ(CodeOf([&] { vault.Retrieve(QStringLiteral("r"), QStringLiteral("A")); }), ElementNotFound);
}

TEST_F(VaultFolder, CredentialsNeedAResourceAndAUserName)
{
    PasswordVault vault;
    EXPECT_THROW(vault.Add(PasswordCredential({}, QStringLiteral("A"), QStringLiteral("p"))), ArgumentException);
    EXPECT_THROW(vault.Add(PasswordCredential(QStringLiteral("r"), {}, QStringLiteral("p"))), ArgumentException);
    // Neither rejected credential may have been stored on the way to its exception.
    EXPECT_TRUE(vault.RetrieveAll().isEmpty());
}

TEST_F(VaultFolder, TheFileIsPrivateAndReplacedWholeOnEveryChange)
{
    PasswordVault vault;
    vault.Add(PasswordCredential(QStringLiteral("r"), QStringLiteral("A"), QStringLiteral("secret")));
    const struct stat before = StatOf(VaultPath());
    // The mask drops the file type bits and keeps the permissions: 0600 is read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(before.st_mode & 0777, 0600u);

    vault.Add(PasswordCredential(QStringLiteral("r"), QStringLiteral("B"), QStringLiteral("secret2")));
    // The permissions are checked again because the second Add makes a new file, which does not
    // inherit the old one's mode. Old and new exist side by side until the rename, so their inode
    // numbers must differ.
    const struct stat after = StatOf(VaultPath());
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    // A new file took the old one's place (written aside and renamed), not rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);

    // Nothing but the vault and its lock file is left in the folder.
    const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // The listing includes hidden files, so a leftover temporary file with a leading dot would be
    // caught too.
    for (const QString& name : names)
        EXPECT_TRUE(name == PasswordVault::FileName() || name == PasswordVault::FileName() + QStringLiteral(".lock")) << name.toStdString();
}

TEST_F(VaultFolder, AFailedWriteLeavesTheTargetAndNoTemporaryFile)
{
    // A rename over a non-empty folder fails for every user, root included.
    const QString target = dir.filePath(QStringLiteral("occupied"));
    // Creating "occupied/inside" makes the target a non-empty folder, which a file cannot be
    // renamed over.
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/inside")));
    EXPECT_THROW(detail::WriteFileAtomically(target, "new contents"), PlatformError);
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/inside")).isDir());
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // An exact comparison, hidden entries included: any temporary file left behind by the failed
    // write would add a second name.
    EXPECT_EQ(left, QStringList{QStringLiteral("occupied")});
}

TEST_F(VaultFolder, ADamagedVaultFailsInsteadOfBeingOverwritten)
{
    // The broken text is written directly through QFile, bypassing the vault.
    QFile file(VaultPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    PasswordVault vault;
    EXPECT_THROW(vault.RetrieveAll(), PlatformError);
    // Taking an unreadable file for an empty vault would let this Add wipe out whatever was
    // stored. It has to fail, and the bytes read back below must be the ones written above.
    EXPECT_THROW(vault.Add(PasswordCredential(QStringLiteral("r"), QStringLiteral("A"), QStringLiteral("p"))), PlatformError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{ not json"));
}

TEST_F(VaultFolder, TwoVaultObjectsOnTwoThreadsStayConsistent)
{
    // The reader exists before the file does, and the entry is added through another object given
    // the path explicitly. The reader must still find it, so it may not hold on to an earlier view
    // of the file.
    PasswordVault reader;
    PasswordVault(VaultPath()).Add(PasswordCredential(QStringLiteral("r"), QStringLiteral("first"), QStringLiteral("1")));
    EXPECT_EQ(reader.Retrieve(QStringLiteral("r"), QStringLiteral("first")).Password(), QStringLiteral("1"));

    constexpr int perThread = 40;
    // Each thread has its own vault object, so the two can only be coordinated through something
    // outside the object, not by a lock held in one of them.
    auto writer = [&](const QString& prefix) {
        PasswordVault vault;
        for (int i = 0; i < perThread; ++i)
            vault.Add(PasswordCredential(QStringLiteral("r"), prefix + QString::number(i), QString::number(i)));
    };
    std::thread a(writer, QStringLiteral("a")), b(writer, QStringLiteral("b"));
    a.join();
    b.join();
    // The first entry plus 40 from each thread makes 81. If two changes overlapped, the later
    // write would drop the other's entry and the count would fall short.
    EXPECT_EQ(reader.FindAllByResource(QStringLiteral("r")).size(), 1 + 2 * perThread);
    EXPECT_EQ(reader.Retrieve(QStringLiteral("r"), QStringLiteral("b39")).Password(), QStringLiteral("39"));
}

TEST(VaultLocation, TheDefaultVaultLivesInTheApplicationsLocalFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SecurityStorage::SetFolder(QString());
    // Moves the application's data under a temporary root, so the test does not write into the
    // user's real folder.
    storage::ApplicationData::SetRootForTesting(root.path());
    PasswordVault().Add(PasswordCredential(QStringLiteral("r"), QStringLiteral("A"), QStringLiteral("p")));
    const QString expected = QDir(storage::ApplicationData::Current()->LocalFolder()->Path()).filePath(PasswordVault::FileName());
    // Confirms that the redirected root is in effect before the vault's location is compared with
    // it.
    EXPECT_TRUE(expected.startsWith(root.path()));
    EXPECT_TRUE(QFile::exists(expected));
    EXPECT_EQ(PasswordVault().FilePath(), expected);
    storage::ApplicationData::SetRootForTesting(QString());
}
