// Who holds a port: a started olvindra must hold the one that answers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>

#include "support/OlvindraServer.h"

namespace {

// A socket of this process listening on `port` on 127.0.0.1; -1 when it cannot bind.
int Escucha(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// The check a started server must pass: the port that answers is held by its own
// process, not by another one that took it (a child of this process here).
TEST(Puertos, APortIsSeenHeldByTheProcessThatListensOnItOnly) {
    const int port = brl::test::FreeTcpPort();
    const int fd = Escucha(port);
    ASSERT_GE(fd, 0);
    const pid_t hijo = fork();
    if (hijo == 0) {
        close(fd);
        pause();
        _exit(0);
    }
    ASSERT_GT(hijo, 0);
    EXPECT_TRUE(brl::test::ListensOn(getpid(), port));
    EXPECT_FALSE(brl::test::ListensOn(hijo, port));
    EXPECT_FALSE(brl::test::ListensOn(getpid(), brl::test::FreeTcpPort()));
    close(fd);
    EXPECT_FALSE(brl::test::ListensOn(getpid(), port));
    kill(hijo, SIGKILL);
    waitpid(hijo, nullptr, 0);
}

// The ports given stay out of the kernel's range for outgoing connections (none of them
// can be taken by a connection while its server is away), and two test programs never get
// the same one while both live.
TEST(Puertos, PortsGivenAreBelowTheOutgoingRangeAndNeverTwice) {
    int bajo = 32768, alto = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> bajo >> alto;
    if (bajo < 11000) GTEST_SKIP() << "the outgoing range leaves no room below it";
    int tubo[2];
    ASSERT_EQ(pipe(tubo), 0);
    const pid_t hijo = fork();
    if (hijo == 0) {
        close(tubo[0]);
        for (int i = 0; i < 200; ++i) {
            const int p = brl::test::FreeTcpPort();
            if (write(tubo[1], &p, sizeof p) != sizeof p) _exit(1);
        }
        close(tubo[1]);
        pause();  // holds its ports until the parent has taken its own
        _exit(0);
    }
    ASSERT_GT(hijo, 0);
    close(tubo[1]);
    std::set<int> delHijo;
    for (int p = 0; read(tubo[0], &p, sizeof p) == sizeof p;) delHijo.insert(p);
    close(tubo[0]);
    std::set<int> propios;
    for (int i = 0; i < 200; ++i) propios.insert(brl::test::FreeTcpPort());
    kill(hijo, SIGKILL);
    waitpid(hijo, nullptr, 0);
    ASSERT_EQ(delHijo.size(), 200u);
    EXPECT_EQ(propios.size(), 200u);
    for (int p : propios) {
        EXPECT_LT(p, bajo);
        EXPECT_EQ(delHijo.count(p), 0u) << p;
    }
}
