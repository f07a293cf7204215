/*
 * Runs the tests' SMTP sink against the real SmtpClient over loopback: what it saves, how it
 * answers, stalls or closes at a chosen step, and which defects it finds in a mail. Most cases set
 * the sink's options, start it, send through SendOne and then ask the sink what it saw. The form
 * checks are also run directly on message files. A refusal by the sink comes back to the test as a
 * MailError thrown by the client.
 */
#include "platform/mail/MailError.h"
#include "platform/mail/SmtpClient.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

using namespace brl::mail;
using namespace brl::test;

namespace {

// Without TLS the client has to be allowed a plain connection, which To does; the two go together.
SmtpSinkOptions Plain() {
    SmtpSinkOptions o;
    o.tls = SmtpSinkOptions::Tls::None;
    return o;
}

// The 20 s timeout must stay above the longest stall asked of a sink here (5 s), or the client
// would give up before the late answer.
SmtpSettings To(const SmtpSink& sink) {
    SmtpSettings s;
    s.host = sink.Host();
    s.port = sink.Port();
    s.allowPlainOnLoopback = true;
    s.timeoutMs = 20000;
    return s;
}

// A refused step throws out of here with Close skipped, so callers that expect a refusal catch the
// MailError.
void SendOne(const SmtpSink& sink, const std::string& subject) {
    SmtpClient c;
    c.Connect(To(sink));
    c.Send("a@x.test", {"b@x.test"}, WellFormedMail(subject));
    c.Close();
}

}  // namespace

TEST(SmtpSinkSelf, StartedAgainOverItsFolderKeepsTheEarlierMails) {
    TempDir dir;
    SmtpSinkOptions o = Plain();
    // Both sinks share this folder. The inner scope destroys the first before the second starts on
    // the same files.
    o.folder = dir.path();
    {
        SmtpSink first(o);
        SendOne(first, "uno");
        SendOne(first, "dos");
    }
    SmtpSink second(o);
    SendOne(second, "tres");
    auto messages = second.Messages();
    // Fatal, since the loop below indexes three messages. Their order is that of sending, across
    // both sinks.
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
        // SendOne has returned, so the stall is over: Stalled tells that one happened, not that
        // one is going on.
        EXPECT_TRUE(first.Stalled());
    }
    // The second sink is asked for no stall, so a true from it could come only from what the first
    // left in the folder.
    o.stallAt.clear();
    o.stallSeconds = 0;
    SmtpSink second(o);
    EXPECT_FALSE(second.Stalled());
    SendOne(second, "dos");
    EXPECT_FALSE(second.Stalled());
    EXPECT_EQ(second.Messages().size(), 2u);
}

TEST(SmtpSinkSelf, AnswersTheGivenReplyAtAStep) {
    // A new sink for each step, so that the empty message list checked at the end concerns that
    // step alone.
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
            // The status is the code that opens the reply, 451, and the reply's text must survive
            // in what().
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
        // An exception that left the thread's function would end the whole program, so it is
        // carried to the test's thread, which reads it only after the join.
        try {
            SendOne(sink, "lento");
        } catch (...) {
            failure = std::current_exception();
        }
        answered = true;
    });
    // At most 1500 waits of 20 ms, 30 s; an answer that comes first ends the loop too, and the
    // checks below then fail.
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
    // Still unanswered after the other session has come and gone, so that session was served
    // during the stall. The 5 s must outlast all the checks from the stall to here.
    EXPECT_FALSE(answered);
    sender.join();
    EXPECT_FALSE(failure);
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(ReadFile(messages[0].eml).find("Subject: lento"), std::string::npos);
}

// The sink's RFC 5322/2045 checks: each defect of a table of messages is named, a
// well-formed message has none.
TEST(SmtpSinkSelf, TheFormChecksNameEachDefect) {
    const std::string ok = WellFormedMail("x");
    // Cuts the header's line with its CR LF: with the name at 10 and the CR LF at 40, erase(10,
    // 32) removes 10 to 41. A header that is absent makes erase throw.
    auto without = [&](const std::string& header) {
        std::string m = ok;
        const auto p = m.find(header + ": ");
        return m.erase(p, m.find("\r\n", p) + 2 - p);
    };
    // Changes the first occurrence only, and throws when the text is not found, so a change in
    // WellFormedMail's layout cannot leave a row silently unaltered.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string m = ok;
        return m.replace(m.find(from), from.size(), to);
    };
    // Holds two defects, the meta's charset and the Content-ID without @. Two rows use it, each
    // looking for its own defect among those named.
    const std::string multipart =
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n"
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\" /></head>"
        "</html>\r\n--b\r\nContent-Type: application/zip\r\nContent-ID: <PagosNomina.zip>\r\n\r\nPK\r\n--b--\r\n";
    // The expected text is a fragment of what MailDefects returns. The row of 999 also fixes the
    // line number: its long line is the body's first, so a header line added to WellFormedMail
    // would move it from 9 to 10.
    struct Case {
        const char* name;
        std::string message;
        std::string defect;  // "" none
    } cases[] = {
        {"well formed", ok, ""},
        {"no Message-ID", without("Message-ID"), "no Message-ID"},
        {"a Message-ID without @", replaced("<" + std::to_string(::getpid()) + ".prueba@x.test>", "<PagosNomina.zip>"),
         "Message-ID '<PagosNomina.zip>' is no msg-id"},
        {"no MIME-Version", without("MIME-Version"), "no MIME-Version"},
        {"no Date", without("Date"), "no Date"},
        {"Date in GMT", replaced("+0000", "GMT"), "is no date-time with a numeric zone"},
        {"two subjects", replaced("Subject: x\r\n", "Subject: x\r\nSubject: y\r\n"), "Subject appears 2 times"},
        {"a line of 999", replaced("\r\n\r\nx\r\n", "\r\n\r\n" + std::string(999, 'x') + "\r\n"),
         "line 9 is 999 characters long"},
        {"a bare line feed", replaced("\r\n\r\nx\r\n", "\r\n\r\nx\ny\r\n"), "not part of CR LF"},
        {"a Content-ID without @", replaced("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nx\r\n",
                                            multipart),
         "Content-ID '<PagosNomina.zip>' is no msg-id"},
        {"an HTML meta of another charset", replaced("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nx\r\n",
                                                     multipart),
         "an HTML part in utf-8 says ISO-8859-1 in its meta"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "m.eml", c.message);
        const std::string defects = MailDefects(dir / "m.eml");
        // A well-formed message must give exactly nothing, while a defective one may have other
        // defects named beside the expected one.
        if (c.defect.empty())
            EXPECT_EQ(defects, "");
        else
            EXPECT_NE(defects.find(c.defect), std::string::npos) << defects;
    }
}

namespace {

// A sink that took a message without a Message-ID and was never asked for its defects.
void SinkWithAnUntoldDefect() {
    SmtpSink sink(Plain());
    SmtpClient c;
    c.Connect(To(sink));
    c.Send("a@x.test", {"b@x.test"}, "Subject: sin id\r\n\r\nx\r\n");
    c.Close();
}

}  // namespace

// Every message that reaches the end of DATA is checked, kept or refused: its Message-ID
// is listed and a defect fails the test unless the test takes it.
TEST(SmtpSinkSelf, ADefectFailsTheTestUnlessTaken) {
    // The macro wants exactly one failure, raised on this thread before the function returns. The
    // mail also lacks Date and MIME-Version, so its defects have to come in a single failure.
    EXPECT_NONFATAL_FAILURE(SinkWithAnUntoldDefect(), "no Message-ID (Subject: sin id)");

    // Refusing at DATA lets the whole message arrive first, so it can be checked though it is not
    // kept.
    SmtpSinkOptions o = Plain();
    o.replyAt = "DATA";
    o.reply = "451 4.3.0 Try again later";
    SmtpSink sink(o);
    EXPECT_THROW(SendOne(sink, "rechazado"), MailError);
    SmtpClient c;
    c.Connect(To(sink));
    EXPECT_THROW(c.Send("a@x.test", {"b@x.test"}, "Subject: sin id\r\n\r\nx\r\n"), MailError);
    c.Close();
    // In order of arrival, with an empty entry for the mail that has no Message-ID.
    EXPECT_EQ(sink.ReceivedMessageIds(),
              (std::vector<std::string>{"<" + std::to_string(::getpid()) + ".prueba@x.test>", ""}));
    const std::string defects = sink.TakeDefects();
    EXPECT_NE(defects.find("no Message-ID (Subject: sin id)"), std::string::npos) << defects;
    EXPECT_EQ(defects.find("rechazado"), std::string::npos) << defects;
    EXPECT_TRUE(sink.Messages().empty());  // taken: nothing fails
}

// While the sink refuses connections after a close, its port stays its own: a connection
// is refused, and no other socket can bind the port before the sink listens again (the
// close a reset, which leaves no closed connection holding the port).
TEST(SmtpSinkSelf, KeepsItsPortWhileItRefusesConnections) {
    SmtpSinkOptions o = Plain();
    o.closeAt = "MAIL";
    o.closeWithReset = true;
    o.refuseAfterCloseSeconds = 5;
    SmtpSink sink(o);
    EXPECT_THROW(SendOne(sink, "cerrado"), MailError);
    // Tries the sink's port with a new socket, by connect or by bind, and gives 0 or the errno,
    // read before close can change it.
    auto socketTo = [&](bool conecta) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(sink.Port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int rc = conecta ? connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)
                               : bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const int error = rc == 0 ? 0 : errno;
        close(fd);
        return error;
    };
    // One deadline of 30 s covers both waits below, the refusal and the return.
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (socketTo(true) != ECONNREFUSED && !sink.Relistened() && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Had the sink listened again already, the bind below would find the port in use by a listener
    // and prove nothing about the refusal.
    ASSERT_FALSE(sink.Relistened()) << "the refusal was not seen";
    EXPECT_EQ(socketTo(false), EADDRINUSE);
    while (!sink.Relistened() && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(sink.Relistened());
    // The close at MAIL does not happen a second time: this mail goes through and is the only one
    // saved.
    SendOne(sink, "de vuelta");
    EXPECT_EQ(sink.Messages().size(), 1u);
}
