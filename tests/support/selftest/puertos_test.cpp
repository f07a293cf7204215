// Who holds a port: a started olvindra must hold the one that answers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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
