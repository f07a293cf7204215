#include "platform/mail/MailError.h"
#include "platform/mail/MimeMessage.h"
#include "platform/mail/SmtpClient.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <Poco/Net/ServerSocket.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

using namespace brl::mail;
using brl::test::SmtpSink;
using brl::test::SmtpSinkOptions;
using brl::test::WellFormedMail;
using nlohmann::json;

namespace {

std::string ZipBytes() {
    // A small but real ZIP (one stored file), with bytes of every value around.
    std::string z("PK\x03\x04\x0a\x00\x00\x00\x00\x00", 10);
    for (int i = 0; i < 256; ++i) z += static_cast<char>(i);
    z += std::string("\r\n.\r\n..\n.", 9);  // a line with a lone dot must survive the transfer
    return z;
}

MimeMessage SampleMessage(const std::filesystem::path& zip) {
    MimeMessage m;
    m.fromName = "Nómina Peñasco";
    m.fromAddress = "avisos@empresa.test";
    m.to.push_back({"José Núñez", "jose@example.test"});
    m.cc.push_back({"Contraloría, S.A.", "cc@example.test"});
    m.bcc.push_back({"Oculto", "oculto@example.test"});
    m.subject = "Recibo de nómina — quincena 23 del año, compañía Señor Ñandú y asociados de México";
    m.textParts.push_back({"<html><body><p>Estimado José: adjuntamos su recibo.</p></body></html>\r\n", "text/html"});
    m.attachments.push_back({zip.string(), "Recibos año 2024.zip", MimeTypeForFile(zip.string()), "<Recibos año 2024.zip>"});
    return m;
}

SmtpSettings SettingsFor(const SmtpSink& sink, bool implicit) {
    SmtpSettings s;
    s.host = sink.Host();
    s.port = sink.Port();
    s.implicitTls = implicit;
    s.caFile = sink.CaFile().string();
    s.timeoutMs = 10000;
    return s;
}

MailFailure FailureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MailError& e) {
        return e.Failure();
    }
    ADD_FAILURE() << "no MailError";
    return MailFailure::Protocol;
}

// The same, and whether it may pass by itself.
std::pair<MailFailure, bool> FailureAndTransience(const std::function<void()>& f) {
    try {
        f();
    } catch (const MailError& e) {
        return {e.Failure(), IsTransient(e)};
    }
    ADD_FAILURE() << "no MailError";
    return {MailFailure::Protocol, false};
}

void CheckDelivered(const SmtpSink& sink, const std::string& zipBytes) {
    auto msgs = sink.Messages();
    ASSERT_EQ(msgs.size(), 1u);
    json env = json::parse(msgs[0].envelopeJson);
    EXPECT_EQ(env["mail_from"], "avisos@empresa.test");
    EXPECT_EQ(env["rcpt_tos"], json({"jose@example.test", "cc@example.test", "oculto@example.test"}));
    EXPECT_EQ(env["auth_user"], "cuenta@empresa.test");
    json m = json::parse(brl::test::ParseMailWithPython(msgs[0].eml));
    EXPECT_EQ(m["headers"]["Subject"],
              "Recibo de nómina — quincena 23 del año, compañía Señor Ñandú y asociados de México");
    EXPECT_EQ(m["headers"]["From"], "Nómina Peñasco <avisos@empresa.test>");
    EXPECT_EQ(m["headers"]["To"], "José Núñez <jose@example.test>");
    EXPECT_EQ(m["headers"]["Cc"], "\"Contraloría, S.A.\" <cc@example.test>");
    EXPECT_FALSE(m["headers"].contains("Bcc"));
    ASSERT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"][0]["content_type"], "text/html");
    EXPECT_EQ(m["parts"][0]["text"], "<html><body><p>Estimado José: adjuntamos su recibo.</p></body></html>\n");
    EXPECT_EQ(m["parts"][1]["disposition"], "attachment");
    EXPECT_EQ(m["parts"][1]["filename"], "Recibos año 2024.zip");
    EXPECT_EQ(m["parts"][1]["content_type"], "application/x-zip-compressed");
    EXPECT_EQ(brl::test::FromBase64(m["parts"][1]["data_b64"].get<std::string>()), zipBytes);
}

}  // namespace

class SmtpDelivery : public ::testing::TestWithParam<bool> {};

TEST_P(SmtpDelivery, MessageArrivesIntact) {
    const bool implicit = GetParam();
    SmtpSinkOptions o;
    o.tls = implicit ? SmtpSinkOptions::Tls::Implicit : SmtpSinkOptions::Tls::StartTls;
    o.user = "cuenta@empresa.test";
    o.password = "clavé secreta";
    SmtpSink sink(o);
    brl::test::TempDir tmp;
    const std::string zip = ZipBytes();
    brl::test::WriteFile(tmp / "r.zip", zip);
    MimeMessage m = SampleMessage(tmp / "r.zip");

    SmtpClient c;
    c.Connect(SettingsFor(sink, implicit));
    EXPECT_TRUE(c.IsSecure());
    c.Login(o.user, o.password);
    c.Send(m.fromAddress, m.EnvelopeRecipients(), m.Render());
    c.Close();
    CheckDelivered(sink, zip);
    EXPECT_EQ(sink.AuthLog(), "PLAIN tls\n");
}

INSTANTIATE_TEST_SUITE_P(Tls, SmtpDelivery, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "Implicit" : "StartTls"; });

TEST(SmtpClient, ServerWithoutTlsNeverSeesCredentials) {
    SmtpSinkOptions o;
    o.tls = SmtpSinkOptions::Tls::None;
    o.user = "u@x.test";
    o.password = "pw";
    SmtpSink sink(o);
    SmtpClient c;
    SmtpSettings s = SettingsFor(sink, false);
    EXPECT_EQ(FailureAndTransience([&] { c.Connect(s); }), std::make_pair(MailFailure::NoTls, false));
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(sink.CommandLog(), "QUIT\n");  // the client's own refusal ends the session politely
    EXPECT_EQ(FailureOf([&] { c.Login("u@x.test", "pw"); }), MailFailure::ConnectionClosed);
    EXPECT_EQ(sink.AuthLog(), "");

    // Only the explicit loopback setting permits it.
    s.allowPlainOnLoopback = true;
    c.Connect(s);
    EXPECT_FALSE(c.IsSecure());
    c.Login("u@x.test", "pw");
    c.Close();
    EXPECT_EQ(sink.AuthLog(), "PLAIN plain\n");
}

// A certificate or a name that is not trusted is refused, and the refusal lasts.
TEST(SmtpClient, CertificateChecks) {
    SmtpSink trusted(SmtpSinkOptions{});
    SmtpSinkOptions wrongName;
    wrongName.san = "DNS:otherhost.test";
    SmtpSink other(wrongName);
    SmtpClient c;
    const auto rejected = std::make_pair(MailFailure::CertificateRejected, false);
    // Certificate from a CA the client does not trust.
    SmtpSettings s = SettingsFor(trusted, false);
    s.caFile = other.CaFile().string();
    EXPECT_EQ(FailureAndTransience([&] { c.Connect(s); }), rejected);
    // Trusted CA, but the certificate names another host.
    s = SettingsFor(other, false);
    EXPECT_EQ(FailureAndTransience([&] { c.Connect(s); }), rejected);
    s.host = "localhost";  // not in the certificate either
    EXPECT_EQ(FailureAndTransience([&] { c.Connect(s); }), rejected);
    EXPECT_EQ(other.AuthLog(), "");
}

TEST(SmtpClient, RefusalsAndClosedConnections) {
    SmtpSinkOptions o;
    o.user = "u@x.test";
    o.password = "pw";
    o.rejectRecipients = {"nadie@x.test"};
    o.rejectSender = "malo@x.test";
    SmtpSink sink(o);
    SmtpClient c;
    c.Connect(SettingsFor(sink, false));
    EXPECT_EQ(FailureOf([&] { c.Login("u@x.test", "otra"); }), MailFailure::AuthRefused);
    c.Login("u@x.test", "pw");
    try {
        c.Send("u@x.test", {"ok@x.test", "nadie@x.test"}, WellFormedMail("x"));
        ADD_FAILURE();
    } catch (const MailError& e) {
        EXPECT_EQ(e.Failure(), MailFailure::RecipientRefused);
        EXPECT_EQ(e.Status(), 550);
    }
    c.Close();
    c.Connect(SettingsFor(sink, false));
    c.Login("u@x.test", "pw");
    EXPECT_EQ(FailureOf([&] { c.Send("malo@x.test", {"ok@x.test"}, "x\r\n"); }), MailFailure::SenderRefused);
    EXPECT_EQ(FailureOf([&] { c.Send("u@x.test\r\nRCPT TO:<otro@x.test>", {"ok@x.test"}, "x\r\n"); }),
              MailFailure::BadAddress);
    EXPECT_TRUE(sink.Messages().empty());

    struct Case {
        const char* closeAt;
        bool atConnect;
    };
    for (Case k : {Case{"GREETING", true}, Case{"EHLO", true}, Case{"MAIL", false}, Case{"DATA", false}}) {
        SCOPED_TRACE(k.closeAt);
        SmtpSinkOptions oc = o;
        oc.closeAt = k.closeAt;
        SmtpSink closing(oc);
        SmtpClient cc;
        if (k.atConnect) {
            EXPECT_EQ(FailureOf([&] { cc.Connect(SettingsFor(closing, false)); }), MailFailure::ConnectionClosed);
            continue;
        }
        cc.Connect(SettingsFor(closing, false));
        cc.Login("u@x.test", "pw");
        EXPECT_EQ(FailureOf([&] { cc.Send("u@x.test", {"ok@x.test"}, WellFormedMail("x")); }),
                  MailFailure::ConnectionClosed);
    }
}

namespace {

// Sets an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

}  // namespace

// A lost reply says that the message may have been taken exactly when the message's end had
// gone and the connection was closed or went silent; a reset then, even at once (its
// acknowledgement of the end is one the kernel does not count), says that it may have arrived
// (a server that dropped it unread resets too). Each names the step it met, and its text is
// the connection's own, with nothing added.
TEST(SmtpClient, FailuresAfterTheMessageSayItMayHaveBeenSent) {
    // The reply to the message's end waits 2 s here (10 minutes without the test's setting),
    // the other waits 1 s.
    ScopedEnv shortEnd("BRL_TEST_SMTP_END_REPLY_MS", "2000");
    struct Case {
        const char* name;
        std::string closeAt, stallAt;
        bool reset;
        MailFailure failure;
        bool messageSent, messageArrived;
        size_t saved;
        MailStage stage;
        std::string text;
    } cases[] = {
        {"closed once saved", "SAVED", "", false, MailFailure::ConnectionClosed, true, false, 1, MailStage::MessageEnd,
         "reply to the message: Connection closed by the server"},
        {"reset once saved", "SAVED", "", true, MailFailure::ConnectionReset, false, true, 1, MailStage::MessageEnd,
         "reply to the message: Connection reset by peer"},
        {"closed after the message", "DATA", "", false, MailFailure::ConnectionClosed, true, false, 0,
         MailStage::MessageEnd, "reply to the message: Connection closed by the server"},
        {"reset after the message", "DATA", "", true, MailFailure::ConnectionReset, false, true, 0,
         MailStage::MessageEnd, "reply to the message: Connection reset by peer"},
        {"no reply to the message", "", "DATA", false, MailFailure::Timeout, true, false, 1, MailStage::MessageEnd,
         "reply to the message: Timeout"},
        {"closed at MAIL", "MAIL", "", false, MailFailure::ConnectionClosed, false, false, 0, MailStage::MailFrom,
         "MAIL FROM: Connection closed by the server"},
        {"reset at RCPT", "RCPT", "", true, MailFailure::ConnectionReset, false, false, 0, MailStage::RcptTo,
         "RCPT TO: Connection reset by peer"},
        {"no reply to RCPT", "", "RCPT", false, MailFailure::Timeout, false, false, 0, MailStage::RcptTo,
         "RCPT TO: Timeout"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SmtpSinkOptions o;
        o.closeAt = k.closeAt;
        o.closeWithReset = k.reset;
        o.stallAt = k.stallAt;
        o.stallUntilReleased = !k.stallAt.empty();
        SmtpSink sink(o);
        SmtpClient c;
        SmtpSettings s = SettingsFor(sink, false);
        s.timeoutMs = 1000;
        c.Connect(s);
        try {
            c.Send("u@x.test", {"ok@x.test"}, WellFormedMail("x"));
            ADD_FAILURE() << "sent";
        } catch (const MailError& e) {
            EXPECT_EQ(e.Failure(), k.failure) << e.what();
            EXPECT_EQ(e.MessageSent(), k.messageSent) << e.what();
            EXPECT_EQ(e.MessageArrived(), k.messageArrived) << e.what();
            EXPECT_TRUE(IsTransient(e));
            EXPECT_EQ(e.Stage(), k.stage) << e.what();
            EXPECT_EQ(e.Text(), k.text);
        }
        EXPECT_EQ(sink.Messages().size(), k.saved);
        c.Close();
        sink.Release();
    }

    // A reply that came, and a greeting that never comes.
    SmtpSinkOptions o;
    o.replyAt = "DATA";
    o.reply = "451 4.3.0 Try again later";
    SmtpSink refusing(o);
    SmtpClient c;
    c.Connect(SettingsFor(refusing, false));
    try {
        c.Send("u@x.test", {"ok@x.test"}, WellFormedMail("x"));
        ADD_FAILURE() << "sent";
    } catch (const MailError& e) {
        EXPECT_EQ(e.Status(), 451);
        EXPECT_FALSE(e.MessageSent());
    }
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));  // listens, never answers
    SmtpSettings s;
    s.host = "127.0.0.1";
    s.port = silent.address().port();
    s.timeoutMs = 1000;
    try {
        c.Connect(s);
        ADD_FAILURE() << "connected";
    } catch (const MailError& e) {
        EXPECT_EQ(e.Failure(), MailFailure::Timeout) << e.what();
        EXPECT_FALSE(e.MessageSent());
    }
}

TEST(SmtpClient, UnreachableServers) {
    SmtpClient c;
    SmtpSettings s;
    s.timeoutMs = 5000;
    {
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        s.host = "127.0.0.1";
        s.port = probe.address().port();
    }  // closed again: nobody listens there now
    EXPECT_EQ(FailureOf([&] { c.Connect(s); }), MailFailure::ConnectionRefused);
    s.host = "no-such-host.invalid";
    EXPECT_EQ(FailureOf([&] { c.Connect(s); }), MailFailure::HostNotFound);
}

namespace {
class BearerMechanism : public SaslMechanism {
public:
    explicit BearerMechanism(std::string token) : token_(std::move(token)) {}
    std::string Name() const override { return "OAUTHBEARER"; }
    std::string InitialResponse() override {
        return "n,a=u@x.test,\x01host=127.0.0.1\x01port=1\x01" "auth=Bearer " + token_ + "\x01\x01";
    }
    std::string Continue(const std::string& challenge) override {
        challenges.push_back(challenge);
        return "";
    }
    std::vector<std::string> challenges;

private:
    std::string token_;
};
}  // namespace

TEST(SmtpClient, SaslBearer) {
    SmtpSinkOptions o;
    o.tls = SmtpSinkOptions::Tls::Implicit;
    o.token = "tok-123";
    SmtpSink sink(o);
    SmtpClient c;
    c.Connect(SettingsFor(sink, true));
    BearerMechanism bad("tok-999");
    EXPECT_EQ(FailureOf([&] { c.LoginSasl(bad); }), MailFailure::AuthRefused);
    ASSERT_EQ(bad.challenges.size(), 1u);
    EXPECT_NE(bad.challenges[0].find("invalid_token"), std::string::npos);
    BearerMechanism good("tok-123");
    c.LoginSasl(good);
    c.Send("u@x.test", {"a@x.test"}, WellFormedMail("t"));
    c.Close();
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(json::parse(sink.Messages()[0].envelopeJson)["auth_user"], "u@x.test");
}

TEST(MimeMessage, HeadersAreSafeAndPartsFollowTheContent) {
    MimeMessage m;
    m.fromAddress = "a@x.test";
    m.to.push_back({"", "b@x.test"});
    m.subject = "uno\r\nBcc: intruso@x.test";
    m.body = {"línea 1", "línea 2"};
    std::string text = m.Render();
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(text.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
    EXPECT_EQ(text.find("multipart"), std::string::npos);

    m.to.push_back({"x", "c@x.test>\r\nRCPT TO:<d@x.test"});
    EXPECT_THROW(m.Render(), MailError);
    m.to.pop_back();

    m.attachments.push_back({"/no/such/file.pdf", "file.pdf", MimeTypeForFile("file.pdf"), "<file.pdf>"});
    try {
        m.Render();
        ADD_FAILURE();
    } catch (const MailError& e) {
        EXPECT_EQ(e.Failure(), MailFailure::Attachment);
    }

    m.Clear(true);
    EXPECT_EQ(m.fromAddress, "a@x.test");
    EXPECT_TRUE(m.to.empty() && m.attachments.empty() && m.body.empty() && m.subject.empty());
    m.Clear(false);
    EXPECT_EQ(m.fromAddress, "");
}

TEST(MimeMessage, MediaTypes) {
    EXPECT_EQ(MimeTypeForFile("/t/a.PDF"), "application/pdf");
    EXPECT_EQ(MimeTypeForFile("a.zip"), "application/x-zip-compressed");
    EXPECT_EQ(MimeTypeForFile("x.tar.gz"), "application/gzip");
    EXPECT_EQ(MimeTypeForFile("sin_extension"), "application/octet-stream");
    EXPECT_EQ(MimeTypeForFile("dir.d/file"), "application/octet-stream");
}

// Names as they reach the To header: each quoted once, when it needs quotes.
TEST(MimeMessage, DisplayNamesAreQuotedOnce) {
    struct Caso {
        const char* nombre;
        const char* encabezado;
    } casos[] = {
        {"Ana Peña", "=?UTF-8?"},
        {"Ana Perez", "To: Ana Perez <b@x.test>"},
        {"juana.gomez@demo.invalid", "To: \"juana.gomez@demo.invalid\" <b@x.test>"},
        {"Perez, Ana", "To: \"Perez, Ana\" <b@x.test>"},
        {"", "To: b@x.test"},
        {"Ana \"la jefa\"", "To: \"Ana \\\"la jefa\\\"\" <b@x.test>"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        MimeMessage m;
        m.fromAddress = "a@x.test";
        m.to.push_back({c.nombre, "b@x.test"});
        m.subject = "s";
        m.body = {"t"};
        const std::string text = m.Render();
        const auto to = text.find("\r\nTo: ");
        ASSERT_NE(to, std::string::npos);
        const std::string linea = text.substr(to + 2, text.find("\r\n", to + 2) - to - 2);
        EXPECT_NE(linea.find(c.encabezado), std::string::npos) << linea;
        EXPECT_EQ(linea.find("To: \"\""), std::string::npos) << linea;
        // Encoded words are never inside quotes, where readers would not decode them.
        EXPECT_EQ(linea.find("\"=?"), std::string::npos) << linea;
    }
}

// Over TLS too, a connection closed once the message's end went says that it may have been
// taken (a close without TLS's own close), and a reset that it may have arrived, as in clear,
// whether it comes at once or a while after the message.
TEST(SmtpClient, OverTlsALostReplyToTheMessageSaysItMayHaveBeenSent) {
    struct Case {
        const char* name;
        bool implicit;
        bool reset;
        double after;
    } cases[] = {
        {"implicit TLS, closed", true, false, 0.3},
        {"implicit TLS, reset", true, true, 0.3},
        {"implicit TLS, reset at once", true, true, 0},
        {"STARTTLS, closed", false, false, 0.3},
        {"STARTTLS, reset", false, true, 0.3},
        {"STARTTLS, reset at once", false, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SmtpSinkOptions o;
        o.tls = k.implicit ? SmtpSinkOptions::Tls::Implicit : SmtpSinkOptions::Tls::StartTls;
        o.closeAt = "SAVED";
        o.closeWithReset = k.reset;
        o.closeAfterSeconds = k.after;
        SmtpSink sink(o);
        SmtpClient c;
        c.Connect(SettingsFor(sink, k.implicit));
        ASSERT_TRUE(c.IsSecure());
        try {
            c.Send("u@x.test", {"ok@x.test"}, WellFormedMail("x"));
            ADD_FAILURE() << "sent";
        } catch (const MailError& e) {
            EXPECT_EQ(e.MessageSent(), !k.reset) << e.what() << " failure " << static_cast<int>(e.Failure());
            EXPECT_EQ(e.MessageArrived(), k.reset) << e.what();
            EXPECT_TRUE(IsTransient(e)) << e.what();
        }
        EXPECT_EQ(sink.Messages().size(), 1u);
        c.Close();
    }
}

// Only CR LF ends a reply's line: a bare LF in it is a byte of its text, whatever follows it
// (a text that looks like a reply). The reply is the server's whole, no command after it takes
// any of it for its own, and the session goes on in step: the next message meets the same
// refusal at the same command. A refusal of EHLO and of HELO keeps both of the server's texts.
TEST(SmtpClient, ABareLineFeedIsPartOfItsReplysLine) {
    const std::string reply = "550 5.7.1 uno\n550 5.7.1 dos";
    {
        SmtpSinkOptions o;
        o.replyAt = "RCPT";
        o.replyBytes = reply;
        SmtpSink sink(o);
        SmtpClient c;
        c.Connect(SettingsFor(sink, false));
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            try {
                c.Send("u@x.test", {"ok@x.test"}, WellFormedMail("x"));
                ADD_FAILURE() << "sent";
            } catch (const MailError& e) {
                EXPECT_EQ(e.Failure(), MailFailure::RecipientRefused) << e.what();
                EXPECT_EQ(e.Stage(), MailStage::RcptTo) << e.what();
                EXPECT_EQ(e.Reply(), reply);
            }
        }
        c.Close();
    }
    SmtpSinkOptions o;
    o.replyAt = "EHLO";
    o.replyBytes = "550 4.7.0 uno\n550 4.7.0 dos";
    SmtpSink sink(o);
    SmtpClient c;
    try {
        c.Connect(SettingsFor(sink, false));
        ADD_FAILURE() << "connected";
    } catch (const MailError& e) {
        EXPECT_EQ(e.Failure(), MailFailure::HeloRefused) << e.what();
        EXPECT_EQ(e.Stage(), MailStage::Ehlo) << e.what();
        EXPECT_EQ(e.Reply(), o.replyBytes);  // EHLO's and HELO's, the same text once
    }
}

// A reply longer than the client reads is told as such, with its step: before the message's
// end the try did not deliver, after it the message may have been taken (the server answered,
// but what it said is not known).
TEST(SmtpClient, AReplyTooLongToReadIsToldAsSuch) {
    ScopedEnv shortEnd("BRL_TEST_SMTP_END_REPLY_MS", "2000");
    struct Case {
        const char* step;
        const char* reply;
        MailStage stage;
        bool messageSent;
    } cases[] = {{"EHLO", "250 sink.test", MailStage::Ehlo, false},
                 {"RCPT", "250 OK", MailStage::RcptTo, false},
                 {"DATA", "250 2.0.0 queued", MailStage::MessageEnd, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.step);
        SmtpSinkOptions o;
        o.replyAt = k.step;
        o.replyBytes = k.reply;
        o.longReplyBytes = static_cast<int>(kMaxReplyBytes) + 4096;
        SmtpSink sink(o);
        SmtpClient c;
        try {
            c.Connect(SettingsFor(sink, false));
            c.Send("u@x.test", {"ok@x.test"}, WellFormedMail("x"));
            ADD_FAILURE() << "sent";
        } catch (const MailError& e) {
            EXPECT_EQ(e.Failure(), MailFailure::ReplyTooLong) << e.what();
            EXPECT_EQ(e.Stage(), k.stage) << e.what();
            EXPECT_EQ(e.MessageSent(), k.messageSent) << e.what();
            EXPECT_FALSE(e.MessageArrived());
        }
        c.Close();
    }
}

// A server that greets and closes at once, the client's EHLO unread: a step after the
// greeting, whatever the connection shows of the close.
TEST(SmtpClient, ACloseRightAfterTheGreetingIsMetAtEhlo) {
    SmtpSinkOptions o;
    o.closeAt = "GREETED";
    SmtpSink sink(o);
    SmtpClient c;
    try {
        c.Connect(SettingsFor(sink, false));
        ADD_FAILURE() << "connected";
    } catch (const MailError& e) {
        EXPECT_TRUE(e.Failure() == MailFailure::ConnectionReset || e.Failure() == MailFailure::ConnectionClosed)
            << e.what();
        EXPECT_EQ(e.Stage(), MailStage::Ehlo) << e.what();
        EXPECT_TRUE(IsTransient(e));
    }
}

// A well-formed message of `lines` lines of 78 bytes.
std::string LongMail(int lines) {
    std::string message = WellFormedMail("grande");
    for (int i = 0; i < lines; ++i) message += std::string(76, 'x') + "\r\n";
    return message;
}

// Sending fails as a passing loss before the message's end: the server can't have taken it,
// and nothing says it may have arrived, however much of it the kernels' buffers held. What
// runs before the end never ran.
void ExpectLossBeforeTheEnd(SmtpClient& c, const std::string& message,
                            std::vector<MailFailure> failures = {MailFailure::ConnectionReset,
                                                                 MailFailure::ConnectionClosed}) {
    bool ran = false;
    try {
        c.Send("u@x.test", {"ok@x.test"}, message, [&] { ran = true; });
        ADD_FAILURE() << "sent";
    } catch (const MailError& e) {
        EXPECT_FALSE(e.MessageSent()) << e.what();
        EXPECT_FALSE(e.MessageArrived()) << e.what();
        EXPECT_TRUE(IsTransient(e)) << e.what();
        EXPECT_NE(std::find(failures.begin(), failures.end(), e.Failure()), failures.end()) << e.what();
        EXPECT_EQ(std::string(e.what()).find("never reached"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(ran);
}

// A message cut off by the server before its end never counts as one that may have been
// taken, whether the client is still writing when the reset comes (12 MB) or has handed all
// of it to the kernel (88 KB, a payslip's mail, which ordinary buffers hold): a passing
// failure, and the next session delivers it.
TEST(SmtpClient, AMessageResetBeforeItsEndIsNotAMessageSent) {
    for (bool implicit : {false, true}) {
        for (int lines : {1150, 160000}) {
            SCOPED_TRACE(std::string(implicit ? "implicit TLS, " : "STARTTLS, ") + std::to_string(lines * 78) + " bytes");
            SmtpSinkOptions o;
            o.tls = implicit ? SmtpSinkOptions::Tls::Implicit : SmtpSinkOptions::Tls::StartTls;
            o.resetInMessageBytes = 1000;
            SmtpSink sink(o);
            const std::string message = LongMail(lines);
            SmtpClient c;
            c.Connect(SettingsFor(sink, implicit));
            ExpectLossBeforeTheEnd(c, message);
            c.Close();
            EXPECT_TRUE(sink.Messages().empty());
            c.Connect(SettingsFor(sink, implicit));
            c.Send("u@x.test", {"ok@x.test"}, message);
            c.Close();
            EXPECT_EQ(sink.Messages().size(), 1u);
        }
    }
}

// A server that stops reading a message mid-way, its receive buffer small, and is then
// killed: its connection goes with the rest unread, and the try is a loss before the
// message's end, whether the message is 88 KB (a payslip's mail, which the client's kernel
// holds whole), 1.6 MB (forty payslips) or 12 MB. One that closes its side without reading
// on: the same.
TEST(SmtpClient, AServerKilledWhileItReadsTheMessageHasNotTakenIt) {
    struct Case {
        int lines;
        bool kill;  // else the server closes its side
    } cases[] = {{1150, true}, {21000, true}, {160000, true}, {21000, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.lines * 78) + (k.kill ? " bytes, killed" : " bytes, closed"));
        SmtpSinkOptions o;
        o.stopReadingInMessageBytes = 1000;
        o.receiveBuffer = 4096;
        o.halfClose = !k.kill;
        SmtpSink sink(o);
        SmtpClient c;
        SmtpSettings s = SettingsFor(sink, false);
        s.timeoutMs = 3000;
        c.Connect(s);
        std::thread killer([&] {
            if (sink.WaitStalled() && k.kill) sink.Kill();
        });
        ExpectLossBeforeTheEnd(c, LongMail(k.lines));
        killer.join();
        c.Close();
    }
}

// What runs before the message's end waits until the server's machine has acknowledged the
// rest of it: a server that stops reading after 1,000 bytes of a payslip's mail (88 KB), with
// a small receive buffer, leaves most of it in the client's kernel; the wait ends at the
// time-out as a loss before the end, what runs before the end never ran, and the session
// after it delivers the message once it runs, the message all acknowledged by then.
TEST(SmtpClient, WhatRunsBeforeTheEndWaitsForTheServersMachineToHaveTheMessage) {
    ScopedEnv shortEnd("BRL_TEST_SMTP_END_REPLY_MS", "2000");
    for (bool implicit : {false, true}) {
        SCOPED_TRACE(implicit ? "implicit TLS" : "STARTTLS");
        SmtpSinkOptions o;
        o.tls = implicit ? SmtpSinkOptions::Tls::Implicit : SmtpSinkOptions::Tls::StartTls;
        o.stopReadingInMessageBytes = 1000;
        o.stopReadingTimes = 1;
        o.receiveBuffer = 4096;
        SmtpSink sink(o);
        SmtpClient c;
        SmtpSettings s = SettingsFor(sink, implicit);
        s.timeoutMs = 1500;
        c.Connect(s);
        ExpectLossBeforeTheEnd(c, LongMail(1150), {MailFailure::Timeout});
        c.Close();
        EXPECT_TRUE(sink.ReceivedMessageIds().empty());
        c.Connect(s);
        bool ran = false;
        c.Send("u@x.test", {"ok@x.test"}, LongMail(1150), [&] {
            ran = true;
            EXPECT_TRUE(sink.ReceivedMessageIds().empty());  // its end not sent yet
        });
        c.Close();
        EXPECT_TRUE(ran);
        EXPECT_EQ(sink.Messages().size(), 1u);
    }
}

// Replies read in clear after the answer to STARTTLS never pass for the server's replies
// over TLS: the try ends as a TLS failure, before any command goes over TLS. The path
// made it: it may pass by itself.
TEST(SmtpClient, RepliesSentAfterTheAnswerToStartTlsEndTheTry) {
    SmtpSinkOptions o;
    o.injectAfterStartTls = true;
    o.user = "u";
    o.password = "p";
    SmtpSink sink(o);
    SmtpClient c;
    bool sent = false;
    try {
        c.Connect(SettingsFor(sink, false));
        c.Login("u", "p");
        c.Send("u@x.test", {"ok@x.test"}, WellFormedMail("x"));
        sent = true;
    } catch (const MailError& e) {
        EXPECT_EQ(e.Failure(), MailFailure::TlsFailure) << e.what();
        EXPECT_FALSE(e.MessageSent());
        EXPECT_TRUE(IsTransient(e));
    }
    EXPECT_FALSE(sent);
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(sink.AuthLog(), "");
    EXPECT_EQ(sink.CommandLog(), "");
}

// A handshake that the path garbles (bytes that are not TLS, a record out of place where
// the server's hello belongs) ends the try as a TLS failure that may pass by itself.
TEST(SmtpClient, AHandshakeGarbledOnThePathMayPass) {
    const std::string record("\x17\x03\x03\x00\x05hello", 10);  // application data before any hello
    for (const std::string& garbage : {std::string("HTTP/1.1 400 Bad Request\r\n\r\n"), record}) {
        SCOPED_TRACE(garbage.size());
        Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
        // Plain SMTP up to STARTTLS's answer, then the garbage, then the rest of the client's bytes read.
        std::thread path([&] {
            Poco::Net::StreamSocket peer = listener.acceptConnection();
            peer.setReceiveTimeout(Poco::Timespan(10, 0));
            auto say = [&](const std::string& text) { peer.sendBytes(text.data(), static_cast<int>(text.size())); };
            auto hear = [&] {
                std::string line;
                char ch = 0;
                while (line.find('\n') == std::string::npos && peer.receiveBytes(&ch, 1) == 1) line += ch;
                return line;
            };
            say("220 path.test ESMTP\r\n");
            hear();  // EHLO
            say("250-path.test\r\n250 STARTTLS\r\n");
            hear();  // STARTTLS
            say("220 2.0.0 Ready to start TLS\r\n");
            say(garbage);
            char rest[4096];
            try {
                while (peer.receiveBytes(rest, sizeof rest) > 0) {
                }
            } catch (const Poco::Exception&) {
            }
        });
        SmtpClient c;
        SmtpSettings s;
        s.host = "127.0.0.1";
        s.port = listener.address().port();
        s.timeoutMs = 5000;
        const auto [failure, transient] = FailureAndTransience([&] { c.Connect(s); });
        EXPECT_EQ(failure, MailFailure::TlsFailure);
        EXPECT_TRUE(transient);
        EXPECT_FALSE(c.IsOpen());
        path.join();
    }
}

// What runs before the message goes runs once the server has answered DATA with 354, and
// only then; when it raises, nothing of the message reaches the server, its exception
// passes on as it is and the connection goes.
TEST(SmtpClient, WhatRunsBeforeTheMessageRunsAfterTheAnswerToData) {
    struct GivenUp {};
    struct Case {
        const char* name;
        std::vector<std::string> rejectRecipients;
        bool raises;
        int runs;      // how many times it ran
        size_t saved;  // messages the server took
    } cases[] = {
        {"the message goes", {}, false, 1, 1},
        {"the recipient refused", {"ok@x.test"}, false, 0, 0},
        {"given up inside DATA", {}, true, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SmtpSinkOptions o;
        o.rejectRecipients = k.rejectRecipients;
        SmtpSink sink(o);
        SmtpClient c;
        c.Connect(SettingsFor(sink, false));
        int runs = 0;
        std::string commandsThen;
        auto before = [&] {
            ++runs;
            commandsThen = sink.CommandLog();
            if (k.raises) throw GivenUp{};
        };
        bool givenUp = false;
        try {
            c.Send("u@x.test", {"ok@x.test"}, WellFormedMail("x"), before);
        } catch (const GivenUp&) {
            givenUp = true;
        } catch (const MailError& e) {
            EXPECT_EQ(e.Failure(), MailFailure::RecipientRefused) << e.what();
        }
        EXPECT_EQ(runs, k.runs);
        EXPECT_EQ(givenUp, k.raises);
        if (runs) {
            EXPECT_EQ(commandsThen, "DATA\n");  // the server had answered DATA
        }
        EXPECT_EQ(c.IsOpen(), !k.raises);
        c.Close();
        EXPECT_EQ(sink.Messages().size(), k.saved);
        EXPECT_EQ(sink.ReceivedMessageIds().size(), k.saved);  // no message's end reached it
    }
}

// A refusal at MAIL or RCPT blames the EHLO name only when its enhanced code and text say
// so; one that names an address holding "helo" blames the address.
TEST(SmtpClient, OnlyARefusalThatSaysSoBlamesTheEhloName) {
    struct Case {
        const char* name;
        std::string replyAt, reply;
        std::vector<std::string> rejectRecipients;
        MailFailure failure;
    } cases[] = {
        {"a recipient holding helo", "", "", {"heloisa.garcia@x.test"}, MailFailure::RecipientRefused},
        {"a sender holding helo", "MAIL", "550 5.1.8 <heloisa.garcia@x.test>: Sender address rejected: Domain not found",
         {}, MailFailure::SenderRefused},
        {"a policy refusal naming helo", "RCPT", "554 5.7.1 <heloisa.garcia@x.test>: Relay access denied (helo)", {},
         MailFailure::RecipientRefused},
        {"the name refused at RCPT", "RCPT", "554 5.7.1 <vm>: Helo command rejected: Host not found", {},
         MailFailure::HeloRefused},
        {"the name refused at MAIL", "MAIL", "550 5.5.2 <vm>: Helo command rejected: need fully-qualified hostname",
         {}, MailFailure::HeloRefused},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SmtpSinkOptions o;
        o.replyAt = k.replyAt;
        o.reply = k.reply;
        o.rejectRecipients = k.rejectRecipients;
        SmtpSink sink(o);
        SmtpClient c;
        c.Connect(SettingsFor(sink, false));
        EXPECT_EQ(FailureOf([&] { c.Send("u@x.test", {"heloisa.garcia@x.test"}, WellFormedMail("x")); }), k.failure);
        c.Close();
    }
}

// EHLO gives a name a server that refuses non-qualified ones takes: the setting, else the
// machine's qualified name or an address literal of the connection's own address. A
// refusal of the name is told as such.
TEST(SmtpClient, EhloNamesTheMachine) {
    SmtpSinkOptions o;
    o.rejectNonFqdnHelo = true;
    SmtpSink sink(o);
    const std::regex qualified(R"(([A-Za-z0-9-]+\.)+[A-Za-z0-9-]+|\[127\.0\.0\.1\])");
    struct Case {
        const char* setting;
        bool refused;
    } cases[] = {{"", false}, {"correo.empresa.test", false}, {"[127.0.0.1]", false}, {"vm", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.setting);
        SmtpClient c;
        SmtpSettings s = SettingsFor(sink, false);
        s.heloName = k.setting;
        c.Connect(s);
        const std::size_t before = sink.Messages().size();
        try {
            c.Send("u@x.test", {"ok@x.test"}, WellFormedMail("x"));
            EXPECT_FALSE(k.refused);
        } catch (const MailError& e) {
            EXPECT_TRUE(k.refused) << e.what();
            EXPECT_EQ(e.Failure(), MailFailure::HeloRefused) << e.what();
            EXPECT_EQ(e.Status(), 504);
            EXPECT_FALSE(IsTransient(e));
            EXPECT_NE(e.Reply().find("Helo command rejected"), std::string::npos) << e.Reply();
        }
        c.Close();
        if (k.refused) continue;
        ASSERT_EQ(sink.Messages().size(), before + 1);
        const std::string helo = json::parse(sink.Messages().back().envelopeJson)["helo"];
        if (*k.setting) { EXPECT_EQ(helo, k.setting); }
        EXPECT_TRUE(std::regex_match(helo, qualified)) << helo;
    }
}

// A message larger than the server's SIZE is never sent, and nothing is retried; one that
// fits says its size on MAIL FROM. QUIT ends each session.
TEST(SmtpClient, SizeIsHonoured) {
    SmtpSinkOptions o;
    o.size = 20000;
    SmtpSink sink(o);
    SmtpClient c;
    c.Connect(SettingsFor(sink, false));
    const std::string large = WellFormedMail("grande") + std::string(30000, 'x') + "\r\n";
    try {
        c.Send("u@x.test", {"ok@x.test"}, large);
        ADD_FAILURE() << "sent";
    } catch (const MessageTooLarge& e) {
        EXPECT_EQ(e.Failure(), MailFailure::TooLarge);
        EXPECT_EQ(e.Limit(), 20000u);
        EXPECT_GE(e.Size(), large.size());
        EXPECT_FALSE(IsTransient(e));
        EXPECT_FALSE(e.MessageSent());
    }
    // The session is still good for a message that fits.
    const std::string small = WellFormedMail("x");
    c.Send("u@x.test", {"ok@x.test"}, small);
    c.Close();
    EXPECT_EQ(sink.CommandLog(), "DATA\nQUIT\n");
    ASSERT_EQ(sink.Messages().size(), 1u);
    const json options = json::parse(sink.Messages()[0].envelopeJson)["mail_options"];
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0], "SIZE=" + std::to_string(small.size() + 3));  // with the end's ".\r\n"
}

// A server silent once TLS is up: the greeting (implicit TLS) or the reply to EHLO
// (STARTTLS) is waited for once, as in clear, and the try ends with a time-out.
TEST(SmtpClient, ASilentServerOverTlsEndsTheTryWithATimeOut) {
    for (bool implicit : {true, false}) {
        SCOPED_TRACE(implicit ? "implicit TLS" : "STARTTLS");
        SmtpSinkOptions o;
        o.tls = implicit ? SmtpSinkOptions::Tls::Implicit : SmtpSinkOptions::Tls::StartTls;
        o.silentTls = true;
        SmtpSink sink(o);
        SmtpClient c;
        SmtpSettings s = SettingsFor(sink, implicit);
        s.timeoutMs = 1000;
        EXPECT_EQ(FailureOf([&] { c.Connect(s); }), MailFailure::Timeout);
        EXPECT_FALSE(c.IsOpen());
    }
}
