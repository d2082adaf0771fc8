#pragma once
// How the application was started or handed work: launch (with its arguments), files opened with
// it, a search query, a voice command. Each activation is one argument object naming its kind and
// the state the application was in before it (read from the execution-state marker at start).
#include "platform/storage/StorageItem.h"

#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace platform::speechrecognition {

// The properties a voice command's grammar attached to the recognised phrase, each with its
// values in order ("commandMode" -> {"voice"}).
class SpeechRecognitionSemanticInterpretation {
public:
    using PropertyMap = std::map<QString, std::vector<QString>>;
    SpeechRecognitionSemanticInterpretation() = default;
    explicit SpeechRecognitionSemanticInterpretation(PropertyMap properties) : _properties(std::move(properties)) {}
    const PropertyMap& Properties() const noexcept { return _properties; }

private:
    PropertyMap _properties;
};

class SpeechRecognitionResult {
public:
    SpeechRecognitionResult(QString text, std::vector<QString> rulePath, SpeechRecognitionSemanticInterpretation interpretation)
        : _text(std::move(text)), _rulePath(std::move(rulePath)), _interpretation(std::move(interpretation))
    {
    }
    // The recognised words.
    const QString& Text() const noexcept { return _text; }
    // The rules that matched, outermost first: the first entry names the command.
    const std::vector<QString>& RulePath() const noexcept { return _rulePath; }
    const SpeechRecognitionSemanticInterpretation& SemanticInterpretation() const noexcept { return _interpretation; }

private:
    QString _text;
    std::vector<QString> _rulePath;
    SpeechRecognitionSemanticInterpretation _interpretation;
};

} // namespace platform::speechrecognition

namespace platform::appmodel::activation {

enum class ActivationKind { Launch = 0, Search = 1, File = 3, VoiceCommand = 16 };

enum class ApplicationExecutionState { NotRunning = 0, Running = 1, Suspended = 2, Terminated = 3, ClosedByUser = 4 };

class IActivatedEventArgs {
public:
    virtual ~IActivatedEventArgs() = default;
    virtual ActivationKind Kind() const noexcept = 0;
    ApplicationExecutionState PreviousExecutionState() const noexcept { return _previous; }

protected:
    explicit IActivatedEventArgs(ApplicationExecutionState previous) : _previous(previous) {}

private:
    ApplicationExecutionState _previous;
};

using IActivatedEventArgsPtr = std::shared_ptr<IActivatedEventArgs>;

class LaunchActivatedEventArgs final : public IActivatedEventArgs {
public:
    LaunchActivatedEventArgs(QString arguments, ApplicationExecutionState previous)
        : IActivatedEventArgs(previous), _arguments(std::move(arguments))
    {
    }
    ActivationKind Kind() const noexcept override { return ActivationKind::Launch; }
    // The launch arguments ("OpenArchive" from a desktop-entry action), empty for a plain start.
    const QString& Arguments() const noexcept { return _arguments; }
    // The application's own tile: this desktop has no other.
    QString TileId() const { return QStringLiteral("App"); }

private:
    QString _arguments;
};

class FileActivatedEventArgs final : public IActivatedEventArgs {
public:
    FileActivatedEventArgs(std::vector<storage::IStorageItemPtr> files, ApplicationExecutionState previous)
        : IActivatedEventArgs(previous), _files(std::move(files))
    {
    }
    ActivationKind Kind() const noexcept override { return ActivationKind::File; }
    // The files (and folders) opened with the application, in the order given.
    const std::vector<storage::IStorageItemPtr>& Files() const noexcept { return _files; }
    QString Verb() const { return QStringLiteral("open"); }

private:
    std::vector<storage::IStorageItemPtr> _files;
};

class SearchActivatedEventArgs final : public IActivatedEventArgs {
public:
    SearchActivatedEventArgs(QString queryText, QString language, ApplicationExecutionState previous)
        : IActivatedEventArgs(previous), _queryText(std::move(queryText)), _language(std::move(language))
    {
    }
    ActivationKind Kind() const noexcept override { return ActivationKind::Search; }
    const QString& QueryText() const noexcept { return _queryText; }
    // The language tag of the query ("en-US").
    const QString& Language() const noexcept { return _language; }

private:
    QString _queryText;
    QString _language;
};

class VoiceCommandActivatedEventArgs final : public IActivatedEventArgs {
public:
    VoiceCommandActivatedEventArgs(speechrecognition::SpeechRecognitionResult result, ApplicationExecutionState previous)
        : IActivatedEventArgs(previous), _result(std::move(result))
    {
    }
    ActivationKind Kind() const noexcept override { return ActivationKind::VoiceCommand; }
    const speechrecognition::SpeechRecognitionResult& Result() const noexcept { return _result; }

private:
    speechrecognition::SpeechRecognitionResult _result;
};

} // namespace platform::appmodel::activation
