/*
 * Installs voice command definitions from XML, both as text and from a stored file, and checks
 * what the manager keeps, leaves out and refuses. The installed sets are static state of the
 * manager, so each test makes its own installation and the fixture clears it afterwards. Input
 * that cannot be installed throws and leaves the earlier sets as they were.
 */
#include "platform/voicecommands/VoiceCommandDefinitionManager.h"

#include "platform/foundation/Error.h"
#include "platform/storage/StorageFile.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using platform::voicecommands::VoiceCommandDefinitionManager;

namespace {

class VoiceDefinitionsTest : public ::testing::Test {
protected:
    // Google Test calls this even after a failed ASSERT has ended the test body, so installed sets
    // do not leak into the next test.
    void TearDown() override { VoiceCommandDefinitionManager::ResetForTesting(); }
};

// One phrase is not ASCII, so the text is decoded with fromUtf8 when passed as a string and
// written byte for byte when it goes into a file.
const char* Definitions = R"(<?xml version="1.0" encoding="utf-8"?>
<VoiceCommands>
  <CommandSet xml:lang="en-US" Name="Set_en">
    <AppName>Quillet</AppName>
    <Command Name="openarchive">
      <Example>open an archive</Example>
      <ListenFor>open [an] archive</ListenFor>
      <ListenFor>open a file</ListenFor>
      <Feedback>Opening</Feedback>
      <SemanticProperty Name="commandMode" Value="openarchive"/>
      <Navigate/>
    </Command>
    <Command Name="nomode">
      <ListenFor>do something</ListenFor>
      <Navigate/>
    </Command>
    <Command Name="emptymode">
      <SemanticProperty Name="commandMode" Value=""/>
    </Command>
    <Command>
      <SemanticProperty Name="commandMode" Value="nameless"/>
    </Command>
    <Command Name="openarchive">
      <SemanticProperty Name="commandMode" Value="twice"/>
    </Command>
  </CommandSet>
  <CommandSet xml:lang="de-DE" Name="Set_de">
    <Command Name="openarchive">
      <ListenFor>Archiv öffnen</ListenFor>
      <SemanticProperty Name="commandMode" Value="openarchive"/>
      <SemanticProperty Name="other" Value="x"/>
    </Command>
  </CommandSet>
  <CommandSet xml:lang="fr-FR" Name="Set_fr">
    <Command Name="nomode"/>
  </CommandSet>
</VoiceCommands>)";

TEST_F(VoiceDefinitionsTest, CommandsWithoutAModeAreLeftOut)
{
    const auto report = VoiceCommandDefinitionManager::InstallCommandDefinitions(QString::fromUtf8(Definitions));
    const auto installed = VoiceCommandDefinitionManager::InstalledCommandDefinitions();
    // Three sets go in and two stay: the French one has a single command without a mode, so
    // nothing of it is left to install.
    ASSERT_EQ(installed.size(), 2u);
    const auto& en = installed.at(QStringLiteral("Set_en"));
    EXPECT_EQ(en->Language(), QStringLiteral("en-US"));
    EXPECT_EQ(en->AppName(), QStringLiteral("Quillet"));
    // Five commands shrink to one. Of the two named openarchive the first wins, which is why the
    // mode below is not "twice".
    ASSERT_EQ(en->Commands().size(), 1u);
    const auto& open = en->Commands().front();
    EXPECT_EQ(open.CommandMode(), QStringLiteral("openarchive"));
    EXPECT_EQ(open.ListenFor, (QStringList{"open [an] archive", "open a file"}));
    EXPECT_EQ(open.Feedback, QStringLiteral("Opening"));
    // A property holds a list of values, so even a single one is compared as a vector.
    EXPECT_EQ(installed.at(QStringLiteral("Set_de"))->Commands().front().Properties.at(QStringLiteral("other")),
              std::vector<QString>{QStringLiteral("x")});
    // nomode, emptymode, the nameless one, the second openarchive and the empty French set.
    EXPECT_EQ(report.Ignored.size(), 6);
    // The manager keeps the list after the install, so it can be asked for without the report.
    EXPECT_EQ(VoiceCommandDefinitionManager::IgnoredCommands(), report.Ignored);
    EXPECT_TRUE(VoiceCommandDefinitionManager::FindCommand(QStringLiteral("openarchive")));
    EXPECT_FALSE(VoiceCommandDefinitionManager::FindCommand(QStringLiteral("nomode")));
}

TEST_F(VoiceDefinitionsTest, BrokenFilesLeaveTheInstalledDefinitions)
{
    // A good installation comes first, so that a failing one has something it could damage.
    VoiceCommandDefinitionManager::InstallCommandDefinitions(QString::fromUtf8(Definitions));
    // In order: empty text, elements left open, a wrong root, a well-formed set with no usable
    // command, and a document type that declares an entity.
    const char* broken[] = {
        "",
        "<VoiceCommands><CommandSet Name=\"a\">",
        "<Other/>",
        "<VoiceCommands><CommandSet Name=\"a\"><Command Name=\"x\"/></CommandSet></VoiceCommands>",
        "<!DOCTYPE VoiceCommands [<!ENTITY e \"x\">]><VoiceCommands/>",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        EXPECT_THROW(VoiceCommandDefinitionManager::InstallCommandDefinitions(QString::fromUtf8(text)), platform::PlatformError);
        // Checked after each text, so a half-done replacement is pinned to the text that caused
        // it.
        EXPECT_EQ(VoiceCommandDefinitionManager::InstalledCommandDefinitions().size(), 2u);
    }
}

TEST_F(VoiceDefinitionsTest, InstallsFromAFile)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("vcd.xml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Definitions);
    // Closed first, so that the whole text is on disk when it is read back.
    f.close();
    auto file = platform::storage::StorageFile::GetFileFromPath(f.fileName());
    testsupport::Await(VoiceCommandDefinitionManager::InstallCommandDefinitionsFromStorageFileAsync(file));
    EXPECT_EQ(VoiceCommandDefinitionManager::InstalledCommandDefinitions().size(), 2u);
    // Call and await both sit inside the macro, so the exception counts whether it is thrown at
    // once or while awaiting.
    EXPECT_THROW(testsupport::Await(VoiceCommandDefinitionManager::InstallCommandDefinitionsFromStorageFileAsync(nullptr)),
                 platform::ArgumentException);
}

} // namespace
