// A thread-local block as large as the Firebird engine's (40 bytes), reached through
// __tls_get_addr as any module's that is loaded with dlopen.
__thread char bloque[40];

extern "C" char* BloqueDelHilo() { return bloque; }
