/*
 * Turns a recognised phrase into the current command and later signals that it is waiting.
 * RecognizeVoiceCommand fills _current, LaunchCommand raises the event, and a handler reads the
 * command and clears it with CurrentCommandHandled. Nothing here ties the two steps together: the
 * event is raised even with no current command, so handlers must check.
 */
#include "shell/VoiceCommandsManager.h"

#include "platform/storage/StorageFile.h"
#include "platform/threading/Delay.h"
#include "platform/voicecommands/VoiceCommandDefinitionManager.h"

#include <QDebug>
#include <QUrl>
#include <chrono>

namespace shell {

using platform::voicecommands::VoiceCommandDefinitionManager;

const QStringList& VoiceCommandsManager::MainPageModes()
{
    static const QStringList modes{"openarchive", "createarchive", "openrecent",  "closerecent",
                                   "openpersonalization", "closepersonalization", "openabout", "closeabout"};
    return modes;
}

const QStringList& VoiceCommandsManager::ArchivePageModes()
{
    static const QStringList modes{"extractall",         "extractselected",     "selectall",        "clearselection",
                                   "sharearchive",       "shareselected",       "addfile",          "addfolder",
                                   "pastefromclipboard", "copytoclipboard",     "deleteselected",   "opencompressoptions",
                                   "closecompressoptions", "enableencryption",  "disableencryption"};
    return modes;
}

QString VoiceCommandsManager::SemanticInterpretation(const QString& interpretationKey, const Properties& properties)
{
    // A missing key and a key without values both give an empty string. Only the first value
    // counts, trimmed: {" openabout ", "x"} gives "openabout", and a value of blanks counts as no
    // mode.
    const auto it = properties.find(interpretationKey);
    return it == properties.end() || it->second.empty() ? QString() : it->second.front().trimmed();
}

bool VoiceCommandsManager::RecognizeVoiceCommand(const QString& commandName, const QString& textSpoken, const Properties& properties)
{
    QString mode = SemanticInterpretation(QStringLiteral("commandMode"), properties);
    if (mode.isEmpty()) {
        // The mode spoken with the phrase wins; the installed definition is consulted only when
        // that one is empty.
        if (const auto installed = VoiceCommandDefinitionManager::FindCommand(commandName))
            mode = installed->CommandMode();
    }
    if (mode.isEmpty()) {
        qWarning() << "voice commands: ignored" << commandName << "without a command mode";
        return false;
    }
    // Reached only with a mode, so a stored command has one that is not empty.
    _current.emplace(commandName, mode, textSpoken);
    return true;
}

QCoro::Task<void> VoiceCommandsManager::LaunchCommand()
{
    try {
        auto wait = platform::threading::Delay(std::chrono::milliseconds(500));
        co_await std::move(wait);
        LaunchCurrentCommandEvent.Raise();
    } catch (const std::exception& e) {
        qWarning() << "voice commands: the launch failed:" << e.what();
    } catch (...) {
        qWarning() << "voice commands: the launch failed";
    }
}

QCoro::Task<bool> VoiceCommandsManager::InstallVoiceCommandsAsync()
{
    try {
        // An exception from either the lookup or the install skips co_return true and ends, after
        // logging, at co_return false.
        auto get = platform::storage::StorageFile::GetFileFromApplicationUriAsync(QUrl(DefinitionsUri));
        auto file = co_await std::move(get);
        auto install = VoiceCommandDefinitionManager::InstallCommandDefinitionsFromStorageFileAsync(file);
        co_await std::move(install);
        co_return true;
    } catch (const std::exception& e) {
        qWarning() << "voice commands: the definitions were not installed:" << e.what();
    } catch (...) {
        qWarning() << "voice commands: the definitions were not installed";
    }
    co_return false;
}

} // namespace shell
