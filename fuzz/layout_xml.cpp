// A stored layout's XML read into its model.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/report/Layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)brl::report::ParseLayout(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    } catch (const std::exception&) {
    }
    return 0;
}
