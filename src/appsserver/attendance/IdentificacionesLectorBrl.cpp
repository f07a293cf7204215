/*
 * Shares out the identifications of one reader among the requests waiting at it, the longest
 * waiting first. Entra gives each wait a rising order number in the reader's queue. Waits report
 * what they hear through Recibe, which may hand it to another wait, so each must ask Numero or
 * Contenido whether something is now its own. A holder whose claim fails calls Devuelve to queue
 * again, and Sale ends the wait. All reader state is guarded by the one FMutex.
 */
#include "appsserver/attendance/IdentificacionesLectorBrl.h"

#include <algorithm>

namespace brl {

TbrlIdentificacionesLector& TbrlIdentificacionesLector::Proceso() {
    // Never freed: a request still waiting at the end of the process holds a turn.
    static TbrlIdentificacionesLector* p = new TbrlIdentificacionesLector;
    return *p;
}

TbrlIdentificacionesLector::TTurno::TTurno(TTurno&& o) noexcept
    : FDueno(o.FDueno), FLector(std::move(o.FLector)), FOrden(o.FOrden) {
    // Without an owner the moved-from turn does nothing in Sale, so the wait is not removed twice.
    o.FDueno = nullptr;
}

TbrlIdentificacionesLector::TTurno& TbrlIdentificacionesLector::TTurno::operator=(TTurno&& o) noexcept {
    if (this != &o) {
        Sale();
        FDueno = o.FDueno;
        FLector = std::move(o.FLector);
        FOrden = o.FOrden;
        o.FDueno = nullptr;
    }
    return *this;
}

void TbrlIdentificacionesLector::TTurno::Recibe(const std::string& aContenido, int aNumero) {
    if (FDueno) FDueno->Recibe(*FLector, FOrden, aContenido, aNumero);
}

std::optional<int> TbrlIdentificacionesLector::TTurno::Numero() const {
    if (!FDueno) return std::nullopt;
    auto e = FDueno->Entregada(*FLector, FOrden);
    return e ? std::optional<int>(e->first) : std::nullopt;
}

std::optional<std::string> TbrlIdentificacionesLector::TTurno::Contenido() const {
    if (!FDueno) return std::nullopt;
    auto e = FDueno->Entregada(*FLector, FOrden);
    return e ? std::optional<std::string>(std::move(e->second)) : std::nullopt;
}

void TbrlIdentificacionesLector::TTurno::Devuelve() {
    if (FDueno) FDueno->Devuelve(*FLector, FOrden);
}

void TbrlIdentificacionesLector::TTurno::Sale() noexcept {
    if (FDueno) FDueno->Sale(FLector, FOrden);
    FDueno = nullptr;
    FLector.reset();
}

TbrlIdentificacionesLector::TTurno TbrlIdentificacionesLector::Entra(const std::string& aLector) {
    std::lock_guard lock(FMutex);
    std::shared_ptr<TLector>& l = FLectores[aLector];
    if (!l) l = std::make_shared<TLector>();
    const uint64_t orden = l->Siguiente++;
    l->EnFila.push_back(orden);
    return TTurno(this, l, orden);
}

// Several waits may report one identification, but it is handed out once. With waits 4 and 5
// queued, 5 reports X: 4 receives it and the entry notes reporter 5 and last order 5. When 4
// reports X it is taken as the same one. If 5 reports X again, its order is already noted, so this
// is a new identification and goes to 5. A wait 6 that enters later is past the last order, so its
// X is new as well.
void TbrlIdentificacionesLector::Recibe(TLector& l, uint64_t aOrden, const std::string& aContenido, int aNumero) {
    std::lock_guard lock(FMutex);
    const bool enFila = std::find(l.EnFila.begin(), l.EnFila.end(), aOrden) != l.EnFila.end();
    if (!enFila && !l.Numeros.count(aOrden)) return;
    // The same identification as one handed out, if this wait may have had it and has
    // not reported it yet.
    for (TEntregada& e : l.Entregadas)
        if (e.Contenido == aContenido && aOrden <= e.UltimoOrden && e.Reportaron.insert(aOrden).second) return;
    if (l.EnFila.empty()) {
        // Kept for a holder whose claim may fail; for nobody when no wait holds one.
        if (!l.Numeros.empty()) {
            l.Pendientes.emplace_back(aNumero, aContenido);
            l.Entregadas.push_back({aContenido, {aOrden}, l.Siguiente - 1});
        }
        return;
    }
    const uint64_t primero = l.EnFila.front();
    l.EnFila.pop_front();
    l.Numeros[primero] = {aNumero, aContenido};
    l.Entregadas.push_back({aContenido, {aOrden}, l.Siguiente - 1});
    Olvida(l);
}

std::optional<std::pair<int, std::string>> TbrlIdentificacionesLector::Entregada(const TLector& l,
                                                                                 uint64_t aOrden) const {
    std::lock_guard lock(FMutex);
    auto i = l.Numeros.find(aOrden);
    if (i == l.Numeros.end()) return std::nullopt;
    return i->second;
}

void TbrlIdentificacionesLector::Devuelve(TLector& l, uint64_t aOrden) {
    std::lock_guard lock(FMutex);
    // A wait that holds nothing is left as it is, so a second call cannot queue it twice.
    if (!l.Numeros.erase(aOrden)) return;
    // Inserting by order gives the wait its old place back: 4 returning to a queue of 5 and 6
    // makes 4, 5, 6. The queue must stay sorted, as Olvida takes its front for the smallest order.
    l.EnFila.insert(std::lower_bound(l.EnFila.begin(), l.EnFila.end(), aOrden), aOrden);
    if (l.Pendientes.empty()) return;
    // What came meanwhile goes to the longest waiting, as it would have when it came.
    const uint64_t primero = l.EnFila.front();
    l.EnFila.pop_front();
    l.Numeros[primero] = std::move(l.Pendientes.front());
    l.Pendientes.pop_front();
}

void TbrlIdentificacionesLector::Sale(const std::shared_ptr<TLector>& l, uint64_t aOrden) noexcept {
    std::lock_guard lock(FMutex);
    auto i = std::find(l->EnFila.begin(), l->EnFila.end(), aOrden);
    if (i != l->EnFila.end()) l->EnFila.erase(i);
    l->Numeros.erase(aOrden);
    // Pending identifications are kept only for holders that may come back to the queue; with the
    // last holder gone they must not reach a later wait.
    if (l->Numeros.empty()) l->Pendientes.clear();
    Olvida(*l);
    // The reader's entry goes once no wait is queued or holding, so the map does not grow with
    // every reader name seen. The search is by pointer because a turn does not keep the name, and
    // the turn's own shared_ptr keeps the state alive through the erase.
    if (!l->EnFila.empty() || !l->Numeros.empty()) return;
    for (auto j = FLectores.begin(); j != FLectores.end(); ++j)
        if (j->second == l) {
            FLectores.erase(j);
            break;
        }
}

// Drops handed-out entries that no present wait can match: those whose last order is below the
// smallest one still queued or holding. Orders only grow, so the entries are sorted by UltimoOrden
// and the loop may stop at the first one to keep. With no waits left, the limit is Siguiente and
// all of them go.
void TbrlIdentificacionesLector::Olvida(TLector& l) {
    uint64_t menor = l.Siguiente;
    if (!l.EnFila.empty()) menor = std::min(menor, l.EnFila.front());
    if (!l.Numeros.empty()) menor = std::min(menor, l.Numeros.begin()->first);
    while (!l.Entregadas.empty() && l.Entregadas.front().UltimoOrden < menor) l.Entregadas.pop_front();
}

}  // namespace brl
