// Who is counted, through the real olvindra process on the demo's data: failed checks
// per account and client address (loopback addresses of the test's choice, and the
// X-Forwarded-For of a trusted front), the bound over all addresses, wrong verification
// codes counted with the passwords across codes, the codes issued bounded, per address and
// per hour over two instances, the wrong codes of an account bounded in total, the
// employee's own addresses counted apart from strangers', the code he asks from them kept
// apart from the strangers' code, and the attendance credentials
// taken from the Basic header alone. IntentosContrasenaFallidos=3,
// FactorIntentosTodasDirecciones=3 (9 over all addresses), CodigosVerificacionPorPausa=2,
// CodigosVerificacionPorHora=8, CodigosFallidosCuenta=5, PausaIntentosContrasenaSegundos=4,
// FrentesConfiables=127.0.0.1. Each case sends from addresses of its own and ends with its
// pauses over; each starts with no code issued in the hour.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "DatosEmpleado.h"
#include "DesdeDireccion.h"
#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr int kPausa = 4;
const std::string kFrente = "127.0.0.1";
const std::string kJuana = "GOMJ800101AB1", kPedro = "ROLP750505CD2", kClave = "Demo.2026";
const std::string kExcedido = "El número de intentos se ha excedido. Intente de nuevo más tarde.";
const std::string kCodigosExcedidos =
    "Se han solicitado demasiados códigos de verificación. Intente de nuevo más tarde.";
const std::string kCodigoInvalido = "El código de verificación indicado no es válido.";
const std::string kBloqueados =
    "Se excedió el número de códigos de verificación no válidos de tu cuenta.\r\nConsulta al administrador de tu "
    "empresa.";
const std::string kContrasena = "La contraseña indicada no es válida.";
const std::string kSinCodigo = "El usuario indicado no tiene un código de verificación generado.";
const std::string kContrasenaAsistencia = "No fue posible autenticar al usuario, la contraseña no es válida.";
const std::string kSinCredenciales = "El número de empleado o contraseña no han sido indicados.";
const std::string kAsistencia =
    "/ControlAsistencia/RegistrarAsistencia?Conexion=Demo&Empresa=DEMO&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E";

std::string Basic(const std::string& usuario, const std::string& clave) {
    return "Authorization: Basic " + brl::test::Base64(usuario + ":" + clave);
}

std::string Mensaje(const HttpAnswer& a) {
    try {
        return json::parse(a.body).value("message", "");
    } catch (...) {
        return "<" + std::to_string(a.status) + " " + a.body + ">";
    }
}

class ClientesE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink(brl::test::SmtpSinkOptions::Tls::StartTls);
        sink = new brl::test::SmtpSink(o);
        work = new brl::test::TempDir("clientes-e2e");
        dbs = new brl::test::FbDatabases(DemoScripts("company", work->path()), "DEMO");
        for (const auto& f : DemoScripts("config", work->path(),
                                         "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(sink->Port()) +
                                             ";\nCOMMIT;\n"))
            brl::test::RunIsqlScript(dbs->Config(), f);
        brl::test::CambiaDatoEmpleado(dbs->Company(), 1000, "CLAVE_CONTROL_ASISTENCIA", "5678");
        // A Saturday morning: a registration whose password is taken is refused, and stores nothing.
        brl::test::SqlValue(dbs->Company(), "UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '2026-02-14 09:00:00'");
        drive = NuevoDisco();
        opciones = new brl::test::OlvindraOptions(Opciones(*drive));
        server = new OlvindraServer(*opciones);
    }
    // A system drive of an instance of the demo's connection with the settings above.
    static OlvindraDrive* NuevoDisco() {
        auto* d = new OlvindraDrive();
        DriveConnection demo;
        demo.name = "Demo";
        demo.folder = dbs->Root().string();
        d->Write({demo});
        const auto ajustes = d->Folder() / "AjustesDespliegue.conf";
        brl::test::WriteFile(ajustes, brl::test::ReadFile(ajustes) +
                                          "IntentosContrasenaFallidos=3\nFactorIntentosTodasDirecciones=3\n"
                                          "CodigosVerificacionPorPausa=2\nCodigosVerificacionPorHora=8\n"
                                          "CodigosFallidosCuenta=5\nPausaIntentosContrasenaSegundos=" +
                                          std::to_string(kPausa) + "\nFrentesConfiables=" + kFrente + "\n");
        return d;
    }
    static brl::test::OlvindraOptions Opciones(const OlvindraDrive& d) {
        brl::test::OlvindraOptions o;
        o.systemDrive = d.Path();
        o.env["BRL_SMTP_CA_FILE"] = sink->CaFile().string();
        return o;
    }
    // The codes of the hour are the database's: the previous case's are an hour old.
    void SetUp() override { brl::test::SqlValue(dbs->Company(), "DELETE FROM CODIGOS_EMITIDOS_CUENTAS"); }
    static void TearDownTestSuite() {
        delete server;
        delete opciones;
        delete drive;
        delete dbs;
        delete work;
        delete sink;
    }

    // A request from `desde` (with the X-Forwarded-For `reenviado` when not empty) to the
    // instance `a` (the suite's when none).
    static HttpAnswer Envia(const std::string& desde, const std::string& metodo, const std::string& destino,
                            std::vector<std::string> cabeceras, const std::string& reenviado = {},
                            const OlvindraServer* a = nullptr) {
        if (!reenviado.empty()) cabeceras.push_back("X-Forwarded-For: " + reenviado);
        return PeticionDesde(desde, (a ? a : server)->Port(), metodo, destino, cabeceras);
    }
    static HttpAnswer Login(const std::string& desde, const std::string& clave, const std::string& reenviado = {}) {
        return Envia(desde, "POST", "/LoginUsrExterno/Login?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                     {Basic(kJuana, clave)}, reenviado);
    }
    static HttpAnswer Asistencia(const std::string& desde, const std::string& clave,
                                 const std::string& reenviado = {}) {
        return Envia(desde, "POST", kAsistencia, {Basic("1001", clave)}, reenviado);
    }
    static HttpAnswer Codigo(const std::string& desde, const std::string& ruta, const std::string& usuario,
                             const std::string& codigo, const OlvindraServer* a = nullptr) {
        const bool cambio = ruta == "ActualizaContrasena";
        return Envia(desde, "POST",
                     "/LoginUsrExterno/" + ruta + "?Conexion=Demo&Empresa=DEMO&Sistema=NO&Codigo=" + codigo +
                         "&Intento=" + (cambio ? "0" : "1"),
                     {Basic(usuario, cambio ? kClave : "x")}, {}, a);
    }
    // Asks for a code from `desde`: the answer, and the code of the mail it sent ("" none).
    static HttpAnswer PideCodigo(const std::string& desde, const std::string& usuario, std::string* codigo,
                                 const OlvindraServer* instancia = nullptr) {
        const std::size_t antes = sink->Messages().size();
        HttpAnswer a = Envia(desde, "POST",
                             "/LoginUsrExterno/GeneraCodigoVerificacion?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                             {Basic(usuario, "ignorada")}, {}, instancia);
        codigo->clear();
        const auto correos = sink->Messages();
        if (correos.size() == antes + 1) {
            std::smatch s;
            const json correo = json::parse(brl::test::ParseMailWithPython(correos.back().eml));
            const std::string html = correo["parts"][0]["text"];
            if (std::regex_search(html, s, std::regex(R"(font-size:20px;">(\d{4})<)"))) *codigo = s[1];
        }
        EXPECT_LE(correos.size(), antes + 1);
        return a;
    }
    static std::string CodigoNuevo(const std::string& desde, const std::string& usuario,
                                   const OlvindraServer* instancia = nullptr) {
        std::string codigo;
        const HttpAnswer a = PideCodigo(desde, usuario, &codigo, instancia);
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(codigo.size(), 4u);
        return codigo;
    }
    static std::string OtroCodigo(const std::string& codigo) { return codigo == "1000" ? "1001" : "1000"; }
    // A code other than any of `codigos`.
    static std::string Distinto(const std::vector<std::string>& codigos) {
        for (int n = 1000;; ++n)
            if (std::find(codigos.begin(), codigos.end(), std::to_string(n)) == codigos.end()) return std::to_string(n);
    }
    // An employee of his own for a case (Juana's copy, with her password and a mailbox of
    // his), whose counts nothing before it touched.
    static void NuevoEmpleado(int id, const std::string& rfc) {
        const std::string n = std::to_string(id);
        brl::test::SqlValue(
            dbs->Company(),
            "INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, APELLIDO_PATERNO, APELLIDO_MATERNO, NOMBRES, NOMBRE_COMPLETO, "
            "PUESTO_NO_ID, DEPTO_NO_ID, FREPAG_ID, TURNO_ID, FORMA_PAGO, CONTRATO, FECHA_INGRESO, ESTATUS, "
            "TABLA_ANTIG_ID, SALARIO_DIARIO, SALARIO_INTEG, RFC, CURP, SEXO, EMAIL) SELECT " +
                n + ", " + n +
                ", APELLIDO_PATERNO, APELLIDO_MATERNO, NOMBRES, NOMBRE_COMPLETO, PUESTO_NO_ID, DEPTO_NO_ID, "
                "FREPAG_ID, TURNO_ID, FORMA_PAGO, CONTRATO, FECHA_INGRESO, ESTATUS, TABLA_ANTIG_ID, SALARIO_DIARIO, "
                "SALARIO_INTEG, '" +
                rfc + "', '" + rfc + "XXXXX', SEXO, 'e" + n + "@demo.invalid' FROM EMPLEADOS WHERE EMPLEADO_ID = 1001");
        brl::TbrlParametrosCaptura datos;
        datos.SetParamValue("CLAVE", brl::test::DatosEmpleado(dbs->Company(), 1001).GetParamValue("CLAVE"));
        brl::test::ConQuery(dbs->Company(), [&](brl::TbrlDAQuery& q) {
            q.SQL().Add("INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, DATOS) "
                        "VALUES (-1, 'EMPLEADOS', :ID, '1', :DATOS)");
            q.ParamByName("ID").SetAsInteger(id);
            brl::EscribeParamAnsi(q.ParamByName("DATOS"), datos.GetParamsText());
            q.ExecQuery();
        });
    }
    static HttpAnswer Entra(const std::string& desde, const std::string& rfc, const OlvindraServer* a = nullptr) {
        return Envia(desde, "POST", "/LoginUsrExterno/Login?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                     {Basic(rfc, kClave)}, {}, a);
    }
    // The account's totals of wrong codes, "<from other addresses>/<from his own>".
    static std::string Totales(const std::string& rfc) {
        return brl::test::SqlValue(dbs->Company(),
                                   "SELECT FALLIDOS || '/' || FALLIDOS_CONOCIDAS FROM CODIGOS_FALLIDOS_CUENTAS WHERE "
                                   "RFC = '" + rfc + "'");
    }
    // The account's code asked from addresses it did not sign in from.
    static brl::test::TCodigoOtras DeOtras(const std::string& rfc) {
        return brl::test::CodigoOtrasDirecciones(dbs->Company(), rfc);
    }

    // `peticion` sent again until it is not refused by a pause (the pause over); its answer.
    static HttpAnswer TrasLaPausa(const std::function<HttpAnswer()>& peticion) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(kPausa + 30);
        HttpAnswer a;
        do {
            a = peticion();
            if (Mensaje(a) != kExcedido) break;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < fin);
        return a;
    }

    // A pause's line of the server log (ISO-8859-1), from one address or from all.
    static std::string LineaPausa(const std::string& cuenta, const std::string& ruta, const std::string& desde,
                                  bool todas = false) {
        const std::string antes =
            " intentos fallidos " + cuenta + " de la empresa DEMO de la conexión Demo en " + ruta;
        const std::string linea =
            todas ? "Se excedieron los 9" + antes + " desde todas las direcciones (el último desde " + desde +
                        "): sus comprobaciones se rechazan desde cualquier dirección durante 4 segundos.\r\n"
                  : "Se excedieron los 3" + antes + " desde " + desde +
                        ": sus comprobaciones desde esa dirección se rechazan durante 4 segundos.\r\n";
        return brl::os::Utf8ToLatin1(linea);
    }
    static int Lineas(const std::string& texto) {
        const std::string log = server->ReadServerLog();
        int n = 0;
        for (std::size_t p = 0; (p = log.find(texto, p)) != std::string::npos; p += texto.size()) ++n;
        return n;
    }

    static inline brl::test::SmtpSink* sink = nullptr;
    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline OlvindraServer* server = nullptr;
    static inline brl::test::OlvindraOptions* opciones = nullptr;
};

const char* const kJuanaEnLog = "de contraseña o código de verificación del RFC GOMJ800101AB1";

}  // namespace

// "New code, then wrong codes": the count goes on across codes and ends in the pause,
// after which the right code is refused without being compared, on both routes that
// check a code; the account's password too; another account's right code is taken, and
// the account's once the pause is over. Codes asked for past their bound are refused
// and not mailed.
TEST_F(ClientesE2E, WrongCodesCountAcrossCodesAsWrongPasswordsAndCodesPastTheirBoundAreNotMailed) {
    int fila = 0;
    for (const std::string ruta : {"ValidaCodigoVerificacion", "ActualizaContrasena"}) {
        SCOPED_TRACE(ruta);
        const std::string desde = "127.0.0." + std::to_string(20 + fila++);
        const std::string primero = CodigoNuevo(desde, kJuana);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(Mensaje(Codigo(desde, ruta, kJuana, OtroCodigo(primero))), kCodigoInvalido);
        // A new code: its own tries start again, the account's count does not.
        const std::string codigo = CodigoNuevo(desde, kJuana);
        EXPECT_EQ(DeOtras(kJuana).Intentos, "0");
        EXPECT_EQ(Mensaje(Codigo(desde, ruta, kJuana, OtroCodigo(codigo))), kCodigoInvalido);
        EXPECT_TRUE(server->WaitForLogLines(LineaPausa(kJuanaEnLog, "/LoginUsrExterno/" + ruta, desde), 1));
        const HttpAnswer rechazada = Codigo(desde, ruta, kJuana, codigo);
        EXPECT_EQ(rechazada.status, 400);
        EXPECT_EQ(Mensaje(rechazada), kExcedido);
        EXPECT_EQ(Mensaje(Login(desde, kClave)), kExcedido);
        // Not compared: the code's own count did not move.
        EXPECT_EQ(DeOtras(kJuana).Intentos, "1");
        // A third code: refused, not stored and not mailed.
        std::string correo;
        const HttpAnswer tercero = PideCodigo(desde, kJuana, &correo);
        EXPECT_EQ(tercero.status, 400);
        EXPECT_EQ(Mensaje(tercero), kCodigosExcedidos);
        EXPECT_EQ(correo, "");
        EXPECT_EQ(DeOtras(kJuana).Codigo, codigo);
        // Another account from the same address.
        const std::string dePedro = CodigoNuevo(desde, kPedro);
        const HttpAnswer pedro = Codigo(desde, ruta, kPedro, dePedro);
        EXPECT_EQ(pedro.status, 200) << pedro.body;
        const HttpAnswer tomada = TrasLaPausa([&] { return Codigo(desde, ruta, kJuana, codigo); });
        EXPECT_EQ(tomada.status, 200) << tomada.body;
        EXPECT_EQ(tomada.body, "{}");
        // Its codes may be asked for again.
        EXPECT_EQ(CodigoNuevo(desde, kJuana).size(), 4u);
    }
    // No password and no code in the log: what follows each line's time stamp
    // ("dd-mm-yyyy hh:mm:ss: ") holds no four-digit number but the employees' numbers.
    const std::regex numero(R"((^|\D)(\d{4})(?=\D|$))");
    std::istringstream log(server->ReadServerLog());
    for (std::string linea; std::getline(log, linea);) {
        const std::string texto = linea.size() > 21 ? linea.substr(21) : "";
        EXPECT_EQ(texto.find(kClave), std::string::npos) << texto;
        for (std::sregex_iterator i(texto.begin(), texto.end(), numero), e; i != e; ++i)
            EXPECT_TRUE((*i)[2] == "1000" || (*i)[2] == "1001") << texto;
    }
}

// Failures from one address pause the account there only; a peer that is no trusted
// front is counted as itself whatever it forwards; a trusted front's clients are counted
// by the address it forwarded; and the failures of all addresses together, past their
// bound, pause the account for everyone. For the sign-in password and the attendance
// password alike.
TEST_F(ClientesE2E, AnAddressPausesTheAccountThereOnlyAndAllAddressesTogetherPauseItForEveryone) {
    const struct {
        const char* ruta;
        std::function<HttpAnswer(const std::string&, const std::string&, const std::string&)> envia;
        std::string clave, malaRespuesta, enLog;
        bool conocidas;  // the addresses it signed in from stay open
    } filas[] = {
        {"/LoginUsrExterno/Login", Login, kClave, kContrasena, kJuanaEnLog, true},
        {"/ControlAsistencia/RegistrarAsistencia", Asistencia, "1234", kContrasenaAsistencia,
         "de contraseña de asistencia del número de empleado 1001", false},
    };
    int fila = 0;
    for (const auto& f : filas) {
        SCOPED_TRACE(f.ruta);
        const std::string base = "127.0." + std::to_string(1 + fila) + ".";
        const std::string a = base + "2", b = base + "3";
        const std::string lejos1 = "198.51.100." + std::to_string(10 * fila + 1),
                          lejos2 = "198.51.100." + std::to_string(10 * fila + 2);
        ++fila;
        const auto bien = [&](const std::string& desde, const std::string& reenviado = {}) {
            return f.envia(desde, f.clave, reenviado);
        };
        const auto mal = [&](const std::string& desde, const std::string& reenviado = {}) {
            const HttpAnswer r = f.envia(desde, f.clave + "x", reenviado);
            EXPECT_EQ(Mensaje(r), f.malaRespuesta) << desde << " " << reenviado;
        };
        const auto tomada = [&](const HttpAnswer& r) {
            return r.status != 0 && Mensaje(r) != kExcedido && Mensaje(r) != f.malaRespuesta;
        };
        const HttpAnswer antes = bien(b);
        ASSERT_TRUE(tomada(antes)) << antes.body;

        for (int i = 0; i < 3; ++i) mal(a);
        EXPECT_TRUE(tomada(bien(b)));
        EXPECT_EQ(Mensaje(bien(a)), kExcedido);
        // Not a front: what it forwards changes nothing.
        EXPECT_EQ(Mensaje(bien(a, b)), kExcedido);
        EXPECT_TRUE(tomada(bien(b, a)));
        EXPECT_TRUE(server->WaitForLogLines(LineaPausa(f.enLog, f.ruta, a), 1));

        // The front: its clients by the address it forwarded, itself apart.
        for (int i = 0; i < 3; ++i) mal(kFrente, lejos1);
        EXPECT_EQ(Mensaje(bien(kFrente, lejos1)), kExcedido);
        EXPECT_EQ(Mensaje(bien(kFrente, "203.0.113.1, " + lejos1)), kExcedido);
        EXPECT_TRUE(tomada(bien(kFrente, lejos2)));
        EXPECT_TRUE(tomada(bien(kFrente)));
        EXPECT_TRUE(server->WaitForLogLines(LineaPausa(f.enLog, f.ruta, lejos1), 1));

        // Three more addresses make the ninth failure over all of them: the account is
        // refused from every address (but those the sign-in took it from), one line says so.
        const int lineasTodas = Lineas(LineaPausa(f.enLog, f.ruta, base + "6", true));
        for (const char* ultimo : {"4", "5", "6"}) mal(base + ultimo);
        EXPECT_EQ(Mensaje(bien(base + "7")), kExcedido);
        for (const HttpAnswer& r : {bien(b), bien(kFrente, lejos2)})
            EXPECT_EQ(tomada(r), f.conocidas) << r.body;
        EXPECT_TRUE(server->WaitForLogLines(LineaPausa(f.enLog, f.ruta, base + "6", true), lineasTodas + 1));

        // Over: every address is checked again, the first one's too.
        EXPECT_TRUE(tomada(TrasLaPausa([&] { return bien(base + "7"); })));
        const HttpAnswer despues = bien(a);
        EXPECT_EQ(despues.status, antes.status);
        EXPECT_EQ(despues.body, antes.body);
    }
}

// The attendance pair comes from the Basic header alone: a pair in the query string is
// not read, with or without one in the header.
TEST_F(ClientesE2E, TheAttendancePairIsTakenFromTheHeaderOnly) {
    const std::string& ruta = kAsistencia;
    const std::string desde = "127.0.0.30";
    // Pedro (1000) registers nowhere else in this file.
    const std::string dePedro = brl::os::Utf8ToLatin1(": Registro de asistencia empleado: 1000 ");
    const HttpAnswer deJuana = Envia(desde, "POST", ruta, {Basic("1001", "1234")});
    ASSERT_NE(Mensaje(deJuana), kContrasenaAsistencia);
    const struct {
        std::string campos;
        std::vector<std::string> cabeceras;
        std::string mensaje;  // "" taken as Juana's
    } casos[] = {
        {"&NUM_EMPLEADO=1001&CONTRASENA=1234", {}, kSinCredenciales},
        {"&num_empleado=1001&Contrasena=1234", {}, kSinCredenciales},
        {"&NUM_EMPLEADO=1000&CONTRASENA=5678", {Basic("1001", "1234")}, ""},
        {"&NUM_EMPLEADO=1001&CONTRASENA=1234", {Basic("1001", "0000")}, kContrasenaAsistencia},
        {"&NUM_EMPLEADO=1000&CONTRASENA=5678", {Basic("1000", "0000")}, kContrasenaAsistencia},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.campos);
        const HttpAnswer r = Envia(desde, "POST", ruta + c.campos, c.cabeceras);
        EXPECT_EQ(r.status, c.mensaje.empty() ? deJuana.status : 400);
        EXPECT_EQ(c.mensaje.empty() ? r.body : Mensaje(r), c.mensaje.empty() ? deJuana.body : c.mensaje);
    }
    // Pedro's own registration, the last line: the lines before it are written by then,
    // and none of them is his.
    const HttpAnswer pedro = Envia(desde, "POST", ruta, {Basic("1000", "5678")});
    EXPECT_NE(Mensaje(pedro), kContrasenaAsistencia);
    ASSERT_TRUE(server->WaitForLogLines(dePedro, 1));
    EXPECT_EQ(Lineas(dePedro), 1);
}

// An IPv6 client is counted by its /64, the network of one site: its other addresses
// are the same client, another network's are not.
TEST_F(ClientesE2E, AnIPv6ClientIsCountedByItsNetwork) {
    const auto login = [](const std::string& clave, const std::string& cliente) {
        return Envia(kFrente, "POST", "/LoginUsrExterno/Login?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                     {Basic(kPedro, clave)}, cliente);
    };
    for (const char* cliente : {"2001:db8:7:1::1", "2001:db8:7:1::2", "2001:db8:7:1:ffff::3"})
        EXPECT_EQ(Mensaje(login(kClave + "x", cliente)), kContrasena) << cliente;
    EXPECT_EQ(Mensaje(login(kClave, "2001:db8:7:1::99")), kExcedido);
    EXPECT_EQ(login(kClave, "2001:db8:7:2::1").status, 200);
    EXPECT_TRUE(server->WaitForLogLines(
        LineaPausa(std::string("de contraseña o código de verificación del RFC ") + kPedro, "/LoginUsrExterno/Login",
                   "2001:db8:7:1::/64"),
        1));
}

// The addresses an employee signs in from stay open to him: strangers from 20 other
// addresses trip the bound over all addresses, which then refuses a new address but not
// his own; the addresses are kept in the company database, so after a restart too. A
// front's header that names no client is refused and counts nothing, and a code is not
// mailed where the account is paused.
TEST_F(ClientesE2E, StrangersElsewhereDoNotKeepTheEmployeeOutOfTheAddressHeSignsInFrom) {
    const auto login = [](const std::string& desde, const std::string& clave) {
        return Envia(desde, "POST", "/LoginUsrExterno/Login?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                     {Basic(kPedro, clave)});
    };
    const std::string a = "127.0.5.2", b = "127.0.5.3";
    ASSERT_EQ(login(a, kClave).status, 200);
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        SCOPED_TRACE(vuelta ? "after a restart" : "first");
        for (int i = 1; i <= 20; ++i) {
            const std::string m = Mensaje(login("127.0.6." + std::to_string(i), kClave + "x"));
            EXPECT_TRUE(m == kContrasena || m == kExcedido) << m;
        }
        EXPECT_EQ(login(a, kClave).status, 200);
        EXPECT_EQ(Mensaje(login(b, kClave)), kExcedido);
        std::string correo;
        EXPECT_EQ(Mensaje(PideCodigo(b, kPedro, &correo)), kExcedido);
        EXPECT_EQ(correo, "");
        if (vuelta == 0) {
            delete server;
            server = nullptr;
            server = new OlvindraServer(*opciones);
        }
    }
    EXPECT_EQ(TrasLaPausa([&] { return login(b, kClave); }).status, 200);

    // Through the front with a header that names no client, or whose last entry is empty
    // (no value, blanks, a list that ends in a comma, a last header with no value): 400
    // each time, nothing counted against the front, whose own right password is then taken.
    const std::vector<std::vector<std::string>> sinCliente = {
        {"X-Forwarded-For: unknown"},
        {"X-Forwarded-For: 203.0.113.9:4444"},
        {"X-Forwarded-For: 203.0.113.9, _"},
        {"X-Forwarded-For:"},
        {"X-Forwarded-For: \t "},
        {"X-Forwarded-For: 203.0.113.9,"},
        {"X-Forwarded-For: 203.0.113.9", "x-forwarded-for:"},
    };
    for (const auto& reenviado : sinCliente)
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(reenviado.back());
            std::vector<std::string> cabeceras = reenviado;
            cabeceras.push_back(Basic(kPedro, kClave + "x"));
            const HttpAnswer r =
                Envia(kFrente, "POST", "/LoginUsrExterno/Login?Conexion=Demo&Empresa=DEMO&Sistema=NO", cabeceras);
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(Mensaje(r), "La dirección del cliente que indica X-Forwarded-For no es válida.");
            cabeceras.back() = Basic("1001", "1234x");
            const HttpAnswer asistencia = Envia(kFrente, "POST", kAsistencia, cabeceras);
            EXPECT_EQ(asistencia.status, 400);
            EXPECT_EQ(Mensaje(asistencia), "La dirección del cliente que indica X-Forwarded-For no es válida.");
        }
    EXPECT_EQ(login(kFrente, kClave).status, 200);
}

// olvindra listens on IPv6 as on IPv4: a client over ::1 reaches it, counted as ::/64.
TEST_F(ClientesE2E, AClientOverIPv6ReachesTheServer) {
    const HttpAnswer prueba = PeticionDesde("::1", server->Port(), "GET", "/Pruebaconexion");
    EXPECT_EQ(prueba.status, 200) << prueba.statusLine;
    const HttpAnswer r = PeticionDesde("::1", server->Port(), "POST",
                                       "/LoginUsrExterno/Login?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                                       {Basic(kPedro, kClave)});
    EXPECT_EQ(r.status, 200) << r.body;
}

// The wrong codes of an account in total, over addresses, codes and a restart: the one
// that reaches the bound is logged once; past it no code is compared or issued at an
// address the employee did not sign in from, and the answer sends the employee to the
// administrator, whose DELETE gives the codes back. The password signs in all along
// (from another address: one it signs in from has its own total).
TEST_F(ClientesE2E, PastItsTotalOfWrongCodesAnAccountGetsNoCodeUntilTheAdministratorClearsIt) {
    const std::string x = "127.0.7.2", y = "127.0.7.3", z = "127.0.7.4", suya = "127.0.7.5";
    const std::string linea = brl::os::Utf8ToLatin1(
        "Se excedieron los 5 códigos de verificación no válidos del RFC " + kPedro +
        " de la empresa DEMO de la conexión Demo en /LoginUsrExterno/ValidaCodigoVerificacion desde direcciones "
        "desconocidas (el último desde " +
        y +
        "): no se comprueba ni se emite ningún código suyo desde ellas hasta que se use uno correcto desde las otras "
        "o el administrador borre su fila de CODIGOS_FALLIDOS_CUENTAS.");
    std::string codigo = CodigoNuevo(x, kPedro);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Mensaje(Codigo(x, "ValidaCodigoVerificacion", kPedro, OtroCodigo(codigo))), kCodigoInvalido);
    codigo = CodigoNuevo(x, kPedro);
    EXPECT_EQ(Mensaje(Codigo(x, "ValidaCodigoVerificacion", kPedro, OtroCodigo(codigo))), kCodigoInvalido);
    codigo = CodigoNuevo(y, kPedro);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Mensaje(Codigo(y, "ValidaCodigoVerificacion", kPedro, OtroCodigo(codigo))), kCodigoInvalido);
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        SCOPED_TRACE(vuelta ? "after a restart" : "first");
        for (const std::string& desde : {y, z}) {
            for (const char* ruta : {"ValidaCodigoVerificacion", "ActualizaContrasena"}) {
                const HttpAnswer r = Codigo(desde, ruta, kPedro, codigo);
                EXPECT_EQ(r.status, 400);
                EXPECT_EQ(Mensaje(r), kBloqueados) << desde << " " << ruta;
            }
            std::string correo;
            EXPECT_EQ(Mensaje(PideCodigo(desde, kPedro, &correo)), kBloqueados);
            EXPECT_EQ(correo, "");
            EXPECT_EQ(Envia(suya, "POST", "/LoginUsrExterno/Login?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                            {Basic(kPedro, kClave)})
                          .status,
                      200);
        }
        EXPECT_TRUE(server->WaitForLogLines(linea, 1));
        EXPECT_EQ(Lineas(linea), 1);
        if (vuelta == 0) {
            delete server;
            server = nullptr;
            server = new OlvindraServer(*opciones);
        }
    }
    brl::test::SqlValue(dbs->Company(), "DELETE FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = '" + kPedro + "'");
    codigo = CodigoNuevo(z, kPedro);
    EXPECT_EQ(Codigo(z, "ValidaCodigoVerificacion", kPedro, codigo).status, 200);
}

// An employee asks a code from the address he signs in from; strangers from 5 other
// addresses then ask codes for him and send 3 wrong ones each, to one instance or to two
// on the company database: their codes neither replace his nor spend its tries, so his
// code, checked from his address, is taken and sets his password. Their wrong codes count
// on the strangers' total alone.
TEST_F(ClientesE2E, StrangersNeitherReplaceNorSpendTheCodeTheEmployeeAskedFromHisAddress) {
    const std::unique_ptr<OlvindraDrive> disco(NuevoDisco());
    OlvindraServer otra(Opciones(*disco));
    const struct {
        int id;
        std::string rfc;
        std::vector<const OlvindraServer*> instancias;
    } casos[] = {{1002, "LUCA850303GH4", {server}}, {1003, "MART860404JK5", {server, &otra}}};
    int k = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.instancias.size()) + " instances");
        const auto instancia = [&](int n) { return c.instancias[n % c.instancias.size()]; };
        NuevoEmpleado(c.id, c.rfc);
        const std::string red = "127.0.11" + std::to_string(++k) + ".", suya = red + "1";
        ASSERT_EQ(Entra(suya, c.rfc, instancia(0)).status, 200);
        const std::string suyo = CodigoNuevo(suya, c.rfc, instancia(0));
        ASSERT_EQ(suyo.size(), 4u);
        int comparados = 0;
        for (int d = 1; d <= 5; ++d) {
            const std::string desde = red + std::to_string(10 + d);
            std::string ajeno;
            const HttpAnswer pedido = PideCodigo(desde, c.rfc, &ajeno, instancia(d));
            // The first is mailed; past the strangers' total no code is issued to them.
            if (d == 1 || pedido.status == 200) {
                EXPECT_EQ(pedido.status, 200) << pedido.body;
                EXPECT_EQ(ajeno.size(), 4u);
            } else {
                EXPECT_EQ(Mensaje(pedido), kBloqueados);
            }
            for (int g = 0; g < 3; ++g) {
                const std::string m = Mensaje(
                    Codigo(desde, "ValidaCodigoVerificacion", c.rfc, Distinto({suyo, ajeno}), instancia(d + g)));
                if (m == kCodigoInvalido)
                    ++comparados;
                else
                    EXPECT_TRUE(m == kBloqueados || m == kExcedido) << m;
            }
        }
        EXPECT_EQ(comparados, 5);
        EXPECT_EQ(Totales(c.rfc), "5/0");
        // His code, from his address, on the last instance.
        const HttpAnswer tomado = Codigo(suya, "ValidaCodigoVerificacion", c.rfc, suyo, c.instancias.back());
        EXPECT_EQ(tomado.status, 200) << tomado.body;
        const HttpAnswer cambio = Codigo(suya, "ActualizaContrasena", c.rfc, suyo, instancia(1));
        EXPECT_EQ(cambio.status, 200) << cambio.body;
        // Used up by the new password.
        EXPECT_EQ(Mensaje(Codigo(suya, "ActualizaContrasena", c.rfc, suyo, instancia(0))), kSinCodigo);
        EXPECT_EQ(Entra(suya, c.rfc, c.instancias.back()).status, 200);
    }
}

// Each code answers only from its kind of address: the one asked from an address the
// employee signed in from is refused from a stranger's, and the one a stranger asked is
// refused from his, on both routes that check a code; each wrong try is counted on the
// total and the tries of the code of the address it came from. Then each is taken where
// it was asked.
TEST_F(ClientesE2E, EachCodeIsTakenOnlyFromTheKindOfAddressItWasAskedFrom) {
    const std::string rfc = "PERA870505LM6", suya = "127.0.12.1", ajena = "127.0.12.2";
    NuevoEmpleado(1004, rfc);
    ASSERT_EQ(Entra(suya, rfc).status, 200);
    const std::string suyo = CodigoNuevo(suya, rfc);
    std::string ajeno = CodigoNuevo(ajena, rfc);
    if (ajeno == suyo) ajeno = CodigoNuevo(ajena, rfc);
    ASSERT_NE(ajeno, suyo);
    const auto intentos = [&] {
        return brl::test::DatosEmpleado(dbs->Company(), 1004).GetParamValue("INTENTOS_CODIGO") + "/" +
               DeOtras(rfc).Intentos;
    };
    const struct {
        const char* ruta;
        std::string desde, codigo;
        const char* totales;   // other addresses' / his own, once refused
        const char* intentos;  // his code's / the strangers' code's
    } filas[] = {
        {"ValidaCodigoVerificacion", suya, ajeno, "0/1", "1/0"},
        {"ValidaCodigoVerificacion", ajena, suyo, "1/1", "1/1"},
        {"ActualizaContrasena", suya, ajeno, "1/2", "2/1"},
        {"ActualizaContrasena", ajena, suyo, "2/2", "2/2"},
    };
    for (const auto& f : filas) {
        SCOPED_TRACE(std::string(f.ruta) + " from " + f.desde);
        EXPECT_EQ(Mensaje(Codigo(f.desde, f.ruta, rfc, f.codigo)), kCodigoInvalido);
        EXPECT_EQ(Totales(rfc), f.totales);
        EXPECT_EQ(intentos(), f.intentos);
    }
    for (const auto& [desde, codigo] : {std::pair{suya, suyo}, std::pair{ajena, ajeno}}) {
        const HttpAnswer r = Codigo(desde, "ValidaCodigoVerificacion", rfc, codigo);
        EXPECT_EQ(r.status, 200) << desde << " " << r.body;
    }
    // A new password uses up the code that set it, and only that one.
    EXPECT_EQ(Codigo(ajena, "ActualizaContrasena", rfc, ajeno).status, 200);
    EXPECT_EQ(Mensaje(Codigo(ajena, "ActualizaContrasena", rfc, ajeno)), kSinCodigo);
    EXPECT_EQ(Codigo(suya, "ActualizaContrasena", rfc, suyo).status, 200);
    EXPECT_EQ(Mensaje(Codigo(suya, "ValidaCodigoVerificacion", rfc, suyo)), kSinCodigo);
}

// Two instances on the company database, a stranger with many addresses: his code
// requests, sent to both, mail no more codes in the hour than the bound (8) however many
// each instance would let through on its own (6); his wrong codes exhaust the total of
// the addresses the employee never signed in from (5). Neither stops the employee: from
// the address he signs in from, his codes are mailed and taken, they count apart.
TEST_F(ClientesE2E, StrangersOverTwoInstancesNeitherFloodTheMailboxNorTakeTheEmployeesWayBack) {
    const std::unique_ptr<OlvindraDrive> disco(NuevoDisco());
    OlvindraServer otra(Opciones(*disco));
    const OlvindraServer* instancias[] = {server, &otra};
    const std::string suya = "127.0.9.1";
    for (const char* tabla : {"CODIGOS_FALLIDOS_CUENTAS", "DIRECCIONES_CONOCIDAS"})
        brl::test::SqlValue(dbs->Company(), std::string("DELETE FROM ") + tabla + " WHERE RFC = '" + kJuana + "'");
    ASSERT_EQ(Login(suya, kClave).status, 200);
    const std::string guardado = "SELECT COUNT(*) FROM CODIGOS_EMITIDOS_CUENTAS WHERE RFC = '" + kJuana + "'";

    // 20 requests from 20 addresses, to each instance in turn.
    const std::size_t correosAntes = sink->Messages().size();
    int mandados = 0, ultimo = -1;
    for (int d = 0; d < 20; ++d) {
        const std::string antes = DeOtras(kJuana).Codigo;
        std::string codigo;
        const HttpAnswer r = PideCodigo("127.0.8." + std::to_string(d + 1), kJuana, &codigo, instancias[d % 2]);
        if (r.status == 200) {
            EXPECT_EQ(codigo.size(), 4u);
            ++mandados;
            ultimo = d % 2;
        } else {
            // Refused: neither mailed nor stored.
            EXPECT_EQ(Mensaje(r), kCodigosExcedidos) << d;
            EXPECT_EQ(codigo, "");
            EXPECT_EQ(DeOtras(kJuana).Codigo, antes);
        }
    }
    EXPECT_EQ(mandados, 8);
    EXPECT_EQ(sink->Messages().size(), correosAntes + 8);
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), guardado), "8");
    ASSERT_NE(ultimo, -1);
    EXPECT_TRUE(instancias[ultimo]->WaitForLogLines(
        brl::os::Utf8ToLatin1("Se excedieron los 8 códigos de verificación por hora del RFC " + kJuana +
                              " de la empresa DEMO de la conexión Demo en /LoginUsrExterno/GeneraCodigoVerificacion "
                              "desde direcciones desconocidas (el último desde 127.0.8."),
        1));
    // His own address: mailed, and taken by the other instance.
    const std::string propio = CodigoNuevo(suya, kJuana, &otra);
    const HttpAnswer tomado = Codigo(suya, "ValidaCodigoVerificacion", kJuana, propio);
    EXPECT_EQ(tomado.status, 200) << tomado.body;

    // An hour later, 30 wrong codes from strangers, each address asking a code first.
    brl::test::SqlValue(dbs->Company(),
                        "UPDATE CODIGOS_EMITIDOS_CUENTAS SET FECHA_HORA = DATEADD(-3601 SECOND TO FECHA_HORA)");
    int comparados = 0, enviados = 0;
    for (int d = 21; enviados < 30; ++d) {
        const std::string desde = "127.0.9." + std::to_string(d);
        std::string codigo;
        const HttpAnswer pedido = PideCodigo(desde, kJuana, &codigo, instancias[d % 2]);
        if (comparados < 5) {
            EXPECT_EQ(pedido.status, 200) << pedido.body;
        } else {
            EXPECT_EQ(Mensaje(pedido), kBloqueados);
            EXPECT_EQ(codigo, "");
        }
        for (int k = 0; k < 3 && enviados < 30; ++k, ++enviados) {
            const std::string otro = OtroCodigo(DeOtras(kJuana).Codigo);
            const std::string m = Mensaje(Codigo(desde, "ValidaCodigoVerificacion", kJuana, otro, instancias[(d + k) % 2]));
            if (m == kCodigoInvalido)
                ++comparados;
            else
                EXPECT_EQ(m, kBloqueados);
        }
    }
    EXPECT_EQ(comparados, 5);
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(),
                                  "SELECT FALLIDOS || '/' || FALLIDOS_CONOCIDAS FROM CODIGOS_FALLIDOS_CUENTAS WHERE "
                                  "RFC = '" + kJuana + "'"),
              "5/0");
    // His own address, on either instance: a code asked and checked is taken.
    for (const OlvindraServer* a : instancias) {
        const std::string codigo = CodigoNuevo(suya, kJuana, a);
        ASSERT_EQ(codigo.size(), 4u);
        const HttpAnswer r = Codigo(suya, "ValidaCodigoVerificacion", kJuana, codigo, instancias[a == server]);
        EXPECT_EQ(r.status, 200) << r.body;
    }
    // A right code started the totals again.
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(),
                                  "SELECT COUNT(*) FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = '" + kJuana + "'"),
              "0");
}

// A company database without the codes of the hour (one made before them): the route
// answers 440, mails nothing and its log line names the script; applied while the
// instance runs, the codes are issued again.
TEST_F(ClientesE2E, WithoutTheCodesOfTheHourTheRouteAnswers440AndNamesTheScript) {
    delete server;
    server = nullptr;
    brl::test::SqlValue(dbs->Company(), "DROP TABLE CODIGOS_EMITIDOS_CUENTAS");
    server = new OlvindraServer(*opciones);
    const std::string desde = "127.0.10.2";
    std::string codigo;
    const HttpAnswer r = PideCodigo(desde, kPedro, &codigo);
    EXPECT_EQ(r.status, 440);
    EXPECT_EQ(Mensaje(r), "Problema de compatibilidad en el servidor.");
    EXPECT_EQ(codigo, "");
    EXPECT_TRUE(server->WaitForLogLines(
        brl::os::Utf8ToLatin1("Error 440 de la empresa DEMO de la conexión Demo en "
                              "/LoginUsrExterno/GeneraCodigoVerificacion: A la base de datos de la empresa le faltan "
                              "tablas o columnas de db/company/99-verificacion-cuentas.sql; ejecute olvindra --upgrade-databases.\r\n"),
        1));
    brl::test::RunIsqlScript(dbs->Company(),
                             brl::test::SourceDir() / "db" / "company" / "99-verificacion-cuentas.sql");
    EXPECT_EQ(CodigoNuevo(desde, kPedro).size(), 4u);
}

// The address of a sign-in whose record the engine refuses (another transaction holds its
// row: the engine's text runs over three lines) is one entry of the server log, the
// engine's text data of its line; the sign-in stands.
TEST_F(ClientesE2E, AnAddressTheEngineDidNotRecordIsOneEntryWithTheEnginesTextOnItsLine) {
    const std::string desde = "127.0.9.7";
    ASSERT_EQ(Login(desde, kClave).status, 200);
    brl::test::SqlValue(dbs->Company(),
                        "UPDATE DIRECCIONES_CONOCIDAS SET FECHA_HORA = FECHA_HORA - 1 WHERE RED = '" + desde + "'");
    {
        brl::test::OpenTransaction ocupada(dbs->Company(), "UPDATE DIRECCIONES_CONOCIDAS SET FECHA_HORA = FECHA_HORA "
                                                           "WHERE RED = '" + desde + "'");
        EXPECT_EQ(Login(desde, kClave).status, 200);
        ASSERT_TRUE(server->WaitForLogLines("No se registr\xF3 la direcci\xF3n " + desde, 1));
    }
    const std::string log = server->ReadServerLog();
    std::vector<std::string> lineas;
    for (std::size_t desdeLinea = 0, p; (p = log.find("\r\n", desdeLinea)) != std::string::npos; desdeLinea = p + 2)
        lineas.push_back(log.substr(desdeLinea, p - desdeLinea));
    const std::regex fecha(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d: .*)");
    int entradas = 0;
    for (const auto& l : lineas) {
        EXPECT_TRUE(std::regex_match(l, fecha)) << l;
        for (unsigned char c : l) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << l;
        if (l.find("No se registr\xF3 la direcci\xF3n " + desde + " del RFC " + kJuana) == std::string::npos) continue;
        ++entradas;
        EXPECT_NE(l.find("update conflicts with concurrent update\\n-concurrent transaction number is "), std::string::npos)
            << l;
    }
    EXPECT_EQ(entradas, 1) << log;
}
