#include "platform/biometric/ReaderSimulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/biometric/LineProtocol.h"
#include "platform/biometric/ReaderControl.h"

namespace brl::biometric {

using detail::FieldInt;
using detail::LineSocket;

struct ReaderSimulator::State {
    struct Connection {
        explicit Connection(int Fd) : Socket(Fd) {}
        LineSocket Socket;
        std::mutex WriteLock;
        bool Events = false;
        bool Open = true;
        std::thread Thread;
    };
    struct Failure {
        int Code = kErrorRefused;
        int Times = -1;
        int After = 0;
    };

    mutable std::mutex Lock;
    mutable std::condition_variable Changed;
    int ListenFd = -1;
    int Port = 0;
    int CommKey = 0;
    std::atomic<bool> Stopping{false};
    bool Refuse = false;
    std::vector<SimulatedUser> UserTable;
    std::deque<std::pair<std::string, bool>> PendingIdentifies;
    std::map<std::string, Failure> Failures;
    std::vector<std::string> CommandLog;
    std::list<std::shared_ptr<Connection>> Connections;
    int Accepted = 0;
    int RegEvents = 0;
    std::thread Acceptor;

    static bool Send(Connection& c, const std::vector<std::string>& fields) {
        std::lock_guard<std::mutex> g(c.WriteLock);
        return c.Socket.WriteLine(fields);
    }

    static std::vector<std::string> EventLine(const std::string& enroll, bool invalid) {
        return {"EV", enroll, invalid ? "1" : "0", "0", "1", "2026", "1", "1", "0", "0", "0", "0"};
    }

    std::vector<SimulatedUser>::iterator Find(const std::string& enroll) {
        return std::find_if(UserTable.begin(), UserTable.end(),
                            [&](const SimulatedUser& u) { return u.EnrollNumber == enroll; });
    }

    // The answer of one request, under the lock; an event to send after it, if any.
    std::vector<std::vector<std::string>> Handle(Connection& c, const std::vector<std::string>& f,
                                                 std::optional<std::pair<std::string, bool>>& after) {
        const std::string& cmd = f[0];
        std::string logLine = cmd;
        for (std::size_t i = 1; i < f.size(); ++i) logLine += " " + f[i];
        CommandLog.push_back(logLine);
        Changed.notify_all();
        auto fail = Failures.find(cmd);
        if (fail != Failures.end() && fail->second.After > 0) {
            --fail->second.After;
            fail = Failures.end();
        }
        if (fail != Failures.end()) {
            int code = fail->second.Code;
            if (fail->second.Times > 0 && --fail->second.Times == 0) Failures.erase(fail);
            return {{"ER", std::to_string(code)}};
        }
        auto arg = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
        if (cmd == "HELLO") {
            if (FieldInt(f, 1, -1) != CommKey) return {{"ER", std::to_string(kErrorCommKey)}};
            return {{"OK"}};
        }
        if (cmd == "ENABLE" || cmd == "ALLTEMPLATES") return {{"OK"}};
        if (cmd == "REGEVENT") {
            c.Events = true;
            ++RegEvents;
            if (!PendingIdentifies.empty()) {
                after = PendingIdentifies.front();
                PendingIdentifies.pop_front();
            }
            return {{"OK"}};
        }
        if (cmd == "GETUSER") {
            auto u = Find(arg(1));
            if (u == UserTable.end()) return {{"ER", std::to_string(kErrorNoData)}};
            return {{"OK", u->EnrollNumber, u->Name, u->Password, std::to_string(u->Privilege), u->Enabled ? "1" : "0",
                     u->Card.empty() ? "0" : u->Card}};
        }
        if (cmd == "ALLUSERS") {
            std::vector<std::vector<std::string>> lines{{"OK", std::to_string(UserTable.size())}};
            for (const auto& u : UserTable)
                lines.push_back({"U", u.EnrollNumber, u.Name, u.Password, std::to_string(u.Privilege),
                                 u.Enabled ? "1" : "0", u.Card.empty() ? "0" : u.Card});
            return lines;
        }
        if (cmd == "SETUSER") {
            if (arg(1).empty() || f.size() < 6) return {{"ER", std::to_string(kErrorRefused)}};
            auto u = Find(arg(1));
            if (u == UserTable.end()) {
                UserTable.push_back(SimulatedUser{arg(1), "", "", "", 0, true});
                u = UserTable.end() - 1;
            }
            u->Name = arg(2);
            u->Password = arg(3);
            u->Privilege = FieldInt(f, 4);
            u->Enabled = FieldInt(f, 5) != 0;
            if (f.size() > 6) u->Card = arg(6) == "0" ? "" : arg(6);
            return {{"OK"}};
        }
        if (cmd == "STATUS") {
            int value = FieldInt(f, 1) == kStatusUserCount ? static_cast<int>(UserTable.size()) : 0;
            return {{"OK", std::to_string(value)}};
        }
        if (cmd == "DELETE") {
            auto u = Find(arg(1));
            if (u == UserTable.end()) return {{"ER", std::to_string(kErrorNoData)}};
            if (FieldInt(f, 3) == kBackupWholeUser) UserTable.erase(u);
            return {{"OK"}};
        }
        return {{"ER", std::to_string(kErrorRefused)}};
    }

    void Serve(const std::shared_ptr<Connection>& c) {
        for (;;) {
            std::string line;
            int r = c->Socket.ReadLine(line, std::chrono::milliseconds(50));
            if (Stopping) break;
            if (r == 0) continue;
            if (r < 0) break;
            std::vector<std::string> f = detail::SplitFields(line);
            if (f.empty() || f[0].empty()) continue;
            if (f[0] == "BYE") {
                std::lock_guard<std::mutex> g(Lock);
                CommandLog.push_back("BYE");
                break;
            }
            std::optional<std::pair<std::string, bool>> after;
            std::vector<std::vector<std::string>> answer;
            {
                std::lock_guard<std::mutex> g(Lock);
                answer = Handle(*c, f, after);
            }
            bool ok = true;
            {
                std::lock_guard<std::mutex> g(c->WriteLock);
                for (const auto& a : answer) ok = ok && c->Socket.WriteLine(a);
            }
            if (ok && after) ok = Send(*c, EventLine(after->first, after->second));
            if (!ok) break;
        }
        {
            std::lock_guard<std::mutex> w(c->WriteLock);
            c->Socket.Close();
        }
        std::lock_guard<std::mutex> g(Lock);
        c->Open = false;
        c->Events = false;
        Changed.notify_all();
    }

    void Accept() {
        while (!Stopping) {
            pollfd p{ListenFd, POLLIN, 0};
            if (::poll(&p, 1, 25) != 1) continue;
            int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> g(Lock);
            ++Accepted;
            if (Refuse) {
                ::close(fd);
                continue;
            }
            auto c = std::make_shared<Connection>(fd);
            Connections.push_back(c);
            c->Thread = std::thread([this, c] { Serve(c); });
            Changed.notify_all();
        }
    }
};

ReaderSimulator::ReaderSimulator(int Port, int CommKey) : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.CommKey = CommKey;
    s.ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.ListenFd < 0) throw std::runtime_error("ReaderSimulator: no socket");
    int one = 1;
    setsockopt(s.ListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s.ListenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.ListenFd, 16) != 0) {
        ::close(s.ListenFd);
        throw std::runtime_error("ReaderSimulator: port " + std::to_string(Port) + " is not free");
    }
    socklen_t len = sizeof a;
    getsockname(s.ListenFd, reinterpret_cast<sockaddr*>(&a), &len);
    s.Port = ntohs(a.sin_port);
    s.Acceptor = std::thread([&s] { s.Accept(); });
}

ReaderSimulator::~ReaderSimulator() {
    State& s = *state_;
    s.Stopping = true;
    if (s.Acceptor.joinable()) s.Acceptor.join();
    std::list<std::shared_ptr<State::Connection>> connections;
    {
        std::lock_guard<std::mutex> g(s.Lock);
        connections = s.Connections;
    }
    // Each connection notices the stop within its read interval.
    for (auto& c : connections)
        if (c->Thread.joinable()) c->Thread.join();
    ::close(s.ListenFd);
}

int ReaderSimulator::Port() const { return state_->Port; }

void ReaderSimulator::AddUser(const SimulatedUser& User) {
    std::lock_guard<std::mutex> g(state_->Lock);
    auto u = state_->Find(User.EnrollNumber);
    if (u == state_->UserTable.end())
        state_->UserTable.push_back(User);
    else
        *u = User;
}

std::vector<SimulatedUser> ReaderSimulator::Users() const {
    std::lock_guard<std::mutex> g(state_->Lock);
    return state_->UserTable;
}

std::optional<SimulatedUser> ReaderSimulator::User(const std::string& EnrollNumber) const {
    std::lock_guard<std::mutex> g(state_->Lock);
    auto u = state_->Find(EnrollNumber);
    if (u == state_->UserTable.end()) return std::nullopt;
    return *u;
}

bool ReaderSimulator::Identify(const std::string& EnrollNumber, bool Invalid) {
    std::vector<std::shared_ptr<State::Connection>> targets;
    {
        std::lock_guard<std::mutex> g(state_->Lock);
        for (auto& c : state_->Connections)
            if (c->Open && c->Events) targets.push_back(c);
    }
    bool sent = false;
    for (auto& c : targets) sent = State::Send(*c, State::EventLine(EnrollNumber, Invalid)) || sent;
    return sent;
}

void ReaderSimulator::IdentifyOnRegEvent(const std::string& EnrollNumber, bool Invalid) {
    std::lock_guard<std::mutex> g(state_->Lock);
    state_->PendingIdentifies.emplace_back(EnrollNumber, Invalid);
}

bool ReaderSimulator::WaitForRegEvents(int Count, std::chrono::milliseconds Timeout) const {
    std::unique_lock<std::mutex> g(state_->Lock);
    return state_->Changed.wait_for(g, Timeout, [&] { return state_->RegEvents >= Count; });
}

void ReaderSimulator::FailCommand(const std::string& Command, int ErrorCode, int Times, int After) {
    std::lock_guard<std::mutex> g(state_->Lock);
    state_->Failures[Command] = State::Failure{ErrorCode, Times, After};
}

void ReaderSimulator::ClearFailures() {
    std::lock_guard<std::mutex> g(state_->Lock);
    state_->Failures.clear();
}

void ReaderSimulator::RefuseConnections(bool Refuse) {
    std::lock_guard<std::mutex> g(state_->Lock);
    state_->Refuse = Refuse;
}

std::vector<std::string> ReaderSimulator::Commands() const {
    std::lock_guard<std::mutex> g(state_->Lock);
    return state_->CommandLog;
}

void ReaderSimulator::ClearCommands() {
    std::lock_guard<std::mutex> g(state_->Lock);
    state_->CommandLog.clear();
}

int ReaderSimulator::ConnectionsAccepted() const {
    std::lock_guard<std::mutex> g(state_->Lock);
    return state_->Accepted;
}

int ReaderSimulator::OpenConnections() const {
    std::lock_guard<std::mutex> g(state_->Lock);
    return static_cast<int>(std::count_if(state_->Connections.begin(), state_->Connections.end(),
                                          [](const auto& c) { return c->Open; }));
}

bool ReaderSimulator::WaitForNoConnections(std::chrono::milliseconds Timeout) const {
    std::unique_lock<std::mutex> g(state_->Lock);
    return state_->Changed.wait_for(g, Timeout, [&] {
        return std::none_of(state_->Connections.begin(), state_->Connections.end(),
                            [](const auto& c) { return c->Open; });
    });
}

}  // namespace brl::biometric
