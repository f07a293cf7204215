#pragma once
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/SemaforoBrl.h"

// An employee's turn of one kind ("APPS_CUENTA_USUARIO", "APPS_SOLICITUDES_VAC", ...) held as
// another instance's request holds it: requests sent meanwhile wait behind it, and go on
// (or give up at the end of their wait) once it is let go.
class TurnoAjeno {
public:
    TurnoAjeno(const std::filesystem::path& base, const char* clase, int empleado) {
        d_.SetDBName(base.string());
        d_.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        d_.Options().Charset = "ISO8859_1";
        d_.Open();
        turno_.SetDatabase(&d_);
        turno_.GetSemaforoObjeto(clase, empleado);
    }
    // Waits until `n` statements of other attachments wait for a semaphore (each waits
    // ten seconds at most; on a loaded machine the last may come well after the first).
    // A look at the monitoring tables has every attachment of the database, in every
    // process, write out its state. Looked at every 20 ms on a loaded machine, some
    // requests reached the turn only once others had given up their ten seconds; a look
    // every quarter of a second leaves the others' work its time.
    bool EsperanOtros(int n) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < fin) {
            brl::TbrlDATransaction t;  // each its own snapshot of the monitoring tables
            t.SetDefaultDatabase(&d_);
            t.StartTransaction();
            brl::TbrlDAQuery q;
            q.SetDatabase(&d_);
            q.SetTransaction(&t);
            q.SQL().SetText("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                            "AND MON$STATE = 1 AND MON$SQL_TEXT CONTAINING 'SEMAFOROS'");
            q.Open();
            const int esperan = q.Fields(0).AsInteger();
            q.Close();
            t.Commit();
            if (esperan >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }
    void Suelta() { turno_.RelSemaforos(); }

private:
    brl::TbrlDADatabase d_;
    brl::TbrlSemaforo turno_;
};
