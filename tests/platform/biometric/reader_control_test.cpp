// The network reader control against the reader simulator on loopback (the user table
// with its cards, the user count, events, failures, the port override, the data
// transfer), against a recorded session, and against readers that break the protocol.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/biometric/ReaderControl.h"
#include "platform/biometric/ReaderProtocol.h"
#include "platform/biometric/ReaderSimulator.h"
#include "support/test_env.h"

using namespace brl::biometric;
using namespace std::chrono_literals;

namespace {

// Long enough for a loopback answer, yet it keeps the tests that wait for a timeout short. It is
// also far below the 3 s the scripted readers wait for a packet, so the client gives up first.
constexpr auto kShortAnswer = 300ms;

// Sets the key before connecting, since the key takes part in the handshake. A failed connection
// does not throw: the result stays in ok, and the test must look at it before it uses control.
struct Connected {
    explicit Connected(ReaderSimulator& sim, int key = 0, std::chrono::milliseconds answer = kDefaultAnswerTimeout)
        : control(CreateNetReaderControl(answer)) {
        control->SetCommPassword(key);
        ok = control->ConnectNet("127.0.0.1", sim.Port());
    }
    std::unique_ptr<ReaderControl> control;
    bool ok = false;
};

int LastError(ReaderControl& c) {
    int code = 0;
    c.GetLastError(code);
    return code;
}

// An entry counts when it is the bare command or the command followed by a space and its
// arguments. So "ENABLE" takes in both "ENABLE 0" and "ENABLE 1", while a longer command that
// merely starts with the same letters is left out.
int Count(const ReaderSimulator& sim, const std::string& command) {
    int n = 0;
    for (const auto& l : sim.Commands()) n += l == command || l.rfind(command + " ", 0) == 0;
    return n;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte such as 0xd0 in a signed char would be negative and index
    // before the digits. As unsigned, 0xd0 gives 13 and 0, hence "d0".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& text) {
    std::string out;
    // Takes two digits at a time, so an odd last digit is dropped. Text that is no hex number
    // makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// A reader on loopback whose every connection runs a script of the test: the script of
// connection n is Scripts[min(n, last)].
class ScriptedReader {
public:
    using Script = std::function<void(wire::FrameSocket&)>;
    // Binds to port 0, so the system picks a free port, and getsockname then tells which. The
    // thread starts last, when the socket listens and the scripts are in place. The list of
    // scripts must not be empty, because the thread indexes with size() - 1.
    explicit ScriptedReader(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0)
            throw std::runtime_error("no listening socket");
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (std::size_t n = 0;; ++n) {
                // Connections are served one after another: a second client waits in the listen
                // queue until the script of the first returns. The loop ends when accept4 fails,
                // which is how the destructor stops it.
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                wire::FrameSocket s(c);
                scripts_[std::min(n, scripts_.size() - 1)](s);
                // Counted when the script returns, just before the socket goes out of scope. A
                // test that waits for Served() therefore knows that the script has finished with
                // the variables it captured.
                ++served_;
            }
        });
    }
    // Shutting the listening socket down wakes a thread blocked in accept4; the join then waits
    // for a script still running. Such a script ends when its client closes or its own waits run
    // out, so tests declare the control after the reader, to be destroyed first.
    ~ScriptedReader() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int Port() const { return port_; }
    int Served() const { return served_; }

private:
    std::vector<Script> scripts_;
    int fd_ = -1, port_ = 0;
    std::atomic<int> served_{0};
    std::thread thread_;
};

// The next packet from the client, or an empty one.
wire::Packet Expect(wire::FrameSocket& s) {
    wire::Packet p;
    // A timeout, a closed connection and a broken frame all give the empty packet, so that nothing
    // half read reaches the script. Loops in the scripts take Command 0 as the end.
    if (s.Next(p, 3s) != wire::FrameSocket::Read::Packet) p = {};
    return p;
}

// Answers connect and the option of a session 7 without key; returns the next request.
wire::Packet Handshake(wire::FrameSocket& s) {
    // Each answer repeats the reply number of its request and carries session 7, the session that
    // the hand-made frames below must also use. The third packet is the first real request of the
    // call under test, and the caller has to answer it.
    for (int i = 0; i < 2; ++i) {
        wire::Packet p = Expect(s);
        s.Send(wire::Frame(wire::kAckOk, 7, p.Reply));
    }
    return Expect(s);
}

// Answers every request with "ok" until the client closes the connection.
void AckAll(wire::FrameSocket& s) {
    wire::Packet p;
    while (s.Next(p, 3s) == wire::FrameSocket::Read::Packet) s.Send(wire::Frame(wire::kAckOk, 7, p.Reply));
}

// Keeps the connection open without answering until the client closes it.
void Silence(wire::FrameSocket& s) {
    wire::Packet p;
    // Incoming packets are read and dropped. Returning early would close the socket, and the
    // client would then report a lost connection instead of no answer; the 3 s of each wait
    // outlast the client's short answer time.
    while (s.Next(p, 3s) == wire::FrameSocket::Read::Packet) {
    }
}

}  // namespace

TEST(ReaderProtocol, ChecksumFramingAndKeyAnswer) {
    // The checksums of the published test vectors (payloads, checksum in bytes 2-3).
    EXPECT_EQ(wire::Checksum(Unhex("0b005a17f38d03005a4b4661636556657273696f6e00")), 0x175a);
    // The sum runs over little-endian 16-bit words, leaves out the checksum field itself and takes
    // an odd last byte as it is: 0x07d0 + 0x8df3 + 0x000a + 0x09 = 0x95d6, whose complement is
    // 0x6a29.
    EXPECT_EQ(wire::Checksum(Unhex("d007296af38d0a0009")), 0x6a29);

    std::string frame = wire::Frame(wire::kAckOk, 0x8df3, 10, std::string(1, '\x09'));
    // Four start bytes, the length 9 in little-endian order (8 header bytes and 1 data byte), then
    // the packet: command, checksum, session, reply number, data.
    EXPECT_EQ(Hex(frame), "5050827d09000000d007296af38d0a0009");
    // Twelve bytes cut the frame inside the packet header. NeedMore has to leave the buffer
    // untouched, since the rest is simply appended to it below.
    std::string buffer = frame.substr(0, 12);
    wire::Packet p;
    EXPECT_EQ(wire::TakeFrame(buffer, p), wire::Parse::NeedMore);
    buffer += frame.substr(12) + frame;
    ASSERT_EQ(wire::TakeFrame(buffer, p), wire::Parse::Packet);
    EXPECT_EQ(p.Command, wire::kAckOk);
    EXPECT_EQ(p.Session, 0x8df3);
    EXPECT_EQ(p.Reply, 10);
    EXPECT_EQ(p.Data, "\x09");
    EXPECT_EQ(buffer, frame);  // the second one waits

    // Key answers worked out by hand: bits mirrored, plus the session, "ZKSO", halves
    // swapped, ticks 50.
    EXPECT_EQ(Hex(wire::CommKeyAnswer(0, 0x4a21)), "617d3233");
    // Key 1 mirrored is 0x80000000, and the session makes it 0x80004a21, bytes 21 4a 00 80. XOR
    // with "ZKSO" gives 7b 01 53 cf, swapped 53 cf 7b 01. XOR with 50 (0x32) then gives 61 fd and
    // 33, while the third byte is replaced by the 0x32 itself.
    EXPECT_EQ(Hex(wire::CommKeyAnswer(1, 0x4a21)), "61fd3233");
}

TEST(ReaderProtocol, ReaderTextIsWindows1252) {
    // The literals are split after a hex escape because the escape would otherwise swallow a
    // following letter such as "a" as one more digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ñandú 2", "\xd1" "and\xfa" " 2"}, {"Peña €", "Pe\xf1" "a \x80"}, {"plain", "plain"}};
    for (const auto& [utf8, reader] : cases) {
        EXPECT_EQ(wire::ToReaderText(utf8), reader) << utf8;
        EXPECT_EQ(wire::FromReaderText(reader), utf8) << utf8;
    }
    // One question mark per character, not per byte: the two characters take six bytes in UTF-8.
    EXPECT_EQ(wire::ToReaderText("日本"), "??");       // no 8-bit form
    EXPECT_EQ(wire::ToReaderText("a\xff" "b"), "a\xff" "b");  // no UTF-8: kept
}

TEST(NetReaderControl, ReplaysARecordedSession) {
    std::ifstream in(brl::test::SourceDir() / "tests/platform/biometric/data/sesion-lector.txt");
    ASSERT_TRUE(in);
    std::vector<std::pair<char, std::string>> lines;
    // A line counts when it starts with C (sent by the client) or R (sent by the reader); the hex
    // bytes begin at the third character. Other lines are skipped.
    for (std::string l; std::getline(in, l);)
        if (l.size() > 2 && (l[0] == 'C' || l[0] == 'R')) lines.emplace_back(l[0], Unhex(l.substr(2)));
    std::vector<std::string> mismatches;
    // Walks the recording in order: R lines are sent, and for a C line the client's next packet
    // must match. The script stops at the first difference, which closes the connection and makes
    // the pending call fail. The lines and mismatches are declared before the reader, so they
    // outlive its thread.
    ScriptedReader reader({[&](wire::FrameSocket& s) {
        std::string pending;
        for (const auto& [who, bytes] : lines) {
            if (who == 'R') {
                s.Send(bytes);
                continue;
            }
            wire::Packet p;
            if (s.Next(p, 3s) != wire::FrameSocket::Read::Packet) {
                mismatches.push_back("nothing instead of " + Hex(bytes));
                return;
            }
            std::string got = wire::Frame(p.Command, p.Session, p.Reply, p.Data);
            // The rebuilt frame has a checksum computed here, so comparing frames says nothing
            // about the one the client sent. That one is compared on its own with bytes 10-11 of
            // the recording: 8 bytes of frame header, then the 2 of the command.
            if (got != bytes || p.Checksum != wire::GetU16(bytes, 10)) {
                mismatches.push_back(Hex(got) + " instead of " + Hex(bytes));
                return;
            }
        }
    }});

    auto c = CreateNetReaderControl();
    // The answer to the key is part of the compared bytes, so the key has to be the one the
    // recording was made with. For the same reason the calls below must keep their order: an extra
    // or moved request would not match the next C line.
    c->SetCommPassword(1);
    ASSERT_TRUE(c->ConnectNet("127.0.0.1", reader.Port())) << LastError(*c);
    ASSERT_TRUE(c->ReadAllUserID(1)) << LastError(*c) << " " << (mismatches.empty() ? "" : mismatches.front());
    std::vector<std::string> users;
    std::string enroll, name, password, card;
    int privilege = -1;
    bool enabled = false;
    while (c->GetAllUserInfo(1, enroll, name, password, privilege, enabled)) {
        // Gives the card of the row that GetAllUserInfo has just returned, so it belongs inside
        // the loop.
        c->GetStrCardNumber(card);
        users.push_back(enroll + "|" + name + "|" + password + "|" + std::to_string(privilege) + "|" +
                        (enabled ? "on" : "off") + "|" + card);
    }
    EXPECT_EQ(users, (std::vector<std::string>{"1|Juana Gómez|1234|0|on|1001", "2|Pedro||14|off|0"}));
    c->SetStrCardNumber("2002");
    EXPECT_TRUE(c->SetUserInfo(1, "3", "Ana Peña", "77", 0, true));
    EXPECT_TRUE(c->DeleteEnrollData(1, "2", 1, kBackupWholeUser));
    int count = -1;
    EXPECT_TRUE(c->GetDeviceStatus(1, kStatusUserCount, count));
    EXPECT_EQ(count, 2);
    std::vector<AttendanceEvent> got;
    c->OnAttTransaction = [&](const AttendanceEvent& e) { got.push_back(e); };
    EXPECT_TRUE(c->RegEvent(1, 65535));
    // Waits at most 5 s. The handler runs inside ProcessEvents on this thread, which is why the
    // vector needs no lock.
    for (int i = 0; i < 50 && got.empty(); ++i) c->ProcessEvents(100ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].EnrollNumber, "1");
    EXPECT_EQ(got[0].IsInvalid, 0);
    EXPECT_EQ(got[0].VerifyMethod, 1);
    EXPECT_EQ((std::vector<int>{got[0].Year, got[0].Month, got[0].Day, got[0].Hour, got[0].Minute, got[0].Second}),
              (std::vector<int>{2026, 12, 17, 9, 30, 0}));
    c->Disconnect();
    // The reader's thread may still be writing to mismatches after Disconnect. Waiting up to 2 s
    // for its script to end comes before reading them.
    for (int i = 0; i < 100 && reader.Served() < 1; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(reader.Served(), 1);
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // vector.
    EXPECT_TRUE(mismatches.empty()) << mismatches.front();
}

TEST(NetReaderControl, HostileRepliesEndTheCallAndTheNextCallReconnects) {
    using Answer = std::function<void(wire::FrameSocket&, const wire::Packet&)>;
    // The reply that announces a table for the data transfer: one zero byte, the size twice and a
    // zero, 13 bytes in all. The control learns from it how much to ask for.
    auto stat = [](uint32_t size) {
        std::string d(1, '\0');
        wire::PutU32(d, size);
        wire::PutU32(d, size);
        wire::PutU32(d, 0);
        return d;
    };
    struct Case {
        const char* what;
        bool readTable;  // the call is a user table read, else an event registration
        Answer answer;
        int error;
    };
    // The expected codes fall into three groups. An incomplete frame or transfer leaves the
    // control waiting until its time runs out (no answer), data that contradicts the protocol is
    // refused, and a closed socket counts as not connected.
    const std::vector<Case> cases = {
        {"truncated header", false, [](auto& s, auto&) { s.Send(std::string("\x50\x50\x82\x7d\x08\x00", 6)); Silence(s); },
         kErrorNoAnswer},
        {"length past the packet", false,
         [](auto& s, auto& p) {
             std::string f = wire::Frame(wire::kAckOk, 7, p.Reply);
             // Byte 4 is the low byte of the length. It now announces 64 bytes while only 8
             // follow, so the client waits in vain for the other 56.
             f[4] = '\x40';
             s.Send(f);
             Silence(s);
         },
         kErrorNoAnswer},
        {"length of 4 GB", false, [](auto& s, auto&) { s.Send(Unhex("5050827dffffffff")); Silence(s); }, kErrorRefused},
        {"wrong start", false, [](auto& s, auto&) { s.Send("GET / HTTP/1.0\r\n\r\n"); Silence(s); }, kErrorRefused},
        {"wrong checksum", false,
         [](auto& s, auto& p) {
             std::string f = wire::Frame(wire::kAckOk, 7, p.Reply);
             // Byte 10 is the low byte of the checksum: 8 bytes of frame header and 2 of the
             // command come before it.
             f[10] ^= 1;
             s.Send(f);
             Silence(s);
         },
         kErrorRefused},
        {"another session id", false, [](auto& s, auto& p) { s.Send(wire::Frame(wire::kAckOk, 8, p.Reply)); Silence(s); },
         kErrorRefused},
        {"another reply number", false,
         [](auto& s, auto& p) { s.Send(wire::Frame(wire::kAckOk, 7, static_cast<uint16_t>(p.Reply + 1))); Silence(s); }, kErrorRefused},
        {"no answer at all", false, [](auto& s, auto&) { Silence(s); }, kErrorNoAnswer},
        {"closed", false, [](auto&, auto&) {}, kErrorNotConnected},
        {"data transfer of 4 GB", true,
         [&](auto& s, auto& p) { s.Send(wire::Frame(wire::kAckOk, 7, p.Reply, stat(0xffffffff))); Silence(s); },
         kErrorRefused},
        {"prepared more than asked", true,
         [&](auto& s, auto& p) {
             // 76 bytes are a table of one user: a 4-byte size and one record of 72. The reader
             // then prepares 1048576 bytes for it, which the control must not accept.
             s.Send(wire::Frame(wire::kAckOk, 7, p.Reply, stat(76)));
             wire::Packet rdy = Expect(s);
             std::string prep;
             wire::PutU32(prep, 1 << 20);
             wire::PutU32(prep, 0x10);
             s.Send(wire::Frame(wire::kCmdPrepareData, 7, rdy.Reply, prep));
             Silence(s);
         },
         kErrorRefused},
        {"stops in mid-transfer", true,
         [&](auto& s, auto& p) {
             s.Send(wire::Frame(wire::kAckOk, 7, p.Reply, stat(76)));
             wire::Packet rdy = Expect(s);
             std::string prep;
             wire::PutU32(prep, 76);
             wire::PutU32(prep, 0x10);
             s.Send(wire::Frame(wire::kCmdPrepareData, 7, rdy.Reply, prep));
             // 40 of the 76 bytes arrive and then nothing. The read has to fail as a whole rather
             // than deliver a partial table.
             s.Send(wire::Frame(wire::kCmdData, 7, rdy.Reply, std::string(40, '\0')));
             Silence(s);
         },
         kErrorNoAnswer},
        {"table size past its data", true,
         [](auto& s, auto& p) {
             std::string d;
             // The size in front of the table promises two records of 72 bytes, but only one
             // follows. The frame itself is correct, so this is caught when the table is parsed
             // and not by the framing.
             wire::PutU32(d, 144);
             s.Send(wire::Frame(wire::kCmdData, 7, p.Reply, d + std::string(72, '\0')));
             AckAll(s);  // the connection goes on
         },
         kErrorRefused},
    };
    for (const auto& k : cases) {
        // The first connection misbehaves and any later one behaves. Handshake hands the request
        // of the call under test to the case's answer.
        ScriptedReader reader({[&](wire::FrameSocket& s) { k.answer(s, Handshake(s)); },
                               [](wire::FrameSocket& s) {
                                   wire::Packet p = Handshake(s);
                                   // Handshake has already taken this request off the socket, so
                                   // it is answered here; AckAll sees only what comes after it.
                                   s.Send(wire::Frame(wire::kAckOk, 7, p.Reply));
                                   AckAll(s);
                               }});
        auto c = CreateNetReaderControl(kShortAnswer);
        ASSERT_TRUE(c->ConnectNet("127.0.0.1", reader.Port())) << k.what;
        EXPECT_FALSE(k.readTable ? c->ReadAllUserID(1) : c->RegEvent(1, 65535)) << k.what;
        EXPECT_EQ(LastError(*c), k.error) << k.what;
        // The test does not connect again, so the control has to do it within this call. As the
        // scripted reader serves one connection at a time, a new handshake is answered only after
        // the control has let go of the old connection.
        EXPECT_TRUE(c->RegEvent(1, 65535)) << k.what << ": " << LastError(*c);
    }
}

TEST(NetReaderControl, ConnectsWithTheCommunicationKeyOnly) {
    ReaderSimulator sim(0, 1234);
    Connected wrong(sim, 99);
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(LastError(*wrong.control), kErrorCommKey);
    // A rejected key leaves the control without a connection, and the next call reports that
    // instead of trying the same key again.
    EXPECT_FALSE(wrong.control->EnableDevice(1, true));
    EXPECT_EQ(LastError(*wrong.control), kErrorNotConnected);
    Connected right(sim, 1234);
    EXPECT_TRUE(right.ok);
    EXPECT_TRUE(right.control->EnableDevice(1, true));

    auto unreachable = CreateNetReaderControl();
    EXPECT_FALSE(unreachable->ConnectNet("127.0.0.1", 1));
    EXPECT_EQ(LastError(*unreachable), kErrorNotConnected);
    EXPECT_FALSE(unreachable->ConnectNet("no es una dirección", 4370));
    EXPECT_FALSE(unreachable->EnableDevice(1, true));
}

TEST(NetReaderControl, UserTableWithCardsInTheReadersOrder) {
    ReaderSimulator sim;
    // User 7 goes in before user 3 on purpose: the list below has to follow the order in the
    // reader, not the numbers.
    sim.AddUser({"7", "Siete", "s7", "700", 0, true});
    sim.AddUser({"3", "Tres", "", "", 14, false});
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    ReaderControl& r = *c.control;

    std::string name, password, card, enroll;
    int privilege = -1, count = -1;
    bool enabled = false;
    ASSERT_TRUE(r.GetUserInfo(1, "3", name, password, privilege, enabled));
    r.GetStrCardNumber(card);
    EXPECT_EQ(name, "Tres");
    EXPECT_EQ(privilege, 14);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(card, "0");  // no card
    EXPECT_FALSE(r.GetUserInfo(1, "99", name, password, privilege, enabled));
    EXPECT_EQ(LastError(r), kErrorNoData);

    // A card set right before the write belongs to that user; names keep their accents.
    ASSERT_TRUE(r.SetStrCardNumber("1001"));
    ASSERT_TRUE(r.SetUserInfo(1, "8", "Juana Peña", "1234", 0, true));
    // The card set for user 8 was used up by that write. Were it still pending, user 7 would end
    // up with 1001 instead of 700.
    ASSERT_TRUE(r.SetUserInfo(1, "7", "Siete bis", "s7", 0, true));  // no card given: kept
    ASSERT_TRUE(r.GetDeviceStatus(1, kStatusUserCount, count));
    EXPECT_EQ(count, 3);

    ASSERT_TRUE(r.ReadAllUserID(1));
    // Reading the templates between the user read and the listing must not disturb the rows
    // waiting to be listed.
    ASSERT_TRUE(r.ReadAllTemplate(1));
    std::vector<std::pair<std::string, std::string>> listed;
    while (r.GetAllUserInfo(1, enroll, name, password, privilege, enabled)) {
        r.GetStrCardNumber(card);
        listed.emplace_back(enroll + ":" + name, card);
    }
    // Rewriting user 7 keeps its place at the front, and the new user 8 goes to the end.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"7:Siete bis", "700"}, {"3:Tres", "0"}, {"8:Juana Peña", "1001"}};
    EXPECT_EQ(listed, expected);

    ASSERT_TRUE(r.DeleteEnrollData(1, "7", 1, kBackupWholeUser));
    EXPECT_FALSE(r.DeleteEnrollData(1, "7", 1, kBackupWholeUser));
    EXPECT_FALSE(sim.User("7"));
    ASSERT_TRUE(sim.User("8"));
    EXPECT_EQ(sim.User("8")->Card, "1001");
    EXPECT_EQ(sim.User("8")->Name, "Juana Peña");
}

TEST(NetReaderControl, WritesTheReaderCannotHoldAreRefused) {
    ReaderSimulator sim;
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    ReaderControl& r = *c.control;
    struct Case {
        const char* what;
        std::string enroll, name, password, card;
        int privilege;
    };
    // 4294967296 is 2^32, the first number that no longer fits in 32 bits. A password of 9 bytes
    // is refused, while one of 8 is accepted further down.
    const std::vector<Case> refused = {
        {"empty enrol number", "", "A", "", "", 0},
        {"enrol number of 24 characters", std::string(24, '1'), "A", "", "", 0},
        {"password of 9 bytes", "1", "A", "123456789", "", 0},
        {"card that is no number", "1", "A", "", "A-12", 0},
        {"card past 32 bits", "1", "A", "", "4294967296", 0},
        {"privilege the reader has not", "1", "A", "", "", 3},
    };
    for (const auto& k : refused) {
        // The result is ignored here, because what matters is that the write fails. The card is
        // set in each round, even to an empty text, so that a bad card of one case does not spoil
        // the next.
        r.SetStrCardNumber(k.card);
        EXPECT_FALSE(r.SetUserInfo(1, k.enroll, k.name, k.password, k.privilege, true)) << k.what;
        EXPECT_EQ(LastError(r), kErrorRefused) << k.what;
    }
    EXPECT_TRUE(sim.Users().empty());
    // A long name is cut to what the reader shows; "ñ" is one byte there, so 8 of them fit.
    ASSERT_TRUE(r.SetUserInfo(1, "1", "María Guadalupe Hernández López", "ññññññññ", 0, true));
    // The cut is at 23 bytes of reader text, with "í" and "á" as one byte each. Cutting the UTF-8
    // text at 23 bytes would already stop after "Herná".
    EXPECT_EQ(sim.User("1")->Name, "María Guadalupe Hernánd");
    EXPECT_EQ(sim.User("1")->Password, "ññññññññ");
    EXPECT_FALSE(r.DeleteEnrollData(1, "1", 1, 0));  // only whole users are deleted
    EXPECT_TRUE(sim.User("1"));
}

TEST(NetReaderControl, LargeTablesComeThroughTheDataTransfer) {
    ReaderSimulator sim;
    for (int i = 1; i <= 1000; ++i) sim.AddUser({std::to_string(i), "U" + std::to_string(i), "", std::to_string(5000 + i), 0, true});
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    ASSERT_TRUE(c.control->ReadAllUserID(1));
    std::string enroll, name, password, card;
    int privilege = 0, n = 0;
    bool enabled = false;
    while (c.control->GetAllUserInfo(1, enroll, name, password, privilege, enabled)) {
        ++n;
        c.control->GetStrCardNumber(card);
        // n has been raised before the comparison, so the first row must carry card 5001. A lost,
        // doubled or misplaced record at the seam of two chunks would shift the cards that follow.
        EXPECT_EQ(card, std::to_string(5000 + n));
    }
    EXPECT_EQ(n, 1000);
    // 72004 bytes: two chunks, then the buffer is freed.
    EXPECT_EQ(Count(sim, "DATARDY"), 2);
    EXPECT_EQ(Count(sim, "FREEDATA"), 1);

    // A reader that stops answering in mid-transfer: no answer, then a new connection.
    sim.FailCommand("DATARDY", kErrorNoAnswer, 1, 1);
    Connected slow(sim, 0, kShortAnswer);
    ASSERT_TRUE(slow.ok);
    EXPECT_FALSE(slow.control->ReadAllUserID(1));
    EXPECT_EQ(LastError(*slow.control), kErrorNoAnswer);
    // Taken after the failed read, so the one extra connection below belongs to the next call: the
    // control reconnects when it is needed and not at the moment of failure.
    int accepted = sim.ConnectionsAccepted();
    ASSERT_TRUE(slow.control->ReadAllUserID(1));
    EXPECT_EQ(sim.ConnectionsAccepted(), accepted + 1);
}

TEST(NetReaderControl, EventsArriveThroughProcessEvents) {
    ReaderSimulator sim;
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    std::vector<AttendanceEvent> got;
    c.control->OnAttTransaction = [&](const AttendanceEvent& e) { got.push_back(e); };
    // Identify tells whether some connection had registered for that kind of event.
    EXPECT_FALSE(sim.Identify("5"));  // nobody asked for events yet
    EXPECT_FALSE(c.control->ProcessEvents(20ms));
    ASSERT_TRUE(c.control->RegEvent(1, 65535));
    ASSERT_TRUE(sim.Identify("5", true));
    ASSERT_TRUE(sim.Identify("6"));
    for (int i = 0; i < 100 && got.size() < 2; ++i) c.control->ProcessEvents(50ms);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].EnrollNumber, "");  // nobody recognised
    EXPECT_NE(got[0].IsInvalid, 0);
    EXPECT_EQ(got[1].EnrollNumber, "6");
    EXPECT_EQ(got[1].IsInvalid, 0);
    EXPECT_GE(got[1].Year, 2026);

    // An identification queued for the next registration comes right after it, and an
    // event that arrives during a call is kept for ProcessEvents.
    sim.IdentifyOnRegEvent("9");
    ASSERT_TRUE(c.control->RegEvent(1, 65535));
    int count = 0;
    ASSERT_TRUE(c.control->GetDeviceStatus(1, kStatusUserCount, count));
    // Clearing right before ProcessEvents also shows when the event is delivered: had the handler
    // already run inside GetDeviceStatus, its event would be lost here and the size check would
    // fail.
    got.clear();
    EXPECT_TRUE(c.control->ProcessEvents(1000ms));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].EnrollNumber, "9");

    // Only the events asked for come.
    ASSERT_TRUE(c.control->RegEvent(1, 128));
    // A new registration replaces the earlier mask instead of adding to it. With 128 a recognised
    // user reaches nobody, while an unrecognised one still does.
    EXPECT_FALSE(sim.Identify("9"));
    EXPECT_TRUE(sim.Identify("9", true));
}

TEST(NetReaderControl, FailuresOnDemandAndLostConnections) {
    ReaderSimulator sim;
    Connected c(sim, 0, kShortAnswer);
    ASSERT_TRUE(c.ok);
    // How the reader fails, and what the control says.
    const std::vector<std::pair<int, int>> modes = {{kErrorRefused, kErrorRefused},
                                                    {-42, kErrorRefused},
                                                    {kErrorCommKey, kErrorCommKey},
                                                    {kErrorNoAnswer, kErrorNoAnswer},
                                                    {kErrorNotConnected, kErrorNotConnected}};
    for (const auto& [mode, error] : modes) {
        const std::string name = "x" + std::to_string(mode);  // another name each time: a write to send
        sim.FailCommand("SETUSER", mode, 1);
        EXPECT_FALSE(c.control->SetUserInfo(1, "1", name, "", 0, true)) << mode;
        EXPECT_EQ(LastError(*c.control), error) << mode;
        // The failed write left the reader's table as it was, so the same name is still a change
        // and is really sent.
        EXPECT_TRUE(c.control->SetUserInfo(1, "1", name, "", 0, true)) << mode;  // only once
    }
    // The first connection, one after the missing answer and one after the lost connection. The
    // refusals and the key error leave the connection open.
    EXPECT_EQ(sim.ConnectionsAccepted(), 3);  // two failures closed the connection
    // Without a count the failure repeats until ClearFailures, hence the two failing calls.
    sim.FailCommand("STATUS");
    int v = 0;
    EXPECT_FALSE(c.control->GetDeviceStatus(1, kStatusUserCount, v));
    EXPECT_FALSE(c.control->GetDeviceStatus(1, kStatusUserCount, v));
    sim.ClearFailures();
    EXPECT_TRUE(c.control->GetDeviceStatus(1, kStatusUserCount, v));
    EXPECT_EQ(v, 1);

    c.control->Disconnect();
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
    // Three connections were opened, but the two that failures ended left no farewell in the log.
    EXPECT_EQ(Count(sim, "BYE"), 1);
    EXPECT_FALSE(c.control->EnableDevice(1, true));  // no reconnection after Disconnect
    EXPECT_EQ(LastError(*c.control), kErrorNotConnected);

    sim.RefuseConnections(true);
    auto other = CreateNetReaderControl();
    EXPECT_FALSE(other->ConnectNet("127.0.0.1", sim.Port()));
}

TEST(ReaderSimulator, HostilePacketsCloseOnlyTheirConnection) {
    ReaderSimulator sim;
    sim.AddUser({"1", "Uno", "", "", 0, true});
    std::string rdy;
    wire::PutU32(rdy, 0);
    wire::PutU32(rdy, 0xffffffff);
    // Raw bytes go out in one piece, without waiting for any reply. The last two cases therefore
    // send a connect and then a request with session 0, not the session the simulator hands out.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated header", std::string("\x50\x50\x82\x7d\x08", 5)},
        {"length past the packet", Unhex("5050827d40000000") + wire::Frame(wire::kCmdConnect, 0, 0).substr(8)},
        {"length of 4 GB", Unhex("5050827dffffffff")},
        {"wrong checksum", Unhex("5050827d08000000e803000000000000")},
        {"data transfer of 4 GB", wire::Frame(wire::kCmdConnect, 0, 0) + wire::Frame(wire::kCmdDataRdy, 0, 1, rdy)},
        {"short user write", wire::Frame(wire::kCmdConnect, 0, 0) + wire::Frame(wire::kCmdUserWrq, 0, 1, "1")},
    };
    for (const auto& [what, bytes] : cases) {
        wire::FrameSocket raw;
        ASSERT_TRUE(raw.Connect("127.0.0.1", sim.Port(), 2s)) << what;
        raw.Send(bytes);
        wire::Packet p;
        // Drains the answers until the simulator closes or stays quiet for 300 ms. The quiet
        // matters for the incomplete frames, where the simulator may simply be waiting for more
        // bytes.
        while (raw.Next(p, 300ms) == wire::FrameSocket::Read::Packet) {
        }
        raw.Close();
        Connected c(sim);
        int count = 0;
        EXPECT_TRUE(c.ok && c.control->GetDeviceStatus(1, kStatusUserCount, count)) << what;
        EXPECT_EQ(count, 1) << what;
    }
    // A frame cut short is merely unfinished, and the last two cases are well-formed frames with
    // bad contents, so none of them is logged as malformed.
    EXPECT_EQ(Count(sim, "MALFORMED"), 2);  // the 4 GB length and the wrong checksum
    EXPECT_EQ(sim.Users().size(), 1u);
}

TEST(NetReaderControl, TestPortOverrideReplacesThePort) {
    ReaderSimulator sim;
    setenv("BRL_PUERTO_PRUEBA_LECTOR", std::to_string(sim.Port()).c_str(), 1);
    auto c = CreateNetReaderControl();
    bool ok = c->ConnectNet("127.0.0.1", 4370);
    // The variable holds for the whole process. It is removed before the checks, so that no later
    // test is sent to this simulator's port.
    unsetenv("BRL_PUERTO_PRUEBA_LECTOR");
    EXPECT_TRUE(ok);
    EXPECT_EQ(sim.ConnectionsAccepted(), 1);
}

TEST(NetReaderControl, WhileTheReaderIsDisabledOneReadOfItsTableServesTheConnection) {
    ReaderSimulator sim;
    sim.SetTemplates(2, 1024);
    for (int i = 1; i <= 20; ++i) sim.AddUser({std::to_string(i), "U" + std::to_string(i), "", std::to_string(100 + i), 0, true});
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    ReaderControl& r = *c.control;
    // Drops the connection's own commands, so that the lists below can be compared from the first
    // entry.
    sim.ClearCommands();

    // A disable and an enable with nothing between them cost nothing.
    ASSERT_TRUE(r.EnableDevice(1, false));
    ASSERT_TRUE(r.EnableDevice(1, true));
    ASSERT_TRUE(r.EnableDevice(1, false));
    // This is the first call that needs the reader, so the held disable goes out now, followed by
    // the one table read: 4 + 20 * 72 = 1444 bytes. The log below shows that the calls up to the
    // next enable are served from this copy, apart from the changes themselves.
    ASSERT_TRUE(r.ReadAllUserID(1));
    ASSERT_TRUE(r.ReadAllTemplate(1));
    std::string enroll, name, password, card;
    int privilege = 0, count = 0, listed = 0;
    bool enabled = false;
    while (r.GetAllUserInfo(1, enroll, name, password, privilege, enabled)) ++listed;
    EXPECT_EQ(listed, 20);
    ASSERT_TRUE(r.EnableDevice(1, true));  // held back: the reader stays disabled
    ASSERT_TRUE(r.EnableDevice(1, false));
    ASSERT_TRUE(r.GetUserInfo(1, "7", name, password, privilege, enabled));
    EXPECT_EQ(name, "U7");
    // The card has to be given as the reader holds it; together with the same name, password,
    // privilege and state it leaves nothing to write.
    r.SetStrCardNumber("107");
    ASSERT_TRUE(r.SetUserInfo(1, "7", "U7", "", 0, true));  // as the reader holds it: not sent
    r.SetStrCardNumber("121");
    ASSERT_TRUE(r.SetUserInfo(1, "21", "Nuevo", "", 0, true));
    ASSERT_TRUE(r.SetUserInfo(1, "3", "Otro nombre", "", 0, true));
    // The count includes user 21 although no status command appears in the log: it comes from the
    // copy, which follows the control's own writes and deletions.
    ASSERT_TRUE(r.GetDeviceStatus(1, kStatusUserCount, count));
    EXPECT_EQ(count, 21);
    ASSERT_TRUE(r.GetUserInfo(1, "21", name, password, privilege, enabled));
    r.GetStrCardNumber(card);
    EXPECT_EQ(name + "|" + card, "Nuevo|121");
    ASSERT_TRUE(r.DeleteEnrollData(1, "5", 1, kBackupWholeUser));
    ASSERT_TRUE(r.ReadAllUserID(1));
    listed = 0;
    while (r.GetAllUserInfo(1, enroll, name, password, privilege, enabled)) ++listed;
    EXPECT_EQ(listed, 20);
    ASSERT_TRUE(r.EnableDevice(1, true));
    // Neither a refresh nor "ENABLE 1" is in the list yet: the enable just requested is still held
    // back in case another disable follows.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"ENABLE 0", "ALLUSERS", "DATARDY 0 1444", "FREEDATA",
                                                        "SETUSER 21", "SETUSER 3", "DELETE 5"}));
    // The refresh once, before the reader is enabled again; then its table is read anew.
    ASSERT_TRUE(r.RegEvent(1, 65535));
    ASSERT_TRUE(r.EnableDevice(1, false));
    ASSERT_TRUE(r.GetUserInfo(1, "21", name, password, privilege, enabled));
    auto log = sim.Commands();
    // Skips the 7 entries checked above. The second read is again 1444 bytes, since one user was
    // added and one deleted.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 7, log.end()),
              (std::vector<std::string>{"REFRESH", "ENABLE 1", "REGEVENT 65535", "ENABLE 0", "ALLUSERS", "DATARDY 0 1444",
                                        "FREEDATA"}));
    EXPECT_EQ(sim.User("3")->Name, "Otro nombre");
    EXPECT_FALSE(sim.User("5"));
    EXPECT_EQ(Count(sim, "ALLTEMPLATES"), 0);
    r.SetStrCardNumber("122");
    ASSERT_TRUE(r.SetUserInfo(1, "22", "Otro", "", 0, true));
    ASSERT_TRUE(r.EnableDevice(1, true));
    // Disconnecting must not swallow what was held back: refresh and enable go out before the
    // farewell, or the reader would stay disabled.
    r.Disconnect();
    log = sim.Commands();
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"SETUSER 22", "REFRESH", "ENABLE 1", "BYE"}));

    // Without a disable every call reads the table and a write is refreshed at once.
    Connected d(sim);
    ASSERT_TRUE(d.ok);
    sim.ClearCommands();
    ASSERT_TRUE(d.control->GetUserInfo(1, "1", name, password, privilege, enabled));
    ASSERT_TRUE(d.control->SetUserInfo(1, "1", "Uno", "", 0, true));
    // One read is for GetUserInfo and one for SetUserInfo, which first looks at what the reader
    // holds.
    EXPECT_EQ(Count(sim, "ALLUSERS"), 2);
    EXPECT_EQ(Count(sim, "REFRESH"), 1);
    EXPECT_EQ(Count(sim, "ENABLE"), 0);
}

TEST(ReaderSimulator, HoldsFingerprintTemplates) {
    ReaderSimulator sim;
    sim.SetTemplates(2, 1024);
    for (int i = 1; i <= 3; ++i) sim.AddUser({std::to_string(i), "U", "", "", 0, true});
    wire::FrameSocket s;
    ASSERT_TRUE(s.Connect("127.0.0.1", sim.Port(), 2s));
    wire::Packet p;
    s.Send(wire::Frame(wire::kCmdConnect, 0, 0));
    ASSERT_EQ(s.Next(p, 2s), wire::FrameSocket::Read::Packet);
    const uint16_t session = p.Session;
    // Speaks the protocol by hand, with the session number from the connect reply and reply
    // numbers counting up from 1.
    s.Send(wire::Frame(wire::kCmdDataWrrq, session, 1, wire::TableRequest(wire::kReadTemplates)));
    ASSERT_EQ(s.Next(p, 2s), wire::FrameSocket::Read::Packet);
    ASSERT_EQ(p.Command, wire::kAckOk);
    const uint32_t size = wire::GetU32(p.Data, 1);
    // Three users with two templates each make 6 records of 1024 bytes plus a 6-byte header, and 4
    // bytes for the size in front: 6184.
    EXPECT_EQ(size, 4u + 6 * (1024 + 6));
    std::string ready;
    wire::PutU32(ready, 0);
    wire::PutU32(ready, size);
    s.Send(wire::Frame(wire::kCmdDataRdy, session, 2, ready));
    std::string table;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(s.Next(p, 2s), wire::FrameSocket::Read::Packet);
        // Of the three packets that answer the request, only those with data add to the table; the
        // others frame the transfer.
        if (p.Command == wire::kCmdData) table += p.Data;
    }
    ASSERT_EQ(table.size(), size);
    EXPECT_EQ(wire::GetU32(table, 0), size - 4);
    EXPECT_EQ(wire::GetU16(table, 4), 1030);  // record size
    EXPECT_EQ(wire::GetU16(table, 6), 1);     // the first user's serial number
    EXPECT_EQ(static_cast<int>(table[8]), 0); // finger
    // The second record starts at 4 + 1030 = 1034. It belongs to the same user, with the serial
    // number at offset 2, and holds finger 1 at offset 4.
    EXPECT_EQ(wire::GetU16(table, 4 + 1030 + 2), 1);
    EXPECT_EQ(static_cast<int>(table[4 + 1030 + 4]), 1);
    EXPECT_GT(sim.BytesSent(), size);
    EXPECT_GT(sim.BytesReceived(), 0u);
}

TEST(NetReaderControl, AReaderThatDripsItsTableRunsOutOfTheReadsDeadline) {
    // A table of 50 users announced, then handed out one byte per chunk request: the
    // read has one answer time per chunk and one for the announcement, so it ends with
    // no answer long before the last byte. Closing gives the reader back (enabled, on a
    // new connection), and the reader serves the next call.
    constexpr uint32_t kSize = 4 + 50 * 72;
    // 3604 bytes at 2 ms or more each would take over 7 s, while two answer times of 300 ms allow
    // 600 ms. A limit on single answers would not end this read, because each answer arrives in
    // good time.
    std::atomic<uint32_t> dripped{0};
    std::mutex m;
    std::vector<uint16_t> later;  // the commands of the later connections
    ScriptedReader reader({[&](wire::FrameSocket& s) {
                               wire::Packet p = Handshake(s);
                               // The disable is held until the read needs the reader, so it
                               // arrives here first and has to be answered before the table
                               // request.
                               if (p.Command == wire::kCmdDisableDevice) {
                                   s.Send(wire::Frame(wire::kAckOk, 7, p.Reply));
                                   p = Expect(s);
                               }
                               std::string stat(1, '\0');
                               wire::PutU32(stat, kSize);
                               wire::PutU32(stat, kSize);
                               wire::PutU32(stat, 0);
                               s.Send(wire::Frame(wire::kAckOk, 7, p.Reply, stat));
                               while (s.Next(p, 3s) == wire::FrameSocket::Read::Packet && p.Command == wire::kCmdDataRdy) {
                                   std::this_thread::sleep_for(2ms);
                                   std::string prep;
                                   wire::PutU32(prep, 1);
                                   wire::PutU32(prep, 0x10);
                                   s.Send(wire::Frame(wire::kCmdPrepareData, 7, p.Reply, prep) +
                                          wire::Frame(wire::kCmdData, 7, p.Reply, std::string(1, '\0')) +
                                          wire::Frame(wire::kAckOk, 7, p.Reply));
                                   ++dripped;
                               }
                           },
                           [&](wire::FrameSocket& s) {
                               wire::Packet p = Handshake(s);
                               while (p.Command != 0) {
                                   {
                                       // The reader's thread fills the list while the test's
                                       // thread reads it at the end, so both take the lock.
                                       std::lock_guard<std::mutex> g(m);
                                       later.push_back(p.Command);
                                   }
                                   s.Send(wire::Frame(wire::kAckOk, 7, p.Reply));
                                   p = Expect(s);
                               }
                           }});
    auto c = CreateNetReaderControl(kShortAnswer);
    ASSERT_TRUE(c->ConnectNet("127.0.0.1", reader.Port()));
    ASSERT_TRUE(c->EnableDevice(1, false));
    EXPECT_FALSE(c->ReadAllUserID(1));
    EXPECT_EQ(LastError(*c), kErrorNoAnswer);
    EXPECT_GT(dripped.load(), 0u);
    EXPECT_LT(dripped.load(), kSize);
    ASSERT_TRUE(c->EnableDevice(1, true));
    // The enable was held back and the failed read ended its connection. Disconnect therefore
    // opens a new one, just to enable the reader and say goodbye.
    c->Disconnect();
    ASSERT_TRUE(c->ConnectNet("127.0.0.1", reader.Port()));
    EXPECT_TRUE(c->RegEvent(1, 65535)) << LastError(*c);
    c->Disconnect();
    // Three connections are expected: the dripping one, the one that enables the reader and the
    // one that registers for events. No refresh shows up in the commands, because nothing was
    // written.
    for (int i = 0; i < 100 && reader.Served() < 3; ++i) std::this_thread::sleep_for(20ms);
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(later, (std::vector<uint16_t>{wire::kCmdEnableDevice, wire::kCmdExit, wire::kCmdRegEvent, wire::kCmdExit}));
}

TEST(ReaderSimulator, AnIdentificationHasOneTimeAtEveryConnectionAndTheNextOneALaterSecond) {
    ReaderSimulator sim;
    Connected a(sim), b(sim);
    ASSERT_TRUE(a.ok && b.ok);
    std::vector<AttendanceEvent> de[2];
    a.control->OnAttTransaction = [&](const AttendanceEvent& e) { de[0].push_back(e); };
    b.control->OnAttTransaction = [&](const AttendanceEvent& e) { de[1].push_back(e); };
    ASSERT_TRUE(a.control->RegEvent(1, 65535));
    ASSERT_TRUE(b.control->RegEvent(1, 65535));
    // Three identifications in a row usually fall within the same second of the clock, so the
    // simulator has to move the later ones on by itself.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sim.Identify("5"));
    for (int i = 0; i < 100 && (de[0].size() < 3 || de[1].size() < 3); ++i) {
        a.control->ProcessEvents(20ms);
        b.control->ProcessEvents(20ms);
    }
    ASSERT_EQ(de[0].size(), 3u);
    ASSERT_EQ(de[1].size(), 3u);
    // Turns the fields into one number, so that a step from second 59 to 0 of the next minute
    // still compares as later. The -1 leaves summer time to the library.
    auto momento = [](const AttendanceEvent& e) {
        std::tm tm{};
        tm.tm_year = e.Year - 1900;
        tm.tm_mon = e.Month - 1;
        tm.tm_mday = e.Day;
        tm.tm_hour = e.Hour;
        tm.tm_min = e.Minute;
        tm.tm_sec = e.Second;
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(momento(de[0][i]), momento(de[1][i])) << i;
        if (i > 0) {
            EXPECT_GT(momento(de[0][i]), momento(de[0][i - 1])) << i;
        }
    }
}
