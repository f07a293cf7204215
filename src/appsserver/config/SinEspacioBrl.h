#pragma once
// A write the database refused for lack of room on its disk: one line in the server log
// (or, where that disk is the log's too, on standard error) naming where it happened and
// the engine's text, whether the failure ends the route or the route goes on without it.
#include <exception>
#include <functional>
#include <string>

namespace brl {

class TbrlSinEspacio {
public:
    // While it lives, the lines of its thread name the place it gives (such as "la ruta
    // ... de la empresa ... de la conexión ...", its values escaped); "una ruta" without one.
    class TLugar {
    public:
        explicit TLugar(std::function<std::string()> ALugar);
        ~TLugar();
        TLugar(const TLugar&) = delete;
        TLugar& operator=(const TLugar&) = delete;

    private:
        std::function<std::string()> FLugar;
        const TLugar* FAnterior;
        friend class TbrlSinEspacio;
    };

    // Writes the line when the failure, or one nested in it, is such a refused write;
    // whether it was.
    static bool Registra(const std::exception& AFalla);
};

}  // namespace brl
