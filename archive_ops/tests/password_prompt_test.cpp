// The password provider's rules, the password prompt in both modes driven by clicks and keys on
// the real dialog, and the saved passwords behind user verification as the prompt uses them.
#include "archive_ops/ArchiveUtils.h"
#include "archive_ops/PasswordControl.h"
#include "archive_ops/PasswordProvider.h"
#include "archive_ops/PasswordStorageManager.h"
#include "archive_ops/ResourceTexts.h"

#include "platform/security/HardwareIdentification.h"
#include "platform/security/KeyCredentialManager.h"
#include "platform/security/PasswordVault.h"
#include "platform/security/SecureFile.h"
#include "platform/threading/BlockingWait.h"
#include "platform/xaml/controls/TextBlock.h"
#include "support/ExtractTestTools.h"

#include <deque>
#include <gtest/gtest.h>
#include <thread>

using namespace archive_ops;
using namespace extracttest;
using namespace platform::security;
using testsupport::Await;
using vestrel::DelegateResult;

namespace {

// Expected titles and messages are looked up by key in the same resource texts the dialogs use, so
// a change of wording does not break the tests.
QString Text(const char* key)
{
    return ResourceTexts().GetString(QString::fromLatin1(key));
}

// ---- the provider's rules, with a scripted prompt --------------------------------------------

struct Asked {
    // The fields stand in the order of the prompt's parameters because the recorder fills them by
    // position. Three of them are bool, so a swapped pair would still compile and only mislead the
    // checks.
    QString fileName;
    bool confirm;
    QString currentPassword;
    bool wrongTitle;
    bool skip;
    bool unicode;
};

// Stands in for the dialog: each call is recorded in `asked` and answered with the next entry of
// `answers`. It has no lock, so the threaded test below relies on the prompt not being reached at
// all.
struct ScriptedPrompt {
    std::deque<PasswordDelegateResult> answers;
    std::vector<Asked> asked;
    // The returned function holds a pointer to this object, so the ScriptedPrompt must outlive the
    // provider that gets it. That is why the tests declare it first.
    PasswordProvider::Prompt Prompt()
    {
        return [this](QString fileName, bool confirm, QString current, bool wrong, bool skip, bool unicode) {
            // Recorded before an answer is picked, so `asked.size()` also counts prompts that came
            // after the script ran out.
            asked.push_back({fileName, confirm, current, wrong, skip, unicode});
            // Without a scripted answer the prompt is cancelled with an empty password, so an
            // unexpected extra prompt cannot pass for a successful one.
            PasswordDelegateResult a{QString(), DelegateResult::DelegateResultCancel, false};
            if (!answers.empty()) {
                a = answers.front();
                answers.pop_front();
            }
            return Answer(a);
        };
    }
    // The answer is taken by value, so the coroutine keeps its own copy and does not depend on the
    // lambda's local variable. Keeping the coroutine apart also lets the lambda itself stay a
    // plain function that records at the moment of the call.
    static QCoro::Task<PasswordDelegateResult> Answer(PasswordDelegateResult a) { co_return a; }
};

PasswordDelegateResult Ok(const QString& password)
{
    return {password, DelegateResult::DelegateResultSuccess, false};
}

} // namespace

TEST(PasswordProviderRules, AnApprovedPasswordIsReusedAndAWrongOneChangesTheNextTitle)
{
    // Four requests are made against three scripted answers: "first", "second", a reuse of
    // "second" that takes nothing from the script, then "third".
    ScriptedPrompt prompt;
    prompt.answers = {Ok("first"), Ok("second"), Ok("third")};
    PasswordProvider provider(prompt.Prompt());

    // Asked for a decrypt password: confirm false, nothing pre-filled, unicode allowed.
    EXPECT_EQ(Await(provider.GetDecryptPasswordAsync("a.zip")).Password, QStringLiteral("first"));
    // Asserted rather than expected, because the next lines index the first record and must not
    // run on an empty list.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].fileName, QStringLiteral("a.zip"));
    EXPECT_FALSE(prompt.asked[0].confirm);
    EXPECT_TRUE(prompt.asked[0].currentPassword.isEmpty());
    EXPECT_FALSE(prompt.asked[0].wrongTitle);
    EXPECT_TRUE(prompt.asked[0].unicode);

    // Wrong without approval: the next prompt says so, once.
    provider.OnPasswordDidNotMatch();
    // The prompt uses up the wrong-password mark: this call passes it on as true, and right
    // afterwards the provider reports false again.
    EXPECT_EQ(Await(provider.GetDecryptPasswordAsync("a.zip")).Password, QStringLiteral("second"));
    EXPECT_TRUE(prompt.asked[1].wrongTitle);
    EXPECT_FALSE(provider.ShowWrongPasswordTitle());

    // Right: reused without a prompt, for any name.
    provider.OnPasswordDidMatch();
    // Another name than the one the password was typed for, which shows that approval belongs to
    // the provider and not to a single file.
    const auto reused = Await(provider.GetDecryptPasswordAsync("b.txt"));
    EXPECT_EQ(reused.Password, QStringLiteral("second"));
    EXPECT_EQ(reused.Result, DelegateResult::DelegateResultSuccess);
    EXPECT_EQ(prompt.asked.size(), 2u);

    // An approved password that then fails asks again, with the normal title.
    provider.OnPasswordDidNotMatch();
    // The same call as before has a different effect here. After an approval it withdraws the
    // approval and leaves the title normal; without one it marks the next title as wrong.
    EXPECT_FALSE(provider.DecryptPasswordAproved());
    EXPECT_EQ(Await(provider.GetDecryptPasswordAsync("b.txt")).Password, QStringLiteral("third"));
    // Index 2 is the third prompt, since the reused answer left no record.
    EXPECT_FALSE(prompt.asked[2].wrongTitle);
}

TEST(PasswordProviderRules, ExtractionsDecideSkipAndClearTheWrongTitleAndCancelKeepsTheLastPassword)
{
    ScriptedPrompt prompt;
    prompt.answers = {Ok("kept"), {QStringLiteral("typed then cancelled"), DelegateResult::DelegateResultCancel, false},
                      {QStringLiteral("skipped"), DelegateResult::DelegateResultSkip, false}};
    PasswordProvider provider(prompt.Prompt());
    // The argument reaches the prompt as its skip flag: true gives `asked[0].skip`, and the later
    // false gives `asked[1].skip`.
    provider.NewExtractionStarted(true);
    Await(provider.GetDecryptPasswordAsync("x"));
    EXPECT_TRUE(prompt.asked[0].skip);
    // The order matters: the mismatch first raises the wrong-password mark, so that the new
    // extraction has something to clear.
    provider.OnPasswordDidNotMatch();
    provider.NewExtractionStarted(false);
    EXPECT_FALSE(provider.ShowWrongPasswordTitle()) << "a new extraction starts with the normal title";
    const auto cancelled = Await(provider.GetDecryptPasswordAsync("x"));
    EXPECT_EQ(cancelled.Result, DelegateResult::DelegateResultCancel);
    // The caller receives the text that came with the cancelled answer, while the provider's own
    // password stays "kept", as the last check of this test shows.
    EXPECT_EQ(cancelled.Password, QStringLiteral("typed then cancelled"));
    EXPECT_FALSE(prompt.asked[1].skip);
    EXPECT_EQ(Await(provider.GetDecryptPasswordAsync("x")).Result, DelegateResult::DelegateResultSkip);
    EXPECT_EQ(provider.DecryptPassword(), std::optional<QString>(QStringLiteral("kept"))) << "only OK sets the password";
}

TEST(PasswordProviderRules, TheEncryptionPasswordIsAskedPrefilledAndBecomesTheDecryptPasswordAfterWriting)
{
    ScriptedPrompt prompt;
    prompt.answers = {Ok("new one"), {QStringLiteral("ignored"), DelegateResult::DelegateResultCancel, false}};
    PasswordProvider provider(prompt.Prompt());
    // The argument is the unicode permission handed to the prompt, and the returned bool tells
    // whether the answer was OK. False here is therefore seen as `asked[0].unicode`, and the
    // cancelled call below returns false although it was given true.
    EXPECT_TRUE(Await(provider.AskEncryptPasswordAsync(false)));
    EXPECT_TRUE(prompt.asked[0].confirm);
    EXPECT_FALSE(prompt.asked[0].unicode);
    EXPECT_FALSE(prompt.asked[0].skip);
    EXPECT_FALSE(Await(provider.AskEncryptPasswordAsync(true)));
    EXPECT_EQ(prompt.asked[1].currentPassword, QStringLiteral("new one")) << "pre-filled with the current password";
    const auto encrypt = provider.GetEncryptPassword();
    // "ignored" came with Cancel, so it replaces neither the stored password nor its Success
    // result.
    EXPECT_EQ(encrypt.Password, QStringLiteral("new one")) << "Cancel keeps the previous password";
    EXPECT_EQ(encrypt.Result, DelegateResult::DelegateResultSuccess);

    // From here the encryption password counts as an approved decrypt password. The script is
    // already empty, so a prompt at this point would answer Cancel with an empty password and fail
    // the next check.
    provider.EncryptionSucceded();
    EXPECT_EQ(Await(provider.GetDecryptPasswordAsync("added.txt")).Password, QStringLiteral("new one"));
    EXPECT_EQ(prompt.asked.size(), 2u) << "no prompt after writing encrypted entries";

    PasswordProvider other(prompt.Prompt());
    // No encryption password was ever set on this provider, so the call has to cope with an absent
    // value and leave the password empty.
    other.SetEncryptPasswordToDecrypt();
    EXPECT_TRUE(other.GetEncryptPassword().Password.isEmpty()) << "nothing to take yet";
}

TEST(PasswordProviderRules, EngineThreadsAndTheUIThreadShareOneProvider)
{
    ScriptedPrompt prompt;
    PasswordProvider provider(prompt.Prompt());
    // Approved before any thread starts and without a password ever being typed. Approval alone is
    // enough for a request to succeed without a prompt.
    provider.OnPasswordDidMatch();
    std::vector<std::thread> threads;
    // Two threads increment this at the same time, hence the atomic.
    std::atomic<int> answered{0};
    for (int t = 0; t < 6; ++t) {
        // The number `t` is captured by value because the loop variable changes while the threads
        // run. The rest is captured by reference, which holds because all threads are joined
        // before the test ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The six threads split into three pairs: 0 and 3 start extractions, 1 and 4
                // approve, 2 and 5 request passwords.
                if (t % 3 == 0)
                    provider.NewExtractionStarted(i % 2 == 0);
                else if (t % 3 == 1)
                    provider.OnPasswordDidMatch();
                else if (platform::threading::BlockingWait(provider.GetDecryptPasswordAsync("x")).Result
                         == DelegateResult::DelegateResultSuccess)
                    ++answered;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Two requesting threads with 2000 rounds each give 4000. A lower number would mean that a
    // started extraction or a concurrent approval had briefly taken the approval away.
    EXPECT_EQ(answered.load(), 4000) << "approved all along: answered without prompting";
    EXPECT_TRUE(prompt.asked.empty());
}

TEST(AsciiPasswords, SpaceToDelAreAsciiOthersAreNot)
{
    // The accepted range is 0x20 to 0x7F, both included. 0x7F passes and 0x1F, one below the
    // space, does not; a tab (0x09) spoils an otherwise plain word, and an empty string passes
    // because it holds no refused character.
    EXPECT_TRUE(ArchiveUtils::IsAsciiString(QString()));
    EXPECT_TRUE(ArchiveUtils::IsAsciiString(QStringLiteral(" azAZ09~")));
    EXPECT_TRUE(ArchiveUtils::IsAsciiString(QString(QChar(0x7F))));
    EXPECT_FALSE(ArchiveUtils::IsAsciiString(QStringLiteral("caf\u00e9")));
    EXPECT_FALSE(ArchiveUtils::IsAsciiString(QString(QChar(0x1F))));
    EXPECT_FALSE(ArchiveUtils::IsAsciiString(QStringLiteral("tab\there")));
}

// ---- the prompt on screen --------------------------------------------------------------------

namespace {

// Replaces the user verification of the device with scripted answers and counts how often it was
// asked.
class FakeVerifier : public IUserVerifier {
public:
    bool available = true;
    std::deque<UserVerificationResult> answers;
    int asked = 0;
    QCoro::Task<bool> IsAvailableAsync() override { co_return available; }
    QCoro::Task<UserVerificationResult> VerifyAsync(QString) override
    {
        ++asked;
        // An empty script refuses, so a test that forgets to script a verification sees the dialog
        // instead of silently receiving a saved password.
        if (answers.empty())
            co_return UserVerificationResult::Canceled;
        const auto a = answers.front();
        answers.pop_front();
        co_return a;
    }
};

// Runs the real password dialog on storage, a machine id and a verifier of its own. These three
// are set through static functions, so they are shared by the whole process and must be put back
// after each test.
class PromptTest : public DialogWindowTest {
protected:
    void SetUp() override
    {
        DialogWindowTest::SetUp();
        SecurityStorage::SetFolder(Path("local"));
        UseDevice('a');
        KeyCredentialManager::SetVerifier(verifier);
    }
    void TearDown() override
    {
        // The fixture's own settings are withdrawn before the base class tears down, the reverse
        // of the order in SetUp.
        KeyCredentialManager::SetVerifier(nullptr);
        SecurityStorage::SetFolder(QString());
        HardwareIdentification::SetMachineIdPath(QString());
        DialogWindowTest::TearDown();
    }
    void UseDevice(char device)
    {
        // Each device has its own file, 32 times its letter and a newline. Switching from 'a' to
        // 'b' and back to 'a' therefore yields the same identity again.
        const QString path = Path(QStringLiteral("machine-id-") + QLatin1Char(device));
        WriteFile(path, QByteArray(32, device) + '\n');
        HardwareIdentification::SetMachineIdPath(path);
    }
    // Builds a new manager at every call, under the default storage name.
    static PasswordStorageManager Store() { return PasswordStorageManager(PasswordStorageManager::DefaultStorageName()); }

    // Runs the prompt; `answer` acts on the dialog.
    PasswordDelegateResult Prompt(bool confirm, const std::function<void(const std::shared_ptr<ContentDialog>&)>& answer,
                                  const QString& fileName = QStringLiteral("report.pdf"), bool wrongTitle = false,
                                  bool skip = false, bool unicode = true, const QString& current = QString())
    {
        // The watcher must exist before the wait starts, since the dialog appears during the wait.
        // The dialog's index is dropped, so every dialog of one run gets the same answer; tests
        // that expect a second dialog create their own watcher.
        DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) { answer(d); });
        auto result = Await(ArchiveUtils::ShowPasswordPopup(fileName, confirm, current, wrongTitle, skip, unicode));
        // Overwritten by each run, so it tells only about the latest prompt; 0 means the answer
        // came without a dialog.
        dialogs = watcher.Count();
        return result;
    }

    // Shared with the KeyCredentialManager, so a test can still change the answers or the
    // availability after SetUp.
    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    int dialogs = 0;
};

// Sets the box's text directly and replaces what was there; no key events are sent. Tests about
// keys use Key instead.
void Type(const std::shared_ptr<ContentDialog>& d, const char* box, const QString& text)
{
    auto b = Part<PasswordBox>(d, QString::fromLatin1(box));
    ASSERT_TRUE(b);
    b->Password(text);
}

// A part that is not found counts as not shown. Names used in negative checks must therefore match
// the dialog's names exactly, or the check proves nothing.
bool Shown(const std::shared_ptr<ContentDialog>& d, const char* name)
{
    auto e = Part<FrameworkElement>(d, QString::fromLatin1(name));
    return e && e->IsShown();
}

void Key(Qt::Key key)
{
    // Keys go to the widget that has the focus, as on a real screen, and to the host widget when
    // none has it.
    QWidget* host = Window::Current()->HostWidget();
    QTest::keyClick(host->focusWidget() ? host->focusWidget() : host, key);
}

} // namespace

TEST_F(PromptTest, TheEncryptPromptNeedsTwoEqualPasswordsAndRespectsTheUnicodeRule)
{
    const auto answer = Prompt(
        true,
        [&](const std::shared_ptr<ContentDialog>& d) {
            EXPECT_EQ(d->Title().toString(), Text("EncryptTitle"));
            EXPECT_TRUE(Shown(d, "Description"));
            EXPECT_TRUE(Shown(d, "ConfirmBox"));
            EXPECT_FALSE(Shown(d, "EnableWindowsHello"));
            EXPECT_FALSE(Shown(d, "buttonPanel"));
            EXPECT_FALSE(d->IsPrimaryButtonEnabled()) << "OK waits for a password";
            Type(d, "PasswordBox", QStringLiteral("p\u00e4ss"));
            // The password box alone enables OK; the confirmation is still empty here and is
            // compared only on the click.
            EXPECT_TRUE(d->IsPrimaryButtonEnabled());
            Type(d, "ConfirmBox", QStringLiteral("other"));
            Screenshot(QStringLiteral("archive_ops_password_encrypt.png"));
            Click(d->PrimaryButton());
            EXPECT_TRUE(d->IsShown()) << "different passwords keep the prompt open";
            // This text breaks both rules, being different from the confirmation and accented, but
            // the mismatch is what gets reported. The unicode refusal shows up only once both
            // boxes agree.
            EXPECT_TRUE(Shown(d, "PasswordsDoNotMatchLabel"));
            Type(d, "ConfirmBox", QStringLiteral("p\u00e4ss"));
            Click(d->PrimaryButton());
            EXPECT_TRUE(d->IsShown()) << "an accented letter is refused when unicode is not allowed";
            EXPECT_TRUE(Shown(d, "UnicodeSymbolsAreNotAllowedLabel"));
            EXPECT_FALSE(Shown(d, "PasswordsDoNotMatchLabel")) << "only the message of this attempt";
            Screenshot(QStringLiteral("archive_ops_password_encrypt_refused.png"));
            Key(Qt::Key_A); // any key hides the messages
            EXPECT_FALSE(Shown(d, "UnicodeSymbolsAreNotAllowedLabel"));
            // Both boxes are filled again because the key press above may have changed the text of
            // the focused one. The tilde is 0x7E, inside the accepted range.
            Type(d, "PasswordBox", QStringLiteral("til~de"));
            Type(d, "ConfirmBox", QStringLiteral("til~de"));
            Click(d->PrimaryButton());
        },
        QString(), false, false, false);
    EXPECT_EQ(answer.Result, DelegateResult::DelegateResultSuccess);
    EXPECT_EQ(answer.Password, QStringLiteral("til~de"));
    EXPECT_EQ(dialogs, 1);
    // The prompt ran with an empty file name, so that is the name a saved record would have had.
    EXPECT_FALSE(Store().DefaultVault().IsPasswordExists(QString())) << "encrypt prompts never save";
}

TEST_F(PromptTest, TheEncryptPromptIsPrefilledAndCancelAnswersCancel)
{
    const auto answer = Prompt(
        true,
        [&](const std::shared_ptr<ContentDialog>& d) {
            EXPECT_EQ(Part<PasswordBox>(d, "PasswordBox")->Password(), QStringLiteral("current"));
            EXPECT_EQ(Part<PasswordBox>(d, "ConfirmBox")->Password(), QStringLiteral("current"));
            // Both boxes start with the current password, so OK is available without typing.
            EXPECT_TRUE(d->IsPrimaryButtonEnabled());
            Click(d->SecondaryButton());
        },
        QString(), false, false, true, QStringLiteral("current"));
    EXPECT_EQ(answer.Result, DelegateResult::DelegateResultCancel);
}

TEST_F(PromptTest, TheDecryptPromptNamesTheFileAndAcceptsAnEmptyPassword)
{
    const auto answer = Prompt(false, [&](const std::shared_ptr<ContentDialog>& d) {
        EXPECT_EQ(d->Title().toString(), Text("DecryptTitle"));
        auto label = Part<TextBlock>(d, "EnterPasswordTitle");
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->Text().contains(QStringLiteral("report.pdf")));
        EXPECT_FALSE(Shown(d, "ConfirmBox"));
        EXPECT_FALSE(Shown(d, "Description"));
        EXPECT_TRUE(Shown(d, "EnableWindowsHello"));
        EXPECT_FALSE(Part<CheckBox>(d, "EnableWindowsHello")->IsChecked().toBool()) << "nothing saved yet";
        EXPECT_FALSE(Shown(d, "buttonPanel"));
        // Unlike the encrypt prompt, OK is enabled with an empty box, and the empty text is
        // returned as a successful answer.
        EXPECT_TRUE(d->IsPrimaryButtonEnabled());
        Screenshot(QStringLiteral("archive_ops_password_decrypt.png"));
        Click(d->PrimaryButton());
    });
    EXPECT_EQ(answer.Result, DelegateResult::DelegateResultSuccess);
    EXPECT_TRUE(answer.Password.isEmpty());
    EXPECT_FALSE(answer.EnableWindowsHello);
}

TEST_F(PromptTest, KeysAnswerTheDecryptPrompt)
{
    // Enter in the password box is OK; Escape is Cancel.
    auto ok = Prompt(false, [&](const std::shared_ptr<ContentDialog>& d) {
        Type(d, "PasswordBox", QStringLiteral("typed"));
        // Checked first because the Return key goes to whichever widget has the focus; without
        // this the key could answer the dialog by another path than the box.
        EXPECT_EQ(Part<PasswordBox>(d, "PasswordBox")->FocusState() != FocusState::Unfocused, true) << "the box has the focus";
        Key(Qt::Key_Return);
    });
    EXPECT_EQ(ok.Result, DelegateResult::DelegateResultSuccess);
    EXPECT_EQ(ok.Password, QStringLiteral("typed"));
    auto cancel = Prompt(false, [&](const std::shared_ptr<ContentDialog>& d) {
        Type(d, "PasswordBox", QStringLiteral("typed"));
        Key(Qt::Key_Escape);
    });
    EXPECT_EQ(cancel.Result, DelegateResult::DelegateResultCancel);
    EXPECT_EQ(cancel.Password, QStringLiteral("typed")) << "the typed text comes with every answer";
}

TEST_F(PromptTest, WithSkipTheControlsOwnButtonsAnswer)
{
    const struct {
        const char* button;
        DelegateResult result;
    } cases[] = {{"OkButton", DelegateResult::DelegateResultSuccess},
                 {"SkipButton", DelegateResult::DelegateResultSkip},
                 {"CancelButton", DelegateResult::DelegateResultCancel}};
    for (const auto& c : cases) {
        const auto answer = Prompt(
            false,
            [&](const std::shared_ptr<ContentDialog>& d) {
                EXPECT_TRUE(Shown(d, "buttonPanel"));
                // With skip the dialog's own primary button gives way to the control's panel,
                // which offers three answers. The click must therefore go to a button inside the
                // control.
                EXPECT_FALSE(d->PrimaryButton()->IsShown());
                // The title comes from the wrong-password flag, the first of the two true
                // arguments below; the second is skip.
                EXPECT_EQ(d->Title().toString(), Text("WrongPassword"));
                Type(d, "PasswordBox", QStringLiteral("pw"));
                Click(Part<Button>(d, QString::fromLatin1(c.button)));
            },
            QStringLiteral("entry.txt"), true, true);
        EXPECT_EQ(answer.Result, c.result) << c.button;
    }
}

TEST_F(PromptTest, ATickedBoxSavesThePasswordWhichIsFoundAfterARestartAndOnAnotherDevice)
{
    // One answer is taken by the restarted provider and further ones are ready for device b. The
    // first prompt needs none, because nothing is saved yet.
    verifier->answers = {UserVerificationResult::Verified, UserVerificationResult::Verified, UserVerificationResult::Verified};
    const auto typed = Prompt(false, [&](const std::shared_ptr<ContentDialog>& d) {
        Type(d, "PasswordBox", QStringLiteral("saved secret"));
        Part<CheckBox>(d, "EnableWindowsHello")->IsChecked(true);
        Click(d->PrimaryButton());
    });
    EXPECT_TRUE(typed.EnableWindowsHello);
    EXPECT_EQ(Store().RetrievePassword(QStringLiteral("report.pdf")), QStringLiteral("saved secret"));

    // A new provider (as after a restart) gets it from the store after verification: no dialog.
    PasswordProvider restarted;
    // No watcher is active here, so the answer has to come from the store; a dialog would find
    // nobody to close it.
    const auto found = Await(restarted.GetDecryptPasswordAsync(QStringLiteral("report.pdf")));
    EXPECT_EQ(found.Result, DelegateResult::DelegateResultSuccess);
    EXPECT_EQ(found.Password, QStringLiteral("saved secret"));
    // Exactly one verification so far: neither saving the password nor reading it directly through
    // the manager asked for one.
    EXPECT_EQ(verifier->asked, 1);

    // Device b reads device a's record.
    UseDevice('b');
    // The callback only runs if a dialog appears, so reaching it is the failure.
    const auto elsewhere = Prompt(false, [&](const std::shared_ptr<ContentDialog>&) { ADD_FAILURE() << "no dialog"; });
    EXPECT_EQ(elsewhere.Password, QStringLiteral("saved secret"));
    EXPECT_EQ(dialogs, 0);

    // Refused verification shows the dialog with the box ticked.
    UseDevice('a');
    // Replaces the whole script. A Verified left over from above would otherwise release the
    // password and no dialog would be shown.
    verifier->answers = {UserVerificationResult::Canceled};
    const auto refused = Prompt(false, [&](const std::shared_ptr<ContentDialog>& d) {
        // The box reflects that a record exists, not that the verification succeeded.
        EXPECT_TRUE(Part<CheckBox>(d, "EnableWindowsHello")->IsChecked().toBool());
        Click(d->SecondaryButton());
    });
    EXPECT_EQ(refused.Result, DelegateResult::DelegateResultCancel);
    EXPECT_EQ(Store().RetrievePassword(QStringLiteral("report.pdf")), QStringLiteral("saved secret")) << "Cancel changes nothing";
}

TEST_F(PromptTest, AWrongPasswordOrAnUntickedBoxForgetsTheSavedOne)
{
    auto store = Store();
    // The password comes first and the name second; both are strings, so a swapped call would
    // still compile.
    store.SavePassword(QStringLiteral("stale"), QStringLiteral("a.zip"));
    store.SavePassword(QStringLiteral("other"), QStringLiteral("b.zip"));
    // The wrong-password prompt forgets the saved password before it asks.
    const auto retyped = Prompt(
        false,
        [&](const std::shared_ptr<ContentDialog>& d) {
            EXPECT_FALSE(Part<CheckBox>(d, "EnableWindowsHello")->IsChecked().toBool());
            // Checked while the dialog is still open, which proves that the record goes before the
            // user answers. The Cancel that follows does not bring it back.
            EXPECT_FALSE(Store().IsPasswordExists(QStringLiteral("a.zip")));
            Click(d->SecondaryButton());
        },
        QStringLiteral("a.zip"), true);
    EXPECT_EQ(retyped.Result, DelegateResult::DelegateResultCancel);
    // A password known to be wrong is not worth a verification, so the user is not asked for one.
    EXPECT_EQ(verifier->asked, 0);

    // OK with the box cleared forgets it too.
    verifier->answers = {UserVerificationResult::Canceled};
    // The refused verification is what brings up the dialog for b.zip, whose record still exists.
    // Its box starts ticked and has to be cleared by hand before OK.
    Prompt(
        false,
        [&](const std::shared_ptr<ContentDialog>& d) {
            Part<CheckBox>(d, "EnableWindowsHello")->IsChecked(false);
            Click(d->PrimaryButton());
        },
        QStringLiteral("b.zip"));
    EXPECT_FALSE(Store().IsPasswordExists(QStringLiteral("b.zip")));
}

TEST_F(PromptTest, WithoutVerificationTheUserIsToldAndNothingIsSaved)
{
    verifier->available = false;
    int messages = 0;
    // Two dialogs follow each other here and need different treatment: index 0 is the prompt,
    // anything later is the error message.
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int index) {
        if (index == 0) {
            Type(d, "PasswordBox", QStringLiteral("pw"));
            Part<CheckBox>(d, "EnableWindowsHello")->IsChecked(true);
            Click(d->PrimaryButton());
        } else {
            ++messages;
            EXPECT_EQ(d->Title().toString(), Text("ErrorTitle"));
            d->Hide();
        }
    });
    const auto answer = Await(ArchiveUtils::ShowPasswordPopup("c.zip", false, QString(), false, false, true));
    // The operation still gets the typed password; only the saving is given up.
    EXPECT_EQ(answer.Password, QStringLiteral("pw"));
    EXPECT_EQ(messages, 1);
    EXPECT_FALSE(Store().IsPasswordExists(QStringLiteral("c.zip")));
}

TEST_F(PromptTest, AFailedSaveStillAnswersWithTheTypedPasswordAndTellsTheUser)
{
    // With an empty script any verification would be refused, so no saved password could answer in
    // place of the dialog.
    verifier->answers = {};
    // A vault file that cannot be read: every write to it fails, and it is never overwritten.
    WriteFile(Path("local/") + PasswordVault::FileName(), "{ not json");
    ::chmod(QFile::encodeName(Path("local/") + PasswordVault::FileName()).constData(), 0600);
    QStringList messages;
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int index) {
        if (index == 0) {
            Type(d, "PasswordBox", QStringLiteral("typed"));
            Part<CheckBox>(d, "EnableWindowsHello")->IsChecked(true);
            Click(d->PrimaryButton());
            return;
        }
        EXPECT_EQ(d->Title().toString(), Text("ErrorTitle"));
        // Collects the text of every text block in the message, so the check does not depend on
        // which part of the dialog carries it.
        Walk(d, [&](const platform::xaml::DependencyObjectPtr& o) {
            if (auto t = std::dynamic_pointer_cast<TextBlock>(o))
                messages << t->Text();
        });
        d->Hide();
    });
    const auto answer = Await(ArchiveUtils::ShowPasswordPopup("report.pdf", false, QString(), false, false, true));
    EXPECT_EQ(answer.Result, DelegateResult::DelegateResultSuccess);
    EXPECT_EQ(answer.Password, QStringLiteral("typed"));
    // The prompt and one error message, nothing more.
    EXPECT_EQ(watcher.Count(), 2);
    EXPECT_TRUE(messages.contains(Text("PasswordNotSavedText"))) << messages.join('|').toStdString();
    // Compared byte for byte: the failed save must leave the unreadable file as it was, not
    // replace it with a fresh vault.
    EXPECT_EQ(ReadFile(Path("local/") + PasswordVault::FileName()), QByteArray("{ not json"));
}

TEST_F(PromptTest, APromptFromAWorkerThreadIsShownOnTheUIThread)
{
    std::optional<PasswordDelegateResult> answer;
    // Only the worker blocks on the answer. This thread has to stay free to run the dialog.
    std::thread worker([&] {
        answer = platform::threading::BlockingWait(ArchiveUtils::ShowPasswordPopup("w.zip", false, QString(), false, false, true));
    });
    // Creating the watcher after the worker has started is early enough, because the dialog can
    // appear only once this thread handles events in the wait below.
    DialogWatcher watcher([&](const std::shared_ptr<ContentDialog>& d, int) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        Type(d, "PasswordBox", QStringLiteral("from ui"));
        Click(d->PrimaryButton());
    });
    // Must come before the join. Joining first would stop this thread while the worker waits for a
    // dialog that only this thread can show, and neither would go on.
    testsupport::SpinUntil([&] { return answer.has_value(); });
    worker.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Password, QStringLiteral("from ui"));
}
