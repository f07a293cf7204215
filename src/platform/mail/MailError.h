#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace brl::mail {

// What went wrong, as a condition rather than as a text.
enum class MailFailure {
    HostNotFound,       // the name does not resolve
    ConnectionRefused,  // nobody listens on the port
    Timeout,            // connect or answer time-out
    ConnectionReset,    // the peer reset the connection
    ConnectionClosed,   // the peer closed the connection
    NoTls,              // the server offers no TLS and plain text is not permitted
    HeloRefused,        // the server refused the name EHLO/HELO gave
    TlsFailure,         // the TLS handshake or a record failed (bytes before TLS, a cut, garbled data)
    CertificateRejected,  // the server's certificate or name is not trusted
    AuthRefused,        // the server refused the credentials
    SenderRefused,      // MAIL FROM answered 5xx
    RecipientRefused,   // RCPT TO answered 5xx
    MessageRefused,     // DATA or the message answered an error
    BadAddress,         // an address unfit for a header or a command
    TooLarge,           // the message is larger than the SIZE the server announced
    Attachment,         // an attachment could not be read
    ReplyTooLong,       // a reply longer than the client reads (kMaxReplyBytes)
    NotAReply,          // a line that is not an SMTP reply where one was due
    Protocol,           // any other unexpected answer or failure
};

// Where the session stood: the step whose command, reply or bytes failed.
enum class MailStage {
    None,         // not inside a session (the message's making)
    Connect,      // the connection, and the handshake of implicit TLS
    Greeting,     // the server's greeting
    Ehlo,         // EHLO, and HELO after it
    StartTls,     // STARTTLS and its handshake
    Auth,         // AUTH
    MailFrom,     // MAIL FROM (and the checks of the message before it)
    RcptTo,       // RCPT TO
    Data,         // DATA
    Message,      // the message but its end (CR LF . CR LF)
    MessageEnd,   // the end written: the reply to it
};

// The most bytes of one reply the client reads.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

class MailError : public std::runtime_error {
public:
    MailError(MailFailure failure, const std::string& message, int status = 0, bool messageSent = false,
              std::string reply = {}, bool messageArrived = false)
        : std::runtime_error(message), failure_(failure), status_(status), messageSent_(messageSent),
          messageArrived_(messageArrived), text_(message), reply_(std::move(reply)) {}
    MailFailure Failure() const { return failure_; }
    // The message, every byte of it (what() ends at a NUL the server's text may hold).
    const std::string& Text() const { return text_; }
    // The SMTP status code of the answer that caused it, 0 when there was none.
    int Status() const { return status_; }
    // The server's own reply that caused it ("" when there was none).
    const std::string& Reply() const { return reply_; }
    // A time-out, a closed connection or another failure without a reply after the message's
    // end went: the server may have taken the message, so it may be delivered.
    bool MessageSent() const { return messageSent_; }
    // A reset after the message's end went: the server may have taken it, or reset with it
    // unread; the client can't tell which.
    bool MessageArrived() const { return messageArrived_; }
    // The TLS library's own text of a TLS failure ("" when it said nothing).
    const std::string& TlsText() const { return tlsText_; }
    MailError& SetTlsText(std::string text) {
        tlsText_ = std::move(text);
        return *this;
    }
    // The step of the session it met (None outside one).
    MailStage Stage() const { return stage_; }
    MailError& SetStage(MailStage stage) {
        stage_ = stage;
        return *this;
    }

private:
    MailFailure failure_;
    int status_;
    bool messageSent_;
    bool messageArrived_;
    std::string text_;
    std::string reply_;
    std::string tlsText_;
    MailStage stage_ = MailStage::None;
};

// A message the server said it would not take by its size (RFC 1870), never sent.
class MessageTooLarge : public MailError {
public:
    MessageTooLarge(std::size_t size, std::size_t limit)
        : MailError(MailFailure::TooLarge, "The message has " + std::to_string(size) +
                                               " bytes; the server takes at most " + std::to_string(limit) + " (SIZE)"),
          size_(size), limit_(limit) {}
    std::size_t Size() const { return size_; }
    std::size_t Limit() const { return limit_; }

private:
    std::size_t size_;
    std::size_t limit_;
};

// A failure that may pass by itself: a 4xx reply, or no connection, a time-out, a reset
// or a closed connection without a reply (also after the message: see MessageSent), or a
// TLS failure the path can make. A 5xx reply, a certificate or name not trusted, a server
// without TLS or any other condition lasts.
inline bool IsTransient(const MailError& e) {
    if (e.Status() >= 400 && e.Status() < 500) return true;
    if (e.Status() >= 500) return false;
    switch (e.Failure()) {
        case MailFailure::HostNotFound:
        case MailFailure::ConnectionRefused:
        case MailFailure::Timeout:
        case MailFailure::ConnectionReset:
        case MailFailure::ConnectionClosed:
        case MailFailure::TlsFailure:
            return true;
        default:
            return false;
    }
}

}  // namespace brl::mail
