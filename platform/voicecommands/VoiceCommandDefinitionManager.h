#pragma once
// The voice-command definitions of the application. This desktop has no voice assistant: a
// voice command arrives as an activation (a second start with --voice-command), and the
// definitions say which commands exist. Installing reads the definitions file with the XML DOM
// and keeps, per command set, every command that carries the semantic property "commandMode";
// a command without one (or without a name) is left out and logged, never an error. The
// installed definitions live for the process; the application installs them at every start.
//
//   <VoiceCommands>
//     <CommandSet xml:lang="en-US" Name="CalvaneCommands_en-US">
//       <AppName>Quillet</AppName>
//       <Command Name="openarchive">
//         <Example>open an archive</Example>
//         <ListenFor>open [an] archive</ListenFor>
//         <Feedback>Opening an archive</Feedback>
//         <SemanticProperty Name="commandMode" Value="openarchive"/>
//         <Navigate/>
//       </Command>
//     </CommandSet>
//   </VoiceCommands>
#include "platform/storage/StorageFile.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

namespace platform::voicecommands {

struct VoiceCommandInfo {
    QString Name;
    QString Example;
    QStringList ListenFor;
    QString Feedback;
    // The semantic properties with their values in order.
    std::map<QString, std::vector<QString>> Properties;
    // The first value of "commandMode".
    QString CommandMode() const;
};

class VoiceCommandDefinition {
public:
    VoiceCommandDefinition(QString name, QString language, QString appName, std::vector<VoiceCommandInfo> commands);
    const QString& Name() const noexcept { return _name; }
    const QString& Language() const noexcept { return _language; }
    const QString& AppName() const noexcept { return _appName; }
    const std::vector<VoiceCommandInfo>& Commands() const noexcept { return _commands; }
    const VoiceCommandInfo* Find(const QString& commandName) const;

private:
    QString _name, _language, _appName;
    std::vector<VoiceCommandInfo> _commands;
};

using VoiceCommandDefinitionPtr = std::shared_ptr<const VoiceCommandDefinition>;

// What one installation read: the sets kept and the commands left out ("set/command: why").
struct VoiceCommandInstallReport {
    std::vector<VoiceCommandDefinitionPtr> Definitions;
    QStringList Ignored;
};

class VoiceCommandDefinitionManager {
public:
    // Reads and installs the definitions file, replacing what was installed. A file that is not
    // well-formed XML, has no <VoiceCommands> root or no usable command raises PlatformError and
    // leaves the installed definitions as they were.
    static QCoro::Task<void> InstallCommandDefinitionsFromStorageFileAsync(storage::StorageFilePtr file);
    // The same from the text of a definitions file; answers what was read.
    static VoiceCommandInstallReport InstallCommandDefinitions(const QString& xml);

    // The installed command sets by name.
    static std::map<QString, VoiceCommandDefinitionPtr> InstalledCommandDefinitions();
    // The installed command of that name (first in set name order); none when there is none.
    static std::optional<VoiceCommandInfo> FindCommand(const QString& commandName);
    // The commands the last installation left out.
    static QStringList IgnoredCommands();

    static void ResetForTesting();
};

} // namespace platform::voicecommands
