// What the process cannot hide at its end: a log entry its file cannot take goes to
// standard error, a thread that ignores the stop is named and fails the end, and a stop
// that never returns still ends at its deadline.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appsserver/config/HilosServicioBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "appsserver/service/SrvrAppBrelantoBrl.h"
#include "platform/os/Encoding.h"
#include "support/ChildProcess.h"
#include "support/test_env.h"

using brl::TbrlLogOlvindra;
namespace fs = std::filesystem;

namespace {

// Standard error goes to a file while it lives; Text() is what was written so far.
class StandardError {
public:
    StandardError() : dir_("stderr"), path_(dir_.path() / "stderr.txt") {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StandardError() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    std::string Text() const {
        std::fflush(stderr);
        return brl::test::ReadFile(path_);
    }

private:
    brl::test::TempDir dir_;
    fs::path path_;
    int saved_ = -1;
};

class Unidad : public ::testing::Test {
protected:
    brl::test::TempDir drive{"detencion"};
    void SetUp() override {
        setenv("SystemDrive", drive.path().c_str(), 1);
        setenv("SYSTEMDRIVE", drive.path().c_str(), 1);
    }
    fs::path Carpeta() const { return drive.path() / "ServidorBrelanto"; }
};

// A thread's hold until the test lets it go (at the latest when the test ends).
struct Retencion {
    std::mutex m;
    std::condition_variable cambio;
    bool suelto = false;
    void Espera() {
        std::unique_lock l(m);
        cambio.wait(l, [this] { return suelto; });
    }
    void Suelta() {
        {
            std::lock_guard l(m);
            suelto = true;
        }
        cambio.notify_all();
    }
};

std::string SiExiste(const fs::path& p) { return fs::exists(p) ? brl::os::AnsiToUtf8(brl::test::ReadFile(p)) : ""; }

std::size_t Veces(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    for (std::size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + parte.size())) ++n;
    return n;
}

}  // namespace

// The log folder cannot be written (a file holds its place): each entry goes whole to
// standard error, its lines as lines; the line saying why comes once per file until a
// write goes through again, and again when the file fails anew.
TEST_F(Unidad, AnEntryTheLogCannotWriteGoesWholeToStandardError) {
    struct Caso {
        const char* nombre;
        std::function<void(const std::string&)> escribe;
        const char* archivo;
    } casos[] = {
        {"the server log", [](const std::string& t) { TbrlLogOlvindra::EscribirLineaLog(t); },
         TbrlLogOlvindra::ArchivoLog},
        {"the error log, several entries at once",
         [](const std::string& t) { TbrlLogOlvindra::RegistrarEnLogErrores(std::vector<std::string>{t, t + " bis"}); },
         TbrlLogOlvindra::ArchivoErrores},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        fs::remove_all(Carpeta());
        brl::test::WriteFile(Carpeta(), "x");
        const std::string aviso = "olvindra: no se puede escribir en " + (Carpeta() / c.archivo).string() + ": ";
        std::string texto;
        {
            StandardError err;
            c.escribe(brl::TextoPropio("No se enviaron los pagos: uno\r\nCódigo de error: 550"));
            c.escribe("No se enviaron los pagos: dos");
            texto = err.Text();
        }
        EXPECT_EQ(Veces(texto, aviso), 1u) << texto;
        EXPECT_NE(texto.find(aviso + "Not a directory\n"), std::string::npos) << texto;
        EXPECT_NE(texto.find(": No se enviaron los pagos: uno\nCódigo de error: 550\n"), std::string::npos) << texto;
        EXPECT_NE(texto.find(": No se enviaron los pagos: dos\n"), std::string::npos) << texto;
        EXPECT_EQ(texto.find('\r'), std::string::npos) << texto;

        // Writable again: nothing more on standard error; failing anew says so again.
        fs::remove(Carpeta());
        {
            StandardError err;
            c.escribe("escrita");
            EXPECT_EQ(err.Text(), "");
        }
        EXPECT_NE(SiExiste(Carpeta() / c.archivo).find("escrita"), std::string::npos);
        fs::remove_all(Carpeta());
        brl::test::WriteFile(Carpeta(), "x");
        {
            StandardError err;
            c.escribe("tres");
            EXPECT_EQ(Veces(err.Text(), aviso), 1u) << err.Text();
        }
    }
    fs::remove_all(Carpeta());
}

// A thread of the registry that ignores the stop: the end's wait (the reserve's share)
// reports it, naming where it was started, in the server log and on standard error.
// One that heeds the stop ends in time and nothing is named.
TEST_F(Unidad, AThreadThatOutlivesTheStopIsNamedAndFailsTheEnd) {
    brl::TSrvrAppBrelanto servicio(nullptr);
    auto retencion = std::make_shared<Retencion>();
    struct AlSalir {
        std::shared_ptr<Retencion> r;
        ~AlSalir() { r->Suelta(); }
    } alSalir{retencion};
    const int linea = __LINE__ + 1;
    ASSERT_TRUE(brl::TbrlHilosServicio::Inicia([retencion] { retencion->Espera(); }));
    ASSERT_TRUE(brl::TbrlHilosServicio::Inicia([] {
        while (!brl::TbrlHilosServicio::Deteniendo()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }));
    brl::TbrlHilosServicio::Detener();
    std::string texto;
    bool terminaron = true;
    {
        StandardError err;
        terminaron = servicio.EsperaHilos();
        texto = err.Text();
    }
    EXPECT_FALSE(terminaron);
    const std::string donde = "detencion_test.cpp:" + std::to_string(linea) + "), hilo ";
    EXPECT_EQ(Veces(texto, "SrvrAppBrelanto: Un hilo no terminó dentro del plazo de la detención: "), 1u) << texto;
    EXPECT_NE(texto.find(donde), std::string::npos) << texto;
    ASSERT_TRUE(TbrlLogOlvindra::EsperarPendientes(std::chrono::seconds(10)));
    const std::string log = SiExiste(Carpeta() / TbrlLogOlvindra::ArchivoLog);
    EXPECT_EQ(Veces(log, "Un hilo no terminó dentro del plazo de la detención: "), 1u) << log;
    EXPECT_NE(log.find(donde), std::string::npos) << log;

    retencion->Suelta();
    {
        StandardError err;
        EXPECT_TRUE(servicio.EsperaHilos());
        EXPECT_EQ(err.Text(), "");
    }
    EXPECT_EQ(brl::TbrlHilosServicio::Vivos(), 0);
}

// A stop that waits for good on a lock nobody gives back (the thread that runs it
// blocked there, as on an engine's lock table that a killed process left held): the
// process still ends at its deadline, with exit code 1 and its line.
TEST(PlazoDetencion, AStopBlockedForGoodOnALockEndsAtItsDeadline) {
    brl::test::TempDir dir("bloqueado");
    const fs::path salida = dir.path() / "salida.txt";
    const auto texto = [&] { return fs::exists(salida) ? brl::test::ReadFile(salida) : std::string(); };
    auto hijo = brl::test::WatchChild(brl::test::StartChild({BRL_SERVICIO_BLOQUEADO, "1000"}, {}, salida),
                                      "servicio_bloqueado");
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (texto().find("iniciado\n") == std::string::npos && !hijo->Ended() &&
           std::chrono::steady_clock::now() < hasta)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(texto().find("iniciado\n"), std::string::npos) << texto();
    ASSERT_TRUE(hijo->Signal(SIGTERM));
    int estado = 0;
    const bool termino = hijo->WaitEnd(std::chrono::seconds(60), &estado);
    if (!termino) hijo->Signal(SIGKILL);
    ASSERT_TRUE(termino) << "the stop went a minute past its deadline of 1 s";
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 1) << brl::test::DescribeEnd(estado);
    EXPECT_NE(texto().find("servicio_bloqueado: la detención excedió su plazo; el proceso termina.\n"),
              std::string::npos)
        << texto();
}
