#pragma once
// "--help" (or "-h") anywhere on a bench's command line: its usage on standard output,
// and the bench runs nothing. BRL_BENCH_SMOKE=1 in the environment: small sizes (a run of
// seconds that only shows the bench works); sizes given on the command line still hold.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brl::bench {

// True when the usage was asked for (and printed).
inline bool PideUso(int argc, char** argv, const char* AUso) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(AUso, stdout);
            std::fputs("  BRL_BENCH_SMOKE=1: tamaños pequeños, unos segundos (solo muestra que corre)\n", stdout);
            return true;
        }
    return false;
}

// True under BRL_BENCH_SMOKE=1 (any value but empty or "0").
inline bool Breve() {
    const char* v = std::getenv("BRL_BENCH_SMOKE");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// The full size, or the small one under BRL_BENCH_SMOKE.
template <typename T>
T Talla(T ACompleta, T ABreve) {
    return Breve() ? ABreve : ACompleta;
}

}  // namespace brl::bench
