/*
 * Checks which part of a program's stderr text counts as a sanitizer's report. A table pairs each
 * text with the part expected back, and one loop runs SanitizerReport over the rows, so another
 * form of report needs a row and no new code.
 */
#include "support/OlvindraServer.h"

#include <gtest/gtest.h>

using brl::test::SanitizerReport;

TEST(SanitizerReport, FindsEachSanitizersReportAndNothingElse) {
    // In these rows the report runs from the start of the line with the first marker to the end of
    // the text: the row with ==9== loses its "Tracer caught signal 11" line. The word error alone
    // is no marker, as "error al cerrar" shows.
    struct Case {
        const char* stderrText;
        const char* report;  // "" for none
    } cases[] = {
        {"Se inici\xC3\xB3.\n=================================================================\n"
         "==4711==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 64 byte(s) in 1 object(s)\n",
         "==4711==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 64 byte(s) in 1 object(s)\n"},
        {"==12==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n    #0 0x1 in f x.cpp:3\n",
         "==12==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n    #0 0x1 in f x.cpp:3\n"},
        {"otra l\xC3\xADnea\nsrc/a.cpp:10:5: runtime error: signed integer overflow: 2147483647 + 1\n",
         "src/a.cpp:10:5: runtime error: signed integer overflow: 2147483647 + 1\n"},
        {"Tracer caught signal 11\n==9==LeakSanitizer has encountered a fatal error.\n",
         "==9==LeakSanitizer has encountered a fatal error.\n"},
        {"SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior a.cpp:1:2",
         "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior a.cpp:1:2"},
        {"Se inici\xC3\xB3.\n==================\nWARNING: ThreadSanitizer: data race (pid=7)\n  Write of size 1\n",
         "WARNING: ThreadSanitizer: data race (pid=7)\n  Write of size 1\n"},
        {"ThreadSanitizer: CHECK failed: sanitizer_deadlock_detector1.cpp:166 \"((!dd.isHeld))\"\n",
         "ThreadSanitizer: CHECK failed: sanitizer_deadlock_detector1.cpp:166 \"((!dd.isHeld))\"\n"},
        {"olvindra: el puerto 53279 est\xC3\xA1 en uso\n", ""},
        {"la detenci\xC3\xB3n excedi\xC3\xB3 su plazo; error al cerrar\n", ""},
        {"", ""},
    };
    // Compared whole, so text kept before the marker or lost after it fails the row.
    for (const auto& c : cases) EXPECT_EQ(SanitizerReport(c.stderrText), c.report) << c.stderrText;
}
