#pragma once
// One kind of work of one employee at a time, across every apps-server instance and
// every process over the same company database: the lock semaphore
// "@" + kind + "-" + EMPLEADO_ID of table SEMAFOROS, held by a transaction of its own on
// the request's connection, which waits up to 10 seconds for it. Take it before the
// checks a write relies on and let it go once that write is committed or rolled back:
// the next holder's read-committed checks then see what the first one stored.
//
//   TbrlBloqueoEmpleado turno(TbrlBloqueoEmpleado::Asistencia);
//   turno.Toma(transaccion->GetDefaultDatabase(), empleadoId);
//   ... checks, writes, commit ...
//   turno.Libera();  // or the destructor
#include <memory>
#include <string>

namespace brl {

class TbrlDADatabase;
class TbrlSemaforo;

class TbrlBloqueoEmpleado {
public:
    struct TTrabajo {
        const char* Semaforo;  // the kind in the semaphore's name
        const char* Ocupado;   // the refusal when the turn does not come in time
    };
    static const TTrabajo SolicitudesVacaciones;
    static const TTrabajo Asistencia;
    static const TTrabajo CuentaUsuario;

    explicit TbrlBloqueoEmpleado(const TTrabajo& aTrabajo);
    ~TbrlBloqueoEmpleado();
    TbrlBloqueoEmpleado(const TbrlBloqueoEmpleado&) = delete;
    TbrlBloqueoEmpleado& operator=(const TbrlBloqueoEmpleado&) = delete;

    // Waits for the employee's turn on the connection. Another holder that keeps it past
    // the wait gives TbrlException 400 with the kind's refusal; any other failure is
    // logged with its cause and raised as the persistors' mapping gives it (a database
    // failure 440 or 441, the rest unchanged). Taking the turn it already holds changes
    // nothing; the turn of another employee is let go first.
    void Toma(TbrlDADatabase* aDatabase, int aEmpleadoId);
    // Lets the turn go (nothing when none is held).
    void Libera() noexcept;
    bool Tomado() const { return FTomado; }
    int EmpleadoId() const { return FEmpleadoId; }

private:
    const TTrabajo& FTrabajo;
    std::unique_ptr<TbrlSemaforo> FSemaforo;
    TbrlDADatabase* FDatabase = nullptr;
    int FEmpleadoId = 0;
    bool FTomado = false;
};

}  // namespace brl
