// The attendance routes through the real olvindra process on the demo data, with the
// server's clock fixed in the database and a simulated biometric reader on loopback.
#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "../rest/demo_data.h"
#include "../rest/drive.h"
#include "../rest/simultaneas.h"
#include "../rest/turno_ajeno.h"
#include "appsserver/config/ConfigServicioBrl.h"
#include "common/SemaforoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/biometric/ReaderSimulator.h"
#include "platform/http/Json.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"

using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using brl::test::UrlEncode;
using namespace std::chrono_literals;

namespace {

// The demo company's authorised device, which proves itself with its key.
const std::string kImei = "&IMEI=" + kImeiKioscoDemo;
// The device tests compare this text whole, so an unknown IMEI, a missing key and a wrong key must
// be answered identically. The bytes \xC3\xB3 are "ó" in UTF-8, the encoding of the answers; the
// server's log is matched further down with single-byte letters such as \xF3.
const std::string kNoIdentificado =
    "El dispositivo no se identific\xC3\xB3: su IMEI y la clave de su encabezado Authorization (Bearer) no "
    "corresponden a un dispositivo de la empresa. Consulta a tu administrador Brelanto.";

// Lists the demo company's .sql files in path order. A directory iterator gives entries in no
// promised order, so without the sort the scripts could be run differently from one machine to the
// next.
std::vector<std::filesystem::path> DemoScripts() {
    std::vector<std::filesystem::path> s;
    for (const auto& e : std::filesystem::directory_iterator(brl::test::SourceDir() / "db" / "demo" / "company"))
        if (e.path().extension() == ".sql") s.push_back(e.path());
    std::sort(s.begin(), s.end());
    return s;
}

// One database, simulated reader, settings folder and server serve the whole suite. What a test
// stores is committed and stays, so the registration tests each work on days of their own; a new
// test needs a day that no other one counts.
class Asistencia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The order of construction matters: the connection's folder comes from the databases, the
        // settings must be written before the server starts, and the simulator must already have
        // its port when the server's environment is filled.
        dbs = new brl::test::FbDatabases(DemoScripts(), "DEMO");
        brl::test::ListCompany(dbs->Config(), "DEMO");
        sim = new brl::biometric::ReaderSimulator();
        drive = new OlvindraDrive();
        DriveConnection demo;
        demo.name = "Demo";
        demo.folder = dbs->Root().string();
        drive->Write({demo});
        // The refused device checks of the whole suite, all from one address, stay below
        // the bound (which the limits suite tests).
        const auto ajustes = drive->Folder() / "AjustesDespliegue.conf";
        // The limit is added to what Write left in the file, so the settings already there are
        // kept.
        brl::test::WriteFile(ajustes, brl::test::ReadFile(ajustes) + "IntentosContrasenaFallidos=100\n");
        // Readers of the settings file: one on loopback (the simulator, through the
        // test port), one where nothing listens.
        std::string saved = std::getenv("SystemDrive") ? std::getenv("SystemDrive") : "";
        // SystemDrive points at the test folder just while the config object loads and saves in
        // this process. The former value is put back afterwards; an empty one counts as not set.
        setenv("SystemDrive", drive->Path().c_str(), 1);
        {
            brl::TbrlConfigServicio config;
            config.SetClaves(OlvindraDrive::Key1(), OlvindraDrive::Key2());
            config.Load();
            config.AddLectorBiometrico("Lector Entrada", "127.0.0.1");
            config.AddLectorBiometrico("Lector Apagado", "127.0.0.2");
            config.Save();
        }
        if (saved.empty())
            unsetenv("SystemDrive");
        else
            setenv("SystemDrive", saved.c_str(), 1);
        // The server runs as its own process and gets its folder and the reader's test port
        // through these options, not through the variable changed above.
        brl::test::OlvindraOptions opciones;
        opciones.systemDrive = drive->Path();
        opciones.env["BRL_PUERTO_PRUEBA_LECTOR"] = std::to_string(sim->Port());
        server = new OlvindraServer(opciones);
    }
    // The server goes first, so that it is no longer there when the reader, the settings folder
    // and the databases are removed.
    static void TearDownTestSuite() {
        delete server;
        delete sim;
        delete drive;
        delete dbs;
    }

    // Runs a statement on the demo company and commits.
    static std::string Sql(const std::string& sql) { return brl::test::SqlValue(dbs->Company(), sql); }
    // Sets the moment that the server takes as now. It stays until the next call, for later tests
    // too, so a test that registers attendance sets it before its request.
    static void Reloj(const std::string& momento) {
        Sql("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '" + momento + "'");
    }
    // Counts the employee's stored registrations of one day, given as yyyy-mm-dd; the cast drops
    // the time of day. An empty type counts entries and exits together. COUNT gives a row even
    // when nothing matches, so the conversion to a number has a text to read.
    static int Registros(const std::string& dia, int empleado = 1001, const std::string& tipo = "") {
        return std::stoi(Sql("SELECT COUNT(*) FROM REGISTROS_ASISTENCIA WHERE EMPLEADO_ID = " + std::to_string(empleado) +
                             " AND CAST(FECHA_HORA_REGISTRO AS DATE) = '" + dia + "'" +
                             (tipo.empty() ? "" : " AND TIPO = '" + tipo + "'")));
    }

    // The fields are appended to a query string that already has parameters, so they must begin
    // with "&" and be URL-encoded by the caller. The credentials are given as "number:password";
    // when empty, no Authorization header is sent.
    static HttpAnswer Post(const std::string& ruta, const std::string& campos, const std::string& basic = "") {
        std::vector<std::string> h;
        if (!basic.empty()) h.push_back("Authorization: Basic " + brl::test::Base64(basic));
        return server->Request("POST", ruta + "?Empresa=DEMO&Conexion=Demo" + campos, h);
    }
    // A request of a device with its key (the demo kiosk's unless told).
    static HttpAnswer PostDispositivo(const std::string& ruta, const std::string& campos,
                                      const std::string& clave = kClaveKioscoDemo) {
        return server->Request("POST", ruta + "?Empresa=DEMO&Conexion=Demo" + campos, {"Authorization: Bearer " + clave});
    }
    static HttpAnswer Registra(const std::string& campos, const std::string& basic = "") {
        return Post("/ControlAsistencia/RegistrarAsistencia", campos, basic);
    }
    // The biometric path goes through here because the kiosk proves itself with its key; the
    // caller still adds kImei to the fields.
    static HttpAnswer RegistraKiosco(const std::string& campos) {
        return PostDispositivo("/ControlAsistencia/RegistrarAsistencia", campos);
    }
    // The message of a JSON answer. A body that cannot be parsed comes back between angle
    // brackets, so a failed comparison shows what the server really sent instead of an exception.
    static std::string Mensaje(const HttpAnswer& a) {
        try {
            return brl::http::ParseJsonObject(a.body).GetValue("message");
        } catch (...) {
            return "<" + a.body + ">";
        }
    }
    // The registration inside the answer, or an empty object when it is missing or is not an
    // object. It is returned by value because the parsed answer it belongs to ends with this
    // function.
    static brl::http::TJsonObject Detalle(const HttpAnswer& a) {
        auto o = brl::http::ParseJsonObject(a.body);
        const auto* d = o.Find("REGISTRO_ASISTENCIA");
        if (!d || !d->IsObject()) return {};
        return d->AsObject();
    }
    // Reads a value of a nested object. When that object is missing the result is a text such as
    // "<sin EMPLEADO>", which matches no expected value and names what was absent.
    static std::string Miembro(const brl::http::TJsonObject& o, const char* objeto, const char* nombre) {
        const auto* m = o.Find(objeto);
        return m && m->IsObject() ? m->AsObject().GetValue(nombre) : "<sin " + std::string(objeto) + ">";
    }

    // Plain static pointers, since the suite's set-up and tear-down are static and the fixture
    // object is made anew for each test.
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline brl::biometric::ReaderSimulator* sim = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline OlvindraServer* server = nullptr;
};

}  // namespace

TEST_F(Asistencia, EntradaTardeConContrasenaYSegundaEntradaRechazada) {
    Reloj("2026-02-10 09:20:00");  // a Tuesday
    HttpAnswer a = Registra("&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "1001:1234");
    ASSERT_EQ(a.status, 200) << a.body;
    auto d = Detalle(a);
    EXPECT_EQ(d.GetValue("FECHA_HORA_REGISTRO"), "10/02/2026 09:20:00");
    // The hour the shift asks for, not the hour registered: 09:20 against 09:00 is twenty minutes
    // late, which is why an incidence of type R comes with the answer.
    EXPECT_EQ(d.GetValue("HORA_ENTRADA"), "09:00");
    EXPECT_EQ(d.GetValue("TIPO_REGISTRO"), "E");
    EXPECT_EQ(Miembro(d, "EMPLEADO", "NUMERO"), "1001");
    EXPECT_EQ(Miembro(d, "EMPLEADO", "NOMBRE"), "Juana Gómez Martínez");
    EXPECT_EQ(Miembro(d, "INCIDENCIA", "TIPO"), "R");
    EXPECT_EQ(Miembro(d, "INCIDENCIA", "FECHA"), "10/02/2026");
    // The password sent must not come back anywhere in the answer.
    EXPECT_EQ(a.body.find("1234"), std::string::npos);
    EXPECT_EQ(Registros("2026-02-10"), 1);

    Reloj("2026-02-10 09:25:00");
    HttpAnswer b = Registra("&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "1001:1234");
    EXPECT_EQ(b.status, 400);
    EXPECT_EQ(Mensaje(b), "El empleado Juana Gómez Martínez ya registró su entrada.");
    EXPECT_EQ(Registros("2026-02-10"), 1);  // the refused one was rolled back
    // Two lines are expected because the refused entry is logged as well as the accepted one. The
    // text is matched byte for byte, line ending included, so it has to be spelled as the server
    // writes it.
    EXPECT_TRUE(server->WaitForLogLines(": Registro de asistencia empleado: 1001 Tipo de registo: E\r\n", 2));
    EXPECT_TRUE(server->WaitForLogLines(
        ": Error de excepci\xF3n Registro de asistencia empleado :El empleado Juana G\xF3mez Mart\xEDnez ya registr\xF3 "
        "su entrada.",
        1));
}

TEST_F(Asistencia, CredencialesMalasOTipoDesconocidoNoGuardanNada) {
    Reloj("2026-02-11 09:00:00");
    struct Caso {
        std::string campos, basic, mensaje;
    };
    // In order: a wrong password, one of blanks only (taken as not given), an unknown employee,
    // the authentication type in lower case, and no type. The type is therefore case-sensitive and
    // required, and with it wrong even good credentials are refused.
    const Caso casos[] = {
        {"&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "1001:9999",
         "No fue posible autenticar al usuario, la contraseña no es válida."},
        {"&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "1001:  ", "El número de empleado o contraseña no han sido indicados."},
        {"&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "4242:1234", "El número de empleado indicado no existe."},
        {"&TIPO_AUNTENTICACION=c&TIPO_REGISTRO=E", "1001:1234", "El tipo de autenticación indicado no es válido."},
        {"&TIPO_REGISTRO=E", "1001:1234", "El tipo de autenticación indicado no es válido."},
    };
    for (const Caso& c : casos) {
        HttpAnswer a = Registra(c.campos, c.basic);
        EXPECT_EQ(a.status, 400) << c.campos << " " << c.basic;
        EXPECT_EQ(Mensaje(a), c.mensaje);
    }
    EXPECT_EQ(Registros("2026-02-11"), 0);
    // Refusals before the validators: the type is the route's own (domain), the others plain.
    EXPECT_TRUE(server->WaitForLogLines(": Error Registro de asistencia empleado :El tipo de autenticaci\xF3n", 2));
    // One line for the wrong password; the two lines awaited above belong to the two cases with a
    // bad authentication type.
    EXPECT_TRUE(server->WaitForLogLines(": Error de excepci\xF3n Registro de asistencia empleado :No fue posible", 1));
    std::string log = server->ReadServerLog();
    // Neither the wrong password nor the right one may reach the log. The right one is searched
    // with its colon, as it stands in the credentials pair.
    EXPECT_EQ(log.find("9999"), std::string::npos);
    EXPECT_EQ(log.find(":1234"), std::string::npos);
}

// A lower-case "e" is not taken as an entry: the answer reports type S. The registration type is
// thus not refused for its case, unlike the authentication type in the test above.
TEST_F(Asistencia, TipoDeRegistroEnMinusculaEsSalida) {
    Reloj("2026-02-12 08:50:00");
    // The day needs its entry first, so that the next request is judged as the exit that follows
    // it.
    ASSERT_EQ(Registra("&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "1001:1234").status, 200);
    Reloj("2026-02-12 10:00:00");
    HttpAnswer s = Registra("&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=e&NOMBRE_DISPOSITIVO=No%20existe", "1001:1234");
    ASSERT_EQ(s.status, 200) << s.body;  // the reader name is not needed for "C"
    auto d = Detalle(s);
    EXPECT_EQ(d.GetValue("TIPO_REGISTRO"), "S");
    // For an exit this same member carries the hour at which the shift ends. Leaving at 10:00 is
    // eight hours before 18:00, and the incidence that comes with it is of type F.
    EXPECT_EQ(d.GetValue("HORA_ENTRADA"), "18:00");
    EXPECT_EQ(Miembro(d, "INCIDENCIA", "TIPO"), "F");
}

TEST_F(Asistencia, RegistroPorElLectorBiometrico) {
    // The reader knows this person as user "7" and holds "1001" as the card. The answer below
    // names employee 1001, so it is the card that leads to the employee.
    sim->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "1234", "1001", 0, true});
    // Arranged before the request, which does not answer until the reader has identified somebody.
    sim->IdentifyOnRegEvent("7");
    Reloj("2026-02-13 08:55:00");
    HttpAnswer a =
        RegistraKiosco("&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=" + UrlEncode("Lector Entrada") + kImei);
    ASSERT_EQ(a.status, 200) << a.body;
    auto d = Detalle(a);
    EXPECT_EQ(Miembro(d, "EMPLEADO", "NUMERO"), "1001");
    // 08:55 is before the 09:00 of the shift, so the answer carries no incidence at all.
    EXPECT_EQ(d.Find("INCIDENCIA"), nullptr);
    // The server must let go of the reader once the registration is done.
    EXPECT_TRUE(sim->WaitForNoConnections(5s));

    // This request carries neither IMEI nor key, yet the refusal is about the reader's name: the
    // name is checked before the device is.
    HttpAnswer b = Registra("&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=S&NOMBRE_DISPOSITIVO=Otro");
    EXPECT_EQ(b.status, 400);
    EXPECT_EQ(Mensaje(b), "El nombre del dispositivo biom\xC3\xA9trico no es v\xC3\xA1lido.\r\n"
                          "Selecciona un dispositivo biom\xC3\xA9trico v\xC3\xA1lido en la configuraci\xC3\xB3n de la "
                          "aplicaci\xC3\xB3n.");
    EXPECT_TRUE(server->WaitForLogLines(": Error lector biom\xE9trico al registrar asistencia :El nombre", 1));
    EXPECT_EQ(Registros("2026-02-13"), 1);
}

TEST_F(Asistencia, DispositivosDeControlDeAsistencia) {
    // Joins status and body, or status and message, in one text so that a single comparison covers
    // both. An empty key sends no Authorization header, which is different from sending a wrong
    // key.
    auto estado = [](const std::string& imei, const std::string& clave) {
        HttpAnswer a = clave.empty() ? Post("/ControlAsistencia/ValidaDispositivo", "&IMEI=" + UrlEncode(imei))
                                     : PostDispositivo("/ControlAsistencia/ValidaDispositivo", "&IMEI=" + UrlEncode(imei), clave);
        return std::to_string(a.status) + " " + (a.status == 200 ? a.body : Mensaje(a));
    };
    // The status of a device is told to the device that shows its key; to anyone else
    // the answer is the same whichever device, known or not, is named.
    EXPECT_EQ(estado(kImeiKioscoDemo, kClaveKioscoDemo), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    const std::string rechazo = "400 " + kNoIdentificado;
    EXPECT_EQ(estado(kImeiKioscoDemo, ""), rechazo);
    // This IMEI is not registered yet. The same request is repeated after the registration and
    // must give the same refusal, so the answer does not reveal that the device now exists.
    EXPECT_EQ(estado("990000862471854", ""), rechazo);
    EXPECT_EQ(estado("990000862471854", kClaveKioscoDemo), rechazo);
    // A key with the right length and valid hexadecimal digits, so it is refused for its value and
    // not for its form.
    EXPECT_EQ(estado(kImeiKioscoDemo, std::string(64, 'a')), rechazo);

    // A new device is stored pending; the answer carries no key.
    HttpAnswer r = Post("/ControlAsistencia/RegistrarDispositivo",
                        "&IMEI=990000862471854&NOMBRE_DISPOSITIVO=" + UrlEncode("Teléfono almacén"));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(Sql("SELECT ESTATUS FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '990000862471854'"), "P");
    EXPECT_EQ(estado("990000862471854", ""), rechazo);
    // Its key, 256 random bits, comes from the administrator's command.
    std::string clave, motivo;
    // The variable goes in under both spellings, since names of environment variables are
    // case-sensitive on POSIX systems.
    const std::map<std::string, std::string> entorno = {{"SystemDrive", drive->Path().string()},
                                                        {"SYSTEMDRIVE", drive->Path().string()}};
    ASSERT_EQ(brl::test::RunOlvindraToEnd({"--new-device-key", "Demo", "DEMO", "990000862471854"}, entorno, &motivo,
                                          std::chrono::seconds(30), &clave),
              0)
        << motivo;
    // 256 bits are 64 hexadecimal digits, and the command's output ends with one more character,
    // the line break removed below. The size is asserted first because pop_back on an empty string
    // is undefined.
    ASSERT_EQ(clave.size(), 65u) << clave;
    clave.pop_back();
    EXPECT_EQ(clave.find_first_not_of("0123456789ABCDEF"), std::string::npos) << clave;
    EXPECT_EQ(estado("990000862471854", clave), "200 {\"ESTATUS_DISPOSITIVO\":\"P\"}");
    // Its key is no other device's.
    EXPECT_EQ(estado(kImeiKioscoDemo, clave), rechazo);
    // A key is taken in either case of its digits, the demo's kept digest too.
    auto minusculas = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    EXPECT_EQ(estado("990000862471854", minusculas(clave)), "200 {\"ESTATUS_DISPOSITIVO\":\"P\"}");
    EXPECT_EQ(estado(kImeiKioscoDemo, minusculas(kClaveKioscoDemo)), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    // Stored is its digest, not the key.
    const std::string guardado = Sql("SELECT RESUMEN_CLAVE FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '990000862471854'");
    // The digest has 64 characters, just as the key has, so its length alone would not tell them
    // apart; the two checks that follow do.
    EXPECT_EQ(guardado.size(), 64u);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE RESUMEN_CLAVE = '" + clave + "'"), "0");
    EXPECT_NE(guardado, clave);
    // The back office authorises it: the device's own key tells it so.
    Sql("UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = 'A' WHERE IMEI = '990000862471854'");
    EXPECT_EQ(estado("990000862471854", clave), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    // Registered again: refused, with no key, and its own key still serves.
    HttpAnswer dup = Post("/ControlAsistencia/RegistrarDispositivo", "&IMEI=990000862471854&NOMBRE_DISPOSITIVO=Otro");
    EXPECT_EQ(dup.status, 400);
    EXPECT_EQ(Mensaje(dup), "Ya existe un dispositivo registrado con el IMEI y/o nombre indicado.");
    EXPECT_EQ(dup.body.find("CLAVE_DISPOSITIVO"), std::string::npos);
    // The refused repetition must leave the stored digest as it was; a new one would shut out the
    // device that already holds its key.
    EXPECT_EQ(Sql("SELECT RESUMEN_CLAVE FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '990000862471854'"), guardado);
    EXPECT_EQ(estado("990000862471854", clave), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    // A device with status N is still told its status when it shows its key; the refusal is kept
    // for those that do not identify themselves.
    Sql("UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = 'N' WHERE IMEI = '990000862471854'");
    EXPECT_EQ(estado("990000862471854", clave), "200 {\"ESTATUS_DISPOSITIVO\":\"N\"}");

    // The settings hold just the connection "Demo", so this one fails. The IMEI it named is
    // expected in the log all the same.
    HttpAnswer mala = server->Request("POST", "/ControlAsistencia/ValidaDispositivo?Empresa=DEMO&Conexion=Otra&IMEI=77");
    EXPECT_EQ(mala.status, 400);
    EXPECT_TRUE(server->WaitForLogLines(": Valid\xF3 dispositivo. IMEI:77\r\n", 1));
    // The literal is split after \xE9 because "f" is a hexadecimal digit too: written together,
    // "\xE9f" would be read as one longer escape.
    EXPECT_TRUE(server->WaitForLogLines(": RegistraDispositivo: Tel\xE9" "fono almac\xE9n IMEI: 990000862471854\r\n", 1));
    // No key reaches a log.
    EXPECT_TRUE(server->WaitForLogLines(": Valid\xF3 dispositivo. IMEI:990000862471854\r\n", 3));
    // The error log may not have been created; it then counts as empty text and the search below
    // finds nothing in it.
    const auto errores = server->SystemDrive() / "ServidorBrelanto" / "LogErrores.txt";
    for (const std::string& log :
         {server->ReadServerLog(), std::filesystem::exists(errores) ? brl::test::ReadFile(errores) : std::string()}) {
        EXPECT_EQ(log.find(clave), std::string::npos);
        EXPECT_EQ(log.find(kClaveKioscoDemo), std::string::npos);
    }
}

TEST_F(Asistencia, SincronizacionDelLectorDespuesDeLaRespuesta) {
    Reloj("2026-02-16 07:00:00");
    // Only from the company's authorised device.
    HttpAnswer sin = Post("/ControlAsistencia/SincronizaEmpLectorBiom", "&NOMBRE_DISPOSITIVO=" + UrlEncode("Lector Entrada"));
    EXPECT_EQ(sin.status, 400);
    EXPECT_EQ(Mensaje(sin), "Indica el IMEI del dispositivo: el lector biom\xC3\xA9trico solo se usa desde un dispositivo "
                            "autorizado de la empresa.");
    HttpAnswer otro = PostDispositivo("/ControlAsistencia/SincronizaEmpLectorBiom",
                                      "&NOMBRE_DISPOSITIVO=" + UrlEncode("Lector Entrada") + "&IMEI=990000000000001");
    EXPECT_EQ(otro.status, 400);
    EXPECT_EQ(Mensaje(otro), kNoIdentificado);
    // Neither refusal may leave the mark of a synchronisation. The count is zero as long as no
    // earlier test has synchronised a reader, so keep such a test after this one.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM REGISTRY WHERE NOMBRE = 'FechaUltimaSincronizacion'"), "0");

    HttpAnswer a = PostDispositivo("/ControlAsistencia/SincronizaEmpLectorBiom",
                                   "&NOMBRE_DISPOSITIVO=" + UrlEncode("Lector Entrada") + kImei);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{}");
    std::string fecha;
    // The answer arrives before the job is over, so the mark is polled: up to 200 rounds of 50 ms,
    // about ten seconds. When time runs out the text stays empty and the comparison below fails.
    for (int i = 0; i < 200 && fecha.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        fecha = Sql("SELECT VALOR FROM REGISTRY WHERE NOMBRE = 'FechaUltimaSincronizacion'");
    }
    EXPECT_EQ(fecha, "16/02/2026 07:00:00");
    std::vector<std::string> tarjetas;
    for (const auto& u : sim->Users()) tarjetas.push_back(u.Card);
    // The cards are looked up one by one, not compared as a list, because the reader may hold
    // other users as well.
    EXPECT_NE(std::find(tarjetas.begin(), tarjetas.end(), "1000"), tarjetas.end());
    EXPECT_NE(std::find(tarjetas.begin(), tarjetas.end(), "1001"), tarjetas.end());

    // An unreachable reader: the answer is the same, the failure stays in the job.
    HttpAnswer b = PostDispositivo("/ControlAsistencia/SincronizaEmpLectorBiom",
                                   "&NOMBRE_DISPOSITIVO=" + UrlEncode("Lector Apagado") + kImei);
    EXPECT_EQ(b.status, 200);
    EXPECT_EQ(b.body, "{}");
    // An unknown reader name is refused in the answer itself, unlike an unreachable reader, whose
    // failure comes after the answer has gone.
    HttpAnswer c = Post("/ControlAsistencia/SincronizaEmpLectorBiom", "&NOMBRE_DISPOSITIVO=Nadie");
    EXPECT_EQ(c.status, 400);
    EXPECT_NE(Mensaje(c).find("Selecciona un dispositivo biom"), std::string::npos);
}

// ---- registrations of one employee at the same moment ----

namespace {

// A comparison counts as 1 or 0 in the sum, so the result is the number of answers with that
// status.
int Cuenta(const std::vector<HttpAnswer>& r, int status) {
    int n = 0;
    for (const auto& a : r) n += a.status == status;
    return n;
}

}  // namespace

TEST_F(Asistencia, RegistrosIgualesAlMismoTiempoGuardanUnoYLosDemasRecibenElRechazo) {
    // A double tap, a retry: the entry, then the exit, sent eight times at once.
    struct Caso {
        const char* tipo;
        const char* momento;
        const char* mensaje;
    };
    const char* const entrada = "El empleado Juana G\xC3\xB3mez Mart\xC3\xADnez ya registr\xC3\xB3 su entrada.";
    const char* const salida = "El empleado Juana G\xC3\xB3mez Mart\xC3\xADnez ya registr\xC3\xB3 su salida.";
    // The order matters: a day's exit needs the entry stored by the case before it. A second day
    // repeats the pair at other minutes.
    const Caso casos[] = {
        {"E", "2026-02-17 08:55:00", entrada}, {"S", "2026-02-17 18:05:00", salida},
        {"E", "2026-02-24 08:56:00", entrada}, {"S", "2026-02-24 18:03:00", salida},
    };
    for (const Caso& c : casos) {
        Reloj(c.momento);
        auto r = Simultaneas(8, [&](int) {
            return Registra(std::string("&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=") + c.tipo, "1001:1234");
        });
        // Of the eight equal requests one is stored, and the other seven must get the refusal for
        // a repeated registration, not a server error.
        EXPECT_EQ(Cuenta(r, 200), 1) << c.tipo;
        for (const auto& a : r)
            if (a.status != 200) {
                EXPECT_EQ(a.status, 400) << c.tipo << " " << a.body;
                EXPECT_EQ(Mensaje(a), c.mensaje);
            }
        // The first ten characters of the moment are its date: "2026-02-17 08:55:00" gives
        // "2026-02-17". The type is part of the count because by the exit's turn the day already
        // holds its entry.
        EXPECT_EQ(Registros(std::string(c.momento).substr(0, 10), 1001, c.tipo), 1) << c.momento;
    }
}

TEST_F(Asistencia, DosEmpleadosAlMismoTiempoQuedanRegistradosAmbos) {
    // Gives employee 1000 a password of its own as one more line of the stored data, closed with
    // CR and LF. The text must not be null beforehand, as joining to NULL gives NULL in SQL. The
    // change stays for the rest of the suite.
    Sql("UPDATE DATOS_ADICIONALES SET DATOS = DATOS || 'CLAVE_CONTROL_ASISTENCIA=4321' || ASCII_CHAR(13) || "
        "ASCII_CHAR(10) WHERE NOM_TABLA = 'EMPLEADOS' AND ELEM_ID = 1000 AND TIPO_REG = '1'");
    Reloj("2026-02-18 08:58:00");
    // Odd requests are of employee 1000 and even ones of 1001, four of each, all released
    // together.
    auto r = Simultaneas(8, [&](int i) {
        return Registra("&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", i % 2 ? "1000:4321" : "1001:1234");
    });
    EXPECT_EQ(Cuenta(r, 200), 2);
    for (int i = 0; i < 2; ++i) {
        int guardadas = 0;
        // Steps over one employee's answers: 0, 2, 4 and 6 for 1001, then 1, 3, 5 and 7 for 1000.
        // The total of two could also come from two registrations of the same person; this shows
        // there is one for each. It relies on the answers coming back in request order.
        for (std::size_t j = i; j < r.size(); j += 2) guardadas += r[j].status == 200;
        EXPECT_EQ(guardadas, 1) << i;
    }
    EXPECT_EQ(Registros("2026-02-18", 1000), 1);
    EXPECT_EQ(Registros("2026-02-18", 1001), 1);
}

TEST_F(Asistencia, VariasLecturasDelLectorAlMismoTiempoGuardanUna) {
    // Four entries wait at the reader at once; Juana identifies four times, each
    // identification going to one of them.
    sim->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "1234", "1001", 0, true});
    constexpr int kVeces = 4;
    Reloj("2026-02-19 08:50:00");
    // The simulator's count runs on through the suite, so it is read before the requests start and
    // the wait is for four more than that.
    const int registros = sim->RegEventsReceived();
    std::thread lecturas([&] {
        // Nobody is identified until the four requests are waiting at the reader; otherwise an
        // early one could take its identification and finish before the rest arrive. If they do
        // not all come within 20 seconds, no identification is sent.
        if (sim->WaitForRegEvents(registros + kVeces, 20s))
            for (int i = 0; i < kVeces; ++i) sim->Identify("7");
    });
    auto r = Simultaneas(kVeces, [&](int) {
        return RegistraKiosco("&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=" + UrlEncode("Lector Entrada") +
                              kImei);
    });
    lecturas.join();
    EXPECT_EQ(Cuenta(r, 200), 1);
    for (const auto& a : r)
        if (a.status != 200) {
            EXPECT_EQ(Mensaje(a), "El empleado Juana G\xC3\xB3mez Mart\xC3\xADnez ya registr\xC3\xB3 su entrada.");
        }
    EXPECT_EQ(Registros("2026-02-19"), 1);
    EXPECT_TRUE(sim->WaitForNoConnections(5s));
}

TEST_F(Asistencia, UnTurnoQueNoLlegaEsUnRechazoClaroYNoGuardaNada) {
    // Another process keeps the employee's registrations busy past the wait.
    TurnoAjeno otro(dbs->Company(), "APPS_REGISTRO_ASISTENCIA", 1001);
    Reloj("2026-02-20 08:50:00");
    HttpAnswer a = Registra("&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "1001:1234");
    // The turn is given back after the answer has arrived, so the request had to stop waiting by
    // itself and was not let through.
    otro.Suelta();
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), "Otro registro de asistencia del empleado se est\xC3\xA1 procesando en este momento.\r\n"
                          "Espere unos segundos y reintente la operaci\xC3\xB3n.");
    EXPECT_EQ(Registros("2026-02-20"), 0);
    EXPECT_TRUE(server->WaitForLogLines(": Error Registro de asistencia empleado :Otro registro de asistencia", 1));
    // Once free, the same registration goes through.
    EXPECT_EQ(Registra("&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "1001:1234").status, 200);
    EXPECT_EQ(Registros("2026-02-20"), 1);
}

// A stop while a registration waits for the employee's turn ends by its own deadline
// (PlazoDetencionSegundos, 4 s here, shorter than the turn's 10 s wait) with exit code 0:
// the request still waiting at the limit is left, not waited for. Past the deadline the
// process would be ended with exit code 1.
TEST_F(Asistencia, UnaDetencionMientrasUnRegistroEsperaSuTurnoTerminaEnSuPlazo) {
    // This test stops a server, so it starts one of its own with its own settings; the suite's
    // server must go on for the tests that follow. Both work on the same databases, which is why
    // Reloj serves here too.
    OlvindraDrive propio;
    DriveConnection demo;
    demo.name = "Demo";
    demo.folder = dbs->Root().string();
    propio.Write({demo});
    const auto conf = propio.Folder() / "AjustesDespliegue.conf";
    brl::test::WriteFile(conf, brl::test::ReadFile(conf) + "PlazoDetencionSegundos=4\n");
    brl::test::OlvindraOptions opciones;
    opciones.systemDrive = propio.Path();
    OlvindraServer otro(opciones);
    TurnoAjeno turno(dbs->Company(), "APPS_REGISTRO_ASISTENCIA", 1001);
    Reloj("2026-02-25 08:50:00");
    // The request is sent from another thread because it blocks while the turn is taken. Its
    // answer is not looked at: the server may end without giving one.
    std::thread registro([&] {
        otro.Request("POST", "/ControlAsistencia/RegistrarAsistencia?Empresa=DEMO&Conexion=Demo"
                             "&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E",
                     {"Authorization: Basic " + brl::test::Base64("1001:1234")});
    });
    // Stopping has to begin when the request is already waiting for the turn, not while it is
    // still on its way.
    ASSERT_TRUE(turno.EsperanOtros(1));
    // The 30 seconds are just the test's own limit. Ending in order shows in the exit code 0, in
    // an empty error output and in the closing line of the log.
    EXPECT_EQ(otro.Stop(std::chrono::seconds(30)), 0) << otro.Stderr();
    EXPECT_EQ(otro.Stderr(), "");
    EXPECT_NE(otro.ReadServerLog().find("Se detuvo servicio Olvindra."), std::string::npos);
    // Freed after the server has ended, so the waiting registration cannot have been stored by
    // getting its turn during the stop.
    turno.Suelta();
    registro.join();
    EXPECT_EQ(Registros("2026-02-25"), 0);
}

TEST_F(Asistencia, UnaConexionPerdidaEsperandoElTurnoNoPideReintentarYDejaSuCausa) {
    TurnoAjeno otro(dbs->Company(), "APPS_REGISTRO_ASISTENCIA", 1001);
    Reloj("2026-02-23 08:55:00");
    HttpAnswer a;
    // The thread writes the answer, so it must not be read before the join below.
    std::thread peticion([&] { a = Registra("&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "1001:1234"); });
    // The request's connection is lost while it waits for the turn.
    EXPECT_TRUE(otro.EsperanOtros(1));
    // In Firebird, deleting a row of MON$ATTACHMENTS closes that connection. State 1 picks a
    // statement that is running, here the one blocked on the turn. The current connection is
    // excluded because the text of this very statement also contains the word searched for.
    Sql("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID IN (SELECT MON$ATTACHMENT_ID FROM MON$STATEMENTS "
        "WHERE MON$STATE = 1 AND MON$SQL_TEXT CONTAINING 'SEMAFOROS' AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION)");
    peticion.join();
    otro.Suelta();
    // A lost connection is not a busy turn: the answer is the general server error with status
    // 441, without the advice to retry that the 400 carries. The cause is left to the log, checked
    // below.
    EXPECT_EQ(a.status, 441);
    EXPECT_EQ(Mensaje(a), "Ocurri\xC3\xB3 un problema en el servidor.");
    EXPECT_EQ(Registros("2026-02-23"), 0);
    EXPECT_TRUE(server->WaitForLogLines(
        ": Error al tomar el turno APPS_REGISTRO_ASISTENCIA del empleado 1001: connection shutdown", 1))
        << server->ReadServerLog();
    // The next registration gets a sound connection.
    EXPECT_EQ(Registra("&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "1001:1234").status, 200);
    EXPECT_EQ(Registros("2026-02-23"), 1);
}

// The IMEI and the name are used by no other test here, so the refusals can come only from these
// eight requests competing with one another.
TEST_F(Asistencia, UnDispositivoRegistradoVariasVecesAlMismoTiempoQuedaUnaVez) {
    auto r = Simultaneas(8, [](int) {
        return Post("/ControlAsistencia/RegistrarDispositivo", "&IMEI=353918057162542&NOMBRE_DISPOSITIVO=Caseta");
    });
    EXPECT_EQ(Cuenta(r, 200), 1);
    for (const auto& a : r)
        if (a.status != 200) {
            EXPECT_EQ(Mensaje(a), "Ya existe un dispositivo registrado con el IMEI y/o nombre indicado.");
        }
    // Checked in the table as well, since a second row could have been stored behind an answer
    // that reported a refusal.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '353918057162542'"), "1");
}
