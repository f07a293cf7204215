#pragma once
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/SemaforoBrl.h"
#include "support/FbSql.h"

// An employee's turn of one kind ("APPS_CUENTA_USUARIO", "APPS_SOLICITUDES_VAC", ...) held as
// another instance's request holds it: requests sent meanwhile wait behind it, and go on
// (or give up at the end of their wait) once it is let go.
class TurnoAjeno {
public:
    TurnoAjeno(const std::filesystem::path& base, const char* clase, int empleado) {
        brl::test::OpenAsSysdba(d_, base);
        brl::test::OpenAsSysdba(m_, base);
        titular_ = brl::test::SqlValue(d_, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        turno_.SetDatabase(&d_);
        turno_.GetSemaforoObjeto(clase, empleado);
    }
    // Waits until `n` statements of other attachments wait for a semaphore (each waits
    // ten seconds at most; on a loaded machine the last may come well after the first).
    // The monitoring tables are read on a connection of their own, every quarter of a
    // second: the one that holds the turn stays idle, as another instance's would. Read
    // on it every 20 ms, the server's new connections met the turn only after the others
    // had given up, or stayed stuck in the engine until it was let go. On a loaded
    // machine a read itself can take long: the next waits twice as long as it took.
    bool EsperanOtros(int n) {
        using reloj = std::chrono::steady_clock;
        const auto fin = reloj::now() + std::chrono::seconds(60);
        while (reloj::now() < fin) {
            const auto antes = reloj::now();
            // Each read in a transaction of its own: a fresh look at the monitoring tables.
            const std::string esperan = brl::test::SqlValue(
                m_, "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID NOT IN (CURRENT_CONNECTION, " +
                        titular_ + ") AND MON$STATE = 1 AND MON$SQL_TEXT CONTAINING 'SEMAFOROS'");
            visto_ = std::max(visto_, std::stoi(esperan));
            if (std::stoi(esperan) >= n) return true;
            std::this_thread::sleep_for(std::max<reloj::duration>(std::chrono::milliseconds(250),
                                                                  2 * (reloj::now() - antes)));
        }
        return false;
    }
    // The most statements seen waiting at once by EsperanOtros.
    int Visto() const { return visto_; }
    void Suelta() { turno_.RelSemaforos(); }

private:
    brl::TbrlDADatabase d_;  // holds the turn
    brl::TbrlDADatabase m_;  // reads the monitoring tables
    brl::TbrlSemaforo turno_;
    std::string titular_;  // the attachment id of d_
    int visto_ = 0;
};
