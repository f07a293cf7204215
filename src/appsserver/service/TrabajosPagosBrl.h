#pragma once
// The runner of the payslip e-mail jobs of "/Nomina/EnviaPagosNominaEmail", kept in
// their store (AlmacenTrabajosPagosBrl.h) from before the route's answer until the mail
// server has accepted the mail or the job's failure is in the error log. A crash loses
// nothing committed; a mail that went out just before a crash may be sent again.
//
// A job is run by one process at a time: the process that holds it renews its hold
// every third of VigenciaTomaTrabajosSegundos, job by job. The route's job is held by
// its process from the insert on; a poller takes, in the order accepted and only as
// many as the process's queue has places for, the jobs of the connections it serves
// that are free, whose holder did not renew them in time, or whose retry is due. The
// process that holds the lock file ServidorBrelanto/TrabajosPagos.lock first removes,
// once for each store, the jobs whose removal an earlier life of its system drive
// could not tell the store, then lets go the jobs that earlier life held (only where the
// machine's id can be read: without it a clone has the same name, and those jobs wait
// for their hold to lapse). A job of a
// connection that no instance takes for PlazoTrabajosSinAtenderSegundos is removed by
// an instance that does not serve it, with one entry.
//
// A run exports with pelvaro (ended at PlazoExportacionPagosSegundos) and mails; once the
// message has all but reached the mail server (the server's machine has acknowledged all of
// it but its end: SMTP's final CRLF.CRLF, the REST request's last byte), it checks that the
// process still holds the job and notes in its row that the send begins, then the message's
// end goes; then the row goes. What becomes of the job after each try, and its entry, is the
// delivery table's (EntregaTrabajosPagosBrl.h), from how the try ended (FallasTrabajosPagosBrl.h:
// a mail's failure as its sender told it; a database out of reach, ...): an end of the
// process before the note is an ordinary interrupted try; a send given up after it (the
// service's stop came meanwhile) has the note taken back; a failure that may pass by itself
// is tried again from the store ReintentosCorreoPagos times, after PausaReintentoCorreoSegundos
// doubled each time; a mail that may have been delivered (no answer after its end, or its
// process ended after the note) is sent once more at most and never logged as not sent.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/service/AlmacenTrabajosPagosBrl.h"
#include "appsserver/service/ColaTrabajosBrl.h"
#include "appsserver/service/EntregaTrabajosPagosBrl.h"
#include "appsserver/service/SrvrAppBrelantoBrl.h"

namespace brl {

struct TOpcionesEnvioPagos;

// What the runner asks of the request context, which resolves a job's connection, its
// mail account and its company again each time.
class IbrlEnvioTrabajosPagos {
public:
    virtual ~IbrlEnvioTrabajosPagos() = default;
    // The configuration database (the jobs' store) of a connection of the settings
    // file; raises when the connection list does not have it.
    virtual TBrlDatosConexionBD Almacen(const std::string& AConexion) = 0;
    // Exports the job's payslips with pelvaro and mails them.
    virtual void Envia(const TTrabajoPagos& ATrabajo, const TOpcionesEnvioPagos& AOpciones) = 0;
};

class TbrlTrabajosPagos : public IbrlTrabajosServicio {
public:
    // The process's jobs, on the process's queue of payslip exports. Never destroyed.
    static TbrlTrabajosPagos& Proceso();

    struct TAjustes {
        int Vigencia = 60;           // VigenciaTomaTrabajosSegundos (5 to 3600)
        int PlazoExportacion = 900;  // PlazoExportacionPagosSegundos (1 to 86400)
        int Reintentos = 5;          // ReintentosCorreoPagos (0 to 100)
        int Pausa = 30;              // PausaReintentoCorreoSegundos (1 to 86400)
        int SinAtender = 86400;      // PlazoTrabajosSinAtenderSegundos (10 to 604800)
    };
    // The deployment settings, read now.
    static TAjustes AjustesTrabajos();
    // How long the retry after the n-th passing failure waits: the pause doubled n - 1
    // times, at most a day.
    static int PausaReintento(int APausa, int AFallos);

    // Keeps the route's job in the configuration database AConfig and puts it in the
    // reserved place of the queue. A failure of the store raises (nothing promised);
    // a commit whose outcome is unknown is looked up: the job goes on when it is kept,
    // and otherwise the failure raises and the job is removed should it appear. A job
    // the queue no longer takes (the service is stopping) stays kept for the next
    // start or another instance.
    void Acepta(TbrlColaTrabajos::TReserva&& AReserva, const TBrlDatosConexionBD& AConfig, TTrabajoPagos ATrabajo);

    // How jobs are sent (not owned); before Inicia.
    void SetEnvio(IbrlEnvioTrabajosPagos* AEnvio) { FEnvio = AEnvio; }

    void Inicia() override;
    bool Detiene(std::chrono::steady_clock::time_point ALimite, std::chrono::milliseconds AGracia,
                 std::chrono::steady_clock::time_point AFin) override;

    // The process's name in the rows: the stable name, its pid and its start.
    const std::string& NombreProceso() const { return FProceso; }
    // This machine's host name, its id (/etc/machine-id, or D-Bus's when that is
    // missing) and the system drive's folder, hashed when long.
    static std::string NombreEstable();
    // The same with the machine's id read from AArchivoIdMaquina (none when it cannot
    // be read).
    static std::string NombreEstable(const std::string& AArchivoIdMaquina);
    // The machine-id file that NombreEstable reads; "" when neither can be read.
    static std::string ArchivoIdMaquina();

private:
    explicit TbrlTrabajosPagos(TbrlColaTrabajos& ACola);

    // Marcando: the row is being noted as sending (the message all but its end at the mail
    // server); Enviando: it is so noted, and the message's end may go. Read and written
    // under FMutex.
    enum class TEtapa { EnCola, Exportando, Marcando, Enviando, Hecho };
    struct TTomado {
        TTrabajoPagos Datos;
        TBrlDatosConexionBD Almacen;
        TEtapa Etapa = TEtapa::EnCola;
    };
    using TClave = std::pair<std::string, std::int64_t>;  // the store's database and the id
    // What the store still has to be told about a job that this process let go.
    struct TPendiente {
        TBrlDatosConexionBD Almacen;
        TTrabajoPagos Datos;
        // Desmarcar: let go, what the row noted of a send that did not begin taken back.
        enum TAccion { Eliminar, Liberar, Reintentar, Desmarcar } Accion = Eliminar;
        // Why a job is removed: mailed, its failure logged, or never promised (an
        // insert whose commit failed).
        enum TMotivo { Enviado, Fallido, Descartado } Motivo = Enviado;
        int Pausa = 0;
        std::string Fallo;
    };
    // A removal the store could not be told, kept in ServidorBrelanto/TrabajosPagos.pendientes
    // for this drive's next start.
    struct TAnotado {
        std::string Almacen;  // the store's database path
        std::int64_t Id = 0;
        TDateTime Aceptado;
    };

    bool Encola(TbrlColaTrabajos::TReserva&& AReserva, const TBrlDatosConexionBD& AAlmacen, const TTrabajoPagos& ADatos);
    void Corre(const std::shared_ptr<TTomado>& ATomado);
    void AntesDeEnviar(TTomado& ATomado);
    static const std::string& AvisoMarcaPrueba();
    static bool MarcaFallidaPrueba();
    static void EsperaPrueba(const std::atomic<bool>& AHecho);
    // What the delivery table decides of the job's try: carried out, its entries written and
    // the store told. An outcome once the stop has named the job is one after the stop.
    TDecisionEntrega Resuelve(TTomado& ATomado, TSucesoEntrega ASuceso);
    // The store's side of a decision (none when the job is left held).
    static bool Pendiente(const TTomado& ATomado, const TDecisionEntrega& ADecision, const std::string& ACausa,
                          bool AEntregado, TPendiente& APendiente);
    static TEtapaEntrega EtapaEntrega(TEtapa AEtapa);
    TReglasEntrega Reglas() const { return {FAjustes.Reintentos, FAjustes.Pausa}; }
    void Avisa(TPendiente APendiente);
    // Tells the store; false when it could not be told.
    static bool Aplica(const TPendiente& APendiente, const std::string& AProceso);
    // The removals noted for the next start: one more, one told, those of a store told now.
    void Anota(const TPendiente& APendiente);
    void Desanota(const std::string& AAlmacen, std::int64_t AId);
    void AplicaAnotados(TbrlAlmacenTrabajosPagos& AAlmacen, std::set<std::int64_t>& APropios);
    void EscribeAnotados();
    void LeeAnotados();
    void Sondea();
    void Ronda();
    void Late();
    // The stores of the settings file's connections, each with the names of the
    // connections that reach it.
    struct TAlmacen {
        TBrlDatosConexionBD Datos;
        std::vector<std::string> Conexiones;
        bool Atiende(const std::string& AConexion) const;  // the names' case aside
    };
    std::vector<TAlmacen> Almacenes() const;
    // A store that failed: a table it lacks, or has of an earlier version, is named once in
    // the server log with the script to apply; other failures are tried again unlogged.
    void AvisaFallo(const TAlmacen& AAlmacen, const std::exception& AError);

    TbrlColaTrabajos& FCola;
    IbrlEnvioTrabajosPagos* FEnvio = nullptr;
    TAjustes FAjustes;
    std::string FEstable;
    std::string FProceso;
    std::string FRecupera;  // FEstable when this process holds the drive's lock file
    std::set<std::string> FRecuperados;  // the stores where the earlier life's jobs were let go
    std::set<std::string> FCompletos;    // the stores seen with the table's generator
    std::set<std::string> FContados;     // the stores the start's line has told of
    std::map<std::string, int> FTomadosAlIniciar;  // taken from a store before its round ended
    std::map<std::string, int> FFallos;  // per store, 440 once its table's lack is logged

    std::mutex FMutex;
    std::condition_variable FCambio;
    std::map<TClave, std::shared_ptr<TTomado>> FTomados;
    std::vector<TPendiente> FPendientes;
    std::vector<TAnotado> FAnotados;  // only in the process that holds the drive's lock file
    bool FAnotadosDurables = true;    // the journal on the disk holds FAnotados
    bool FSinIdMaquina = false;       // no machine id: the stable name is a clone's too
    bool FIniciado = false;
    bool FPrimeraRonda = false;
    bool FDespertar = false;
    bool FTerminar = false;    // the poller ends
    bool FFinLatido = false;   // the heartbeat ends
    bool FSondeoVivo = false;  // the poller runs
    int FHilosVivos = 0;       // the poller and the heartbeat
    bool FCerrado = false;   // the stop has named what is left
    // For the test seam of the mark: the stop has begun, it has set FCerrado.
    std::atomic<bool> FDeteniendoPrueba{false};
    std::atomic<bool> FCerradoPrueba{false};
};

}  // namespace brl
