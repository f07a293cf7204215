#include "platform/mail/SmtpClient.h"

#include "platform/mail/MailError.h"
#include "platform/mail/MimeMessage.h"
#include "platform/mail/TlsContext.h"
#include "platform/os/Encoding.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/MailStream.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SMTPClientSession.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketStream.h>
#include <Poco/Net/StreamSocket.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <mutex>
#include <sstream>

namespace brl::mail {

namespace {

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

[[noreturn]] void Translate(const std::string& stage) {
    try {
        throw;
    } catch (const MailError&) {
        throw;
    } catch (const Poco::Net::HostNotFoundException& e) {
        throw MailError(MailFailure::HostNotFound, "Host not found: " + e.message());
    } catch (const Poco::Net::NoAddressFoundException& e) {
        throw MailError(MailFailure::HostNotFound, "Host not found: " + e.message());
    } catch (const Poco::Net::DNSException& e) {
        throw MailError(MailFailure::HostNotFound, e.displayText());
    } catch (const Poco::Net::ConnectionRefusedException& e) {
        throw MailError(MailFailure::ConnectionRefused, e.displayText());
    } catch (const Poco::TimeoutException& e) {
        throw MailError(MailFailure::Timeout, stage + ": " + e.displayText());
    } catch (const Poco::Net::ConnectionResetException& e) {
        throw MailError(MailFailure::ConnectionReset, e.displayText());
    } catch (const Poco::Net::SSLConnectionUnexpectedlyClosedException& e) {
        throw MailError(MailFailure::ConnectionClosed, e.displayText());
    } catch (const Poco::Net::CertificateValidationException& e) {
        throw MailError(MailFailure::TlsFailure, e.displayText());
    } catch (const Poco::Net::SSLException& e) {
        throw MailError(MailFailure::TlsFailure, e.displayText());
    } catch (const Poco::Net::NetException& e) {
        if (e.code() == EPIPE) throw MailError(MailFailure::ConnectionClosed, e.displayText());
        if (e.code() == ECONNRESET) throw MailError(MailFailure::ConnectionReset, e.displayText());
        if (e.code() == ETIMEDOUT) throw MailError(MailFailure::Timeout, e.displayText());
        if (e.code() == ECONNREFUSED) throw MailError(MailFailure::ConnectionRefused, e.displayText());
        throw MailError(MailFailure::Protocol, e.displayText());
    } catch (const Poco::IOException& e) {
        if (e.code() == EPIPE) throw MailError(MailFailure::ConnectionClosed, e.displayText());
        throw MailError(MailFailure::Protocol, e.displayText());
    } catch (const Poco::Exception& e) {
        throw MailError(MailFailure::Protocol, e.displayText());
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

// The session with access to its socket, for STARTTLS with an explicit peer name.
class Session : public Poco::Net::SMTPClientSession {
public:
    using SMTPClientSession::SMTPClientSession;
    using SMTPClientSession::socket;
};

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
    std::unique_ptr<Session> session;
    SmtpSettings settings;
    bool secure = false;
    bool plainPermitted = false;
    std::vector<std::string> extensions;

    // The reply to the message's end, with its own wait; the other waits are restored after it.
    int ReplyToMessageEnd(std::string& answer) {
        const auto ms = [](int v) { return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(v) * 1000); };
        session->socket().setReceiveTimeout(ms(ReplyToMessageEndMs(settings.timeoutMs)));
        int status = 0;
        try {
            status = session->socket().receiveStatusMessage(answer);
        } catch (...) {
            try {
                session->socket().setReceiveTimeout(ms(settings.timeoutMs));
            } catch (...) {
            }
            throw;
        }
        session->socket().setReceiveTimeout(ms(settings.timeoutMs));
        return status;
    }

    // A command and its answer; an empty answer with no status is a closed connection.
    int Command(const std::string& cmd, std::string& answer) {
        int status = session->sendCommand(cmd, answer);
        if (status == 0 && answer.empty()) throw MailError(MailFailure::ConnectionClosed, "Connection closed by the server");
        return status;
    }

    void Hello() {
        std::string helo = settings.heloName.empty() ? Poco::Environment::nodeName() : settings.heloName;
        std::string answer;
        extensions.clear();
        int status = Command("EHLO " + helo, answer);
        if (status / 100 != 2) {
            status = Command("HELO " + helo, answer);
            if (status / 100 != 2) throw MailError(MailFailure::Protocol, "HELO refused: " + answer, status);
            return;
        }
        std::istringstream lines(answer);
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0]))) line = line.substr(4);
            if (!first) extensions.push_back(os::ToUpperAscii(os::Trim(line)));
            first = false;
        }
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
        if (!session) throw MailError(MailFailure::ConnectionClosed, "Not connected");
        if (!secure && !plainPermitted)
            throw MailError(MailFailure::NoTls, "The server offers no TLS; credentials are not sent in clear text");
    }

    void CheckAuthAnswer(int status, const std::string& answer) {
        if (status / 100 == 2) return;
        if (status == 535) throw MailError(MailFailure::AuthRefused, "Authentication refused: " + answer, status);
        throw MailError(MailFailure::Protocol, "Authentication failed: " + answer, status);
    }
};

SmtpClient::SmtpClient() : impl_(std::make_unique<Impl>()) { InitNetwork(); }

SmtpClient::~SmtpClient() { Close(); }

bool SmtpClient::IsOpen() const { return impl_->session != nullptr; }
bool SmtpClient::IsSecure() const { return impl_->secure; }
const std::vector<std::string>& SmtpClient::Extensions() const { return impl_->extensions; }

void SmtpClient::Connect(const SmtpSettings& settings) {
    Close();
    Impl& d = *impl_;
    d.settings = settings;
    try {
        const Poco::Timespan timeout(static_cast<Poco::Timespan::TimeDiff>(settings.timeoutMs) * 1000);
        std::vector<Poco::Net::SocketAddress> addresses;
        if (IsIpAddress(settings.host)) {
            addresses.emplace_back(settings.host, static_cast<Poco::UInt16>(settings.port));
        } else {
            Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(settings.host);
            for (const auto& ip : entry.addresses())
                addresses.emplace_back(ip, static_cast<Poco::UInt16>(settings.port));
            if (addresses.empty()) throw Poco::Net::NoAddressFoundException(settings.host);
        }
        Poco::Net::StreamSocket plain;
        for (size_t i = 0; i < addresses.size(); ++i) {
            try {
                plain = Poco::Net::StreamSocket();
                plain.connect(addresses[i], timeout);
                break;
            } catch (const Poco::Exception&) {
                if (i + 1 == addresses.size()) throw;
            }
        }
        plain.setReceiveTimeout(timeout);
        plain.setSendTimeout(timeout);
        const bool loopback = plain.peerAddress().host().isLoopback();
        if (settings.implicitTls) {
            Poco::Net::SecureStreamSocket tls =
                Poco::Net::SecureStreamSocket::attach(plain, settings.host, ClientTlsContext(settings.host, settings.caFile));
            d.session = std::make_unique<Session>(tls);
            d.secure = true;
        } else {
            d.session = std::make_unique<Session>(plain);
        }
        d.session->setTimeout(timeout);
        std::string greeting;
        int status = d.session->socket().receiveStatusMessage(greeting);
        if (status == 0 && greeting.empty())
            throw MailError(MailFailure::ConnectionClosed, "Connection closed by the server");
        if (status / 100 != 2) throw MailError(MailFailure::Protocol, "The mail service is unavailable: " + greeting, status);
        d.Hello();
        if (!d.secure) {
            if (d.Offers("STARTTLS")) {
                std::string answer;
                int status = d.Command("STARTTLS", answer);
                if (status / 100 != 2) throw MailError(MailFailure::TlsFailure, "STARTTLS refused: " + answer, status);
                Poco::Net::SecureStreamSocket tls =
                    Poco::Net::SecureStreamSocket::attach(d.session->socket(), settings.host, ClientTlsContext(settings.host, settings.caFile));
                d.session->socket() = tls;
                d.secure = true;
                d.Hello();
            } else if (settings.allowPlainOnLoopback && loopback) {
                d.plainPermitted = true;
            } else {
                throw MailError(MailFailure::NoTls, "The server offers no TLS (STARTTLS)");
            }
        }
    } catch (...) {
        d.session.reset();
        d.secure = false;
        d.plainPermitted = false;
        Translate("connect");
    }
}

void SmtpClient::Login(const std::string& user, const std::string& password) {
    Impl& d = *impl_;
    d.RequireSecure();
    try {
        std::string answer;
        if (d.OffersAuth("PLAIN") || !d.OffersAuth("LOGIN")) {
            int status = d.Command("AUTH PLAIN " + Base64(std::string(1, '\0') + user + std::string(1, '\0') + password), answer);
            d.CheckAuthAnswer(status, answer);
            return;
        }
        int status = d.Command("AUTH LOGIN", answer);
        if (status == 334) status = d.Command(Base64(user), answer);
        if (status == 334) status = d.Command(Base64(password), answer);
        d.CheckAuthAnswer(status, answer);
    } catch (...) {
        Translate("login");
    }
}

void SmtpClient::LoginSasl(SaslMechanism& mechanism) {
    Impl& d = *impl_;
    d.RequireSecure();
    try {
        std::string answer;
        int status = d.Command("AUTH " + mechanism.Name() + " " + Base64(mechanism.InitialResponse()), answer);
        for (int round = 0; status == 334 && round < 5; ++round) {
            std::string challenge = UnBase64(os::Trim(answer.size() > 4 ? answer.substr(4) : std::string()));
            status = d.Command(Base64(mechanism.Continue(challenge)), answer);
        }
        d.CheckAuthAnswer(status, answer);
    } catch (...) {
        Translate("login");
    }
}

void SmtpClient::Send(const std::string& from, const std::vector<std::string>& recipients, const std::string& message) {
    Impl& d = *impl_;
    if (!d.session) throw MailError(MailFailure::ConnectionClosed, "Not connected");
    bool endSent = false;  // the message's end is out: a lost reply may hide a taken message
    try {
        CheckAddressText(from);
        std::string answer;
        int status = d.Command("MAIL FROM:<" + from + ">", answer);
        if (status / 100 == 5) throw MailError(MailFailure::SenderRefused, "Sender refused: " + answer, status);
        if (status / 100 != 2) throw MailError(MailFailure::Protocol, "MAIL FROM failed: " + answer, status);
        for (const auto& r : recipients) {
            CheckAddressText(r);
            status = d.Command("RCPT TO:<" + r + ">", answer);
            if (status / 100 == 5) throw MailError(MailFailure::RecipientRefused, "Recipient refused: " + answer, status);
            if (status / 100 != 2) throw MailError(MailFailure::Protocol, "RCPT TO failed: " + answer, status);
        }
        status = d.Command("DATA", answer);
        if (status != 354) throw MailError(MailFailure::MessageRefused, "DATA refused: " + answer, status);
        {
            Poco::Net::SocketOutputStream socketStream(d.session->socket());
            Poco::Net::MailOutputStream mailStream(socketStream);
            mailStream << message;
            mailStream.close();
            socketStream.flush();
        }
        endSent = true;
        answer.clear();
        status = d.ReplyToMessageEnd(answer);
        if (status == 0 && answer.empty())
            throw MailError(MailFailure::ConnectionClosed,
                            "Connection closed by the server after the message, before its reply", 0, true);
        if (status / 100 != 2) throw MailError(MailFailure::MessageRefused, "Message refused: " + answer, status);
    } catch (const MailError& e) {
        // A refused transaction leaves the session usable for the next message.
        if (d.session && e.Failure() != MailFailure::ConnectionClosed && e.Failure() != MailFailure::ConnectionReset &&
            e.Failure() != MailFailure::Timeout) {
            try {
                std::string ignored;
                d.session->sendCommand("RSET", ignored);
            } catch (...) {
            }
        }
        throw;
    } catch (...) {
        if (!endSent) Translate("send");
        try {
            Translate("reply to the message");
        } catch (const MailError& e) {
            if (!NoReply(e.Failure())) throw;
            throw MailError(e.Failure(), std::string(e.what()) + " (the message had gone)", e.Status(), true);
        }
    }
}

void SmtpClient::Close() {
    Impl& d = *impl_;
    if (d.session) {
        try {
            std::string answer;
            d.session->sendCommand("QUIT", answer);
        } catch (...) {
        }
        try {
            d.session->socket().close();
        } catch (...) {
        }
        d.session.reset();
    }
    d.secure = false;
    d.plainPermitted = false;
    d.extensions.clear();
}

}  // namespace brl::mail
