/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, for a single
 * request. Serve records the head under mutex_, counts itself in flight and then answers or not by
 * mode_. These threads watch stop_, which the destructor sets before it joins them.
 */
#include "deploy/UpstreamStandIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace brl::test {

UpstreamStandIn::UpstreamStandIn(Mode mode, int delayMs) : mode_(mode), delayMs_(delayMs) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 in the zeroed address lets the kernel choose, and getsockname reads the choice back.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 256) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(listen_);
        throw std::runtime_error("the upstream stand-in cannot listen");
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

UpstreamStandIn::~UpstreamStandIn() {
    stop_ = true;
    // The acceptor ends first: after that nothing adds to connections_, so it can be walked
    // without the lock.
    acceptor_.join();
    close(listen_);
    for (auto& t : connections_) t.join();
}

std::vector<std::string> UpstreamStandIn::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void UpstreamStandIn::Accept() {
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(listen_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] { Serve(fd); });
    }
}

void UpstreamStandIn::Serve(int fd) {
    std::string head;
    char buf[4096];
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end && !stop_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    // A head cut short by the peer, the deadline or stop_ is neither recorded nor counted.
    if (auto e = head.find("\r\n\r\n"); e != std::string::npos) {
        head.resize(e + 4);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(head);
        }
        int now = ++inFlight_;
        // A failed exchange reloads seen: with now 5 and seen 3, another thread storing 4 causes a
        // retry, one storing 6 ends the loop.
        for (int seen = maxInFlight_; now > seen && !maxInFlight_.compare_exchange_weak(seen, now);) {
        }
        if (mode_ == Mode::Echo) {
            // Slept in 10 ms steps so that stop_ cuts the wait short; a delay of 25 takes three
            // steps.
            for (int waited = 0; waited < delayMs_ && !stop_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                 std::to_string(head.size()) + "\r\nConnection: close\r\n\r\n" + head;
            // Without MSG_NOSIGNAL a peer that has gone could end the whole test process by
            // SIGPIPE.
            send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        --inFlight_;
    }
    close(fd);
}

}  // namespace brl::test
