/*
 * Carries SMTP bytes over a non-blocking socket, in clear or through OpenSSL once StartTls has
 * run, and turns failures into MailErrors. Incoming bytes collect in buffer_: Reply takes lines
 * from Line, which calls Fill, which alternates ReadOnce with a poll in Wait until something
 * arrives. Connect comes first and StartTls needs an empty buffer_; Write, Reply and WaitDelivered
 * then serve the session until Close. Waits run against a deadline, and socket errors meet in
 * LostConnection, whose choice of condition tells SmtpClient whether a reply may have been lost.
 */
#include "platform/mail/SmtpWire.h"

#include "platform/mail/MailError.h"
#include "platform/mail/TlsContext.h"
#include "platform/os/TcpProgress.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brl::mail::detail {

namespace {

// The TLS library's text of the last failure.
std::string TlsErrorText() {
    // Takes the earliest queued entry and drops the rest: SSL_get_error consults this thread's
    // queue, so leftovers could make a later call look failed.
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

}  // namespace

void Wire::Connect(const std::vector<Poco::Net::SocketAddress>& addresses, int timeoutMs) {
    // Poco counts in microseconds; widening before the multiplication keeps waits above 2147483 ms
    // from overflowing an int. The timeout applies to each address, so three silent ones at 30000
    // ms can take 90 seconds.
    const Poco::Timespan timeout(static_cast<Poco::Timespan::TimeDiff>(timeoutMs) * 1000);
    for (size_t i = 0; i < addresses.size(); ++i) {
        try {
            // A fresh socket per attempt, since one whose connect failed can't be relied on for
            // another address. Earlier failures are dropped and the last address's exception
            // passes on.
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

void Wire::StartTls(const std::string& host, const std::string& caFile, int timeoutMs) {
    // Bytes still here came in clear. Kept, they would be read after the handshake as replies that
    // TLS had protected.
    if (!buffer_.empty())
        throw MailError(MailFailure::TlsFailure,
                        "The server sent more than its answer before TLS started; the session is given up");
    context_ = ClientTlsContext(host, caFile);
    ssl_ = SSL_new(context_->sslContext());
    if (!ssl_) throw MailError(MailFailure::TlsFailure, "Cannot create a TLS session");
    // Lets a retried SSL_write come from another buffer address; the length and contents must
    // still match the first try.
    SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_fd(ssl_, static_cast<int>(socket_.impl()->sockfd()));
    // The server name extension carries host names, not address literals.
    if (!host.empty() && !IsIpAddress(host)) SSL_set_tlsext_host_name(ssl_, host.c_str());
    SSL_set_connect_state(ssl_);
    // One deadline covers the whole handshake; unlike in Write, progress doesn't extend it.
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
        // Looked at before the general errors, so that a rejected certificate is reported as
        // CertificateRejected with its reason and not as a plain TlsFailure.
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

void Wire::Write(const char* p, size_t left, int timeoutMs, const char* stage) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (left > 0) {
        // SSL_write takes an int length, so at most 1 MiB is offered at a time: 2.5 MiB goes as 1,
        // 1 and 0.5 over TLS. After a WANT result p and left are unchanged, which gives the retry
        // the same arguments OpenSSL requires.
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
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by default
        // end the process; with it, EPIPE reaches LostConnection.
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

int Wire::Reply(std::string& answer, int timeoutMs, const char* stage, std::vector<std::string>* lines) {
    // Shared by all lines of the reply, so a server sending them slowly can't stretch the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    answer.clear();
    if (lines) lines->clear();
    for (;;) {
        std::string line = Line(deadline, stage);
        if (!answer.empty()) answer += '\n';
        answer += line;
        const bool coded = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                           std::isdigit(static_cast<unsigned char>(line[1])) &&
                           std::isdigit(static_cast<unsigned char>(line[2]));
        if (!coded) throw MailError(MailFailure::NotAReply, std::string(stage) + ": Not an SMTP reply: " + line);
        if (lines) lines->push_back(line);
        // A hyphen after the code announces another line: "250-SIZE 1000" then "250 OK" reads
        // both, joins them with a line feed in answer and returns 250. A bare "250" also ends the
        // reply.
        if (line.size() == 3 || line[3] != '-') return std::atoi(line.substr(0, 3).c_str());
        if (answer.size() > kMaxReplyBytes) TooLong(stage);
    }
}

int Wire::WaitDelivered(std::string& answer, int timeoutMs, const char* stage) {
    int error = 0;
    // Returns 0 once the peer has acknowledged everything sent, or the code of a reply that came
    // early. TLS records without application data leave buffer_ empty, so they don't count as the
    // peer speaking.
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

void Wire::Close() {
    if (ssl_) {
        // Must precede SSL_free and the socket's close, as the notice needs both. SSL_free leaves
        // the descriptor open, because socket_ owns it.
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

void Wire::Wait(short events, Clock::time_point deadline, const char* stage) {
    for (;;) {
        // Recomputed each round, so an interrupted poll doesn't restart the wait. Less than a
        // whole millisecond left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw MailError(MailFailure::Timeout, std::string(stage) + ": Timeout");
        pollfd pfd{Fd(), events, 0};
        const int rc = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        // Also true for an error or hang-up on the socket; the caller's next read or write then
        // reports it.
        if (rc > 0) return;
        if (rc < 0 && errno != EINTR) LostConnection(errno, stage);
    }
}

[[noreturn]] void Wire::LostConnection(int error, const char* stage) {
    ERR_clear_error();
    const std::string s(stage);
    if (error == ECONNRESET) throw MailError(MailFailure::ConnectionReset, s + ": Connection reset by peer");
    if (error == ETIMEDOUT) throw MailError(MailFailure::Timeout, s + ": Timeout");
    // Zero stands for an orderly end of the stream, where no errno exists. Callers clear errno
    // before SSL_read and SSL_write so that an old value isn't taken for the cause.
    if (error == EPIPE || error == 0)
        throw MailError(MailFailure::ConnectionClosed, s + ": Connection closed by the server");
    throw MailError(MailFailure::Protocol, s + ": " + std::strerror(error));
}

// Returns 0 after adding bytes to buffer_, else the poll events to wait for. Under TLS a read may
// need POLLOUT, when the library has to send first.
short Wire::ReadOnce(const char* stage) {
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

// Reads before it polls: OpenSSL may already hold decrypted bytes, for which the socket would
// never become readable.
void Wire::Fill(Clock::time_point deadline, const char* stage) {
    while (const short events = ReadOnce(stage)) Wait(events, deadline, stage);
}

[[noreturn]] void Wire::TooLong(const char* stage) {
    throw MailError(MailFailure::ReplyTooLong, std::string(stage) + ": SMTP reply longer than " +
                                                   std::to_string(kMaxReplyBytes) + " bytes");
}

std::string Wire::Line(Clock::time_point deadline, const char* stage) {
    std::size_t from = 0;  // where CR LF may begin in what was searched
    for (;;) {
        const auto end = buffer_.find("\r\n", from);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return line;
        }
        if (buffer_.size() > kMaxReplyBytes) TooLong(stage);
        // Steps back one byte in case CR and LF arrive apart: with "250 OK\r" buffered the search
        // resumes at 6 and finds the pair once "\n" arrives. Bytes after the pair stay for the
        // next call.
        from = buffer_.empty() ? 0 : buffer_.size() - 1;
        Fill(deadline, stage);
    }
}

}  // namespace brl::mail::detail
