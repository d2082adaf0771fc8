/*
 * Checks files that are compiled into the executable and reached through ms-appx addresses as
 * ordinary StorageFile objects. They can be read and copied out, but attempts to change them end
 * in an access error. Other tests cover addresses that lead to no file and a resolver that sends
 * addresses elsewhere. Await delivers each asynchronous result or its exception, which CodeOf
 * reduces to a code.
 */
#include "platform/foundation/Error.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/StorageFolder.h"
#include "tests/support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::storage;
using testsupport::Await;

namespace {

// Some file compiled into the test executable's resources (Qt's own, at the least).
QString AnyResourceFile()
{
    // Empty files are passed over, since comparing zero bytes would prove little. With no usable
    // file the result is empty and the test using it is skipped.
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.size() > 0)
            return path;
    }
    return {};
}

// Gives S_Ok when nothing was thrown, so an operation that should be refused but succeeds fails
// the comparison.
HResult CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const PlatformError& e) {
        return e.Code();
    }
    return hresult::S_Ok;
}

} // namespace

TEST(ApplicationFileTest, CompiledFilesReadButNeverChange)
{
    const QString resource = AnyResourceFile();
    if (resource.isEmpty())
        GTEST_SKIP() << "no compiled resources in this executable";
    QFile expected(resource);
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    const QByteArray bytes = expected.readAll();

    auto file = Await(StorageFile::GetFileFromApplicationUriAsync(QUrl("ms-appx:///" + resource.mid(2))));
    EXPECT_EQ(file->Name(), resource.mid(resource.lastIndexOf('/') + 1));
    EXPECT_EQ(Await(FileIO::ReadBufferAsync(file)), bytes);
    auto stream = Await(file->OpenReadAsync());
    EXPECT_EQ(stream->Size(), static_cast<uint64_t>(bytes.size()));
    EXPECT_FALSE(stream->CanWrite());
    EXPECT_EQ(Await(file->GetBasicPropertiesAsync()).Size(), static_cast<uint64_t>(bytes.size()));

    // Opening for writing, deleting, renaming and writing text must all be refused with the same
    // code. The copy made below is then compared with the bytes read before these attempts.
    EXPECT_EQ(CodeOf([&] { Await(file->OpenAsync(FileAccessMode::ReadWrite)); }), hresult::E_AccessDenied);
    EXPECT_EQ(CodeOf([&] { Await(file->DeleteAsync(StorageDeleteOption::PermanentDelete)); }), hresult::E_AccessDenied);
    EXPECT_EQ(CodeOf([&] { Await(file->RenameAsync("other")); }), hresult::E_AccessDenied);
    EXPECT_EQ(CodeOf([&] { Await(FileIO::WriteTextAsync(file, "x")); }), hresult::E_AccessDenied);

    // A copy is an ordinary file of the user.
    QTemporaryDir tmp;
    auto folder = StorageFolder::GetFolderFromPath(tmp.path());
    auto copy = Await(file->CopyAsync(folder, "copy.bin"));
    EXPECT_EQ(Await(FileIO::ReadBufferAsync(copy)), bytes);
}

TEST(ApplicationFileTest, AddressesThatNameNoApplicationFile)
{
    // A well-formed address whose file is missing gives FileNotFound. Another scheme, or an
    // address without a path, is an invalid argument instead.
    EXPECT_EQ(CodeOf([] { Await(StorageFile::GetFileFromApplicationUriAsync(QUrl("ms-appx:///Data/NoSuchFile.xml"))); }),
              hresult::FileNotFound);
    EXPECT_THROW(Await(StorageFile::GetFileFromApplicationUriAsync(QUrl("https://example.org/a.xml"))), ArgumentException);
    EXPECT_THROW(Await(StorageFile::GetFileFromApplicationUriAsync(QUrl("ms-appx:///"))), ArgumentException);
}

TEST(ApplicationFileTest, AnInstalledResolverDecidesWhereAddressesLead)
{
    QTemporaryDir tmp;
    QFile f(tmp.filePath("VoiceCommands.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<VoiceCommands/>");
    f.close();
    // mid(5) cuts "/Data" from "/Data/VoiceCommands.xml", leaving "/VoiceCommands.xml" to append
    // to the temporary folder. The lambda refers to the local tmp, so it must not stay installed
    // after this test.
    StorageFile::SetApplicationUriResolver([&](const QUrl& uri) { return tmp.path() + uri.path().mid(5); });
    auto file = Await(StorageFile::GetFileFromApplicationUriAsync(QUrl("ms-appx:///Data/VoiceCommands.xml")));
    // Removed before the checks. The file object already has its real path, so reading it no
    // longer needs the resolver.
    StorageFile::SetApplicationUriResolver({});
    EXPECT_EQ(file->Path(), tmp.filePath("VoiceCommands.xml"));
    EXPECT_EQ(Await(FileIO::ReadTextAsync(file)), "<VoiceCommands/>");
}
