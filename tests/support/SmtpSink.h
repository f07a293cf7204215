#pragma once
// A real SMTP server (tests/support/smtp_sink.py, aiosmtpd) on 127.0.0.1 for one test or suite.
// It checks every message it takes against RFC 5322 and 2045 (smtp_rfc.py): a defect fails the
// test that reads the sink's messages, or that owns it when it stops, unless taken by TakeDefects.
#include <filesystem>
#include <string>
#include <vector>

namespace brl::test {

struct SmtpSinkOptions {
    enum class Tls { Implicit, StartTls, None };
    Tls tls = Tls::StartTls;
    std::string user;                        // AUTH PLAIN/LOGIN accepted only for user+password
    std::string password;
    std::string token;                       // OAUTHBEARER accepted only for this bearer token
    std::vector<std::string> rejectRecipients;  // RCPT TO answered 550
    std::string rejectSender;                // MAIL FROM answered 553
    // Closes the connection abruptly: "GREETING" (before the greeting), "GREETED" (right after
    // it, the client's first command left unread: the client sees a reset), "EHLO", "AUTH",
    // "MAIL", "RCPT", "DATA" (after the message, instead of the answer) or "SAVED" (the same
    // once the message is saved).
    std::string closeAt;
    bool closeWithReset = false;  // those closes reset the connection (RST) instead
    // The close at "DATA" or "SAVED" comes this long after the message (a path that gives up
    // on a reply slow in coming), its bytes acknowledged by then.
    double closeAfterSeconds = 0;
    // Only the first this many sessions meet closeAt, injectAfterStartTls or replyAt "GREETING"
    // or "STARTTLS" (0: every one).
    int faultTimes = 0;
    // Answers `reply` (e.g. "451 4.3.0 Try again later") at a step instead of going on:
    // "GREETING" (instead of the greeting, then the connection closes), "STARTTLS", "MAIL",
    // "RCPT" (every MAIL FROM or RCPT TO) or "DATA" (after the message, which is not kept).
    // "EHLO" too (every EHLO and HELO). replyBytes: the reply as any bytes a hostile server may
    // send (a NUL, a bare CR or LF), instead of reply.
    std::string replyAt;
    std::string reply;
    std::string replyBytes;
    int longReplyBytes = 0;  // the reply comes after continuation lines of its code, this many bytes of them
    // "DATA": each message is saved, then the answer waits stallSeconds, or with
    // stallUntilReleased until Release() (other sessions go on); "RCPT": the same before each
    // RCPT TO's answer. Stalled() tells that a session got there.
    std::string stallAt;
    int stallSeconds = 0;
    bool stallUntilReleased = false;
    // With closeAt (or resetInMessageBytes): the first close (or reset) also stops the
    // listening for this many seconds, after which the sink listens on its port again and
    // takes every message (Relistened()).
    int refuseAfterCloseSeconds = 0;
    // The first resetTimes sessions that send a message have this many bytes of it read, then
    // are reset.
    int resetInMessageBytes = 0;
    int resetTimes = 1;
    // Every session that sends a message has this many bytes of it read, then is never read
    // again, the rest left in the kernel (Stalled() tells it got there).
    int stopReadingInMessageBytes = 0;
    int stopReadingTimes = 0;  // only the first this many sessions stop so (0: every one)
    // The kernel's receive buffer of each connection (SO_RCVBUF, 0: the system's): a small one
    // leaves most of a message unacknowledged in the client's kernel when the sink stops reading.
    int receiveBuffer = 0;
    bool halfClose = false;  // and then closes its side of the connection (a FIN, nothing more read)
    // The answer to STARTTLS comes with more replies after it in the same write; over TLS
    // every command is answered 554.
    bool injectAfterStartTls = false;
    bool silentTls = false;         // once TLS is up, nothing is answered
    // Once a message over STARTTLS is saved, a TLS record that does not decrypt comes instead
    // of the answer (and nothing after it); garbleAt "RCPT": the same instead of the answer
    // to RCPT TO ("SAVED": as garbleAfterMessage).
    bool garbleAfterMessage = false;
    std::string garbleAt;
    bool rejectNonFqdnHelo = false;  // RCPT TO answered 504 unless EHLO gave a qualified name or an address literal
    int size = 0;                   // the SIZE announced and enforced (0: the server's own)
    std::string san = "DNS:localhost,IP:127.0.0.1";  // names of the server certificate
    std::filesystem::path caCert, caKey;      // sign with this CA instead of a fresh one
    // Works in this folder, which it leaves in place, instead of a fresh one removed at the end;
    // mails of an earlier run there are kept and numbered on.
    std::filesystem::path folder;
    int port = 0;  // listen on this port (0: a free one)
};

// One saved message: the raw RFC 822 file and its envelope (JSON text).
struct SmtpSinkMessage {
    std::filesystem::path eml;
    std::string envelopeJson;  // {"mail_from":..., "rcpt_tos":[...], "auth_user":..., "helo":..., "mail_options":[...]}
};

// A sink that accepts the demo's notices account (avisos@demo.invalid, "avisos-demo").
inline SmtpSinkOptions DemoNoticesSink(SmtpSinkOptions::Tls tls = SmtpSinkOptions::Tls::StartTls) {
    SmtpSinkOptions o;
    o.tls = tls;
    o.user = "avisos@demo.invalid";
    o.password = "avisos-demo";
    return o;
}

class SmtpSink {
public:
    explicit SmtpSink(SmtpSinkOptions options = {});
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    std::string Host() const { return "127.0.0.1"; }
    int Port() const { return port_; }
    std::filesystem::path CaFile() const;      // PEM of the CA that signed the server certificate
    std::filesystem::path Folder() const { return folder_; }
    // Whether a session has reached the stallAt step (since this sink started).
    bool Stalled() const;
    // Waits until Stalled() (false when it was not within the time given).
    bool WaitStalled(int timeoutMs = 30000) const;
    // How many times a session has reached the stallAt step (since this sink started).
    int Stalls() const;
    // Lets every stalled answer go, now and from then on (stallUntilReleased).
    void Release() const;

    // Messages in the folder, in arrival order (an earlier run's first).
    std::vector<SmtpSinkMessage> Messages() const;
    // The Message-ID of each message that reached the end of DATA, kept or refused, in
    // arrival order ("" for a message without one).
    std::vector<std::string> ReceivedMessageIds() const;
    // The defects found since the last call, one a line; a test that sends them on purpose
    // takes them here, and they fail nothing.
    std::string TakeDefects();
    // One line per AUTH command the server saw: mechanism and "tls" or "plain". Never a secret.
    std::string AuthLog() const;
    // One line per DATA or QUIT command the server saw, in order ("DATA\nQUIT\n").
    std::string CommandLog() const;
    // Whether the sink listens again after refuseAfterCloseSeconds.
    bool Relistened() const;
    // Ends the server at once (SIGKILL), as a crash does: its connections go with what they
    // had not read. The folder stays until the end.
    void Kill();

private:
    void Stop();
    void ExpectNoDefects() const;  // a gtest failure for defects neither reported nor taken
    std::filesystem::path folder_;
    std::filesystem::path caFile_;
    bool ownFolder_ = true;
    int pid_ = -1;
    int port_ = 0;
    mutable std::size_t defectsSeen_ = 0;  // bytes of the defects file reported or taken
};

// The defects smtp_rfc.py finds in a message file, one a line ("" for none).
std::string MailDefects(const std::filesystem::path& eml);

// A well-formed message with this subject and a one-line body.
std::string WellFormedMail(const std::string& subject);

// A JSON summary of a saved message as Python's email package parses it:
// {"headers":{"Subject","From","To","Cc",...}, "multipart":bool, "content_type":...,
//  "parts":[{"content_type","charset","disposition","filename","content_id","text"?,"data_b64","size"}]}
std::string ParseMailWithPython(const std::filesystem::path& eml);

// Standard Base64 (line breaks and other characters outside the alphabet are skipped).
std::string FromBase64(const std::string& text);

// Runs a program with an argument vector; returns its exit status and standard output.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace brl::test
