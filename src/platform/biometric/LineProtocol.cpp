/*
 * Turns lists of text fields into single tab-separated lines and moves those lines over a TCP
 * socket. Outgoing fields are escaped, joined and sent with a line break; incoming bytes collect
 * in a buffer until a line break completes a line, which the caller then splits and unescapes.
 * Escaping comes before joining and unescaping after splitting, so a tab inside a field is never
 * taken for a separator.
 */
#include "platform/biometric/LineProtocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace brl::biometric::detail {

namespace {

using Clock = std::chrono::steady_clock;

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int RemainingMs(Clock::time_point Deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// The percent sign is escaped too, so a field that literally holds "%09" travels as "%2509" and
// comes back unchanged.
std::string EscapeField(const std::string& Field) {
    std::string out;
    out.reserve(Field.size());
    for (char c : Field) {
        switch (c) {
            case '%': out += "%25"; break;
            case '\t': out += "%09"; break;
            case '\n': out += "%0A"; break;
            case '\r': out += "%0D"; break;
            default: out += c;
        }
    }
    return out;
}

std::string UnescapeField(const std::string& Field) {
    std::string out;
    out.reserve(Field.size());
    for (std::size_t i = 0; i < Field.size(); ++i) {
        // Two more characters must follow the "%"; a cut or non-hex sequence is kept as plain
        // text. "%41" gives 4 * 16 + 1 = 65, "A".
        if (Field[i] == '%' && i + 2 < Field.size()) {
            int h = Hex(Field[i + 1]), l = Hex(Field[i + 2]);
            if (h >= 0 && l >= 0) {
                out += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += Field[i];
    }
    return out;
}

std::string JoinFields(const std::vector<std::string>& Fields) {
    std::string line;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        if (i) line += '\t';
        line += EscapeField(Fields[i]);
    }
    return line;
}

// Empty fields are kept: "a\t\tb" gives three fields, and an empty line gives one empty field.
std::vector<std::string> SplitFields(const std::string& Line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = Line.find('\t', start);
        fields.push_back(UnescapeField(Line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

int FieldInt(const std::vector<std::string>& Fields, std::size_t Index, int Default) {
    if (Index >= Fields.size()) return Default;
    const std::string& f = Fields[Index];
    int v = 0;
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
    // The whole field must be a number that fits an int: "12x", "" and an overflowing value all
    // give Default.
    return (f.empty() || r.ec != std::errc() || r.ptr != f.data() + f.size()) ? Default : v;
}

LineSocket::~LineSocket() { Close(); }

void LineSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Bytes left from this connection must not begin the first line of the next one.
    buffer_.clear();
}

// The descriptor stays open and fd_ unchanged; a reader waiting in ReadLine wakes, receives end of
// stream and returns -1.
void LineSocket::Shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool LineSocket::Connect(const std::string& Address, int Port, std::chrono::milliseconds Timeout) {
    Close();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    if (Port < 1 || Port > 65535 || inet_pton(AF_INET, Address.c_str(), &a.sin_addr) != 1) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, static_cast<int>(Timeout.count())) == 1 ? 0 : -1;
        int err = 0;
        socklen_t len = sizeof err;
        // A socket turns writable when the connection fails as well, so only SO_ERROR tells the
        // outcome.
        if (rc == 0 && (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)) rc = -1;
    }
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    return true;
}

bool LineSocket::WriteLine(const std::vector<std::string>& Fields) {
    if (fd_ < 0) return false;
    std::string line = JoinFields(Fields) + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE that could end
        // the process.
        ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            // The five seconds limit each wait, not the whole line; on false, part of the line may
            // already be sent.
            if (::poll(&p, 1, 5000) != 1) return false;
        } else {
            return false;
        }
    }
    return true;
}

int LineSocket::ReadLine(std::string& Line, std::chrono::milliseconds Timeout) {
    // One deadline for the whole call, so bytes that trickle in don't extend it.
    auto deadline = Clock::now() + Timeout;
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            Line = buffer_.substr(0, nl);
            // One receive can bring several lines; the rest stays for later calls, as does an
            // unfinished line after a timeout.
            buffer_.erase(0, nl + 1);
            return 1;
        }
        if (fd_ < 0) return -1;
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        } else {
            return -1;
        }
    }
}

}  // namespace brl::biometric::detail
