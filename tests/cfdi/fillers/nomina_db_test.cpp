// Payroll CFDI 4.0 generated from a fixture company: the authority's schemas, the seal
// against the test certificate, the original string against the authority's
// stylesheet, the payroll complement's totals, the two passes and their errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "../documents/cfdi_test_util.h"
#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/ExportadorCfdBrl.h"
#include "cfdi/documents/SelloCompSatBrl.h"
#include "cfdi/fillers/CfdBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "support/EsquemasSat.h"
#include "support/FbFixture.h"

namespace brl {
namespace {

using namespace cfditest;
namespace fs = std::filesystem;

// Generates payroll and travel-expense CFDIs from one fixture company and has the results judged
// from outside: schemas, a command-line probe for the seal, and xsltproc for the original string.
// Genera drives a document through its two passes, and Atributo then reads single values from the
// written XML. The database is shared by the whole suite, so changes either stay inside FTr and
// are rolled back or are put back by the test that made them. Statements that the fillers must see
// uncommitted have to run in FTr, the transaction the fillers are given.
class NominaCfdi : public EmpresaCfdiTest {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "cfdi" / "fillers" / "fixture" / "empresa_cfdi.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override { AbreEmpresa(dbs_->Company()); }

    // Pre-fill and final pass of one document.
    std::unique_ptr<TbrlCFD> Genera(const std::string& sistema, int id, const std::string& version = "4.0") {
        auto cfd = std::make_unique<TbrlCFD>();
        // Certificate, version and filler must be in place before the first FillFromDoc, which
        // throws if the certificate or the filler is missing.
        cfd->SetCertificado(&FCert);
        cfd->SetVersionEsquema(version);
        cfd->SetFillerSis(sistema, &FTr, version);
        // The second argument selects the pass: 0 creates and pre-fills the document, 1 completes
        // it. The final pass throws if no pre-fill came before it.
        cfd->FillFromDoc(id, 0, 0);
        cfd->FillFromDoc(id, 1, 1);
        return cfd;
    }
    // Runs on the database object rather than through a query bound to FTr. The tests that change
    // rows this way and then generate from them commit FTr and start it again in between.
    void Sql(const std::string& s) { FDb.ExecSQL(s); }

    // Built once for the suite, so a row changed for good by one test is seen by those after it.
    static inline std::unique_ptr<test::FbDatabases> dbs_;
};

struct Caso {
    const char* Sistema;
    int Id;
};
// NO ids are payroll payments and NOV ids travel expenses. Together they reach the parts of the
// complement: 102 has overtime and disability, 9103 severance, 105 subcontracting, 106 retirement,
// and 202 expenses balanced by a deduction.
const Caso kDocumentos[] = {{"NO", 101}, {"NO", 102}, {"NO", 103}, {"NO", 9103},
                            {"NO", 105}, {"NO", 106}, {"NOV", 201}, {"NOV", 202}};

TEST_F(NominaCfdi, ValidatesSealsAndMatchesTheStylesheet) {
    test::TempDir dir("cfdinom");
    for (const Caso& c : kDocumentos) {
        SCOPED_TRACE(std::string(c.Sistema) + " " + std::to_string(c.Id));
        std::unique_ptr<TbrlCFD> cfd = Genera(c.Sistema, c.Id);
        std::string xml = cfd->GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        fs::path archivo = dir / (std::string(c.Sistema) + std::to_string(c.Id) + ".xml");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before another program reads it. Binary mode keeps the line ends as they were written.
        std::ofstream(archivo, std::ios::binary) << xml;
        // The probe is a separate process that reads the file, so the seal is checked on the
        // written bytes and not on the objects in memory.
        Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
        EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
        Resultado x = Ejecuta({"xsltproc", HojaCadena("4.0").string(), archivo.string()});
        ASSERT_EQ(x.Codigo, 0) << x.Errores;
        // The component builds its original string itself; the stylesheet's output for the same
        // file must be identical, character by character.
        EXPECT_EQ(cfd->CompSat()->CadenaOriginal(), x.Salida);
        EXPECT_EQ(cfd->CompSat()->Serie(), "NOM");
        EXPECT_EQ(cfd->CompSat()->TipoDeComprobante(), "N");
        // Position 0 would mean that the folio begins with something other than a digit, as the
        // pre-fill mark "@Prellenado" does. An all-digit folio gives npos, which also differs from
        // 0.
        EXPECT_NE(cfd->CompSat()->Folio().find_first_not_of("0123456789"), 0u);
    }
}

// One attribute of the first element of that name in the text.
std::string Atributo(const std::string& xml, const std::string& elemento, const std::string& atributo) {
    // The name must be followed by a blank or a bare CR. Without that, a search for
    // nomina12:Percepcion would stop at nomina12:Percepciones.
    size_t p = xml.find("<" + elemento + " ");
    if (p == std::string::npos) p = xml.find("<" + elemento + "\r");
    // "-" stands for a missing element and "" for a missing or empty attribute, a difference the
    // tables below rely on.
    if (p == std::string::npos) return "-";
    size_t fin = xml.find('>', p);
    std::string tag = xml.substr(p, fin - p);
    // The leading blank keeps Total from matching inside SubTotal. It also finds attributes placed
    // after a line break, since the writer puts blanks after the CR.
    size_t a = tag.find(" " + atributo + "=\"");
    if (a == std::string::npos) return "";
    // Skips the name and three more characters: the blank before it, the equals sign and the
    // opening quote. For Total that is 8. The value is returned as written, with entities such as
    // &amp; still encoded.
    a += atributo.size() + 3;
    return tag.substr(a, tag.find('"', a) - a);
}

TEST_F(NominaCfdi, TotalsAddUpAsThePayrollRulesDemand) {
    struct Totales {
        Caso Doc;
        const char *SubTotal, *Descuento, *Total, *Percepciones, *Deducciones, *OtrosPagos, *Retenidos, *Otras;
    };
    // Each row has to balance. For 101, 6750.00 less 880.00 is 5870.00, and the deductions split
    // into 700.00 withheld tax and 180.00 others. Document 201 carries its 2500.00 as other
    // payments and has no deductions element, hence "-". In 202 the deductions element exists but
    // withholds no tax, hence "" there, and 2300.00 less 2300.00 leaves a total of 0.00.
    const Totales tabla[] = {
        {{"NO", 101}, "6750.00", "880.00", "5870.00", "6750.00", "880.00", "0.00", "700.00", "180.00"},
        {{"NO", 102}, "8437.50", "1510.00", "6927.50", "8437.50", "1510.00", "0.00", "820.00", "690.00"},
        {{"NO", 103}, "3000.00", "400.00", "2600.00", "3000.00", "400.00", "0.00", "400.00", ""},
        {{"NO", 9103}, "72000.00", "5000.00", "67000.00", "72000.00", "5000.00", "", "5000.00", ""},
        {{"NO", 106}, "20000.00", "1000.00", "19000.00", "20000.00", "1000.00", "0.00", "1000.00", ""},
        {{"NOV", 201}, "2500.00", "", "2500.00", "", "", "2500.00", "-", "-"},
        {{"NOV", 202}, "2300.00", "2300.00", "0.00", "2300.00", "2300.00", "0.00", "", "2300.00"},
    };
    for (const Totales& t : tabla) {
        SCOPED_TRACE(std::string(t.Doc.Sistema) + " " + std::to_string(t.Doc.Id));
        std::string xml = Genera(t.Doc.Sistema, t.Doc.Id)->GetXMLAsString();
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "SubTotal"), t.SubTotal);
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "Descuento"), t.Descuento);
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "Total"), t.Total);
        // "" in these columns means the total is left out altogether, which is not the same as a
        // written 0.00: 9103 omits the other payments, while 101 states them as zero.
        EXPECT_EQ(Atributo(xml, "nomina12:Nomina", "TotalPercepciones"), t.Percepciones);
        EXPECT_EQ(Atributo(xml, "nomina12:Nomina", "TotalDeducciones"), t.Deducciones);
        EXPECT_EQ(Atributo(xml, "nomina12:Nomina", "TotalOtrosPagos"), t.OtrosPagos);
        EXPECT_EQ(Atributo(xml, "nomina12:Deducciones", "TotalImpuestosRetenidos"), t.Retenidos);
        EXPECT_EQ(Atributo(xml, "nomina12:Deducciones", "TotalOtrasDeducciones"), t.Otras);
        // The concept carries the document's amounts.
        EXPECT_EQ(Atributo(xml, "cfdi:Concepto", "ValorUnitario"), t.SubTotal);
        EXPECT_EQ(Atributo(xml, "cfdi:Concepto", "Descuento"), t.Descuento);
    }
}

TEST_F(NominaCfdi, ComplementParts) {
    // Atributo looks at the first element of a name only, so where a document has several
    // perceptions or deductions, these checks concern the first one written.
    std::string ord = Genera("NO", 102)->GetXMLAsString();
    // Overtime 3:30 made whole (4, halves to even), disability of the 014 perception.
    EXPECT_EQ(Atributo(ord, "nomina12:HorasExtra", "HorasExtra"), "4");
    EXPECT_EQ(Atributo(ord, "nomina12:HorasExtra", "TipoHoras"), "01");
    EXPECT_EQ(Atributo(ord, "nomina12:Percepcion", "TipoPercepcion"), "001");
    EXPECT_EQ(Atributo(ord, "nomina12:Incapacidad", "DiasIncapacidad"), "2");
    EXPECT_EQ(Atributo(ord, "nomina12:Incapacidad", "ImporteMonetario"), "1000");
    EXPECT_EQ(Atributo(ord, "nomina12:Incapacidad", "TipoIncapacidad"), "02");
    EXPECT_EQ(Atributo(ord, "nomina12:Receptor", "Sindicalizado"), "Sí");
    // The seniority is an ISO 8601 duration in weeks, here 552.
    EXPECT_EQ(Atributo(ord, "nomina12:Receptor", "Antigüedad"), "P552W");
    // Parentheses dropped, the ampersand kept.
    EXPECT_EQ(Atributo(ord, "nomina12:Receptor", "Puesto"), "Auxiliar contable &amp; fiscal");
    EXPECT_EQ(Atributo(ord, "nomina12:Receptor", "CuentaBancaria"), "012180001234567897");
    // An 18-digit account is a CLABE, whose first three digits already name the bank, so no Banco
    // attribute is written. The 10-digit account of document 105 below does need one.
    EXPECT_EQ(Atributo(ord, "nomina12:Receptor", "Banco"), "");
    EXPECT_EQ(Atributo(ord, "nomina12:Receptor", "ClaveEntFed"), "TAB");

    std::string indem = Genera("NO", 9103)->GetXMLAsString();
    // Severance counts as an extraordinary payroll, type E. Contract and periodicity take the code
    // 99, and the data tied to a running employment, such as the social security number, is left
    // out.
    EXPECT_EQ(Atributo(indem, "nomina12:Nomina", "TipoNomina"), "E");
    EXPECT_EQ(Atributo(indem, "nomina12:Receptor", "TipoRegimen"), "13");
    EXPECT_EQ(Atributo(indem, "nomina12:Receptor", "TipoContrato"), "99");
    EXPECT_EQ(Atributo(indem, "nomina12:Receptor", "PeriodicidadPago"), "99");
    EXPECT_EQ(Atributo(indem, "nomina12:Receptor", "NumSeguridadSocial"), "");
    // Not just the attribute but the whole Emisor element of the complement is absent.
    EXPECT_EQ(Atributo(indem, "nomina12:Emisor", "RegistroPatronal"), "-");
    EXPECT_EQ(Atributo(indem, "nomina12:Percepciones", "TotalSeparacionIndemnizacion"), "72000.00");
    EXPECT_EQ(Atributo(indem, "nomina12:SeparacionIndemnizacion", "NumAñosServicio"), "10");
    EXPECT_EQ(Atributo(indem, "nomina12:SeparacionIndemnizacion", "UltimoSueldoMensOrd"), "18000.00");
    // Exempt 90 x 10 years x 113.14 covers the whole severance: nothing accumulable.
    EXPECT_EQ(Atributo(indem, "nomina12:SeparacionIndemnizacion", "IngresoAcumulable"), "0.00");
    // The exempt amount, 90 x 10 x 113.14 = 101826.00, is above the 72000.00 paid, so both parts
    // are written as zero.
    EXPECT_EQ(Atributo(indem, "nomina12:SeparacionIndemnizacion", "IngresoNoAcumulable"), "0.00");

    std::string sub = Genera("NO", 105)->GetXMLAsString();
    EXPECT_EQ(Atributo(sub, "nomina12:SubContratacion", "RfcLabora"), "SPS010101AB1");
    EXPECT_EQ(Atributo(sub, "nomina12:SubContratacion", "PorcentajeTiempo"), "100");
    EXPECT_EQ(Atributo(sub, "nomina12:Receptor", "CuentaBancaria"), "0012345678");
    // The account is too short to carry the bank code, so the bank is stated separately.
    EXPECT_EQ(Atributo(sub, "nomina12:Receptor", "Banco"), "012");
    // A salaried employee without subsidy lines reports the subsidy caused.
    EXPECT_EQ(Atributo(sub, "nomina12:OtroPago", "Clave"), "SUBEM");

    // Retirement in one payment: accumulable up to 30 days of the daily salary (15600).
    std::string jub = Genera("NO", 106)->GetXMLAsString();
    EXPECT_EQ(Atributo(jub, "nomina12:Percepciones", "TotalJubilacionPensionRetiro"), "20000.00");
    // The retirement payment must not be counted as salary too, so this total is absent.
    EXPECT_EQ(Atributo(jub, "nomina12:Percepciones", "TotalSueldos"), "");
    EXPECT_EQ(Atributo(jub, "nomina12:JubilacionPensionRetiro", "TotalUnaExhibicion"), "20000.00");
    EXPECT_EQ(Atributo(jub, "nomina12:JubilacionPensionRetiro", "IngresoAcumulable"), "15600.00");
    // The remainder of the payment: 20000.00 less the 15600.00 above, which is 30 days at 520.00.
    EXPECT_EQ(Atributo(jub, "nomina12:JubilacionPensionRetiro", "IngresoNoAcumulable"), "4400.00");

    std::string viat = Genera("NOV", 202)->GetXMLAsString();
    EXPECT_EQ(Atributo(viat, "nomina12:Percepcion", "TipoPercepcion"), "050");
    // The expenses accounted for appear once as perception 050 and once as deduction 081 of the
    // same amount, which is why this document totals zero.
    EXPECT_EQ(Atributo(viat, "nomina12:Deduccion", "TipoDeduccion"), "081");
    EXPECT_EQ(Atributo(viat, "nomina12:Nomina", "FechaFinalPago"), "2026-01-10");
}

// Walks through the calls in the wrong order first and then in the right one, on a single object:
// a refused call must not keep the later ones from working.
TEST_F(NominaCfdi, TwoPasses) {
    TbrlCFD cfd;
    cfd.SetCertificado(&FCert);
    cfd.SetVersionEsquema("4.0");
    EsperaError([&] { cfd.FillFromDoc(101, 0, 0); }, "Error en TbrlCFD, no se ha asignado el llenador del comprobante.");
    cfd.SetFillerSis("NO", &FTr, "4.0");
    EsperaError([&] { cfd.FillFromDoc(101, 1, 0); },
                "Error en TbrlCFD, llamar primero a FillFromDoc(DoctoId, 0, 0) para crear\ry prellenar el comprobante.");
    cfd.FillFromDoc(101, 0, 0);
    // The pre-fill takes no number from the folio sequence and puts a mark in its place. The
    // certificate number is set already, but there is no seal yet.
    EXPECT_EQ(cfd.CompSat()->Folio(), "@Prellenado");
    EXPECT_EQ(cfd.CompSat()->Sello(), "");
    EXPECT_EQ(cfd.CompSat()->NoCertificado(), "30001000000500003416");
    cfd.FillFromDoc(101, 1, 1);
    const TbrlCompSat& c = *cfd.CompSat();
    EXPECT_EQ(c.Serie(), "NOM");
    EXPECT_NE(c.Folio(), "@LlenadoFinal");
    EXPECT_FALSE(c.CadenaOriginal().empty());
    // 0 is the result for a seal that matches the document.
    EXPECT_EQ(VerificaSelloCompSat(c), 0);
    // The folio comes from the sequence: the next document gets the next one.
    std::string folio = c.Folio();
    std::unique_ptr<TbrlCFD> otro = Genera("NO", 101);
    // Genera runs both passes, yet the folio moves by one only. A pre-fill that also drew a number
    // would make the difference two.
    EXPECT_EQ(std::stoi(otro->CompSat()->Folio()), std::stoi(folio) + 1);
}

TEST_F(NominaCfdi, MissingCertificateOrInvalidRfcGiveNoSeal) {
    TbrlCFD sin;
    sin.SetVersionEsquema("4.0");
    sin.SetFillerSis("NO", &FTr, "4.0");
    EsperaError([&] { sin.FillFromDoc(101, 0, 0); }, "Error en TbrlCFD, no se ha asignado el certificado.");
    // The certificate is checked before the document is created, so nothing exists after this
    // error.
    EXPECT_EQ(sin.CompSat(), nullptr);

    // Only the first nine characters of the RFC, without its last three.
    FEmpresa.SetRfc("EKU900317");
    TbrlCFD cfd;
    cfd.SetCertificado(&FCert);
    cfd.SetVersionEsquema("4.0");
    cfd.SetFillerSis("NO", &FTr, "4.0");
    EsperaError([&] { cfd.FillFromDoc(101, 0, 0); }, "Error en TbrlCFD, RFC de la empresa incorrecto: EKU900317");
    // Unlike the missing certificate, a wrong RFC is found once the document exists. It stays
    // available but unsealed. The assertion stops the test here because the next line uses the
    // pointer.
    ASSERT_NE(cfd.CompSat(), nullptr);
    EXPECT_EQ(cfd.CompSat()->Sello(), "");
}

TEST_F(NominaCfdi, DataErrors) {
    // Each entry is a statement that spoils the data, the document to generate afterwards, and the
    // exact message expected.
    struct Error {
        const char* Sql;
        const char* Sistema;
        int Id;
        const char* Mensaje;
    };
    // The RFC with 11 characters is malformed, while the one with 12 has a company's form and is
    // refused for an employee. The account has 19 digits, one more than allowed. A state key that
    // is a single blank counts as missing. The disability case uses document 102 because that one
    // has the 014 perception. In the last two rows the statement changes nothing (1 = 0): there
    // the error comes from id 999, which does not exist.
    const Error tabla[] = {
        {"UPDATE EMPLEADOS SET RFC = 'GOMJ800101A' WHERE EMPLEADO_ID = 1", "NO", 101,
         "El RFC del empleado Juana Gómez Martínez no es válido."},
        {"UPDATE EMPLEADOS SET RFC = 'GOM800101AB1' WHERE EMPLEADO_ID = 1", "NO", 101,
         "El RFC del empleado Juana Gómez Martínez debe de ser de 13 caracteres (RFC de persona física)."},
        {"UPDATE EMPLEADOS SET CURP = NULL WHERE EMPLEADO_ID = 1", "NO", 101,
         "La CURP del empleado Juana Gómez Martínez no ha sido indicada."},
        {"UPDATE EMPLEADOS SET CONTRATO_SAT = 9 WHERE EMPLEADO_ID = 1", "NO", 101,
         "El contrato de la información fiscal del empleado Juana Gómez Martínez\rno es válido para el régimen fiscal "
         "al que pertenece empleado."},
        {"UPDATE EMPLEADOS SET NUM_CTABAN_PAGO_ELECT = '0123456789012345678' WHERE EMPLEADO_ID = 1", "NO", 101,
         "El número de cuenta de depósito del empleado Juana Gómez Martínez no debe ser mayor de 18 dígitos.\rIndíquelo "
         "en la forma de pago del empleado."},
        {"UPDATE FRECUENCIAS_PAGO SET PERIODICIDAD_SAT = NULL", "NO", 101,
         "La frecuencia de pago Quincenal no tiene indicada su periodicidad de pago."},
        {"UPDATE ESTADOS SET CLAVE_FISCAL = ' '", "NO", 101, "El estado Tabasco no tiene indicado su clave fiscal."},
        {"DELETE FROM INCAPACIDADES", "NO", 102,
         "El empleado Pedro Rodríguez López tiene al menos un concepto de percepción con clave fiscal 014 (Subsidio por "
         "incapacidad)\r y no tiene incapacidades registradas a la fecha de la nómina.\rRegistre los días de incapacidad "
         "que el empleado tiene asignados en el pago de nómina."},
        {"DELETE FROM RFCS_LCO WHERE RFC = 'GOMJ800101AB1'", "NO", 101, "Los datos fiscales del receptor deben ser indicados. "},
        {"UPDATE PAGOS_NOMINA SET PAGO_NOMINA_ID = PAGO_NOMINA_ID WHERE 1 = 0", "NO", 999,
         "Error en TbrlCfdFillerPagoNo: No existe el pago de nómina."},
        {"UPDATE VIATICOS_NO SET ESTATUS = ESTATUS WHERE 1 = 0", "NOV", 999,
         "Error en TbrlCfdFillerPagoNoViatico: No existe el documento de viático."},
    };
    for (const Error& e : tabla) {
        SCOPED_TRACE(e.Sql);
        // Discards the damage of the previous row. Otherwise the first spoiled RFC would still be
        // there and hide the errors expected after it.
        FTr.Rollback();
        FTr.StartTransaction();
        TbrlDAQuery q;
        q.SetDatabase(&FDb);
        // The statement runs in the transaction the filler reads through, so its effect is seen
        // without a commit and disappears with the rollback.
        q.SetTransaction(&FTr);
        q.SQL() << e.Sql;
        q.ExecQuery();
        // The call covers both passes, so the test does not fix which of them reports the error.
        EsperaError([&] { Genera(e.Sistema, e.Id); }, e.Mensaje);
    }
}

TEST_F(NominaCfdi, Substitution) {
    // Runs a statement inside FTr for the same reason as in DataErrors: Genera sees the rows at
    // once and nothing is committed.
    auto ejecuta = [&](const std::string& s) {
        TbrlDAQuery q;
        q.SetDatabase(&FDb);
        q.SetTransaction(&FTr);
        q.SQL() << s;
        q.ExecQuery();
    };
    // The additional record of payment 101 refers to the replaced CFDI by its repository id, held
    // as text: CLAVE '77' leads to CFDI_ID 77 and its UUID.
    ejecuta("INSERT INTO REPOSITORIO_CFDI (CFDI_ID, UUID) VALUES (77, 'AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE')");
    ejecuta("INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, CLAVE) "
            "VALUES (-1, 'PAGOS_NOMINA', 101, '2', '77')");
    std::unique_ptr<TbrlCFD> cfd = Genera("NO", 101);
    ASSERT_EQ(cfd->CompSat()->CfdiRelacionados().Count(), 1);
    // 04 is the SAT catalogue's relation type for replacing an earlier CFDI.
    EXPECT_EQ(cfd->CompSat()->CfdiRelacionados().Get(0).TipoRelacion(), "04");
    // The first Get picks the relation, the second the related document inside it.
    EXPECT_EQ(cfd->CompSat()->CfdiRelacionados().Get(0).Get(0).UUID(), "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    EXPECT_EQ(test::ValidaEsquemasSat(cfd->GetXMLAsString()), "");
    // A record whose repository CFDI is missing names the document instead of relating an empty UUID.
    ejecuta("INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, CLAVE) "
            "VALUES (-1, 'PAGOS_NOMINA', 101, '2', '78')");
    // The record for 77 is still present and valid, so a single unresolved record is enough to
    // refuse the whole document.
    EsperaError([&] { Genera("NO", 101); },
                "El CFDI sustituido con número 78 no existe en el repositorio de CFDIs.\r\nIndique un CFDI del "
                "repositorio.");
}

TEST_F(NominaCfdi, Version33) {
    test::TempDir dir("cfdi33");
    // One payroll payment, one severance and one travel expense, so that both 3.3 fillers, NO and
    // NOV, are run.
    for (const Caso& c : {Caso{"NO", 101}, Caso{"NO", 9103}, Caso{"NOV", 202}}) {
        SCOPED_TRACE(std::string(c.Sistema) + " " + std::to_string(c.Id));
        std::unique_ptr<TbrlCFD> cfd = Genera(c.Sistema, c.Id, "3.3");
        std::string xml = cfd->GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        // The same name is used for each document; opening the stream truncates the file, so
        // nothing of the previous one remains.
        fs::path archivo = dir / "cfdi.xml";
        std::ofstream(archivo, std::ios::binary) << xml;
        EXPECT_EQ(Ejecuta({CfdiProbe(), "--verify", archivo.string()}).Salida, "valid\n");
        // The stylesheet has to be the one of the document's version, since the original string is
        // composed differently in 3.3 and 4.0.
        Resultado x = Ejecuta({"xsltproc", HojaCadena("3.3").string(), archivo.string()});
        ASSERT_EQ(x.Codigo, 0) << x.Errores;
        EXPECT_EQ(cfd->CompSat()->CadenaOriginal(), x.Salida);
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "FormaPago"), "99");
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "MetodoPago"), "PUE");
        // Exportacion and the receiver's regime and postal code belong to 4.0. Here they must be
        // absent, not written empty, or the 3.3 schema would refuse them.
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "Exportacion"), "");
        EXPECT_EQ(Atributo(xml, "cfdi:Receptor", "UsoCFDI"), "P01");
        EXPECT_EQ(Atributo(xml, "cfdi:Receptor", "RegimenFiscalReceptor"), "");
        EXPECT_EQ(Atributo(xml, "cfdi:Receptor", "DomicilioFiscalReceptor"), "");
    }
    EXPECT_EQ(Atributo(Genera("NO", 101, "3.3")->GetXMLAsString(), "cfdi:Receptor", "Nombre"), "Juana Gómez Martínez");
    // No maternal surname: no trailing blank.
    Sql("UPDATE EMPLEADOS SET APELLIDO_MATERNO = NULL WHERE EMPLEADO_ID = 1");
    // Ends the transaction and starts a new one so that the document is generated from the changed
    // row.
    FTr.Commit();
    FTr.StartTransaction();
    EXPECT_EQ(Genera("NO", 101, "3.3")->CompSat()->Receptor().Nombre(), "Juana Gómez");
    // Puts the surname back, because the database outlives this test and other tests expect the
    // employee's full name in their messages.
    Sql("UPDATE EMPLEADOS SET APELLIDO_MATERNO = 'Martínez' WHERE EMPLEADO_ID = 1");
    EsperaError([&] { Genera("NO", 999, "3.3"); }, "Error en TbrlCfd33FillerPagoNo: No existe el pago de nómina.");
}

// There is no schema check for 3.2: the seal is verified by the probe and the amounts are compared
// one by one. Attribute names start in lower case in this version, which matters because Atributo
// compares them exactly.
TEST_F(NominaCfdi, Version32) {
    test::TempDir dir("cfdi32");
    struct Caso32 {
        Caso Doc;
        const char *SubTotal, *Descuento, *Total;
    };
    // The same amounts as in the 4.0 table: the version changes how they are written, not what
    // they are.
    for (const Caso32& c : {Caso32{{"NO", 101}, "6750.00", "880.00", "5870.00"},
                            Caso32{{"NOV", 201}, "2500.00", "", "2500.00"},
                            Caso32{{"NOV", 202}, "2300.00", "2300.00", "0.00"}}) {
        SCOPED_TRACE(std::string(c.Doc.Sistema) + " " + std::to_string(c.Doc.Id));
        std::unique_ptr<TbrlCFD> cfd = Genera(c.Doc.Sistema, c.Doc.Id, "3.2");
        std::string xml = cfd->GetXMLAsString();
        fs::path archivo = dir / "cfdi.xml";
        std::ofstream(archivo, std::ios::binary) << xml;
        Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
        EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "tipoDeComprobante"), "egreso");
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "metodoDePago"), "NA");
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "formaDePago"), "Pago en una sola exhibición");
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "subTotal"), c.SubTotal);
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "descuento"), c.Descuento);
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "total"), c.Total);
        EXPECT_EQ(Atributo(xml, "cfdi:Concepto", "valorUnitario"), c.SubTotal);
        EXPECT_EQ(cfd->CompSat()->Serie(), "NOM");
    }
    // The 3.2 filler needs the employee's form of payment, so a null stops the document with a
    // message that names the employee.
    Sql("UPDATE EMPLEADOS SET FORMA_PAGO = NULL WHERE EMPLEADO_ID = 1");
    FTr.Commit();
    FTr.StartTransaction();
    EsperaError([&] { Genera("NO", 101, "3.2"); }, "El empleado Juana Gómez Martínez no tiene indicada su forma de pago.");
    // Restores the form of payment for the tests that share this database.
    Sql("UPDATE EMPLEADOS SET FORMA_PAGO = 'T' WHERE EMPLEADO_ID = 1");
}

// Runs the fill program as a separate process and uses its exit code, standard output and error
// text. On success the XML is the whole of the output, so it can be validated and saved as it
// stands.
TEST_F(NominaCfdi, FillCommand) {
    test::TempDir dir("cfdifill");
    fs::path pw = dir / "pw";
    // The temporary stream is closed here, so the password file is complete when the program reads
    // it.
    std::ofstream(pw) << "12345678a\n";
    // Ends the fixture's transaction before another process works on the same database.
    FTr.Rollback();
    Resultado r = Ejecuta({BRL_CFDI_FILL, "--password-file", pw.string(), dbs_->Company().string(), "NO", "101", "4.0",
                           Csd("EKU9003173C9.cer").string(), Csd("EKU9003173C9.key").string()});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(test::ValidaEsquemasSat(r.Salida), "");
    fs::path archivo = dir / "101.xml";
    std::ofstream(archivo, std::ios::binary) << r.Salida;
    EXPECT_EQ(Ejecuta({CfdiProbe(), "--verify", archivo.string()}).Salida, "valid\n");

    // Replaces the password with a wrong one: the program must exit with 1, explain itself on the
    // error stream and print no partial XML.
    std::ofstream(pw) << "otra\n";
    r = Ejecuta({BRL_CFDI_FILL, "--password-file", pw.string(), dbs_->Company().string(), "NO", "101", "4.0",
                 Csd("EKU9003173C9.cer").string(), Csd("EKU9003173C9.key").string()});
    EXPECT_EQ(r.Codigo, 1);
    EXPECT_EQ(r.Salida, "");
    EXPECT_NE(r.Errores.find("contraseña"), std::string::npos) << r.Errores;
    // Too few arguments give 2, which tells wrong usage apart from the failed run above.
    EXPECT_EQ(Ejecuta({BRL_CFDI_FILL, "NO", "101"}).Codigo, 2);

    // Stored with a demo stamp: the stored text validates, its seal and stamp read back,
    // and the exporter writes it unchanged.
    std::ofstream(pw) << "12345678a\n";
    // With --store the program also saves the document, which adds the USOS_FOLIOS_FISCALES row
    // looked up below. Document 105 was not used before in this test, so the query by system and
    // document finds this run's row.
    r = Ejecuta({BRL_CFDI_FILL, "--password-file", pw.string(), "--store", dbs_->Company().string(), "NO", "105", "4.0",
                 Csd("EKU9003173C9.cer").string(), Csd("EKU9003173C9.key").string()});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(test::ValidaEsquemasSat(r.Salida), "");
    // Started only now, after the program has finished, so the stored row can be seen.
    FTr.StartTransaction();
    TbrlExportadorCfd exp;
    exp.SetTransaction(&FTr);
    exp.SetRfcEmpresa("EKU9003173C9");
    TbrlDAQuery q;
    q.SetDatabase(&FDb);
    q.SetTransaction(&FTr);
    q.SQL() << "SELECT USO_FOLIO_ID, UUID FROM USOS_FOLIOS_FISCALES WHERE SISTEMA = 'NO' AND DOCTO_ID = 105";
    q.Open();
    // Stops the test if nothing was stored, since the fields read below need a current row.
    ASSERT_FALSE(q.Eof());
    std::string msg;
    std::string ruta = exp.GeneraArch(q.FieldByName("USO_FOLIO_ID").AsInteger(), dir.path().string(), msg);
    ASSERT_EQ(msg, "");
    // Only the middle of the name is checked, as NameCases covers the complete names.
    EXPECT_NE(ruta.find("_Pago de nómina_"), std::string::npos);
    std::string escrito = Lee(ruta);
    EXPECT_EQ(escrito.substr(0, 3), "\xEF\xBB\xBF");
    // Verified on the exported file itself: the byte-order mark and the CR LF line ends added by
    // the exporter must not break the seal.
    EXPECT_EQ(Ejecuta({CfdiProbe(), "--verify", ruta}).Salida, "valid\n");
    Resultado tfd = Ejecuta({CfdiProbe(), "--tfd", ruta});
    EXPECT_EQ(tfd.Codigo, 0) << tfd.Errores;
    // The UUID in the row and the one in the stamp inside the XML must agree.
    EXPECT_NE(tfd.Salida.find(q.FieldByName("UUID").AsString()), std::string::npos);
    TbrlCFD leido;
    // Skips the three bytes of the mark, so that the text handed to the loader starts with the XML
    // itself.
    leido.LoadFromString(escrito.substr(3));
    EXPECT_EQ(leido.CompSat()->Complemento().TimbreFiscalDigital().Leyenda(), "Timbre de demostracion sin validez fiscal");
}

}  // namespace
}  // namespace brl
