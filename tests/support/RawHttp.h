#pragma once
// One TCP connection to 127.0.0.1 kept open by a test: raw bytes out, answers read
// one by one (framed by Content-Length), and whether the server closed it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace brl::test {

class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return fd_ >= 0; }

    bool Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (fd_ >= 0 && sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return fd_ >= 0;
    }

    // The status of the next answer (its body in *body), 0 when none came in time.
    int ReadAnswer(std::chrono::milliseconds timeout, std::string* body = nullptr) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::size_t end = buf_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                std::size_t p = Lower(buf_.substr(0, end)).find("\r\ncontent-length:");
                if (p != std::string::npos) length = std::strtoul(buf_.c_str() + p + 17, nullptr, 10);
                if (buf_.size() >= end + 4 + length) {
                    int status = buf_.size() > 12 ? std::atoi(buf_.c_str() + 9) : 0;
                    if (body) *body = buf_.substr(end + 4, length);
                    buf_.erase(0, end + 4 + length);
                    return status;
                }
            }
            if (Fill(deadline) <= 0) return 0;
        }
    }

    // True when the server closes the connection before the time is up.
    bool WaitClosed(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int n = Fill(deadline);
            if (n == 0) return true;
            if (n < 0) return false;
            buf_.clear();
        }
    }

    const std::string& Pending() const { return buf_; }

private:
    // Bytes read into buf_; 0 when closed (or reset), -1 when the time ran out.
    int Fill(std::chrono::steady_clock::time_point deadline) {
        if (fd_ < 0) return 0;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return -1;
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r <= 0) continue;
            char chunk[8192];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return 0;
            buf_.append(chunk, static_cast<std::size_t>(n));
            return static_cast<int>(n);
        }
    }
    static std::string Lower(std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }

    int fd_ = -1;
    std::string buf_;
};

}  // namespace brl::test
