/*
 * Presents the compression and encryption settings of an archive as named properties for a bound
 * user interface. Getters ask the archive for its options and its compressor description on each
 * call, and setters write to those same options after checking what the format supports. Choices
 * appear as localized texts, which the key tables turn into enum values and back. Switching
 * encryption is the exception to direct writes: it awaits a callback, whose answer is what gets
 * stored. Change notifications are raised by hand, so a setter has to name the dependent
 * properties as well.
 */
#include "archive_ops/CompressionOptions.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <utility>

namespace archive_ops {

using vestrel::CompressionLevel;
using vestrel::CompressionMethod;
using vestrel::EncryptionMethod;

namespace {

// The engine archive object as the model sees it.
class ArchiveSettings final : public ICompressionSettings {
public:
    // The archive may be null. The overrides then answer with a default description, null options
    // and false.
    explicit ArchiveSettings(vestrel::ArchivePtr archive) : _archive(std::move(archive)) {}
    vestrel::CompressorDescription CompressionDescription() const override
    {
        return _archive ? _archive->CompressionDescription() : vestrel::CompressorDescription{};
    }
    vestrel::CompressionOptionsPtr Options() const override { return _archive ? _archive->Options() : nullptr; }
    bool HeadersEncrypted() const override { return _archive && _archive->HeadersEncrypted(); }

private:
    vestrel::ArchivePtr _archive;
};

// Ties an enum value to the resource key of its display text. The text itself is looked up at each
// conversion.
template <typename T>
struct TextKey {
    T value;
    const char* key;
};

// The order of these tables is the order a text is matched in when converted back to a value.
constexpr std::array<TextKey<CompressionMethod>, 6> MethodKeys{{
    {CompressionMethod::Deflate, "DeflateCompressionMethod"},
    {CompressionMethod::Deflate64, "Deflate64CompressionMethod"},
    {CompressionMethod::BZip2, "BZip2CompressionMethod"},
    {CompressionMethod::LZMA, "LZMACompressionMethod"},
    {CompressionMethod::LZMA2, "LZMA2CompressionMethod"},
    {CompressionMethod::PPMd, "PPMdCompressionMethod"},
}};
// Used for a value outside the table: CompressionMethod::Undefined, for example, is shown with the
// Deflate text.
constexpr const char* DefaultMethodKey = "DeflateCompressionMethod";

constexpr std::array<TextKey<CompressionLevel>, 6> LevelKeys{{
    {CompressionLevel::Store, "StoreCompressionLevel"},
    {CompressionLevel::Fastest, "FastestCompressionLevel"},
    {CompressionLevel::Fast, "FastCompressionLevel"},
    {CompressionLevel::Normal, "NormalCompressionLevel"},
    {CompressionLevel::Maximum, "MaximumCompressionLevel"},
    {CompressionLevel::Ultra, "UltraCompressionLevel"},
}};
// A level outside the table, such as Undefined, is shown with the Store text.
constexpr const char* DefaultLevelKey = "StoreCompressionLevel";

constexpr std::array<TextKey<EncryptionMethod>, 2> EncryptionKeys{{
    {EncryptionMethod::ZipCrypto, "ZipCryptoEncryptionMethod"},
    {EncryptionMethod::Aes256, "AES256EncryptionMethod"},
}};
// An encryption method outside the table, such as Undefined, is shown with the AES256 text.
constexpr const char* DefaultEncryptionKey = "AES256EncryptionMethod";

// Scans the table for the value and falls back to the default key, so a text is looked up even for
// a value the table lacks. The fallback affects only the display; the stored value is not changed.
template <typename T, size_t N>
QString TextOf(const ResourceTexts& loader, const std::array<TextKey<T>, N>& table, const char* defaultKey, T value)
{
    for (const auto& entry : table)
        if (entry.value == value)
            return loader.GetString(QString::fromLatin1(entry.key));
    return loader.GetString(QString::fromLatin1(defaultKey));
}

// The reverse of TextOf. It compares localized texts, so the text has to come from the same
// resources as the ones loaded here. An unknown text gives back the current value, which turns the
// setter that called it into a harmless rewrite.
template <typename T, size_t N>
T ValueOf(const ResourceTexts& loader, const std::array<TextKey<T>, N>& table, const QString& text, T current)
{
    for (const auto& entry : table)
        if (loader.GetString(QString::fromLatin1(entry.key)) == text)
            return entry.value;
    return current;
}

template <typename T>
bool Contains(const std::vector<T>& list, T value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// Wraps the engine archive in the adapter and delegates. A null archive is accepted, since the
// adapter handles it.
CompressionOptions::CompressionOptions(vestrel::ArchivePtr archiveObject, SetEncryptionCallback setEncryption,
                                       ErrorCallback onError)
    : CompressionOptions(std::make_shared<ArchiveSettings>(std::move(archiveObject)), std::move(setEncryption),
                         std::move(onError))
{
}

// A null settings object is replaced by an adapter without an archive, so _archiveObject is not
// null after construction and the other members use it without a check.
CompressionOptions::CompressionOptions(ICompressionSettingsPtr archive, SetEncryptionCallback setEncryption,
                                       ErrorCallback onError)
    : _loader(),
      _archiveObject(archive ? std::move(archive) : std::make_shared<ArchiveSettings>(nullptr)),
      _setEncryption(std::move(setEncryption)),
      _onError(std::move(onError))
{
}

void CompressionOptions::OnPropertyChanged(const QString& propertyName)
{
    PropertyChanged.Raise(this, platform::xaml::data::PropertyChangedEventArgs(propertyName));
}

namespace {
// A missing list becomes an invalid QVariant, which a binding can tell apart from a valid but
// empty list.
QVariant ListValue(const std::optional<QStringList>& list)
{
    return list ? QVariant(*list) : QVariant();
}
} // namespace

QVariant CompressionOptions::GetPropertyValue(const QString& name) const
{
    using Getter = QVariant (*)(const CompressionOptions&);
    // Built once, on the first call. The lambdas capture nothing and so convert to plain function
    // pointers, with the object passed in as an argument.
    static const QHash<QString, Getter> getters{
        {QStringLiteral("IsSolidArchive"), [](const CompressionOptions& m) { return QVariant(m.IsSolidArchive()); }},
        {QStringLiteral("IsSolidArchiveAvaliable"),
         [](const CompressionOptions& m) { return QVariant(m.IsSolidArchiveAvaliable()); }},
        {QStringLiteral("IsEncryptionEnabled"),
         [](const CompressionOptions& m) { return QVariant(m.IsEncryptionEnabled()); }},
        {QStringLiteral("IsEncryptionAvaliable"),
         [](const CompressionOptions& m) { return QVariant(m.IsEncryptionAvaliable()); }},
        {QStringLiteral("CanChangeEncryption"),
         [](const CompressionOptions& m) { return QVariant(m.CanChangeEncryption()); }},
        {QStringLiteral("IsUnicodePasswordAllowed"),
         [](const CompressionOptions& m) { return QVariant(m.IsUnicodePasswordAllowed()); }},
        {QStringLiteral("IsNamesEncryptionEnabled"),
         [](const CompressionOptions& m) { return QVariant(m.IsNamesEncryptionEnabled()); }},
        {QStringLiteral("IsNamesEncryptionAvaliable"),
         [](const CompressionOptions& m) { return QVariant(m.IsNamesEncryptionAvaliable()); }},
        {QStringLiteral("CompressionMethods"), [](const CompressionOptions& m) { return ListValue(m.CompressionMethods()); }},
        {QStringLiteral("IsCompressionMethodsAvaliable"),
         [](const CompressionOptions& m) { return QVariant(m.IsCompressionMethodsAvaliable()); }},
        {QStringLiteral("IsCompressionMethodsEnabled"),
         [](const CompressionOptions& m) { return QVariant(m.IsCompressionMethodsEnabled()); }},
        {QStringLiteral("CompressionLevels"), [](const CompressionOptions& m) { return ListValue(m.CompressionLevels()); }},
        {QStringLiteral("IsCompressionLevelsAvaliable"),
         [](const CompressionOptions& m) { return QVariant(m.IsCompressionLevelsAvaliable()); }},
        {QStringLiteral("EncryptionMethods"), [](const CompressionOptions& m) { return ListValue(m.EncryptionMethods()); }},
        {QStringLiteral("CompressionMethod"),
         [](const CompressionOptions& m) { return QVariant(static_cast<int>(m.CompressionMethod())); }},
        {QStringLiteral("CompressionLevel"),
         [](const CompressionOptions& m) { return QVariant(static_cast<int>(m.CompressionLevel())); }},
        {QStringLiteral("EncryptionMethod"),
         [](const CompressionOptions& m) { return QVariant(static_cast<int>(m.EncryptionMethod())); }},
        {QStringLiteral("SelectedCompressionMethod"),
         [](const CompressionOptions& m) { return QVariant(m.SelectedCompressionMethod()); }},
        {QStringLiteral("SelectedCompressionLevel"),
         [](const CompressionOptions& m) { return QVariant(m.SelectedCompressionLevel()); }},
        {QStringLiteral("SelectedEncryptionMethod"),
         [](const CompressionOptions& m) { return QVariant(m.SelectedEncryptionMethod()); }},
    };
    // An unknown name yields a null pointer from the hash, and the caller then gets an invalid
    // QVariant.
    const auto getter = getters.value(name);
    return getter ? getter(*this) : QVariant();
}

// The result says whether the name can be written, not whether the value was accepted. Setting
// IsSolidArchive for a format without solid compression returns true although the setter ignores
// it. The enum properties, such as CompressionMethod, can be read by name but not written here.
bool CompressionOptions::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("IsSolidArchive"))
        IsSolidArchive(value.toBool());
    else if (name == QLatin1String("IsEncryptionEnabled"))
        IsEncryptionEnabled(value.toBool());
    else if (name == QLatin1String("IsNamesEncryptionEnabled"))
        IsNamesEncryptionEnabled(value.toBool());
    else if (name == QLatin1String("SelectedCompressionMethod"))
        SelectedCompressionMethod(value.toString());
    else if (name == QLatin1String("SelectedCompressionLevel"))
        SelectedCompressionLevel(value.toString());
    else if (name == QLatin1String("SelectedEncryptionMethod"))
        SelectedEncryptionMethod(value.toString());
    else
        return false;
    return true;
}

vestrel::CompressionOptionsPtr CompressionOptions::Options() const
{
    return _archiveObject->Options();
}

vestrel::CompressorDescription CompressionOptions::Description() const
{
    return _archiveObject->CompressionDescription();
}

// Without options the answer is false, as in the other boolean getters that read them.
bool CompressionOptions::IsSolidArchive() const
{
    auto options = Options();
    return options && options->Solid();
}

void CompressionOptions::IsSolidArchive(bool value)
{
    auto options = Options();
    if (!options || !IsSolidArchiveAvaliable())
        return;
    // Written and announced even when the value is the same as before.
    options->Solid(value);
    OnPropertyChanged(QStringLiteral("IsSolidArchive"));
}

bool CompressionOptions::IsSolidArchiveAvaliable() const
{
    return Description().SupportsSolidCompression();
}

bool CompressionOptions::IsEncryptionEnabled() const
{
    auto options = Options();
    return options && options->Encrypt();
}

// Only starts the switch. The getter may go on returning the old value until the callback has
// answered.
void CompressionOptions::IsEncryptionEnabled(bool value)
{
    SetEncryption(value);
}

bool CompressionOptions::IsEncryptionAvaliable() const
{
    return Description().SupportsEncryption();
}

// An archive whose headers are already encrypted does not let the user change the encryption
// setting.
bool CompressionOptions::CanChangeEncryption() const
{
    return !_archiveObject->HeadersEncrypted();
}

bool CompressionOptions::IsUnicodePasswordAllowed() const
{
    return Description().SupportsUnicodePassword();
}

bool CompressionOptions::IsNamesEncryptionEnabled() const
{
    auto options = Options();
    return options && options->EncryptHeader();
}

void CompressionOptions::IsNamesEncryptionEnabled(bool value)
{
    auto options = Options();
    // Names encryption depends on content encryption: while Encrypt is off the request is dropped
    // in either direction, and no notification is raised.
    if (!options || !IsNamesEncryptionAvaliable())
        return;
    options->EncryptHeader(value);
    OnPropertyChanged(QStringLiteral("IsNamesEncryptionEnabled"));
}

// Depends on the current Encrypt flag as well as on the format, which is why SetEncryptionAsync
// announces this property too.
bool CompressionOptions::IsNamesEncryptionAvaliable() const
{
    auto options = Options();
    return Description().SupportsHeaderEncryption() && options && options->Encrypt();
}

// Gives no list, rather than an empty one, while the method choice is disabled, for instance at
// the Store level.
std::optional<QStringList> CompressionOptions::CompressionMethods() const
{
    if (!IsCompressionMethodsEnabled())
        return std::nullopt;
    // Held in a local for the length of the loop. Looping directly over Description().Methods()
    // could leave a reference into a temporary that is already destroyed.
    const auto description = Description();
    QStringList texts;
    for (auto method : description.Methods())
        texts.append(GetCompressionMethod(method));
    return texts;
}

bool CompressionOptions::IsCompressionMethodsAvaliable() const
{
    return Description().HasMethods();
}

// Store keeps the data uncompressed, so a method has no meaning there. For a format with levels,
// going from Store to Normal turns this from false to true; SelectedCompressionLevel announces
// that change.
bool CompressionOptions::IsCompressionMethodsEnabled() const
{
    return Description().HasLevels() && CompressionLevel() != vestrel::CompressionLevel::Store;
}

std::optional<QStringList> CompressionOptions::CompressionLevels() const
{
    const auto description = Description();
    if (!description.HasLevels())
        return std::nullopt;
    QStringList texts;
    for (auto level : description.Levels())
        texts.append(GetCompressionLevel(level));
    return texts;
}

bool CompressionOptions::IsCompressionLevelsAvaliable() const
{
    return Description().HasLevels();
}

std::optional<QStringList> CompressionOptions::EncryptionMethods() const
{
    const auto description = Description();
    if (!description.HasEncryptionMethods())
        return std::nullopt;
    QStringList texts;
    for (auto method : description.EncryptionMethods())
        texts.append(GetEncryptionMethod(method));
    return texts;
}

// Inside this class the unqualified name means the member function, so the enum has to be written
// with vestrel::. The same holds for CompressionLevel and EncryptionMethod.
vestrel::CompressionMethod CompressionOptions::CompressionMethod() const
{
    auto options = Options();
    return options ? options->Method() : vestrel::CompressionMethod::Undefined;
}

// A method the format does not list is ignored without an error or a notification. A caller that
// needs to know has to read the value back.
void CompressionOptions::CompressionMethod(vestrel::CompressionMethod value)
{
    auto options = Options();
    if (options && Contains(Description().Methods(), value))
        options->Method(value);
}

vestrel::CompressionLevel CompressionOptions::CompressionLevel() const
{
    auto options = Options();
    return options ? options->Level() : vestrel::CompressionLevel::Undefined;
}

// Ignores unlisted levels in the same way, which is why SelectedCompressionLevel compares the
// level before and after.
void CompressionOptions::CompressionLevel(vestrel::CompressionLevel value)
{
    auto options = Options();
    if (options && Contains(Description().Levels(), value))
        options->Level(value);
}

vestrel::EncryptionMethod CompressionOptions::EncryptionMethod() const
{
    auto options = Options();
    return options ? options->EncryptMethod() : vestrel::EncryptionMethod::Undefined;
}

void CompressionOptions::EncryptionMethod(vestrel::EncryptionMethod value)
{
    auto options = Options();
    if (options && Contains(Description().EncryptionMethods(), value))
        options->EncryptMethod(value);
}

QString CompressionOptions::SelectedCompressionMethod() const
{
    return GetCompressionMethod(CompressionMethod());
}

// An unknown text converts to the current method, so the stored choice does not change.
void CompressionOptions::SelectedCompressionMethod(const QString& text)
{
    CompressionMethod(GetCompressionMethod(text));
}

QString CompressionOptions::SelectedCompressionLevel() const
{
    return GetCompressionLevel(CompressionLevel());
}

// Announces the properties that depend on the level only when Store is entered or left. Normal to
// Ultra raises nothing, Normal to Store raises two notifications, and Store to Normal raises
// three.
void CompressionOptions::SelectedCompressionLevel(const QString& text)
{
    const auto oldLevel = CompressionLevel();
    CompressionLevel(GetCompressionLevel(text));
    // Read back instead of using the requested level, because the setter may have refused it.
    const auto newLevel = CompressionLevel();
    if (newLevel == oldLevel)
        return;
    const bool wasStore = oldLevel == vestrel::CompressionLevel::Store;
    if (newLevel == vestrel::CompressionLevel::Store || wasStore) {
        OnPropertyChanged(QStringLiteral("IsCompressionMethodsEnabled"));
        OnPropertyChanged(QStringLiteral("CompressionMethods"));
        // Leaving Store brings the method list back after it had been absent, so a bound selection
        // has to be read again. It comes after the list's own notification, so that the list is
        // there first.
        if (wasStore)
            OnPropertyChanged(QStringLiteral("SelectedCompressionMethod"));
    }
}

QString CompressionOptions::SelectedEncryptionMethod() const
{
    return GetEncryptionMethod(EncryptionMethod());
}

void CompressionOptions::SelectedEncryptionMethod(const QString& text)
{
    EncryptionMethod(GetEncryptionMethod(text));
}

// Starts the coroutine and drops its task. The lambda object is gone at the end of the statement,
// so it captures nothing and takes what it needs as parameters, which are kept in the coroutine
// frame. If no shared_ptr owns the model, keepAlive is null and the owner must keep the model
// alive until the switch is done.
void CompressionOptions::SetEncryption(bool wanted)
{
    // Runs on by itself; SetEncryptionAsync never fails, so nothing escapes.
    // The model stays alive until the switch has finished when it is shared (the usual case).
    [](std::shared_ptr<CompressionOptions> keepAlive, CompressionOptions* self, bool wanted) -> QCoro::Task<void> {
        co_await self->SetEncryptionAsync(wanted);
        keepAlive.reset();
    }(weak_from_this().lock(), this, wanted);
}

QCoro::Task<void> CompressionOptions::SetEncryptionAsync(bool wanted)
{
    // Switching on is not offered where the format cannot encrypt: no password is asked for.
    if (wanted && !IsEncryptionAvaliable())
        co_return;
    // Taken before the wait, so the answer goes to the options that were current when the switch
    // began.
    auto options = Options();
    try {
        // The callback's answer is stored, not the requested value: a request for true that is
        // answered with false leaves Encrypt false. A missing callback counts as the answer false.
        const bool answer = _setEncryption ? co_await _setEncryption(wanted) : false;
        if (options)
            options->Encrypt(answer);
        // Raised even if the flag did not change, so that a bound switch the user has already
        // moved returns to the stored state.
        OnPropertyChanged(QStringLiteral("IsEncryptionEnabled"));
        OnPropertyChanged(QStringLiteral("IsNamesEncryptionAvaliable"));
    } catch (...) {
        // Also reached when a property listener throws; the answer has already been stored by
        // then. If the callback itself throws, Encrypt keeps its old value.
        auto error = std::current_exception();
        if (_onError) {
            try {
                _onError(error);
            } catch (...) {
                // The error path itself failed; there is nobody left to tell.
            }
        }
    }
}

// The model does not watch the archive's header state, so whoever changes that state has to call
// this for a binding to read CanChangeEncryption again.
void CompressionOptions::UpdateCanChangeEncryption()
{
    OnPropertyChanged(QStringLiteral("CanChangeEncryption"));
}

QString CompressionOptions::GetCompressionMethod(vestrel::CompressionMethod value) const
{
    return TextOf(_loader, MethodKeys, DefaultMethodKey, value);
}

// Passes the current method as the fallback, so a text that matches no table entry means no
// change.
vestrel::CompressionMethod CompressionOptions::GetCompressionMethod(const QString& text) const
{
    return ValueOf(_loader, MethodKeys, text, CompressionMethod());
}

QString CompressionOptions::GetCompressionLevel(vestrel::CompressionLevel value) const
{
    return TextOf(_loader, LevelKeys, DefaultLevelKey, value);
}

vestrel::CompressionLevel CompressionOptions::GetCompressionLevel(const QString& text) const
{
    return ValueOf(_loader, LevelKeys, text, CompressionLevel());
}

QString CompressionOptions::GetEncryptionMethod(vestrel::EncryptionMethod value) const
{
    return TextOf(_loader, EncryptionKeys, DefaultEncryptionKey, value);
}

// Matches against the two table entries only; any other text gives back the current encryption
// method.
vestrel::EncryptionMethod CompressionOptions::GetEncryptionMethod(const QString& text) const
{
    return ValueOf(_loader, EncryptionKeys, text, EncryptionMethod());
}

} // namespace archive_ops
