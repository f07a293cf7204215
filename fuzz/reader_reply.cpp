// What an attendance reader sends. First byte odd: the rest is a stream of frames
// taken as they arrive, each packet's data read as a real-time event, as a user
// table and as the answer to the read of its serial number. Even: the rest is one
// packet (event code, data) framed here, so that the readers of its data are reached
// without solving the checksum. A serial read is one the answer holds whole, never empty
// and without a NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/biometric/ReaderProtocol.h"

namespace wire = brl::biometric::wire;

namespace {

void Lee(const wire::Packet& p) {
    if (const auto serial = wire::DecodeOption(p.Data, wire::kOptionSerialNumber)) {
        const std::string dicho = std::string(wire::kOptionSerialNumber) + "=" + *serial;
        if (serial->empty() || serial->find('\0') != std::string::npos || p.Data.compare(0, dicho.size(), dicho) != 0 ||
            (p.Data.size() > dicho.size() && p.Data[dicho.size()] != '\0'))
            std::abort();
    }
    (void)wire::DecodeEvent(p.Session, p.Data);
    if (auto users = wire::DecodeUserTable(p.Data))
        for (const auto& u : *users) (void)wire::FromReaderText(u.Name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string resto(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string buffer;
    if (data[0] & 1) {
        buffer = std::move(resto);
    } else {
        if (resto.size() < 2) return 0;
        buffer = wire::Frame(wire::kCmdRegEvent, wire::GetU16(resto, 0), 0, resto.substr(2));
    }
    wire::Packet p;
    while (wire::TakeFrame(buffer, p) == wire::Parse::Packet) Lee(p);
    return 0;
}
