#include "platform/mail/SmtpClient.h"

#include "platform/mail/HostName.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MimeMessage.h"
#include "platform/mail/TlsContext.h"
#include "platform/os/Encoding.h"
#include "platform/os/TcpProgress.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/MailStream.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>

namespace brl::mail {

namespace {

using Clock = std::chrono::steady_clock;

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
    } catch (const Poco::Net::NetException& e) {
        if (e.code() == EPIPE) throw MailError(MailFailure::ConnectionClosed, e.displayText());
        if (e.code() == ECONNRESET) throw MailError(MailFailure::ConnectionReset, e.displayText());
        if (e.code() == ETIMEDOUT) throw MailError(MailFailure::Timeout, e.displayText());
        if (e.code() == ECONNREFUSED) throw MailError(MailFailure::ConnectionRefused, e.displayText());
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

// The TLS library's text of the last failure.
std::string TlsErrorText() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return "TLS failure";
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    return buffer;
}

// A TLS failure at `what`, with the TLS library's text.
MailError TlsError(MailFailure failure, const std::string& what, const std::string& tlsText) {
    MailError e(failure, what + ": " + tlsText);
    e.SetTlsText(tlsText);
    return e;
}

// The connection under the session, clear or over TLS, non-blocking: each wait is a poll
// of its own deadline, so that it lasts its setting however many reads or writes it spans.
class Wire {
public:
    ~Wire() { Close(); }

    void Connect(const std::vector<Poco::Net::SocketAddress>& addresses, int timeoutMs) {
        const Poco::Timespan timeout(static_cast<Poco::Timespan::TimeDiff>(timeoutMs) * 1000);
        for (size_t i = 0; i < addresses.size(); ++i) {
            try {
                socket_ = Poco::Net::StreamSocket();
                socket_.connect(addresses[i], timeout);
                break;
            } catch (const Poco::Exception&) {
                if (i + 1 == addresses.size()) throw;
            }
        }
        socket_.setBlocking(false);
        open_ = true;
    }

    bool Open() const { return open_; }
    bool Secure() const { return ssl_ != nullptr; }
    bool PeerIsLoopback() const { return socket_.peerAddress().host().isLoopback(); }
    Poco::Net::IPAddress LocalAddress() const { return socket_.address().host(); }

    // The TLS handshake, the peer's certificate and name checked by the context. Whatever was
    // read in clear and not yet taken ends it: nothing from before TLS may pass for a reply
    // over it (RFC 3207 4.2).
    void StartTls(const std::string& host, const std::string& caFile, int timeoutMs) {
        if (!buffer_.empty())
            throw MailError(MailFailure::TlsFailure,
                            "The server sent more than its answer before TLS started; the session is given up");
        context_ = ClientTlsContext(host, caFile);
        ssl_ = SSL_new(context_->sslContext());
        if (!ssl_) throw MailError(MailFailure::TlsFailure, "Cannot create a TLS session");
        SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_set_fd(ssl_, static_cast<int>(socket_.impl()->sockfd()));
        if (!host.empty() && !IsIpAddress(host)) SSL_set_tlsext_host_name(ssl_, host.c_str());
        SSL_set_connect_state(ssl_);
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        ERR_clear_error();
        for (;;) {
            const int rc = SSL_do_handshake(ssl_);
            if (rc == 1) return;
            const int err = SSL_get_error(ssl_, rc);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                Wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, "TLS handshake");
                continue;
            }
            const long verify = SSL_get_verify_result(ssl_);
            if (verify != X509_V_OK) {
                ERR_clear_error();
                throw TlsError(MailFailure::CertificateRejected, "Unacceptable certificate from " + host,
                               X509_verify_cert_error_string(verify));
            }
            if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_ZERO_RETURN) LostConnection(errno, "TLS handshake");
            throw TlsError(MailFailure::TlsFailure, "TLS handshake failed", TlsErrorText());
        }
    }

    // Writes all of the bytes (over TLS in records of their own); a wait for room ends
    // timeoutMs after the last progress.
    void Write(const std::string& data, int timeoutMs, const char* stage) { Write(data.data(), data.size(), timeoutMs, stage); }
    void Write(const char* p, size_t left, int timeoutMs, const char* stage) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (left > 0) {
            const int chunk = static_cast<int>(std::min<size_t>(left, 1 << 20));
            if (ssl_) {
                ERR_clear_error();
                errno = 0;
                const int rc = SSL_write(ssl_, p, chunk);
                if (rc > 0) {
                    p += rc;
                    left -= static_cast<size_t>(rc);
                    deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
                    continue;
                }
                const int err = SSL_get_error(ssl_, rc);
                if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
                    Wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, stage);
                    continue;
                }
                if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_ZERO_RETURN) LostConnection(errno, stage);
                throw TlsError(MailFailure::TlsFailure, stage, TlsErrorText());
            }
            const ssize_t rc = ::send(Fd(), p, static_cast<size_t>(chunk), MSG_NOSIGNAL);
            if (rc > 0) {
                p += rc;
                left -= static_cast<size_t>(rc);
                deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
                continue;
            }
            if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (errno != EINTR) Wait(POLLOUT, deadline, stage);
                continue;
            }
            LostConnection(errno, stage);
        }
    }

    // One reply, whole (every line of a multi-line one) within timeoutMs: its code and its
    // lines joined by "\n".
    int Reply(std::string& answer, int timeoutMs, const char* stage) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        answer.clear();
        for (;;) {
            std::string line = Line(deadline, stage);
            if (!answer.empty()) answer += '\n';
            answer += line;
            const bool coded = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                               std::isdigit(static_cast<unsigned char>(line[1])) &&
                               std::isdigit(static_cast<unsigned char>(line[2]));
            if (!coded) throw MailError(MailFailure::Protocol, "Not an SMTP reply: " + line);
            if (line.size() == 3 || line[3] != '-') return std::atoi(line.substr(0, 3).c_str());
            if (answer.size() > kMaxReply) throw MailError(MailFailure::Protocol, "SMTP reply too long");
        }
    }

    // Waits until the peer's machine has acknowledged every byte written (the kernel's send
    // queue empty), each stretch without progress at most timeoutMs. What the server sends
    // meanwhile ends the wait: a reply is read whole and its code returned (with its text in
    // answer), a close or a reset raises. 0 once all of it arrived (or the kernel can't tell).
    int WaitDelivered(std::string& answer, int timeoutMs, const char* stage) {
        int error = 0;
        const auto waited = os::WaitSendQueueEmpty(Fd(), timeoutMs, POLLIN, [&] {
            pollfd pfd{Fd(), POLLIN, 0};
            if (::poll(&pfd, 1, 0) > 0) ReadOnce(stage);
            return !buffer_.empty();
        }, error);
        switch (waited) {
            case os::SendQueueWait::PeerSpoke: return Reply(answer, timeoutMs, stage);
            case os::SendQueueWait::Timeout: throw MailError(MailFailure::Timeout, std::string(stage) + ": Timeout");
            case os::SendQueueWait::Error: LostConnection(error, stage);
            case os::SendQueueWait::Empty: break;
        }
        return 0;
    }

    void Close() {
        if (ssl_) {
            if (open_) SSL_shutdown(ssl_);  // one close_notify, not waited for
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (open_) {
            try {
                socket_.close();
            } catch (...) {
            }
        }
        open_ = false;
        buffer_.clear();
        context_ = nullptr;
    }

private:
    static constexpr size_t kMaxReply = 64 * 1024;

    int Fd() const { return static_cast<int>(socket_.impl()->sockfd()); }

    void Wait(short events, Clock::time_point deadline, const char* stage) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) throw MailError(MailFailure::Timeout, std::string(stage) + ": Timeout");
            pollfd pfd{Fd(), events, 0};
            const int rc = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
            if (rc > 0) return;
            if (rc < 0 && errno != EINTR) LostConnection(errno, stage);
        }
    }

    [[noreturn]] static void LostConnection(int error, const char* stage) {
        ERR_clear_error();
        const std::string s(stage);
        if (error == ECONNRESET) throw MailError(MailFailure::ConnectionReset, s + ": Connection reset by peer");
        if (error == ETIMEDOUT) throw MailError(MailFailure::Timeout, s + ": Timeout");
        if (error == EPIPE || error == 0)
            throw MailError(MailFailure::ConnectionClosed, s + ": Connection closed by the server");
        throw MailError(MailFailure::Protocol, s + ": " + std::strerror(error));
    }

    // One read into the buffer: 0 when it took bytes, else what to wait for (POLLIN or
    // POLLOUT); a close or a reset of the peer raises.
    short ReadOnce(const char* stage) {
        char chunk[4096];
        for (;;) {
            if (ssl_) {
                ERR_clear_error();
                errno = 0;
                const int rc = SSL_read(ssl_, chunk, sizeof chunk);
                if (rc > 0) {
                    buffer_.append(chunk, static_cast<size_t>(rc));
                    return 0;
                }
                const int err = SSL_get_error(ssl_, rc);
                if (err == SSL_ERROR_WANT_READ) return POLLIN;
                if (err == SSL_ERROR_WANT_WRITE) return POLLOUT;
                if (err == SSL_ERROR_ZERO_RETURN) LostConnection(0, stage);
                if (err == SSL_ERROR_SYSCALL) LostConnection(errno, stage);
                throw TlsError(MailFailure::TlsFailure, stage, TlsErrorText());
            }
            const ssize_t rc = ::recv(Fd(), chunk, sizeof chunk, 0);
            if (rc > 0) {
                buffer_.append(chunk, static_cast<size_t>(rc));
                return 0;
            }
            if (rc == 0) LostConnection(0, stage);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return POLLIN;
            LostConnection(errno, stage);
        }
    }

    // Some bytes into the buffer; a close or a reset of the peer raises.
    void Fill(Clock::time_point deadline, const char* stage) {
        while (const short events = ReadOnce(stage)) Wait(events, deadline, stage);
    }

    std::string Line(Clock::time_point deadline, const char* stage) {
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (buffer_.size() > kMaxReply) throw MailError(MailFailure::Protocol, "SMTP reply too long");
            Fill(deadline, stage);
        }
    }

    Poco::Net::StreamSocket socket_;
    bool open_ = false;
    SSL* ssl_ = nullptr;
    Poco::Net::Context::Ptr context_;
    std::string buffer_;  // read, not yet taken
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
    Wire wire;
    SmtpSettings settings;
    bool secure = false;
    bool plainPermitted = false;
    bool broken = false;  // the connection was lost or went silent: no QUIT on it
    std::vector<std::string> extensions;

    // A command and its reply within the setting's wait.
    int Command(const std::string& cmd, std::string& answer, const char* stage) {
        wire.Write(cmd + "\r\n", settings.timeoutMs, stage);
        return wire.Reply(answer, settings.timeoutMs, stage);
    }

    void Hello() {
        const std::string helo = EhloName(settings.heloName, wire.LocalAddress());
        std::string answer;
        extensions.clear();
        int status = Command("EHLO " + helo, answer, "EHLO");
        if (status / 100 != 2) {
            status = Command("HELO " + helo, answer, "HELO");
            if (status / 100 != 2)
                Refused(MailFailure::HeloRefused, "HELO refused (" + helo + ")", answer, status);
            return;
        }
        std::istringstream lines(answer);
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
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
        std::string greeting;
        const int status = d.wire.Reply(greeting, settings.timeoutMs, "greeting");
        if (status / 100 != 2) Refused(MailFailure::Protocol, "The mail service is unavailable", greeting, status);
        d.Hello();
        if (!d.secure) {
            if (d.Offers("STARTTLS")) {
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
    } catch (const MailError& e) {
        d.NoteFailure(e);
        d.Quit();
        throw;
    } catch (...) {
        d.broken = true;
        d.Quit();
        Translate("connect");
    }
}

void SmtpClient::Login(const std::string& user, const std::string& password) {
    Impl& d = *impl_;
    d.RequireSecure();
    try {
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
    } catch (const MailError& e) {
        d.NoteFailure(e);
        throw;
    }
}

void SmtpClient::LoginSasl(SaslMechanism& mechanism) {
    Impl& d = *impl_;
    d.RequireSecure();
    try {
        std::string answer;
        int status = d.Command("AUTH " + mechanism.Name() + " " + Base64(mechanism.InitialResponse()), answer, "login");
        for (int round = 0; status == 334 && round < 5; ++round) {
            std::string challenge = UnBase64(os::Trim(answer.size() > 4 ? answer.substr(4) : std::string()));
            status = d.Command(Base64(mechanism.Continue(challenge)), answer, "login");
        }
        d.CheckAuthAnswer(status, answer);
    } catch (const MailError& e) {
        d.NoteFailure(e);
        throw;
    }
}

void SmtpClient::Send(const std::string& from, const std::vector<std::string>& recipients, const std::string& message,
                      const std::function<void()>& beforeMessage) {
    Impl& d = *impl_;
    if (!d.wire.Open()) throw MailError(MailFailure::ConnectionClosed, "Not connected");
    bool endSent = false;  // the message's end is out: a lost reply may hide a taken message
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
        for (const auto& r : recipients) {
            status = d.Command("RCPT TO:<" + r + ">", answer, "RCPT TO");
            if (status / 100 == 5 && AboutHelo(answer))
                Refused(MailFailure::HeloRefused, "HELO refused", answer, status);
            if (status / 100 == 5) Refused(MailFailure::RecipientRefused, "Recipient refused", answer, status);
            if (status / 100 != 2) Refused(MailFailure::Protocol, "RCPT TO failed", answer, status);
        }
        status = d.Command("DATA", answer, "DATA");
        if (status != 354) Refused(MailFailure::MessageRefused, "DATA refused", answer, status);
        // The message goes in two writes: all but its end, and once the server's machine
        // has acknowledged every byte of that, its end (CR LF . CR LF), over TLS in a record
        // of its own. A server keeps nothing before the end: a failure before it is a try
        // that did not deliver, whatever the server's machine had read.
        static constexpr std::size_t kEnd = 5;  // "\r\n.\r\n"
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
        endSent = true;
        status = d.wire.Reply(answer, ReplyToMessageEndMs(d.settings.timeoutMs), "reply to the message");
        if (status / 100 != 2) Refused(MailFailure::MessageRefused, "Message refused", answer, status);
    } catch (const MailError& e) {
        d.NoteFailure(e);
        if (endSent && e.Status() == 0) {
            // The end went and no reply came: the server may have taken the message, whatever
            // the connection shows of it (a reset that follows the end at once carries the
            // acknowledgement the kernel does not count). A reset also comes from a server
            // that dropped it; a close or a silence may hide a taken message.
            d.broken = true;
            const std::string what = e.Text();
            if (e.Failure() == MailFailure::ConnectionReset)
                throw MailError(e.Failure(), what + " (after the message's end went: it may have been taken)", 0,
                                false, e.Reply(), true)
                    .SetTlsText(e.TlsText());
            throw MailError(e.Failure(), what + " (the message had gone)", 0, true, e.Reply()).SetTlsText(e.TlsText());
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
