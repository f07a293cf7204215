/*
 * Looks for a database error of lack of room in a failure or the exceptions nested in it, and logs
 * it with the engine's text and the place where it happened. The place comes from a stack of
 * TLugar objects kept per thread and linked through FAnterior, with tLugar at its top; its
 * function is called only once such an error is found.
 */
#include "appsserver/config/SinEspacioBrl.h"

#include <optional>

#include "appsserver/config/LogOlvindraBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/db/Error.h"

namespace brl {

namespace {

thread_local const TbrlSinEspacio::TLugar* tLugar = nullptr;

// The engine's text when the failure, or one nested in it, is a refused write for lack of room.
std::optional<std::string> TextoSinEspacio(const std::exception& e) {
    if (const auto* d = dynamic_cast<const db::DatabaseError*>(&e); d && d->NoSpace()) return std::string(d->what());
    try {
        // Returns quietly when e carries no nested exception, and the search then ends in nullopt.
        std::rethrow_if_nested(e);
    } catch (const std::exception& anidada) {
        return TextoSinEspacio(anidada);
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

TbrlSinEspacio::TLugar::TLugar(std::function<std::string()> ALugar) : FLugar(std::move(ALugar)), FAnterior(tLugar) {
    tLugar = this;
}

// Puts back the enclosing place, so nested places have to end in reverse order on the thread that
// made them.
TbrlSinEspacio::TLugar::~TLugar() { tLugar = FAnterior; }

bool TbrlSinEspacio::Registra(const std::exception& AFalla) {
    const std::optional<std::string> texto = TextoSinEspacio(AFalla);
    if (!texto) return false;
    const std::string lugar = tLugar ? tLugar->FLugar() : "una ruta";
    TbrlLogOlvindra::RegistrarEnLog("Sin espacio en disco: la base de datos no guardó lo que pidió " + lugar +
                                    "; el motor de la base de datos dijo: " +
                                    TextoAjeno(*texto));
    return true;
}

}  // namespace brl
