// The deployment settings file: what each whole-number setting takes as written, and
// the one text for each line that is not taken so (the start of olvindra logs them).
#include <gtest/gtest.h>

#include <thread>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "support/test_env.h"

using brl::TbrlAjustesDespliegue;

TEST(AjustesDespliegue, EachLineNotTakenAsWrittenIsNamedWithTheValueUsed) {
    // hardware_concurrency may return 0 when the count is unknown, so at least 1 is taken. Row 7
    // expects this number in place of the refused 0: with 8 hardware threads its text ends in "se
    // usa 8."
    const int procesadores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const struct {
        // Written without its line end, which the loop below adds.
        std::string linea;
        // Empty where there is no whole number to read back, which skips the Entero check. It
        // keeps the usual spelling even where linea is in small letters, so row 7 also shows that
        // letter case in the file does not matter.
        std::string nombre;  // a whole-number setting, read back
        int usado;
        // The "@" stands for the path of the file, known only once the temporary folder exists.
        std::string texto;   // what Observaciones says of the line ("" nothing)
    } casos[] = {
        {"# comentario", "", 0, ""},
        {"ClaveConfiguracion1=secreto-uno", "", 0, ""},
        {"ReintentosCorreoPagos=500", "ReintentosCorreoPagos", 5,
         "Ajuste de despliegue ReintentosCorreoPagos=500 en la línea 3 de @: está fuera del intervalo de 0 a 100; se "
         "usa 5."},
        {"PausaReintentoCorreoSegundos=abc", "PausaReintentoCorreoSegundos", 30,
         "Ajuste de despliegue PausaReintentoCorreoSegundos=abc en la línea 4 de @: no es un número entero; se usa 30."},
        {"PlazoDetencionSegundos=-2", "PlazoDetencionSegundos", 10,
         "Ajuste de despliegue PlazoDetencionSegundos=-2 en la línea 5 de @: está fuera del intervalo de 1 a 3600; se "
         "usa 10."},
        {"ColaExportacionesPagos=99999999999", "ColaExportacionesPagos", 100,
         "Ajuste de despliegue ColaExportacionesPagos=99999999999 en la línea 6 de @: está fuera del intervalo de 0 a "
         "100000; se usa 100."},
        {"exportacionespagossimultaneas=0", "ExportacionesPagosSimultaneas", procesadores,
         "Ajuste de despliegue exportacionespagossimultaneas=0 en la línea 7 de @: está fuera del intervalo de 1 a "
         "1024; se usa " + std::to_string(procesadores) + "."},
        {"EsperaBloqueoPagosSegundos=", "EsperaBloqueoPagosSegundos", 60,
         "Ajuste de despliegue EsperaBloqueoPagosSegundos= en la línea 8 de @: no es un número entero; se usa 60."},
        // The first of a name counts.
        {"reintentoscorreopagos = 7", "ReintentosCorreoPagos", 5,
         "Ajuste de despliegue reintentoscorreopagos repetido en la línea 9 de @: se usa el de la línea 3."},
        {"ReintentosCorreo=3", "", 0, "Ajuste de despliegue desconocido ReintentosCorreo en la línea 10 de @: se ignora."},
        // A misspelt key setting: named, its value never shown.
        {"LlaveServidorPuhs=AAAA-secreta", "", 0,
         "Ajuste de despliegue desconocido LlaveServidorPuhs en la línea 11 de @: se ignora."},
        {"LlaveServidorPush=clave-push", "", 0, ""},
        {"HostNotificacionesPush=", "", 0, ""},
        {"una línea sin igual", "", 0, "La línea 14 de @ no es Nombre=Valor: se ignora."},
        {"=5", "", 0, "La línea 15 de @ no es Nombre=Valor: se ignora."},
        {"PlazoTrabajosSinAtenderSegundos=600", "PlazoTrabajosSinAtenderSegundos", 600, ""},
        {"VigenciaTomaTrabajosSegundos = +20 ", "VigenciaTomaTrabajosSegundos", 20, ""},
        {"PlazoExportacionPagosSegundos=86400", "PlazoExportacionPagosSegundos", 86400, ""},
        {"EsperaExportacionesDetencionSegundos=0", "EsperaExportacionesDetencionSegundos", 0, ""},
        {"IntentosContrasenaFallidos=0", "IntentosContrasenaFallidos", 10,
         "Ajuste de despliegue IntentosContrasenaFallidos=0 en la línea 20 de @: está fuera del intervalo de 1 a 1000; "
         "se usa 10."},
        {"PausaIntentosContrasenaSegundos=2", "PausaIntentosContrasenaSegundos", 2, ""},
        {"EsperasLectorSimultaneas=33", "EsperasLectorSimultaneas", 8,
         "Ajuste de despliegue EsperasLectorSimultaneas=33 en la línea 22 de @: está fuera del intervalo de 1 a 32; "
         "se usa 8."},
        {"DispositivosPendientesEmpresa=5", "DispositivosPendientesEmpresa", 5, ""},
        {"FactorIntentosTodasDirecciones=0", "FactorIntentosTodasDirecciones", 10,
         "Ajuste de despliegue FactorIntentosTodasDirecciones=0 en la línea 24 de @: está fuera del intervalo de 1 a "
         "1000; se usa 10."},
        {"CodigosVerificacionPorPausa=3", "CodigosVerificacionPorPausa", 3, ""},
        // The fronts: each entry that is no address nor range is named (it is no key).
        {"FrentesConfiables=192.0.2.10, 2001:db8::/32 10.0.0.0/8", "", 0, ""},
        {"frentesconfiables=1.2.3.4", "", 0,
         "Ajuste de despliegue frentesconfiables repetido en la línea 27 de @: se usa el de la línea 26."},
        {"SincronizacionesLectorSimultaneas=0", "SincronizacionesLectorSimultaneas", 2,
         "Ajuste de despliegue SincronizacionesLectorSimultaneas=0 en la línea 28 de @: está fuera del intervalo de 1 "
         "a 32; se usa 2."},
        {"LectorSinDispositivo=si", "LectorSinDispositivo", 0,
         "Ajuste de despliegue LectorSinDispositivo=si en la línea 29 de @: no es un número entero; se usa 0."},
        {"CodigosVerificacionPorHora=1001", "CodigosVerificacionPorHora", 5,
         "Ajuste de despliegue CodigosVerificacionPorHora=1001 en la línea 30 de @: está fuera del intervalo de 1 a "
         "1000; se usa 5."},
        {"DispositivoSinClave=1", "DispositivoSinClave", 1, ""},
    };
    brl::test::TempDir dir("ajustes");
    const std::string ruta = (dir / "AjustesDespliegue.conf").string();
    std::string archivo;
    // Lines end in CR LF, so the carriage return must not stay on the value: "600\r" has to read
    // as 600, and a quoted "=abc" must be followed directly by " en la línea".
    for (const auto& c : casos) archivo += c.linea + "\r\n";
    brl::test::WriteFile(ruta, archivo);

    TbrlAjustesDespliegue ajustes(ruta);
    std::vector<std::string> esperadas;
    // The expected texts are gathered in row order, so the comparison below checks their order and
    // number as well as their words.
    for (const auto& c : casos) {
        if (!c.nombre.empty()) { EXPECT_EQ(ajustes.Entero(c.nombre), c.usado) << c.linea; }
        // A silent row adds nothing here, yet it is still checked: an observation about it would
        // make the two lists differ.
        if (c.texto.empty()) continue;
        std::string t = c.texto;
        // Only the first "@" is replaced. A text without one makes find return npos and replace
        // throw std::out_of_range, so every text that is not empty must hold the mark.
        t.replace(t.find('@'), 1, ruta);
        esperadas.push_back(t);
    }
    const std::vector<std::string> observaciones = ajustes.Observaciones();
    EXPECT_EQ(observaciones, esperadas);
    // This holds apart from the exact texts above: should their wording change, neither a key
    // under its right name nor one under a misspelt name may appear in an observation.
    for (const auto& o : observaciones)
        for (const char* secreto : {"secreto-uno", "AAAA-secreta", "clave-push"})
            EXPECT_EQ(o.find(secreto), std::string::npos) << o;

    // Settings not in the file take their defaults, and say nothing.
    TbrlAjustesDespliegue vacio((dir / "no-existe.conf").string());
    // The file was never created in the folder, and its absence is neither an error nor an
    // observation.
    EXPECT_TRUE(vacio.Observaciones().empty());
    // Going through the class's own table covers a setting added there later without a change
    // here.
    for (const auto& a : TbrlAjustesDespliegue::AjustesEnteros()) EXPECT_EQ(vacio.Entero(a.Nombre), a.Defecto);
    // The loop above compares the class with its own table, so a wrong default there would pass
    // it. This pins one default to a literal: 86400 seconds, one day.
    EXPECT_EQ(vacio.Entero(TbrlAjustesDespliegue::PlazoTrabajosSinAtender), 86400);
}

// A stop's wait for the exports lies within its deadline: a wait that passes the
// deadline less its reserve is named with the wait used.
TEST(AjustesDespliegue, AStopsWaitPastItsDeadlineIsNamedWithTheWaitUsed) {
    // The wait used is the one asked for, but at most the deadline less 3 and never below 0. With
    // no deadline written, 10 applies, so 9 becomes 7; 30 gives 27; 2 would give -1 and so gives
    // 0. In the fourth row the wait comes before its deadline, so the limit cannot be settled
    // while reading line by line. The last row writes no wait, so the lowered value is not
    // reported.
    const struct {
        // May hold two settings parted by a line feed; the line number in texto counts within this
        // text.
        std::string lineas;
        int usada;
        std::string texto;  // "" nothing
    } casos[] = {
        {"EsperaExportacionesDetencionSegundos=7", 7, ""},
        {"EsperaExportacionesDetencionSegundos=9", 7,
         "Ajuste de despliegue EsperaExportacionesDetencionSegundos=9 en la línea 1 de @: pasa de "
         "PlazoDetencionSegundos menos 3; se usa 7."},
        {"PlazoDetencionSegundos=60\nEsperaExportacionesDetencionSegundos=57", 57, ""},
        {"esperaexportacionesdetencionsegundos=3600\nPlazoDetencionSegundos=30", 27,
         "Ajuste de despliegue esperaexportacionesdetencionsegundos=3600 en la línea 1 de @: pasa de "
         "PlazoDetencionSegundos menos 3; se usa 27."},
        {"PlazoDetencionSegundos=2\nEsperaExportacionesDetencionSegundos=0", 0, ""},
        {"PlazoDetencionSegundos=2\nEsperaExportacionesDetencionSegundos=1", 0,
         "Ajuste de despliegue EsperaExportacionesDetencionSegundos=1 en la línea 2 de @: pasa de "
         "PlazoDetencionSegundos menos 3; se usa 0."},
        {"PlazoDetencionSegundos=2", 0, ""},
    };
    brl::test::TempDir dir("ajustes");
    // One path serves all the rows; each pass writes its own lines there.
    const std::string ruta = (dir / "AjustesDespliegue.conf").string();
    for (const auto& c : casos) {
        brl::test::WriteFile(ruta, c.lineas + "\n");
        // A new object for each row, built after the write, so that no value or observation of the
        // row before remains.
        TbrlAjustesDespliegue ajustes(ruta);
        EXPECT_EQ(ajustes.EsperaExportacionesDetencionUsada(), c.usada) << c.lineas;
        // Stays empty for a row without text, which then demands that nothing at all is reported.
        std::vector<std::string> esperadas;
        if (!c.texto.empty()) {
            std::string t = c.texto;
            t.replace(t.find('@'), 1, ruta);
            esperadas.push_back(t);
        }
        EXPECT_EQ(ajustes.Observaciones(), esperadas) << c.lineas;
    }
}
