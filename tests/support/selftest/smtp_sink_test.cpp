#include "platform/mail/MailError.h"
#include "platform/mail/SmtpClient.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

using namespace brl::mail;
using namespace brl::test;

namespace {

SmtpSinkOptions Plain() {
    SmtpSinkOptions o;
    o.tls = SmtpSinkOptions::Tls::None;
    return o;
}

SmtpSettings To(const SmtpSink& sink) {
    SmtpSettings s;
    s.host = sink.Host();
    s.port = sink.Port();
    s.allowPlainOnLoopback = true;
    s.timeoutMs = 20000;
    return s;
}

void SendOne(const SmtpSink& sink, const std::string& subject) {
    SmtpClient c;
    c.Connect(To(sink));
    c.Send("a@x.test", {"b@x.test"}, "Subject: " + subject + "\r\n\r\nx\r\n");
    c.Close();
}

}  // namespace

TEST(SmtpSinkSelf, StartedAgainOverItsFolderKeepsTheEarlierMails) {
    TempDir dir;
    SmtpSinkOptions o = Plain();
    o.folder = dir.path();
    {
        SmtpSink first(o);
        SendOne(first, "uno");
        SendOne(first, "dos");
    }
    SmtpSink second(o);
    SendOne(second, "tres");
    auto messages = second.Messages();
    ASSERT_EQ(messages.size(), 3u);
    const char* subjects[] = {"uno", "dos", "tres"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(ReadFile(messages[i].eml).find(std::string("Subject: ") + subjects[i]), std::string::npos) << i;
}

// An earlier run's stall in the folder is not this sink's.
TEST(SmtpSinkSelf, StartedAgainOverAFolderWhereOneStalledHasNotStalled) {
    TempDir dir;
    SmtpSinkOptions o = Plain();
    o.folder = dir.path();
    o.stallAt = "DATA";
    o.stallSeconds = 1;
    {
        SmtpSink first(o);
        SendOne(first, "uno");
        EXPECT_TRUE(first.Stalled());
    }
    o.stallAt.clear();
    o.stallSeconds = 0;
    SmtpSink second(o);
    EXPECT_FALSE(second.Stalled());
    SendOne(second, "dos");
    EXPECT_FALSE(second.Stalled());
    EXPECT_EQ(second.Messages().size(), 2u);
}

TEST(SmtpSinkSelf, AnswersTheGivenReplyAtAStep) {
    for (const char* step : {"MAIL", "RCPT", "DATA"}) {
        SCOPED_TRACE(step);
        SmtpSinkOptions o = Plain();
        o.replyAt = step;
        o.reply = "451 4.3.0 Try again later";
        SmtpSink sink(o);
        try {
            SendOne(sink, "x");
            ADD_FAILURE() << "accepted";
        } catch (const MailError& e) {
            EXPECT_EQ(e.Status(), 451);
            EXPECT_NE(std::string(e.what()).find("Try again later"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(sink.Messages().empty());
    }
}

// A stall at DATA: the message is saved and marked before the answer, which waits while
// other sessions are served; then the message is accepted.
TEST(SmtpSinkSelf, StallsAtDataWithTheMessageSaved) {
    SmtpSinkOptions o = Plain();
    o.stallAt = "DATA";
    o.stallSeconds = 5;
    SmtpSink sink(o);
    std::atomic<bool> answered{false};
    std::exception_ptr failure;
    std::thread sender([&] {
        try {
            SendOne(sink, "lento");
        } catch (...) {
            failure = std::current_exception();
        }
        answered = true;
    });
    for (int i = 0; i < 1500 && !sink.Stalled() && !answered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sink.Stalled());
    EXPECT_FALSE(answered);
    EXPECT_EQ(sink.Messages().size(), 1u);
    SmtpClient other;
    EXPECT_NO_THROW({
        other.Connect(To(sink));
        other.Close();
    });
    EXPECT_FALSE(answered);
    sender.join();
    EXPECT_FALSE(failure);
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(ReadFile(messages[0].eml).find("Subject: lento"), std::string::npos);
}
