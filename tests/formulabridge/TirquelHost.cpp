/*
 * Loads the shared library at run time and binds its exported functions to members that callers
 * use like plain functions. Construction either resolves all five or throws, so a finished host
 * has no null entry point; the pointers hold only while the host lives.
 */
#include "formulabridge/TirquelHost.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace brl::test {

std::filesystem::path TirquelLibraryPath() { return BRL_TIRQUEL_PATH; }

namespace {

template <typename F>
void Resolve(void* handle, const char* name, F& fn)
{
    void* sym = dlsym(handle, name);
    if (!sym)
        throw std::runtime_error(std::string("libtirquel.so has no ") + name);
    fn = reinterpret_cast<F>(sym);
}

}  // namespace

TirquelHost::TirquelHost(const std::filesystem::path& path)
{
    // RTLD_LOCAL keeps names as short as V or C from satisfying symbol lookups of libraries loaded
    // later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(std::string("dlopen: ") + dlerror());
    Resolve(handle_, "SetCallbacks", SetCallbacks);
    Resolve(handle_, "V", V);
    Resolve(handle_, "C", C);
    Resolve(handle_, "P", P);
    Resolve(handle_, "VarsNo_DescUltErr", VarsNo_DescUltErr);
}

TirquelHost::~TirquelHost()
{
    if (handle_)
        dlclose(handle_);
}

bool TirquelHost::UltimoError(std::string& texto)
{
    std::vector<char> buffer(TIRQUEL_MAX_ERROR + 16, '\x7f');
    bool ok = VarsNo_DescUltErr(buffer.data());
    // The bounded scan stays inside the buffer even without a terminator.
    texto.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return ok;
}

}  // namespace brl::test
