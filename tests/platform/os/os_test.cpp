#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/os/ChildProcess.h"
#include "platform/os/DateTime.h"
#include "platform/os/Encoding.h"

using namespace brl;
using namespace brl::os;

TEST(Encoding, Latin1AndAnsiRoundTrips) {
    EXPECT_EQ(Utf8ToLatin1("ñÁ"), std::string("\xF1\xC1"));
    EXPECT_EQ(Latin1ToUtf8("\xF1\xC1"), "ñÁ");
    EXPECT_EQ(Utf8ToLatin1("€"), "?");
    EXPECT_EQ(Utf8ToAnsi("€ñ"), std::string("\x80\xF1"));
    EXPECT_EQ(AnsiToUtf8("\x80\x96"), "€–");
}

TEST(Encoding, RawBytesAreOneCharacterPerByte) {
    // The bytes of "ñ" in UTF-8 read raw are two characters, U+00C3 and U+00B1.
    std::string raw = BytesToRawText("\xC3\xB1");
    EXPECT_EQ(Utf8ToUtf16(raw).size(), 2u);
    EXPECT_EQ(raw, "Ã±");
    // Only the low byte of a character above U+00FF is kept.
    EXPECT_EQ(RawTextToBytes("\xC4\x80"), std::string(1, '\0'));  // U+0100
}

TEST(Encoding, Utf16SurrogatesAndInvalidInput) {
    std::u16string u = Utf8ToUtf16("a\xF0\x9F\x98\x80");  // U+1F600
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(u[1], 0xD83D);
    EXPECT_EQ(Utf16ToUtf8(u), "a\xF0\x9F\x98\x80");
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));  // overlong
    EXPECT_TRUE(IsValidUtf8("ñandú"));
    EXPECT_EQ(Utf8ToCodePoints("\xFFx"), std::u32string(U"\uFFFDx"));
}

TEST(Encoding, CaseAndTrim) {
    EXPECT_EQ(ToUpperText("peña"), "PEÑA");
    EXPECT_TRUE(SameTextNoCase("Ánimo", "ÁNIMO"));
    EXPECT_EQ(Trim("  a b \t"), "a b");
}

TEST(DateTime, SerialMatchesDelphiEpoch) {
    EXPECT_EQ(TDateTime::FromDate(1899, 12, 30).Serial(), 0.0);
    EXPECT_EQ(TDateTime::FromDate(1900, 1, 1).Serial(), 2.0);
    EXPECT_EQ(TDateTime::FromDate(2024, 2, 29).Serial(), 45351.0);
    TDateTime t = TDateTime::FromDateTime(2024, 2, 29, 18, 30, 15);
    EXPECT_EQ(t.DateTimeText(), "29/02/2024 18:30:15");
    EXPECT_EQ(t.DayOfWeek(), 5);  // Thursday
    EXPECT_EQ(t.DayOfTheWeek(), 4);
    EXPECT_EQ(t.Format("d 'de' mmmm 'de' yyyy"), "29 de febrero de 2024");
}

TEST(DateTime, ParseAndArithmetic) {
    struct Case {
        const char* text;
        bool ok;
        const char* back;
    } cases[] = {
        {"01/02/2025", true, "01/02/2025 00:00:00"},
        {"1/2/2025 09:05", true, "01/02/2025 09:05:00"},
        {"31/02/2025", false, ""},
        {"2025-01-01", false, ""},
        {"12/12/2025 25:00", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        auto d = TDateTime::ParseDate(c.text);
        EXPECT_EQ(d.has_value(), c.ok) << c.text;
        if (d) {
            EXPECT_EQ(d->DateTimeText(), c.back) << c.text;
        }
    }
    EXPECT_EQ(TDateTime::FromDate(2024, 1, 31).AddMonths(1).DateText(), "29/02/2024");
    EXPECT_EQ(TDateTime::FromDateTime(2024, 1, 1, 23, 59, 50).AddSeconds(20).DateTimeText(), "02/01/2024 00:00:10");
    EXPECT_EQ(TDateTime::ParseIso("2024-05-06T07:08:09")->IsoText(), "2024-05-06T07:08:09");
}

// A child's standard errors are kept up to kChildErrorsKept and drained beyond it; the
// child never waits on a full pipe (not even one that writes errors before it reads a
// large input) and its exit code is read.
TEST(ChildProcess, ErrorsAreKeptUpToTheirBound) {
    const std::string input(1 << 20, 'i');
    struct Case {
        const char* name;
        std::string script, input;
        std::string kept;  // empty: kChildErrorsKept NUL bytes
        bool cut;
        int code;
    } cases[] = {
        {"a few lines", "echo uno >&2; echo dos >&2; exit 3", "", "uno\ndos\n", false, 3},
        {"exactly the bound", "head -c 16384 /dev/zero >&2", "", "", false, 0},
        {"50 MB", "head -c 50000000 /dev/zero >&2; exit 5", "", "", true, 5},
        {"50 MB before reading 1 MiB of input",
         "head -c 50000000 /dev/zero >&2; test \"$(wc -c)\" -eq 1048576 && exit 6", input, "", true, 6},
        {"input never read", "head -c 20000 /dev/zero >&2; exit 7", input, "", true, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors = "antes:";
        ChildOutcome r = RunChild("/bin/sh", {"-c", c.script}, c.input, &errors);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.errorsCut, c.cut);
        const std::string expected = "antes:" + (c.kept.empty() ? std::string(kChildErrorsKept, '\0') : c.kept);
        EXPECT_EQ(errors.size(), expected.size());
        EXPECT_TRUE(errors == expected) << errors.substr(0, 100);
    }
}

// A child starts with nothing blocked or ignored, whatever the caller blocks (a service
// blocks its stop signals on every thread) or ignores, so that it can be stopped.
TEST(ChildProcess, AChildStartsWithTheUsualSignals) {
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &old);
    void (*pipeBefore)(int) = signal(SIGPIPE, SIG_IGN);
    std::string errors;
    ChildOutcome masks = RunChild("/bin/sh", {"-c", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status >&2"}, {}, &errors);
    ChildOutcome stopped = RunChild("/bin/sh", {"-c", "kill -TERM $$; exit 0"});
    signal(SIGPIPE, pipeBefore);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(masks.code, 0);
    // "SigBlk:\t<hex>\nSigIgn:\t<hex>\n", bit n - 1 for signal n.
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    ASSERT_EQ(std::sscanf(errors.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << errors;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        EXPECT_EQ(blocked >> (sig - 1) & 1, 0u) << sig;
        EXPECT_EQ(ignored >> (sig - 1) & 1, 0u) << sig;
    }
    EXPECT_EQ(stopped.code, 128 + SIGTERM);
}

// Past its deadline a child is ended: SIGTERM first, SIGKILL when it ignores that; one
// that ends in time is not touched, and an ended child's leftover holding its errors
// open is not waited for past the deadline.
TEST(ChildProcess, AChildPastItsDeadlineIsEnded) {
    char folder[] = "/tmp/brl-deadline-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string leftover = std::string(folder) + "/leftover";
    using std::chrono::seconds;
    struct Case {
        const char* name;
        std::string script;  // $0: where a leftover writes its pid
        std::chrono::milliseconds deadline;
        bool withErrors;
        bool timedOut;
        int code;
        std::string errors;
    } cases[] = {
        {"ends by itself", "echo listo >&2; exit 4", seconds(10), true, false, 4, "listo\n"},
        {"ends on SIGTERM", "echo empieza >&2; exec sleep 60", seconds(2), true, true, 128 + SIGTERM, "empieza\n"},
        {"ignores SIGTERM", "trap '' TERM; echo terco >&2; while :; do sleep 1; done", seconds(2), true, true,
         128 + SIGKILL, "terco\n"},
        {"ignores SIGTERM, errors not kept", "trap '' TERM; while :; do sleep 1; done", seconds(2), false, true,
         128 + SIGKILL, ""},
        {"its leftover holds the pipe", "sleep 30 >&2 & echo $! > \"$0\"; echo fin >&2; exit 0", seconds(3), true,
         false, 0, "fin\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors;
        ChildOutcome r = RunChild("/bin/bash", {"-c", c.script, leftover}, "entrada\n", c.withErrors ? &errors : nullptr,
                                  std::chrono::steady_clock::now() + c.deadline);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(errors, c.errors);
    }
    // The leftover was not waited for: it still runs, and goes now.
    pid_t pid = 0;
    if (FILE* f = std::fopen(leftover.c_str(), "r")) {
        if (std::fscanf(f, "%d", &pid) != 1) pid = 0;
        std::fclose(f);
    }
    EXPECT_GT(pid, 0);
    if (pid > 0) {
        EXPECT_EQ(kill(pid, SIGTERM), 0);
    }
    std::filesystem::remove_all(folder);
}

// A watch ends the child its thread runs, from another thread, and refuses later ones.
TEST(ChildProcess, AWatchEndsTheChildOfItsThread) {
    char folder[] = "/tmp/brl-watch-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string ready = std::string(folder) + "/ready";
    ChildWatch watch;
    ChildOutcome first, second;
    bool interrupted = false;
    std::thread runner([&] {
        ChildWatch::Scope scope(watch);
        first = RunChild("/bin/sh", {"-c", "touch \"$0\"; exec sleep 60", ready});
        interrupted = watch.Interrupted();
        second = RunChild("/bin/true", {});
    });
    for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    watch.Terminate();
    runner.join();
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(first.started);
    EXPECT_EQ(first.code, 128 + SIGTERM);
    EXPECT_TRUE(interrupted);
    EXPECT_FALSE(second.started);
    EXPECT_EQ(second.code, ECANCELED);
    // Another thread's children are not the watch's.
    EXPECT_EQ(RunChild("/bin/true", {}).code, 0);
}
