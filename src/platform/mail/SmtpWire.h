#pragma once
// The connection under an SMTP session (SmtpClient.cpp): clear or over TLS, non-blocking,
// every failure a MailError of its condition. Internal to the mail library.
#include <Poco/Net/Context.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace brl::mail::detail {

using Clock = std::chrono::steady_clock;

// The connection under the session, clear or over TLS, non-blocking: each wait is a poll
// of its own deadline, so that it lasts its setting however many reads or writes it spans.
class Wire {
public:
    ~Wire() { Close(); }

    void Connect(const std::vector<Poco::Net::SocketAddress>& addresses, int timeoutMs);

    bool Open() const { return open_; }
    bool Secure() const { return ssl_ != nullptr; }
    bool PeerIsLoopback() const { return socket_.peerAddress().host().isLoopback(); }
    Poco::Net::IPAddress LocalAddress() const { return socket_.address().host(); }

    // The TLS handshake, the peer's certificate and name checked by the context. Whatever was
    // read in clear and not yet taken ends it: nothing from before TLS may pass for a reply
    // over it (RFC 3207 4.2).
    void StartTls(const std::string& host, const std::string& caFile, int timeoutMs);

    // Writes all of the bytes (over TLS in records of their own); a wait for room ends
    // timeoutMs after the last progress.
    void Write(const std::string& data, int timeoutMs, const char* stage) { Write(data.data(), data.size(), timeoutMs, stage); }
    void Write(const char* p, size_t left, int timeoutMs, const char* stage);

    // One reply, whole (every line of a multi-line one) within timeoutMs: its code and its
    // lines joined by "\n" (each line also in lines when given). A line ends at CR LF only: a
    // bare CR or LF is a byte of its text (RFC 5321 2.3.8).
    int Reply(std::string& answer, int timeoutMs, const char* stage, std::vector<std::string>* lines = nullptr);

    // Waits until the peer's machine has acknowledged every byte written (the kernel's send
    // queue empty), each stretch without progress at most timeoutMs. What the server sends
    // meanwhile ends the wait: a reply is read whole and its code returned (with its text in
    // answer), a close or a reset raises. 0 once all of it arrived (or the kernel can't tell).
    int WaitDelivered(std::string& answer, int timeoutMs, const char* stage);

    void Close();

private:
    int Fd() const { return static_cast<int>(socket_.impl()->sockfd()); }

    void Wait(short events, Clock::time_point deadline, const char* stage);

    [[noreturn]] static void LostConnection(int error, const char* stage);

    // One read into the buffer: 0 when it took bytes, else what to wait for (POLLIN or
    // POLLOUT); a close or a reset of the peer raises.
    short ReadOnce(const char* stage);

    // Some bytes into the buffer; a close or a reset of the peer raises.
    void Fill(Clock::time_point deadline, const char* stage);

    std::string Line(Clock::time_point deadline, const char* stage);

    [[noreturn]] static void TooLong(const char* stage);

    Poco::Net::StreamSocket socket_;
    bool open_ = false;
    SSL* ssl_ = nullptr;
    Poco::Net::Context::Ptr context_;
    std::string buffer_;  // read, not yet taken
};

}  // namespace brl::mail::detail
