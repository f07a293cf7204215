#pragma once
// "--help" (or "-h") anywhere on a bench's command line: its usage on standard output,
// and the bench runs nothing.
#include <cstdio>
#include <cstring>

namespace brl::bench {

// True when the usage was asked for (and printed).
inline bool PideUso(int argc, char** argv, const char* AUso) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(AUso, stdout);
            return true;
        }
    return false;
}

}  // namespace brl::bench
