// The embedded Firebird engine finds its ICU library by trying a couple of hundred
// versioned names ("libicuuc.so.4_19", "libicuuc.so.419", ...) until one loads. Every
// failed dlopen maps and unmaps the loader's cache, and the unmapping flushes the
// TLB on every CPU: the search alone costs this short-lived program most of its
// start-up. Here a bare ICU name with no file in any folder the loader searches fails
// at once (through a path, so dlerror() still tells why); any other name, and an ICU
// name with a file there, goes to the loader unchanged. The executable exports this
// symbol.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using DlopenFn = void* (*)(const char*, int);

DlopenFn Real() {
    static DlopenFn f = reinterpret_cast<DlopenFn>(dlsym(RTLD_NEXT, "dlopen"));
    return f;
}

void Agrega(std::vector<std::string>& v, std::string d) {
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (d.empty() || d[0] != '/') return;
    for (const auto& x : v)
        if (x == d) return;
    v.push_back(std::move(d));
}

// The folders of /etc/ld.so.conf and the files it includes (one level of
// "include" patterns ending in "*.conf" under one folder, as distributions write it).
void CarpetasLdSoConf(const std::string& archivo, std::vector<std::string>& v, int nivel = 0) {
    std::ifstream f(archivo);
    for (std::string l; std::getline(f, l);) {
        if (auto h = l.find('#'); h != std::string::npos) l.erase(h);
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.pop_back();
        std::size_t i = l.find_first_not_of(" \t");
        if (i == std::string::npos) continue;
        l.erase(0, i);
        if (l.rfind("include", 0) == 0 && nivel == 0) {
            std::string patron = l.substr(7);
            patron.erase(0, patron.find_first_not_of(" \t"));
            const std::size_t barra = patron.rfind('/');
            if (barra == std::string::npos || patron.compare(barra + 1, std::string::npos, "*.conf") != 0) continue;
            const std::string dir = patron.substr(0, barra);
            std::vector<std::string> nombres;
            // Names of the folder's *.conf files, in order (the loader's order).
            if (auto* d = ::opendir(dir.c_str())) {
                while (auto* e = ::readdir(d)) {
                    std::string n = e->d_name;
                    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".conf") == 0) nombres.push_back(n);
                }
                ::closedir(d);
            }
            std::sort(nombres.begin(), nombres.end());
            for (const auto& n : nombres) CarpetasLdSoConf(dir + "/" + n, v, nivel + 1);
        } else if (l[0] == '/') {
            Agrega(v, l);
        }
    }
}

int AgregaCargada(struct dl_phdr_info* info, size_t, void* p) {
    const char* n = info->dlpi_name;
    if (n && n[0] == '/')
        if (const char* b = std::strrchr(n, '/'); b && b != n)
            Agrega(*static_cast<std::vector<std::string>*>(p), std::string(n, b));
    return 0;
}

// Where the loader may find a bare name: LD_LIBRARY_PATH, the folders of the
// libraries already loaded, ld.so.conf's folders and the standard ones.
std::vector<std::string> Carpetas() {
    std::vector<std::string> v;
    {
        if (const char* p = std::getenv("LD_LIBRARY_PATH")) {
            std::string s = p;
            for (std::size_t a = 0;;) {
                std::size_t b = s.find_first_of(":;", a);
                Agrega(v, s.substr(a, b == std::string::npos ? std::string::npos : b - a));
                if (b == std::string::npos) break;
                a = b + 1;
            }
        }
        dl_iterate_phdr(AgregaCargada, &v);
        CarpetasLdSoConf("/etc/ld.so.conf", v);
        for (const char* d : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib",
                              "/usr/lib"})
            Agrega(v, d);
    }
    return v;
}

// The ICU files of those folders, read once.
struct ArchivosIcu {
    std::set<std::string> nombres;
    std::string primera;  // a folder for the failing path
};

const ArchivosIcu& Icu() {
    static std::once_flag una;
    static ArchivosIcu a;
    std::call_once(una, [] {
        const auto carpetas = Carpetas();
        a.primera = carpetas.empty() ? std::string("/usr/lib") : carpetas.front();
        for (const auto& c : carpetas)
            if (auto* d = ::opendir(c.c_str())) {
                while (auto* e = ::readdir(d))
                    if (std::strncmp(e->d_name, "libicu", 6) == 0) a.nombres.insert(e->d_name);
                ::closedir(d);
            }
    });
    return a;
}

bool EsNombreIcu(const char* f) {
    return f && !std::strchr(f, '/') && (std::strncmp(f, "libicuuc.so.", 12) == 0 || std::strncmp(f, "libicui18n.so.", 14) == 0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    DlopenFn real = Real();
    if (!real) return nullptr;
    if (!EsNombreIcu(file)) return real(file, mode);
    const ArchivosIcu& icu = Icu();
    if (icu.nombres.count(file)) return real(file, mode);
    // No such file: the loader fails on the path without searching.
    return real((icu.primera + "/" + file).c_str(), mode);
}
