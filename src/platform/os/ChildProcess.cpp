#include "platform/os/ChildProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

extern char** environ;

namespace brl::os {

namespace {

// Writes everything it can; a reader that went away ends the writing (EPIPE). SIGPIPE
// is blocked on this thread meanwhile and a pending one is taken back.
void WriteAll(int fd, std::string_view text) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    bool broken = false;
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            broken = errno == EPIPE;
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (broken) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

ChildOutcome RunChild(const std::string& AProgram, const std::vector<std::string>& AArgs, std::string_view AStdin,
                      std::string* AStderr) {
    ChildOutcome outcome;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        outcome.code = errno;
        return outcome;
    }
    int errFds[2] = {-1, -1};
    if (AStderr && ::pipe2(errFds, O_CLOEXEC) != 0) {
        outcome.code = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return outcome;
    }
    std::vector<std::string> storage;
    storage.reserve(AArgs.size() + 1);
    storage.push_back(AProgram);
    storage.insert(storage.end(), AArgs.begin(), AArgs.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    if (AStderr) posix_spawn_file_actions_adddup2(&actions, errFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, AProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (AStderr) ::close(errFds[1]);
    if (rc != 0) {
        ::close(fds[1]);
        if (AStderr) ::close(errFds[0]);
        outcome.code = rc;
        return outcome;
    }
    // The input is a line or two: it fits the pipe, so the child's errors cannot block it.
    WriteAll(fds[1], AStdin);
    ::close(fds[1]);
    if (AStderr) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(errFds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            AStderr->append(buf, static_cast<std::size_t>(n));
        }
        ::close(errFds[0]);
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.started = true;
            outcome.code = errno;
            return outcome;
        }
    }
    outcome.started = true;
    if (WIFEXITED(status))
        outcome.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.code = 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace brl::os
