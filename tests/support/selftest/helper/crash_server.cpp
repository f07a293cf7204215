// A server that dies as a crash does, for the reaper's tests: crash-server --test-port=N.
// It answers every HTTP request on 127.0.0.1:N with 200, and a request for /Muere with a
// SIGSEGV; a SIGSEGV sent to it ends it the same way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--test-port=", 12) == 0) port = std::atoi(argv[i] + 12);
    if (port <= 0) {
        std::fprintf(stderr, "usage: crash-server --test-port=N\n");
        return 2;
    }
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) {
        std::perror("crash-server: listen");
        return 1;
    }
    // Ends by the signal, not by a sanitizer's report of it, also when a test sends it.
    struct sigaction d {};
    d.sa_handler = SIG_DFL;
    sigaction(SIGSEGV, &d, nullptr);
    for (;;) {
        const int k = accept(s, nullptr, nullptr);
        if (k < 0) continue;
        char request[4096];
        const ssize_t n = recv(k, request, sizeof request - 1, 0);
        request[n > 0 ? n : 0] = '\0';
        if (std::strstr(request, "GET /Muere ")) raise(SIGSEGV);
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send(k, answer, sizeof answer - 1, MSG_NOSIGNAL);
        close(k);
    }
}
