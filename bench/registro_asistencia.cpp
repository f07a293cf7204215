// Attendance registrations through the data-access layer, for bench/http_load:
//   registro_asistencia prepara <empresa.fdb> <primero> <cuantos>
//       adds employees primero .. primero+cuantos-1 (shift 1, attendance password
//       "1234", a key of CLAVES_EMPLEADOS each)
//   registro_asistencia reloj <empresa.fdb> "<yyyy-mm-dd hh:nn:ss>"
//       fixes the server's clock
//   registro_asistencia directo <empresa.fdb> <hilos> <primero> <cuantos> <segundos>
//       registers one entry per employee, as the route does (credentials, record,
//       validation, absences, commit), from that many threads over pooled
//       connections; prints "BRL_DIRECTO rate errors requests"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "appsserver/attendance/AutentificadorEmpleadoBrl.h"
#include "appsserver/attendance/ComponentesRegistroAsistenciaBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "common/DADatasetBrl.h"
#include "common/FechaServidorBrl.h"
#include "platform/http/Json.h"
#include "UsoBench.h"

using namespace brl;

namespace {

// Accepts a decimal number only when strtol consumes the whole text, so "12x" and "-1" both end
// the process with 2. The ceiling of 100,000,000 also keeps primero + cuantos within an int, since
// two accepted values add up to 200,000,000 at most.
int Entero(const char* texto) {
    char* fin = nullptr;
    long v = std::strtol(texto, &fin, 10);
    if (*fin || v < 0 || v > 100000000) {
        std::fprintf(stderr, "registro_asistencia: número no válido: %s\n", texto);
        std::exit(2);
    }
    return static_cast<int>(v);
}

// Runs the statements in the order given, in one transaction with a single commit at the end. An
// exception from any of them leaves before Commit and reaches main, which exits with 1.
void Ejecuta(const std::string& archivo, const std::vector<std::string>& sentencias) {
    TbrlDADatabase bd;
    bd.SetDBName(archivo);
    bd.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    bd.Options().Charset = "ISO8859_1";
    bd.Open();
    TbrlDATransaction t;
    t.SetDefaultDatabase(&bd);
    for (const auto& s : sentencias) {
        TbrlDAQuery q;
        q.SetDatabase(&bd);
        q.SetTransaction(&t);
        // The :N in the EXECUTE BLOCK of Prepara is a variable of the block. With the parameter
        // check on, it would be taken for a query parameter waiting for a value.
        q.SetParamCheck(false);
        q.SQL().SetText(s);
        q.ExecQuery();
    }
    t.Commit();
}

// Clears every employee from primero upwards, not just the range asked for, so a repeated run
// starts clean even after a larger one. Any employee already in the company with an id of primero
// or more is lost.
void Prepara(const std::string& archivo, int primero, int cuantos) {
    // u is the first id not created: primero 100 and cuantos 3 give 100, 101 and 102.
    std::string p = std::to_string(primero), u = std::to_string(primero + cuantos);
    // Rows that refer to an employee go before the employee itself, so a foreign key cannot stop
    // the delete. Id, number and key are the same value, and the stored password is the one
    // RegistraUno sends; change both together.
    Ejecuta(archivo,
            {"DELETE FROM REGISTROS_ASISTENCIA WHERE EMPLEADO_ID >= " + p,
             "DELETE FROM INCIDENCIAS_ASISTENCIAS WHERE EMPLEADO_ID >= " + p,
             "DELETE FROM CLAVES_EMPLEADOS WHERE EMPLEADO_ID >= " + p,
             "DELETE FROM DATOS_ADICIONALES WHERE NOM_TABLA = 'EMPLEADOS' AND ELEM_ID >= " + p,
             "DELETE FROM EMPLEADOS WHERE EMPLEADO_ID >= " + p,
             "EXECUTE BLOCK AS DECLARE N INTEGER = " + p + "; BEGIN WHILE (N < " + u +
                 ") DO BEGIN "
                 "INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRE_COMPLETO, FREPAG_ID, TURNO_ID, FECHA_INGRESO, "
                 "ESTATUS) VALUES (:N, :N, 'Empleado de prueba ' || :N, 1, 1, '2020-01-01', 'A'); "
                 "INSERT INTO CLAVES_EMPLEADOS (CLAVE_EMPLEADO_ID, EMPLEADO_ID, CLAVE_EMPLEADO) "
                 "VALUES (:N, :N, CAST(:N AS VARCHAR(20))); "
                 "INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, DATOS) "
                 "VALUES (-1, 'EMPLEADOS', :N, '1', 'CLAVE_CONTROL_ASISTENCIA=1234' || ASCII_CHAR(13) || ASCII_CHAR(10)); "
                 "N = N + 1; END END"});
}

// The pattern must match the whole text, so only digits, dashes, colons and one space reach the
// SQL literal. It checks the shape and not the ranges: month 13 passes here and is left to the
// database to refuse.
void Reloj(const std::string& archivo, const std::string& momento) {
    static const std::regex forma(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    if (!std::regex_match(momento, forma)) {
        std::fprintf(stderr, "registro_asistencia: momento no válido: %s\n", momento.c_str());
        std::exit(2);
    }
    Ejecuta(archivo, {"UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '" + momento + "'"});
}

// One registration as the route runs it; false when it was refused.
bool RegistraUno(TbrlPoolConexiones& pool, const TBrlDatosConexionBD& datos, int numero) {
    // Declared first so that it is destroyed last: the transaction and the objects that use the
    // connection are gone before it is released.
    TbrlConexionPool conexion = pool.NuevaConexion(datos);
    TbrlDATransaction t;
    t.SetTPBMode(tpbDefault);
    // With nowait a lock conflict fails at once instead of holding the thread, and Directo counts
    // it among the errors.
    t.TRParams() = {"read_committed", "nowait"};
    t.SetDefaultDatabase(conexion.get());
    t.StartTransaction();
    TbrlFechaServidor fecha;
    fecha.SetDatabase(conexion.get());
    TbrlComponentesRegistroAsistencia c(&t, TTipoRegistro::trEntrada);
    // The "C" asked of the factory and the TIPO_AUNTENTICACION of the request below must agree.
    auto autentificador = TbrlFactoryAutentificadorEmpleado::CrearAutentificadorEmpleado("C");
    autentificador->ConfiguraAutentificador({std::make_shared<TbrlLectorBiometricoZkteco>(), c.LectorEmpleado});
    http::TJsonObject parametros;
    parametros.AddPair("Empresa", "BENCH");
    parametros.AddPair("TIPO_AUNTENTICACION", "C");
    parametros.AddPair("TIPO_REGISTRO", "E");
    parametros.AddPair("NUM_EMPLEADO", std::to_string(numero));
    parametros.AddPair("CONTRASENA", "1234");
    std::unique_ptr<TbrlEmpleado> empleado;
    // A refusal, here or from the Gestor below, returns before Commit, so nothing of this attempt
    // is committed.
    if (!autentificador->AutenticaUsuario(parametros.ToJSON(), empleado)) return false;
    TbrlRegistroAsistencia registro(fecha.GetFechaHora(), TTipoRegistro::trEntrada, std::move(empleado));
    if (!c.Gestor.RegistraAsistencia(registro)) return false;
    // The detail is taken while the transaction is still open. If it is null the attempt counts as
    // an error, although the registration has been committed by then.
    auto detalle = c.Gestor.TomaJsonDetalle();
    t.Commit();
    return detalle != nullptr;
}

// The threads share one counter of employees and stop when it runs out or the time is up. The
// limit is checked only between registrations, so one already begun is finished and the measured
// time can exceed segundos.
void Directo(const std::string& archivo, int hilos, int primero, int cuantos, int segundos) {
    TbrlPoolConexiones pool;
    TBrlDatosConexionBD datos(archivo, "SYSDBA", "masterkey");
    std::atomic<int> siguiente{0}, errores{0}, hechos{0};
    auto inicio = std::chrono::steady_clock::now();
    auto limite = inicio + std::chrono::seconds(segundos);
    std::vector<std::thread> trabajo;
    for (int h = 0; h < hilos; ++h)
        trabajo.emplace_back([&] {
            while (std::chrono::steady_clock::now() < limite) {
                // Each index goes to one thread only, so no employee is registered twice in a run.
                // The counter may pass cuantos, by one per thread at most: 4 threads over 100
                // employees leave it at 104 or less.
                int i = siguiente.fetch_add(1);
                if (i >= cuantos) break;
                try {
                    (RegistraUno(pool, datos, primero + i) ? hechos : errores)++;
                } catch (const std::exception& e) {
                    // An exception that escaped the thread would terminate the program. The
                    // message is printed only when no error was counted before, so a general
                    // failure does not flood the output.
                    if (errores++ == 0) std::fprintf(stderr, "registro_asistencia: %s\n", e.what());
                }
            }
        });
    // The threads use the locals of this function by reference and must end before it returns;
    // after the joins the counters are final.
    for (auto& t : trabajo) t.join();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    // The rate includes the refused attempts: 950 done and 50 errors in 10 s print 100. The
    // divisor is the time really spent, shorter than segundos when the employees run out first.
    std::printf("BRL_DIRECTO %.0f %d %d\n", (hechos + errores) / s, errores.load(), hechos + errores);
}

}  // namespace

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: registro_asistencia prepara <empresa.fdb> <primero> <cuantos>\n"
                            "       registro_asistencia reloj <empresa.fdb> \"<aaaa-mm-dd hh:nn:ss>\"\n"
                            "       registro_asistencia directo <empresa.fdb> <hilos> <primero> <cuantos> <segundos>\n"
                            "  registros de asistencia por la capa de datos (para bench/http_load)\n"))
        return 0;
#ifdef BRL_FIREBIRD_ROOT
    // The final 0 keeps a FIREBIRD already set in the environment. It has to be in place before
    // the first connection loads the client.
    setenv("FIREBIRD", BRL_FIREBIRD_ROOT, 0);
#endif
    std::string modo = argc > 1 ? argv[1] : "";
    try {
        // argc counts the program and the mode too, so three arguments make 5.
        if (modo == "prepara" && argc == 5) {
            Prepara(argv[2], Entero(argv[3]), Entero(argv[4]));
        } else if (modo == "reloj" && argc == 4) {
            Reloj(argv[2], argv[3]);
        } else if (modo == "directo" && argc == 7) {
            Directo(argv[2], Entero(argv[3]), Entero(argv[4]), Entero(argv[5]), Entero(argv[6]));
        } else {
            std::fputs("uso: registro_asistencia prepara|reloj|directo ... (ver el encabezado del fuente)\n", stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "registro_asistencia: %s\n", e.what());
        return 1;
    }
    // A directo run with errors also ends with 0; the caller has to read them from the BRL_DIRECTO
    // line.
    return 0;
}
