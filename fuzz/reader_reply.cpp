// What an attendance reader sends. First byte odd: the rest is a stream of frames
// taken as they arrive, each packet's data read as a real-time event and as a user
// table. Even: the rest is one packet (event code, data) framed here, so that the
// readers of its data are reached without solving the checksum.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/biometric/ReaderProtocol.h"

namespace wire = brl::biometric::wire;

namespace {

void Lee(const wire::Packet& p) {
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
