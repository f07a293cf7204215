// Export of stored stamped CFDIs: the file-name cases, names from data that try to
// leave the folder, the written bytes (byte-order mark, CR LF lines) and the file's
// permissions under the process's umask.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "../documents/cfdi_test_util.h"
#include "cfdi/documents/ExportadorCfdBrl.h"
#include "common/DADatabaseBrl.h"
#include "support/FbFixture.h"

namespace brl {
namespace {

using namespace cfditest;
namespace fs = std::filesystem;

// Exports stored stamped CFDIs to files and checks the paths, messages, bytes and modes that come
// out. The suite builds one company database, adds rows that each stand for a naming case, and the
// tests read them through a connection and transaction of their own. Each USOS_FOLIOS_FISCALES row
// is addressed by its first value, which the tests pass to GeneraArch. The database must be open
// and the transaction started before the exporter receives it. GeneraArch reports failure through
// an empty path and a filled message, so the tests look at both.
class Exportador : public ::testing::Test {
protected:
    // Runs once, before the first test. The local connection db serves only to add the rows; the
    // tests open FDb on the same file afterwards.
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "cfdi" / "fillers" / "fixture" / "empresa_cfdi.sql"});
        TbrlDADatabase db;
        db.SetDatabase(dbs_->Company().string());
        db.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        db.Open();
        // In a USOS_FOLIOS_FISCALES row the second value picks the series, the third is the folio,
        // then come date, system and document id. Row 6 has series id 2 ('A'), folio 12 and system
        // 'TR', so its name contains Traslado_A12_20260201. Series '@' adds nothing to the name:
        // row 7 gives just 13. Changing a row here changes the expected names below.
        for (const char* s : {
                 "INSERT INTO FOLIOS_FISCALES (FOLIOS_FISCALES_ID, SERIE) VALUES (1, '@')",
                 "INSERT INTO FOLIOS_FISCALES (FOLIOS_FISCALES_ID, SERIE) VALUES (2, 'A')",
                 "INSERT INTO FOLIOS_FISCALES (FOLIOS_FISCALES_ID, SERIE) VALUES (3, '../x')",
                 "UPDATE EMPLEADOS SET RFC = 'GOMJ800101-AB' WHERE EMPLEADO_ID = 1",
                 "UPDATE PAGOS_NOMINA SET TIPO_NOM = 'O' WHERE PAGO_NOMINA_ID = 101",
                 "INSERT INTO PAGOS_NOMINA_CANCELADOS (PAGO_NOMINA_CANCELADO_ID, DOCTO_INDEM_ID, EMPLEADO_ID, TIPO_NOM) "
                 "VALUES (55, 9555, 2, 'L')",
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (1, 1, 7, '2026-01-15 10:00:00', 'NO', 101, 'U1', "
                 "x'3C3F786D6C2076657273696F6E3D22312E30223F3E0A3C613E6EC3B36D696E613C2F613E')",  // the stored XML's UTF-8 bytes
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (2, 1, 8, '2026-01-15 10:00:00', 'NO', 9103, 'U2', '<a/>')",
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (3, 1, 9, '2026-01-15 10:00:00', 'NO', 9555, 'U3', '<a/>')",
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (4, 1, 10, '2026-01-15 10:00:00', 'NO', 4242, 'U4', '<a/>')",
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (5, 1, 11, '2026-01-15 10:00:00', 'NO', 202, 'U5', '<a/>')",
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (6, 2, 12, '2026-02-01 10:00:00', 'TR', 1, 'U6', '<a/>')",
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (7, 1, 13, '2026-02-01 10:00:00', 'RP', 1, 'U7', '<a/>')",
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (8, 1, 14, '2026-02-01 10:00:00', 'XX', 1, 'U8', '<a/>')",
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (9, 3, 15, '2026-02-01 10:00:00', 'TR', 1, 'U9', '<a/>')",
                 "INSERT INTO DOCTOS_VE (DOCTO_VE_ID, TIPO_DOCTO) VALUES (5, 'D')",
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (10, 1, 16, '2026-02-01 10:00:00', 'VE', 77, 'U10', '<a/>')",
                 "INSERT INTO USOS_FOLIOS_FISCALES VALUES (11, 1, 17, '2026-02-01 10:00:00', 'VE', 5, 'U11', '<a/>')"})
            db.ExecSQL(s);
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    // The order matters: SetTransaction on the exporter throws when the transaction has no
    // database, so SetDefaultDatabase comes first.
    void SetUp() override {
        FDb.SetDatabase(dbs_->Company().string());
        FDb.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        FDb.Open();
        FTr.TRParams() = {"read_committed", "rec_version", "nowait"};
        FTr.SetDefaultDatabase(&FDb);
        FTr.StartTransaction();
        FExp.SetTransaction(&FTr);
        // The hyphen and the blank are deliberate input: the exporter has to drop them, and
        // NameCases reads back the plain RFC.
        FExp.SetRfcEmpresa("EKU-900317 3C9");
    }
    // The rollback is conditional so that a test which has already ended its transaction can still
    // be torn down.
    void TearDown() override {
        if (FTr.InTransaction()) FTr.Rollback();
    }

    // Static because the database is built once for the suite; the fixture object itself is made
    // anew for each test.
    static inline std::unique_ptr<test::FbDatabases> dbs_;
    // Declared in order of dependence. Destruction runs backwards, so the exporter goes before the
    // transaction and the transaction before its database.
    TbrlDADatabase FDb;
    TbrlDATransaction FTr;
    TbrlExportadorCfd FExp;
};

TEST_F(Exportador, NameCases) {
    EXPECT_EQ(FExp.RfcEmpresa(), "EKU9003173C9");
    test::TempDir dir("cfdexp");
    // Uses 3 and 4 both end as cancelled: document 9555 is found in PAGOS_NOMINA_CANCELADOS and
    // brings id 55 and the employee's RFC, while 4242 yields neither. Use 1 shows the employee's
    // RFC losing its hyphen. Uses 10 and 11 are both 'VE', but only document 5 is inserted above
    // with a type, 'D', which gives "Devolución de ventas"; 77 falls back to "Docto". Uses 8 and 9
    // belong to the next test.
    const std::pair<int, const char*> casos[] = {
        {1, "EKU9003173C9_Pago de nómina_20260115_O_GOMJ800101AB.xml"},
        {2, "EKU9003173C9_Pago de nómina_20260115_I_SAGM810212QW3.xml"},
        {3, "EKU9003173C9_Pago de nómina_20260115_I_ROLP750505CD2_cancelado_55.xml"},
        {4, "EKU9003173C9_Pago de nómina_20260115_cancelado.xml"},
        {5, "EKU9003173C9_Viático_20260115_Comprobaciones_HEPL900315TR4.xml"},
        {6, "EKU9003173C9_Traslado_A12_20260201.xml"},
        {7, "EKU9003173C9_Recibo de pago_13_20260201.xml"},
        {10, "EKU9003173C9_Docto_16_20260201.xml"},
        {11, "EKU9003173C9_Devolución de ventas_17_20260201.xml"},
    };
    for (const auto& [uso, nombre] : casos) {
        // Starts non-empty so that the check for "" proves a successful export clears the message.
        std::string msg = "x";
        std::string ruta = FExp.GeneraArch(uso, dir.path().string(), msg);
        EXPECT_EQ(msg, "") << uso;
        EXPECT_EQ(ruta, (dir.path() / nombre).string());
        EXPECT_TRUE(fs::exists(ruta)) << ruta;
    }
    // With or without the trailing separator, the same path.
    std::string msg;
    // Index 5 is use 6. Its file already exists from the loop, so this also exports over an
    // existing file.
    EXPECT_EQ(FExp.GeneraArch(6, dir.path().string() + "/", msg), (dir.path() / casos[5].second).string());
}

// None of these failures throws out of GeneraArch: the exception text arrives in msg behind a
// fixed prefix.
TEST_F(Exportador, FailuresAndHostileNames) {
    test::TempDir dir("cfdexp");
    std::string msg;
    EXPECT_EQ(FExp.GeneraArch(8, dir.path().string(), msg), "");
    EXPECT_EQ(msg, "Error al generar el archivo en formato XML: Error en TbrlExportadorCfd: El Cfd es de un sistema "
                   "desconocido.");
    EXPECT_EQ(FExp.GeneraArch(999, dir.path().string(), msg), "");
    EXPECT_EQ(msg, "Error al generar el archivo en formato XML: Error en TbrlExportadorCfd: No existe el UsoFolioId.");
    EXPECT_EQ(FExp.GeneraArch(1, (dir.path() / "no-existe").string(), msg), "");
    // A starts-with test: only the prefix is fixed here, as the rest describes the failed write to
    // a missing folder.
    EXPECT_EQ(msg.rfind("Error al generar el archivo en formato XML: ", 0), 0u);
    // A second exporter is needed because the fixture's own already has its RFC.
    TbrlExportadorCfd sinRfc;
    sinRfc.SetTransaction(&FTr);
    EXPECT_EQ(sinRfc.GeneraArch(1, dir.path().string(), msg), "");
    EXPECT_EQ(msg, "Error al generar el archivo en formato XML: Error en TbrlExportadorCfd: No se ha asignado el RFC de "
                   "la empresa.");
    // A series "../x" stays inside the folder.
    std::string ruta = FExp.GeneraArch(9, dir.path().string(), msg);
    EXPECT_EQ(msg, "");
    EXPECT_EQ(fs::path(ruta).parent_path(), dir.path());
    // Each character of "../" becomes an underscore. With the separator after Traslado that makes
    // four, followed by x and folio 15.
    EXPECT_EQ(fs::path(ruta).filename(), "EKU9003173C9_Traslado____x15_20260201.xml");
    // The argument is joined from pieces because a NUL inside one literal would end the string
    // early, and "\x01e" would be read as a single hex escape. The two control characters become
    // one underscore each.
    EXPECT_EQ(ParteNombreArchivoSegura(std::string("a/b\\c..d\x01") + '\0' + "e"), "a_b_c__d__e");
    // Nothing but the exported files is left in the folder.
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path().extension(), ".xml") << e.path();
}

TEST_F(Exportador, BytesWritten) {
    std::string msg;
    std::string ruta = FExp.GeneraArchTemp(1, msg);
    ASSERT_EQ(msg, "");
    // Three bytes of UTF-8 mark come first, and the last line ends in CR LF like the others.
    EXPECT_EQ(Lee(ruta), "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a>nómina</a>\r\n");
    fs::path carpeta = fs::path(ruta).parent_path();
    EXPECT_NE(carpeta, fs::temp_directory_path());
    fs::remove_all(carpeta);
    // The missing database is reported when the transaction is assigned, before any export is
    // tried.
    TbrlDATransaction sinBase;
    TbrlExportadorCfd e;
    EsperaError([&] { e.SetTransaction(&sinBase); },
                "Error en TbrlExportadorCfd: La base de datos no se ha asignado a la transacción.");
}

// The exported file's mode is 0666 less the umask, like any file the program writes
// (never more open than the umask allows); a file replaced keeps no old mode.
TEST_F(Exportador, FilesTakeTheUmask) {
    test::TempDir dir("exportumask");
    // umask hands back the previous mask while setting a new one; it is kept to be restored below,
    // since the mask belongs to the whole process.
    const mode_t anterior = umask(0);
    // The same file is exported under each mask, from the strictest to the widest: 077 gives 0600,
    // 027 gives 0640, 022 gives 0644 and 002 gives 0664. A replacement that kept the first file's
    // mode would fail from the second round on.
    for (mode_t mascara : {mode_t(077), mode_t(027), mode_t(022), mode_t(002)}) {
        SCOPED_TRACE(mascara);
        umask(mascara);
        std::string msg;
        std::string ruta = FExp.GeneraArch(6, dir.path().string(), msg);
        ASSERT_EQ(msg, "");
        // The word struct is required, since the function stat hides the type of the same name.
        struct stat st {};
        ASSERT_EQ(stat(ruta.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mascara);
    }
    umask(anterior);
    // Four exports to one name must leave one file, and no dot-file as a leftover of the writing.
    int archivos = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename().string()[0] == '.', false) << e.path();
        ++archivos;
    }
    EXPECT_EQ(archivos, 1);
}

}  // namespace
}  // namespace brl
