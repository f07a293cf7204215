#pragma once
// The control object through which the system talks to a biometric attendance
// reader: a connection, the device's user table (enrol number, name, password,
// privilege, enabled, card), the user count, and the attendance events the reader
// sends after a user identifies. Calls answer true on success; after a failure
// GetLastError gives the reader's error code. Events are queued as they arrive and
// handed to OnAttTransaction by ProcessEvents, on the caller's thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace brl::biometric {

// One identification at the reader. IsInvalid is not 0 when the verification failed.
struct AttendanceEvent {
    std::string EnrollNumber;
    int IsInvalid = 0;
    int AttState = 0;
    int VerifyMethod = 0;
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int WorkCode = 0;
};

// Error codes of GetLastError.
constexpr int kErrorNone = 0;
constexpr int kErrorNotConnected = -1;   // no connection, or it was lost
constexpr int kErrorRefused = -2;        // the reader refused the call (bad data, unknown user)
constexpr int kErrorNoAnswer = -3;       // no answer in time
constexpr int kErrorCommKey = -4;        // wrong communication key
constexpr int kErrorNoData = -5;         // nothing (more) to read

// The device status that gives the number of users.
constexpr int kStatusUserCount = 2;
// The backup number that removes the whole user.
constexpr int kBackupWholeUser = 12;

class ReaderControl {
public:
    virtual ~ReaderControl() = default;

    virtual bool SetCommPassword(int CommKey) = 0;
    virtual bool ConnectNet(const std::string& Address, int Port) = 0;
    virtual void Disconnect() = 0;
    virtual bool EnableDevice(int Machine, bool Enable) = 0;
    virtual bool RegEvent(int Machine, int EventMask) = 0;
    // One user by enrol number; its card is then given by GetStrCardNumber.
    virtual bool GetUserInfo(int Machine, const std::string& EnrollNumber, std::string& Name,
                             std::string& Password, int& Privilege, bool& Enabled) = 0;
    // Reads the user table; GetAllUserInfo then gives one user per call, in the
    // reader's order, and false after the last one.
    virtual bool ReadAllUserID(int Machine) = 0;
    virtual bool ReadAllTemplate(int Machine) = 0;
    virtual bool GetAllUserInfo(int Machine, std::string& EnrollNumber, std::string& Name, std::string& Password,
                                int& Privilege, bool& Enabled) = 0;
    // The card of the user read last ("0" when it has none).
    virtual bool GetStrCardNumber(std::string& CardNumber) = 0;
    // The card the next SetUserInfo writes.
    virtual bool SetStrCardNumber(const std::string& CardNumber) = 0;
    // Creates or replaces the user of that enrol number.
    virtual bool SetUserInfo(int Machine, const std::string& EnrollNumber, const std::string& Name,
                             const std::string& Password, int Privilege, bool Enabled) = 0;
    virtual bool GetDeviceStatus(int Machine, int Status, int& Value) = 0;
    // The reader's own serial number, as it reports it (the same whatever address it is
    // reached at).
    virtual bool GetSerialNumber(int Machine, std::string& SerialNumber) = 0;
    virtual bool DeleteEnrollData(int Machine, const std::string& EnrollNumber, int EMachine, int Backup) = 0;
    virtual void GetLastError(int& ErrorCode) = 0;

    // Hands the queued events to OnAttTransaction, waiting up to Wait for one when
    // none is queued; true when at least one was handed over.
    virtual bool ProcessEvents(std::chrono::milliseconds Wait) = 0;

    std::function<void(const AttendanceEvent&)> OnAttTransaction;
};

// The control over TCP, speaking the readers' own protocol (ReaderProtocol.h). A reply
// that does not come within AnswerTimeout ends the call with kErrorNoAnswer, and so does
// a table read that takes longer than one AnswerTimeout per chunk of its announced size
// (and one for the announcement); a reply
// that breaks the protocol ends it with kErrorRefused. Either closes the connection,
// and the next call opens it again. The environment variable BRL_PUERTO_PRUEBA_LECTOR,
// when it holds a port number, replaces the port of every connection (tests only).
// Privileges are the reader's own values (0 ordinary user, 2 enroller, 6 administrator,
// 14 supervisor); names and passwords are UTF-8 here and Windows-1252 on the reader.
//
// What travels, and when: EnableDevice is sent when it matters, a disable before the
// next read or write of the reader's data, an enable before the next event
// registration or wait and at the latest when the connection closes; a disable and an
// enable with nothing between them cost nothing. While the reader is disabled by the
// connection nobody changes its users at the keypad, so the user table read then is
// kept and serves every later call of the connection (users, user count, writes), with
// the connection's own writes applied to it, until the reader is enabled again or the
// connection is lost. A user written as the reader already holds it is not sent, and
// the refresh that makes the reader use written users is sent once, before it is
// enabled again. ReadAllTemplate transfers nothing: templates travel only when one is
// asked for, and no call here asks for one.
constexpr std::chrono::milliseconds kDefaultAnswerTimeout{5000};
std::unique_ptr<ReaderControl> CreateNetReaderControl(std::chrono::milliseconds AnswerTimeout = kDefaultAnswerTimeout);

}  // namespace brl::biometric
