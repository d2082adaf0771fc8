// The compression options panel over the engine's descriptions of zip, 7z and tar.gz: what it
// shows, what the user's choices do to the engine's options, and screenshots of it.
#include "archive_ops/CompressionOptionsControl.h"
#include "engine/detail/Format.h"
#include "platform/storage/FileRandomAccessStream.h"
#include "platform/foundation/Error.h"
#include "platform/threading/TaskCompletionSource.h"
#include "platform/xaml/Window.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>
#include <gtest/gtest.h>
#include <memory>

using archive_ops::CompressionOptions;
using archive_ops::CompressionOptionsControl;
using archive_ops::ICompressionSettings;
using platform::xaml::Visibility;
using platform::xaml::controls::ComboBox;
using platform::xaml::controls::TextBlock;
using platform::xaml::controls::ToggleSwitch;
using platform::xaml::media::SolidColorBrush;
using vestrel::CompressionLevel;

namespace {

// A real engine archive of the format named by `fileName`, newly created (empty) in a temporary
// folder: it reports the engine's own description and default options of that format.
class FormatSettings : public vestrel::Archive {
public:
    // The empty file is put on disk first, then opened again as the stream the engine creates the
    // archive on. Awaiting the creation makes the constructor synchronous, and a failure at either
    // step throws, so a test never holds a half-made archive.
    explicit FormatSettings(const QString& fileName)
    {
        const QString path = _folder.filePath(fileName);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot create the archive file");
        file.close();
        auto stream = platform::storage::FileRandomAccessStream::Open(path, platform::storage::FileAccessMode::ReadWrite);
        if (!testsupport::Await(CreateAsync(stream, std::make_shared<NameHandler>(path))))
            throw std::runtime_error("the engine did not create the archive");
    }
    // The live options object of the archive, not a copy. Tests read it to see what the panel's
    // choices did, and a write through it changes what the model reads.
    vestrel::CompressionOptions& Engine() { return *Options(); }

private:
    // Answers the engine's questions from the path alone. For "a.tar.gz" suffix() takes only what
    // follows the last dot, so the extension is "gz" while the file name stays "a.tar.gz".
    class NameHandler final : public vestrel::IOpenArchiveHandler {
    public:
        explicit NameHandler(QString path) : _path(std::move(path)) {}
        QString GetExtension() override { return QFileInfo(_path).suffix(); }
        QString GetFileName() override { return QFileInfo(_path).fileName(); }
        QString GetFileFullPath() override { return _path; }
        uint64_t GetFileLength() override { return static_cast<uint64_t>(QFileInfo(_path).size()); }
        // No test here supplies a password through the engine, so a request for one is cancelled
        // rather than left waiting.
        vestrel::DelegateResult GetPassword(QString&) override { return vestrel::DelegateResult::DelegateResultCancel; }
        vestrel::DelegateResult GetSubStream(const QString&, platform::storage::IRandomAccessStreamPtr&) override
        {
            return vestrel::DelegateResult::DelegateResultCancel;
        }
        void OnOperationEnded(bool) override {}

    private:
        QString _path;
    };

    // Owns the folder on disk and removes it with the object, so the archive file exists only
    // while these settings do.
    QTemporaryDir _folder;
};

// What an archive with encrypted names reports (the engine refuses to open such archives of the
// formats it knows, so no real one can be made): the engine's zip description and defaults.
class EncryptedNamesSettings : public ICompressionSettings {
public:
    // The defaults are cloned so that whatever the model writes lands in this object's own options
    // and not in the engine's table of formats, which other tests read.
    EncryptedNamesSettings()
        : _description(vestrel::detail::TraitsOf(vestrel::detail::FormatId::Zip).description),
          _options(vestrel::detail::TraitsOf(vestrel::detail::FormatId::Zip).defaults.Clone())
    {
    }
    vestrel::CompressorDescription CompressionDescription() const override { return _description; }
    vestrel::CompressionOptionsPtr Options() const override { return _options; }
    // The one answer that differs from an ordinary new zip; it is what makes the model refuse to
    // change encryption.
    bool HeadersEncrypted() const override { return true; }

private:
    vestrel::CompressorDescription _description;
    vestrel::CompressionOptionsPtr _options;
};

// Alpha is fixed at 255, so a colour read back from a part or a picture is the one passed in, with
// nothing blended through.
std::shared_ptr<SolidColorBrush> BrushOf(uint8_t r, uint8_t g, uint8_t b)
{
    return std::make_shared<SolidColorBrush>(platform::ui::Color{255, r, g, b});
}

// Keeps the three layers of one panel together: a test acts on the control or the model and checks
// the result in the settings. With encrypted names the model is built over other settings, so
// `settings` then says nothing about what the model does.
struct Panel {
    std::shared_ptr<FormatSettings> settings;
    std::shared_ptr<CompressionOptions> model;
    std::shared_ptr<CompressionOptionsControl> control;

    // A missing part or one of another type records a failure with its name and gives null. EXPECT
    // is used because the fatal ASSERT macros cannot stand in a function that returns a value.
    template <typename T>
    std::shared_ptr<T> Part(const char* name) const
    {
        auto part = std::dynamic_pointer_cast<T>(control->FindName(QString::fromLatin1(name)));
        EXPECT_TRUE(part) << name;
        return part;
    }
    // Looks at the part's own Visibility only, not at that of its parents. The extra expectation
    // matters: a misspelt name also gives false, and without it a check that something is hidden
    // would pass for a part that does not exist.
    bool Shown(const char* name) const
    {
        auto part = control->FindName(QString::fromLatin1(name));
        EXPECT_TRUE(part) << name;
        return part && part->Visibility() == Visibility::Visible;
    }
};

// Both callbacks may stay empty for tests that never switch encryption. The four brushes have
// different colours, so a test can tell which brush reached which part.
Panel MakePanel(const QString& fileName, CompressionOptions::SetEncryptionCallback setEncryption = {},
                CompressionOptions::ErrorCallback onError = {}, bool headersEncrypted = false)
{
    Panel p;
    p.settings = std::make_shared<FormatSettings>(fileName);
    if (headersEncrypted)
        p.model = std::make_shared<CompressionOptions>(std::make_shared<EncryptedNamesSettings>(), std::move(setEncryption),
                                                       std::move(onError));
    else
        p.model = std::make_shared<CompressionOptions>(p.settings, std::move(setEncryption), std::move(onError));
    p.control = std::make_shared<CompressionOptionsControl>();
    p.control->AccentColor(BrushOf(0x1f, 0x6f, 0xd0));
    p.control->TextColor(BrushOf(0x20, 0x20, 0x24));
    p.control->ControlBackground(BrushOf(0xf6, 0xf7, 0xf9));
    p.control->BorderColor(BrushOf(0xc4, 0xc8, 0xd0));
    p.control->CompressionOptions(p.model);
    return p;
}

// Runs one panel for each format and compares both the texts in the boxes and the visibility of
// the sections around them.
TEST(CompressionOptionsControl, ShowsOnlyWhatTheFormatOffers)
{
    struct Case {
        const char* fileName;
        QStringList levels;
        QStringList methods;
        bool methodsShown;
        bool encryptionShown;
        bool solidShown;
    };
    const QStringList all{"Store", "Fastest", "Fast", "Normal", "Maximum", "Ultra"};
    const Case cases[] = {
        {"a.zip", all, {"Deflate"}, true, true, false},
        {"a.7z", all, {"LZMA2", "LZMA", "BZip2", "Deflate"}, true, true, true},
        {"a.tar.gz", {"Fastest", "Fast", "Normal", "Maximum", "Ultra"}, {}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        auto p = MakePanel(QString::fromLatin1(c.fileName));
        auto levels = p.Part<ComboBox>("CompressionLevelComboBox");
        auto methods = p.Part<ComboBox>("CompressionMethodComboBox");
        EXPECT_TRUE(p.Shown("CompressionLevelPanel"));
        EXPECT_EQ(levels->Items(), c.levels);
        // Compared by text because the position differs: Normal is at index 3 in the zip and 7z
        // lists but at index 2 for tar.gz, which has no Store.
        EXPECT_EQ(levels->SelectedItem().toString(), QStringLiteral("Normal"));
        EXPECT_EQ(p.Shown("CompressionMethodPanel"), c.methodsShown);
        // Checked even where the panel is hidden: for tar.gz the box has to be empty as well as
        // out of sight.
        EXPECT_EQ(methods->Items(), c.methods);
        EXPECT_EQ(p.Shown("EncryptionPanel"), c.encryptionShown);
        // Only 7z writes solid blocks on request; names encryption waits for encryption.
        EXPECT_EQ(p.Shown("SolidArchiveToggleSwitch"), c.solidShown);
        EXPECT_FALSE(p.Shown("NamesEncryptionToggleSwitch"));
        EXPECT_EQ(p.control->SelectedCompressionLevel(), QStringLiteral("Normal"));
    }
}

// Follows one method choice through a level that has no methods. The choice lives in the engine's
// options, not in the box, which is why it can come back after the box was emptied.
TEST(CompressionOptionsControl, PickingStoreDisablesTheMethodsAndAnotherLevelBringsThemBack)
{
    auto p = MakePanel(QStringLiteral("a.7z"));
    auto levels = p.Part<ComboBox>("CompressionLevelComboBox");
    auto methods = p.Part<ComboBox>("CompressionMethodComboBox");
    methods->SelectedIndex(2); // the user picks BZip2
    EXPECT_EQ(p.settings->Engine().Method(), vestrel::CompressionMethod::BZip2);
    EXPECT_EQ(p.control->SelectedCompressionMethod(), QStringLiteral("BZip2"));

    levels->SelectedIndex(0); // Store
    EXPECT_EQ(p.settings->Engine().Level(), CompressionLevel::Store);
    EXPECT_FALSE(methods->IsEnabled());
    // Emptying the box takes its selection away too. That must not be written back as a choice, or
    // BZip2 could not return below.
    EXPECT_TRUE(methods->Items().isEmpty());

    levels->SelectedIndex(4); // Maximum
    EXPECT_EQ(p.settings->Engine().Level(), CompressionLevel::Maximum);
    EXPECT_TRUE(methods->IsEnabled());
    // The full 7z list is back: LZMA2, LZMA, BZip2, Deflate. BZip2 is therefore at index 2 again,
    // where it was picked.
    EXPECT_EQ(methods->Items().size(), 4);
    EXPECT_EQ(methods->SelectedItem().toString(), QStringLiteral("BZip2"));
    EXPECT_EQ(methods->SelectedIndex(), 2);
}

// Drives the panel through its text properties instead of its boxes; each accepted text has to
// reach the engine, and the level box has to follow.
TEST(CompressionOptionsControl, SelectedTextsOfTheControlChooseInTheModel)
{
    auto p = MakePanel(QStringLiteral("a.zip"));
    p.control->SelectedCompressionLevel(QStringLiteral("Ultra"));
    EXPECT_EQ(p.settings->Engine().Level(), CompressionLevel::Ultra);
    EXPECT_EQ(p.Part<ComboBox>("CompressionLevelComboBox")->SelectedItem().toString(), QStringLiteral("Ultra"));
    p.control->SelectedEncryptionMethod(QStringLiteral("ZipCrypto"));
    EXPECT_EQ(p.settings->Engine().EncryptMethod(), vestrel::EncryptionMethod::ZipCrypto);

    // A text the model does not know changes nothing, and the control shows the model's choice.
    p.control->SelectedCompressionMethod(QStringLiteral("LZMA"));
    // Zip offers Deflate alone, so LZMA is refused although it is a method the engine knows.
    EXPECT_EQ(p.settings->Engine().Method(), vestrel::CompressionMethod::Deflate);
    EXPECT_EQ(p.control->SelectedCompressionMethod(), QStringLiteral("Deflate"));
}

// Flipping the switch is only a request. The callback decides, and the switch has to end up
// showing the decision: a refusal or an exception puts it back to off.
TEST(CompressionOptionsControl, TheEncryptionSwitchShowsTheModelsAnswer)
{
    struct Case {
        bool answer;
        bool fails;
        bool expectedOn;
    };
    // The third case answers true but throws before it can, so a result of on would mean the
    // failure was ignored.
    for (const Case c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        std::exception_ptr reported;
        auto p = MakePanel(
            QStringLiteral("a.zip"),
            [c](bool) -> QCoro::Task<bool> {
                // The co_return below makes this lambda a coroutine, so the exception is kept in
                // the task and comes out where the model awaits it, not at the call.
                if (c.fails)
                    throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("no prompt"));
                co_return c.answer;
            },
            [&](std::exception_ptr e) { reported = e; });
        auto toggle = p.Part<ToggleSwitch>("EncryptionToggleSwitch");
        toggle->PerformToggle();
        // The toggle starts asynchronous work, so the state is polled with a limit. Engine and
        // switch are tested together, since the two must agree in the end.
        ASSERT_TRUE(testsupport::SpinUntil([&] { return p.settings->Engine().Encrypt() == c.expectedOn && toggle->IsOn() == c.expectedOn; }, 3000))
            << "answer " << c.answer << " fails " << c.fails;
        EXPECT_EQ(bool(reported), c.fails);
    }
}

TEST(CompressionOptionsControl, EncryptedNamesLockTheSwitchAndSayWhy)
{
    auto p = MakePanel(QStringLiteral("a.zip"), {}, {}, /*headersEncrypted=*/true);
    EXPECT_FALSE(p.Part<ToggleSwitch>("EncryptionToggleSwitch")->IsEnabled());
    EXPECT_TRUE(p.Shown("EncryptionLockedText"));

    // The same format without encrypted names, which shows that the lock comes from that flag and
    // not from zip itself.
    auto open = MakePanel(QStringLiteral("a.zip"));
    EXPECT_TRUE(open.Part<ToggleSwitch>("EncryptionToggleSwitch")->IsEnabled());
    EXPECT_FALSE(open.Shown("EncryptionLockedText"));
}

TEST(CompressionOptionsControl, PaintsWithItsBrushes)
{
    auto p = MakePanel(QStringLiteral("a.zip"));
    EXPECT_EQ(p.Part<ToggleSwitch>("EncryptionToggleSwitch")->FillOnColor(), QColor(0x1f, 0x6f, 0xd0));
    EXPECT_EQ(p.Part<ToggleSwitch>("EncryptionToggleSwitch")->TextColor(), QColor(0x20, 0x20, 0x24));
    // A brush replaced after the panel was built must reach the parts that already took the old
    // colour.
    p.control->AccentColor(BrushOf(0xd0, 0x30, 0x30));
    EXPECT_EQ(p.Part<ToggleSwitch>("EncryptionToggleSwitch")->FillOnColor(), QColor(0xd0, 0x30, 0x30));
    auto root = p.Part<platform::xaml::controls::Border>("LayoutRoot");
    EXPECT_EQ(root->Background()->ToQBrush().color(), QColor(0xf6, 0xf7, 0xf9));
    EXPECT_EQ(root->BorderBrush()->ToQBrush().color(), QColor(0xc4, 0xc8, 0xd0));

    // Without a model every optional part is hidden and nothing fails.
    auto empty = std::make_shared<CompressionOptionsControl>();
    EXPECT_FALSE(empty->FindName(QStringLiteral("CompressionLevelPanel"))->Visibility() == Visibility::Visible);
    // Taking the model away from a working panel must hide what that model had shown; for zip the
    // encryption section was visible until here.
    p.control->CompressionOptions(nullptr);
    EXPECT_FALSE(p.Shown("EncryptionPanel"));
}

TEST(CompressionOptionsControl, Screenshots)
{
    // A folder next to the one holding the test program, so the place does not depend on the
    // working directory. mkpath also succeeds when the folder already exists.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Shot {
        const char* fileName;
        const char* picture;
        bool encrypt;
        bool store;
    };
    for (const Shot s : {Shot{"a.zip", "compression_options_zip.png", false, false},
                         Shot{"a.zip", "compression_options_zip_encrypted.png", true, false},
                         Shot{"a.7z", "compression_options_7z.png", false, false},
                         Shot{"a.7z", "compression_options_7z_encrypted.png", true, false},
                         Shot{"a.7z", "compression_options_7z_store.png", false, true}}) {
        // The callback grants whatever is asked, standing in for a user who completes the prompt.
        auto p = MakePanel(QString::fromLatin1(s.fileName), [](bool wanted) -> QCoro::Task<bool> { co_return wanted; });
        // Awaited so that the picture shows the finished state. Names encryption is asked about
        // only afterwards, because its availability depends on encryption being on.
        if (s.encrypt)
            testsupport::Await(p.model->SetEncryptionAsync(true));
        if (s.encrypt && p.model->IsNamesEncryptionAvaliable())
            p.model->IsNamesEncryptionEnabled(true);
        if (s.store)
            p.control->SelectedCompressionLevel(QStringLiteral("Store"));
        p.control->HorizontalAlignment(platform::xaml::HorizontalAlignment::Left);
        p.control->VerticalAlignment(platform::xaml::VerticalAlignment::Top);
        p.control->Margin(platform::xaml::Thickness(12));
        // Width 340 plus the margin of 12 on both sides gives 364, exactly the width of the window
        // below.
        p.control->Width(340);
        auto window = platform::xaml::Window::Current();
        window->Resize(364, 460);
        window->Content(p.control);
        const QString path = QDir(folder).absoluteFilePath(QString::fromLatin1(s.picture));
        ASSERT_TRUE(window->Screenshot(path)) << path.toStdString();
        // Read back from disk, so the saved file is what gets checked. The sample is taken at half
        // the width and at y 22, ten below the panel's top edge at 12; the mask drops the alpha
        // byte and compares only the colour.
        QImage image(path);
        ASSERT_FALSE(image.isNull());
        // The panel's own background is painted where the panel is.
        EXPECT_EQ(image.pixelColor(image.width() / 2, 20 + 2).rgb() & 0xffffff, QColor(0xf6, 0xf7, 0xf9).rgb() & 0xffffff);
        // The window is shared by all the shots, so it lets go of this panel before the next one
        // is built.
        window->Content(nullptr);
    }
    // Drops the shared window, so that a later test does not start with the size set here.
    platform::xaml::Window::ResetCurrent();
}

} // namespace
