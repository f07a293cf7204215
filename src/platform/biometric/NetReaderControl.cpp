// The reader control over TCP, speaking the line protocol of LineProtocol.h.
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

#include "platform/biometric/LineProtocol.h"
#include "platform/biometric/ReaderControl.h"

namespace brl::biometric {

namespace {

using detail::FieldInt;
using detail::LineSocket;
using std::chrono::milliseconds;

constexpr milliseconds kConnectTimeout{5000};
constexpr milliseconds kAnswerTimeout{10000};

struct UserRow {
    std::string Enroll, Name, Password, Card;
    int Privilege = 0;
    bool Enabled = false;
};

// The test-only port of every connection, when set.
int PortOverride(int Port) {
    const char* v = std::getenv("BRL_PUERTO_PRUEBA_LECTOR");
    if (!v || !*v) return Port;
    char* end = nullptr;
    long p = std::strtol(v, &end, 10);
    return (*end == '\0' && p >= 1 && p <= 65535) ? static_cast<int>(p) : Port;
}

bool ParseEvent(const std::vector<std::string>& f, AttendanceEvent& e) {
    if (f.size() < 12 || f[0] != "EV") return false;
    e.EnrollNumber = f[1];
    e.IsInvalid = FieldInt(f, 2);
    e.AttState = FieldInt(f, 3);
    e.VerifyMethod = FieldInt(f, 4);
    e.Year = FieldInt(f, 5);
    e.Month = FieldInt(f, 6);
    e.Day = FieldInt(f, 7);
    e.Hour = FieldInt(f, 8);
    e.Minute = FieldInt(f, 9);
    e.Second = FieldInt(f, 10);
    e.WorkCode = FieldInt(f, 11);
    return true;
}

UserRow RowOf(const std::vector<std::string>& f, std::size_t first) {
    UserRow u;
    u.Enroll = first < f.size() ? f[first] : "";
    u.Name = first + 1 < f.size() ? f[first + 1] : "";
    u.Password = first + 2 < f.size() ? f[first + 2] : "";
    u.Privilege = FieldInt(f, first + 3);
    u.Enabled = FieldInt(f, first + 4) != 0;
    u.Card = first + 5 < f.size() ? f[first + 5] : "0";
    return u;
}

class NetReaderControl : public ReaderControl {
public:
    bool SetCommPassword(int CommKey) override {
        commKey_ = CommKey;
        return true;
    }

    bool ConnectNet(const std::string& Address, int Port) override {
        Disconnect();
        if (!socket_.Connect(Address, PortOverride(Port), kConnectTimeout)) return Fail(kErrorNotConnected);
        std::vector<std::string> answer;
        if (!Call({"HELLO", std::to_string(commKey_)}, answer)) {
            socket_.Close();
            return false;
        }
        return true;
    }

    void Disconnect() override {
        if (socket_.IsOpen()) socket_.WriteLine({"BYE"});
        socket_.Close();
        events_.clear();
        users_.clear();
        cursor_ = 0;
    }

    bool EnableDevice(int, bool Enable) override { return Simple({"ENABLE", Enable ? "1" : "0"}); }
    bool RegEvent(int, int EventMask) override { return Simple({"REGEVENT", std::to_string(EventMask)}); }

    bool GetUserInfo(int, const std::string& EnrollNumber, std::string& Name, std::string& Password, int& Privilege,
                     bool& Enabled) override {
        std::vector<std::string> a;
        if (!Call({"GETUSER", EnrollNumber}, a)) return false;
        UserRow u = RowOf(a, 0);
        u.Enroll = EnrollNumber;
        Take(u, Name, Password, Privilege, Enabled);
        return true;
    }

    bool ReadAllUserID(int) override {
        users_.clear();
        cursor_ = 0;
        std::vector<std::string> a;
        if (!Call({"ALLUSERS"}, a)) return false;
        int count = FieldInt(a, 0, -1);
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> row;
            if (!Next(row)) return false;
            if (row.empty() || row[0] != "U") return Fail(kErrorRefused);
            users_.push_back(RowOf(row, 1));
        }
        return true;
    }

    bool ReadAllTemplate(int) override { return Simple({"ALLTEMPLATES"}); }

    bool GetAllUserInfo(int, std::string& EnrollNumber, std::string& Name, std::string& Password, int& Privilege,
                        bool& Enabled) override {
        if (cursor_ >= users_.size()) return Fail(kErrorNoData);
        const UserRow& u = users_[cursor_++];
        EnrollNumber = u.Enroll;
        Take(u, Name, Password, Privilege, Enabled);
        return true;
    }

    bool GetStrCardNumber(std::string& CardNumber) override {
        CardNumber = lastCard_;
        return true;
    }

    bool SetStrCardNumber(const std::string& CardNumber) override {
        pendingCard_ = CardNumber;
        hasPendingCard_ = true;
        return true;
    }

    bool SetUserInfo(int, const std::string& EnrollNumber, const std::string& Name, const std::string& Password,
                     int Privilege, bool Enabled) override {
        std::vector<std::string> fields{"SETUSER", EnrollNumber, Name, Password, std::to_string(Privilege),
                                        Enabled ? "1" : "0"};
        if (hasPendingCard_) fields.push_back(pendingCard_);
        hasPendingCard_ = false;
        pendingCard_.clear();
        return Simple(fields);
    }

    bool GetDeviceStatus(int, int Status, int& Value) override {
        std::vector<std::string> a;
        if (!Call({"STATUS", std::to_string(Status)}, a)) return false;
        Value = FieldInt(a, 0);
        return true;
    }

    bool DeleteEnrollData(int, const std::string& EnrollNumber, int EMachine, int Backup) override {
        return Simple({"DELETE", EnrollNumber, std::to_string(EMachine), std::to_string(Backup)});
    }

    void GetLastError(int& ErrorCode) override { ErrorCode = lastError_; }

    bool ProcessEvents(milliseconds Wait) override {
        if (events_.empty()) {
            if (!socket_.IsOpen()) {
                std::this_thread::sleep_for(Wait);
            } else {
                auto deadline = std::chrono::steady_clock::now() + Wait;
                while (events_.empty()) {
                    auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
                    if (left.count() <= 0) break;
                    std::string line;
                    int r = socket_.ReadLine(line, left);
                    if (r < 0) {
                        socket_.Close();
                        std::this_thread::sleep_for(left);
                        break;
                    }
                    if (r == 0) break;
                    AttendanceEvent e;
                    if (ParseEvent(detail::SplitFields(line), e)) events_.push_back(e);
                }
            }
        }
        bool any = !events_.empty();
        while (!events_.empty()) {
            AttendanceEvent e = events_.front();
            events_.pop_front();
            if (OnAttTransaction) OnAttTransaction(e);
        }
        return any;
    }

private:
    bool Fail(int Code) {
        lastError_ = Code;
        return false;
    }

    void Take(const UserRow& u, std::string& Name, std::string& Password, int& Privilege, bool& Enabled) {
        Name = u.Name;
        Password = u.Password;
        Privilege = u.Privilege;
        Enabled = u.Enabled;
        lastCard_ = u.Card.empty() ? "0" : u.Card;
    }

    // The next line that is not an event (events are queued).
    bool Next(std::vector<std::string>& Fields) {
        auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
        for (;;) {
            auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            std::string line;
            int r = left.count() > 0 ? socket_.ReadLine(line, left) : 0;
            if (r <= 0) {
                socket_.Close();
                return Fail(r == 0 ? kErrorNoAnswer : kErrorNotConnected);
            }
            Fields = detail::SplitFields(line);
            AttendanceEvent e;
            if (ParseEvent(Fields, e)) {
                events_.push_back(e);
                continue;
            }
            return true;
        }
    }

    // Sends a request; true with the answer's fields (after "OK") when it succeeded.
    bool Call(const std::vector<std::string>& Request, std::vector<std::string>& Answer) {
        if (!socket_.IsOpen()) return Fail(kErrorNotConnected);
        if (!socket_.WriteLine(Request)) {
            socket_.Close();
            return Fail(kErrorNotConnected);
        }
        std::vector<std::string> f;
        if (!Next(f)) return false;
        if (f.empty() || f[0] != "OK") return Fail(FieldInt(f, 1, kErrorRefused));
        Answer.assign(f.begin() + 1, f.end());
        lastError_ = kErrorNone;
        return true;
    }

    bool Simple(const std::vector<std::string>& Request) {
        std::vector<std::string> a;
        return Call(Request, a);
    }

    LineSocket socket_;
    int commKey_ = 0;
    int lastError_ = kErrorNone;
    std::deque<AttendanceEvent> events_;
    std::vector<UserRow> users_;
    std::size_t cursor_ = 0;
    std::string lastCard_ = "0";
    std::string pendingCard_;
    bool hasPendingCard_ = false;
};

}  // namespace

std::unique_ptr<ReaderControl> CreateNetReaderControl() { return std::make_unique<NetReaderControl>(); }

}  // namespace brl::biometric
