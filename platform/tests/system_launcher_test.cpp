/*
 * Checks the identity read from a package description and the way links are routed to the desktop.
 * The tests of the first group write a small ini file, install it as the current description and
 * then question Package or Launcher, so the description must be in place before the call that
 * depends on it. Route tells where a link would go, and LaunchUriAsync acts on that, with a
 * scripted opener recording what reaches the desktop. The last test installs no opener and takes
 * the platform's own answer.
 */
#include "platform/system/Launcher.h"
#include "platform/system/Package.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::system::Launcher;
using platform::system::Package;
using platform::system::ScriptedUriOpener;

namespace {

// The file name is fixed, so a second call in one test replaces the first description. The text is
// complete on disk once the path is returned, because the QFile closes as it goes out of scope.
QString WriteDescription(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("Package.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// The installed description outlives the test body, so it is cleared after each test; otherwise
// the next one would start with a path into a deleted temporary folder.
class Described : public ::testing::Test {
protected:
    void TearDown() override { Package::SetDescriptionForTesting(QString()); }
    QTemporaryDir _dir;
};

} // namespace

TEST_F(Described, CompiledInDescription)
{
    // No override is installed here, so this reads the built-in description and relies on earlier
    // tests having cleared theirs.
    const Package package = Package::Current();
    EXPECT_FALSE(package.Id().Name().isEmpty());
    EXPECT_TRUE(package.Id().FamilyName().startsWith(package.Id().Name()));
    EXPECT_EQ(package.Id().Version().Major, 1);
}

TEST_F(Described, OverriddenDescription)
{
    Package::SetDescriptionForTesting(WriteDescription(_dir, "[Identity]\nName=Maker.AppLite\nFamilyName=Maker.AppLite_abc\n"
                                                             "Version=2.3.40.5\nDisplayName=App Lite\n"
                                                             "[Store]\nWebPage=https://apps.example/lite\n"));
    const Package p = Package::Current();
    EXPECT_EQ(p.Id().Name(), QStringLiteral("Maker.AppLite"));
    EXPECT_EQ(p.Id().FamilyName(), QStringLiteral("Maker.AppLite_abc"));
    EXPECT_EQ(p.Id().Version(), (platform::system::PackageVersion{2, 3, 40, 5}));
    EXPECT_EQ(p.DisplayName(), QStringLiteral("App Lite"));
    EXPECT_EQ(p.StoreWebPage(), QStringLiteral("https://apps.example/lite"));

    // A damaged version reads as 0.0.0.0; a missing file as an empty identity.
    Package::SetDescriptionForTesting(WriteDescription(_dir, "[Identity]\nName=X\nVersion=1.99999.0.0\n"));
    // One bad part discards the whole version: 1.99999.0.0 does not keep its leading 1.
    EXPECT_EQ(Package::Current().Id().Version(), (platform::system::PackageVersion{}));
    Package::SetDescriptionForTesting(_dir.filePath(QStringLiteral("missing.ini")));
    EXPECT_TRUE(Package::Current().Id().Name().isEmpty());
}

TEST_F(Described, LauncherRouting)
{
    // The store page is what both store links in the table resolve to, whatever their action or
    // query.
    Package::SetDescriptionForTesting(WriteDescription(_dir, "[Identity]\nName=A\n[Store]\nWebPage=https://apps.example/a\n"));
    struct Case {
        const char* uri;
        const char* routed; // nullptr: refused
    };
    // Expected addresses are compared as QUrl, which lowercases the scheme, so HTTPS and https
    // count as the same. A web address without a host is refused although its scheme is accepted.
    const Case cases[] = {
        {"https://example.org/page?q=1", "https://example.org/page?q=1"},
        {"http://example.org/", "http://example.org/"},
        {"HTTPS://example.org/x", "https://example.org/x"},
        {"mailto:help@example.org?subject=Problem%20report&body=Hi", "mailto:help@example.org?subject=Problem%20report&body=Hi"},
        {"ms-windows-store:REVIEW?PFN=A_abc", "https://apps.example/a"},
        {"ms-windows-store:Search?query=maker", "https://apps.example/a"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.org/x", nullptr},
        {"https:///nohost", nullptr},
        {"calvane:open", nullptr},
        {"", nullptr},
    };
    ScriptedUriOpener desktop;
    for (const Case& c : cases) {
        const QUrl uri(QString::fromUtf8(c.uri));
        const auto routed = Launcher::Route(uri);
        if (!c.routed) {
            EXPECT_FALSE(routed.has_value()) << c.uri;
        } else {
            ASSERT_TRUE(routed.has_value()) << c.uri;
            EXPECT_EQ(*routed, QUrl(QString::fromUtf8(c.routed))) << c.uri;
        }
        // The opener's record grows over the whole table, so each row is judged by the difference:
        // one more entry for a routed link, none for a refused one.
        const int before = static_cast<int>(desktop.Opened().size());
        EXPECT_EQ(testsupport::Await(Launcher::LaunchUriAsync(uri)), c.routed != nullptr) << c.uri;
        EXPECT_EQ(static_cast<int>(desktop.Opened().size()) - before, c.routed ? 1 : 0) << c.uri;
    }

    // Without a store page store links answer false and reach nobody.
    Package::SetDescriptionForTesting(WriteDescription(_dir, "[Identity]\nName=A\n"));
    // Taken once for both launches below, so the comparison at the end covers the two of them.
    const auto count = desktop.Opened().size();
    EXPECT_FALSE(testsupport::Await(Launcher::LaunchUriAsync(QUrl(QStringLiteral("ms-windows-store:REVIEW?PFN=A")))));
    // A page that is not a web address is not opened either.
    Package::SetDescriptionForTesting(WriteDescription(_dir, "[Identity]\nName=A\n[Store]\nWebPage=file:///tmp/x\n"));
    EXPECT_FALSE(testsupport::Await(Launcher::LaunchUriAsync(QUrl(QStringLiteral("ms-windows-store:REVIEW?PFN=A")))));
    EXPECT_EQ(desktop.Opened().size(), count);
}

TEST(ScriptedLauncher, AnswersAsScriptedAndRestoresThePreviousOpener)
{
    const QUrl web(QStringLiteral("https://example.org/"));
    // The outer opener answers false and the inner one true by default, so the answer itself shows
    // which of them was asked.
    ScriptedUriOpener outer(false);
    {
        ScriptedUriOpener inner(true);
        inner.Script({false, true});
        EXPECT_FALSE(testsupport::Await(Launcher::LaunchUriAsync(web)));
        EXPECT_TRUE(testsupport::Await(Launcher::LaunchUriAsync(web)));
        EXPECT_TRUE(testsupport::Await(Launcher::LaunchUriAsync(web))); // script used up: the default
        // A handler that throws is a failed launch, never an exception.
        inner.FailNext();
        EXPECT_FALSE(testsupport::Await(Launcher::LaunchUriAsync(web)));
        // Three answered launches and the one that threw: a failing launch is recorded too.
        EXPECT_EQ(inner.Opened().size(), 4);
        EXPECT_TRUE(outer.Opened().isEmpty());
    }
    // The inner opener is gone, and the false answer with a first entry in the outer record shows
    // that the outer one is in charge again.
    EXPECT_FALSE(testsupport::Await(Launcher::LaunchUriAsync(web)));
    EXPECT_EQ(outer.Opened().size(), 1);
}

TEST(DesktopLauncher, MissingHandlerAnswersWithoutThrowing)
{
    // The headless test platform has no desktop services: the launch fails quietly.
    bool result = true;
    // The result starts as true, so the false expected below has to come from the launch itself.
    EXPECT_NO_THROW(result = testsupport::Await(Launcher::LaunchUriAsync(QUrl(QStringLiteral("mailto:nobody@example.org")))));
    EXPECT_FALSE(result);
}
