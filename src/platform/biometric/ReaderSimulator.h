#pragma once
// A biometric reader on 127.0.0.1 speaking the readers' protocol (ReaderProtocol.h):
// a user table in the reader's order, card numbers, the user count, its serial number,
// identification events pushed to the connections that asked for events, and failures
// on demand. Tests and demos drive it; every call is thread-safe.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brl::biometric {

struct SimulatedUser {
    std::string EnrollNumber;  // decimal as a rule; any text is kept as it is
    std::string Name;
    std::string Password;
    std::string Card;  // empty: no card ("0" on the wire)
    int Privilege = 0;
    bool Enabled = true;
};

class ReaderSimulator {
public:
    // Port 0 takes a free port; CommKey 0: no communication key. Addresses: the loopback
    // addresses it listens on, all on that port (one reader reached by several names).
    explicit ReaderSimulator(int Port = 0, int CommKey = 0, const std::vector<std::string>& Addresses = {"127.0.0.1"});
    ~ReaderSimulator();  // closes every connection and stops
    // Stops taking connections and ends those it has, their threads joined; the object
    // stays usable for what reads it (its users, its log).
    void Stop();
    ReaderSimulator(const ReaderSimulator&) = delete;
    ReaderSimulator& operator=(const ReaderSimulator&) = delete;

    int Port() const;

    // The serial number the reader reports ("BRLSIM" and its port unless set).
    std::string SerialNumber() const;
    void SetSerialNumber(const std::string& Serial);

    // Adds the user at the end, or replaces the one of that enrol number in place.
    void AddUser(const SimulatedUser& User);
    std::vector<SimulatedUser> Users() const;
    std::optional<SimulatedUser> User(const std::string& EnrollNumber) const;

    // Every user holds PerUser fingerprint templates of Size bytes (none by default):
    // what a read of the template table (ALLTEMPLATES) transfers.
    void SetTemplates(int PerUser, std::size_t Size);

    // An identification at the reader, sent to every connection that registered for
    // events: an attendance event of that enrol number, or, when Invalid, a verification
    // event that recognised nobody. False when no connection asked for such events. Its
    // time is the same at every connection, and a second after the last one's at least.
    bool Identify(const std::string& EnrollNumber, bool Invalid = false);
    // Identifications sent, in order, right after the next event registrations (one
    // per registration).
    void IdentifyOnRegEvent(const std::string& EnrollNumber, bool Invalid = false);
    // Waits until Count event registrations have been received in total.
    bool WaitForRegEvents(int Count, std::chrono::milliseconds Timeout) const;
    // Event registrations received in total.
    int RegEventsReceived() const;

    // After the next After calls of the command succeed, the following Times calls fail;
    // Times < 0: every following call. How it fails follows ErrorCode: kErrorNoAnswer
    // leaves it unanswered, kErrorNotConnected closes the connection, kErrorCommKey
    // answers "not authorised", any other code answers "error". The commands, by the
    // names Commands() logs them with: HELLO (connect), AUTH, OPTION, GETOPTION (an
    // option read, with its name: "GETOPTION ~SerialNumber"), ENABLE (1 enable,
    // 0 disable), REGEVENT, ALLUSERS, ALLTEMPLATES (table reads), DATARDY, FREEDATA
    // (the data transfer), SETUSER, DELETE, REFRESH, STATUS (free sizes), BYE (exit).
    void FailCommand(const std::string& Command, int ErrorCode = -2, int Times = -1, int After = 0);
    void ClearFailures();
    // Connections are accepted and closed at once.
    void RefuseConnections(bool Refuse);

    // Every command received, as "NAME argument..." with blanks between the parts:
    // "ENABLE 0", "REGEVENT 65535", "SETUSER <enrol>", "DELETE <enrol>", ... Event
    // acknowledgements are not logged; a packet that breaks the protocol is "MALFORMED"
    // (and closes its connection).
    std::vector<std::string> Commands() const;
    void ClearCommands();
    // Bytes of the frames received and sent since the start (or the last ClearCommands).
    uint64_t BytesReceived() const;
    uint64_t BytesSent() const;
    int ConnectionsAccepted() const;
    int OpenConnections() const;
    // Waits until no connection is open.
    bool WaitForNoConnections(std::chrono::milliseconds Timeout) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace brl::biometric
