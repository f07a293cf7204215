/*
 * Works out the machine's dotted name once per process, from the system's host name first and the
 * resolver's canonical name second, and keeps the answer, even an empty one, for later calls.
 */
#include "platform/mail/HostName.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brl::mail {

namespace {

bool Qualified(const std::string& name) { return name.find('.') != std::string::npos && name.back() != '.'; }

}  // namespace

const std::string& QualifiedHostName() {
    static const std::string name = [] {
        char host[256] = {};
        // The last byte stays zero, because gethostname may leave a cut name unterminated.
        if (::gethostname(host, sizeof host - 1) != 0 || !*host) return std::string();
        if (Qualified(host)) return std::string(host);
        std::string r;
        addrinfo hints{};
        hints.ai_flags = AI_CANONNAME;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* info = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &info) == 0 && info) {
            if (info->ai_canonname && Qualified(info->ai_canonname)) r = info->ai_canonname;
            ::freeaddrinfo(info);
        }
        return r;
    }();
    return name;
}

}  // namespace brl::mail
