#pragma once
// One activation as it travels: read from a command line, carried from a second start to the
// running instance as a small JSON message, and turned into the argument object on arrival.
#include "platform/appmodel/Activation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class QCommandLineParser;

namespace platform::appmodel {

struct ActivationRequest {
    activation::ActivationKind kind = activation::ActivationKind::Launch;
    QString arguments;        // Launch
    QStringList files;        // File: absolute paths
    QString queryText;        // Search
    QString language;         // Search: the query's language tag
    QString voiceText;        // VoiceCommand: the recognised words
    QStringList voiceRulePath;
    std::map<QString, std::vector<QString>> voiceProperties;

    static ActivationRequest Launch(QString arguments);
    static ActivationRequest Files(const QStringList& paths, const QString& workingDirectory);
    static ActivationRequest Search(QString queryText);
    static ActivationRequest VoiceCommand(QString commandName, QString text,
                                          std::map<QString, std::vector<QString>> properties = {});

    // The message a second start sends.
    QByteArray ToJson() const;
    // The request in `json`, or nothing when it is not a well-formed request of a known kind
    // (wrong types, relative or empty file paths, oversized fields).
    static std::optional<ActivationRequest> FromJson(const QByteArray& json);

    // The argument object for this request. Paths that are neither a file nor a folder now are
    // left out (with a warning), as the desktop only hands over items that exist.
    activation::IActivatedEventArgsPtr MakeArgs(activation::ApplicationExecutionState previous) const;

    // The command line's activation options: "--task NAME" (launch arguments), "--search TEXT",
    // "--voice-command NAME" with "--voice-text TEXT" and "--voice-property KEY=VALUE", and the
    // files as positional arguments.
    static void AddCommandLineOptions(QCommandLineParser& parser);
    // The request the parsed command line asks for: files first, then a search, a voice command,
    // else a launch. Relative file names are taken from `workingDirectory`.
    static ActivationRequest FromCommandLine(const QCommandLineParser& parser, const QString& workingDirectory);
};

} // namespace platform::appmodel
