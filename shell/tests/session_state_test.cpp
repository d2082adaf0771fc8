/*
 * Checks that session state, a dictionary of typed values that can nest, survives being saved to
 * an XML file and restored, and that a save which fails or is killed leaves the previous file
 * usable. SuspensionManager keeps the state statically, so the fixture resets it around each test.
 * Most tests fill the state, await a save, await a restore and compare; others plant bad files or
 * interrupt the write through a hook. The last ones tie frames to dictionaries inside that state,
 * which needs the restore to come before the frame is registered.
 */
#include "shell/SuspensionManager.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/TimeSpan.h"
#include "platform/xaml/controls/Frame.h"
#include "support/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>
#include <csignal>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace shelltest;
using platform::TimeSpan;
using platform::storage::ApplicationData;
using platform::xaml::controls::Frame;
using shell::SessionStateDictionary;
using shell::SessionStateDictionaryPtr;
using shell::SuspensionManager;
using shell::SuspensionManagerException;
using testsupport::Await;

namespace {

// The manager is reset after the base fixture is set up and before it is torn down, so both resets
// happen while the base fixture is in place.
class SessionStateTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        SuspensionManager::ResetForTesting();
    }
    void TearDown() override
    {
        SuspensionManager::ResetForTesting();
        ShellFixture::TearDown();
    }
    QString StateFile() const
    {
        return ApplicationData::Current()->LocalFolder()->Path() + QStringLiteral("/_sessionState.xml");
    }
    QStringList LocalFiles() const
    {
        // Hidden files are listed too, because a half-written save leaves a file whose name starts
        // with a dot.
        return QDir(ApplicationData::Current()->LocalFolder()->Path()).entryList(QDir::Files | QDir::Hidden);
    }
};

// Builds a dictionary for use as a value inside another; callers wrap it with Box so that it fits
// in a QVariant.
SessionStateDictionaryPtr Nested(std::initializer_list<std::pair<QString, QVariant>> values)
{
    auto d = std::make_shared<SessionStateDictionary>();
    for (const auto& [k, v] : values)
        d->Insert(k, v);
    return d;
}

// Deep, exact comparison: same keys, same value types, same values (NaN equal to NaN, -0 apart
// from 0, date-times with their time spec).
void ExpectSame(const SessionStateDictionary& a, const SessionStateDictionary& b, const QString& where = QStringLiteral("/"))
{
    // A fatal assertion leaves only the current call of this function, so a mismatch in a nested
    // dictionary still lets the outer levels go on comparing.
    ASSERT_EQ(a.Keys(), b.Keys()) << where.toStdString();
    for (const QString& key : a.Keys()) {
        // The trace spells out the route to the value, for example "/nested/deeper/level".
        SCOPED_TRACE((where + key).toStdString());
        const QVariant x = a.Lookup(key), y = b.Lookup(key);
        // Types are compared first because QVariant equality converts between numeric types: an
        // int 1 restored as a 64-bit 1 would otherwise pass.
        ASSERT_EQ(x.metaType(), y.metaType());
        if (auto dx = a.Dictionary(key)) {
            ExpectSame(*dx, *b.Dictionary(key), where + key + QLatin1Char('/'));
        } else if (x.metaType() == QMetaType::fromType<double>()) {
            // Plain equality would reject NaN against NaN and accept -0.0 against 0.0, so both
            // cases are handled apart.
            const double p = x.toDouble(), q = y.toDouble();
            if (std::isnan(p))
                EXPECT_TRUE(std::isnan(q));
            else
                EXPECT_TRUE(p == q && std::signbit(p) == std::signbit(q)) << p << " " << q;
        } else if (x.metaType() == QMetaType::fromType<QDateTime>()) {
            // QDateTime equality compares instants, so 12:00 UTC equals 13:00 at +01:00; the time
            // spec and offset need checks of their own.
            EXPECT_EQ(x.toDateTime(), y.toDateTime());
            EXPECT_EQ(x.toDateTime().timeSpec(), y.toDateTime().timeSpec());
            EXPECT_EQ(x.toDateTime().offsetFromUtc(), y.toDateTime().offsetFromUtc());
        } else if (x.metaType() == QMetaType::fromType<TimeSpan>()) {
            EXPECT_EQ(x.value<TimeSpan>(), y.value<TimeSpan>());
        } else if (x.metaType() == QMetaType::fromType<float>()) {
            EXPECT_EQ(x.value<float>(), y.value<float>());
        } else {
            EXPECT_EQ(x, y);
        }
    }
}

TEST_F(SessionStateTest, EmptyStateRoundTrips)
{
    Await(SuspensionManager::SaveAsync());
    EXPECT_TRUE(QFile::exists(StateFile()));
    // Inserted after the save, so an empty state afterwards shows that restoring replaces the
    // contents and does not merge into them.
    SuspensionManager::SessionState()->Insert(QStringLiteral("stale"), 1);
    Await(SuspensionManager::RestoreAsync());
    EXPECT_EQ(SuspensionManager::SessionState()->Size(), 0);
}

TEST_F(SessionStateTest, EveryValueKindRoundTripsExactly)
{
    auto state = SuspensionManager::SessionState();
    // The strings from here on are ones XML handles badly: markup characters, outer whitespace,
    // control characters that XML 1.0 forbids, a carriage return that parsers normalise away, and
    // a lone surrogate that has no valid UTF-8 form. Keys get the same treatment as values.
    state->Insert(QStringLiteral("currentFolderPath"), QStringLiteral("docs\\2024 <draft> & \"notes\""));
    state->Insert(QStringLiteral("AppFrame"), SessionStateDictionary::Box(Nested({})));
    state->Insert(QStringLiteral("empty"), QString(""));
    state->Insert(QStringLiteral("spaces"), QStringLiteral("  leading and trailing \t\n "));
    state->Insert(QStringLiteral("control"), QStringLiteral("a\x01" "b\r\nc\x1f"));
    state->Insert(QStringLiteral("lone surrogate"), QString(QChar(char16_t(0xD800))) + QStringLiteral("x"));
    state->Insert(QStringLiteral("emoji \U0001F600 key"), QStringLiteral("\u00e4\u00f6\u00fc \U0001F600"));
    state->Insert(QStringLiteral("key\x02with control"), true);
    state->Insert(QStringLiteral("false"), false);
    // The integer limits catch any detour through a narrower or differently signed type.
    state->Insert(QStringLiteral("int"), std::numeric_limits<int>::min());
    state->Insert(QStringLiteral("uint"), std::numeric_limits<uint>::max());
    state->Insert(QStringLiteral("int64"), std::numeric_limits<qlonglong>::min());
    state->Insert(QStringLiteral("uint64"), std::numeric_limits<qulonglong>::max());
    state->Insert(QStringLiteral("float"), QVariant::fromValue(0.1f));
    // The sum is 0.30000000000000004, which needs 17 significant digits to come back as the same
    // double.
    state->Insert(QStringLiteral("double"), 0.1 + 0.2);
    state->Insert(QStringLiteral("tiny"), std::numeric_limits<double>::denorm_min());
    state->Insert(QStringLiteral("negzero"), -0.0);
    state->Insert(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN());
    state->Insert(QStringLiteral("inf"), -std::numeric_limits<double>::infinity());
    state->Insert(QStringLiteral("span"), QVariant::fromValue(TimeSpan(-123456789012345LL)));
    state->Insert(QStringLiteral("utc"), QDateTime(QDate(2026, 12, 26), QTime(17, 30, 5, 123), Qt::UTC));
    // The offset is -18000 seconds, so this covers a negative one; the entries around it cover
    // UTC, local time and a named zone.
    state->Insert(QStringLiteral("offset"), QDateTime(QDate(1999, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, -5 * 3600));
    state->Insert(QStringLiteral("local"), QDateTime(QDate(2020, 6, 1), QTime(12, 0), Qt::LocalTime));
    // Half an hour before Berlin's clocks go forward that night, so the offset is still one hour.
    state->Insert(QStringLiteral("zone"), QDateTime(QDate(2021, 3, 28), QTime(1, 30), QTimeZone("Europe/Berlin")));
    state->Insert(QStringLiteral("null"), QVariant());
    state->Insert(QStringLiteral("nested"),
                  SessionStateDictionary::Box(Nested({{QStringLiteral("level"), 1},
                                                      {QStringLiteral("deeper"), SessionStateDictionary::Box(Nested({
                                                           {QStringLiteral("level"), 2},
                                                           {QStringLiteral("Navigation"), QStringLiteral("{\"format\":1}")},
                                                       }))}})));
    // Keeps the old dictionary alive past the restore, which installs a new object. The inequality
    // check below makes sure the comparison is not of one object with itself.
    const auto saved = SuspensionManager::SessionState();
    Await(SuspensionManager::SaveAsync());
    Await(SuspensionManager::RestoreAsync());
    const auto restored = SuspensionManager::SessionState();
    ASSERT_NE(restored, saved);
    ExpectSame(*saved, *restored);
    // And the file written from the restored state is the same file.
    EXPECT_EQ(SuspensionManager::Serialize(*restored), SuspensionManager::Serialize(*saved));
}

TEST_F(SessionStateTest, ValuesOfOtherTypesFailTheSaveAndKeepTheOldFile)
{
    SuspensionManager::SessionState()->Insert(QStringLiteral("currentFolderPath"), QStringLiteral("old"));
    Await(SuspensionManager::SaveAsync());
    // The raw bytes are kept so that the failed save can be shown to leave the file untouched, not
    // merely readable.
    const QByteArray before = [&] { QFile f(StateFile()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // A string list is not among the value types a save accepts, so this one entry makes the whole
    // save fail.
    SuspensionManager::SessionState()->Insert(QStringLiteral("list"), QStringList{QStringLiteral("a")});
    try {
        Await(SuspensionManager::SaveAsync());
        FAIL() << "saved a value it cannot keep";
    } catch (const SuspensionManagerException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("SuspensionManager failed"));
        // The outer message is the same for a failed save and a failed restore; the cause travels
        // as the inner exception.
        EXPECT_TRUE(e.Inner());
    }
    QFile f(StateFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(SessionStateTest, FailureDuringTheWriteLeavesTheOldFileAndNoTemporary)
{
    SuspensionManager::SessionState()->Insert(QStringLiteral("currentFolderPath"), QStringLiteral("old"));
    Await(SuspensionManager::SaveAsync());
    const QStringList filesBefore = LocalFiles();

    // A long value that differs from "old", so the restore at the end shows which of the two saves
    // the file holds.
    SuspensionManager::SessionState()->Insert(QStringLiteral("currentFolderPath"), QString(4096, QLatin1Char('n')));
    // The hook runs partway through the write and stands in for a full disk; its PlatformError
    // reaches the caller wrapped in a SuspensionManagerException.
    SuspensionManager::SetMidWriteHookForTesting(
        [] { throw platform::PlatformError(platform::hresult::DiskFull, QStringLiteral("No space left on device")); });
    EXPECT_THROW(Await(SuspensionManager::SaveAsync()), SuspensionManagerException);
    // The hook stays set until it is replaced, so it is cleared here to keep it out of later
    // saves.
    SuspensionManager::SetMidWriteHookForTesting({});
    EXPECT_EQ(LocalFiles(), filesBefore);

    Await(SuspensionManager::RestoreAsync());
    EXPECT_EQ(SuspensionManager::SessionState()->Lookup(QStringLiteral("currentFolderPath")), QStringLiteral("old"));
}

// Run in a child process by KilledMidWriteLeavesTheOldFile: starts a save and is killed while
// the new file is half written.
TEST(SessionStateKillChild, SaveThenDie)
{
    // The variable is set only by the parent test. In an ordinary run it is empty and this test
    // skips itself, as it would otherwise kill the whole test process.
    const QString root = qEnvironmentVariable("CALVANE_SESSION_KILL_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "run by KilledMidWriteLeavesTheOldFile";
    ApplicationData::SetRootForTesting(root);
    SuspensionManager::SessionState()->Insert(QStringLiteral("currentFolderPath"), QString(100000, QLatin1Char('x')));
    // SIGKILL cannot be caught, so no destructor or cleanup code runs, unlike with the throwing
    // hook above.
    SuspensionManager::SetMidWriteHookForTesting([] { ::raise(SIGKILL); });
    Await(SuspensionManager::SaveAsync());
    FAIL() << "still alive";
}

TEST_F(SessionStateTest, KilledMidWriteLeavesTheOldFile)
{
    SuspensionManager::SessionState()->Insert(QStringLiteral("currentFolderPath"), QStringLiteral("old"));
    Await(SuspensionManager::SaveAsync());
    // Drops this process's application data object before the child works in the data folder.
    ApplicationData::ResetForTesting();

    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CALVANE_SESSION_KILL_ROOT"), _dir.filePath(QStringLiteral("data")));
    child.setProcessEnvironment(env);
    // Runs this same executable again, filtered down to the one test that kills itself.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SessionStateKillChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // Qt reports death by signal as CrashExit. A child that skipped, or that outlived the save and
    // failed, would exit normally and be caught here.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    Restart();
    Await(SuspensionManager::RestoreAsync());
    EXPECT_EQ(SuspensionManager::SessionState()->Lookup(QStringLiteral("currentFolderPath")), QStringLiteral("old"));
    // The killed save's half-written file is a hidden file beside it, never the state file.
    for (const QString& name : LocalFiles()) {
        if (name != QStringLiteral("_sessionState.xml")) {
            EXPECT_TRUE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
        }
    }
}

TEST_F(SessionStateTest, RestoreWithoutFileFailsAndLeavesAnEmptyState)
{
    // Gives the state some content, so the size of 0 below proves that a failed restore clears it.
    SuspensionManager::SessionState()->Insert(QStringLiteral("x"), 1);
    try {
        Await(SuspensionManager::RestoreAsync());
        FAIL() << "restored from nothing";
    } catch (const SuspensionManagerException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("SuspensionManager failed"));
    }
    EXPECT_EQ(SuspensionManager::SessionState()->Size(), 0);
}

TEST_F(SessionStateTest, MalformedFilesFailTheRestore)
{
    // In order: an empty file, text that is not XML, a number that does not parse, an unknown
    // type, an entry without a key, invalid base64, a wrong root element, an entity declared in a
    // DOCTYPE, and a nested dictionary cut off before its closing tags.
    const char* files[] = {
        "",
        "not xml",
        "<SessionState version=\"1\"><Entry key=\"a\" type=\"Int32\">x</Entry></SessionState>",
        "<SessionState version=\"1\"><Entry key=\"a\" type=\"Gadget\">1</Entry></SessionState>",
        "<SessionState version=\"1\"><Entry type=\"Int32\">1</Entry></SessionState>",
        "<SessionState version=\"1\"><Entry key=\"a\" type=\"String\" encoding=\"base64\">@@@</Entry></SessionState>",
        "<Other/>",
        "<!DOCTYPE x [<!ENTITY e \"boom\">]><SessionState version=\"1\"><Entry key=\"a\" type=\"String\">&e;</Entry></SessionState>",
        "<SessionState version=\"1\"><Entry key=\"a\" type=\"Dictionary\"><Entry key=\"b\" type=\"Int32\">1</Entry>",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        // No save has run in this test, so the folder may not exist yet.
        QDir().mkpath(ApplicationData::Current()->LocalFolder()->Path());
        QFile f(StateFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        EXPECT_THROW(Await(SuspensionManager::RestoreAsync()), SuspensionManagerException);
        // Even the last file, whose inner entry is well formed, must leave nothing behind: a
        // restore takes effect whole or not at all.
        EXPECT_EQ(SuspensionManager::SessionState()->Size(), 0);
    }
}

TEST_F(SessionStateTest, RegisteredFrameOwnsItsDictionaryAndGetsItsNavigationBack)
{
    SuspensionManager::SessionState()->Insert(QStringLiteral("AppFrame"), SessionStateDictionary::Box(Nested({})));
    Await(SuspensionManager::SaveAsync());
    Await(SuspensionManager::RestoreAsync());

    auto frame = std::make_shared<Frame>();
    SuspensionManager::RegisterFrame(frame, QStringLiteral("AppFrame"));
    auto dictionary = SuspensionManager::SessionStateForFrame(frame);
    // This compares pointers: the frame works on the very dictionary stored under its key, so what
    // is written there is part of the next save.
    EXPECT_EQ(dictionary, SuspensionManager::SessionState()->Dictionary(QStringLiteral("AppFrame")));
    EXPECT_EQ(SuspensionManager::SessionStateForFrame(frame), dictionary);
    // The restored dictionary has no "Navigation" entry, so the frame starts with an empty back
    // stack.
    EXPECT_EQ(frame->BackStackDepth(), 0);

    // Registering again, or registering a frame whose state was used, is refused.
    EXPECT_THROW(SuspensionManager::RegisterFrame(frame, QStringLiteral("Other")), platform::PlatformError);
    auto used = std::make_shared<Frame>();
    // Asking for the state of an unregistered frame gives it a dictionary of its own, outside the
    // session state. Registering it afterwards is refused, since it would then have two.
    EXPECT_TRUE(SuspensionManager::SessionStateForFrame(used));
    EXPECT_FALSE(SuspensionManager::SessionState()->HasKey(QStringLiteral("Other")));
    EXPECT_THROW(SuspensionManager::RegisterFrame(used, QStringLiteral("Other")), platform::PlatformError);

    // Unregistering also removes the frame's entry from the session state, so a later save no
    // longer contains it.
    SuspensionManager::UnregisterFrame(frame);
    EXPECT_FALSE(SuspensionManager::SessionState()->HasKey(QStringLiteral("AppFrame")));
}

TEST_F(SessionStateTest, RegisteredFrameTakesItsSavedNavigationState)
{
    auto source = std::make_shared<Frame>();
    // Taken from a real frame, so the string is one that another frame can accept.
    const QString navigation = source->GetNavigationState();
    SuspensionManager::SessionState()->Insert(
        QStringLiteral("AppFrame"), SessionStateDictionary::Box(Nested({{QStringLiteral("Navigation"), navigation}})));
    Await(SuspensionManager::SaveAsync());
    Await(SuspensionManager::RestoreAsync());
    auto frame = std::make_shared<Frame>();
    EXPECT_NO_THROW(SuspensionManager::RegisterFrame(frame, QStringLiteral("AppFrame")));
    // Registering alone applies the saved "Navigation" string; the test never sets it on the frame
    // itself.
    EXPECT_EQ(frame->GetNavigationState(), navigation);
}

TEST_F(SessionStateTest, FrameKeyOfAnotherTypeIsTreatedAsAbsent)
{
    // A restored file whose frame entry is not a dictionary (written by hand, or by another
    // version) must not stop the start.
    SuspensionManager::SessionState()->Insert(QStringLiteral("AppFrame"), QStringLiteral("oops"));
    // An integer under a key that holds a string elsewhere; it saves and restores like any other
    // value, as types belong to values and not to keys.
    SuspensionManager::SessionState()->Insert(QStringLiteral("currentFolderPath"), 42);
    Await(SuspensionManager::SaveAsync());
    Await(SuspensionManager::RestoreAsync());
    auto frame = std::make_shared<Frame>();
    EXPECT_NO_THROW(SuspensionManager::RegisterFrame(frame, QStringLiteral("AppFrame")));
    auto dictionary = SuspensionManager::SessionStateForFrame(frame);
    EXPECT_EQ(dictionary->Size(), 0);
    // The string "oops" has been replaced under the key by the frame's new, empty dictionary, so
    // the frame's state will be saved from now on.
    EXPECT_EQ(SuspensionManager::SessionState()->Dictionary(QStringLiteral("AppFrame")), dictionary);
}

} // namespace
