// The real olvindra process on loopback: route table, fixed answers, escaping,
// malformed input and the service's signals and log lines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "common/SecretosBrl.h"
#include "platform/os/Encoding.h"
#include "support/ChildProcess.h"
#include "support/OlvindraServer.h"
#include "support/test_env.h"

using brl::test::Base64;
using brl::test::HttpAnswer;
using brl::test::OlvindraServer;

// POSIX leaves this declaration to the program; the mail-password test below walks it to copy the
// environment for its child process.
extern char** environ;

namespace {

// Its line breaks escaped: the body is JSON.
const std::string kDefaultBody =
    "{\"message\": \"El servidor no pudo procesar la petici\xC3\xB3n.\\r\\n"
    "Es necesario actualizar el servidor de Apps Brelanto.\\r\\n"
    "Consulta a tu administrador Brelanto\"}";

// Taken from the shared table, so a route added there is covered by the table test without an edit
// here.
const std::vector<OlvindraRoute>& kRoutes = OlvindraRoutes();

// The bytes are read as unsigned char because, where plain char is signed, a byte such as 0xC3
// would be negative and never exceed 127.
bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c > 127) return false;
    return true;
}

}  // namespace

// The route must match whatever the method, the letter case and the query string. A trailing slash
// is another matter: the next test expects the 404 body for "/Pruebaconexion/".
TEST(OlvindraFrame, PruebaconexionAnswers200WithEmptyBodyForAnyMethod) {
    OlvindraServer s;
    for (const char* method : {"GET", "POST", "DELETE", "PUT", "PATCH"}) {
        for (const char* path : {"/Pruebaconexion", "/PRUEBACONEXION", "/pruebaconexion?x=1"}) {
            HttpAnswer a = s.Request(method, path);
            EXPECT_EQ(a.status, 200) << method << " " << path;
            EXPECT_EQ(a.body, "") << method << " " << path;
        }
    }
}

TEST(OlvindraFrame, DefaultActionGivesTheFixedBodyByteForByte) {
    OlvindraServer s;
    // Pins the constant itself, so that an accidental edit of the expected text is caught before
    // it is compared with any answer.
    EXPECT_EQ(kDefaultBody.size(), 154u);  // 153 characters, "ó" being two bytes
    // The first element spells out std::pair so that the list's type can be deduced; the braced
    // ones after it convert to that type. The paths include real-looking ones with the wrong
    // method, a trailing slash or an unknown name.
    for (auto [method, path] : {std::pair{"GET", "/nomina/solicitarvacaciones"}, {"GET", "/Pruebaconexion/"},
                                {"POST", "/Nomina/SolicitarVacaciones/"}, {"GET", "/"}, {"GET", "/no/existe"},
                                {"POST", "/Configuracion/Conexiones"}, {"GET", "/Nomina/EliminarSolicitud"}}) {
        HttpAnswer a = s.Request(method, path);
        EXPECT_EQ(a.status, 404) << method << " " << path;
        EXPECT_EQ(a.body, kDefaultBody) << method << " " << path;
        EXPECT_EQ(a.Header("Content-Type"), "text/html; charset=utf-8");
    }
}

TEST(OlvindraFrame, EveryRouteIsInTheTableWithItsMethodOnly) {
    OlvindraServer s;
    for (const OlvindraRoute& r : kRoutes) {
        HttpAnswer a = s.Request(r.method, r.path);
        // The request carries no parameters or credentials, so the route may well refuse it. Only
        // two outcomes are ruled out: 404, meaning the table does not know it, and 0, meaning no
        // answer came.
        EXPECT_NE(a.status, 404) << r.method << " " << r.path;
        EXPECT_NE(a.status, 0) << r.method << " " << r.path;
        // The same path in other letter case is the same route.
        std::string lower = r.path;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(s.Request(r.method, lower).status, 404) << lower;
        // Picks a method the route does not have: a GET route is tried with POST, and a route of
        // any other method with GET. The answer must be the same fixed body as for an unknown
        // path.
        const char* other = std::string(r.method) == "GET" ? "POST" : "GET";
        HttpAnswer wrong = s.Request(other, r.path);
        EXPECT_EQ(wrong.status, 404) << other << " " << r.path;
        EXPECT_EQ(wrong.body, kDefaultBody);
    }
}

TEST(OlvindraFrame, AnswersAreAsciiJsonWithUpperCaseEscapes) {
    OlvindraServer s;
    HttpAnswer a = s.Request("POST", "/LoginUsrExterno/Login");
    EXPECT_EQ(a.status, 400);
    EXPECT_TRUE(IsAscii(a.body)) << a.body;
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix has
    // no space after the colon, unlike the fixed 404 body.
    EXPECT_EQ(a.body.rfind("{\"message\":\"", 0), 0u) << a.body;
    EXPECT_NE(a.body.find("\\r\\nSelecciona una conexi\\u00F3n v\\u00E1lida en la configuraci\\u00F3n"), std::string::npos)
        << a.body;
    EXPECT_EQ(a.Header("Content-Type"), "text/html; charset=utf-8");
}

TEST(OlvindraFrame, MalformedInputNeverCrashesOrHangsTheServer) {
    OlvindraServer s;
    // 64 KiB of query, sent below both to a route that reads its parameters and to one that
    // answers with an empty body.
    const std::string longQuery(64 * 1024, 'a');
    struct Case {
        std::string method, target;
        std::vector<std::string> headers;
    } cases[] = {
        {"POST", "/LoginUsrExterno/Login?Empresa=DEMO&Conexion=Demo", {"Authorization: Basic %%%no-es-base64%%%"}},
        {"POST", "/LoginUsrExterno/Login?Empresa=DEMO&Conexion=Demo", {"Authorization: Basic " + Base64("sin-dos-puntos")}},
        {"POST", "/LoginUsrExterno/Login?Empresa=DEMO&Conexion=Demo", {"Authorization: B"}},
        {"POST", "/LoginUsrExterno/Login?Empresa=DE%4&Conexion=%", {}},
        {"POST", "/LoginUsrExterno/Login?Empresa=%FF%FE&Conexion=\xC3\x28", {"Authorization: Basic " + Base64("\xff:\xfe")}},
        {"GET", "/ConsultarInfoUsuario?Empresa=" + longQuery, {}},
        {"GET", "/Pruebaconexion?" + longQuery, {}},
        {"POST", "/LoginUsrExterno/Login?Empresa=..%2Fx&Conexion=Demo", {}},
        {"POST", "/LoginUsrExterno/Login?Empresa=.%2FDEMO&Conexion=Demo", {}},
        {"GET", "/ConsultarInfoUsuario?Empresa=../x&Conexion=Demo", {}},
        {"GET", "/Nomina/\xff\xfe", {}},
    };
    for (const auto& c : cases) {
        HttpAnswer a = s.Request(c.method, c.target, c.headers);
        // Which refusal each case gets is left open; a 200, or a 0 for no answer, fails.
        EXPECT_TRUE(a.status == 400 || a.status == 404 || a.status == 500)
            << a.status << " " << c.target.substr(0, 60);
        // Checked after every request, so a crash is reported at the case that caused it and not
        // at a later one.
        EXPECT_TRUE(s.Running());
    }
    // A header line without ":" and a request that is not HTTP.
    EXPECT_NE(brl::test::HttpExchange(s.Port(), "GET /Pruebaconexion HTTP/1.1\r\nHost: x\r\nsin dos puntos\r\n"
                                                "Connection: close\r\n\r\n")
                  .status,
              0);
    // Bytes that are no HTTP at all (a TLS greeting): whatever the answer, the server goes on.
    brl::test::HttpExchange(s.Port(), std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15),
                            std::chrono::milliseconds(500));
    // The closing proof that the same process still serves after all of the above, the bytes that
    // were not HTTP included.
    EXPECT_EQ(s.Get("/Pruebaconexion").status, 200);
}

TEST(OlvindraFrame, ServiceEventsWriteTheirLogLines) {
    OlvindraServer s;
    // The text stops before the line end on purpose: the start line can go on with a notice about
    // the built-in mail key. \xF3 is the single-byte "ó" of the log's encoding, not UTF-8.
    ASSERT_TRUE(s.WaitForLogLines(": Se inici\xF3 servicio Olvindra.", 1));
    s.Signal(SIGHUP);
    ASSERT_TRUE(s.WaitForLogLines(": Se paus\xF3 servicio Olvindra.\r\n", 1));
    EXPECT_EQ(s.Get("/Pruebaconexion").status, 200);  // pausing changes nothing else
    // Like SIGHUP, this signal only leaves a line in the log; the request after it must still get
    // 200. Each wait comes before the next signal, so the events are seen one at a time.
    s.Signal(SIGPWR);
    ASSERT_TRUE(s.WaitForLogLines(": Se apag\xF3 servicio Olvindra.\r\n", 1));
    EXPECT_EQ(s.Get("/Pruebaconexion").status, 200);
    EXPECT_EQ(s.Stop(), 0);
    EXPECT_TRUE(s.WaitForLogLines(": Se detuvo servicio Olvindra.\r\n", 1, std::chrono::seconds(1)));
    // Asked by port through the free function, since the server has ended; status 0 means that
    // nobody answered.
    EXPECT_EQ(brl::test::HttpRequest(s.Port(), "GET", "/Pruebaconexion").status, 0);
}

namespace {

// The processes whose command line names olvindra and whose environment holds this
// system drive (a daemon's id is known to nobody else).
std::vector<int> FindDaemons(const std::filesystem::path& drive) {
    std::vector<int> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes; this skips names such as "self" or
        // "meminfo" and keeps std::stoi below from meeting anything but digits.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process can end between the listing and these reads, or belong to another user; an
        // exception skips that entry and the search goes on.
        try {
            std::string cmdline = brl::test::ReadFile(entry.path() / "cmdline");
            std::string environ = brl::test::ReadFile(entry.path() / "environ");
            // Entries in environ end with a NUL, and the NUL is part of the text sought: without
            // it the drive /tmp/a would also match a process whose drive is /tmp/ab.
            if (cmdline.find("olvindra") != std::string::npos &&
                environ.find("SystemDrive=" + drive.string() + std::string(1, '\0')) != std::string::npos)
                pids.push_back(std::stoi(name));
        } catch (...) {
        }
    }
    return pids;
}

// The daemons of a test's system drive: the test process adopts them (a child
// subreaper), so that their exit statuses are seen; their sanitizer reports go to files
// of their own, their standard error being closed; whatever the test leaves running is
// ended when it ends.
class Daemons {
public:
    // The adoption must be in force before a daemon's parent exits, so this object has to be
    // created before olvindra is started. Otherwise the orphan goes to another reaper and Stop
    // can't collect its status.
    explicit Daemons(const std::filesystem::path& drive) : drive_(drive) { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    // The leftovers are stopped while the adoption still holds, because Stop needs waitpid to work
    // on them; only then is the process-wide setting cleared. The members outlive this body, so
    // the report directory is still there while the daemons end.
    ~Daemons() {
        for (int pid : FindDaemons(drive_)) {
            ADD_FAILURE() << "olvindra " << pid << " was left running";
            Stop(pid);
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    // A copy would end the daemons and clear the adoption in its own destructor while the first
    // object still relied on both.
    Daemons(const Daemons&) = delete;
    Daemons& operator=(const Daemons&) = delete;

    // The environment to start them with.
    std::map<std::string, std::string> Env() const {
        std::map<std::string, std::string> env = {{"SystemDrive", drive_.string()}, {"SYSTEMDRIVE", drive_.string()}};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            const char* v = std::getenv(name);
            // Options already set are kept and log_path is added after a colon: "a=1" becomes
            // "a=1:log_path=<dir>/informe", and an unset or empty variable becomes just
            // "log_path=<dir>/informe". The sanitizers add the process id to that name, so each
            // process writes its own file.
            env[name] = std::string(v && *v ? v : "") + (v && *v ? ":" : "") + "log_path=" + (reports_ / "informe").string();
        }
        return env;
    }
    // SIGTERM and wait (SIGKILL after 30 seconds); the exit status, 128 + the signal
    // that ended it, -1 when it had to be killed, -2 when it was not adopted.
    static int Stop(int pid) {
        kill(pid, SIGTERM);
        int status = 0;
        // 3000 turns of 10 ms make the 30 seconds. WNOHANG keeps each look from blocking, so the
        // limit holds even for a process that ignores SIGTERM.
        for (int i = 0; i < 3000; ++i) {
            const pid_t r = waitpid(pid, &status, WNOHANG);
            // An exit with code 3 gives 3; an end by SIGSEGV, signal 11, gives 139. A daemon that
            // handles SIGTERM and exits normally gives 0.
            if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // waitpid fails for a process that is not our child. Signal 0 sends nothing and only
            // asks whether the process exists: while it does, the loop keeps waiting, and once it
            // is gone there is no status to return.
            if (r < 0 && kill(pid, 0) != 0) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        // Blocks until the killed process is reaped, so that no zombie stays behind.
        waitpid(pid, &status, 0);
        return -1;
    }
    // What their sanitizers reported.
    std::string Reports() const {
        // Empty when no sanitizer wrote a file. Read it after the daemons have ended, as some
        // reports, those of leaks among them, are written only at exit.
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(reports_.path())) all += brl::test::ReadFile(e.path());
        return all;
    }

private:
    std::filesystem::path drive_;
    brl::test::TempDir reports_{"olvindra-informes"};
};

}  // namespace

// Before its start line, one dated line for each deployment setting the start does not
// take as written, with the value used; a misspelt key's value is not shown.
TEST(OlvindraFrame, TheStartLogsTheDeploymentSettingsItDoesNotTakeAsWritten) {
    OlvindraDrive drive;
    drive.Write({});
    const std::filesystem::path conf = drive.Folder() / "AjustesDespliegue.conf";
    brl::test::WriteFile(conf, brl::test::ReadFile(conf) +
                                   "ReintentosCorreoPagos=500\nPausaReintentoCorreoSegundos=abc\nReintentosCorreo=3\n"
                                   "LlaveServidorPuhs=llave-mal-escrita\nPlazoDetencionSegundos=20\n");
    brl::test::OlvindraOptions o;
    o.systemDrive = drive.Path();
    // With a key given, the start line carries no notice about the built-in one and ends right
    // after the service's name, as the wait below requires.
    o.env["BRL_LLAVE_CORREO"] = "llave-propia-de-prueba";
    OlvindraServer s(o);
    ASSERT_TRUE(s.WaitForLogLines(": Se inici\xF3 servicio Olvindra.\r\n", 1));
    // The log is in a single-byte encoding while the expected texts here are UTF-8, so it is
    // converted before any comparison.
    const std::string log = brl::os::AnsiToUtf8(s.ReadServerLog());
    const std::string de = " de " + conf.string() + ": ";
    const std::vector<std::string> esperadas = {
        "Ajuste de despliegue ReintentosCorreoPagos=500 en la línea 3" + de +
            "está fuera del intervalo de 0 a 100; se usa 5.",
        "Ajuste de despliegue PausaReintentoCorreoSegundos=abc en la línea 4" + de + "no es un número entero; se usa 30.",
        "Ajuste de despliegue desconocido ReintentosCorreo en la línea 5" + de + "se ignora.",
        "Ajuste de despliegue desconocido LlaveServidorPuhs en la línea 6" + de + "se ignora.",
        "Se inició servicio Olvindra.",
    };
    std::vector<std::string> lineas;
    const std::regex fecha("\\d{2}-\\d{2}-\\d{4} \\d{2}:\\d{2}:\\d{2}: ");
    // Cuts the log at each CR LF. Every line must open with a 21-character stamp: 10 for the date,
    // a space, 8 for the time, then a colon and a space.
    for (std::size_t p = 0, fin; (fin = log.find("\r\n", p)) != std::string::npos; p = fin + 2) {
        const std::string l = log.substr(p, fin - p);
        EXPECT_TRUE(l.size() > 21 && std::regex_match(l.substr(0, 21), fecha)) << l;
        // The min keeps substr from throwing on a line shorter than the stamp; such a line has
        // already failed the check above and is compared as empty.
        lineas.push_back(l.substr(std::min<std::size_t>(21, l.size())));
    }
    // Comparing the whole list also fixes the order, that of the settings file with the start line
    // last, and fails on any additional line.
    EXPECT_EQ(lineas, esperadas);
    EXPECT_EQ(log.find("llave-mal-escrita"), std::string::npos);
    EXPECT_EQ(log.find(OlvindraDrive::Key1()), std::string::npos);
}

// The start line says when the mail passwords are deciphered with the program's own key;
// neither key is written.
TEST(OlvindraFrame, TheStartLineSaysWhenTheBuiltInMailKeyIsInUse) {
    // The literal is split after \xF1 because a hexadecimal escape takes every hexadecimal digit
    // that follows, and the "a" of "as" would be read as one.
    const std::string integrada = "Se inici\xF3 servicio Olvindra. Las contrase\xF1""as de correo se descifran con la "
                                  "llave integrada del programa (no se indic\xF3"" BRL_LLAVE_CORREO).\r\n";
    const struct {
        const char* llave;
        // An empty variable counts as no key given. Both texts run to the line end, so a notice in
        // the second case, or a missing one in the first, makes the search fail.
        std::string inicio;
    } casos[] = {{"", integrada}, {"llave-propia-de-prueba", "Se inici\xF3 servicio Olvindra.\r\n"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.llave);
        brl::test::OlvindraOptions o;
        o.env["BRL_LLAVE_CORREO"] = c.llave;
        OlvindraServer s(o);
        ASSERT_TRUE(s.WaitForLogLines(": Se inici\xF3 servicio Olvindra.", 1));
        const std::string log = s.ReadServerLog();
        EXPECT_NE(log.find(": " + c.inicio), std::string::npos) << log;
        EXPECT_EQ(log.find("llave-propia-de-prueba"), std::string::npos);
        EXPECT_EQ(log.find(brl::SecretosPredeterminados().LlaveCorreo), std::string::npos);
    }
}

// The demo's tool that enciphers a mail password warns when the key is the built-in one.
TEST(OlvindraFrame, MailPasswordsEncipheredWithTheBuiltInKeyAreWarnedOf) {
    const struct {
        const char* llave;
        bool aviso;
    } casos[] = {{"", true}, {"llave-propia-de-prueba", false}};
    brl::test::TempDir dir("demo-config");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.llave);
        std::vector<std::string> env;
        // Copies the environment without any BRL_LLAVE_CORREO of its own, so that the one added
        // after the loop is the only one the child can find.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("BRL_LLAVE_CORREO=", 0) != 0) env.push_back(*e);
        env.push_back(std::string("BRL_LLAVE_CORREO=") + c.llave);
        const auto salida = dir / (std::string("salida-") + c.llave + ".txt");
        const pid_t pid = brl::test::StartChild({BRL_DEMO_CONFIG, "mail-password", "avisos-demo"}, env, salida);
        int st = 0;
        // The output file is read only after the child has ended, when it is complete.
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        const std::string texto = brl::test::ReadFile(salida);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << texto;
        // Both sides are booleans: the warning must be there for the empty key and absent for the
        // other.
        EXPECT_EQ(texto.find("brl_demo_config: aviso: se cifra con la llave integrada del programa") !=
                      std::string::npos,
                  c.aviso)
            << texto;
        // The text given to be enciphered must not come back in the output, warning included.
        EXPECT_EQ(texto.find("avisos-demo"), std::string::npos) << texto;
    }
}

TEST(OlvindraFrame, PortInUseEndsWithAMessageAndNoStartLine) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose a free port; getsockname then tells which one it was.
    a.sin_port = 0;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The socket must be listening, not just bound: on Linux a listening socket blocks the port
    // even for a server that sets SO_REUSEADDR.
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);

    brl::test::TempDir drive("olvindra-busy");
    Daemons daemons(drive.path());
    std::string err;
    // In daemon mode the failure has to travel back to the process that was started: its exit code
    // and its error text are what is checked here.
    for (bool foreground : {true, false}) {
        std::vector<std::string> args = {"--test-port=" + std::to_string(port)};
        if (foreground) args.push_back("--foreground");
        int rc = brl::test::RunOlvindraToEnd(args, daemons.Env(), &err);
        EXPECT_NE(rc, 0) << (foreground ? "foreground" : "daemon");
        EXPECT_NE(err.find(std::to_string(port)), std::string::npos) << err;
    }
    EXPECT_EQ(daemons.Reports(), "");
    close(fd);
    // Neither run may have created the log file, which is stricter than finding no start line in
    // it.
    EXPECT_FALSE(std::filesystem::exists(drive.path() / "ServidorBrelanto" / "LogOlvindra.txt"));
}

TEST(OlvindraFrame, UnknownOptionsAndBadPortsAreRefused) {
    std::string err;
    // Exit code 2 marks a refused command line. 70000 is beyond the highest port, 65535, and "abc"
    // is no number.
    EXPECT_EQ(brl::test::RunOlvindraToEnd({"--puerto=1"}, {}, &err), 2);
    EXPECT_NE(err.find("--puerto=1"), std::string::npos);
    EXPECT_EQ(brl::test::RunOlvindraToEnd({"--test-port=70000"}, {}, &err), 2);
    EXPECT_EQ(brl::test::RunOlvindraToEnd({"--test-port=abc"}, {}, &err), 2);
}

TEST(OlvindraFrame, DaemonModeDetachesAndStopsOnSigterm) {
    brl::test::TempDir drive("olvindra-daemon");
    // Declared after the drive, so it is destroyed first: a daemon left by a failed assertion is
    // stopped while its directory still exists.
    Daemons daemons(drive.path());
    int port = brl::test::FreeTcpPort();
    std::string err;
    int rc = brl::test::RunOlvindraToEnd({"--test-port=" + std::to_string(port)}, daemons.Env(), &err);
    ASSERT_EQ(rc, 0) << err;  // the parent returns once the daemon listens
    EXPECT_EQ(brl::test::HttpRequest(port, "GET", "/Pruebaconexion").status, 200);
    const std::vector<int> pids = FindDaemons(drive.path());
    // Exactly one: the process that was started has already exited and been waited for, so only
    // the detached one still carries this drive.
    ASSERT_EQ(pids.size(), 1u);
    // Stop also reaps the daemon. Its log is therefore complete when read below, and the
    // destructor finds nothing left running.
    EXPECT_EQ(Daemons::Stop(pids[0]), 0);
    EXPECT_EQ(brl::test::HttpRequest(port, "GET", "/Pruebaconexion").status, 0);
    std::string log = brl::test::ReadFile(drive.path() / "ServidorBrelanto" / "LogOlvindra.txt");
    EXPECT_NE(log.find("Se detuvo servicio Olvindra."), std::string::npos);
    EXPECT_EQ(daemons.Reports(), "");
}
