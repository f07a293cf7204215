// The failed password checks of one account: the pause after the bound, the count a
// right password clears, checks at once, and the memory that guesses at many accounts
// leave.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "appsserver/config/IntentosContrasenaBrl.h"
#include "common/ExceptionBrl.h"

using brl::TbrlIntentosContrasena;
using namespace std::chrono_literals;

namespace {

// The counts on a clock the test moves, the pause lines kept.
struct Intentos {
    explicit Intentos(int maximo, std::size_t capacidad = TbrlIntentosContrasena::CapacidadProceso)
        : t(maximo, 60s, capacidad, [this](const std::string& l) { avisos.push_back(l); }, [this] { return ahora; }) {}

    enum Resultado { kBien, kMal };
    // "" the check ran; else the refusal's message (the check then did not run).
    std::string Intenta(const std::string& cuenta, Resultado r) {
        try {
            TbrlIntentosContrasena::TComprobacion c = t.Comprueba(cuenta, "de " + cuenta);
            r == kBien ? c.Acierto() : c.Fallo();
            return "";
        } catch (const brl::TbrlException& e) {
            EXPECT_EQ(e.CodigoError(), 400);
            return e.Message();
        }
    }

    TbrlIntentosContrasena::TReloj::time_point ahora = TbrlIntentosContrasena::TReloj::time_point{} + 24h;
    std::vector<std::string> avisos;
    TbrlIntentosContrasena t;
};

const std::string kExcedido = "El número de intentos se ha excedido. Intente de nuevo más tarde.";

}  // namespace

TEST(IntentosContrasena, TheBoundPausesTheAccountFromItsLastFailureAndARightPasswordClearsTheCount) {
    Intentos i(3);
    // Failures less than the pause apart count on; the third starts the pause.
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    i.ahora += 59s;
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    i.ahora += 59s;
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    EXPECT_EQ(i.avisos, std::vector<std::string>{"Se excedieron los 3 intentos fallidos de contraseña de a: sus "
                                                 "comprobaciones se rechazan durante 60 segundos."});
    // The right password too; refusals neither count nor lengthen the pause.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(i.Intenta("a", Intentos::kBien), kExcedido);
    EXPECT_EQ(i.Intenta("b", Intentos::kBien), "");
    EXPECT_EQ(i.Intenta("b", Intentos::kMal), "");
    i.ahora += 59s;
    EXPECT_EQ(i.Intenta("a", Intentos::kBien), kExcedido);
    i.ahora += 1s;
    // Over: the account starts again from nothing.
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kBien), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kBien), "");
    // A failure a pause old is forgotten.
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    i.ahora += 60s;
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kBien), "");
    // A check that ended by raising counts nothing.
    for (int k = 0; k < 5; ++k) i.t.Comprueba("a", "de a");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kBien), "");
    EXPECT_EQ(i.avisos.size(), 1u);
    // Nothing is kept of an account whose count is clear or a pause old.
    EXPECT_EQ(i.t.Cuentas(), 0u);
    EXPECT_EQ(i.Intenta("c", Intentos::kMal), "");
    EXPECT_EQ(i.t.Cuentas(), 1u);
    i.ahora += 60s;
    EXPECT_EQ(i.t.Cuentas(), 1u);  // let go on the next call
    EXPECT_EQ(i.Intenta("d", Intentos::kBien), "");
    EXPECT_EQ(i.t.Cuentas(), 0u);
}

TEST(IntentosContrasena, ChecksOfOneAccountAtOnceNeverPassTheBoundAndRightOnesWaitTheirTurn) {
    // 15 connections at once; the first checks let through hold on until as many as the
    // bound run together and every other connection has asked (it waits or was refused).
    // Wrong passwords: the bound's checks run, the others find the pause. Right ones:
    // never more than the bound at once, and every one is taken.
    const struct {
        bool bien;
        int maximo, corridas, rechazadas;
    } casos[] = {{false, 10, 10, 5}, {true, 3, 15, 0}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.bien ? "right" : "wrong");
        constexpr int kHilos = 15;
        TbrlIntentosContrasena t(caso.maximo, 3600s, TbrlIntentosContrasena::CapacidadProceso, [](const std::string&) {});
        std::mutex m;
        std::condition_variable cv;
        int corridas = 0, rechazadas = 0, enCurso = 0, mayor = 0;
        bool juntas = false;
        std::vector<std::thread> hilos;
        for (int h = 0; h < kHilos; ++h)
            hilos.emplace_back([&] {
                try {
                    TbrlIntentosContrasena::TComprobacion c = t.Comprueba("cuenta", "de cuenta");
                    {
                        std::unique_lock l(m);
                        ++corridas;
                        mayor = std::max(mayor, ++enCurso);
                        const auto fin = std::chrono::steady_clock::now() + 10s;
                        while (!juntas && std::chrono::steady_clock::now() < fin) {
                            juntas = enCurso == caso.maximo && t.Esperas() + rechazadas == kHilos - caso.maximo;
                            cv.wait_for(l, 1ms);
                        }
                        juntas = true;
                        cv.notify_all();
                        --enCurso;
                    }
                    caso.bien ? c.Acierto() : c.Fallo();
                } catch (const brl::TbrlException& e) {
                    EXPECT_EQ(e.Message(), kExcedido);
                    std::lock_guard l(m);
                    ++rechazadas;
                }
            });
        for (auto& h : hilos) h.join();
        EXPECT_EQ(mayor, caso.maximo);
        EXPECT_EQ(corridas, caso.corridas);
        EXPECT_EQ(rechazadas, caso.rechazadas);
    }
}

TEST(IntentosContrasena, GuessesAtManyAccountsLeaveTheMemoryBoundedAndAPausedAccountInPlace) {
    constexpr std::size_t kCapacidad = 1000;
    Intentos i(3, kCapacidad);
    for (int k = 0; k < 3; ++k) i.Intenta("pausada", Intentos::kMal);
    ASSERT_EQ(i.Intenta("pausada", Intentos::kBien), kExcedido);
    // A failure at each of 200000 other accounts, all within the pause.
    std::size_t mayor = 0;
    for (int k = 0; k < 200000; ++k) {
        EXPECT_EQ(i.Intenta("otra " + std::to_string(k), Intentos::kMal), "");
        if (k % 1000 == 0) mayor = std::max(mayor, i.t.Cuentas());
    }
    EXPECT_LE(std::max(mayor, i.t.Cuentas()), kCapacidad);
    EXPECT_EQ(i.Intenta("pausada", Intentos::kBien), kExcedido);
    // The latest ones are kept, the oldest went.
    EXPECT_EQ(i.Intenta("otra 199999", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("otra 199999", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("otra 199999", Intentos::kBien), kExcedido);
    // Kept, its first failure would make these two the third: it starts again.
    EXPECT_EQ(i.Intenta("otra 0", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("otra 0", Intentos::kMal), "");
    EXPECT_EQ(i.Intenta("otra 0", Intentos::kBien), "");

    // Every place paused: a new account takes the place of the pause that ends first.
    Intentos p(1, 3);
    for (const char* c : {"p1", "p2", "p3", "p4"}) {
        EXPECT_EQ(p.Intenta(c, Intentos::kMal), "");
        p.ahora += 1s;
    }
    EXPECT_EQ(p.t.Cuentas(), 3u);
    EXPECT_EQ(p.Intenta("p1", Intentos::kBien), "");
    for (const char* c : {"p3", "p4"}) EXPECT_EQ(p.Intenta(c, Intentos::kBien), kExcedido) << c;

    // Once the pause has passed, nothing is left.
    i.ahora += 60s;
    EXPECT_EQ(i.Intenta("nueva", Intentos::kBien), "");
    EXPECT_EQ(i.t.Cuentas(), 0u);
}
