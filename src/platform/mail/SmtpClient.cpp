#include "platform/mail/SmtpClient.h"

#include "platform/mail/HostName.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MimeMessage.h"
#include "platform/mail/SmtpWire.h"
#include "platform/mail/TlsContext.h"
#include "platform/os/Encoding.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/MailStream.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace brl::mail {

namespace {

using detail::Wire;

std::string Base64(const std::string& raw) {
    std::ostringstream out;
    Poco::Base64Encoder enc(out);
    enc.rdbuf()->setLineLength(0);
    enc << raw;
    enc.close();
    return out.str();
}

std::string UnBase64(const std::string& text) {
    std::istringstream in(text);
    Poco::Base64Decoder dec(in);
    std::string out((std::istreambuf_iterator<char>(dec)), std::istreambuf_iterator<char>());
    return out;
}

// The failure being handled (a Poco one) as a MailError of its condition; any other passes on.
MailError Translated(const std::string& stage) {
    try {
        throw;
    } catch (const Poco::Net::HostNotFoundException& e) {
        return MailError(MailFailure::HostNotFound, "Host not found: " + e.message());
    } catch (const Poco::Net::NoAddressFoundException& e) {
        return MailError(MailFailure::HostNotFound, "Host not found: " + e.message());
    } catch (const Poco::Net::DNSException& e) {
        return MailError(MailFailure::HostNotFound, e.displayText());
    } catch (const Poco::Net::ConnectionRefusedException& e) {
        return MailError(MailFailure::ConnectionRefused, e.displayText());
    } catch (const Poco::TimeoutException& e) {
        return MailError(MailFailure::Timeout, stage + ": " + e.displayText());
    } catch (const Poco::Net::ConnectionResetException& e) {
        return MailError(MailFailure::ConnectionReset, e.displayText());
    } catch (const Poco::Net::NetException& e) {
        if (e.code() == EPIPE) return MailError(MailFailure::ConnectionClosed, e.displayText());
        if (e.code() == ECONNRESET) return MailError(MailFailure::ConnectionReset, e.displayText());
        if (e.code() == ETIMEDOUT) return MailError(MailFailure::Timeout, e.displayText());
        if (e.code() == ECONNREFUSED) return MailError(MailFailure::ConnectionRefused, e.displayText());
        return MailError(MailFailure::Protocol, e.displayText());
    } catch (const Poco::Exception& e) {
        return MailError(MailFailure::Protocol, e.displayText());
    }
}

// The wait for the reply to the message's end: at least 10 minutes (RFC 5321 4.5.3.2.6), since
// a spurious time-out there has the message sent again though the server may have taken it.
constexpr int kReplyToMessageEndMs = 10 * 60 * 1000;

int ReplyToMessageEndMs(int timeoutMs) {
    int wait = kReplyToMessageEndMs;
    // Test-only: BRL_TEST_SMTP_END_REPLY_MS shortens the 10 minutes, so that a test can see this
    // wait end; it never makes it shorter than the other waits.
    if (const char* v = std::getenv("BRL_TEST_SMTP_END_REPLY_MS"); v && *v) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (end && *end == '\0' && n > 0 && n < wait) wait = static_cast<int>(n);
    }
    return std::max(wait, timeoutMs);
}

// The peer's silence, reset or close: no reply came.
bool NoReply(MailFailure f) {
    return f == MailFailure::Timeout || f == MailFailure::ConnectionReset || f == MailFailure::ConnectionClosed;
}

// A refusal: the client's text with the server's reply, which it carries apart too.
[[noreturn]] void Refused(MailFailure failure, const std::string& what, const std::string& answer, int status) {
    throw MailError(failure, what + ": " + answer, status, false, answer);
}

// The name EHLO gives: the setting, else the machine's qualified name, else an address
// literal of the connection's own address (RFC 5321 4.1.4).
std::string EhloName(const std::string& setting, const Poco::Net::IPAddress& local) {
    const bool usable = !setting.empty() && std::none_of(setting.begin(), setting.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
    });
    if (usable) return setting;
    if (std::string q = QualifiedHostName(); !q.empty()) return q;
    if (local.family() == Poco::Net::IPAddress::IPv6) {
        if (local.isIPv4Mapped()) {
            const std::string t = local.toString();
            return "[" + t.substr(t.rfind(':') + 1) + "]";
        }
        return "[IPv6:" + local.toString() + "]";
    }
    return "[" + local.toString() + "]";
}

// The SIZE a server announces (RFC 1870): 0 when it gives none or no limit.
std::size_t AnnouncedSize(const std::vector<std::string>& extensions) {
    for (const auto& e : extensions) {
        if (e.rfind("SIZE", 0) != 0 || (e.size() > 4 && e[4] != ' ')) continue;
        const std::string n = os::Trim(e.substr(4));
        if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
        return n.size() > 18 ? 0 : static_cast<std::size_t>(std::stoull(n));
    }
    return 0;
}

// A refusal at MAIL or RCPT that is about the client's EHLO name (a server that delays its
// HELO restrictions, as Postfix does by default): its enhanced code is 5.5.2 or 5.7.1 and its
// text says the HELO command was rejected. Any other refusal is about what it names.
bool AboutHelo(const std::string& answer) {
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 4) continue;
        std::istringstream words(line.substr(4));
        std::string code;
        words >> code;
        if (code != "5.5.2" && code != "5.7.1") continue;
        if (os::ToUpperAscii(line).find("HELO COMMAND REJECTED") != std::string::npos) return true;
    }
    return false;
}


}  // namespace

bool TlsAvailable() {
    try {
        InitNetwork();
        ClientTlsContext("", "");
        return true;
    } catch (...) {
        return false;
    }
}

struct SmtpClient::Impl {
    Wire wire;
    SmtpSettings settings;
    bool secure = false;
    bool plainPermitted = false;
    bool broken = false;  // the connection was lost or went silent: no QUIT on it
    MailStage stage = MailStage::None;  // the step under way
    std::vector<std::string> extensions;

    // A command and its reply within the setting's wait.
    int Command(const std::string& cmd, std::string& answer, const char* stage) {
        wire.Write(cmd + "\r\n", settings.timeoutMs, stage);
        return wire.Reply(answer, settings.timeoutMs, stage);
    }

    void Hello() {
        stage = MailStage::Ehlo;
        const std::string helo = EhloName(settings.heloName, wire.LocalAddress());
        std::string answer;
        std::vector<std::string> lines;
        extensions.clear();
        wire.Write("EHLO " + helo + "\r\n", settings.timeoutMs, "EHLO");
        int status = wire.Reply(answer, settings.timeoutMs, "EHLO", &lines);
        if (status / 100 != 2) {
            const std::string ehlo = answer;
            status = Command("HELO " + helo, answer, "HELO");
            // Both refusals are the server's words on the name.
            if (status / 100 != 2)
                Refused(MailFailure::HeloRefused, "HELO refused (" + helo + ")",
                        ehlo == answer ? answer : ehlo + "\n" + answer, status);
            return;
        }
        for (std::size_t i = 1; i < lines.size(); ++i)
            extensions.push_back(os::ToUpperAscii(os::Trim(lines[i].substr(std::min<std::size_t>(4, lines[i].size())))));
    }

    bool Offers(const std::string& keyword) const {
        for (const auto& e : extensions) {
            if (e == keyword || e.rfind(keyword + " ", 0) == 0 || e.rfind(keyword + "=", 0) == 0) return true;
        }
        return false;
    }

    bool OffersAuth(const std::string& mech) const {
        for (const auto& e : extensions) {
            if (e.rfind("AUTH", 0) != 0 || e.size() < 5 || (e[4] != ' ' && e[4] != '=')) continue;
            std::istringstream words(e.substr(5));
            std::string w;
            while (words >> w)
                if (w == mech) return true;
        }
        return false;
    }

    void RequireSecure() const {
        if (!wire.Open()) throw MailError(MailFailure::ConnectionClosed, "Not connected");
        if (!secure && !plainPermitted)
            throw MailError(MailFailure::NoTls, "The server offers no TLS; credentials are not sent in clear text");
    }

    void CheckAuthAnswer(int status, const std::string& answer) {
        if (status / 100 == 2) return;
        if (status == 535) Refused(MailFailure::AuthRefused, "Authentication refused", answer, status);
        Refused(MailFailure::Protocol, "Authentication failed", answer, status);
    }

    // A failure that leaves the connection lost, silent or in an unknown state: no QUIT on it.
    void NoteFailure(const MailError& e) {
        const bool unknown = e.Status() == 0 && (e.Failure() == MailFailure::TlsFailure ||
                                                 e.Failure() == MailFailure::CertificateRejected ||
                                                 e.Failure() == MailFailure::ReplyTooLong ||
                                                 e.Failure() == MailFailure::NotAReply ||
                                                 e.Failure() == MailFailure::Protocol);
        if (NoReply(e.Failure()) || unknown) broken = true;
    }

    // QUIT when the session can still take it, then the connection goes.
    void Quit() {
        if (wire.Open() && !broken) {
            try {
                std::string ignored;
                Command("QUIT", ignored, "QUIT");
            } catch (...) {
            }
        }
        wire.Close();
        secure = false;
        plainPermitted = false;
        broken = false;
        extensions.clear();
    }
};

SmtpClient::SmtpClient() : impl_(std::make_unique<Impl>()) { InitNetwork(); }

SmtpClient::~SmtpClient() { Close(); }

bool SmtpClient::IsOpen() const { return impl_->wire.Open(); }
bool SmtpClient::IsSecure() const { return impl_->secure; }
const std::vector<std::string>& SmtpClient::Extensions() const { return impl_->extensions; }

void SmtpClient::Connect(const SmtpSettings& settings) {
    Close();
    Impl& d = *impl_;
    d.settings = settings;
    d.stage = MailStage::Connect;
    try {
        std::vector<Poco::Net::SocketAddress> addresses;
        if (IsIpAddress(settings.host)) {
            addresses.emplace_back(settings.host, static_cast<Poco::UInt16>(settings.port));
        } else {
            Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(settings.host);
            for (const auto& ip : entry.addresses())
                addresses.emplace_back(ip, static_cast<Poco::UInt16>(settings.port));
            if (addresses.empty()) throw Poco::Net::NoAddressFoundException(settings.host);
        }
        d.wire.Connect(addresses, settings.timeoutMs);
        const bool loopback = d.wire.PeerIsLoopback();
        if (settings.implicitTls) {
            d.wire.StartTls(settings.host, settings.caFile, settings.timeoutMs);
            d.secure = true;
        }
        d.stage = MailStage::Greeting;
        std::string greeting;
        const int status = d.wire.Reply(greeting, settings.timeoutMs, "greeting");
        if (status / 100 != 2) Refused(MailFailure::Protocol, "The mail service is unavailable", greeting, status);
        d.Hello();
        if (!d.secure) {
            if (d.Offers("STARTTLS")) {
                d.stage = MailStage::StartTls;
                std::string answer;
                const int st = d.Command("STARTTLS", answer, "STARTTLS");
                if (st / 100 != 2) Refused(MailFailure::TlsFailure, "STARTTLS refused", answer, st);
                d.broken = true;  // from here a failure leaves no usable session
                d.wire.StartTls(settings.host, settings.caFile, settings.timeoutMs);
                d.secure = true;
                d.broken = false;
                d.Hello();
            } else if (settings.allowPlainOnLoopback && loopback) {
                d.plainPermitted = true;
            } else {
                throw MailError(MailFailure::NoTls, "The server offers no TLS (STARTTLS)");
            }
        }
    } catch (MailError& e) {
        e.SetStage(d.stage);
        d.NoteFailure(e);
        d.Quit();
        throw;
    } catch (...) {
        d.broken = true;
        d.Quit();
        throw Translated("connect").SetStage(d.stage);
    }
}

void SmtpClient::Login(const std::string& user, const std::string& password) {
    Impl& d = *impl_;
    d.stage = MailStage::Auth;
    try {
        d.RequireSecure();
        std::string answer;
        if (d.OffersAuth("PLAIN") || !d.OffersAuth("LOGIN")) {
            int status = d.Command("AUTH PLAIN " + Base64(std::string(1, '\0') + user + std::string(1, '\0') + password),
                                   answer, "login");
            d.CheckAuthAnswer(status, answer);
            return;
        }
        int status = d.Command("AUTH LOGIN", answer, "login");
        if (status == 334) status = d.Command(Base64(user), answer, "login");
        if (status == 334) status = d.Command(Base64(password), answer, "login");
        d.CheckAuthAnswer(status, answer);
    } catch (MailError& e) {
        e.SetStage(MailStage::Auth);
        d.NoteFailure(e);
        throw;
    }
}

void SmtpClient::LoginSasl(SaslMechanism& mechanism) {
    Impl& d = *impl_;
    d.stage = MailStage::Auth;
    try {
        d.RequireSecure();
        std::string answer;
        int status = d.Command("AUTH " + mechanism.Name() + " " + Base64(mechanism.InitialResponse()), answer, "login");
        for (int round = 0; status == 334 && round < 5; ++round) {
            std::string challenge = UnBase64(os::Trim(answer.size() > 4 ? answer.substr(4) : std::string()));
            status = d.Command(Base64(mechanism.Continue(challenge)), answer, "login");
        }
        d.CheckAuthAnswer(status, answer);
    } catch (MailError& e) {
        e.SetStage(MailStage::Auth);
        d.NoteFailure(e);
        throw;
    }
}

void SmtpClient::Send(const std::string& from, const std::vector<std::string>& recipients, const std::string& message,
                      const std::function<void()>& beforeMessage) {
    Impl& d = *impl_;
    d.stage = MailStage::MailFrom;
    if (!d.wire.Open()) throw MailError(MailFailure::ConnectionClosed, "Not connected").SetStage(d.stage);
    try {
        CheckAddressText(from);
        for (const auto& r : recipients) CheckAddressText(r);
        // The text as it goes: dot-stuffed, with its end.
        std::string data;
        {
            std::ostringstream out;
            Poco::Net::MailOutputStream mail(out);
            mail << message;
            mail.close();
            data = out.str();
        }
        // The stream ends every text with CR LF . CR LF, an empty one with ". CR LF" alone.
        if (data == ".\r\n") data = "\r\n.\r\n";
        const std::size_t limit = d.Offers("SIZE") ? AnnouncedSize(d.extensions) : 0;
        if (limit > 0 && data.size() > limit) throw MessageTooLarge(data.size(), limit);
        std::string answer;
        std::string mailFrom = "MAIL FROM:<" + from + ">";
        if (d.Offers("SIZE")) mailFrom += " SIZE=" + std::to_string(data.size());
        int status = d.Command(mailFrom, answer, "MAIL FROM");
        if (status / 100 == 5 && AboutHelo(answer))
            Refused(MailFailure::HeloRefused, "HELO refused", answer, status);
        if (status / 100 == 5) Refused(MailFailure::SenderRefused, "Sender refused", answer, status);
        if (status / 100 != 2) Refused(MailFailure::Protocol, "MAIL FROM failed", answer, status);
        d.stage = MailStage::RcptTo;
        for (const auto& r : recipients) {
            status = d.Command("RCPT TO:<" + r + ">", answer, "RCPT TO");
            if (status / 100 == 5 && AboutHelo(answer))
                Refused(MailFailure::HeloRefused, "HELO refused", answer, status);
            if (status / 100 == 5) Refused(MailFailure::RecipientRefused, "Recipient refused", answer, status);
            if (status / 100 != 2) Refused(MailFailure::Protocol, "RCPT TO failed", answer, status);
        }
        d.stage = MailStage::Data;
        status = d.Command("DATA", answer, "DATA");
        if (status != 354) Refused(MailFailure::MessageRefused, "DATA refused", answer, status);
        // The message goes in two writes: all but its end, and once the server's machine
        // has acknowledged every byte of that, its end (CR LF . CR LF), over TLS in a record
        // of its own. A server keeps nothing before the end: a failure before it is a try
        // that did not deliver, whatever the server's machine had read.
        static constexpr std::size_t kEnd = 5;  // "\r\n.\r\n"
        d.stage = MailStage::Message;
        d.wire.Write(data.data(), data.size() - kEnd, d.settings.timeoutMs, "message");
        status = d.wire.WaitDelivered(answer, d.settings.timeoutMs, "message");
        if (status != 0) {
            d.broken = true;  // a reply in the middle of the message: the session is given up
            Refused(MailFailure::MessageRefused, "Message refused before its end", answer, status);
        }
        if (beforeMessage) {
            try {
                beforeMessage();
            } catch (...) {
                // Given up before the message's end: the connection goes without it, so the
                // server keeps nothing.
                d.broken = true;
                d.wire.Close();
                throw;
            }
        }
        d.wire.Write(data.data() + data.size() - kEnd, kEnd, d.settings.timeoutMs, "end of the message");
        d.stage = MailStage::MessageEnd;  // the end is out: a lost reply may hide a taken message
        status = d.wire.Reply(answer, ReplyToMessageEndMs(d.settings.timeoutMs), "reply to the message");
        if (status / 100 != 2) Refused(MailFailure::MessageRefused, "Message refused", answer, status);
    } catch (MailError& e) {
        e.SetStage(d.stage);
        d.NoteFailure(e);
        if (d.stage == MailStage::MessageEnd && e.Status() == 0) {
            // The end went and no reply came: the server may have taken the message, whatever
            // the connection shows of it (a reset that follows the end at once carries the
            // acknowledgement the kernel does not count). A reset also comes from a server
            // that dropped it; a close, a silence or a reply that can't be read may hide a
            // taken message.
            d.broken = true;
            const bool reset = e.Failure() == MailFailure::ConnectionReset;
            throw MailError(e.Failure(), e.Text(), 0, !reset, e.Reply(), reset)
                .SetTlsText(e.TlsText())
                .SetStage(d.stage);
        }
        // A refused transaction leaves the session usable for the next message.
        if (!d.broken && e.Status() != 0) {
            try {
                std::string ignored;
                d.Command("RSET", ignored, "RSET");
            } catch (const MailError& r) {
                d.NoteFailure(r);
            }
        }
        throw;
    }
}

void SmtpClient::Close() { impl_->Quit(); }

}  // namespace brl::mail
