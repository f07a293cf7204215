/*
 * Plays an attendance reader on loopback TCP sockets so that client code can be driven without a
 * device. One thread accepts connections, and each connection has a thread that reads packets, has
 * them turned into answer frames and writes those back in one piece. The user table, the log, the
 * planned failures and the connection list sit in one shared state under Lock, while a lock per
 * connection keeps answers and pushed events from mixing on its socket. Requests are handled under
 * Lock, but the writing happens after it is released. Stopping runs in a fixed order: the flag,
 * the accepting thread, then the connection threads.
 */
#include "platform/biometric/ReaderSimulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/biometric/ReaderProtocol.h"
#include "platform/biometric/ReaderControl.h"

namespace brl::biometric {

using namespace wire;

namespace {

struct Entry {
    SimulatedUser User;
    uint16_t Serial = 0;
};

// Bits 1 to 3 of the permission byte carry the privilege and bit 0 means disabled: privilege 14 on
// a disabled user gives 14 | 1 = 15. Card text that does not begin with a number becomes 0, the
// value for no card.
UserRecord RecordOf(const Entry& e) {
    UserRecord r;
    r.Serial = e.Serial;
    r.Permission = static_cast<uint8_t>((e.User.Privilege & 0x0E) | (e.User.Enabled ? 0 : 1));
    r.Password = ToReaderText(e.User.Password);
    r.Name = ToReaderText(e.User.Name);
    r.Card = e.User.Card.empty() ? 0 : static_cast<uint32_t>(std::strtoul(e.User.Card.c_str(), nullptr, 10));
    r.Enroll = ToReaderText(e.User.EnrollNumber);
    return r;
}

// Breaks the time down in the machine's local zone. tm counts years from 1900 and months from 0,
// hence the two corrections.
AttendanceEvent At(const std::string& enroll, std::time_t t) {
    AttendanceEvent e;
    e.EnrollNumber = enroll;
    e.VerifyMethod = 1;
    std::tm tm{};
    localtime_r(&t, &tm);
    e.Year = tm.tm_year + 1900;
    e.Month = tm.tm_mon + 1;
    e.Day = tm.tm_mday;
    e.Hour = tm.tm_hour;
    e.Minute = tm.tm_min;
    e.Second = tm.tm_sec;
    return e;
}

}  // namespace

struct ReaderSimulator::State {
    // Shared by the connection list, the serving thread and any Identify call in progress, so it
    // lives until the last of them lets go. The std::thread inside must be joined before that
    // happens.
    struct Connection {
        explicit Connection(int Fd) : Socket(Fd) {}
        FrameSocket Socket;
        std::mutex WriteLock;
        uint16_t Session = 0;
        bool Authorised = false;
        // Changed only by the connection's own thread, and under Lock. That thread may therefore
        // read it without Lock, while other threads need it.
        uint32_t EventMask = 0;
        bool Open = true;
        std::string Transfer;  // the table being fetched in chunks
        std::thread Thread;
    };
    // A planned failure for one command name. After counts down first, then Times; a negative
    // Times is not counted down and lasts until the plan is replaced or cleared.
    struct Failure {
        int Code = kErrorRefused;
        int Times = -1;
        int After = 0;
    };
    // What one request gets.
    struct Answer {
        std::vector<std::string> Frames;
        bool Close = false;
        // An identification to send behind the answer frames: the enrol number, and whether nobody
        // was recognised.
        std::optional<std::pair<std::string, bool>> IdentifyAfter;
        std::time_t IdentifyAt = 0;
    };

    mutable std::mutex Lock;
    mutable std::condition_variable Changed;
    // Filled before the accepting thread starts and closed only after it has been joined, so that
    // thread reads it without Lock. Port is fixed in the same way.
    std::vector<int> ListenFds;
    int Port = 0;
    std::string Serial;
    int CommKey = 0;
    uint16_t NextSession = 0x4A21;
    // Atomic because the loops test it without holding Lock.
    std::atomic<bool> Stopping{false};
    bool Refuse = false;
    std::vector<Entry> UserTable;
    std::deque<std::pair<std::string, bool>> PendingIdentifies;
    std::map<std::string, Failure> Failures;
    std::vector<std::string> CommandLog;
    std::list<std::shared_ptr<Connection>> Connections;
    int Accepted = 0;
    int RegEvents = 0;
    std::time_t LastEvent = 0;  // the time of the last identification sent
    int TemplatesPerUser = 0;
    std::size_t TemplateSize = 0;
    std::atomic<uint64_t> Received{0}, Sent{0};
    std::thread Acceptor;

    // Used by the connection's own thread and by Identify, so WriteLock keeps one write from
    // landing inside another. The bytes are counted before the write, so a peer that already has
    // them finds them counted; a failed write counts too.
    bool Send(Connection& c, const std::string& bytes) {
        std::lock_guard<std::mutex> g(c.WriteLock);
        Sent += bytes.size();
        return c.Socket.Send(bytes);
    }

    // Builds the table afresh from the users, under Lock. The contents depend only on serial,
    // finger and position, so repeated reads of an unchanged table are identical.
    std::string TemplateTable() const {
        std::string records;
        for (const auto& e : UserTable)
            for (int f = 0; f < TemplatesPerUser; ++f) {
                std::string t(TemplateSize, '\0');
                // Serial 2 with finger 1 starts at 2 * 31 + 7 = 69 and goes on with 70, 71 and so
                // forth, wrapping after 255.
                for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>((e.Serial * 31 + f * 7 + i) & 0xFF);
                records += EncodeTemplate(e.Serial, static_cast<uint8_t>(f), t);
            }
        std::string table;
        // The leading length counts the records only, not its own four bytes.
        PutU32(table, static_cast<uint32_t>(records.size()));
        return table + records;
    }

    // The event frame of an identification, if the connection asked for that kind.
    // One identification's time, as a reader stamps it: sent alike to every connection,
    // and at least a second after the one before (a verification takes that long).
    // Under Lock.
    std::time_t Stamp() {
        // Three calls within clock second 1000 give 1000, 1001 and 1002, so a burst runs ahead of
        // the clock instead of repeating a time.
        LastEvent = std::max(std::time(nullptr), LastEvent + 1);
        return LastEvent;
    }
    // The event code doubles as the bit tested in the connection's mask and travels where answers
    // carry the session number. Only the attendance event holds the time; a verification event has
    // just kNobody.
    static std::optional<std::string> EventFrame(const Connection& c, const std::string& enroll, bool invalid,
                                                 std::time_t when) {
        uint16_t code = invalid ? kEventVerify : kEventAttLog;
        if (!(c.EventMask & code)) return std::nullopt;
        return Frame(kCmdRegEvent, code, 0, invalid ? EncodeVerify(kNobody) : EncodeAttLog(At(enroll, when)));
    }

    // Needs Lock, and the iterator holds only until the table next grows or shrinks.
    std::vector<Entry>::iterator Find(const std::string& enroll) {
        return std::find_if(UserTable.begin(), UserTable.end(),
                            [&](const Entry& e) { return e.User.EnrollNumber == enroll; });
    }

    // One above the highest serial in use, so gaps are not filled: 1, 2 and 5 give 6. An empty
    // table gives 1.
    uint16_t FreeSerial() const {
        uint16_t top = 0;
        for (const auto& e : UserTable) top = std::max(top, e.Serial);
        return static_cast<uint16_t>(top + 1);
    }

    // These names serve both as log text and as the keys of planned failures. Enable and disable
    // share one name, so one plan covers both; READ is replaced in Handle by the table that is
    // asked for.
    static std::string NameOf(uint16_t cmd) {
        switch (cmd) {
            case kCmdConnect: return "HELLO";
            case kCmdAuth: return "AUTH";
            case kCmdOptionsWrq: return "OPTION";
            case kCmdOptionsRrq: return "GETOPTION";
            case kCmdEnableDevice:
            case kCmdDisableDevice: return "ENABLE";
            case kCmdRegEvent: return "REGEVENT";
            case kCmdDataWrrq: return "READ";
            case kCmdDataRdy: return "DATARDY";
            case kCmdFreeData: return "FREEDATA";
            case kCmdUserWrq: return "SETUSER";
            case kCmdDeleteUser: return "DELETE";
            case kCmdRefreshData: return "REFRESH";
            case kCmdGetFreeSizes: return "STATUS";
            case kCmdExit: return "BYE";
            default: return "UNKNOWN";
        }
    }

    // The answer to one request, under the lock.
    Answer Handle(Connection& c, const Packet& p) {
        // The order is fixed: log the request, apply a planned failure, handle connect and
        // authorisation, then run the command. In the last switch a case that breaks instead of
        // returning falls to the error answer at the end.
        Answer a;
        // Echoes the request's reply number so that the client can match the answer. The session
        // is read at the moment of the call, so connect has to set it first.
        auto reply = [&](uint16_t cmd, const std::string& data = {}) {
            a.Frames.push_back(Frame(cmd, c.Session, p.Reply, data));
        };
        std::string name = NameOf(p.Command), log;
        // The size test guards the read at offset 1. A request too short to name a table is logged
        // as ALLTEMPLATES and refused further down.
        if (p.Command == kCmdDataWrrq)
            name = p.Data.size() >= 3 && GetU16(p.Data, 1) == kReadUsers ? "ALLUSERS" : "ALLTEMPLATES";
        if (p.Command == kCmdEnableDevice || p.Command == kCmdDisableDevice)
            log = p.Command == kCmdEnableDevice ? " 1" : " 0";
        if (p.Command == kCmdRegEvent && p.Data.size() >= 4) log = " " + std::to_string(GetU32(p.Data, 0));
        // Takes the text up to the first zero byte, or all of it if there is none.
        if (p.Command == kCmdOptionsWrq || p.Command == kCmdOptionsRrq) log = " " + p.Data.substr(0, p.Data.find('\0'));
        if (p.Command == kCmdDataRdy && p.Data.size() >= 8)
            log = " " + std::to_string(GetU32(p.Data, 0)) + " " + std::to_string(GetU32(p.Data, 4));
        if (p.Command == kCmdUserWrq && p.Data.size() >= kUserRecordSize)
            log = " " + FromReaderText(DecodeUser(p.Data, 0).Enroll);
        // The request carries only a serial, so the enrol number is looked up now, while the user
        // still exists. An unknown serial 7 is logged as "#7".
        if (p.Command == kCmdDeleteUser && p.Data.size() >= 2) {
            uint16_t serial = GetU16(p.Data, 0);
            auto e = std::find_if(UserTable.begin(), UserTable.end(), [&](const Entry& x) { return x.Serial == serial; });
            log = " " + (e == UserTable.end() ? "#" + std::to_string(serial) : e->User.EnrollNumber);
        }
        // The argument goes into the log only; failures are looked up by the bare name. An unknown
        // command is logged with its number, but its failure key is plain "UNKNOWN".
        CommandLog.push_back(name == "UNKNOWN" ? name + " " + std::to_string(p.Command) : name + log);
        // Waiters can be notified before the request takes effect, because the caller keeps Lock
        // until Handle returns and they see the state only after that.
        Changed.notify_all();

        auto fail = Failures.find(name);
        // With After 1 and Times 2 the first call passes, the next two fail, and the fourth passes
        // again because the entry has been erased.
        if (fail != Failures.end() && fail->second.After > 0) {
            --fail->second.After;
            fail = Failures.end();
        }
        if (fail != Failures.end()) {
            // Copied first, since the erase on the next line invalidates the iterator.
            int code = fail->second.Code;
            if (fail->second.Times > 0 && --fail->second.Times == 0) Failures.erase(fail);
            // kErrorNoAnswer matches none of these branches: no frame is queued and the connection
            // stays open.
            if (code == kErrorNotConnected) a.Close = true;
            else if (code == kErrorCommKey) reply(kAckUnauth);
            else if (code != kErrorNoAnswer) reply(kAckError);
            return a;
        }

        // Every connect gets a new session number. With a key set, the refusal still carries that
        // number, which the client needs to compute its kCmdAuth answer.
        if (p.Command == kCmdConnect) {
            c.Session = NextSession++;
            c.Authorised = CommKey == 0;
            reply(c.Authorised ? kAckOk : kAckUnauth);
            return a;
        }
        if (p.Command == kCmdAuth) {
            // The expected answer depends on key and session together, so one computed for an
            // earlier session does not fit after a new connect.
            c.Authorised = p.Data == CommKeyAnswer(static_cast<uint32_t>(CommKey), c.Session);
            reply(c.Authorised ? kAckOk : kAckUnauth);
            return a;
        }
        // Holds for every command below, including exit, which then gets a refusal and leaves the
        // connection open.
        if (!c.Authorised) {
            reply(kAckUnauth);
            return a;
        }
        switch (p.Command) {
            case kCmdExit:
                reply(kAckOk);
                a.Close = true;
                return a;
            case kCmdEnableDevice:
            case kCmdDisableDevice:
            case kCmdOptionsWrq:
            case kCmdRefreshData: reply(kAckOk); return a;
            case kCmdOptionsRrq: {
                const std::string name = p.Data.substr(0, p.Data.find('\0'));
                if (name != kOptionSerialNumber) break;
                reply(kAckOk, name + "=" + Serial + std::string(1, '\0'));
                return a;
            }
            case kCmdRegEvent:
                if (p.Data.size() < 4) break;
                c.EventMask = GetU32(p.Data, 0);
                ++RegEvents;
                // One queued identification is used up per registration, even if the mask just set
                // does not ask for its kind. It is stamped here because Stamp needs Lock; Serve
                // sends it behind the acknowledgement.
                if (!PendingIdentifies.empty()) {
                    a.IdentifyAfter = PendingIdentifies.front();
                    a.IdentifyAt = Stamp();
                    PendingIdentifies.pop_front();
                }
                reply(kAckOk);
                return a;
            case kCmdDataWrrq: {
                if (p.Data.size() < 3) break;
                std::string table;
                if (GetU16(p.Data, 1) == kReadUsers) {
                    std::vector<UserRecord> records;
                    for (const auto& e : UserTable) records.push_back(RecordOf(e));
                    table = EncodeUserTable(records);
                } else {
                    table = TemplateTable();
                }
                // A small table travels whole in one data frame. A larger one is announced by size
                // only, and the client fetches it piece by piece with kCmdDataRdy.
                if (table.size() <= kDirectAnswerLimit) {
                    reply(kCmdData, table);
                } else {
                    // A copy kept for this connection, so user changes during the transfer do not
                    // shift the pieces still to be fetched.
                    c.Transfer = table;
                    // Thirteen bytes: a zero byte, the size twice, and a zero word.
                    std::string stat(1, '\0');
                    PutU32(stat, static_cast<uint32_t>(table.size()));
                    PutU32(stat, static_cast<uint32_t>(table.size()));
                    PutU32(stat, 0);
                    reply(kAckOk, stat);
                }
                return a;
            }
            case kCmdDataRdy: {
                if (p.Data.size() < 8) break;
                uint32_t at = GetU32(p.Data, 0), size = GetU32(p.Data, 4);
                // Subtracting after the check on at avoids a sum that could overflow 32 bits. Of a
                // 100-byte table, 10 bytes at 90 are served and 11 are refused.
                if (size == 0 || at > c.Transfer.size() || size > c.Transfer.size() - at) break;
                std::string prep;
                PutU32(prep, size);
                PutU32(prep, 0x10);
                // A piece takes three frames in this order: the announced size, the data, and the
                // closing acknowledgement.
                reply(kCmdPrepareData, prep);
                reply(kCmdData, c.Transfer.substr(at, size));
                reply(kAckOk);
                return a;
            }
            case kCmdFreeData:
                c.Transfer.clear();
                reply(kAckOk);
                return a;
            case kCmdUserWrq: {
                if (p.Data.size() < kUserRecordSize) break;
                UserRecord r = DecodeUser(p.Data, 0);
                std::string enroll = FromReaderText(r.Enroll);
                if (enroll.empty()) break;
                // The serial decides which user is written: a known one is overwritten in place, a
                // new one is added at the end.
                auto same = std::find_if(UserTable.begin(), UserTable.end(),
                                         [&](const Entry& e) { return e.Serial == r.Serial; });
                auto named = Find(enroll);
                if (named != UserTable.end() && named != same) break;  // that enrol number is another user's
                if (same == UserTable.end()) {
                    UserTable.push_back(Entry{{}, r.Serial});
                    // push_back may move the table, which invalidates both iterators, so same is
                    // taken again and named is not used afterwards.
                    same = UserTable.end() - 1;
                }
                SimulatedUser& u = same->User;
                u.EnrollNumber = enroll;
                u.Name = FromReaderText(r.Name);
                u.Password = FromReaderText(r.Password);
                // Mirrors RecordOf: card 0 turns back into an empty text, and the permission byte
                // splits into privilege and the disabled bit.
                u.Card = r.Card == 0 ? "" : std::to_string(r.Card);
                u.Privilege = r.Permission & 0x0E;
                u.Enabled = (r.Permission & 1) == 0;
                reply(kAckOk);
                return a;
            }
            case kCmdDeleteUser: {
                if (p.Data.size() < 2) break;
                uint16_t serial = GetU16(p.Data, 0);
                auto e = std::find_if(UserTable.begin(), UserTable.end(), [&](const Entry& x) { return x.Serial == serial; });
                if (e == UserTable.end()) break;
                UserTable.erase(e);
                reply(kAckOk);
                return a;
            }
            case kCmdGetFreeSizes: {
                // Fields not set below stay zero. Each put swaps four bytes for four, so the block
                // keeps its 92 bytes.
                std::string sizes(92, '\0');
                auto put = [&](std::size_t at, uint32_t v) {
                    std::string b;
                    PutU32(b, v);
                    sizes.replace(at, 4, b);
                };
                put(16, static_cast<uint32_t>(UserTable.size()));
                put(60, 3000);
                // What is left of 3000 users: 5 users give 2995. The min stops the unsigned
                // subtraction from wrapping when there are more than 3000.
                put(72, 3000 - static_cast<uint32_t>(std::min<std::size_t>(UserTable.size(), 3000)));
                reply(kAckOk, sizes);
                return a;
            }
            default: reply(kAckUnknown); return a;
        }
        // Reached only by break: a request that is too short, or one whose contents were refused.
        reply(kAckError);
        return a;
    }

    // Runs on the connection's own thread until the peer leaves, a write fails, an answer asks to
    // close, or the simulator stops. The 50 ms read limit is what lets an idle connection notice
    // the stop.
    void Serve(const std::shared_ptr<Connection>& c) {
        for (;;) {
            Packet p;
            auto r = c->Socket.Next(p, std::chrono::milliseconds(50));
            if (Stopping) break;
            if (r == FrameSocket::Read::Timeout) continue;
            // Only logs; the next test then ends the loop, as it does for any other result that is
            // not a packet.
            if (r == FrameSocket::Read::Malformed) {
                std::lock_guard<std::mutex> g(Lock);
                CommandLog.push_back("MALFORMED");
                Changed.notify_all();
            }
            if (r != FrameSocket::Read::Packet) break;
            Received += kFrameHeaderSize + kHeaderSize + p.Data.size();
            if (p.Command == kAckOk) continue;  // an event acknowledged
            Answer answer;
            {
                std::lock_guard<std::mutex> g(Lock);
                // Lock covers the handling only, so a peer that is slow to read its answer does
                // not hold up the other connections.
                answer = Handle(*c, p);
            }
            // The whole answer in one write, as readers send it.
            std::string bytes;
            for (const auto& f : answer.Frames) bytes += f;
            if (answer.IdentifyAfter)
                if (auto frame = EventFrame(*c, answer.IdentifyAfter->first, answer.IdentifyAfter->second,
                                            answer.IdentifyAt))
                    bytes += *frame;
            // An answer without frames counts as sent, so a command left unanswered keeps its
            // connection.
            bool ok = bytes.empty() || Send(*c, bytes);
            if (!ok || answer.Close) break;
        }
        {
            // Waits for an Identify call that is still writing, so the socket is not closed under
            // it. Open is cleared only afterwards, so whoever waits for no connections finds the
            // sockets already closed.
            std::lock_guard<std::mutex> w(c->WriteLock);
            c->Socket.Close();
        }
        std::lock_guard<std::mutex> g(Lock);
        c->Open = false;
        c->EventMask = 0;
        Changed.notify_all();
    }

    // Joins the threads of the connections that have closed (each is only returning by
    // then): a thread keeps its stack until it is joined.
    void JoinClosed() {
        // These references keep each Connection alive until its thread is joined. Otherwise the
        // thread could drop the last one itself and destroy its own joinable std::thread, which
        // ends the program. Joining happens after Lock is released.
        std::list<std::shared_ptr<Connection>> closed;
        {
            std::lock_guard<std::mutex> g(Lock);
            for (auto i = Connections.begin(); i != Connections.end();) {
                if ((*i)->Open) {
                    ++i;
                    continue;
                }
                closed.push_back(*i);
                i = Connections.erase(i);
            }
        }
        for (auto& c : closed)
            if (c->Thread.joinable()) c->Thread.join();
    }

    // The accepting thread also clears away finished connections, once per round and at the latest
    // after the 25 ms poll limit when nothing arrives.
    void Accept() {
        std::vector<pollfd> polls;
        for (int fd : ListenFds) polls.push_back({fd, POLLIN, 0});
        while (!Stopping) {
            JoinClosed();
            if (::poll(polls.data(), polls.size(), 25) < 1) continue;
            for (pollfd& p : polls) {
                if (!(p.revents & POLLIN)) continue;
                int fd = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                // Held until the new thread is stored, so nobody walking the list under Lock meets
                // an entry that is half set up.
                std::lock_guard<std::mutex> g(Lock);
                // Counted before the refusal test, so refused connections are included.
                ++Accepted;
                if (Refuse) {
                    ::close(fd);
                    continue;
                }
                auto c = std::make_shared<Connection>(fd);
                Connections.push_back(c);
                // The thread holds its own reference to the connection, so removal from the list
                // does not destroy it while it is being served.
                c->Thread = std::thread([this, c] { Serve(c); });
                Changed.notify_all();
            }
        }
    }
};

// Binds every address before any thread starts; if one fails, the sockets opened so far are closed
// before the exception leaves. With Port 0 the system picks a port for the first address and the
// others must get the same one: if the first receives 40123, the second asks for 40123.
ReaderSimulator::ReaderSimulator(int Port, int CommKey, const std::vector<std::string>& Addresses)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.CommKey = CommKey;
    const auto closeAll = [&s] {
        for (int fd : s.ListenFds) ::close(fd);
        s.ListenFds.clear();
    };
    for (const std::string& address : Addresses) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(s.ListenFds.empty() ? Port : s.Port));
        // Only numeric IPv4 text whose first octet is 127 passes, which keeps the simulator
        // unreachable from other machines. Host names are refused, since inet_pton does not
        // resolve them.
        if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127) {
            closeAll();
            throw std::runtime_error("ReaderSimulator: " + address + " is no loopback address");
        }
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            closeAll();
            throw std::runtime_error("ReaderSimulator: no socket");
        }
        int one = 1;
        // Lets a new simulator take a fixed port while old connections on it are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            closeAll();
            throw std::runtime_error("ReaderSimulator: port " + std::to_string(Port) + " is not free on " + address);
        }
        s.ListenFds.push_back(fd);
        socklen_t len = sizeof a;
        // Reads back the port really bound, which matters when 0 was asked for.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        s.Port = ntohs(a.sin_port);
    }
    if (s.ListenFds.empty()) throw std::runtime_error("ReaderSimulator: no address to listen on");
    s.Serial = "BRLSIM" + std::to_string(s.Port);
    // Started last, because the thread reads ListenFds without Lock. The reference to the state
    // stays valid since the destructor joins the thread first.
    s.Acceptor = std::thread([&s] { s.Accept(); });
}

// The descriptors may be closed only after Stop, when nothing polls them any more.
ReaderSimulator::~ReaderSimulator() {
    Stop();
    for (int fd : state_->ListenFds) ::close(fd);
}

// The accepting thread is joined before the list is copied, so no connection can be added
// afterwards. The connection threads are joined without Lock because each takes it on its way out;
// holding it here would deadlock. Listening sockets stay open, and the port taken, until
// destruction.
void ReaderSimulator::Stop() {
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
}

int ReaderSimulator::Port() const { return state_->Port; }

std::string ReaderSimulator::SerialNumber() const {
    std::lock_guard<std::mutex> g(state_->Lock);
    return state_->Serial;
}

void ReaderSimulator::SetSerialNumber(const std::string& Serial) {
    std::lock_guard<std::mutex> g(state_->Lock);
    state_->Serial = Serial;
}

// A replaced user keeps the serial and the place in the table; a new one gets the next serial.
void ReaderSimulator::AddUser(const SimulatedUser& User) {
    std::lock_guard<std::mutex> g(state_->Lock);
    auto u = state_->Find(User.EnrollNumber);
    if (u == state_->UserTable.end())
        state_->UserTable.push_back(Entry{User, state_->FreeSerial()});
    else
        u->User = User;
}

std::vector<SimulatedUser> ReaderSimulator::Users() const {
    std::lock_guard<std::mutex> g(state_->Lock);
    std::vector<SimulatedUser> users;
    for (const auto& e : state_->UserTable) users.push_back(e.User);
    return users;
}

std::optional<SimulatedUser> ReaderSimulator::User(const std::string& EnrollNumber) const {
    std::lock_guard<std::mutex> g(state_->Lock);
    auto u = state_->Find(EnrollNumber);
    if (u == state_->UserTable.end()) return std::nullopt;
    return u->User;
}

// Frames are built under Lock and sent after its release; the shared pointers keep a connection
// alive that closes in between. False also results when every write fails.
bool ReaderSimulator::Identify(const std::string& EnrollNumber, bool Invalid) {
    std::vector<std::pair<std::shared_ptr<State::Connection>, std::string>> targets;
    {
        std::lock_guard<std::mutex> g(state_->Lock);
        const std::time_t when = state_->Stamp();
        for (auto& c : state_->Connections)
            if (c->Open)
                if (auto frame = State::EventFrame(*c, EnrollNumber, Invalid, when)) targets.emplace_back(c, *frame);
    }
    bool sent = false;
    // Send stands before the || so that a first success does not skip the remaining connections.
    for (auto& [c, frame] : targets) sent = state_->Send(*c, frame) || sent;
    return sent;
}

void ReaderSimulator::SetTemplates(int PerUser, std::size_t Size) {
    std::lock_guard<std::mutex> g(state_->Lock);
    state_->TemplatesPerUser = PerUser < 0 ? 0 : PerUser;
    state_->TemplateSize = Size;
}

void ReaderSimulator::IdentifyOnRegEvent(const std::string& EnrollNumber, bool Invalid) {
    std::lock_guard<std::mutex> g(state_->Lock);
    state_->PendingIdentifies.emplace_back(EnrollNumber, Invalid);
}

// Count is a total since construction, which ClearCommands does not reset. The result is false if
// the time runs out first.
bool ReaderSimulator::WaitForRegEvents(int Count, std::chrono::milliseconds Timeout) const {
    std::unique_lock<std::mutex> g(state_->Lock);
    return state_->Changed.wait_for(g, Timeout, [&] { return state_->RegEvents >= Count; });
}

int ReaderSimulator::RegEventsReceived() const {
    std::lock_guard<std::mutex> g(state_->Lock);
    return state_->RegEvents;
}

// Replaces any earlier plan for the same name, together with what was left of its counts.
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
    state_->Received = 0;
    state_->Sent = 0;
}

uint64_t ReaderSimulator::BytesReceived() const { return state_->Received; }

uint64_t ReaderSimulator::BytesSent() const { return state_->Sent; }

int ReaderSimulator::ConnectionsAccepted() const {
    std::lock_guard<std::mutex> g(state_->Lock);
    return state_->Accepted;
}

// Closed connections stay in the list until the accepting thread joins them, so the Open flag is
// counted and not the list's size.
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
