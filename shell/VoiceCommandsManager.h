#pragma once
// Voice commands: a voice activation becomes the current command, and shortly after every
// activation the page on screen is told (LaunchCurrentCommandEvent) so that it can act on the
// command's mode and mark it handled. A recognition without a "commandMode" takes the mode of
// the installed command of that name; one that has none either is ignored.
#include "platform/foundation/Event.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

namespace shell {

class VoiceCommand {
public:
    VoiceCommand(QString voiceCommandName, QString commandMode, QString textSpoken)
        : _name(std::move(voiceCommandName)), _mode(std::move(commandMode)), _text(std::move(textSpoken))
    {
    }
    const QString& VoiceCommandName() const noexcept { return _name; }
    const QString& CommandMode() const noexcept { return _mode; }
    const QString& TextSpoken() const noexcept { return _text; }
    friend bool operator==(const VoiceCommand&, const VoiceCommand&) = default;

private:
    QString _name, _mode, _text;
};

class VoiceCommandsManager {
public:
    using Properties = std::map<QString, std::vector<QString>>;

    // The package file the definitions come from.
    static inline const QString DefinitionsUri = QStringLiteral("ms-appx:///Data/VoiceCommands.xml");
    // The modes the main page and the archive pages act on.
    static const QStringList& MainPageModes();
    static const QStringList& ArchivePageModes();

    VoiceCommandsManager() = default;

    // Raised, without sender or data, 500 ms after every activation (LaunchCommand).
    platform::Event<> LaunchCurrentCommandEvent;

    // The command waiting to be handled.
    const std::optional<VoiceCommand>& CurrentCommand() const { return _current; }

    // Makes the recognised command current, replacing one not handled yet: name = the rule
    // path's first entry, mode = the first value of "commandMode". Answers false (and changes
    // nothing) when no mode can be found.
    bool RecognizeVoiceCommand(const QString& commandName, const QString& textSpoken, const Properties& properties);
    // The same from a voice-command activation's arguments (anything with Result() giving
    // Text(), RulePath() and SemanticInterpretation().Properties()).
    template <typename ActivatedEventArgs>
    bool RecognizeVoiceCommand(const ActivatedEventArgs& args)
    {
        const auto& result = args.Result();
        const auto& path = result.RulePath();
        return RecognizeVoiceCommand(path.empty() ? QString() : QString(path.front()), result.Text(),
                                     result.SemanticInterpretation().Properties());
    }

    // Waits 500 ms, then raises LaunchCurrentCommandEvent; failures, also of the handlers, are
    // logged and dropped.
    QCoro::Task<void> LaunchCommand();
    void CurrentCommandHandled() { _current.reset(); }

    // Installs the package's definitions file and checks it; answers whether it was installed.
    // Never fails: a missing or broken file is logged.
    static QCoro::Task<bool> InstallVoiceCommandsAsync();

private:
    static QString SemanticInterpretation(const QString& interpretationKey, const Properties& properties);
    std::optional<VoiceCommand> _current;
};

} // namespace shell
