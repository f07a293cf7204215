// Kinds of registration and their letters, the record's ownership of its employee,
// the device status letters.
#include <gtest/gtest.h>

#include "appsserver/attendance/DispositivosControlAsistenciaBrl.h"
#include "appsserver/attendance/RegistroAsistenciaBrl.h"

using namespace brl;

TEST(RegistroAsistencia, LetrasDeLosTiposDeRegistro) {
    const std::pair<const char*, TTipoRegistro> casos[] = {
        {"E", TTipoRegistro::trEntrada},      {"N", TTipoRegistro::trInicioComida}, {"A", TTipoRegistro::trFincomida},
        {"S", TTipoRegistro::trSalida},       {"e", TTipoRegistro::trSalida},       {"X", TTipoRegistro::trSalida},
        {"", TTipoRegistro::trSalida},        {"EE", TTipoRegistro::trSalida},      {" E", TTipoRegistro::trSalida},
        {"n", TTipoRegistro::trSalida},
    };
    // Only the exact letters E, N and A pick their own kind; lower case, a leading space or a
    // doubled letter falls to trSalida.
    for (const auto& [texto, tipo] : casos) {
        EXPECT_EQ(StrToTipoRegistro(texto), tipo) << texto;
        std::string ida = TipoRegistroToStr(StrToTipoRegistro(texto));
        // The way back loses the input: X becomes trSalida and then S, while N returns as N.
        EXPECT_EQ(ida, (std::string(texto) == "E" || std::string(texto) == "N" || std::string(texto) == "A") ? texto : "S");
    }
}

TEST(RegistroAsistencia, ConstructoresYPropiedadDelEmpleado) {
    TbrlRegistroAsistencia vacio;
    // A default record carries -1 as Id and as date; the one built with data further down has Id
    // 0, so the Id tells them apart.
    EXPECT_EQ(vacio.Id(), -1);
    EXPECT_EQ(vacio.FechaHoraRegistro(), TDateTime(-1));
    EXPECT_EQ(vacio.TipoRegistro(), TTipoRegistro::trEntrada);
    EXPECT_EQ(vacio.Empleado(), nullptr);
    EXPECT_EQ(vacio.IncidenciaAsistenciaId(), -1);
    EXPECT_EQ(vacio.ConfigTurnoDia(), nullptr);

    auto empleado = std::make_unique<TbrlEmpleado>();
    // Taken before the move, since std::move leaves the unique_ptr null; comparing with it later
    // proves that the record took over this same object and made no copy.
    TbrlEmpleado* crudo = empleado.get();
    TDateTime t = TDateTime::FromDateTime(2025, 3, 3, 8, 0);
    TbrlRegistroAsistencia nuevo(t, TTipoRegistro::trFincomida, std::move(empleado));
    EXPECT_EQ(nuevo.Id(), 0);
    EXPECT_EQ(nuevo.FechaHoraRegistro(), t);
    EXPECT_EQ(nuevo.TipoRegistro(), TTipoRegistro::trFincomida);
    EXPECT_EQ(nuevo.Empleado(), crudo);
    EXPECT_EQ(nuevo.IncidenciaAsistenciaId(), -1);
}

TEST(DispositivosControlAsistencia, LetrasDeEstado) {
    // A and N are also letters of the kinds of registration, where they give trFincomida and
    // trInicioComida, so the two mappings must not be mixed.
    EXPECT_EQ(LetraEstadoRegDispositivo(TEstadoRegDispositivo::teAutorizado), "A");
    EXPECT_EQ(LetraEstadoRegDispositivo(TEstadoRegDispositivo::tePendiente), "P");
    EXPECT_EQ(LetraEstadoRegDispositivo(TEstadoRegDispositivo::teNoAutorizado), "N");
}
