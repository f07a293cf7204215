// pelvaro-en-motor: a payroll run that sits inside the embedded engine on the company
// database until it is killed: attached, in a transaction, ignoring SIGTERM, and holding
// the mutex of that database's lock table, as a run does for a moment each time it takes
// or lets go a lock (the moment a kill may meet). Installed as "pelvaro" in a folder of
// its own; pelvaro-en-motor.conf beside it names the database ("base=PATH") and a file
// made once the mutex is held ("listo=PATH"). It takes the arguments and standard input
// of an export: argument 3 is the user, 4 is "-" and the password comes on standard input.
//
// The lock table is the file fb_lock_<the database file's device and inode, 8 bytes each,
// least significant first, in hexadecimal> in FIREBIRD_LOCK; its header begins with the
// type (0xFF for a lock table) and holds a process-shared mutex at byte 16. What is there
// is checked before it is taken.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMutex = 16;

int Falla(const std::string& texto) {
    std::cerr << "pelvaro-en-motor: " << texto << std::endl;
    return 3;
}

std::string Hex(std::uint64_t v) {
    std::string r;
    char b[3];
    for (int i = 0; i < 8; ++i, v >>= 8) {
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(v & 0xff));
        r += b;
    }
    return r;
}

std::map<std::string, std::string> Ajustes(const fs::path& archivo) {
    std::map<std::string, std::string> r;
    std::ifstream in(archivo);
    for (std::string l; std::getline(in, l);)
        if (const auto igual = l.find('='); igual != std::string::npos) r[l.substr(0, igual)] = l.substr(igual + 1);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const auto ajustes = Ajustes(fs::path(argv[0]).parent_path() / "pelvaro-en-motor.conf");
    if (argc < 5 || !ajustes.count("base") || !ajustes.count("listo")) return Falla("faltan argumentos o ajustes");
    std::string clave;
    if (std::string(argv[4]) == "-") std::getline(std::cin, clave);

    brl::db::Connection c;
    c.SetDatabase(ajustes.at("base"));
    c.Params() = {std::string("user_name=") + argv[3], "password=" + clave};
    brl::db::Transaction t;
    brl::db::Query q;
    try {
        c.Open();
        t.SetDefaultConnection(&c);
        t.StartTransaction();
        q.SetConnection(&c);
        q.SetTransaction(&t);
        q.SQL().SetText("SELECT COUNT(*) FROM RDB$RELATIONS");
        q.Open();
    } catch (const std::exception& e) {
        return Falla(e.what());
    }
    ::signal(SIGTERM, SIG_IGN);

    struct stat st {};
    if (::stat(ajustes.at("base").c_str(), &st) != 0) return Falla("no existe " + ajustes.at("base"));
    const char* carpeta = std::getenv("FIREBIRD_LOCK");
    const fs::path tabla = fs::path(carpeta && *carpeta ? carpeta : "/tmp/firebird") /
                           ("fb_lock_" + Hex(st.st_dev) + Hex(st.st_ino));
    const int fd = ::open(tabla.c_str(), O_RDWR);
    if (fd < 0) return Falla("no se abrió " + tabla.string() + ": " + std::strerror(errno));
    void* p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return Falla("no se mapeó " + tabla.string());
    auto* inicio = static_cast<unsigned char*>(p);
    pthread_mutex_t* mutex = reinterpret_cast<pthread_mutex_t*>(inicio + kMutex);
    // The header's type, and a mutex of glibc's shared between processes (its kind's bit 7).
    if (inicio[0] != 0xFF || (mutex->__data.__kind & 0x80) == 0)
        return Falla("la cabecera de " + tabla.string() + " no es la de una tabla de bloqueos");
    if (::pthread_mutex_lock(mutex) != 0) return Falla("no se tomó el mutex");
    std::ofstream(ajustes.at("listo")) << ::getpid() << "\n";
    for (;;) ::pause();
}
