// What the payroll library program derives without a database: anniversaries of
// entry, payslip and ZIP file names, and the exit code of a failure.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/ExceptionBrl.h"
#include "payrolllib/EnviadorPagosNoApp.h"
#include "payrolllib/LibPagosNoApp.h"
#include "payrolllib/PagosNoRepFrm.h"
#include "payrolllib/ProCrearPeriodosVacFrm.h"

using brl::TDateTime;

// An entry on 29 February falls on 1 March in a year without that day: 2100 divides by 100 but not
// by 400, so it gives 01/03/2100, while 2000 keeps 29/02.
TEST(PelvaroNombres, AnniversaryOfAnEntryOn29February) {
    struct Caso {
        int ano, mes, dia;
        std::string esperado;
    } casos[] = {{2023, 2, 29, "01/03/2023"}, {2024, 2, 29, "29/02/2024"}, {2100, 2, 29, "01/03/2100"},
                 {2000, 2, 29, "29/02/2000"}, {2023, 7, 15, "15/07/2023"}, {2023, 2, 28, "28/02/2023"}};
    for (const auto& c : casos)
        EXPECT_EQ(brl::TProCrearPeriodosVacForm::FechaAniversario(c.ano, c.mes, c.dia).DateText(), c.esperado)
            << c.ano << "-" << c.mes << "-" << c.dia;
}

TEST(PelvaroNombres, PayslipZipAndWorkFolderNames) {
    using F = brl::TPagosNoRepForm;
    const TDateTime marzo = TDateTime::FromDate(2024, 3, 5);
    // The date goes in as day, month, year, so 5 March 2024 becomes 05032024; with no names taken
    // there is no counter.
    EXPECT_EQ(F::NombrePdf("/t/Pagos/PagosNomina.pdf", marzo, {}), "/t/Pagos/PagosNomina_05032024.pdf");
    // A second payment of the same date never replaces the first payslip.
    EXPECT_EQ(F::NombrePdf("/t/Pagos/PagosNomina.pdf", marzo, {"/t/Pagos/PagosNomina_05032024.pdf"}),
              "/t/Pagos/PagosNomina_05032024_2.pdf");
    // The counter starts at 2 and passes over names already in the list, so with the plain name
    // and _2 taken the result is _3.
    EXPECT_EQ(F::NombrePdf("/t/Pagos/PagosNomina.pdf", marzo,
                           {"/t/Pagos/PagosNomina_05032024.pdf", "/t/Pagos/PagosNomina_05032024_2.pdf"}),
              "/t/Pagos/PagosNomina_05032024_3.pdf");
    using E = brl::TbrlEmisorPagosNoApp;
    EXPECT_EQ(E::ArchivoZip("/t/Pagos_1/PagosNomina.pdf"), "/t/Pagos_1/PagosNomina.zip");
    // The dot belongs to the folder, not to an extension, so .zip is appended and the folder name
    // stays whole.
    EXPECT_EQ(E::ArchivoZip("/t/Pagos.1/PagosNomina"), "/t/Pagos.1/PagosNomina.zip");
    EXPECT_EQ(E::ArchivoZip("C:\\T\\Pagos\\PagosNomina.pdf"), "C:\\T\\Pagos\\PagosNomina.zip");
    EXPECT_EQ(E::CarpetaTrabajo("/t/Pagos_1/PagosNomina.pdf"), "/t/Pagos_1/");
    EXPECT_EQ(E::CarpetaTrabajo("C:\\T\\Pagos\\PagosNomina.pdf"), "C:\\T\\Pagos\\");
    // Without a separator there is no folder part; otherwise the result keeps its trailing
    // separator.
    EXPECT_EQ(E::CarpetaTrabajo("PagosNomina.pdf"), "");
}

// Codes 1 to 255 pass unchanged. The rest become 100, because 0 would mean success and a POSIX
// exit status keeps only eight bits: 256 would arrive as 0 and 400 as 144.
TEST(PelvaroNombres, ExitCodeOfAFailure) {
    struct Caso {
        std::int32_t codigo;
        int salida;
    } casos[] = {{105, 105}, {110, 110}, {1, 1}, {255, 255}, {0, 100}, {256, 100}, {-1, 100}, {400, 100}};
    for (const auto& c : casos)
        EXPECT_EQ(brl::TbrlLibPagosNoApp::CodigoSalida(brl::TbrlException("x", c.codigo, "")), c.salida) << c.codigo;
    // An exception that carries no code also ends with 100.
    EXPECT_EQ(brl::TbrlLibPagosNoApp::CodigoSalida(std::runtime_error("Error al leer los parámetros.")), 100);
}
