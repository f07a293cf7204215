// The file-choice, page-list and copies rules of the report windows.
#include <gtest/gtest.h>

#include "common/print/ImpresoraTmpltFrm.h"

using brl::TImpresoraTmpltForm;

namespace {

TEST(ImpresoraReglas, FilterEntriesChooseDeviceAndExtension) {
    struct {
        const char* archivo;
        int entrada;
        bool forma, datos;
        const char* dispositivo;
        const char* resultado;
    } cases[] = {
        {"/tmp/ventas", 4, false, false, "XLSX Reporte Archivo", "/tmp/ventas.xlsx"},  // "Todos los archivos"
        {"/tmp/ventas", 2, true, false, "PDF Archivo", "/tmp/ventas.pdf"},
        {"/tmp/ventas", 2, false, false, "HTML Archivo", "/tmp/ventas.html"},
        {"/tmp/ventas", 3, false, true, "PDF Archivo", "/tmp/ventas.pdf"},
        {"/tmp/ventas", 4, false, true, "XLSX Datos Archivo", "/tmp/ventas.xlsx"},
        {"/tmp/ventas", 5, false, true, "XLSX Reporte Archivo", "/tmp/ventas.xlsx"},
        {"/tmp/ventas.", 2, false, false, "HTML Archivo", "/tmp/ventas.html"},   // bare "."
        {"/tmp/ventas.txt", 3, false, false, "PDF Archivo", "/tmp/ventas.txt"},  // keeps its own
        {"/tmp/v.1/ventas", 1, false, false, "XLSX Reporte Archivo", "/tmp/v.1/ventas.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archivo + std::string(" ") + std::to_string(c.entrada));
        EXPECT_EQ(TImpresoraTmpltForm::DispositivoPorFiltro(c.entrada, c.forma, c.datos), c.dispositivo);
        EXPECT_EQ(TImpresoraTmpltForm::CompletaExtensionArchivo(c.archivo, c.entrada, c.forma, c.datos, c.dispositivo),
                  c.resultado);
    }
    EXPECT_EQ(TImpresoraTmpltForm::DispositivoPorFiltro(6, false, true), "");
    EXPECT_EQ(TImpresoraTmpltForm::FiltroArchivo(true, true), "Pdf|*.PDF|Todos los archivos|*.*");
    EXPECT_EQ(TImpresoraTmpltForm::FiltroArchivo(false, false), "Excel|*.XLSX|Html|*.HTML|Pdf|*.PDF|Todos los archivos|*.*");
    EXPECT_EQ(TImpresoraTmpltForm::NombrePropuesto("Ventas 1/2\\Zona"), "Ventas 1 2 Zona");
    EXPECT_EQ(TImpresoraTmpltForm::DispositivoDeArchivo("/x/Recibo.PDF"), "PDF Archivo");
    EXPECT_EQ(TImpresoraTmpltForm::DispositivoDeArchivo("/x/r.htm"), "HTML Archivo");
    EXPECT_EQ(TImpresoraTmpltForm::DispositivoDeArchivo("/x/r.xlsx"), "XLSX Reporte Archivo");
    EXPECT_EQ(TImpresoraTmpltForm::DispositivoDeArchivo("/x.d/r"), "");
    EXPECT_EQ(TImpresoraTmpltForm::PosicionDispositivo("PDF Archivo"), 1);
    EXPECT_EQ(TImpresoraTmpltForm::PosicionDispositivo("XLSX Reporte Archivo"), 3);
}

TEST(ImpresoraReglas, PageListsAndCopies) {
    EXPECT_EQ(TImpresoraTmpltForm::ListaPaginas("1,3,5-8, 14"), (std::vector<int>{1, 3, 5, 6, 7, 8, 14}));
    for (const char* bad : {"", "a", "3-1", "1,,2", "0", "1-"}) EXPECT_TRUE(TImpresoraTmpltForm::ListaPaginas(bad).empty()) << bad;
    EXPECT_EQ(TImpresoraTmpltForm::SpinCopias("1", false), "1");
    EXPECT_EQ(TImpresoraTmpltForm::SpinCopias("999", true), "999");
    EXPECT_EQ(TImpresoraTmpltForm::SpinCopias("4", true), "5");
    EXPECT_EQ(TImpresoraTmpltForm::SpinCopias("4", false), "3");
    EXPECT_EQ(TImpresoraTmpltForm::NormalizaCopias("abc"), "1");
    EXPECT_EQ(TImpresoraTmpltForm::NormalizaCopias("12"), "12");
}

}  // namespace
