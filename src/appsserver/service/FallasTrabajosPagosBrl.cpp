#include "appsserver/service/FallasTrabajosPagosBrl.h"

#include <stdexcept>

#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/lanzador/GeneradorPagosNoBrl.h"
#include "appsserver/notify/NotificadorEmailBrl.h"
#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/db/Error.h"

namespace brl {

namespace {

// A database out of reach in the failure or in what it nests.
bool BaseInaccesible(const std::exception& e) {
    if (const auto* d = dynamic_cast<const db::DatabaseError*>(&e); d && d->Unreachable()) return true;
    const auto* n = dynamic_cast<const std::nested_exception*>(&e);
    if (!n || !n->nested_ptr()) return false;
    try {
        std::rethrow_exception(n->nested_ptr());
    } catch (const std::exception& interior) {
        return BaseInaccesible(interior);
    } catch (...) {
    }
    return false;
}

// A failure's text for the log: a database failure with the database's own text, which
// (as any text of a failure not of this system) is outside text.
std::string Causa(const std::exception& e) {
    const auto* b = dynamic_cast<const TbrlException*>(&e);
    if (b && (b->CodigoError() == 440 || b->CodigoError() == 441) && !b->Referencia().empty())
        return b->Message() + SaltoPropio() + TextoAjeno(b->Referencia());
    if (!dynamic_cast<const db::Error*>(&e) && (b || dynamic_cast<const std::runtime_error*>(&e))) return e.what();
    return TextoAjeno(e.what());
}

}  // namespace

TFallaTrabajoPagos ClasificaFallaTrabajoPagos(std::exception_ptr AFalla, bool AInterrumpido) {
    using S = TSucesoEntrega;
    try {
        std::rethrow_exception(AFalla);
    } catch (const TbrlErrorEnvioCorreo& e) {
        // With the server's reply or the library's text of it, quoted as such.
        const std::string causa = e.what();
        switch (e.Fin()) {
            case TbrlFinEnvioCorreo::SinRespuesta: return {false, S::SinRespuesta, causa};
            case TbrlFinEnvioCorreo::ReinicioTrasFinal: return {false, S::ReinicioTrasFinal, causa};
            case TbrlFinEnvioCorreo::FallaPasajera: return {false, S::FallaPasajera, causa};
            case TbrlFinEnvioCorreo::Entregado:
            case TbrlFinEnvioCorreo::FallaDefinitiva: break;
        }
        return {false, S::FallaDefinitiva, causa};
    } catch (...) {
        if (AInterrumpido) return {true, S::FallaPasajera, {}};
    }
    try {
        std::rethrow_exception(AFalla);
    } catch (const TbrlErrorExportacionPagos& e) {
        const std::string causa =
            std::string(e.what()) + (e.Errores().empty() ? "" : SaltoPropio() + "pelvaro: " + TextoAjeno(e.Errores(), TbrlFormaAjena::Lineas));
        // Only the deadline's end is olvindra's own signal (the stop's is Detencion). A run
        // that could not start (the program away, no process to be had) may start later.
        const bool pasajera =
            !e.PlazoVencido() && (!e.Iniciado() || e.Codigo() == kCodigoBaseInaccesible || e.Senal() != 0);
        return {false, pasajera ? S::FallaPasajera : S::FallaDefinitiva, causa};
    } catch (const TbrlErrorPasajero& e) {
        return {false, S::FallaPasajera,
                e.Detalle().empty() ? std::string(e.what()) : e.what() + (SaltoPropio() + e.Detalle())};
    } catch (const TbrlBaseInexistente& e) {
        return {false, S::FallaPasajera, e.what()};
    } catch (const std::exception& e) {
        return {false, BaseInaccesible(e) ? S::FallaPasajera : S::FallaDefinitiva, Causa(e)};
    } catch (...) {
    }
    return {false, S::FallaDefinitiva, "Error desconocido al enviar los pagos de nómina."};
}

}  // namespace brl
