/*
 * Takes extended execution sessions from request through grant, revocation, close and destruction,
 * and compares each session's own state with the static count of active ones. The configured
 * answer and that count belong to the class, not to a session, so a test has to put the answer
 * back to Allowed and let its grants end before the next one starts. Requests are asynchronous and
 * are awaited in place through the test support helper.
 */
#include "platform/appmodel/ExtendedExecutionSession.h"

#include "platform/foundation/Error.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform::appmodel;

TEST(ExtendedExecutionSession, GrantedRevokedAndClosed)
{
    ExtendedExecutionSession session;
    session.Reason(ExtendedExecutionReason::Unspecified);
    session.Description(QStringLiteral("Long operation is in progress"));
    EXPECT_EQ(session.Description(), QStringLiteral("Long operation is in progress"));
    std::vector<ExtendedExecutionRevokedReason> revoked;
    ExtendedExecutionSession* sender = nullptr;
    session.Revoked([&](ExtendedExecutionSession* s, const ExtendedExecutionRevokedEventArgs& a) {
        sender = s;
        revoked.push_back(a.Reason());
    });

    // The return value tells whether there was a grant to take away. A handler call at this point
    // would also show up later, where the list of reasons must hold exactly one entry.
    EXPECT_FALSE(session.RevokeForTesting(ExtendedExecutionRevokedReason::Resumed)) << "nothing granted yet";
    EXPECT_EQ(testsupport::Await(session.RequestExtensionAsync()), ExtendedExecutionResult::Allowed);
    EXPECT_TRUE(session.IsGranted());
    EXPECT_EQ(ExtendedExecutionSession::ActiveSessionCount(), 1);
    // The refused second request leaves the first grant standing, which the successful revocation
    // below depends on.
    EXPECT_THROW(testsupport::Await(session.RequestExtensionAsync()), platform::PlatformError) << "one request per session";

    EXPECT_TRUE(session.RevokeForTesting(ExtendedExecutionRevokedReason::SystemPolicy));
    EXPECT_EQ(sender, &session);
    EXPECT_EQ(revoked, std::vector<ExtendedExecutionRevokedReason>{ExtendedExecutionRevokedReason::SystemPolicy});
    EXPECT_FALSE(session.IsGranted());
    EXPECT_EQ(ExtendedExecutionSession::ActiveSessionCount(), 0);
    EXPECT_FALSE(session.RevokeForTesting(ExtendedExecutionRevokedReason::SystemPolicy)) << "revoked once";

    session.Close();
    session.Close();
    EXPECT_THROW(session.Description(QStringLiteral("x")), platform::PlatformError);
    EXPECT_THROW(testsupport::Await(session.RequestExtensionAsync()), platform::PlatformError);
}

TEST(ExtendedExecutionSession, ConfiguredAnswerAndSessionsEndingWhileGranted)
{
    {
        ExtendedExecutionSession a;
        testsupport::Await(a.RequestExtensionAsync());
        ExtendedExecutionSession b;
        testsupport::Await(b.RequestExtensionAsync());
        // Two grants count as 2, closing a leaves 1, and b is not closed, so its destructor at the
        // end of the block brings the count to 0.
        EXPECT_EQ(ExtendedExecutionSession::ActiveSessionCount(), 2);
        int raised = 0;
        a.Revoked([&](auto*, const auto&) { ++raised; });
        a.Close();
        EXPECT_FALSE(a.RevokeForTesting(ExtendedExecutionRevokedReason::Resumed));
        EXPECT_EQ(raised, 0) << "a closed session raises nothing";
        EXPECT_EQ(ExtendedExecutionSession::ActiveSessionCount(), 1);
    }
    EXPECT_EQ(ExtendedExecutionSession::ActiveSessionCount(), 0) << "destroyed sessions give their grant back";

    ExtendedExecutionSession::SetAnswer(ExtendedExecutionResult::Denied);
    ExtendedExecutionSession denied;
    EXPECT_EQ(testsupport::Await(denied.RequestExtensionAsync()), ExtendedExecutionResult::Denied);
    EXPECT_FALSE(denied.IsGranted());
    EXPECT_EQ(ExtendedExecutionSession::ActiveSessionCount(), 0);
    ExtendedExecutionSession::SetAnswer(ExtendedExecutionResult::Allowed);

    ExtendedExecutionSession s;
    // The range ends at 100 inclusive, so 101 is the first value refused.
    EXPECT_THROW(s.PercentProgress(101), platform::ArgumentException);
    s.PercentProgress(100);
    EXPECT_EQ(s.PercentProgress(), 100u);
}
