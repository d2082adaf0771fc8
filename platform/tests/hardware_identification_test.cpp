/*
 * Checks that the package-specific device id is repeatable, changes with the machine id and the
 * package name, and gives way to a random id kept in the local folder when no usable machine id
 * can be read. The fixture redirects the static settings to a temporary folder, so a test writes
 * its own machine id, reads the device id, changes one input and compares. The type-presence test
 * at the end needs none of that state.
 */
#include "platform/security/ApiInformation.h"
#include "platform/security/HardwareIdentification.h"
#include "platform/security/SecureFile.h"
#include "platform/system/Package.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform::security;

namespace {

struct DeviceFixture : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SecurityStorage::SetFolder(dir.filePath(QStringLiteral("local")));
        HardwareIdentification::SetPackageName(QString());
    }
    void TearDown() override
    {
        // The overrides are static and outlive the fixture, so they are cleared here or the next
        // test would still point into the deleted temporary folder.
        SecurityStorage::SetFolder(QString());
        HardwareIdentification::SetMachineIdPath(QString());
        HardwareIdentification::SetPackageName(QString());
    }
    void MachineId(const QByteArray& content)
    {
        const QString path = dir.filePath(QStringLiteral("machine-id"));
        QFile f(path);
        // Truncate matters because a test calls this repeatedly on the same path, and a shorter
        // content must not keep the tail of a longer one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        HardwareIdentification::SetMachineIdPath(path);
    }
    QByteArray Id() { return HardwareIdentification::GetPackageSpecificToken().Id(); }
};

} // namespace

TEST_F(DeviceFixture, TheIdIsStableAndDependsOnMachineAndPackage)
{
    MachineId("0123456789abcdef0123456789abcdef\n");
    const QByteArray id = Id();
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(Id(), id);
    // The nonce may change other parts of the token, but the id has to stay the same.
    EXPECT_EQ(HardwareIdentification::GetPackageSpecificToken("nonce").Id(), id);
    // The machine id itself is not what comes out.
    EXPECT_FALSE(id.toHex().contains("0123456789abcdef"));

    HardwareIdentification::SetPackageName(QStringLiteral("Another.Package"));
    EXPECT_NE(Id(), id);
    HardwareIdentification::SetPackageName(QString());
    EXPECT_EQ(Id(), id);
    // By default the name is the package's.
    const QString packageName = platform::system::Package::Current().Id().Name();
    // An empty name stands for the default, so without this check the comparison below would prove
    // nothing.
    ASSERT_FALSE(packageName.isEmpty());
    HardwareIdentification::SetPackageName(packageName);
    EXPECT_EQ(Id(), id);

    MachineId("fedcba9876543210fedcba9876543210\n");
    EXPECT_NE(Id(), id);
    // Nothing is written to the local folder while the machine id is there.
    EXPECT_FALSE(QFile::exists(QDir(SecurityStorage::Folder()).filePath(HardwareIdentification::FallbackIdFileName())));
}

TEST_F(DeviceFixture, WithoutAMachineIdARandomIdIsKeptInTheLocalFolder)
{
    // The first entry is a marker for a path with no file; the others are written out as unusable
    // file contents.
    for (const QByteArray& content : {QByteArray("missing"), QByteArray(""), QByteArray("not a machine id\n"),
                                      QByteArray("00000000000000000000000000000000\n")}) {
        if (content == "missing")
            HardwareIdentification::SetMachineIdPath(dir.filePath(QStringLiteral("no-such-file")));
        else
            MachineId(content);
        const QByteArray id = Id();
        EXPECT_EQ(id.size(), 32);
        EXPECT_EQ(Id(), id) << content.constData();
        const QString kept = QDir(SecurityStorage::Folder()).filePath(HardwareIdentification::FallbackIdFileName());
        ASSERT_TRUE(QFile::exists(kept));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
        // The mask drops the file type bits: a regular file's mode 0100600 becomes 0600, readable
        // and writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Another local folder (another user or installation) gets another random id.
    const QByteArray first = Id();
    SecurityStorage::SetFolder(dir.filePath(QStringLiteral("elsewhere")));
    EXPECT_NE(Id(), first);
}

TEST(ApiInformationTest, AnswersForTheTypesThisLayerProvides)
{
    EXPECT_TRUE(ApiInformation::IsTypePresent(QStringLiteral("Windows.System.Profile.HardwareIdentification")));
    EXPECT_TRUE(ApiInformation::IsTypePresent(QStringLiteral("Windows.Security.Credentials.PasswordVault")));
    EXPECT_FALSE(ApiInformation::IsTypePresent(QStringLiteral("Windows.Phone.UI.Input.HardwareButtons")));
    // An empty name is answered with false, not with an error.
    EXPECT_FALSE(ApiInformation::IsTypePresent(QString()));
    ApiInformation::RegisterType(QStringLiteral("Windows.Test.Registered"));
    EXPECT_TRUE(ApiInformation::IsTypePresent(QStringLiteral("Windows.Test.Registered")));
}
