#pragma once
// The line protocol between the network reader control and the reader simulator:
// one message per line, fields separated by tabs, each field escaped so that no
// tab, line break or "%" remains ("%09", "%0A", "%0D", "%25").
//   request  "COMMAND\tfield..."
//   answer   "OK\tfield..." or "ER\tcode"; a user is "enroll\tname\tpassword\tprivilege\tenabled\tcard";
//            a user list is "OK\tcount" and count lines "U\t" + user
//   event    "EV\tenroll\tinvalid\tstate\tverify\tyear\tmonth\tday\thour\tminute\tsecond\tworkcode"
#include <chrono>
#include <string>
#include <vector>

namespace brl::biometric::detail {

std::string EscapeField(const std::string& Field);
std::string UnescapeField(const std::string& Field);
// The line (without its line break) of the fields.
std::string JoinFields(const std::vector<std::string>& Fields);
std::vector<std::string> SplitFields(const std::string& Line);
// The integer of a field; Default when it is not one.
int FieldInt(const std::vector<std::string>& Fields, std::size_t Index, int Default = 0);

// A connected stream socket that reads and writes whole lines.
class LineSocket {
public:
    LineSocket() = default;
    explicit LineSocket(int Fd) : fd_(Fd) {}
    ~LineSocket();
    LineSocket(const LineSocket&) = delete;
    LineSocket& operator=(const LineSocket&) = delete;

    // Connects to Address:Port (IPv4 text) within Timeout; false on failure.
    bool Connect(const std::string& Address, int Port, std::chrono::milliseconds Timeout);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // Shuts the socket down so that a reader blocked on it returns (any thread).
    void Shutdown();
    // Writes the fields as one line; false when the connection is gone.
    bool WriteLine(const std::vector<std::string>& Fields);
    // Reads one line within Timeout: 1 a line, 0 nothing in time, -1 closed or failed.
    int ReadLine(std::string& Line, std::chrono::milliseconds Timeout);

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace brl::biometric::detail
