/*
 * Translates between the readers' packets and the program's structs and text, and carries those
 * packets over a TCP socket. Going out, an encoder builds the data, Frame wraps it with header and
 * checksum, and FrameSocket::Send writes it. Coming in, FrameSocket::Next gathers bytes in buffer_
 * until TakeFrame can cut one checked packet from the front, whose data then goes to a decoder.
 * The codecs keep no state between calls; a socket keeps its descriptor and unread bytes, so bytes
 * after one packet wait for the next call. Text conversion is separate: EncodeUser and DecodeUser
 * leave names and passwords in the reader's encoding.
 */
#include "platform/biometric/ReaderProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace brl::biometric::wire {

namespace {

using Clock = std::chrono::steady_clock;

// Has no terminating NUL, so each use must pass the length 4 explicitly.
const char kTag[4] = {'\x50', '\x50', '\x82', '\x7D'};

// Unicode of the bytes 0x80-0x9F in Windows-1252; 0 where the byte has none.
const uint16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes at most three bytes, which covers code points up to 0xFFFF and so everything in
// kHigh1252. For example 0x20AC becomes E2 82 AC.
void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text of a fixed field, up to its first NUL.
std::string FieldText(const std::string& in, std::size_t at, std::size_t size) {
    std::string f = in.substr(at, size);
    auto nul = f.find('\0');
    return nul == std::string::npos ? f : f.substr(0, nul);
}

// Cuts by bytes and pads with NULs, so the field is exactly size bytes long and the offsets after
// it stay fixed. A text that fills the field leaves no NUL; FieldText then returns the whole
// field.
void PutField(std::string& out, const std::string& text, std::size_t size) {
    std::string f = text.substr(0, size);
    f.resize(size, '\0');
    out += f;
}

// The cast matters where char is signed: a byte such as 0x82 would otherwise be sign-extended and
// spoil the shifts and ORs built on it.
uint8_t Byte(const std::string& in, std::size_t at) { return static_cast<uint8_t>(in[at]); }

// Six single bytes in the order TakeTime reads them. The year is an offset from 2000, so 2024
// travels as 24, and only 2000 to 2255 survive the round trip.
void PutTime(std::string& out, const AttendanceEvent& e) {
    for (int v : {e.Year - 2000, e.Month, e.Day, e.Hour, e.Minute, e.Second})
        out += static_cast<char>(static_cast<uint8_t>(v));
}

void TakeTime(const std::string& in, std::size_t at, AttendanceEvent& e) {
    e.Year = 2000 + Byte(in, at);
    e.Month = Byte(in, at + 1);
    e.Day = Byte(in, at + 2);
    e.Hour = Byte(in, at + 3);
    e.Minute = Byte(in, at + 4);
    e.Second = Byte(in, at + 5);
}

}  // namespace

void PutU16(std::string& Out, uint16_t V) {
    Out += static_cast<char>(V & 0xFF);
    Out += static_cast<char>(V >> 8);
}

void PutU32(std::string& Out, uint32_t V) {
    PutU16(Out, static_cast<uint16_t>(V & 0xFFFF));
    PutU16(Out, static_cast<uint16_t>(V >> 16));
}

// Does no bounds check, and neither does GetU32: the caller must make sure that the 2 or 4 bytes
// from At exist.
uint16_t GetU16(const std::string& In, std::size_t At) {
    return static_cast<uint16_t>(Byte(In, At) | (Byte(In, At + 1) << 8));
}

uint32_t GetU32(const std::string& In, std::size_t At) {
    return GetU16(In, At) | (static_cast<uint32_t>(GetU16(In, At + 2)) << 16);
}

// Adds the payload as little-endian 16-bit words; an odd last byte counts as a word with a zero
// high byte. For command 1000 with session, reply and data all zero or empty, the sum is 0x03E8
// and the result 0xFC17.
uint16_t Checksum(const std::string& Payload) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < Payload.size(); i += 2) {
        if (i == 2) continue;  // the checksum itself
        uint32_t lo = Byte(Payload, i), hi = i + 1 < Payload.size() ? Byte(Payload, i + 1) : 0;
        sum += lo | (hi << 8);
    }
    // Folds the carries back into 16 bits. The second fold is needed because the first can carry
    // again: 0x2FFFF gives 0x10001, then 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::string Frame(uint16_t Command, uint16_t Session, uint16_t Reply, const std::string& Data) {
    std::string payload;
    PutU16(payload, Command);
    // Holds the checksum's place, so the later fields have their final positions when the sum is
    // taken; bytes 2 and 3 are filled in afterwards.
    PutU16(payload, 0);
    PutU16(payload, Session);
    PutU16(payload, Reply);
    payload += Data;
    uint16_t sum = Checksum(payload);
    payload[2] = static_cast<char>(sum & 0xFF);
    payload[3] = static_cast<char>(sum >> 8);
    std::string frame(kTag, 4);
    // The length counts the payload only, not the tag or itself: a packet without data announces 8
    // and takes 16 bytes on the wire.
    PutU32(frame, static_cast<uint32_t>(payload.size()));
    return frame + payload;
}

// Removes bytes from Buffer only when it returns Packet. After Malformed the bad bytes stay in
// front, so calling again gives Malformed again; there is no search for the next tag. Out may
// already be partly overwritten when the checksum turns out wrong.
Parse TakeFrame(std::string& Buffer, Packet& Out) {
    // Compares as many tag bytes as have arrived, so a wrong first byte is rejected at once and an
    // empty buffer passes on to NeedMore.
    std::size_t tagged = std::min<std::size_t>(Buffer.size(), 4);
    if (Buffer.compare(0, tagged, kTag, tagged) != 0) return Parse::Malformed;
    if (Buffer.size() < kFrameHeaderSize) return Parse::NeedMore;
    uint32_t length = GetU32(Buffer, 4);
    // Checked before waiting for the payload, so an absurd length is not waited for; the lower
    // bound also guarantees the four header fields read below.
    if (length < kHeaderSize || length > kMaxPayload) return Parse::Malformed;
    if (Buffer.size() < kFrameHeaderSize + length) return Parse::NeedMore;
    std::string payload = Buffer.substr(kFrameHeaderSize, length);
    Out.Command = GetU16(payload, 0);
    Out.Checksum = GetU16(payload, 2);
    Out.Session = GetU16(payload, 4);
    Out.Reply = GetU16(payload, 6);
    if (Out.Checksum != Checksum(payload)) return Parse::Malformed;
    Out.Data = payload.substr(kHeaderSize);
    Buffer.erase(0, kFrameHeaderSize + length);
    return Parse::Packet;
}

std::string CommKeyAnswer(uint32_t Key, uint16_t Session, uint8_t Ticks) {
    // Reverses the order of the key's 32 bits: bit 0 goes to bit 31, so key 1 becomes 0x80000000.
    // The session is then added modulo 2^32, which ties the answer to one session.
    uint32_t mirrored = 0;
    for (int i = 0; i < 32; ++i)
        if (Key & (1u << i)) mirrored |= 1u << (31 - i);
    uint32_t k = mirrored + Session;
    uint8_t b[4];
    const char* salt = "ZKSO";
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(((k >> (8 * i)) & 0xFF) ^ static_cast<uint8_t>(salt[i]));
    // The two 16-bit halves change places, then the ticks mix in (and replace byte 2).
    uint8_t s[4] = {b[2], b[3], b[0], b[1]};
    std::string out;
    out += static_cast<char>(s[0] ^ Ticks);
    out += static_cast<char>(s[1] ^ Ticks);
    // Byte 2 carries Ticks in the clear, so whoever checks the answer can undo the XOR on the
    // other three bytes.
    out += static_cast<char>(Ticks);
    out += static_cast<char>(s[3] ^ Ticks);
    return out;
}

// Always 11 bytes: one leading byte, the inner command (16 bits) and two 32-bit values. Only the
// first of those values depends on the table asked for.
std::string TableRequest(uint16_t Inner) {
    std::string d(1, '\x01');
    PutU16(d, Inner);
    PutU32(d, Inner == kReadUsers ? 5 : 2);
    PutU32(d, 0);
    return d;
}

// The order and widths must match the offsets in DecodeUser: 2 + 1 + 8 + 24 + 4 + 9 + 24 = 72
// bytes, with fields starting at 0, 2, 3, 11, 35, 39 and 48.
std::string EncodeUser(const UserRecord& U) {
    std::string r;
    PutU16(r, U.Serial);
    r += static_cast<char>(U.Permission);
    PutField(r, U.Password, kPasswordField);
    PutField(r, U.Name, kNameField);
    PutU32(r, U.Card);
    PutField(r, U.Group, 9);
    PutField(r, U.Enroll, kEnrollField);
    return r;
}

// Needs a full record of 72 bytes from At; DecodeUserTable checks this before calling.
UserRecord DecodeUser(const std::string& Data, std::size_t At) {
    UserRecord u;
    u.Serial = GetU16(Data, At);
    u.Permission = Byte(Data, At + 2);
    u.Password = FieldText(Data, At + 3, kPasswordField);
    u.Name = FieldText(Data, At + 11, kNameField);
    u.Card = GetU32(Data, At + 35);
    // Taken raw rather than through FieldText, because the group data may contain NULs (the
    // default does) and must go back unchanged when the user is rewritten.
    u.Group = Data.substr(At + 39, 9);
    u.Enroll = FieldText(Data, At + 48, kEnrollField);
    return u;
}

std::optional<std::vector<UserRecord>> DecodeUserTable(const std::string& Data) {
    if (Data.size() < 4) return std::nullopt;
    uint32_t size = GetU32(Data, 0);
    // The size test above keeps Data.size() - 4 from wrapping round. Bytes beyond the announced
    // size are ignored, and a size of 0 gives an empty list, not nullopt. A size of 144 gives two
    // records, at 4 and 76.
    if (size > Data.size() - 4 || size % kUserRecordSize != 0) return std::nullopt;
    std::vector<UserRecord> users;
    for (std::size_t at = 4; at < 4 + size; at += kUserRecordSize) users.push_back(DecodeUser(Data, at));
    return users;
}

std::string EncodeUserTable(const std::vector<UserRecord>& Users) {
    std::string d;
    PutU32(d, static_cast<uint32_t>(Users.size() * kUserRecordSize));
    for (const auto& u : Users) d += EncodeUser(u);
    return d;
}

std::string EncodeTemplate(uint16_t Serial, uint8_t Finger, const std::string& Template) {
    std::string r;
    // The record size includes its own two bytes, the serial, the finger and the flag, which make
    // up the 6.
    PutU16(r, static_cast<uint16_t>(Template.size() + 6));
    PutU16(r, Serial);
    r += static_cast<char>(Finger);
    r += '\x01';
    return r + Template;
}

std::optional<std::string> DecodeOption(const std::string& Data, const std::string& Name) {
    // "name=value", its NUL and whatever follows it left out.
    const std::string answer = Data.substr(0, Data.find('\0'));
    const std::size_t equals = answer.find('=');
    // The part before the first '=' must equal Name in full, so a longer or shorter option name
    // does not match. An empty value counts as no value; further '=' signs stay part of the value.
    if (equals == std::string::npos || answer.compare(0, equals, Name) != 0 || equals + 1 == answer.size())
        return std::nullopt;
    return answer.substr(equals + 1);
}

std::optional<AttendanceEvent> DecodeEvent(uint16_t EventCode, const std::string& Data) {
    AttendanceEvent e;
    if (EventCode == kEventVerify) {
        // Only a failed verification matters: a recognised user's attendance event follows.
        if (Data.size() < 4 || GetU32(Data, 0) != kNobody) return std::nullopt;
        // Nothing else is known about a failed verification, so the enrol number stays empty and
        // the time stays zero.
        e.IsInvalid = 1;
        return e;
    }
    if (EventCode != kEventAttLog) return std::nullopt;
    std::size_t at = 0;
    // The length alone tells the layouts apart. Each needs the enrol number plus 8 bytes for
    // method, state and time: 24 + 8 = 32, 2 + 8 = 10, 4 + 8 = 12. With 14 bytes the number is
    // also 16 bits wide and the last 4 bytes are not read.
    if (Data.size() >= 32) {
        e.EnrollNumber = FieldText(Data, 0, kEnrollField);
        at = kEnrollField;
    } else if (Data.size() == 10 || Data.size() == 14) {
        e.EnrollNumber = std::to_string(GetU16(Data, 0));
        at = 2;
    } else if (Data.size() == 12) {
        e.EnrollNumber = std::to_string(GetU32(Data, 0));
        at = 4;
    } else {
        return std::nullopt;
    }
    e.VerifyMethod = Byte(Data, at);
    e.AttState = Byte(Data, at + 1);
    TakeTime(Data, at + 2, e);
    return e;
}

std::string EncodeAttLog(const AttendanceEvent& E) {
    std::string d;
    PutField(d, E.EnrollNumber, kEnrollField);
    d += static_cast<char>(static_cast<uint8_t>(E.VerifyMethod));
    d += static_cast<char>(static_cast<uint8_t>(E.AttState));
    PutTime(d, E);
    return d;
}

std::string EncodeVerify(uint32_t Serial) {
    std::string d;
    PutU32(d, Serial);
    // The length 3 is given explicitly because the literal contains NULs, at which the string
    // would otherwise end.
    d += std::string("\x01\0\0", 3);
    return d;
}

// Decodes one UTF-8 sequence at a time and writes one byte for it. C3 B1 gives 0xF1, which is the
// same byte in Windows-1252; E2 82 AC gives 0x20AC, found at index 0 of kHigh1252 and written as
// 0x80.
std::string ToReaderText(const std::string& Utf8) {
    std::string out;
    for (std::size_t i = 0; i < Utf8.size();) {
        uint8_t c = Byte(Utf8, i);
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        if (c < 0x80 || extra == 0) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Keeps only the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or
        // three continuation bytes.
        uint32_t cp = c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= Utf8.size() || (Byte(Utf8, i + k) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (Byte(Utf8, i + k) & 0x3F);
        }
        // Advances by one byte only, so the bytes after a broken sequence are examined afresh and
        // none is lost.
        if (!ok) {  // no UTF-8: the byte as it is
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        i += extra + 1;
        if (cp >= 0xA0 && cp <= 0xFF) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        for (int b = 0; b < 32; ++b)
            if (kHigh1252[b] == cp) mapped = static_cast<char>(0x80 + b);
        out += mapped;
    }
    return out;
}

// Bytes from 0xA0 up have the same number in Unicode, so only 0x80-0x9F need the table. A byte
// with no entry there, such as 0x81, becomes the code point of the same number.
std::string FromReaderText(const std::string& Bytes) {
    std::string out;
    for (char ch : Bytes) {
        uint8_t c = static_cast<uint8_t>(ch);
        if (c >= 0x80 && c < 0xA0 && kHigh1252[c - 0x80])
            PutUtf8(out, kHigh1252[c - 0x80]);
        else
            PutUtf8(out, c);
    }
    return out;
}

namespace {

void NoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Linux leaves quick-acknowledgement mode on its own: set again after every read.
void QuickAck(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

}  // namespace

// Takes ownership of Fd, which the destructor closes. Quick acknowledgement is first set after a
// read in Next.
FrameSocket::FrameSocket(int Fd) : fd_(Fd) {
    if (fd_ >= 0) NoDelay(fd_);
}

FrameSocket::~FrameSocket() { Close(); }

void FrameSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Leftover bytes belong to the old stream; kept, they would be parsed in front of the next
    // connection's first packet.
    buffer_.clear();
}

// Drops any current connection first, and sets fd_ only on success, so a failed attempt leaves the
// socket closed.
bool FrameSocket::Connect(const std::string& Address, int Port, std::chrono::milliseconds Timeout) {
    Close();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    if (Port < 1 || Port > 65535 || inet_pton(AF_INET, Address.c_str(), &a.sin_addr) != 1) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The socket is non-blocking so that poll can bound the wait. Becoming writable only means
    // that the attempt has ended; SO_ERROR tells whether it succeeded.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, static_cast<int>(Timeout.count())) == 1 ? 0 : -1;
        int err = 0;
        socklen_t len = sizeof err;
        if (rc == 0 && (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)) rc = -1;
    }
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    NoDelay(fd);
    QuickAck(fd);
    fd_ = fd;
    return true;
}

// Loops because send may accept only part of the bytes. On false, part of a frame may already have
// gone out, so the stream can no longer be relied on to start at a frame boundary. The 5000 ms
// limit applies to each wait, not to the whole call.
bool FrameSocket::Send(const std::string& Bytes) {
    if (fd_ < 0) return false;
    std::size_t sent = 0;
    while (sent < Bytes.size()) {
        // MSG_NOSIGNAL makes a connection closed by the other end show up as an error here instead
        // of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd_, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 5000) != 1) return false;
        } else {
            return false;
        }
    }
    return true;
}

FrameSocket::Read FrameSocket::Next(Packet& Out, std::chrono::milliseconds Timeout) {
    // One deadline for the whole call, so a packet trickling in piece by piece cannot extend the
    // wait.
    auto deadline = Clock::now() + Timeout;
    for (;;) {
        // Tried before reading, because one recv may have brought several packets; these are
        // delivered without touching the socket. After a Timeout an incomplete frame stays in
        // buffer_ and the next call continues it.
        Parse p = TakeFrame(buffer_, Out);
        if (p == Parse::Packet) return Read::Packet;
        if (p == Parse::Malformed) return Read::Malformed;
        if (fd_ < 0) return Read::Closed;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd pf{fd_, POLLIN, 0};
        // Past the deadline this still polls with 0, so bytes that have already arrived are read
        // even with a Timeout of zero.
        int r = ::poll(&pf, 1, left < 0 ? 0 : static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Read::Closed;
        if (r == 0) return Read::Timeout;
        char chunk[8192];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            QuickAck(fd_);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        else
            return Read::Closed;
    }
}

}  // namespace brl::biometric::wire
