#pragma once
// A caller's hook run inside code that catches everything (a sender, the HTTPS client): what
// the hook raises is kept, so that it passes those catch-alls as it is.
#include <exception>
#include <functional>
#include <utility>

namespace brl {

class TbrlCapturaGancho {
public:
    // AGancho, run so that what it raises is kept and raised on; none gives none. The
    // function answered refers to this object.
    std::function<void()> Envuelve(std::function<void()> AGancho) {
        FFallo = nullptr;
        if (!AGancho) return {};
        return [this, gancho = std::move(AGancho)] {
            try {
                gancho();
            } catch (...) {
                FFallo = std::current_exception();
                throw;
            }
        };
    }
    // Raises what the hook raised, if it did.
    void Relanza() const {
        if (FFallo) std::rethrow_exception(FFallo);
    }

private:
    std::exception_ptr FFallo;
};

}  // namespace brl
