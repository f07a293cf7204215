#pragma once
// A bound on a step of a test that another process can keep from ending (an attach or a
// detach of a database that a server has open too): when the step has not ended in time,
// the program says which step hung and ends with exit code 1, the failures reported so far
// kept, instead of waiting for the harness's time-out.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace brl::test {

class Watchdog {
public:
    Watchdog(std::string step, std::chrono::seconds limit)
        : step_(std::move(step)), thread_([this, limit] {
              std::unique_lock<std::mutex> l(m_);
              if (cv_.wait_for(l, limit, [this] { return done_; })) return;
              std::fprintf(stderr, "\n%s did not end within %lld s: the test program ends here.\n", step_.c_str(),
                           static_cast<long long>(limit.count()));
              std::fflush(nullptr);
              _exit(1);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> l(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string step_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;  // last: started once the rest is made
};

// Runs `step` under a Watchdog; what it returns.
template <class F>
auto Bounded(const std::string& what, std::chrono::seconds limit, F&& step) -> decltype(step()) {
    Watchdog w(what, limit);
    return step();
}

}  // namespace brl::test
