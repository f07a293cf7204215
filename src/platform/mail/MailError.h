#pragma once
#include <stdexcept>
#include <string>

namespace brl::mail {

// What went wrong, as a condition rather than as a text.
enum class MailFailure {
    HostNotFound,       // the name does not resolve
    ConnectionRefused,  // nobody listens on the port
    Timeout,            // connect or answer time-out
    ConnectionReset,    // the peer reset the connection
    ConnectionClosed,   // the peer closed the connection
    NoTls,              // the server offers no TLS and plain text is not permitted
    TlsFailure,         // handshake or certificate check failed
    AuthRefused,        // the server refused the credentials
    SenderRefused,      // MAIL FROM answered 5xx
    RecipientRefused,   // RCPT TO answered 5xx
    MessageRefused,     // DATA or the message answered an error
    BadAddress,         // an address unfit for a header or a command
    Attachment,         // an attachment could not be read
    Protocol,           // any other unexpected answer
};

class MailError : public std::runtime_error {
public:
    MailError(MailFailure failure, const std::string& message, int status = 0, bool messageSent = false)
        : std::runtime_error(message), failure_(failure), status_(status), messageSent_(messageSent) {}
    MailFailure Failure() const { return failure_; }
    // The SMTP status code of the answer that caused it, 0 when there was none.
    int Status() const { return status_; }
    // A time-out, reset or closed connection after the message's end was sent and before the
    // server's reply to it: the server may have taken the message, so it may be delivered.
    bool MessageSent() const { return messageSent_; }

private:
    MailFailure failure_;
    int status_;
    bool messageSent_;
};

// A failure that may pass by itself: a 4xx reply, or no connection, a time-out, a reset
// or a closed connection without a reply (also after the message: see MessageSent). A 5xx
// reply or any other condition lasts.
inline bool IsTransient(const MailError& e) {
    if (e.Status() >= 400 && e.Status() < 500) return true;
    if (e.Status() >= 500) return false;
    switch (e.Failure()) {
        case MailFailure::HostNotFound:
        case MailFailure::ConnectionRefused:
        case MailFailure::Timeout:
        case MailFailure::ConnectionReset:
        case MailFailure::ConnectionClosed:
            return true;
        default:
            return false;
    }
}

}  // namespace brl::mail
