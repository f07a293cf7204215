// The failed password checks of one account: the pause after the bound, the count a
// right password clears, checks at once, and the memory that guesses at many accounts
// leave; per client address, and over all addresses together.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "appsserver/login/IntentosContrasenaBrl.h"
#include "common/ExceptionBrl.h"

using brl::TbrlIntentosContrasena;
using namespace std::chrono_literals;

namespace {

// The counts on a clock the test moves, the pause lines kept.
// One client unless told: the bound over all addresses then out of reach.
struct Intentos {
    explicit Intentos(int maximo, std::size_t capacidad = TbrlIntentosContrasena::CapacidadProceso,
                      int maximoTodas = 1000)
        : t(maximo, maximoTodas, 60s, capacidad, [this](const std::string& l) { avisos.push_back(l); },
            [this] { return ahora; }) {}

    enum Resultado { kBien, kMal };
    // "" the check ran; else the refusal's message (the check then did not run).
    std::string Intenta(const std::string& cuenta, Resultado r, const std::string& cliente = "c",
                        bool conocida = false) {
        try {
            TbrlIntentosContrasena::TComprobacion c = t.Comprueba(cuenta, cliente, "de " + cuenta, conocida);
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
    EXPECT_EQ(i.avisos, std::vector<std::string>{"Se excedieron los 3 intentos fallidos de a desde c: sus "
                                                 "comprobaciones desde esa dirección se rechazan durante 60 segundos."});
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
    for (int k = 0; k < 5; ++k) i.t.Comprueba("a", "c", "de a");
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
    // never more than the bound at once, and every one is taken. From one address the
    // bound is the address's; each connection from an address of its own, the bound
    // over all addresses.
    const struct {
        bool bien, direcciones;
        int maximo, maximoTodas, cota, corridas, rechazadas;
    } casos[] = {{false, false, 10, 100, 10, 10, 5},
                 {true, false, 3, 30, 3, 15, 0},
                 {false, true, 3, 10, 10, 10, 5},
                 {true, true, 1, 4, 4, 15, 0}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.bien ? "right" : "wrong") + (caso.direcciones ? ", many addresses" : ""));
        constexpr int kHilos = 15;
        TbrlIntentosContrasena t(caso.maximo, caso.maximoTodas, 3600s, TbrlIntentosContrasena::CapacidadProceso,
                                 [](const std::string&) {});
        std::mutex m;
        std::condition_variable cv;
        int corridas = 0, rechazadas = 0, enCurso = 0, mayor = 0;
        bool juntas = false;
        std::vector<std::thread> hilos;
        for (int h = 0; h < kHilos; ++h)
            hilos.emplace_back([&, h] {
                try {
                    TbrlIntentosContrasena::TComprobacion c =
                        t.Comprueba("cuenta", caso.direcciones ? "10.0.0." + std::to_string(h) : "c", "de cuenta");
                    {
                        std::unique_lock l(m);
                        ++corridas;
                        mayor = std::max(mayor, ++enCurso);
                        const auto fin = std::chrono::steady_clock::now() + 10s;
                        while (!juntas && std::chrono::steady_clock::now() < fin) {
                            juntas = enCurso == caso.cota && t.Esperas() + rechazadas == kHilos - caso.cota;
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
        EXPECT_EQ(mayor, caso.cota);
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
    EXPECT_LE(i.t.Clientes(), kCapacidad);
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
    EXPECT_EQ(i.t.Clientes(), 0u);
}

TEST(IntentosContrasena, AnAddressPausesTheAccountThereOnlyAndAllAddressesTogetherPauseItForEveryone) {
    Intentos i(3, TbrlIntentosContrasena::CapacidadProceso, 7);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(i.Intenta("a", Intentos::kMal, "x"), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kBien, "x"), kExcedido);
    // From another address the account is checked: its own count, and a right
    // password clears that one alone.
    EXPECT_EQ(i.Intenta("a", Intentos::kMal, "y"), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal, "y"), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kBien, "y"), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kBien, "x"), kExcedido);
    EXPECT_EQ(i.Intenta("b", Intentos::kBien, "x"), "");
    ASSERT_EQ(i.avisos, std::vector<std::string>{"Se excedieron los 3 intentos fallidos de a desde x: sus "
                                                 "comprobaciones desde esa dirección se rechazan durante 60 segundos."});
    // Over all addresses the failures add up (but for those the right password took
    // away): the seventh pauses the account wherever the check comes from.
    EXPECT_EQ(i.Intenta("a", Intentos::kMal, "y"), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal, "y"), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal, "z\n"), "");
    i.ahora += 30s;
    EXPECT_EQ(i.Intenta("a", Intentos::kBien, "z\n"), "");
    EXPECT_EQ(i.Intenta("a", Intentos::kMal, "w"), "");
    EXPECT_EQ(i.avisos.size(), 1u);
    EXPECT_EQ(i.Intenta("a", Intentos::kMal, "z\n"), "");
    EXPECT_EQ(i.avisos.back(), "Se excedieron los 7 intentos fallidos de a desde todas las direcciones (el último "
                               "desde z\\n): sus comprobaciones se rechazan desde cualquier dirección durante 60 "
                               "segundos.");
    for (const char* c : {"x", "y", "z\n", "w"}) EXPECT_EQ(i.Intenta("a", Intentos::kBien, c), kExcedido) << c;
    EXPECT_EQ(i.Intenta("b", Intentos::kBien, "w"), "");
    EXPECT_EQ(i.avisos.size(), 2u);
    // A pause from the last failure: then every address is checked again.
    i.ahora += 59s;
    EXPECT_EQ(i.Intenta("a", Intentos::kBien, "w"), kExcedido);
    i.ahora += 1s;
    for (const char* c : {"x", "y", "w"}) EXPECT_EQ(i.Intenta("a", Intentos::kBien, c), "") << c;
    EXPECT_EQ(i.t.Cuentas(), 0u);
    EXPECT_EQ(i.t.Clientes(), 0u);

    // One bound for both: the address's pause is the account's, one line.
    Intentos una(2, TbrlIntentosContrasena::CapacidadProceso, 2);
    EXPECT_EQ(una.Intenta("a", Intentos::kMal, "x"), "");
    EXPECT_EQ(una.Intenta("a", Intentos::kMal, "x"), "");
    EXPECT_EQ(una.Intenta("a", Intentos::kBien, "y"), kExcedido);
    ASSERT_EQ(una.avisos.size(), 1u);
    EXPECT_NE(una.avisos[0].find("desde todas las direcciones"), std::string::npos);
}

TEST(IntentosContrasena, GuessesFromManyAddressesLeaveTheMemoryBounded) {
    // One account guessed from 100000 addresses: the bound over all of them keeps what
    // is left to the failures it lets through; refusals leave nothing.
    Intentos i(3, TbrlIntentosContrasena::CapacidadProceso, 30);
    int refusals = 0;
    for (int k = 0; k < 100000; ++k) refusals += !i.Intenta("a", Intentos::kMal, std::to_string(k)).empty();
    EXPECT_EQ(refusals, 100000 - 30);
    EXPECT_EQ(i.t.Cuentas(), 1u);
    EXPECT_EQ(i.t.Clientes(), 30u);
    // Many accounts from many addresses: both kinds of place stay within the capacity.
    constexpr std::size_t kCapacidad = 1000;
    Intentos m(3, kCapacidad, 30);
    for (int k = 0; k < 50000; ++k)
        EXPECT_EQ(m.Intenta("cuenta " + std::to_string(k % 5000), Intentos::kMal, std::to_string(k)), "");
    EXPECT_LE(m.t.Cuentas(), kCapacidad);
    EXPECT_LE(m.t.Clientes(), kCapacidad);
    i.ahora += 60s;
    m.ahora += 60s;
    EXPECT_EQ(i.Intenta("b", Intentos::kBien, "x"), "");
    EXPECT_EQ(m.Intenta("b", Intentos::kBien, "x"), "");
    for (const Intentos* x : {&i, &m}) {
        EXPECT_EQ(x->t.Cuentas(), 0u);
        EXPECT_EQ(x->t.Clientes(), 0u);
    }
}

TEST(IntentosContrasena, ARefusedCheckTakesNoOnesPlace) {
    // Room for five pairs. "b" fails twice from its own address, then "a" is paused over
    // all addresses: its refused checks from new addresses must not push out b's count.
    Intentos i(3, 5, 4);
    EXPECT_EQ(i.Intenta("b", Intentos::kMal, "propia"), "");
    EXPECT_EQ(i.Intenta("b", Intentos::kMal, "propia"), "");
    for (const char* desde : {"x1", "x2", "x3", "x4"}) {
        i.ahora += 1s;
        EXPECT_EQ(i.Intenta("a", Intentos::kMal, desde), "");
    }
    for (int k = 0; k < 10; ++k) EXPECT_EQ(i.Intenta("a", Intentos::kMal, "otra " + std::to_string(k)), kExcedido);
    EXPECT_EQ(i.Intenta("b", Intentos::kMal, "propia"), "");
    EXPECT_EQ(i.Intenta("b", Intentos::kBien, "propia"), kExcedido);
}

// What refuses a check: its address's own pause always; the pause over all addresses
// only at an address the account is not known at. EnPausa says the same without a check.
TEST(IntentosContrasena, AKnownAddressIsBoundByItsOwnCountAlone) {
    const struct {
        bool pausaDireccion, pausaTodas, conocida, rechazada;
    } casos[] = {
        {false, false, false, false}, {false, false, true, false}, {false, true, false, true},
        {false, true, true, false},   {true, false, false, true},  {true, false, true, true},
        {true, true, false, true},    {true, true, true, true},
    };
    int n = 0;
    for (const auto& c : casos) {
        // Bounds of 3 per address and 6 over all; each case its own account.
        Intentos i(3, TbrlIntentosContrasena::CapacidadProceso, 6);
        const std::string cuenta = "a" + std::to_string(n++);
        if (c.pausaTodas)
            for (const char* otro : {"x", "x", "y", "y", "z", "z"}) i.Intenta(cuenta, Intentos::kMal, otro);
        if (c.pausaDireccion)
            for (int k = 0; k < 3; ++k) i.Intenta(cuenta, Intentos::kMal, "c", true);
        SCOPED_TRACE(std::to_string(c.pausaDireccion) + std::to_string(c.pausaTodas) + std::to_string(c.conocida));
        EXPECT_EQ(i.t.EnPausa(cuenta, "c", c.conocida), c.rechazada);
        EXPECT_EQ(i.Intenta(cuenta, Intentos::kBien, "c", c.conocida), c.rechazada ? kExcedido : "");
    }
}
