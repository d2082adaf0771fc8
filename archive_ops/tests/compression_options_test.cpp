// The compression options model over real engine archives of zip, 7z, tar.gz (and plain tar, the
// format without levels), created empty in a temporary folder.
#include "archive_ops/CompressionOptions.h"
#include "engine/detail/Format.h"
#include "platform/storage/FileRandomAccessStream.h"
#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/threading/TaskCompletionSource.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QFileInfo>
#include <stdexcept>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

using archive_ops::CompressionOptions;
using archive_ops::ICompressionSettings;
using vestrel::CompressionLevel;
using vestrel::CompressionMethod;
using vestrel::EncryptionMethod;

namespace {

// The engine's description and default options of the format a new archive of `fileName` gets,
// as the open archive object would report them.
// A real engine archive of the format named by `fileName`, newly created (empty) in a temporary
// folder: it reports the engine's own description and default options of that format.
class FormatSettings : public vestrel::Archive {
public:
    // Makes the file, reopens it as a stream and waits for the engine to create the archive on it.
    // Throwing on failure ends the test at once, instead of letting it compare the options of an
    // archive that was never created.
    explicit FormatSettings(const QString& fileName)
    {
        const QString path = _folder.filePath(fileName);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot create the archive file");
        // Closed before the stream opens the same path, so two handles do not hold the file at
        // once.
        file.close();
        auto stream = platform::storage::FileRandomAccessStream::Open(path, platform::storage::FileAccessMode::ReadWrite);
        if (!testsupport::Await(CreateAsync(stream, std::make_shared<NameHandler>(path))))
            throw std::runtime_error("the engine did not create the archive");
    }
    // Reference to the options object the archive itself holds. Tests use it in both directions:
    // to prepare a state before the model is built and to see what the model wrote.
    vestrel::CompressionOptions& Engine() { return *Options(); }

private:
    // Supplies names and size from the path. The extension is the last suffix only, "gz" for
    // "a.tar.gz", so the full file name is needed to tell that a tar is inside.
    class NameHandler final : public vestrel::IOpenArchiveHandler {
    public:
        explicit NameHandler(QString path) : _path(std::move(path)) {}
        QString GetExtension() override { return QFileInfo(_path).suffix(); }
        QString GetFileName() override { return QFileInfo(_path).fileName(); }
        QString GetFileFullPath() override { return _path; }
        // A new QFileInfo on each call reads the size as it is at that moment: zero for the file
        // just created, more once something has been written to it.
        uint64_t GetFileLength() override { return static_cast<uint64_t>(QFileInfo(_path).size()); }
        vestrel::DelegateResult GetPassword(QString&) override { return vestrel::DelegateResult::DelegateResultCancel; }
        vestrel::DelegateResult GetSubStream(const QString&, platform::storage::IRandomAccessStreamPtr&) override
        {
            return vestrel::DelegateResult::DelegateResultCancel;
        }
        void OnOperationEnded(bool) override {}

    private:
        QString _path;
    };

    // Initialised before the constructor body runs, which already needs its path; the folder is
    // deleted together with the object.
    QTemporaryDir _folder;
};

// What an archive with encrypted names reports (the engine refuses to open such archives of the
// formats it knows, so no real one can be made): the engine's zip description and defaults.
class EncryptedNamesSettings : public ICompressionSettings {
public:
    // Clone gives each object options of its own. Without it a write through the model would
    // change the defaults the engine keeps for every zip.
    EncryptedNamesSettings()
        : _description(vestrel::detail::TraitsOf(vestrel::detail::FormatId::Zip).description),
          _options(vestrel::detail::TraitsOf(vestrel::detail::FormatId::Zip).defaults.Clone())
    {
    }
    vestrel::CompressorDescription CompressionDescription() const override { return _description; }
    // Hands out the same shared object every time, so a choice written through one pointer is seen
    // through the next.
    vestrel::CompressionOptionsPtr Options() const override { return _options; }
    bool HeadersEncrypted() const override { return true; }

private:
    vestrel::CompressorDescription _description;
    vestrel::CompressionOptionsPtr _options;
};

// Records the names raised by PropertyChanged.
struct Notifications {
    QStringList names;
    // The handler keeps a pointer to this recorder, so the recorder must not move and must outlive
    // the last notification. Names are added in the order they are raised and repeats are kept, so
    // comparing the list checks order and number as well.
    explicit Notifications(CompressionOptions& model)
    {
        model.PropertyChanged([this](platform::xaml::data::INotifyPropertyChanged*,
                                     const platform::xaml::data::PropertyChangedEventArgs& e) {
            names.append(e.PropertyName());
        });
    }
};

// Builds the expected lists from plain literals, which keeps the tables below short.
QStringList Texts(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* t : texts)
        list.append(QString::fromLatin1(t));
    return list;
}

// The English texts in the order the engine lists the levels. Formats with a shorter list, such as
// tar.gz, spell theirs out.
const QStringList AllLevels = Texts({"Store", "Fastest", "Fast", "Normal", "Maximum", "Ultra"});

// The optional lists tell two situations apart: nullopt means the model has no such list at all,
// while an empty list means it has one with nothing to choose. `methodsAvailable` is separate
// because an empty list still counts as no choice.
struct FormatCase {
    const char* fileName;
    std::optional<QStringList> levels;
    std::optional<QStringList> methods;      // while the level is not Store
    std::optional<QStringList> encryptionMethods;
    bool methodsAvailable;
    bool encryptionAvailable;
    const char* selectedLevel;
    const char* selectedMethod;
    bool solidAvailable = false;
};

// The test library finds this by the argument's type, so it has to stay in the same namespace as
// FormatCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.fileName;
}

class CompressionOptionsFormats : public testing::TestWithParam<FormatCase> {};

// Reads a fresh model without changing anything, so every expected value is the engine's default
// for that format. The callbacks can be empty because encryption is never switched.
TEST_P(CompressionOptionsFormats, OffersWhatTheFormatSupportsInTheEnginesOrder)
{
    const auto& c = GetParam();
    auto settings = std::make_shared<FormatSettings>(QString::fromLatin1(c.fileName));
    CompressionOptions model(settings, {}, {});

    // Comparing optionals checks existence and content in one step: nullopt equals only nullopt,
    // never an empty list.
    EXPECT_EQ(model.CompressionLevels(), c.levels);
    EXPECT_EQ(model.IsCompressionLevelsAvaliable(), c.levels.has_value());
    EXPECT_EQ(model.CompressionMethods(), c.methods);
    EXPECT_EQ(model.IsCompressionMethodsAvaliable(), c.methodsAvailable);
    // Methods can be chosen exactly where levels exist (the defaults are never Store).
    EXPECT_EQ(model.IsCompressionMethodsEnabled(), c.levels.has_value());
    EXPECT_EQ(model.EncryptionMethods(), c.encryptionMethods);
    EXPECT_EQ(model.IsEncryptionAvaliable(), c.encryptionAvailable);
    EXPECT_EQ(model.SelectedCompressionLevel(), QString::fromLatin1(c.selectedLevel));
    // The selected text is there even when nothing can be chosen: tar.gz offers no methods and
    // still reads Deflate.
    EXPECT_EQ(model.SelectedCompressionMethod(), QString::fromLatin1(c.selectedMethod));

    // Only 7z writes solid blocks on request; names encryption needs encryption switched on.
    EXPECT_EQ(model.IsSolidArchiveAvaliable(), c.solidAvailable);
    EXPECT_FALSE(model.IsNamesEncryptionAvaliable());
    EXPECT_TRUE(model.CanChangeEncryption());
    EXPECT_FALSE(model.IsEncryptionEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    EngineFormats, CompressionOptionsFormats,
    testing::Values(
        FormatCase{"a.zip", AllLevels, Texts({"Deflate"}), Texts({"ZipCrypto", "AES-256"}), true, true, "Normal",
                   "Deflate"},
        FormatCase{"a.7z", AllLevels, Texts({"LZMA2", "LZMA", "BZip2", "Deflate"}), Texts({"AES-256"}), true, true,
                   "Normal", "LZMA2", true},
        // Compressed streams have levels but no "store" and no choice of method: the method
        // list exists (levels do) and is empty.
        FormatCase{"a.tar.gz", Texts({"Fastest", "Fast", "Normal", "Maximum", "Ultra"}), QStringList{}, std::nullopt,
                   false, false, "Normal", "Deflate"},
        // No levels at all: neither list exists. (Undefined values show the default texts.)
        FormatCase{"a.tar", std::nullopt, std::nullopt, std::nullopt, false, false, "Store", "Deflate"}),
    [](const testing::TestParamInfo<FormatCase>& info) {
        // Test names may hold only letters, digits and underscores. Dropping the leading "a." and
        // replacing the dots turns "a.tar.gz" into "tar_gz".
        QString name = QString::fromLatin1(info.param.fileName).mid(2);
        return name.replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
    });

// Values the engine may hold that have no text of their own.
struct ShownCase {
    const char* fileName;
    // Plain integers, so that a row can hold numbers that belong to no enumerator, such as 42 or
    // -7.
    int level;
    int method;
    int encryption;
    const char* levelText;
    const char* methodText;
    const char* encryptionText;
};

// Shows the raw numbers, since a value without a text of its own could not be named in a failure
// message.
void PrintTo(const ShownCase& c, std::ostream* os)
{
    *os << c.fileName << " level " << c.level << " method " << c.method << " encryption " << c.encryption;
}

class CompressionOptionsShownValues : public testing::TestWithParam<ShownCase> {};

// The values go straight into the engine's options before the model exists, past the checks the
// model's setters make. Each property has its own fallback: Store for the level, Deflate for the
// method and AES-256 for encryption.
TEST_P(CompressionOptionsShownValues, ValuesWithoutTextUseTheDefaultText)
{
    const auto& c = GetParam();
    auto settings = std::make_shared<FormatSettings>(QString::fromLatin1(c.fileName));
    settings->Engine().Level(static_cast<CompressionLevel>(c.level));
    settings->Engine().Method(static_cast<CompressionMethod>(c.method));
    settings->Engine().EncryptMethod(static_cast<EncryptionMethod>(c.encryption));
    CompressionOptions model(settings, {}, {});
    EXPECT_EQ(model.SelectedCompressionLevel(), QString::fromLatin1(c.levelText));
    EXPECT_EQ(model.SelectedCompressionMethod(), QString::fromLatin1(c.methodText));
    EXPECT_EQ(model.SelectedEncryptionMethod(), QString::fromLatin1(c.encryptionText));
}

// Of the levels here only 9 has a text, Ultra; 2, 4, 8, 42 and -7 fall back to Store. The text is
// not limited to what the format offers: method 3 reads PPMd for 7z and method 4 reads BZip2 for
// tar.gz, though neither is in that format's list.
INSTANTIATE_TEST_SUITE_P(EngineFormats, CompressionOptionsShownValues,
                         testing::Values(ShownCase{"a.zip", 2, 0, -1, "Store", "Deflate", "AES-256"},
                                         ShownCase{"a.zip", 8, -1, 0, "Store", "Deflate", "ZipCrypto"},
                                         ShownCase{"a.7z", 4, 0, 1, "Store", "Deflate", "AES-256"},
                                         ShownCase{"a.7z", 42, 3, -1, "Store", "PPMd", "AES-256"},
                                         ShownCase{"a.tar.gz", -7, 6, 5, "Store", "Deflate64", "AES-256"},
                                         ShownCase{"a.tar.gz", 9, 4, -1, "Ultra", "BZip2", "AES-256"}),
                         [](const testing::TestParamInfo<ShownCase>& info) {
                             // The index is added because a format appears in several rows and
                             // test names must be unique, giving for example "zip_0" and "zip_1".
                             QString name = QString::fromLatin1(info.param.fileName).mid(2);
                             return name.replace(QLatin1Char('.'), QLatin1Char('_')).toStdString() + "_" +
                                    std::to_string(info.index);
                         });

// Checks the engine's values, the model's answers and the exact notifications at each change of
// level. Zip starts with Deflate already chosen, while for 7z the pick replaces LZMA2.
TEST(CompressionOptions, StoreHidesTheMethodsAndAnotherLevelBringsThemBackWithTheCurrentMethod)
{
    for (const char* fileName : {"a.zip", "a.7z"}) {
        SCOPED_TRACE(fileName);
        auto settings = std::make_shared<FormatSettings>(QString::fromLatin1(fileName));
        CompressionOptions model(settings, {}, {});
        Notifications raised(model);
        // Picked while the recorder is already listening. The list compared after Store holds two
        // names only, so choosing a method must announce nothing.
        model.SelectedCompressionMethod(QStringLiteral("Deflate"));
        ASSERT_EQ(settings->Engine().Method(), CompressionMethod::Deflate);
        // Kept for comparison: the list that returns later must be this one, with the same texts
        // in the same order.
        const auto methods = model.CompressionMethods();

        model.SelectedCompressionLevel(QStringLiteral("Store"));
        EXPECT_EQ(settings->Engine().Level(), CompressionLevel::Store);
        EXPECT_FALSE(model.IsCompressionMethodsEnabled());
        EXPECT_EQ(model.CompressionMethods(), std::nullopt);
        EXPECT_EQ(raised.names, Texts({"IsCompressionMethodsEnabled", "CompressionMethods"}));

        raised.names.clear();
        // On the way back a third name is raised, because the selected method can be shown again.
        // It comes after the list, so a listener that follows the order has the items before it
        // looks for the selected one.
        model.SelectedCompressionLevel(QStringLiteral("Fast"));
        EXPECT_EQ(settings->Engine().Level(), CompressionLevel::Fast);
        EXPECT_TRUE(model.IsCompressionMethodsEnabled());
        EXPECT_EQ(model.CompressionMethods(), methods);
        EXPECT_EQ(model.SelectedCompressionMethod(), QStringLiteral("Deflate"));
        EXPECT_EQ(raised.names,
                  Texts({"IsCompressionMethodsEnabled", "CompressionMethods", "SelectedCompressionMethod"}));

        // Between two levels other than Store nothing is announced.
        raised.names.clear();
        model.SelectedCompressionLevel(QStringLiteral("Ultra"));
        EXPECT_EQ(settings->Engine().Level(), CompressionLevel::Ultra);
        // Choosing the level that is already set must be just as silent as a change between two
        // ordinary levels.
        model.SelectedCompressionLevel(QStringLiteral("Ultra"));
        EXPECT_TRUE(raised.names.isEmpty());
    }
}

// Three kinds of refused text are mixed in the table: words no level or method has, choices
// another format offers but this one does not, and choices for a format without any such list.
TEST(CompressionOptions, TextsThatMatchNothingOrAChoiceTheFormatLacksChangeNothing)
{
    struct Case {
        const char* fileName;
        const char* level;
        const char* method;
        const char* encryption;
    };
    const Case cases[] = {
        {"a.zip", "Quick", "LZMA", "Blowfish"},   // LZMA is not offered for zip
        {"a.7z", "", "Deflate64", "ZipCrypto"},   // 7z offers neither Deflate64 nor ZipCrypto
        {"a.tar.gz", "Store", "Deflate", "AES-256"}, // no store level and no methods for streams
        {"a.tar", "Normal", "BZip2", "AES-256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        auto settings = std::make_shared<FormatSettings>(QString::fromLatin1(c.fileName));
        // A separate copy taken before the model is used. Comparing with the live object instead
        // would compare it with itself.
        const vestrel::CompressionOptions before(settings->Engine());
        CompressionOptions model(settings, {}, {});
        Notifications raised(model);
        model.SelectedCompressionLevel(QString::fromLatin1(c.level));
        model.SelectedCompressionMethod(QString::fromLatin1(c.method));
        model.SelectedEncryptionMethod(QString::fromLatin1(c.encryption));
        // Left out for 7z, where solid blocks are supported and the setter would rightly take
        // effect.
        if (!settings->CompressionDescription().SupportsSolidCompression())
            model.IsSolidArchive(true);
        model.IsNamesEncryptionEnabled(true); // encryption is off: names encryption is not offered
        EXPECT_EQ(settings->Engine().Level(), before.Level());
        EXPECT_EQ(settings->Engine().Method(), before.Method());
        EXPECT_EQ(settings->Engine().EncryptMethod(), before.EncryptMethod());
        EXPECT_EQ(settings->Engine().Solid(), before.Solid());
        EXPECT_FALSE(settings->Engine().EncryptHeader());
        // A refused choice must not be announced either. The joined names are printed on failure
        // to show which property spoke up.
        EXPECT_TRUE(raised.names.isEmpty()) << raised.names.join(u',').toStdString();
    }
}

// Shows that the model keeps no values of its own: each choice is found in the archive's options
// straight away.
TEST(CompressionOptions, ChoicesReachTheEnginesOptionsObject)
{
    auto settings = std::make_shared<FormatSettings>(QStringLiteral("a.7z"));
    CompressionOptions model(settings, {}, {});
    model.SelectedCompressionMethod(QStringLiteral("BZip2"));
    model.SelectedCompressionLevel(QStringLiteral("Maximum"));
    EXPECT_EQ(settings->Engine().Method(), CompressionMethod::BZip2);
    EXPECT_EQ(settings->Engine().Level(), CompressionLevel::Maximum);
    // Compares the pointers, not the contents. The model must pass on the archive's own object,
    // since a copy would miss later choices.
    EXPECT_EQ(model.Options(), settings->Options());

    // Zip is used for this part because 7z offers only AES-256, so there would be no other
    // encryption method to change to.
    auto zip = std::make_shared<FormatSettings>(QStringLiteral("a.zip"));
    CompressionOptions zipModel(zip, {}, {});
    zipModel.SelectedEncryptionMethod(QStringLiteral("ZipCrypto"));
    EXPECT_EQ(zip->Engine().EncryptMethod(), EncryptionMethod::ZipCrypto);
    EXPECT_EQ(zipModel.EncryptionMethod(), EncryptionMethod::ZipCrypto);
}

// What counts is the answer, not the wish. The callback receives the wanted state, and its result
// is what the engine's options and the model show afterwards.
TEST(CompressionOptions, SwitchingEncryptionTakesTheCallbacksAnswer)
{
    struct Case {
        bool wanted;
        bool answer;
        bool expected;
    };
    // Switching on and cancelling the password prompt leaves encryption off.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, false, false}}) {
        auto settings = std::make_shared<FormatSettings>(QStringLiteral("a.zip"));
        // Starts from the opposite state, so that each case asks for a real change.
        settings->Engine().Encrypt(!c.wanted);
        // Optional, so that a callback that never ran can be told from one that was asked to
        // switch off.
        std::optional<bool> asked;
        auto model = std::make_shared<CompressionOptions>(
            settings,
            [&](bool wanted) -> QCoro::Task<bool> {
                asked = wanted;
                co_return c.answer;
            },
            [](std::exception_ptr) { ADD_FAILURE() << "no error expected"; });
        Notifications raised(*model);
        testsupport::Await(model->SetEncryptionAsync(c.wanted));
        EXPECT_EQ(asked, c.wanted);
        EXPECT_EQ(model->IsEncryptionEnabled(), c.expected);
        EXPECT_EQ(settings->Engine().Encrypt(), c.expected);
        // Both names are raised even if the value stays the same. In the second case encryption is
        // off, on is wanted and the answer is no: it is still off, but a switch that has already
        // flipped on the screen needs the notification to go back.
        EXPECT_EQ(raised.names, Texts({"IsEncryptionEnabled", "IsNamesEncryptionAvaliable"}));
    }
}

// The setter cannot wait, so it starts the switch and returns. This test holds the prompt open to
// look at the time in between, then drops the model to see that the running work keeps it alive.
TEST(CompressionOptions, SetEncryptionRunsOnItsOwnAndTheSetterStartsIt)
{
    auto settings = std::make_shared<FormatSettings>(QStringLiteral("a.zip"));
    // Stands for a password prompt: the callback stays suspended on its task until the test sets
    // the result.
    platform::threading::TaskCompletionSource<bool> prompt;
    auto model = std::make_shared<CompressionOptions>(
        settings, [&](bool) -> QCoro::Task<bool> { co_return co_await prompt.Task(); }, CompressionOptions::ErrorCallback{});
    Notifications raised(*model);
    model->IsEncryptionEnabled(true); // returns while the prompt is open
    EXPECT_FALSE(model->IsEncryptionEnabled());
    EXPECT_TRUE(raised.names.isEmpty());
    // The caller lets go of the model; the switch still finishes.
    std::weak_ptr<CompressionOptions> weak = model;
    // The test's own reference goes while the switch is still suspended. From here only the
    // running work can keep the model alive.
    model.reset();
    prompt.TrySetResult(true);
    // Watched through the settings, as the test no longer holds the model.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return settings->Engine().Encrypt(); }));
    EXPECT_EQ(raised.names, Texts({"IsEncryptionEnabled", "IsNamesEncryptionAvaliable"}));
    // Once finished, the switch must release its reference as well, otherwise the model would stay
    // alive for good.
    EXPECT_TRUE(testsupport::SpinUntil([&] { return weak.expired(); }));
}

TEST(CompressionOptions, AFailingPromptGoesToTheErrorCallbackAndChangesNothing)
{
    auto settings = std::make_shared<FormatSettings>(QStringLiteral("a.zip"));
    std::exception_ptr reported;
    auto model = std::make_shared<CompressionOptions>(
        settings,
        [](bool) -> QCoro::Task<bool> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine,
            // so the exception travels in the task to the place where the model awaits it.
            throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("prompt failed"));
            co_return true;
        },
        [&](std::exception_ptr e) { reported = e; });
    Notifications raised(*model);
    // Awaiting must not throw here: the model hands the exception to the error callback instead of
    // passing it on to its caller.
    testsupport::Await(model->SetEncryptionAsync(true));
    ASSERT_TRUE(reported);
    EXPECT_EQ(platform::MessageOf(reported), QStringLiteral("prompt failed"));
    EXPECT_FALSE(settings->Engine().Encrypt());
    // Unlike a refusal, which is still announced, a failure raises nothing, because no answer
    // arrived.
    EXPECT_TRUE(raised.names.isEmpty());

    // An error path that fails itself is swallowed: the detached switch never lets it escape.
    auto stubborn = std::make_shared<CompressionOptions>(
        settings, [](bool) -> QCoro::Task<bool> { throw std::runtime_error("no"); co_return true; },
        [](std::exception_ptr) { throw std::runtime_error("error path broken"); });
    EXPECT_NO_THROW(testsupport::Await(stubborn->SetEncryptionAsync(true)));
    // The same failure through the call that nobody awaits. No caller could catch an exception
    // there, so it has to end inside.
    stubborn->SetEncryption(true);
    EXPECT_FALSE(settings->Engine().Encrypt());
}

// The callback would say yes, so if the model asked it at all, encryption would be switched on for
// a format that has none. The model has to stop before asking.
TEST(CompressionOptions, FormatsThatCannotEncryptNeverAskForAPassword)
{
    for (const char* fileName : {"a.tar.gz", "a.tar"}) {
        SCOPED_TRACE(fileName);
        auto settings = std::make_shared<FormatSettings>(QString::fromLatin1(fileName));
        bool asked = false;
        CompressionOptions model(
            settings,
            [&](bool) -> QCoro::Task<bool> {
                asked = true;
                co_return true;
            },
            {});
        Notifications raised(model);
        // The model can live on the stack here because the call is awaited to its end, unlike a
        // switch that is only started.
        testsupport::Await(model.SetEncryptionAsync(true));
        EXPECT_FALSE(asked);
        EXPECT_FALSE(settings->Engine().Encrypt());
        EXPECT_TRUE(raised.names.isEmpty());
    }
}

// The order of the steps matters: names encryption is checked before and after encryption is
// switched on, and set only once it is offered, since the setter ignores it until then.
TEST(CompressionOptions, SevenZipOffersSolidBlocksAndNamesEncryptionOnceEncrypted)
{
    auto settings = std::make_shared<FormatSettings>(QStringLiteral("a.7z"));
    // Grants whatever is asked, so awaiting the switch below is enough to get an encrypted
    // archive.
    CompressionOptions model(settings, [](bool wanted) -> QCoro::Task<bool> { co_return wanted; }, {});
    EXPECT_TRUE(model.IsSolidArchive()) << "7z is solid by default";
    model.IsSolidArchive(false);
    EXPECT_FALSE(settings->Engine().Solid());
    EXPECT_FALSE(model.IsNamesEncryptionAvaliable());
    testsupport::Await(model.SetEncryptionAsync(true));
    EXPECT_TRUE(settings->Engine().Encrypt());
    EXPECT_TRUE(model.IsNamesEncryptionAvaliable());
    model.IsNamesEncryptionEnabled(true);
    EXPECT_TRUE(settings->Engine().EncryptHeader());
    EXPECT_EQ(model.SelectedEncryptionMethod(), QStringLiteral("AES-256"));
}

// The lock is read from the archive's answer about its names. The ordinary zip at the end has the
// same description and default options but stays free to change.
TEST(CompressionOptions, EncryptedNamesLockTheEncryptionSwitch)
{
    auto settings = std::make_shared<EncryptedNamesSettings>();
    CompressionOptions model(settings, {}, {});
    EXPECT_FALSE(model.CanChangeEncryption());
    Notifications raised(model);
    // Raises the name although the answer has not changed. The model does not compare with an
    // earlier value; it only tells listeners to read again.
    model.UpdateCanChangeEncryption();
    EXPECT_EQ(raised.names, Texts({"CanChangeEncryption"}));

    CompressionOptions plain(std::make_shared<FormatSettings>(QStringLiteral("a.zip")), {}, {});
    EXPECT_TRUE(plain.CanChangeEncryption());
}

TEST(CompressionOptions, AnArchiveObjectWithNothingOpenReadsDefaultsAndIgnoresWrites)
{
    // The engine's archive object before an open has an empty description and no options.
    auto archive = std::make_shared<vestrel::Archive>();
    // The callback would agree, so encryption staying off below shows that the missing options
    // stop the switch.
    CompressionOptions model(archive, [](bool) -> QCoro::Task<bool> { co_return true; }, {});
    EXPECT_EQ(model.CompressionLevels(), std::nullopt);
    EXPECT_EQ(model.CompressionMethods(), std::nullopt);
    EXPECT_EQ(model.EncryptionMethods(), std::nullopt);
    EXPECT_FALSE(model.IsEncryptionEnabled());
    // These three calls have no options object to write to and must pass quietly, one through each
    // kind of setter: text, flag and asynchronous switch.
    model.SelectedCompressionLevel(QStringLiteral("Normal"));
    model.IsSolidArchive(true);
    testsupport::Await(model.SetEncryptionAsync(true));
    EXPECT_FALSE(model.IsEncryptionEnabled());
    EXPECT_EQ(model.CompressionLevel(), CompressionLevel::Undefined);

    // One step further than an archive with nothing open: no archive at all. Reading still works,
    // with encryption free to change and the level at its fallback text.
    CompressionOptions none(vestrel::ArchivePtr{}, {}, {});
    EXPECT_TRUE(none.CanChangeEncryption());
    EXPECT_EQ(none.SelectedCompressionLevel(), QStringLiteral("Store"));
}

TEST(CompressionOptions, TextsComeFromTheStringMapFirst)
{
    // A string map of the layer that words one level differently and lacks the others.
    QTemporaryDir strings;
    // The map is looked up by language and then by map name below the root, so the test has to
    // build the same folders.
    ASSERT_TRUE(QDir(strings.path()).mkpath(QStringLiteral("en-US/Vestrel.Tools.UWP")));
    QFile map(strings.filePath(QStringLiteral("en-US/Vestrel.Tools.UWP/Resources.xml")));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    // Only one key is given. The other levels have no entry and must keep their English words,
    // which the list below shows with Balanced between Fast and Maximum.
    map.write(R"(<?xml version="1.0" encoding="utf-8"?><map><string key="NormalCompressionLevel">Balanced</string></map>)");
    map.close();
    // The root is shared by the whole program, so the old value is kept and put back at the end;
    // other tests here expect the word Normal.
    const QString original = platform::resources::ResourceStore::StringsRoot();
    platform::resources::ResourceStore::StringsRoot(strings.path());

    auto settings = std::make_shared<FormatSettings>(QStringLiteral("a.zip"));
    CompressionOptions model(settings, {}, {});
    EXPECT_EQ(model.SelectedCompressionLevel(), QStringLiteral("Balanced"));
    EXPECT_EQ(model.CompressionLevels(), Texts({"Store", "Fastest", "Fast", "Balanced", "Maximum", "Ultra"}));
    // Moves away from the default first. The engine already starts at Normal, so picking Balanced
    // directly would prove nothing.
    model.SelectedCompressionLevel(QStringLiteral("Fast"));
    model.SelectedCompressionLevel(QStringLiteral("Balanced"));
    EXPECT_EQ(settings->Engine().Level(), CompressionLevel::Normal);
    // The English word is no longer a text of any level: it changes nothing.
    model.SelectedCompressionLevel(QStringLiteral("Normal"));
    EXPECT_EQ(settings->Engine().Level(), CompressionLevel::Normal);

    platform::resources::ResourceStore::StringsRoot(original);
}

} // namespace
