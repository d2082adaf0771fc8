/*
 * Tests key credentials from both ends: how the manager turns a user verification into a status
 * and a key, and how the PAM verifier prompts and talks to PAM. The manager tests install a
 * scripted verifier through a static setter, queue its answers, run each request to completion
 * with Await, then look at the status, the key and the recorded prompts. The PAM tests pass a
 * coroutine as the password prompt, or call the conversation function directly with hand-built
 * messages. The verifier is shared static state, so the fixture removes it after each test.
 */
#include "platform/foundation/Error.h"
#include "platform/security/KeyCredentialManager.h"
#include "platform/security/PamUserVerifier.h"
#include "platform/security/PasswordVault.h"
#include "tests/support/TestSupport.h"

#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <security/pam_appl.h>
#include <stdexcept>

using namespace platform;
using namespace platform::security;
using testsupport::Await;

namespace {

// Stands in for the user at a verification prompt: answers are given in advance.
class FakeVerifier : public IUserVerifier {
public:
    bool available = true;
    bool throwOnVerify = false;
    // Taken from the front, one for each verification, so a test queues them in the order of its
    // requests.
    std::deque<UserVerificationResult> answers;
    QStringList asked;

    QCoro::Task<bool> IsAvailableAsync() override { co_return available; }
    QCoro::Task<UserVerificationResult> VerifyAsync(QString purpose) override
    {
        // Recorded before the throw and before the answer is chosen, so a verification that fails
        // still counts as asked.
        asked.append(purpose);
        if (throwOnVerify)
            throw std::runtime_error("verifier broke");
        // Running out of answers counts as a cancel, so an unplanned prompt shows up as a wrong
        // status instead of a read from an empty queue.
        if (answers.empty())
            co_return UserVerificationResult::Canceled;
        const auto a = answers.front();
        answers.pop_front();
        co_return a;
    }
};

struct KeyFixture : ::testing::Test {
    // Each test gets a new fixture object and with it a fresh verifier with no answers and no
    // recorded prompts.
    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    void SetUp() override { KeyCredentialManager::SetVerifier(verifier); }
    void TearDown() override { KeyCredentialManager::SetVerifier(nullptr); }
};

} // namespace

TEST(KeyCredentials, WithoutAVerifierNothingIsSupportedOrAsked)
{
    // Set explicitly because this test does not use the fixture and must not depend on what ran
    // before it.
    KeyCredentialManager::SetVerifier(nullptr);
    EXPECT_FALSE(Await(KeyCredentialManager::IsSupportedAsync()));
    const auto result = Await(KeyCredentialManager::RequestCreateAsync(QStringLiteral("k"), KeyCredentialCreationOption::ReplaceExisting));
    EXPECT_EQ(result.Status(), KeyCredentialStatus::NotFound);
    EXPECT_EQ(result.Credential(), nullptr);
}

TEST_F(KeyFixture, AnUnavailableVerifierIsNeverAsked)
{
    verifier->available = false;
    EXPECT_FALSE(Await(KeyCredentialManager::IsSupportedAsync()));
    EXPECT_EQ(Await(KeyCredentialManager::RequestCreateAsync(QStringLiteral("k"), KeyCredentialCreationOption::ReplaceExisting)).Status(),
              KeyCredentialStatus::NotFound);
    // The status alone would not show this: a verifier that was asked and answered Unavailable
    // gives NotFound as well.
    EXPECT_TRUE(verifier->asked.isEmpty());
}

TEST_F(KeyFixture, TheVerifiersAnswerDecidesTheStatus)
{
    struct Row { UserVerificationResult answer; KeyCredentialStatus status; };
    const Row rows[] = {
        {UserVerificationResult::Verified, KeyCredentialStatus::Success},
        {UserVerificationResult::Canceled, KeyCredentialStatus::UserCanceled},
        {UserVerificationResult::Failed, KeyCredentialStatus::UnknownError},
        {UserVerificationResult::Unavailable, KeyCredentialStatus::NotFound},
    };
    EXPECT_TRUE(Await(KeyCredentialManager::IsSupportedAsync()));
    for (const Row& r : rows) {
        verifier->answers = {r.answer};
        // ReplaceExisting is needed because the first row leaves a key named "row" behind; with
        // FailIfExists the later rows would be refused before the verifier was asked.
        const auto result = Await(KeyCredentialManager::RequestCreateAsync(QStringLiteral("row"), KeyCredentialCreationOption::ReplaceExisting));
        EXPECT_EQ(result.Status(), r.status);
        // A credential must be present exactly when the status is Success.
        EXPECT_EQ(result.Credential() != nullptr, r.status == KeyCredentialStatus::Success);
    }
    // Four rows give four prompts, each with the key's name as its purpose. It also shows that the
    // IsSupportedAsync call before the loop did not prompt.
    EXPECT_EQ(verifier->asked, QStringList(4, QStringLiteral("row")));
    // Removes the key from the first row, which the later rows did not replace.
    Await(KeyCredentialManager::DeleteAsync(QStringLiteral("row")));

    // An exception inside the verifier has to come back as a status and not escape through Await.
    verifier->throwOnVerify = true;
    EXPECT_EQ(Await(KeyCredentialManager::RequestCreateAsync(QStringLiteral("x"), KeyCredentialCreationOption::ReplaceExisting)).Status(),
              KeyCredentialStatus::UnknownError);
}

TEST_F(KeyFixture, CreatedKeysHaveFreshPublicKeysAndCanBeDeleted)
{
    verifier->answers = {UserVerificationResult::Verified, UserVerificationResult::Verified};
    const auto first = Await(KeyCredentialManager::RequestCreateAsync(QStringLiteral("k"), KeyCredentialCreationOption::ReplaceExisting));
    const auto second = Await(KeyCredentialManager::RequestCreateAsync(QStringLiteral("k"), KeyCredentialCreationOption::ReplaceExisting));
    ASSERT_EQ(second.Status(), KeyCredentialStatus::Success);
    EXPECT_EQ(second.Credential()->Name(), QStringLiteral("k"));
    // A lower bound, not an exact size, so the test does not tie itself to one key encoding.
    EXPECT_GT(second.Credential()->RetrievePublicKey().size(), 60);
    // The first result still gives its own public key after the second request has replaced the
    // key of that name.
    EXPECT_NE(first.Credential()->RetrievePublicKey(), second.Credential()->RetrievePublicKey());

    // FailIfExists refuses before asking the user.
    const auto refused = Await(KeyCredentialManager::RequestCreateAsync(QStringLiteral("k"), KeyCredentialCreationOption::FailIfExists));
    EXPECT_EQ(refused.Status(), KeyCredentialStatus::CredentialAlreadyExists);
    // Two prompts came from the two creations above; the refused request must not add a third.
    EXPECT_EQ(verifier->asked.size(), 2);

    EXPECT_EQ(Await(KeyCredentialManager::OpenAsync(QStringLiteral("k"))).Credential()->RetrievePublicKey(),
              second.Credential()->RetrievePublicKey());
    Await(KeyCredentialManager::DeleteAsync(QStringLiteral("k")));
    EXPECT_EQ(Await(KeyCredentialManager::OpenAsync(QStringLiteral("k"))).Status(), KeyCredentialStatus::NotFound);
    // Await passes on the exception thrown inside the task. Another exception type is not caught
    // here and fails the test.
    try {
        Await(KeyCredentialManager::DeleteAsync(QStringLiteral("k")));
        ADD_FAILURE() << "deleting a missing key succeeded";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.Code(), ElementNotFound);
    }
}

// The PAM verifier itself: the prompt is the UI's dialog, stood in for here.
TEST(PamVerifier, APromptIsNeededAndADeclineNeverReachesPam)
{
    PamUserVerifier noPrompt(nullptr);
    EXPECT_FALSE(Await(noPrompt.IsAvailableAsync()));
    EXPECT_EQ(Await(noPrompt.VerifyAsync(QStringLiteral("k"))), UserVerificationResult::Unavailable);

    int asked = 0;
    // The request is taken by value so that it lives in the coroutine's frame. The checks inside
    // are EXPECT because ASSERT uses a plain return, which a coroutine does not allow.
    PamUserVerifier declining([&](PamUserVerifier::PasswordRequest request) -> QCoro::Task<std::optional<QString>> {
        ++asked;
        EXPECT_FALSE(request.retry);
        EXPECT_EQ(request.purpose, QStringLiteral("AuthenticatePassport"));
        EXPECT_EQ(request.userName, PamUserVerifier::CurrentUserName());
        co_return std::nullopt;
    });
    // Which of the two is chosen depends on the machine running the test, so both are accepted.
    EXPECT_TRUE(declining.Service() == QStringLiteral("login") || declining.Service() == QStringLiteral("other"));
    EXPECT_EQ(Await(declining.VerifyAsync(QStringLiteral("AuthenticatePassport"))), UserVerificationResult::Canceled);
    // A decline ends the verification: there is no second prompt.
    EXPECT_EQ(asked, 1);
}

TEST(PamVerifier, ConversationAnswersHiddenPromptsOnly)
{
    // A writable array, since PAM hands the conversation its data through a non-const pointer.
    char password[] = "s3cret";
    // PAM passes messages as an array of pointers, so one is built over the list. The list is a
    // by-value parameter and stays alive for the whole call.
    auto converse = [&](std::vector<pam_message> list, pam_response** out) {
        std::vector<const pam_message*> pointers;
        for (auto& m : list)
            pointers.push_back(&m);
        return detail::PamConversation(static_cast<int>(pointers.size()), pointers.data(), out, password);
    };
    pam_response* responses = nullptr;
    ASSERT_EQ(converse({{PAM_TEXT_INFO, "hello"}, {PAM_PROMPT_ECHO_OFF, "Password: "}, {PAM_ERROR_MSG, "note"}}, &responses), PAM_SUCCESS);
    ASSERT_NE(responses, nullptr);
    // Replies line up with messages by index, so the info and error texts keep their slots with no
    // string in them.
    EXPECT_EQ(responses[0].resp, nullptr);
    ASSERT_NE(responses[1].resp, nullptr);
    EXPECT_STREQ(responses[1].resp, "s3cret");
    EXPECT_EQ(responses[2].resp, nullptr);
    // The caller owns the replies and frees them as PAM would: the string first, because its
    // pointer is stored in the array freed next.
    std::free(responses[1].resp);
    std::free(responses);

    // A visible prompt (a user name, a one-time code) cannot be answered for the user.
    responses = nullptr;
    // The hidden prompt comes first on purpose: even after a message that could be answered, the
    // whole call fails and no partial reply array is handed out.
    EXPECT_EQ(converse({{PAM_PROMPT_ECHO_OFF, "Password: "}, {PAM_PROMPT_ECHO_ON, "Code: "}}, &responses), PAM_CONV_ERR);
    EXPECT_EQ(responses, nullptr);
    // Malformed input is refused too: no messages at all here, and a count of 1 with no message
    // array below.
    EXPECT_EQ(converse({}, &responses), PAM_CONV_ERR);
    EXPECT_EQ(detail::PamConversation(1, nullptr, &responses, password), PAM_CONV_ERR);
}

TEST(PamVerifier, AWrongPasswordIsAskedAgainThenFails)
{
    if (PamUserVerifier::CurrentUserName().isEmpty())
        GTEST_SKIP() << "no account name for this process";
    QList<bool> retries;
    PamUserVerifier verifier(
        [&](PamUserVerifier::PasswordRequest request) -> QCoro::Task<std::optional<QString>> {
            retries.append(request.retry);
            // The number makes each attempt differ: the first ends in 1, the second in 2.
            co_return QStringLiteral("definitely-not-the-password-%1").arg(retries.size());
        },
        QString(), 2);
    const auto result = Await(verifier.VerifyAsync(QStringLiteral("k")));
    EXPECT_EQ(result, UserVerificationResult::Failed);
    // PAM answered: either "wrong password" twice (asked again once) or a service failure at once.
    EXPECT_TRUE(retries == (QList<bool>{false, true}) || retries == QList<bool>{false});
}
