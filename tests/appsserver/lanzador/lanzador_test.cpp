// Runs of the payroll library application against the stand-in program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "appsserver/lanzador/GeneradorPagosNoBrl.h"
#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/os/ChildProcess.h"
#include "support/pelvaro_standin.h"

namespace fs = std::filesystem;
using namespace brl;

namespace {

// The folder has no final slash, while the expected arguments have one: the builders must add it.
// The space in the password shows that it travels whole.
TConexionPelvaro Conexion() { return {"/datos/Nomina", "7", "SYSDBA", "clave secreta", "Local"}; }

class Lanzador : public ::testing::Test {
protected:
    void SetUp() override { setenv("APP_NOMINA_BRELANTO", pelvaro.Folder().c_str(), 1); }
    void TearDown() override { unsetenv("APP_NOMINA_BRELANTO"); }
    test::PelvaroStandIn pelvaro;
};

}  // namespace

// The fourth argument is "-" where the password would go; the password itself goes in Entrada,
// ended by a newline.
TEST(ParametrosPelvaro, ExportTakesTenArgumentsAndThePasswordOnItsInput) {
    auto p = ParametrosExportacionPagos(Conexion(), 1001, TDateTime::FromDate(2026, 1, 3),
                                        TDateTime::FromDate(2026, 1, 16), "/tmp/run/PagosNomina.pdf");
    EXPECT_EQ(p.Argumentos, (std::vector<std::string>{"/datos/Nomina/", "7", "SYSDBA", "-", "Local", "EnvioCorreo",
                                                      "1001", "03/01/2026", "16/01/2026", "/tmp/run/PagosNomina.pdf"}));
    EXPECT_EQ(p.Entrada, "clave secreta\n");
    // Searches within each argument, so a password joined to other text would be found too.
    for (const auto& a : p.Argumentos) EXPECT_EQ(a.find("secreta"), std::string::npos);

    auto v = ParametrosPeriodosVacacionales(Conexion(), 2024);
    EXPECT_EQ(v.Argumentos,
              (std::vector<std::string>{"/datos/Nomina/", "7", "SYSDBA", "-", "Local", "vacaciones", "2024"}));
    EXPECT_EQ(v.Entrada, "clave secreta\n");
}

// Day-first and year-first dates are accepted with slashes only. The refused ones cover an empty
// text, dashes, a day that does not exist, trailing characters and a word.
TEST(ParametrosPelvaro, PeriodDatesMustConvert) {
    EXPECT_EQ(FechaPeriodoPelvaro("16/01/2026"), TDateTime::FromDate(2026, 1, 16));
    EXPECT_EQ(FechaPeriodoPelvaro("2026/01/16"), TDateTime::FromDate(2026, 1, 16));
    for (const char* t : {"", "2026-01-16", "31/02/2026", "16/01/2026\"x", "hoy"}) {
        try {
            FechaPeriodoPelvaro(t);
            ADD_FAILURE() << t;
        } catch (const TbrlException& e) {
            EXPECT_EQ(e.CodigoError(), 400);
            EXPECT_STREQ(e.what(), "La fecha indicada no es válida.");
        }
    }
}

// The caller names a .pdf, and the file expected beside it is the .zip of the same base name.
TEST_F(Lanzador, ExportRunWritesTheZipAndHandsOverArgumentsAndPassword) {
    pelvaro.Configure(0, true);
    test::TempDir run("corrida");
    std::string salida = (run.path() / "PagosNomina.pdf").string();
    auto p = ParametrosExportacionPagos(Conexion(), 1001, TDateTime::FromDate(2026, 1, 1),
                                        TDateTime::FromDate(2026, 1, 31), salida);
    TBrlGeneradorPagosNoBrl g;
    EXPECT_TRUE(g.GenerarZipPagosNo(salida, p));
    EXPECT_TRUE(fs::exists(run.path() / "PagosNomina.zip"));
    auto runs = pelvaro.Runs();
    // Fatal on purpose: without exactly one run, reading runs[0] below could go out of range.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, p.Argumentos);
    EXPECT_EQ(runs[0].stdinText, "clave secreta\n");
}

// The same failure is seen at two levels: EjecutaProceso returns it as a result, and
// GenerarZipPagosNo turns it into an exception carrying the code.
TEST_F(Lanzador, FailureCodesRaiseTheExportMessage) {
    struct Caso {
        int codigo;
        bool quitaPrograma;
        int esperado;
    };
    // In the third case the configured 0 has no effect, because the program is removed before the
    // run; the 2 comes from the failed start.
    for (Caso c : {Caso{105, false, 105}, Caso{100, false, 100}, Caso{0, true, 2}}) {
        pelvaro.Configure(c.codigo);
        if (c.quitaPrograma) fs::remove(pelvaro.Program());
        TBrlGeneradorPagosNoBrl g;
        auto p = ParametrosPeriodosVacacionales(Conexion(), 2026);
        TResultadoPelvaro r = g.EjecutaProceso(ProgramaPelvaro(), p);
        EXPECT_EQ(r.Iniciado, !c.quitaPrograma);
        EXPECT_EQ(r.Codigo, c.esperado);
        try {
            g.GenerarZipPagosNo("x.pdf", p);
            // Handlers are tried in order, so this one would also take the export error if it
            // derived from TbrlException. Placed first, it proves that it does not.
            ADD_FAILURE() << c.codigo;
        } catch (const TbrlException&) {
            ADD_FAILURE() << "not a domain error";
        } catch (const TbrlErrorExportacionPagos& e) {
            // A program that could not start is named with the system's reason.
            const std::string inicio =
                c.quitaPrograma ? "No se pudo iniciar " + ProgramaPelvaro() + ": No such file or directory.\r\n" : "";
            EXPECT_EQ(brl::TextoLegible(e.what()),
                      inicio + "Hubo un problema al enviar los pagos de nómina por correo electrónico.\r\nCódigo de error: " +
                          std::to_string(c.esperado));
            EXPECT_EQ(e.Iniciado(), !c.quitaPrograma);
        }
    }
}

// The variable is read on each call, so removing it takes effect at once. With an empty folder the
// path is still joined with a slash, giving "/pelvaro".
TEST_F(Lanzador, ProgramFollowsTheFolderSetting) {
    EXPECT_EQ(ProgramaPelvaro(), pelvaro.Folder().string() + "/pelvaro");
    unsetenv("APP_NOMINA_BRELANTO");
    EXPECT_EQ(CarpetaPelvaro(), "");
    EXPECT_EQ(ProgramaPelvaro(), "/pelvaro");
}

TEST(ChildProcess, InputOutcomeAndDescriptors) {
    // A child that never reads a large input ends normally; the caller goes on.
    auto r = os::RunChild("/bin/true", {}, std::string(4 << 20, 'x'));
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.code, 0);

    // The shell kills itself with signal 9, and the death is reported in the shell's convention,
    // 128 plus the signal: 137.
    r = os::RunChild("/bin/sh", {"-c", "kill -9 $$"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.code, 128 + 9);

    // Exit code 7 needs the exact line, inner space included; with any other input the test
    // command fails and the shell returns 1.
    r = os::RunChild("/bin/sh", {"-c", "read a; test \"$a\" = 'uno dos' && exit 7"}, "uno dos\n");
    EXPECT_EQ(r.code, 7);

    // Arguments travel as they are: no shell sees them.
    r = os::RunChild("/bin/sh", {"-c", "test \"$1\" = 'a\"; exit 3; \"b' && exit 9", "sh", "a\"; exit 3; \"b"});
    EXPECT_EQ(r.code, 9);

    // A descriptor of the caller without close-on-exec does not reach the child.
    int fd = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, which a child has anyway, so only a number from
    // 3 up proves anything.
    ASSERT_GE(fd, 3);
    r = os::RunChild("/bin/sh", {"-c", "test -e /proc/self/fd/" + std::to_string(fd) + " && exit 4; exit 0"});
    ::close(fd);
    EXPECT_EQ(r.code, 0);

    // The code alone is ambiguous, since a program may itself exit with 2; started tells the two
    // apart.
    r = os::RunChild("/nonexistent/program", {});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.code, 2);
}

TEST(ChildProcess, NulInsideAnArgumentIsRefused) {
    // The explicit length keeps the NUL and the b; built from the literal alone, the string would
    // stop at "a".
    TParametrosPelvaro p{{std::string("a\0b", 3)}, ""};
    EXPECT_THROW(EjecutaProcesoEspera("/bin/true", p), std::invalid_argument);
}
