#pragma once
// Loads libtirquel.so with dlopen and resolves its five entry points, as an
// outside formula evaluator does.
#include <filesystem>
#include <string>

#include "formulabridge/TirquelBrl.h"

namespace brl::test {

// Path of the built libtirquel.so.
std::filesystem::path TirquelLibraryPath();

class TirquelHost {
public:
    // Opens the library at `path` (an already loaded copy is shared).
    explicit TirquelHost(const std::filesystem::path& path);
    ~TirquelHost();
    TirquelHost(const TirquelHost&) = delete;
    TirquelHost& operator=(const TirquelHost&) = delete;

    decltype(&::SetCallbacks) SetCallbacks = nullptr;
    decltype(&::V) V = nullptr;
    decltype(&::C) C = nullptr;
    decltype(&::P) P = nullptr;
    decltype(&::VarsNo_DescUltErr) VarsNo_DescUltErr = nullptr;

    // Fetches the last error; empty when the provider reports none.
    bool UltimoError(std::string& texto);

private:
    void* handle_ = nullptr;
};

}  // namespace brl::test
