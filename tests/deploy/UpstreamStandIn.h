#pragma once
// A plain HTTP server on 127.0.0.1 standing in for an apps-server instance behind the
// front: it records the head of every request it receives and either answers 200
// with that head as the body (after an optional delay) or closes the connection
// without answering, as an instance that stops while serving the request.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brl::test {

class UpstreamStandIn {
public:
    enum class Mode { Echo, CloseWithoutAnswer };
    explicit UpstreamStandIn(Mode mode, int delayMs = 0);
    ~UpstreamStandIn();
    UpstreamStandIn(const UpstreamStandIn&) = delete;
    UpstreamStandIn& operator=(const UpstreamStandIn&) = delete;

    int Port() const { return port_; }
    std::vector<std::string> Requests() const;  // request heads in arrival order
    int MaxInFlight() const { return maxInFlight_; }

private:
    void Accept();
    void Serve(int fd);

    Mode mode_;
    int delayMs_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace brl::test
