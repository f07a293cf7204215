#include "appsserver/service/AlmacenTrabajosPagosBrl.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "appsserver/notify/PersistorBaseBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/db/Error.h"

namespace brl {

namespace {

const char* const kClase = "TbrlAlmacenTrabajosPagos";
const char* const kColumnas =
    "TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, EMAIL, INTENTOS_CORREO";
// A job this process may take: free, its holder's time lapsed, and due.
const char* const kTomable =
    "(PROPIETARIO IS NULL OR VIGENCIA_TOMA IS NULL OR VIGENCIA_TOMA < CURRENT_TIMESTAMP)"
    " AND (NO_ANTES_DE IS NULL OR NO_ANTES_DE <= CURRENT_TIMESTAMP)";
const char* const kVigencia = "DATEADD(SECOND, CAST(:VIGENCIA AS INTEGER), CURRENT_TIMESTAMP)";

// A statement of the store on the persistor's transaction.
struct TSentencia {
    TSentencia(TbrlTransaccionPersistor& T, const std::string& ASql) {
        Q.SetDatabase(T.Database());
        Q.SetTransaction(&T.Transaction());
        Q.SQL().SetText(ASql);
    }
    TbrlDAQuery Q;
};

// At most AMax bytes of a UTF-8 text, cut between characters.
std::string Recorta(const std::string& ATexto, std::size_t AMax) {
    if (ATexto.size() <= AMax) return ATexto;
    std::size_t n = AMax;
    while (n > 0 && (static_cast<unsigned char>(ATexto[n]) & 0xC0) == 0x80) --n;
    return ATexto.substr(0, n);
}

// A statement that met another transaction's change of one of its rows (the heartbeat
// renewing the holds while a worker deletes its job, say).
bool EsConflicto(const db::DatabaseError& e) {
    return e.HasCode(335544336) || e.HasCode(kErrorBloqueoNoWait) || e.HasCode(kErrorUpdateConflict);
}

// An operation of the store in a transaction of its own; with AReintenta one that met
// a conflict is tried again a few times, so that the process's own statements on one
// row never fail each other.
template <class F>
auto EnTransaccion(const TBrlDatosConexionBD& AConfig, bool AEscribe, bool AReintenta, const char* AOperacion,
                   F&& AOperacionFn) -> decltype(AOperacionFn(std::declval<TbrlTransaccionPersistor&>())) {
    constexpr int kIntentos = 8;
    for (int intento = 1;; ++intento) {
        bool conflicto = false;
        try {
            TbrlTransaccionPersistor T(AConfig);
            return EjecutaEnTransaccion(T, AEscribe, kClase, AOperacion, [&] {
                try {
                    return AOperacionFn(T);
                } catch (const db::DatabaseError& e) {
                    conflicto = EsConflicto(e);
                    throw;
                }
            });
        } catch (...) {
            if (!AReintenta || !conflicto || intento >= kIntentos) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(200, 10 << (intento - 1))));
    }
}

}  // namespace

std::string DescribeTrabajoPagos(const TTrabajoPagos& t) {
    return "los pagos de nómina de " + t.Rfc + " del " + t.FechaIni + " al " + t.FechaFin;
}

std::int64_t TbrlAlmacenTrabajosPagos::Inserta(const TTrabajoPagos& t, const std::string& AProceso, int AVigencia) {
    return EnTransaccion(FConfig, true, false, "Inserta", [&](TbrlTransaccionPersistor& T) {
        std::int64_t id = 0;
        {
            TSentencia g(T, "SELECT GEN_ID(GEN_TRABAJOS_OLVINDRA, 1) FROM RDB$DATABASE");
            g.Q.Open();
            id = g.Q.Fields(0).AsLargeInt();
            g.Q.Close();
        }
        TSentencia s(T, std::string("INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, "
                                    "FECHA_FIN, EMAIL, PROPIETARIO, VIGENCIA_TOMA) VALUES (:ID, :CONEXION, :EMPRESA, "
                                    ":RFC, :FECHA_INI, :FECHA_FIN, :EMAIL, :PROCESO, ") +
                            kVigencia + ")");
        s.Q.ParamByName("ID").SetAsLargeInt(id);
        s.Q.ParamByName("CONEXION").SetAsString(t.Conexion);
        s.Q.ParamByName("EMPRESA").SetAsString(t.Empresa);
        s.Q.ParamByName("RFC").SetAsString(t.Rfc);
        s.Q.ParamByName("FECHA_INI").SetAsString(t.FechaIni);
        s.Q.ParamByName("FECHA_FIN").SetAsString(t.FechaFin);
        s.Q.ParamByName("EMAIL").SetAsString(t.Email);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ParamByName("VIGENCIA").SetAsInteger(AVigencia);
        s.Q.ExecQuery();
        return id;
    });
}

std::vector<TTrabajoPagos> TbrlAlmacenTrabajosPagos::Disponibles(int ACuantos) {
    return EnTransaccion(FConfig, false, false, "Disponibles", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, std::string("SELECT FIRST (CAST(:CUANTOS AS INTEGER)) ") + kColumnas +
                            " FROM TRABAJOS_OLVINDRA WHERE " + kTomable + " ORDER BY TRABAJO_ID");
        s.Q.ParamByName("CUANTOS").SetAsInteger(std::max(0, ACuantos));
        std::vector<TTrabajoPagos> r;
        for (s.Q.Open(); !s.Q.Eof(); s.Q.Next()) {
            TTrabajoPagos t;
            t.Id = s.Q.FieldByName("TRABAJO_ID").AsLargeInt();
            t.Conexion = s.Q.FieldByName("CONEXION").AsString();
            t.Empresa = s.Q.FieldByName("EMPRESA").AsString();
            t.Rfc = s.Q.FieldByName("RFC").AsString();
            t.FechaIni = s.Q.FieldByName("FECHA_INI").AsString();
            t.FechaFin = s.Q.FieldByName("FECHA_FIN").AsString();
            t.Email = s.Q.FieldByName("EMAIL").AsString();
            t.Intentos = s.Q.FieldByName("INTENTOS_CORREO").AsInteger();
            r.push_back(std::move(t));
        }
        s.Q.Close();
        return r;
    });
}

bool TbrlAlmacenTrabajosPagos::Toma(std::int64_t AId, const std::string& AProceso, int AVigencia) {
    try {
        return EnTransaccion(FConfig, true, false, "Toma", [&](TbrlTransaccionPersistor& T) {
            TSentencia s(T, std::string("UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = :PROCESO, VIGENCIA_TOMA = ") +
                                kVigencia + " WHERE TRABAJO_ID = :ID AND " + kTomable);
            s.Q.ParamByName("PROCESO").SetAsString(AProceso);
            s.Q.ParamByName("VIGENCIA").SetAsInteger(AVigencia);
            s.Q.ParamByName("ID").SetAsLargeInt(AId);
            s.Q.ExecQuery();
            return s.Q.RowsAffected() == 1;
        });
    } catch (const std::exception&) {
        // Another process's transaction has the row (or the store is out of reach).
        return false;
    }
}

int TbrlAlmacenTrabajosPagos::Renueva(const std::string& AProceso, int AVigencia) {
    return EnTransaccion(FConfig, true, true, "Renueva", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, std::string("UPDATE TRABAJOS_OLVINDRA SET VIGENCIA_TOMA = ") + kVigencia +
                            " WHERE PROPIETARIO = :PROCESO");
        s.Q.ParamByName("VIGENCIA").SetAsInteger(AVigencia);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return static_cast<int>(s.Q.RowsAffected());
    });
}

bool TbrlAlmacenTrabajosPagos::Conserva(std::int64_t AId, const std::string& AProceso, int AVigencia) {
    return EnTransaccion(FConfig, true, true, "Conserva", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, std::string("UPDATE TRABAJOS_OLVINDRA SET VIGENCIA_TOMA = ") + kVigencia +
                            " WHERE TRABAJO_ID = :ID AND PROPIETARIO = :PROCESO");
        s.Q.ParamByName("VIGENCIA").SetAsInteger(AVigencia);
        s.Q.ParamByName("ID").SetAsLargeInt(AId);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return s.Q.RowsAffected() == 1;
    });
}

bool TbrlAlmacenTrabajosPagos::Libera(std::int64_t AId, const std::string& AProceso) {
    return LiberaVarios({AId}, AProceso) == 1;
}

int TbrlAlmacenTrabajosPagos::LiberaVarios(const std::vector<std::int64_t>& AIds, const std::string& AProceso) {
    return EnTransaccion(FConfig, true, true, "Libera", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL, VIGENCIA_TOMA = NULL "
                        "WHERE TRABAJO_ID = :ID AND PROPIETARIO = :PROCESO");
        int n = 0;
        for (std::int64_t id : AIds) {
            s.Q.ParamByName("ID").SetAsLargeInt(id);
            s.Q.ParamByName("PROCESO").SetAsString(AProceso);
            s.Q.ExecQuery();
            n += static_cast<int>(s.Q.RowsAffected());
            s.Q.Close();
        }
        return n;
    });
}

int TbrlAlmacenTrabajosPagos::LiberaVidasAnteriores(const std::string& AEstable, const std::string& AProceso) {
    return EnTransaccion(FConfig, true, true, "LiberaVidasAnteriores", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL, VIGENCIA_TOMA = NULL "
                        "WHERE PROPIETARIO STARTING WITH :ESTABLE AND PROPIETARIO <> :PROCESO");
        s.Q.ParamByName("ESTABLE").SetAsString(AEstable + "|");
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return static_cast<int>(s.Q.RowsAffected());
    });
}

bool TbrlAlmacenTrabajosPagos::Reintenta(std::int64_t AId, const std::string& AProceso, int APausa,
                                         const std::string& AFallo) {
    return EnTransaccion(FConfig, true, true, "Reintenta", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL, VIGENCIA_TOMA = NULL, "
                        "INTENTOS_CORREO = INTENTOS_CORREO + 1, "
                        "NO_ANTES_DE = DATEADD(SECOND, CAST(:PAUSA AS INTEGER), CURRENT_TIMESTAMP), "
                        "ULTIMO_FALLO = :FALLO WHERE TRABAJO_ID = :ID AND PROPIETARIO = :PROCESO");
        s.Q.ParamByName("PAUSA").SetAsInteger(APausa);
        s.Q.ParamByName("FALLO").SetAsString(Recorta(AFallo, 1500));
        s.Q.ParamByName("ID").SetAsLargeInt(AId);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return s.Q.RowsAffected() == 1;
    });
}

bool TbrlAlmacenTrabajosPagos::Elimina(std::int64_t AId) {
    return EnTransaccion(FConfig, true, true, "Elimina", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "DELETE FROM TRABAJOS_OLVINDRA WHERE TRABAJO_ID = :ID");
        s.Q.ParamByName("ID").SetAsLargeInt(AId);
        s.Q.ExecQuery();
        return s.Q.RowsAffected() == 1;
    });
}

}  // namespace brl
