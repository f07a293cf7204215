/*
 * Sends one HTTP request without a body over a raw socket bound to the chosen source address, then
 * collects the answer until the server closes or the time runs out. The origin's family decides
 * the socket, the server's loopback address and the Host header together. The bytes received are
 * split into status line, status and body only if they hold a complete header block. On any
 * earlier failure the answer is returned just as it was constructed.
 */
#pragma once
// A request to olvindra on 127.0.0.1 sent from a loopback address of the test's choice
// (127.0.0.2, 127.0.0.3, ...; or to ::1 from ::1): the server sees that address as the
// connection's peer, as it would two clients' or a front's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/OlvindraServer.h"

// Each header is given without its line end, which is added here. The time limit covers only the
// wait for the answer, not the connection or the sending.
inline brl::test::HttpAnswer PeticionDesde(const std::string& origen, int puerto, const std::string& metodo,
                                           const std::string& destino, const std::vector<std::string>& cabeceras = {},
                                           std::chrono::milliseconds plazo = std::chrono::seconds(30)) {
    brl::test::HttpAnswer r;
    // An IPv6 origin (::1) goes to the server's ::1.
    const bool v6 = origen.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return r;
    // Zeroed storage large enough for either family. The local port stays 0, so the system picks a
    // free one at bind.
    sockaddr_storage local{}, servidor{};
    socklen_t largo = sizeof(sockaddr_in);
    if (v6) {
        auto* l = reinterpret_cast<sockaddr_in6*>(&local);
        auto* s = reinterpret_cast<sockaddr_in6*>(&servidor);
        l->sin6_family = s->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, origen.c_str(), &l->sin6_addr);
        s->sin6_addr = in6addr_loopback;
        s->sin6_port = htons(static_cast<uint16_t>(puerto));
        largo = sizeof(sockaddr_in6);
    } else {
        auto* l = reinterpret_cast<sockaddr_in*>(&local);
        auto* s = reinterpret_cast<sockaddr_in*>(&servidor);
        l->sin_family = s->sin_family = AF_INET;
        ::inet_pton(AF_INET, origen.c_str(), &l->sin_addr);
        s->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s->sin_port = htons(static_cast<uint16_t>(puerto));
    }
    std::string peticion = metodo + " " + destino + " HTTP/1.1\r\nHost: " + (v6 ? "[::1]:" : "127.0.0.1:") +
                           std::to_string(puerto) + "\r\nConnection: close\r\n";
    for (const auto& c : cabeceras) peticion += c + "\r\n";
    peticion += "\r\n";
    std::string recibido;
    // The bind must come before connect, which would otherwise choose the source address itself.
    // MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE that would end the
    // test program.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), largo) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&servidor), largo) == 0 &&
        ::send(fd, peticion.data(), peticion.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(peticion.size())) {
        // The server closes the connection after its answer.
        const auto fin = std::chrono::steady_clock::now() + plazo;
        for (;;) {
            // Recomputed on each pass, so an answer arriving in small pieces cannot stretch the
            // limit.
            const auto resta =
                std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (resta.count() <= 0 || ::poll(&p, 1, static_cast<int>(resta.count())) <= 0) break;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // 0 means the server closed, and a negative value an error; what came before is still
            // parsed.
            if (n <= 0) break;
            recibido.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    const std::size_t fin = recibido.find("\r\n\r\n");
    if (recibido.rfind("HTTP/1.", 0) != 0 || fin == std::string::npos) return r;
    r.statusLine = recibido.substr(0, recibido.find("\r\n"));
    // "HTTP/1.1 " takes 9 characters, so for "HTTP/1.1 200 OK" atoi starts at 200 and stops at the
    // space.
    r.status = std::atoi(recibido.c_str() + 9);
    r.body = recibido.substr(fin + 4);
    return r;
}
