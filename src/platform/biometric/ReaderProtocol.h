#pragma once
// The attendance readers' binary protocol over TCP (port 4370), shared by the network
// reader control and the reader simulator.
//
// Frame: 50 50 82 7D, payload length (32 bits, little endian), payload. Payload:
// command, checksum, session id, reply number (16 bits each, little endian), data.
// Real-time packets carry the command kCmdRegEvent, the event code in the session field
// and reply number 0.
//
// A user is a 72-byte record (the layout with text enrol numbers): serial number (16
// bits), permission byte (bit 0 set: disabled; bits 1-3: the privilege), password (8
// bytes), name (24 bytes, NUL-terminated), card (32 bits), 9 bytes of group data, enrol
// number (24 bytes, NUL-terminated). A user table is its size in bytes (32 bits) and
// the records. The older 28-byte record of numeric enrol numbers is not read.
//
// A fingerprint template table is its size in bytes (32 bits) and the records: record
// size (16 bits, the template's size + 6), the user's serial number (16 bits), finger
// (byte), valid flag (byte), template.
//
// An attendance event (kEventAttLog) is the enrol number (24 bytes), the verification
// method, the attendance state and the time (year - 2000, month, day, hour, minute,
// second), 32 bytes or more; older readers send the enrol number as a 16- or 32-bit
// number (10, 12 or 14 bytes). A verification event (kEventVerify) starts with the
// user's serial number, 0xFFFFFFFF when nobody was recognised.
//
// An option is read by its name ("~SerialNumber", NUL-terminated) and answered as
// "name=value" (NUL-terminated).
//
// Names and passwords travel in the reader's 8-bit encoding, taken to be Windows-1252.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/biometric/ReaderControl.h"

namespace brl::biometric::wire {

enum : uint16_t {
    kCmdUserWrq = 8,
    kCmdOptionsRrq = 11,
    kCmdOptionsWrq = 12,
    kCmdDeleteUser = 18,
    kCmdGetFreeSizes = 50,
    kCmdRegEvent = 500,
    kCmdConnect = 1000,
    kCmdExit = 1001,
    kCmdEnableDevice = 1002,
    kCmdDisableDevice = 1003,
    kCmdRefreshData = 1013,
    kCmdAuth = 1102,
    kCmdPrepareData = 1500,
    kCmdData = 1501,
    kCmdFreeData = 1502,
    kCmdDataWrrq = 1503,
    kCmdDataRdy = 1504,
    kAckOk = 2000,
    kAckError = 2001,
    kAckUnauth = 2005,
    kAckUnknown = 0xFFFF,
};

// Inner commands of a table read (kCmdDataWrrq).
constexpr uint16_t kReadUsers = 9;
constexpr uint16_t kReadTemplates = 7;

// The option that names the reader itself.
constexpr const char* kOptionSerialNumber = "~SerialNumber";

constexpr uint16_t kEventAttLog = 1;
constexpr uint16_t kEventVerify = 128;
constexpr uint32_t kNobody = 0xFFFFFFFF;

constexpr std::size_t kHeaderSize = 8;              // of the payload
constexpr std::size_t kFrameHeaderSize = 8;         // tag and length
constexpr std::size_t kMaxPayload = 1 << 20;        // one packet
constexpr std::size_t kMaxTransfer = 16 << 20;      // one table read
constexpr std::size_t kTransferChunk = 0xFFC0;      // asked for per kCmdDataRdy
constexpr std::size_t kDirectAnswerLimit = 1024;    // tables sent without the data transfer
constexpr std::size_t kUserRecordSize = 72;
constexpr std::size_t kEnrollField = 24, kNameField = 24, kPasswordField = 8;

struct Packet {
    uint16_t Command = 0;
    uint16_t Checksum = 0;
    uint16_t Session = 0;
    uint16_t Reply = 0;
    std::string Data;
};

// Ones' complement checksum of a payload whose checksum bytes (2 and 3) are skipped.
uint16_t Checksum(const std::string& Payload);
// The whole frame of a packet, checksum computed.
std::string Frame(uint16_t Command, uint16_t Session, uint16_t Reply, const std::string& Data = {});

// Result of taking one frame from the front of a buffer.
enum class Parse { Packet, NeedMore, Malformed };
// Malformed: wrong tag, a length below the header or above kMaxPayload, a wrong checksum.
Parse TakeFrame(std::string& Buffer, Packet& Out);

// The 4 bytes of kCmdAuth for a communication key and the session id.
std::string CommKeyAnswer(uint32_t Key, uint16_t Session, uint8_t Ticks = 50);

// Little-endian fields.
void PutU16(std::string& Out, uint16_t V);
void PutU32(std::string& Out, uint32_t V);
uint16_t GetU16(const std::string& In, std::size_t At);
uint32_t GetU32(const std::string& In, std::size_t At);

// The payload of a table read request.
std::string TableRequest(uint16_t Inner);

struct UserRecord {
    uint16_t Serial = 0;
    uint8_t Permission = 0;
    std::string Password;  // reader encoding
    std::string Name;      // reader encoding
    uint32_t Card = 0;
    std::string Group = std::string("\x01\0\0\0\0\0\0\0\0", 9);
    std::string Enroll;
};
std::string EncodeUser(const UserRecord& U);
UserRecord DecodeUser(const std::string& Data, std::size_t At);
// The records of a user table; nullopt when its size field or length is wrong.
std::optional<std::vector<UserRecord>> DecodeUserTable(const std::string& Data);
std::string EncodeUserTable(const std::vector<UserRecord>& Users);
// One record of a template table.
std::string EncodeTemplate(uint16_t Serial, uint8_t Finger, const std::string& Template);

// The value of the option Name in an answer to its read ("name=value", what follows its NUL
// left out); nullopt when the answer names another option or gives no value.
std::optional<std::string> DecodeOption(const std::string& Data, const std::string& Name);

// A real-time packet's data as an event; nullopt for other events and short data.
std::optional<AttendanceEvent> DecodeEvent(uint16_t EventCode, const std::string& Data);
std::string EncodeAttLog(const AttendanceEvent& E);
std::string EncodeVerify(uint32_t Serial);

// UTF-8 <-> Windows-1252. Characters without an 8-bit form become '?'; bytes that are
// no UTF-8 are kept as they are.
std::string ToReaderText(const std::string& Utf8);
std::string FromReaderText(const std::string& Bytes);

// A connected TCP stream of frames.
class FrameSocket {
public:
    FrameSocket() = default;
    // An accepted connection. Every socket sends at once (TCP_NODELAY) and
    // acknowledges what it reads at once (TCP_QUICKACK).
    explicit FrameSocket(int Fd);
    ~FrameSocket();
    FrameSocket(const FrameSocket&) = delete;
    FrameSocket& operator=(const FrameSocket&) = delete;

    // Connects to Address:Port (IPv4 text) within Timeout.
    bool Connect(const std::string& Address, int Port, std::chrono::milliseconds Timeout);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    bool Send(const std::string& Bytes);
    // One packet within Timeout.
    enum class Read { Packet, Timeout, Closed, Malformed };
    Read Next(Packet& Out, std::chrono::milliseconds Timeout);

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace brl::biometric::wire
