/*
 * Checks the text that ZuvekLogger hands to its listeners. The fixture subscribes to the shared
 * log object and records the id and line of each event, so a test writes something and then looks
 * at the last line. Write puts the time since the start tick and a ": " before the message, while
 * Debug passes its text on unchanged. The subscription, the start tick and the default locale are
 * global, so teardown undoes all three.
 */
#include "ui_kit/ZuvekLogger.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

using ui_kit::ZuvekLogger;

namespace {

class Logger : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale is the current default, so it has to be taken before
        // setDefault replaces it.
        _saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Passing a handler subscribes and returns a token; passing that token later unsubscribes.
        // The handler captures this fixture, so it must be removed before the fixture is
        // destroyed.
        _token = ZuvekLogger::LogObject().EventWritten([this](int id, const QString& text) {
            ids.push_back(id);
            lines.push_back(text);
        });
    }
    void TearDown() override
    {
        ZuvekLogger::LogObject().EventWritten(_token);
        ZuvekLogger::StartTick(0);
        QLocale::setDefault(_saved);
    }
    // The message part of the last line, after "<elapsed>: ".
    QString LastMessage() const
    {
        // Cuts at the first ": ". The colons inside the elapsed time have no space after them, so
        // "00:00:01: x" gives "x", and a later ": " in the message survives. At least one line
        // must have been recorded, since back() needs a non-empty list.
        const QString& l = lines.back();
        return l.mid(l.indexOf(QStringLiteral(": ")) + 2);
    }
    std::vector<int> ids;
    QStringList lines;
    platform::EventToken _token;
    QLocale _saved;
};

} // namespace

TEST_F(Logger, FormatsWithArgumentsAndKeepsRawTextWithout)
{
    ZuvekLogger::Write(QStringLiteral("raw {0} and {braces}"));
    EXPECT_EQ(LastMessage(), QStringLiteral("raw {0} and {braces}"));

    ZuvekLogger::Write(QStringLiteral("opened {0} with {1} entries"), QStringLiteral("a.zip"), 42);
    EXPECT_EQ(LastMessage(), QStringLiteral("opened a.zip with 42 entries"));
    ZuvekLogger::Write(QStringLiteral("literal {0}"), "text");
    EXPECT_EQ(LastMessage(), QStringLiteral("literal text"));

    // Formatting errors (an empty list with a placeholder, a malformed item) log the raw text.
    ZuvekLogger::Write(QStringLiteral("missing {0}"), QVariantList{});
    EXPECT_EQ(LastMessage(), QStringLiteral("missing {0}"));
    ZuvekLogger::Write(QStringLiteral("broken {0"), 1);
    EXPECT_EQ(LastMessage(), QStringLiteral("broken {0"));
    ZuvekLogger::Write(QStringLiteral("plain"), QVariantList{});
    EXPECT_EQ(LastMessage(), QStringLiteral("plain"));

    // Six writes gave six events with the same id, including those that fell back to the raw text.
    EXPECT_EQ(ids, std::vector<int>(6, ZuvekLogger::DebugEventId));
}

TEST_F(Logger, ElapsedSinceStartTick)
{
    ZuvekLogger::StartTick(ZuvekLogger::TickCount());
    ZuvekLogger::Write(QStringLiteral("x"));
    ASSERT_EQ(lines.size(), 1);
    // The fraction is optional because a whole number of seconds prints without one. The free last
    // digit lets a slow run take up to nine seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^00:00:0\\d(\\.\\d{7})?: x$")).match(lines.back()).hasMatch())
        << lines.back().toStdString();

    // With StartTick left at 0 the elapsed part is the uptime.
    ZuvekLogger::StartTick(0);
    ZuvekLogger::Write(QStringLiteral("y"));
    // INT32_MAX milliseconds is 24.20:31:23, after which a signed 32-bit count turns negative, so
    // both the day part and the minus sign have to be allowed.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^-?(\\d+\\.)?\\d\\d:\\d\\d:\\d\\d(\\.\\d{7})?: y$")).match(lines.back()).hasMatch())
        << lines.back().toStdString();

    // A start tick shortly before the 32-bit count wrapped still gives a short span.
    ZuvekLogger::StartTick(static_cast<int32_t>(static_cast<uint32_t>(ZuvekLogger::TickCount()) - 1500u));
    ZuvekLogger::Write(QStringLiteral("z"));
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("00:00:01."))) << lines.back().toStdString();
}

TEST_F(Logger, DebugAndElapsedText)
{
    ZuvekLogger::LogObject().Debug(QStringLiteral("as is {0}"));
    EXPECT_EQ(lines.back(), QStringLiteral("as is {0}"));

    struct Case {
        int64_t ms;
        const char* text;
    };
    // Days and the fraction appear only when they are not zero, and the fraction has seven digits,
    // so 1 ms is 0010000. For example, 90'061'001 is 86'400'000 + 3'600'000 + 60'000 + 1'000 + 1,
    // which gives 1.01:01:01.0010000.
    const Case cases[] = {
        {0, "00:00:00"},
        {1, "00:00:00.0010000"},
        {61'500, "00:01:01.5000000"},
        {3'600'000, "01:00:00"},
        {86'400'000, "1.00:00:00"},
        {90'061'001, "1.01:01:01.0010000"},
        {-1'500, "-00:00:01.5000000"},
        {INT32_MAX, "24.20:31:23.6470000"},
        {INT32_MIN, "-24.20:31:23.6480000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZuvekLogger::FormatElapsed(c.ms), QString::fromUtf8(c.text)) << c.ms;

    // Without listeners nothing fails.
    ZuvekLogger::LogObject().EventWritten(_token);
    ZuvekLogger::Write(QStringLiteral("nobody {0}"), 1);
    // The token has been used already, so it is emptied before teardown passes it to EventWritten
    // again.
    _token = {};
}
