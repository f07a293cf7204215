/*
 * Sends one HTTPS request per call over a connection of its own and returns the answer with gzip
 * and deflate bodies inflated. HttpsSend readies the TLS library once, then SendImpl checks the
 * request, splits the URL, builds a TLS context tied to that URL's host, sends head and body and
 * reads the answer under a deadline. Failures of the network library are sorted by HttpsSend into
 * HttpsError, with a flag SendImpl raises once the request is out. The CA file path is shared by
 * all threads under a mutex and is read anew for each context, so a change reaches later requests
 * only.
 */
#include "platform/http/HttpsClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <Poco/Exception.h>
#include <Poco/InflatingStream.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SSLException.h>
#include <Poco/StreamCopier.h>

#include "platform/os/Encoding.h"
#include "platform/os/TcpProgress.h"

namespace brl::http {

namespace {

// Guards caFileSet, which one thread may set while others build their contexts.
std::mutex caMutex;
// Unset and empty differ: an empty path that was set still hides the environment variable, an
// unset one lets HttpsCaFile read it.
std::optional<std::string> caFileSet;

// Threads that arrive during the first call wait until it is done, so none builds a context on a
// half-prepared library. If a step throws, the flag stays open and the next request tries again.
void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        crypto::EnsureProviders();
        Poco::Net::initializeSSL();
        // A peer that closes while TLS writes must give an error, not end the process.
        struct sigaction current {};
        // The signal's action belongs to the whole process, so it changes only while it is still
        // the default; a handler the program installed stays.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    });
}

struct ParsedUrl {
    std::string Host;  // without brackets
    bool IsIp = false;
    unsigned short Port = 443;
    std::string Target;  // path and query
};

// The URL for error texts, without the parts that may carry secrets (user information,
// query, fragment).
std::string Shown(const std::string& url) {
    std::string u = url.substr(0, url.find_first_of("?#"));
    auto start = u.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    auto at = u.find('@', start);
    // Only an "@" before the first slash ends user information; one in the path is ordinary text
    // and stays. Without a slash, find gives npos, which is above every position, so the test
    // still holds.
    if (at != std::string::npos && at < u.find('/', start)) u.erase(start, at + 1 - start);
    return "\"" + u + "\"";
}

// Splits an https URL into what the connection, the certificate check and the request line need.
// Each refusal is an HttpsError that is not transient, and quotes the URL through Shown so that no
// secret reaches a message.
ParsedUrl ParseUrl(const std::string& url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) throw HttpsError("Invalid URL: blanks or control characters in " + Shown(url), false);
    auto sep = url.find("://");
    if (sep == std::string::npos || !os::EqualsNoCaseAscii(url.substr(0, sep), "https"))
        throw HttpsError("Invalid URL: only https is supported: " + Shown(url), false);
    std::size_t start = sep + 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.empty() || authority.find('@') != std::string::npos)
        throw HttpsError("Invalid URL: bad host in " + Shown(url), false);
    ParsedUrl p;
    std::string portText;
    // An IPv6 address stands in brackets because its colons would read as a port's. For
    // "[::1]:8443" the closing bracket is at 4: the host is "::1" and the port text starts at 6.
    if (authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) throw HttpsError("Invalid URL: bad host in " + Shown(url), false);
        p.Host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') throw HttpsError("Invalid URL: bad host in " + Shown(url), false);
            portText = authority.substr(close + 2);
        }
    } else {
        auto colon = authority.rfind(':');
        p.Host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (p.Host.empty()) throw HttpsError("Invalid URL: bad host in " + Shown(url), false);
    // An empty port text, as in "host:", keeps 443. The test on *stop refuses trailing text such
    // as "80a", and a number too large for long comes back as its limit, which the range test
    // refuses.
    if (!portText.empty()) {
        char* stop = nullptr;
        long port = std::strtol(portText.c_str(), &stop, 10);
        if (*stop != '\0' || port < 1 || port > 65535) throw HttpsError("Invalid URL: bad port in " + Shown(url), false);
        p.Port = static_cast<unsigned short>(port);
    }
    unsigned char buf[16];
    // Tells MakeContext whether the certificate must name an address or a DNS host; the two are
    // matched against different entries.
    p.IsIp = inet_pton(AF_INET, p.Host.c_str(), buf) == 1 || inet_pton(AF_INET6, p.Host.c_str(), buf) == 1;
    std::string rest = end == std::string::npos ? std::string() : url.substr(end);
    // The fragment is for the client alone and is never sent. After the cut, a rest of "?x=1"
    // becomes "/?x=1" and an empty one "/", since a request target must start with a slash.
    if (auto hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    p.Target = rest;
    return p;
}

// Builds a context for this one request. The expected host is stored in the context itself, so it
// must not be reused for a URL with another host.
Poco::Net::Context::Ptr MakeContext(const HttpsRequest& r, const ParsedUrl& u) {
    Poco::Net::Context::Params params;
    params.caLocation = HttpsCaFile();
    params.loadDefaultCAs = true;
    params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
    params.cipherList = "DEFAULT";
    Poco::Net::Context::Ptr ctx = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    // The checks are OpenSSL's own: the chain to a trusted root with its dates, and the
    // host name or address against the certificate's names. No callback may waive them.
    ctx->enableExtendedCertificateVerification(false);
    SSL_CTX* ssl = ctx->sslContext();
    SSL_CTX_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    // The lower limit holds for every request; with OnlyTls12 the upper limit is set to the same
    // version, which leaves exactly one.
    SSL_CTX_set_min_proto_version(ssl, TLS1_2_VERSION);
    if (r.OnlyTls12) SSL_CTX_set_max_proto_version(ssl, TLS1_2_VERSION);
    X509_VERIFY_PARAM* vp = SSL_CTX_get0_param(ssl);
    // A wildcard must fill the whole label: "*.example.com" can match "a.example.com", while a
    // pattern such as "a*.example.com" matches nothing.
    X509_VERIFY_PARAM_set_hostflags(vp, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // Without this step OpenSSL would accept any certificate with a trusted chain, whichever host
    // it was issued for.
    int ok = u.IsIp ? X509_VERIFY_PARAM_set1_ip_asc(vp, u.Host.c_str())
                    : X509_VERIFY_PARAM_set1_host(vp, u.Host.c_str(), u.Host.size());
    if (ok != 1) throw HttpsError("Invalid host name \"" + u.Host + "\"", false);
    if (!r.ClientCert.IsNull()) {
        if (r.ClientKey.IsNull()) throw HttpsError("The client certificate has no private key", false);
        // The certificate goes in before the key, so that OpenSSL can hold the key against it; a
        // pair that does not match fails here and not in the middle of a handshake.
        if (SSL_CTX_use_certificate(ssl, static_cast<X509*>(r.ClientCert.Native())) != 1 ||
            SSL_CTX_use_PrivateKey(ssl, static_cast<EVP_PKEY*>(r.ClientKey.Native())) != 1 ||
            SSL_CTX_check_private_key(ssl) != 1)
            throw HttpsError("The client certificate cannot be used: " + crypto::TakeOpenSslErrors(), false);
        // The add1 form takes a reference of its own, so the request's chain objects keep theirs
        // and both sides release independently.
        for (const auto& c : r.ClientChain) SSL_CTX_add1_chain_cert(ssl, static_cast<X509*>(c.Native()));
    }
    return ctx;
}

// The answer's deadline. Each read of the socket waits up to its time-out, and a read that
// timed out waits once more in the TLS layer, so one silent answer took twice the time-out,
// and bytes that bring nothing of the answer start the wait again. At the deadline the
// connection is shut down, which ends the read waiting on it. The watcher shuts it down
// through a copy of the descriptor of its own, which the session's close of its descriptor
// (on a failure) leaves open until the watcher is joined.
class AnswerDeadline {
public:
    AnswerDeadline(int fd, int timeoutMs)
        : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)),
          watcher_([this, end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)] {
              // The wait gives false only if finished_ is still unset at the end time, so an
              // answer that is in by then is never marked late. A failed copy of the descriptor
              // leaves fd_ negative: the lateness is still recorded, but no read is cut short.
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_until(lock, end, [this] { return finished_; })) {
                  passed_ = true;
                  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
              }
          }) {}
    ~AnswerDeadline() {
        // The join must come before the close: a watcher still running could otherwise shut down a
        // descriptor number the system had already given to something else.
        Finish();
        if (fd_ >= 0) ::close(fd_);
    }
    AnswerDeadline(const AnswerDeadline&) = delete;
    AnswerDeadline& operator=(const AnswerDeadline&) = delete;

    // The answer is in (or failed): the watcher ends; whether the deadline had passed.
    bool Finish() {
        {
            // Set under the lock, so the change cannot fall between the watcher's test and its
            // sleep, where the notification would be lost and the join would last until the
            // deadline.
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        // Finish runs more than once on most paths (after the read, then in the destructor); only
        // the first call finds a thread to join, and later ones return the same result.
        if (watcher_.joinable()) watcher_.join();
        return passed_;
    }

private:
    int fd_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool passed_ = false;  // written by the watcher, read after its join
    std::thread watcher_;  // last: started once the rest is made
};

// Header names compare without case, so a caller's "host" counts as "Host".
bool HasHeader(const HeaderList& h, const std::string& name) {
    for (const auto& [n, v] : h)
        if (os::EqualsNoCaseAscii(n, name)) return true;
    return false;
}

// endSent is a reference and not part of the result because it must survive an exception. All
// checks of the request come before the session is made, so a bad request opens no connection.
HttpsResponse SendImpl(const HttpsRequest& r, bool& endSent) {
    if (r.HttpVersion != "1.0" && r.HttpVersion != "1.1")
        throw HttpsError("Unsupported HTTP version \"" + r.HttpVersion + "\"", false);
    for (const auto& [n, v] : r.Headers) {
        // A line break in a value would start a header line of its own in the request; a colon or
        // blank in a name would change where the name ends.
        if (n.empty() || n.find_first_of(":\r\n \t") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
            throw HttpsError("Invalid request header \"" + n + "\"", false);
    }
    if (r.Method.empty() || r.Method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
        throw HttpsError("Invalid request method \"" + r.Method + "\"", false);
    ParsedUrl u = ParseUrl(r.Url);
    Poco::Net::Context::Ptr ctx = MakeContext(r, u);

    Poco::Net::HTTPSClientSession session(u.Host, u.Port, ctx);
    // Timespan counts microseconds, so 10000 ms become 10000000. The cast comes before the
    // multiplication to do it in 64 bits, and a time-out of zero or less becomes 1 ms.
    Poco::Timespan timeout(static_cast<Poco::Timespan::TimeDiff>(r.TimeoutMs > 0 ? r.TimeoutMs : 1) * 1000);
    session.setTimeout(timeout, timeout, timeout);
    session.setKeepAlive(false);

    Poco::Net::HTTPRequest req(r.Method, u.Target,
                               r.HttpVersion == "1.0" ? Poco::Net::HTTPMessage::HTTP_1_0
                                                      : Poco::Net::HTTPMessage::HTTP_1_1);
    if (r.HttpVersion == "1.1") req.setKeepAlive(false);
    // Set before the caller's headers, because set replaces a header of the same name: a caller's
    // own Accept-Encoding wins.
    req.set("Accept-Encoding", "gzip, deflate");
    for (const auto& [n, v] : r.Headers) req.set(n, v);
    // Set after the caller's headers, so the body's real size replaces any Content-Length given
    // there.
    if (r.HasBody) req.setContentLength(static_cast<std::streamsize>(r.Body.size()));
    // ParseUrl took the brackets off an IPv6 address for the connection and the certificate check;
    // the Host header needs them back. A Host the caller gave is left alone.
    if (!HasHeader(r.Headers, "Host") && u.IsIp && u.Host.find(':') != std::string::npos)
        req.setHost("[" + u.Host + "]", u.Port);

    Poco::Net::HTTPResponse resp;
    // An empty body has no last byte to hold back, and size - 1 in writeBody would be negative, so
    // it is sent as a head with length 0 only.
    bool sendBody = r.HasBody && !r.Body.empty();
    // A write that failed: the session's own failure (a time-out, a reset) when it kept one.
    const auto lost = [&session](std::ostream& os) {
        if (os) return;
        // The rethrow keeps the exception's real type, by which HttpsSend tells a time-out from a
        // reset.
        if (const Poco::Exception* e = session.networkException()) e->rethrow();
        HttpsError e("The connection was lost while the request was sent", false, true);
        e.Loss = HttpsLoss::Closed;
        throw e;
    };
    // The body, its last byte held back until the server's machine has acknowledged the rest
    // and BeforeBodyEnd has run.
    const auto writeBody = [&](std::ostream& os) {
        const auto size = static_cast<std::streamsize>(r.Body.size());
        if (!r.BeforeBodyEnd) {
            os.write(r.Body.data(), size);
            return;
        }
        // With 10 bytes, 9 go now and 1 after the hook; with a single byte this writes nothing and
        // the wait covers the head alone.
        os.write(r.Body.data(), size - 1);
        // The bytes must leave the stream's buffer first, or the wait would find the kernel's
        // queue empty before they ever reached it.
        os.flush();
        lost(os);
        int error = 0;
        const int fd = static_cast<int>(session.socket().impl()->sockfd());
        // A close or a reset of the server ends the wait; what it sends (TLS 1.3's session
        // tickets come after the handshake) does not.
        const auto closed = [fd] {
            // A zero time-out only looks and does not wait. Plain readability is not asked for, so
            // incoming data alone does not count as a close.
            pollfd pfd{fd, POLLRDHUP, 0};
            return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        };
        const auto waited = os::WaitSendQueueEmpty(fd, r.TimeoutMs > 0 ? r.TimeoutMs : 1, POLLRDHUP, closed, error);
        if (waited == os::SendQueueWait::Timeout)
            throw HttpsError("Timeout while the server's machine acknowledged the request", true);
        if (waited == os::SendQueueWait::PeerSpoke) {
            HttpsError e("The server closed the connection before the request's end", false, true);
            e.Loss = HttpsLoss::Closed;
            throw e;
        }
        if (waited == os::SendQueueWait::Error) {
            HttpsError e(std::string("The connection failed while the request was sent: ") + std::strerror(error),
                         false, true);
            e.Loss = error == ECONNRESET ? HttpsLoss::Reset : HttpsLoss::Closed;
            throw e;
        }
        // If the hook throws, the last byte is never written and the body stays one byte short of
        // its announced length.
        r.BeforeBodyEnd();
        os.write(r.Body.data() + size - 1, 1);
    };
    // Without a body there is no end to hold back, so the hook runs before sendRequest connects;
    // if it throws, nothing was sent.
    if (!sendBody && r.BeforeBodyEnd) r.BeforeBodyEnd();
    std::ostream* request = nullptr;
    if (sendBody && r.ExpectContinue) {
        req.setExpectContinue(true);
        request = &session.sendRequest(req);
        // True means the server said 100 Continue. Otherwise its final answer is already there:
        // the body and the hook are skipped, and receiveResponse below hands over that answer.
        if (session.peekResponse(resp)) writeBody(*request);
    } else {
        request = &session.sendRequest(req);
        if (sendBody) writeBody(*request);
    }
    // Buffered bytes may fail only at the flush, so the stream is tested after it and endSent
    // stays false for a request that did not get out.
    request->flush();
    lost(*request);
    endSent = true;  // from here on the server may have the whole request

    HttpsResponse out;
    // The time for the answer starts here, after the sending, and covers head and body together.
    AnswerDeadline deadline(static_cast<int>(session.socket().impl()->sockfd()), r.TimeoutMs > 0 ? r.TimeoutMs : 1);
    try {
        std::istream& is = session.receiveResponse(resp);
        out.Status = static_cast<int>(resp.getStatus());
        out.Reason = resp.getReason();
        // Headers are copied as received: for an inflated body, Content-Encoding and
        // Content-Length still describe the compressed bytes.
        for (const auto& [n, v] : resp) out.Headers.emplace_back(n, v);
        std::string encoding = os::ToLowerAscii(os::Trim(resp.get("Content-Encoding", "")));
        // The two formats have different wrappers around the same compression, so each needs its
        // own mode. A body with any other encoding is handed over undecoded.
        if (encoding == "gzip" || encoding == "x-gzip") {
            Poco::InflatingInputStream inflater(is, Poco::InflatingStreamBuf::STREAM_GZIP);
            Poco::StreamCopier::copyToString(inflater, out.Body);
        } else if (encoding == "deflate") {
            Poco::InflatingInputStream inflater(is, Poco::InflatingStreamBuf::STREAM_ZLIB);
            Poco::StreamCopier::copyToString(inflater, out.Body);
        } else {
            Poco::StreamCopier::copyToString(is, out.Body);
        }
        // A body cut by the deadline's shutdown reads as a short one.
        if (deadline.Finish()) throw HttpsError("Timeout while waiting for the answer", true);
    } catch (const HttpsError&) {
        throw;
    } catch (...) {
        // A read ended by the watcher can surface as a socket, TLS or inflating error. Finish
        // tells those from a failure before the deadline, which goes on unchanged for HttpsSend to
        // sort.
        if (deadline.Finish()) throw HttpsError("Timeout while waiting for the answer", true);
        throw;
    }
    return out;
}

}  // namespace

// Runs SendImpl and translates what it throws. The handlers go from derived to base: in Poco an
// SSLException is a NetException and that an IOException, so a base moved up would swallow the
// finer cases and lose their Tls or Loss.
HttpsResponse HttpsSend(const HttpsRequest& request) {
    InitOnce();
    bool endSent = false;
    // Holds endSent by reference, so it reads the value SendImpl had reached when it threw, not
    // the false it began with.
    const auto sent = [&endSent](HttpsError e) {
        e.EndSent = endSent;
        return e;
    };
    const auto TlsError = [](HttpsError e) {
        e.Tls = true;
        return e;
    };
    const auto lost = [](HttpsError e, HttpsLoss loss) {
        e.Loss = loss;
        return e;
    };
    try {
        return SendImpl(request, endSent);
    } catch (HttpsError& e) {
        // SendImpl's own errors already carry their Loss and Transient; only the progress of the
        // sending is added, and the bare throw keeps the same object.
        e.EndSent = endSent;
        throw;
    } catch (const Poco::TimeoutException& e) {
        // The constructor makes every timed-out error transient as well, so no third argument is
        // needed.
        throw sent(HttpsError(e.displayText(), true));
    } catch (const Poco::Net::CertificateValidationException& e) {
        throw sent(TlsError(HttpsError(e.displayText(), false)));
    } catch (const Poco::Net::InvalidCertificateException& e) {
        throw sent(TlsError(HttpsError(e.displayText(), false)));
    } catch (const Poco::Net::SSLException& e) {
        // A certificate or name OpenSSL did not trust lasts; any other TLS failure the path can make.
        const bool untrusted = e.displayText().find("certificate verify failed") != std::string::npos;
        // The untrusted case is recognised by OpenSSL's wording inside the message, so a change of
        // that text would turn a lasting failure into a transient one.
        throw sent(TlsError(HttpsError(e.displayText(), false, !untrusted)));
    } catch (const Poco::Net::ConnectionResetException& e) {
        throw sent(lost(HttpsError(e.displayText(), false, true), HttpsLoss::Reset));
    } catch (const Poco::Net::NoMessageException& e) {
        throw sent(lost(HttpsError(e.displayText(), false, true), HttpsLoss::Closed));
    } catch (const Poco::Net::MessageException& e) {
        throw sent(lost(HttpsError(e.displayText(), false, true), HttpsLoss::Unreadable));
    } catch (const Poco::Net::NetException& e) {
        // No connection, a reset or a close.
        const HttpsLoss loss = e.code() == ECONNRESET ? HttpsLoss::Reset
                               : e.code() == EPIPE    ? HttpsLoss::Closed
                                                      : HttpsLoss::Other;
        throw sent(lost(HttpsError(e.displayText(), false, true), loss));
    } catch (const Poco::IOException& e) {
        throw sent(lost(HttpsError(e.displayText(), false, true), HttpsLoss::Closed));
    } catch (const Poco::Exception& e) {
        // What is left is not known to be a matter of the network, so it is not marked transient.
        throw sent(HttpsError(e.displayText(), false));
    } catch (const std::exception& e) {
        throw sent(HttpsError(e.what(), false));
    }
}

// An empty path counts as a choice too, and from then on the environment variable is no longer
// looked at.
void SetHttpsCaFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(caMutex);
    caFileSet = path;
}

std::string HttpsCaFile() {
    {
        // The path is returned as a copy made under the lock, so a later SetHttpsCaFile cannot
        // change it in the caller's hands.
        std::lock_guard<std::mutex> lock(caMutex);
        if (caFileSet) return *caFileSet;
    }
    const char* env = std::getenv(kVariableHttpsCaFile);
    // A missing variable gives an empty path, since a string must not be built from a null
    // pointer.
    return env ? env : "";
}

// Works on bytes, not characters: a space becomes "%20" and the two UTF-8 bytes C3 A9 become
// "%C3%A9". They are read as unsigned so that bytes above 7F cannot give a negative index into
// kHex.
std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The pairs a="x y" and b="1&2" give "a=x%20y&b=1%262": separators inside values are encoded, so
// they cannot split a field. Every pair adds at least "=", which is why a non-empty out means that
// one came before.
std::string FormUrlEncode(const HeaderList& fields) {
    std::string out;
    for (const auto& [n, v] : fields) {
        if (!out.empty()) out += '&';
        out += PercentEncode(n) + "=" + PercentEncode(v);
    }
    return out;
}

}  // namespace brl::http
