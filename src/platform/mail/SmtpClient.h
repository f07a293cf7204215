#pragma once
// SMTP client session over TLS (implicit on connect, or STARTTLS).
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brl::mail {

struct SmtpSettings {
    std::string host;
    int port = 25;
    bool implicitTls = false;  // TLS from the first byte (port 465); otherwise STARTTLS
    // A server without TLS is refused unless this is set AND the peer is a loopback address.
    // Meant for test servers on 127.0.0.1 only.
    bool allowPlainOnLoopback = false;
    std::string caFile;       // trusted roots (PEM); empty: the system's store
    // The connection, the TLS handshake, each reply but the one to the message's end (at least
    // 10 minutes), and each stretch of a write, or of the wait for the message to be
    // acknowledged, without progress; in clear and over TLS alike.
    int timeoutMs = 30000;
    // The name EHLO gives; empty: this machine's fully qualified name, or else an address
    // literal of the connection's own address ("[127.0.0.1]", "[IPv6:::1]").
    std::string heloName;
};

// A SASL mechanism driven by the client: the initial response, then one answer per challenge.
class SaslMechanism {
public:
    virtual ~SaslMechanism() = default;
    virtual std::string Name() const = 0;
    virtual std::string InitialResponse() = 0;                        // raw bytes, not Base64
    virtual std::string Continue(const std::string& challenge) = 0;   // raw bytes in and out
};

// Creating a client TLS context works (the TLS library is usable).
bool TlsAvailable();

// One SMTP session. Every failure is a MailError carrying its condition and the step it met.
class SmtpClient {
public:
    SmtpClient();
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Connects, reads the greeting, says EHLO and secures the session (implicit TLS or STARTTLS).
    void Connect(const SmtpSettings& settings);
    bool IsOpen() const;
    bool IsSecure() const;
    // The EHLO keywords of the (secured) session, upper case, e.g. "AUTH PLAIN LOGIN".
    const std::vector<std::string>& Extensions() const;

    // User and password by AUTH PLAIN when offered, else AUTH LOGIN.
    void Login(const std::string& user, const std::string& password);
    void LoginSasl(SaslMechanism& mechanism);

    // MAIL FROM, RCPT TO for each recipient, DATA with the message text (CR LF line ends).
    // A message larger than the server's SIZE is not sent (MessageTooLarge). The message goes
    // but for its end (CR LF . CR LF); once the server's machine has acknowledged all of that,
    // beforeMessage runs, then the end goes. Any failure before the end went is neither sent
    // nor arrived (the server keeps nothing without it); a time-out, a close or any other
    // failure without a reply after it (Stage() MessageEnd, as a refusal of the message) is a
    // MailError whose MessageSent() is true, and a reset then one whose MessageArrived() is
    // true. When beforeMessage raises, the connection is dropped without the message's end
    // and its exception passes on.
    void Send(const std::string& from, const std::vector<std::string>& recipients, const std::string& message,
              const std::function<void()>& beforeMessage = {});

    // QUIT unless the connection was lost or went silent, then closes; never throws.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brl::mail
