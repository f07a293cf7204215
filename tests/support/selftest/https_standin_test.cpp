#include "support/HttpsStandIn.h"
#include "support/TestCa.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace brl::test;

namespace {

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// One request over TLS, the certificate not checked; the whole answer, or "" if it failed.
std::string Get(int port, const std::string& path) {
    const int fd = Connect(port);
    if (fd < 0) return "";
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::string answer;
    if (SSL_connect(ssl) == 1) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
            char buf[4096];
            int n;
            while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
    return answer;
}

}  // namespace

// Connections that end before their handshake, hundreds at once on a machine with every
// processor busy: each thread of the stand-in reads what came and lets its socket go, while
// the acceptor, paused now and then between handing a socket over and dropping its copy,
// takes the next ones. The stand-in still answers, and under ThreadSanitizer no socket's
// last copy is dropped where the checker cannot see the threads that used it.
TEST(HttpsStandInSelf, ConnectionsThatEndAtOnceLeaveItAnswering) {
    TempDir dir;
    TestCa ca(dir.path() / "ca");
    HttpsStandIn server(ca.MakeServerCert("server"));
    StandInResponse eco;
    eco.Body = "eco";
    server.Script("GET", "/eco", eco);
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i)
        busy.emplace_back([&] {
            while (!done.load(std::memory_order_relaxed)) {
            }
        });
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < 60; ++i) {
                const int fd = Connect(server.Port());
                if (fd < 0) continue;
                // Not a TLS record: the handshake fails at once.
                (void)!::write(fd, "no es TLS\r\n\r\n", 13);
                ::close(fd);
            }
        });
    for (auto& c : clients) c.join();
    done = true;
    for (auto& b : busy) b.join();
    const std::string answer = Get(server.Port(), "/eco");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n\r\neco"), std::string::npos) << answer;
    EXPECT_EQ(server.Requests().size(), 1u);
}
