// The reader control over TCP, speaking the readers' protocol of ReaderProtocol.h.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/biometric/ReaderControl.h"
#include "platform/biometric/ReaderProtocol.h"

namespace brl::biometric {

namespace {

using namespace wire;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kConnectTimeout{5000};
constexpr milliseconds kGoodbyeTimeout{1000};
constexpr std::size_t kMaxQueuedEvents = 256;
constexpr uint8_t kPrivilegeBits = 0x0E;
constexpr uint8_t kDisabledBit = 0x01;
constexpr std::size_t kMaxEnroll = kEnrollField - 1, kMaxName = kNameField - 1;

// Where GetDeviceStatus finds each value in the free-sizes answer.
constexpr std::pair<int, std::size_t> kStatusOffsets[] = {{1, 48},  {2, 16},  {3, 24},  {4, 52},  {5, 40},
                                                          {6, 32},  {7, 56},  {8, 60},  {9, 64},  {10, 68},
                                                          {11, 72}, {12, 76}, {21, 80}, {22, 88}};

struct UserRow {
    std::string Enroll, Name, Password, Card;
    int Privilege = 0;
    bool Enabled = false;
    UserRecord Record;
};

// The test-only port of every connection, when set.
int PortOverride(int Port) {
    const char* v = std::getenv("BRL_PUERTO_PRUEBA_LECTOR");
    if (!v || !*v) return Port;
    char* end = nullptr;
    long p = std::strtol(v, &end, 10);
    return (*end == '\0' && p >= 1 && p <= 65535) ? static_cast<int>(p) : Port;
}

UserRow RowOf(const UserRecord& r) {
    UserRow u;
    u.Enroll = FromReaderText(r.Enroll);
    u.Name = FromReaderText(r.Name);
    u.Password = FromReaderText(r.Password);
    u.Card = std::to_string(r.Card);
    u.Privilege = r.Permission & kPrivilegeBits;
    u.Enabled = (r.Permission & kDisabledBit) == 0;
    u.Record = r;
    return u;
}

// A card number as the reader keeps it: "" and "0" are no card.
bool CardValue(const std::string& text, uint32_t& value) {
    value = 0;
    if (text.empty()) return true;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

class NetReaderControl : public ReaderControl {
public:
    explicit NetReaderControl(milliseconds AnswerTimeout) : answerTimeout_(AnswerTimeout) {}

    bool SetCommPassword(int CommKey) override {
        commKey_ = CommKey;
        return true;
    }

    bool ConnectNet(const std::string& Address, int Port) override {
        Disconnect();
        lastError_ = kErrorNone;
        address_ = Address;
        port_ = PortOverride(Port);
        if (!Open()) {
            socket_.Close();
            reconnect_ = false;
            return false;
        }
        return true;
    }

    void Disconnect() override {
        int error = lastError_;
        // What the reader is still owed: the refresh of this connection's writes and, when
        // the connection was lost with the reader disabled, the reader itself.
        bool owed = refreshPending_ || (releaseOwed_ && want_ == true);
        if (socket_.IsOpen() || (reconnect_ && owed && EnsureOpen())) {
            Packet p;
            if (Flush() && refreshPending_ && Call(kCmdRefreshData, {}, p)) refreshPending_ = false;
            // A goodbye the reader may leave unanswered.
            if (socket_.IsOpen() && Send(kCmdExit, {})) {
                deadline_ = Clock::now() + std::min(answerTimeout_, kGoodbyeTimeout);
                Await(p);
            }
        }
        lastError_ = error;
        socket_.Close();
        reconnect_ = false;
        events_.clear();
        users_.clear();
        cursor_ = 0;
        Forget();
        want_.reset();
        refreshPending_ = false;
        releaseOwed_ = false;
    }

    bool EnableDevice(int, bool Enable) override {
        lastError_ = kErrorNone;
        if (!socket_.IsOpen() && !reconnect_) return Fail(kErrorNotConnected);
        if (device_ == (Enable ? Device::Enabled : Device::Disabled))
            want_.reset();
        else
            want_ = Enable;
        return true;
    }

    bool RegEvent(int, int EventMask) override {
        lastError_ = kErrorNone;
        if (!EnsureOpen() || !Flush()) return false;
        std::string mask;
        PutU32(mask, static_cast<uint32_t>(EventMask));
        return Simple(kCmdRegEvent, mask);
    }

    bool GetUserInfo(int, const std::string& EnrollNumber, std::string& Name, std::string& Password, int& Privilege,
                     bool& Enabled) override {
        lastError_ = kErrorNone;
        const UserRow* u = nullptr;
        if (!Lookup(EnrollNumber, u)) return false;
        if (!u) return Fail(kErrorNoData);
        Take(*u, Name, Password, Privilege, Enabled);
        return true;
    }

    bool ReadAllUserID(int) override {
        lastError_ = kErrorNone;
        users_.clear();
        cursor_ = 0;
        if (!Table()) return false;
        users_ = table_;
        return true;
    }

    // Templates travel only when one is asked for, and nothing here asks for one.
    bool ReadAllTemplate(int) override {
        lastError_ = kErrorNone;
        if (!socket_.IsOpen() && !reconnect_) return Fail(kErrorNotConnected);
        return true;
    }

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
        bool hasCard = hasPendingCard_;
        std::string cardText = pendingCard_;
        hasPendingCard_ = false;
        pendingCard_.clear();
        lastError_ = kErrorNone;

        std::string enroll = ToReaderText(EnrollNumber), password = ToReaderText(Password);
        std::string name = ToReaderText(Name).substr(0, kMaxName);
        uint32_t card = 0;
        if (enroll.empty() || enroll.size() > kMaxEnroll || enroll.find('\0') != std::string::npos ||
            password.size() > kPasswordField || (Privilege & ~kPrivilegeBits) != 0 || (hasCard && !CardValue(cardText, card)))
            return Fail(kErrorRefused);

        if (!Table()) return false;
        UserRecord r;
        auto existing = index_.find(EnrollNumber);
        if (existing != index_.end()) {
            r = table_[existing->second].Record;
            if (!hasCard) card = r.Card;
        } else {
            uint32_t top = 0;
            for (const auto& u : table_) top = std::max<uint32_t>(top, u.Record.Serial);
            if (top >= 0xFFFF) return Fail(kErrorRefused);
            r.Serial = static_cast<uint16_t>(top + 1);
        }
        r.Enroll = enroll;
        r.Name = name;
        r.Password = password;
        r.Card = card;
        r.Permission = static_cast<uint8_t>(Privilege | (Enabled ? 0 : kDisabledBit));
        std::string record = EncodeUser(r);
        // The reader holds that user already as it would be written: nothing to send.
        if (existing != index_.end() && EncodeUser(table_[existing->second].Record) == record) return true;
        if (!Simple(kCmdUserWrq, record)) return false;
        if (existing != index_.end()) {
            table_[existing->second] = RowOf(r);
        } else {
            index_.emplace(FromReaderText(r.Enroll), table_.size());
            table_.push_back(RowOf(r));
        }
        return Written();
    }

    bool GetDeviceStatus(int, int Status, int& Value) override {
        lastError_ = kErrorNone;
        auto slot = std::find_if(std::begin(kStatusOffsets), std::end(kStatusOffsets),
                                 [&](const auto& s) { return s.first == Status; });
        if (slot == std::end(kStatusOffsets)) return Fail(kErrorRefused);
        // The user count of the table this connection keeps is the reader's.
        if (Status == kStatusUserCount && Kept()) {
            Value = static_cast<int>(table_.size());
            return true;
        }
        Packet p;
        if (!Call(kCmdGetFreeSizes, {}, p)) return false;
        if (p.Data.size() < slot->second + 4) return Fail(kErrorRefused);
        Value = static_cast<int>(GetU32(p.Data, slot->second));
        return true;
    }

    bool GetSerialNumber(int, std::string& SerialNumber) override {
        lastError_ = kErrorNone;
        Packet p;
        if (!Call(kCmdOptionsRrq, std::string(kOptionSerialNumber) + '\0', p)) return false;
        const std::optional<std::string> serial = DecodeOption(p.Data, kOptionSerialNumber);
        if (!serial) return Fail(kErrorRefused);
        SerialNumber = *serial;
        return true;
    }

    bool DeleteEnrollData(int, const std::string& EnrollNumber, int, int Backup) override {
        lastError_ = kErrorNone;
        if (Backup != kBackupWholeUser) return Fail(kErrorRefused);
        const UserRow* u = nullptr;
        if (!Lookup(EnrollNumber, u)) return false;
        if (!u) return Fail(kErrorNoData);
        std::string serial;
        PutU16(serial, u->Record.Serial);
        if (!Simple(kCmdDeleteUser, serial)) return false;
        table_.erase(table_.begin() + static_cast<std::ptrdiff_t>(index_.at(EnrollNumber)));
        Reindex();
        return Written();
    }

    void GetLastError(int& ErrorCode) override { ErrorCode = lastError_; }

    bool ProcessEvents(milliseconds Wait) override {
        auto deadline = Clock::now() + Wait;
        if (socket_.IsOpen()) Flush();
        while (events_.empty() && socket_.IsOpen()) {
            auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            Packet p;
            auto r = socket_.Next(p, left);
            if (r == FrameSocket::Read::Timeout) break;
            if (r != FrameSocket::Read::Packet) {
                socket_.Close();
                reconnect_ = true;
                break;
            }
            if (p.Command == kCmdRegEvent) TakeEvent(p);  // anything else is a stray answer
        }
        if (events_.empty()) {
            std::this_thread::sleep_until(deadline);
            return false;
        }
        while (!events_.empty()) {
            AttendanceEvent e = events_.front();
            events_.pop_front();
            if (OnAttTransaction) OnAttTransaction(e);
        }
        return true;
    }

private:
    bool Fail(int Code) {
        lastError_ = Code;
        return false;
    }

    // The connection cannot be trusted any more: closed, opened again by the next call.
    bool Lost(int Code) {
        socket_.Close();
        reconnect_ = true;
        if (device_ == Device::Disabled) releaseOwed_ = true;
        Forget();
        return Fail(Code);
    }

    // The table kept while the reader is disabled by this connection: nobody changes it
    // at the reader's keypad meanwhile, and this connection's own writes are applied.
    bool Kept() const { return haveTable_ && device_ == Device::Disabled; }

    void Forget() {
        device_ = Device::Unknown;
        haveTable_ = false;
        table_.clear();
        index_.clear();
    }

    void Reindex() {
        index_.clear();
        for (std::size_t i = 0; i < table_.size(); ++i) index_.emplace(table_[i].Enroll, i);
    }

    // Sends what the caller asked of the reader and was held back: the refresh of
    // written users before the reader is enabled again, then the enable or disable.
    bool Flush() {
        if (want_ == true && refreshPending_) {
            Packet p;
            if (!Call(kCmdRefreshData, {}, p)) return false;
            refreshPending_ = false;
        }
        if (!want_) {
            if (refreshPending_ && device_ != Device::Disabled) {
                Packet p;
                if (!Call(kCmdRefreshData, {}, p)) return false;
                refreshPending_ = false;
            }
            return true;
        }
        bool enable = *want_;
        Packet p;
        if (!Call(enable ? kCmdEnableDevice : kCmdDisableDevice, {}, p)) return false;
        want_.reset();
        device_ = enable ? Device::Enabled : Device::Disabled;
        if (enable) {
            releaseOwed_ = false;
            haveTable_ = false;
            table_.clear();
            index_.clear();
        }
        return true;
    }

    // Before the reader's data is read or written: a disable the caller asked for is sent.
    bool BeginData() {
        if (!EnsureOpen()) return false;
        if (want_ == false) return Flush();
        return true;
    }

    // After a write: the reader reloads its users once it is enabled again (at once
    // when it is not disabled by this connection).
    bool Written() {
        if (device_ == Device::Disabled) {
            refreshPending_ = true;
            return true;
        }
        lastError_ = kErrorNone;
        Packet p;
        return Call(kCmdRefreshData, {}, p);
    }

    // The user table into table_ and index_: the kept one, else read from the reader
    // (and kept when the reader is disabled by this connection).
    bool Table() {
        if (!BeginData()) return false;
        if (Kept()) return true;
        std::vector<UserRow> users;
        if (!ReadUsers(users)) return false;
        table_ = std::move(users);
        Reindex();
        haveTable_ = true;
        return true;
    }

    // The row of an enrol number in the table (nullptr when none).
    bool Lookup(const std::string& Enroll, const UserRow*& Row) {
        if (!Table()) return false;
        auto i = index_.find(Enroll);
        Row = i == index_.end() ? nullptr : &table_[i->second];
        return true;
    }

    bool Open() {
        if (!socket_.Connect(address_, port_, kConnectTimeout)) return Fail(kErrorNotConnected);
        session_ = 0;
        next_ = 0;
        Packet p;
        Forget();
        if (!Exchange(kCmdConnect, {}, p, false)) return false;
        session_ = p.Session;
        if (p.Command == kAckUnauth) {
            if (!Exchange(kCmdAuth, CommKeyAnswer(static_cast<uint32_t>(commKey_), session_), p)) return false;
            if (p.Command != kAckOk) return Lost(kErrorCommKey);
        } else if (p.Command != kAckOk) {
            return Lost(kErrorRefused);
        }
        // Readers answer this as they please; the answer is not checked.
        return Exchange(kCmdOptionsWrq, std::string("SDKBuild=1", 11), p);
    }

    bool EnsureOpen() {
        if (socket_.IsOpen()) return true;
        if (!reconnect_) return Fail(kErrorNotConnected);
        if (Open()) return true;
        socket_.Close();
        reconnect_ = true;
        return false;
    }

    bool Send(uint16_t Command, const std::string& Data) {
        current_ = next_++;
        deadline_ = Clock::now() + answerTimeout_;
        if (readDeadline_ && *readDeadline_ < deadline_) deadline_ = *readDeadline_;
        if (!socket_.Send(Frame(Command, session_, current_, Data))) return Lost(kErrorNotConnected);
        return true;
    }

    // The next packet answering the command sent last; events on the way are queued.
    bool Await(Packet& P, bool CheckSession = true) {
        for (;;) {
            auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) return Lost(kErrorNoAnswer);
            switch (socket_.Next(P, left)) {
                case FrameSocket::Read::Timeout: return Lost(kErrorNoAnswer);
                case FrameSocket::Read::Closed: return Lost(kErrorNotConnected);
                case FrameSocket::Read::Malformed: return Lost(kErrorRefused);
                case FrameSocket::Read::Packet: break;
            }
            if (P.Command == kCmdRegEvent) {
                TakeEvent(P);
                continue;
            }
            if (P.Reply != current_ || (CheckSession && P.Session != session_)) return Lost(kErrorRefused);
            return true;
        }
    }

    bool Exchange(uint16_t Command, const std::string& Data, Packet& Reply, bool CheckSession = true) {
        return Send(Command, Data) && Await(Reply, CheckSession);
    }

    // A command of the open connection (opened again when it was lost).
    bool Call(uint16_t Command, const std::string& Data, Packet& Reply) {
        if (!EnsureOpen() || !Exchange(Command, Data, Reply)) return false;
        if (Reply.Command == kAckOk) return true;
        return Fail(Reply.Command == kAckUnauth ? kErrorCommKey : kErrorRefused);
    }

    bool Simple(uint16_t Command, const std::string& Data) {
        lastError_ = kErrorNone;
        Packet p;
        return Call(Command, Data, p);
    }

    void TakeEvent(const Packet& P) {
        socket_.Send(Frame(kAckOk, session_, 0));
        auto e = DecodeEvent(P.Session, P.Data);
        if (e && events_.size() < kMaxQueuedEvents) events_.push_back(*e);
    }

    // A table by its inner read command: sent at once, or announced and fetched in chunks.
    // An announced table has a deadline of its own, one answer time per chunk it needs
    // and one for the announcement: a reader that hands it out in drips runs out of it.
    bool ReadTable(uint16_t Inner, std::string& Out) {
        struct Deadline {
            std::optional<Clock::time_point>& d;
            ~Deadline() { d.reset(); }
        } guard{readDeadline_};
        lastError_ = kErrorNone;
        Out.clear();
        Packet p;
        if (!EnsureOpen() || !Exchange(kCmdDataWrrq, TableRequest(Inner), p)) return false;
        if (p.Command == kCmdData) {
            Out = p.Data;
            return true;
        }
        if (p.Command != kAckOk) return Fail(p.Command == kAckUnauth ? kErrorCommKey : kErrorRefused);
        if (p.Data.size() < 5) return Lost(kErrorRefused);
        uint32_t size = GetU32(p.Data, 1);
        if (size > kMaxTransfer) return Lost(kErrorRefused);
        readDeadline_ = Clock::now() + answerTimeout_ * (1 + (size + kTransferChunk - 1) / kTransferChunk);
        while (Out.size() < size) {
            uint32_t ask = static_cast<uint32_t>(std::min<std::size_t>(kTransferChunk, size - Out.size()));
            std::string ready;
            PutU32(ready, static_cast<uint32_t>(Out.size()));
            PutU32(ready, ask);
            if (!Exchange(kCmdDataRdy, ready, p)) return false;
            if (p.Command != kCmdPrepareData || p.Data.size() < 4) return Lost(kErrorRefused);
            uint32_t announced = GetU32(p.Data, 0);
            if (announced == 0 || announced > ask) return Lost(kErrorRefused);
            std::string chunk;
            while (chunk.size() < announced) {
                if (!Await(p)) return false;
                if (p.Command != kCmdData || p.Data.size() > announced - chunk.size()) return Lost(kErrorRefused);
                chunk += p.Data;
            }
            if (!Await(p)) return false;
            if (p.Command != kAckOk) return Lost(kErrorRefused);
            Out += chunk;
        }
        return Exchange(kCmdFreeData, {}, p);
    }

    bool ReadUsers(std::vector<UserRow>& Users) {
        Users.clear();
        std::string table;
        if (!ReadTable(kReadUsers, table)) return false;
        auto records = DecodeUserTable(table);
        if (!records) return Fail(kErrorRefused);
        for (const auto& r : *records) Users.push_back(RowOf(r));
        return true;
    }

    void Take(const UserRow& u, std::string& Name, std::string& Password, int& Privilege, bool& Enabled) {
        Name = u.Name;
        Password = u.Password;
        Privilege = u.Privilege;
        Enabled = u.Enabled;
        lastCard_ = u.Card;
    }

    milliseconds answerTimeout_;
    FrameSocket socket_;
    std::string address_;
    int port_ = 0;
    int commKey_ = 0;
    bool reconnect_ = false;  // the connection was lost: the next call opens it again
    uint16_t session_ = 0, next_ = 0, current_ = 0;
    Clock::time_point deadline_;
    std::optional<Clock::time_point> readDeadline_;
    // What the reader was last told (Unknown: nothing on this connection), and what the
    // caller asked since, not sent yet.
    enum class Device { Unknown, Enabled, Disabled } device_ = Device::Unknown;
    std::optional<bool> want_;
    bool refreshPending_ = false;
    bool releaseOwed_ = false;  // the connection was lost with the reader disabled
    bool haveTable_ = false;
    std::vector<UserRow> table_;
    std::unordered_map<std::string, std::size_t> index_;
    int lastError_ = kErrorNone;
    std::deque<AttendanceEvent> events_;
    std::vector<UserRow> users_;
    std::size_t cursor_ = 0;
    std::string lastCard_ = "0";
    std::string pendingCard_;
    bool hasPendingCard_ = false;
};

}  // namespace

std::unique_ptr<ReaderControl> CreateNetReaderControl(milliseconds AnswerTimeout) {
    return std::make_unique<NetReaderControl>(AnswerTimeout);
}

}  // namespace brl::biometric
