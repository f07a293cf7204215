// The head of an HTTP request as the server reads it, then what the routes read of it:
// the query string's fields and the Basic credentials.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/http/HttpServer.h"
#include "platform/http/Query.h"
#include "platform/os/Encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string head(reinterpret_cast<const char*>(data), size);
    brl::http::THttpRequestHead r;
    if (!brl::http::ParseRequestHead(head, r)) return 0;
    for (const auto& [name, value] : brl::http::ParseQueryString(r.Query)) (void)name.size();
    for (const auto& [name, value] : r.Headers)
        if (brl::os::EqualsNoCaseAscii(name, "Authorization")) (void)brl::http::ParseBasicAuthorization(value);
    return 0;
}
