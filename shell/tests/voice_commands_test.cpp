/*
 * Checks how voice commands are installed, recognized, replaced and announced to a page. An
 * activation reaches the manager either as an arguments object or as separate name, text and
 * properties, and becomes the current command until it is handled or replaced. Installed
 * definitions are shared by the whole process and can supply a missing mode, so the tests depend
 * on them being reset in between. The launch test runs on a fake clock and moves time by hand.
 */
#include "shell/VoiceCommandsManager.h"

#include "platform/threading/Delay.h"
#include "platform/voicecommands/VoiceCommandDefinitionManager.h"
#include "tests/support/TestSupport.h"

#include <QSet>
#include <gtest/gtest.h>
#include <stdexcept>

using platform::threading::FakeTimerSource;
using platform::threading::ScopedTimerSource;
using platform::voicecommands::VoiceCommandDefinitionManager;
using shell::VoiceCommand;
using shell::VoiceCommandsManager;

namespace {

class VoiceCommandsTest : public ::testing::Test {
protected:
    // Each test gets a new manager, but definitions installed by one test would outlive it. The
    // test that first expects "openabout" to be refused would then fail.
    void TearDown() override { VoiceCommandDefinitionManager::ResetForTesting(); }
    VoiceCommandsManager manager;
};

// The shape of the platform's voice-command activation arguments.
struct FakeInterpretation {
    std::map<QString, std::vector<QString>> properties;
    const auto& Properties() const { return properties; }
};
struct FakeResult {
    QString text;
    std::vector<QString> rulePath;
    FakeInterpretation interpretation;
    const QString& Text() const { return text; }
    const std::vector<QString>& RulePath() const { return rulePath; }
    const FakeInterpretation& SemanticInterpretation() const { return interpretation; }
};
// Recognition needs only these accessors, not a particular type. A default FakeArgs has no text,
// an empty rule path and no properties.
struct FakeArgs {
    FakeResult result;
    const FakeResult& Result() const { return result; }
};

TEST_F(VoiceCommandsTest, ShippedDefinitionsCarryEveryPageModeAsTheirName)
{
    ASSERT_TRUE(testsupport::Await(VoiceCommandsManager::InstallVoiceCommandsAsync()));
    EXPECT_TRUE(VoiceCommandDefinitionManager::IgnoredCommands().isEmpty()) << VoiceCommandDefinitionManager::IgnoredCommands().join(QLatin1Char('\n')).toStdString();
    const auto sets = VoiceCommandDefinitionManager::InstalledCommandDefinitions();
    ASSERT_GE(sets.size(), 2u);
    QSet<QString> expected;
    for (const auto& m : VoiceCommandsManager::MainPageModes() + VoiceCommandsManager::ArchivePageModes())
        expected.insert(m);
    // The set counts a mode found in both page lists once, so 23 is the number of distinct modes,
    // not the sum of the two lists.
    EXPECT_EQ(expected.size(), 23);
    for (const auto& [name, set] : sets) {
        SCOPED_TRACE(name.toStdString());
        QSet<QString> modes;
        for (const auto& c : set->Commands()) {
            EXPECT_EQ(c.Name, c.CommandMode());
            EXPECT_FALSE(c.ListenFor.isEmpty());
            modes.insert(c.CommandMode());
        }
        // Equality works both ways: a set fails for a missing mode as well as for one that no page
        // knows.
        EXPECT_EQ(modes, expected);
    }
}

TEST_F(VoiceCommandsTest, ActivationBecomesTheCurrentCommand)
{
    EXPECT_FALSE(manager.CurrentCommand());
    // Both lists hold two entries to show that only the first counts; "inner" and "second" do not
    // reach the command.
    FakeArgs args{{QStringLiteral("Quillet open an archive"), {QStringLiteral("openarchive"), QStringLiteral("inner")},
                   {{{QStringLiteral("commandMode"), {QStringLiteral("openarchive"), QStringLiteral("second")}}}}}};
    EXPECT_TRUE(manager.RecognizeVoiceCommand(args));
    ASSERT_TRUE(manager.CurrentCommand());
    EXPECT_EQ(*manager.CurrentCommand(),
              VoiceCommand(QStringLiteral("openarchive"), QStringLiteral("openarchive"), QStringLiteral("Quillet open an archive")));
    // A second activation replaces a command not handled yet.
    EXPECT_TRUE(manager.RecognizeVoiceCommand(QStringLiteral("selectall"), QStringLiteral("select all"),
                                              {{QStringLiteral("commandMode"), {QStringLiteral("selectall")}}}));
    EXPECT_EQ(manager.CurrentCommand()->CommandMode(), QStringLiteral("selectall"));
    manager.CurrentCommandHandled();
    EXPECT_FALSE(manager.CurrentCommand());
}

TEST_F(VoiceCommandsTest, CommandWithoutAModeIsIgnoredUnlessItsDefinitionHasOne)
{
    // Puts a command in place first, so the refused calls below can be seen to leave it untouched.
    manager.RecognizeVoiceCommand(QStringLiteral("openrecent"), QStringLiteral("recent"),
                                  {{QStringLiteral("commandMode"), {QStringLiteral("openrecent")}}});
    // No mode and no installed definition: nothing changes.
    EXPECT_FALSE(manager.RecognizeVoiceCommand(QStringLiteral("openabout"), QStringLiteral("about"), {}));
    // A mode entry with an empty list counts as no mode.
    EXPECT_FALSE(manager.RecognizeVoiceCommand(QString(), QString(), {{QStringLiteral("commandMode"), {}}}));
    EXPECT_FALSE(manager.RecognizeVoiceCommand(FakeArgs{}));
    EXPECT_EQ(manager.CurrentCommand()->CommandMode(), QStringLiteral("openrecent"));
    // With the definitions installed, the command's own mode stands in.
    ASSERT_TRUE(testsupport::Await(VoiceCommandsManager::InstallVoiceCommandsAsync()));
    EXPECT_TRUE(manager.RecognizeVoiceCommand(QStringLiteral("openabout"), QStringLiteral("about"), {}));
    EXPECT_EQ(manager.CurrentCommand()->CommandMode(), QStringLiteral("openabout"));
    // Installed definitions help only names they contain; an unknown one is still refused.
    EXPECT_FALSE(manager.RecognizeVoiceCommand(QStringLiteral("unknowncommand"), QStringLiteral("?"), {}));
}

TEST_F(VoiceCommandsTest, LaunchTellsThePageHalfASecondLaterAndDropsHandlerFailures)
{
    auto clock = std::make_shared<FakeTimerSource>();
    ScopedTimerSource scope(clock);
    int raised = 0;
    // No command has been recognized in this test, yet the handlers are expected to be called.
    manager.LaunchCurrentCommandEvent([&] { ++raised; });
    manager.LaunchCurrentCommandEvent([&] { throw std::runtime_error("page handler failed"); });
    // Started without awaiting, since the launch waits for a clock that moves only through
    // Advance.
    auto launch = testsupport::Start(manager.LaunchCommand());
    clock->Advance(std::chrono::milliseconds(499));
    // The condition is never true, so this just keeps events running for a while. Without it, a
    // handler called too early might not have run before the check.
    testsupport::SpinUntil([] { return false; }, 50);
    EXPECT_EQ(raised, 0);
    // 499 + 1 reaches exactly 500 milliseconds, the moment the event is due.
    clock->Advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return launch->done; }));
    EXPECT_EQ(raised, 1);
    // The second handler threw, but its exception must not come out through the launch task.
    EXPECT_FALSE(launch->error);
}

} // namespace
