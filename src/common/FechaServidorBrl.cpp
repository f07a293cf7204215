/*
 * Reads the date and time from the database and shifts them between time zones held as whole-hour
 * offsets. The reading methods go through LeeServidor, which takes the mutex and runs one short
 * transaction per call; nothing is cached. GetHoraLocal and GetFechaLocal share Local, which works
 * out the whole moment and then returns one half of it. HorasZona and GetFechaUTC are plain
 * arithmetic and need no database.
 */
#include "common/FechaServidorBrl.h"

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"

namespace brl {

namespace {

constexpr double kSegundosHora = 3600.0;

}  // namespace

TbrlFechaServidor::TbrlFechaServidor()
    : FTransaction(std::make_unique<TbrlDATransaction>()), FqryFechaServidor(std::make_unique<TbrlDAQuery>()) {
    FTransaction->SetTPBMode(tpbDefault);
    // With rec_version the read takes the last committed version of a row even while another
    // transaction is changing it, and nowait keeps it from blocking on a lock.
    FTransaction->TRParams() = {"read_committed", "rec_version", "nowait"};
    FqryFechaServidor->SQL().Add("SELECT FECHA, HORA");
    FqryFechaServidor->SQL().Add("FROM FECHA_SERVIDOR");
    FqryFechaServidor->SetTransaction(FTransaction.get());
}

TbrlFechaServidor::~TbrlFechaServidor() = default;

// The transaction and the query must share one connection, so both are set here. The pointer is
// not owned, and the mutex is not taken: set it before threads share the object.
void TbrlFechaServidor::SetDatabase(TbrlDADatabase* Value) {
    FDatabase = Value;
    FTransaction->SetDefaultDatabase(Value);
    FqryFechaServidor->SetDatabase(Value);
}

int TbrlFechaServidor::HorasZona(const std::string& AZona) {
    if (AZona == "-05:00") return -5;
    if (AZona == "-06:00") return -6;
    if (AZona == "-07:00") return -7;
    if (AZona == "-08:00") return -8;
    return 0;
}

// Date and time come from the same row, so they belong together even around midnight; GetFecha
// followed by GetHora makes two reads and can straddle it. The transaction is ended on both paths,
// since the next call starts it again.
void TbrlFechaServidor::LeeServidor(TDateTime& AFecha, TDateTime& AHora) {
    std::lock_guard<std::mutex> lock(FCriticalSection);
    TbrlDAQuery& q = *FqryFechaServidor;
    try {
        FTransaction->StartTransaction();
        q.Close();
        q.Open();
        AFecha = q.FieldByName("FECHA").AsDateTime();
        AHora = q.FieldByName("HORA").AsDateTime();
        q.Close();
    } catch (...) {
        q.Close();
        if (FTransaction->InTransaction()) FTransaction->Commit();
        throw;
    }
    if (FTransaction->InTransaction()) FTransaction->Commit();
}

TDateTime TbrlFechaServidor::GetFecha() {
    TDateTime f, h;
    LeeServidor(f, h);
    return f;
}

TDateTime TbrlFechaServidor::GetHora() {
    TDateTime f, h;
    LeeServidor(f, h);
    return h;
}

TDateTime TbrlFechaServidor::GetFechaHora() {
    TDateTime f, h;
    LeeServidor(f, h);
    // Only the date of one and the time of the other count, so a time within FECHA or a date
    // within HORA can't distort the sum.
    return TDateTime::FromTotalMilliseconds(f.DatePart().TotalMilliseconds() + h.TimePart().TotalMilliseconds());
}

TDateTime TbrlFechaServidor::Local(TDateTime AFechaBase, const std::string& AZonaHorariaServer,
                                   const std::string& AZonaHoraria, bool AHora) {
    TDateTime d, t;
    LeeServidor(d, t);
    // Serial 0 stands for "no date given"; the server's date is used then.
    const bool conFecha = AFechaBase.Serial() != 0.0;
    if (AZonaHorariaServer.empty()) {
        // Without a server zone nothing is shifted. A base time of exactly 00:00 counts as none
        // and gives the server's time.
        if (AHora) return AFechaBase.TimePart().Serial() != 0.0 ? AFechaBase.TimePart() : t.TimePart();
        return conFecha ? AFechaBase.DatePart() : d.DatePart();
    }
    // With a server zone, AFechaBase gives its date at most; the time is the server's.
    TDateTime x = TDateTime::FromTotalMilliseconds((conFecha ? AFechaBase : d).DatePart().TotalMilliseconds() +
                                                   t.TimePart().TotalMilliseconds());
    if (!AZonaHoraria.empty() && AZonaHoraria != AZonaHorariaServer)
        x = x.AddSeconds((HorasZona(AZonaHoraria) - HorasZona(AZonaHorariaServer)) * kSegundosHora);
    return AHora ? x.TimePart() : x.DatePart();
}

TDateTime TbrlFechaServidor::GetHoraLocal(TDateTime AFechaBase, const std::string& AZonaHorariaServer,
                                          const std::string& AZonaHoraria) {
    return Local(AFechaBase, AZonaHorariaServer, AZonaHoraria, true);
}

TDateTime TbrlFechaServidor::GetFechaLocal(TDateTime AFechaBase, const std::string& AZonaHorariaServer,
                                           const std::string& AZonaHoraria) {
    return Local(AFechaBase, AZonaHorariaServer, AZonaHoraria, false);
}

TDateTime TbrlFechaServidor::GetFechaUTC(const std::string& AZonaHoraria, TDateTime ADateTime) {
    // At "-06:00" this adds 21600 s: 20:00 becomes 02:00 of the next day.
    return ADateTime.AddSeconds(-HorasZona(AZonaHoraria) * kSegundosHora);
}

}  // namespace brl
