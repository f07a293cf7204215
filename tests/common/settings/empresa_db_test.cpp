/*
 * Checks against a database how company data and company preferences are kept in the REGISTRY
 * table. Tests write through FReg and then look at the result from two sides: a fresh object that
 * reads through the same registry, and the second connection FOtra, which sees committed rows. An
 * object needs SetRegistry before LeeDatos or EscribeDatos, and EscribeDatos has to end its own
 * transaction, or FOtra would find nothing. Company data replaces its whole key when written,
 * while preferences that are not stored fall back on defaults, some of which depend on a date.
 */
#include <gtest/gtest.h>

#include "SettingsDbSupport.h"
#include "common/CodificaTextoBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/ExceptionBrl.h"
#include "common/FechaServidorBrl.h"
#include "common/PreferEmpresaBrl.h"
#include "platform/os/Encoding.h"

using namespace brl;
using namespace brl::settingstest;

namespace {

// Fixture for both kinds of settings. It adds a raw look at the stored text and a fully filled
// company record, so that a round trip covers more than plain ASCII values.
class Empresa : public RegistrySuite {
protected:
    // Reads through FOtra, so a value that FReg has written but not committed is not found. The
    // name alone selects the row, whatever key it lies under, so use it for names that occur once
    // in the table.
    std::string Valor(const std::string& nombre) {
        return FOtra.ExecSQL("SELECT VALOR FROM REGISTRY WHERE NOMBRE = ?", {db::Value(nombre)}).ToString();
    }
    // Gives the fields distinct or awkward values, so that a mixed-up or badly encoded field shows
    // when it is read back. A new field of TbrlDatosEmpresa needs a value here and a comparison in
    // the round trip test.
    void Llena(TbrlDatosEmpresa& d) {
        d.SetProvCertCFDI("PAC1");
        d.SetNombre("Empresa Ñandú, S.A. de C.V.");
        // A line break and a euro sign in one value: the break must survive storage, and the euro
        // sign lies outside Latin-1, where the accented letters are.
        d.SetCalle("Av. Reforma 10\r\nInterior 3 €");
        d.SetCiudad("Monterrey");
        d.SetEstado("Nuevo León");
        d.SetCodigoPostal("64000");
        d.SetPais("México");
        d.SetTelefono1("81 1234 5678");
        d.SetTelefono2("81 8765 4321");
        d.SetFax("81 0000 0000");
        d.SetEmail("contacto@empresa.test");
        // Lower case with hyphens on purpose: the text is kept as typed, while the validator works
        // on its own standardized form, ABC240315XY1.
        d.SetRfc("abc-240315-xy1");
        d.SetCurpEmpresa("CURPEMP");
        d.SetRegInfonavit("INF1");
        d.SetGln("7501234567890");
        d.SetOtroReg1("O1");
        d.SetOtroReg2("O2");
        d.SetNombreCalle("Reforma");
        d.SetNumExterior("10");
        d.SetNumInterior("3");
        d.SetColonia("Centro");
        d.SetPoblacion("Monterrey");
        d.SetReferencia("Frente al parque");
        d.SetDiasReordenCert("30");
        d.SetTipoPersona("M");
        d.SetRegimenFiscal("General de Ley");
        d.SetClaveRegimenFiscal("601");
        d.SetComplemento("N");
        d.SetGuardarPasswordSAT("S");
        d.SetPasswordSAT("Clave#2024");
        d.SetZonaHoraria("-06:00");
        d.SetNumAutDonat("123");
        d.SetCurp("CURP1");
        d.SetNumNotaria("45");
        d.SetEntidadFederativa("NL");
        d.SetFechaOficioDonat(TDateTime::FromDate(2023, 11, 5));
        // The empty entry in the middle must come back as an entry of its own; dropping it would
        // turn three lines into two.
        d.LeyendaFiscalDonat() = {"Primera línea", "", "Tercera"};
        d.Adscripcion() = {"Adscripción 1", "Adscripción 2"};
        d.SetRvoe("Preescolar", "RV-1");
        // An empty registration reads back as one space, the same as a level that was not set at
        // all before writing.
        d.SetRvoe("Primaria", "");
        d.SetRvoe("Bachillerato o su equivalente", "RV-5");
        d.SetNumExportadorConfiable("EXP1");
        d.SetColoniaClaveFiscal("0001");
        d.SetPoblacionClaveFiscal("0002");
        d.SetCiudadClaveFiscal("0003");
        d.SetEstadoClaveFiscal("NLE");
        d.SetInhabilitarLeyendaBrlCorreo("S");
        // Contains a zero byte and 0xFF, so any handling of the certificate as zero-terminated
        // text would cut it after two bytes.
        d.CertificadoSellos() = {0x30, 0x82, 0x00, 0xFF, 0x01};
    }
};

}  // namespace

// Full round trip: one object writes, a second one that has seen none of the values reads, and the
// two are compared field by field.
TEST_F(Empresa, CompanyDataWrittenAndReadBackEqual) {
    TbrlDatosEmpresa d;
    d.SetRegistry(FReg.get());
    Llena(d);
    EXPECT_TRUE(d.ValidadorRfc().RfcValido());
    d.EscribeDatos();
    // EscribeDatos commits by itself. The checks through FOtra further down depend on it.
    EXPECT_FALSE(FReg->Transaction().InTransaction());

    TbrlDatosEmpresa l;
    l.SetRegistry(FReg.get());
    l.LeeDatos();
    EXPECT_EQ(l.ProvCertCFDI(), "PAC1");
    EXPECT_EQ(l.Nombre(), d.Nombre());
    EXPECT_EQ(l.Calle(), d.Calle());
    EXPECT_EQ(l.Estado(), "Nuevo León");
    EXPECT_EQ(l.Rfc(), "abc-240315-xy1");
    EXPECT_EQ(l.ValidadorRfc().RfcEstandarizado(), "ABC240315XY1");
    EXPECT_EQ(l.GetPasswordSAT(), "Clave#2024");
    // Compares the encoded form as well, so the password is neither encoded twice nor left decoded
    // on its way through the table.
    EXPECT_EQ(l.PasswordSATGuardado(), d.PasswordSATGuardado());
    EXPECT_EQ(l.FechaOficioDonat(), TDateTime::FromDate(2023, 11, 5));
    EXPECT_EQ(l.LeyendaFiscalDonat(), d.LeyendaFiscalDonat());
    EXPECT_EQ(l.Adscripcion(), d.Adscripcion());
    EXPECT_EQ(l.GetRvoe("Preescolar"), "RV-1");
    // After reading, a level without a registration gives a space, both for "Primaria", set to "",
    // and for "Secundaria", never set. On an object that has not read yet the same getter gives
    // "".
    EXPECT_EQ(l.GetRvoe("Primaria"), " ");
    EXPECT_EQ(l.GetRvoe("Secundaria"), " ");
    EXPECT_EQ(l.GetRvoe("Bachillerato o su equivalente"), "RV-5");
    EXPECT_EQ(l.CertificadoSellos(), d.CertificadoSellos());
    // The braced list has one element type, so the getters in it must share one signature. A
    // getter with another return type needs its own check, as the date and the lists have above.
    for (auto campo : {&TbrlDatosEmpresa::Ciudad, &TbrlDatosEmpresa::CodigoPostal, &TbrlDatosEmpresa::Pais,
                       &TbrlDatosEmpresa::Telefono1, &TbrlDatosEmpresa::Telefono2, &TbrlDatosEmpresa::Fax,
                       &TbrlDatosEmpresa::Email, &TbrlDatosEmpresa::CurpEmpresa, &TbrlDatosEmpresa::RegInfonavit,
                       &TbrlDatosEmpresa::Gln, &TbrlDatosEmpresa::OtroReg1, &TbrlDatosEmpresa::OtroReg2,
                       &TbrlDatosEmpresa::NombreCalle, &TbrlDatosEmpresa::NumExterior,
                       &TbrlDatosEmpresa::NumInterior, &TbrlDatosEmpresa::Colonia, &TbrlDatosEmpresa::Poblacion,
                       &TbrlDatosEmpresa::Referencia, &TbrlDatosEmpresa::DiasReordenCert,
                       &TbrlDatosEmpresa::TipoPersona, &TbrlDatosEmpresa::RegimenFiscal,
                       &TbrlDatosEmpresa::ClaveRegimenFiscal, &TbrlDatosEmpresa::Complemento,
                       &TbrlDatosEmpresa::GuardarPasswordSAT, &TbrlDatosEmpresa::ZonaHoraria,
                       &TbrlDatosEmpresa::NumAutDonat, &TbrlDatosEmpresa::Curp, &TbrlDatosEmpresa::NumNotaria,
                       &TbrlDatosEmpresa::EntidadFederativa, &TbrlDatosEmpresa::NumExportadorConfiable,
                       &TbrlDatosEmpresa::ColoniaClaveFiscal, &TbrlDatosEmpresa::PoblacionClaveFiscal,
                       &TbrlDatosEmpresa::CiudadClaveFiscal, &TbrlDatosEmpresa::EstadoClaveFiscal,
                       &TbrlDatosEmpresa::InhabilitarLeyendaBrlCorreo})
        EXPECT_EQ((l.*campo)(), (d.*campo)());
    // Stored forms: the date as AAAAMMDD, the password shifted one byte per character.
    EXPECT_EQ(Valor("FechaOficioDonat"), "20231105");
    // Taken from the table rather than from an object, because an object could decode the value
    // and hide what is really stored.
    std::string guardado = Valor("PasswordSAT");
    EXPECT_EQ(guardado, CodificaTexto(std::string("Clave#2024")));
    EXPECT_NE(guardado, "Clave#2024");
}

// Writing company data deletes \DatosEmpresa with all below it and builds it again. Values unknown
// to the class, and subkeys with their contents, do not survive, so nothing else should be kept
// under that key.
TEST_F(Empresa, WritingReplacesTheKey) {
    ASSERT_TRUE(FReg->OpenKey("\\DatosEmpresa\\Sub", true));
    // The last argument asks for a commit, so these rows are really stored before EscribeDatos has
    // to remove them.
    FReg->WriteString("enSub", "x", true);
    ASSERT_TRUE(FReg->OpenKey("\\DatosEmpresa", false));
    FReg->WriteString("Desconocido", "se va", true);
    FReg->WriteString("FechaOficioDonat", "20200101", true);
    TbrlDatosEmpresa d;
    d.SetRegistry(FReg.get());
    d.SetNombre("Nueva");
    d.EscribeDatos();
    EXPECT_EQ(Cuenta("NOMBRE IN ('Desconocido', 'Sub', 'enSub')"), 0);
    // No date (1000-01-01): no value, read back as no date.
    EXPECT_EQ(Cuenta("NOMBRE = 'FechaOficioDonat'"), 0);
    TbrlDatosEmpresa l;
    l.SetRegistry(FReg.get());
    // Set beforehand so that the check means something: a missing value must reset the field, not
    // leave 1 January 2000 standing.
    l.SetFechaOficioDonat(TDateTime::FromDate(2000, 1, 1));
    l.LeeDatos();
    EXPECT_EQ(l.FechaOficioDonat(), TbrlDatosEmpresa::SinFecha());
    EXPECT_EQ(l.Nombre(), "Nueva");
    // A stored date that does not parse leaves the field as it was.
    FReg->OpenKey("\\DatosEmpresa", false);
    // The stored form is eight digits, as in "20200101"; with hyphens the text is not accepted as
    // a date.
    FReg->WriteString("FechaOficioDonat", "2020-01-01", true);
    // A missing date and an unreadable one differ: the first resets the field to SinFecha(), the
    // second keeps this 3 February 2001.
    l.SetFechaOficioDonat(TDateTime::FromDate(2001, 2, 3));
    l.LeeDatos();
    EXPECT_EQ(l.FechaOficioDonat(), TDateTime::FromDate(2001, 2, 3));
}

// EscribeDatos is all or nothing. Since it replaces the key, a failure halfway would otherwise
// leave the company without its old data and with part of the new.
TEST_F(Empresa, FailedWriteKeepsTheStoredData) {
    TbrlDatosEmpresa d;
    d.SetRegistry(FReg.get());
    Llena(d);
    d.EscribeDatos();
    // Row count of the good record, taken before the failing write, to show later that no row was
    // lost or added.
    const int filas = Cuenta();
    TbrlDatosEmpresa mala;
    mala.SetRegistry(FReg.get());
    Llena(mala);
    // This value would fit by itself. Reading the old name afterwards proves that the valid fields
    // were taken back together with the failing one.
    mala.SetNombre("Otro nombre");
    mala.SetCiudad(std::string(1001, 'x'));  // does not fit the column
    EXPECT_THROW(mala.EscribeDatos(), TbrlException);
    // The failed write must also close its transaction, or the next user of the registry would go
    // on inside it.
    EXPECT_FALSE(FReg->Transaction().InTransaction());
    EXPECT_EQ(Cuenta(), filas);
    TbrlDatosEmpresa l;
    l.SetRegistry(FReg.get());
    l.LeeDatos();
    EXPECT_EQ(l.Nombre(), d.Nombre());
    EXPECT_EQ(l.Ciudad(), "Monterrey");
}

// Covers three degrees of absence: no registry at all, no \DatosEmpresa key, and a key that holds
// a single value.
TEST_F(Empresa, MissingRegistryAndKeys) {
    TbrlDatosEmpresa d;
    // Both operations have the same signature, so one loop calls them through a member pointer and
    // expects the same message from each.
    for (auto op : {&TbrlDatosEmpresa::LeeDatos, &TbrlDatosEmpresa::EscribeDatos}) {
        try {
            (d.*op)();
            // Reached when nothing was thrown. ADD_FAILURE records the failure without throwing,
            // so the catch below cannot swallow it.
            ADD_FAILURE();
        } catch (const TbrlException& e) {
            EXPECT_STREQ(e.what(), "Error en TbrlDatosEmpresa, No esta asignado el TbrlRegistry");
        }
    }
    d.SetRegistry(FReg.get());
    try {
        // The registry is assigned but empty here, and for reading a missing \DatosEmpresa is an
        // error, not an empty company.
        d.LeeDatos();
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en LeeDatos de TbrlDatosEmpresa");
    }
    // The failed reading must leave automatic commit on, since with it off the registry keeps its
    // transaction open until CommitTrn.
    EXPECT_TRUE(FReg->UsarCommitAutomatico());
    // Without "\PreferenciasEmpresa" the provider stays empty and reading goes on.
    ASSERT_TRUE(FReg->OpenKey("\\DatosEmpresa", true));
    FReg->WriteString("Nombre", "Sola", true);
    // A marker set before reading. With \PreferenciasEmpresa missing the provider keeps what the
    // object already had, whereas a value missing under \DatosEmpresa, such as the city, comes
    // back empty.
    d.SetProvCertCFDI("previo");
    d.LeeDatos();
    EXPECT_EQ(d.ProvCertCFDI(), "previo");
    EXPECT_EQ(d.Nombre(), "Sola");
    EXPECT_EQ(d.Ciudad(), "");
}

// Works on the object alone, without a registry: levels are checked against a fixed set both when
// read and when set, and the password is encoded in memory.
TEST_F(Empresa, RvoeAndPassword) {
    TbrlDatosEmpresa d;
    EXPECT_EQ(d.GetRvoe("Preescolar"), "");
    try {
        d.GetRvoe("Universidad");
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en TbrlDatosEmpresa.GetRvoe: No existe nivel educativo.");
    }
    EXPECT_THROW(d.SetRvoe("Universidad", "x"), TbrlException);
    d.SetPasswordSAT("ñandú 123");
    EXPECT_EQ(d.GetPasswordSAT(), "ñandú 123");
    // With all codes up to 0xFF the encoded password can be stored as one byte per character.
    for (char16_t c : os::Utf8ToUtf16(d.PasswordSATGuardado())) EXPECT_LE(c, 0xFF);
    // Characters whose shifted code would not fit one byte are refused, not mangled.
    EXPECT_THROW(d.SetPasswordSAT("euro €"), TbrlException);
    // The limit applies to the shifted code, not to the character: U+00FE fits one byte by itself
    // but not after the shift, while the "ú" (0xFA) above still passes.
    EXPECT_THROW(d.SetPasswordSAT(os::Utf16ToUtf8(std::u16string(1, char16_t(0xFE)))), TbrlException);
    // A refused password leaves the earlier one in place.
    EXPECT_EQ(d.GetPasswordSAT(), "ñandú 123");
}

// Follows the defaults through three states of the key: absent, present without NUM_EMP_AUTOM, and
// present with it. HABILITAR_CAPTURA_ASISTENCIAS and ACUMULAR_FALTAS_PARCIALES change their
// meaning between the last two.
TEST_F(Empresa, PreferencesWithoutTheKeyTakeTheDefaults) {
    TbrlPreferEmpresaNO p(TDateTime::FromDate(2024, 5, 1));
    p.SetRegistry(FReg.get());
    // ExistenDatos tells an empty registry from a stored one, which LeeDatos does not: it succeeds
    // either way.
    EXPECT_FALSE(p.ExistenDatos());
    p.LeeDatos();
    EXPECT_EQ(p.FieldByName("NUM_EMP_AUTOM")->GetAsString(), "N");
    EXPECT_EQ(p.FieldByName("SIG_NUM_EMP")->GetAsInteger(), 1);
    EXPECT_DOUBLE_EQ(p.FieldByName("FACTOR_REDONDEO_NO")->GetAsCurrency(), 0.01);
    // Derived from the date given to the constructor: May 2024 gives 25 here and 20.4 for
    // EYM_FIJA_PATRON below.
    EXPECT_EQ(p.FieldByName("TOPE_IVCM")->GetAsInteger(), 25);
    EXPECT_DOUBLE_EQ(p.FieldByName("EYM_FIJA_PATRON")->GetAsFloat(), 20.4);
    EXPECT_EQ(p.FieldByName("CLAVE_EMPRESA_INFONAVIT")->GetAsString(), "");
    EXPECT_EQ(p.FieldByName("ENTIDAD_FEDERATIVA_DIM")->GetAsString(), "0");
    EXPECT_DOUBLE_EQ(p.FieldByName("INGRESOS_MAXIMOS_DIM")->GetAsCurrency(), 400000);
    EXPECT_EQ(p.FieldByName("HABILITAR_CAPTURA_ASISTENCIAS")->GetAsString(), "S");
    EXPECT_EQ(p.FieldByName("ACUMULAR_FALTAS_PARCIALES")->GetAsString(), "S");
    // Reading fills the fields with defaults but stores none of them; that takes EscribeDatos.
    EXPECT_EQ(Cuenta(), 0);

    // The key exists but lacks the first preference: still "S" for those two.
    ASSERT_TRUE(FReg->OpenKey("\\PreferenciasEmpresa", true));
    FReg->WriteString("TOPE_IMSS", "30.5", true);
    FReg->WriteString("HABILITAR_CAPTURA_ASISTENCIAS", "N", true);
    p.LeeDatos();
    // The "N" stored just above is ignored, because the absence of NUM_EMP_AUTOM forces both
    // preferences to "S".
    EXPECT_EQ(p.FieldByName("HABILITAR_CAPTURA_ASISTENCIAS")->GetAsString(), "S");
    // A stored preference is its text.
    const db::Value& v = p.FieldByName("TOPE_IMSS")->Value();
    EXPECT_TRUE(v.IsText());
    EXPECT_DOUBLE_EQ(p.FieldByName("TOPE_IMSS")->GetAsFloat(), 30.5);
    EXPECT_DOUBLE_EQ(p.FieldByName("TOPE_IMSS")->GetAsCurrency(), 30.5);

    // Relies on the registry still standing at \PreferenciasEmpresa after the reading, as the name
    // is relative to the current key.
    FReg->WriteString("NUM_EMP_AUTOM", "S", true);
    p.LeeDatos();
    EXPECT_EQ(p.FieldByName("HABILITAR_CAPTURA_ASISTENCIAS")->GetAsString(), "N");
    // Nothing is stored for this one, so the "N" is its declared default, now that the forced "S"
    // no longer applies.
    EXPECT_EQ(p.FieldByName("ACUMULAR_FALTAS_PARCIALES")->GetAsString(), "N");
}

// Stores the full set and reads it with an object built for another year. All 76 values must
// belong to one transaction, so that no reader sees half of them.
TEST_F(Empresa, PreferencesAreWrittenWithOneCommit) {
    TbrlPreferEmpresaNO p(TDateTime::FromDate(2003, 3, 15));
    p.SetRegistry(FReg.get());
    // Reading first fills the fields with defaults, so the writing stores these along with the two
    // changed below.
    p.LeeDatos();
    p.FieldByName("DIOT_CO")->SetAsString("S");
    p.FieldByName("SIG_NUM_EMP")->SetAsInteger(120);
    p.EscribeDatos();
    EXPECT_FALSE(FReg->Transaction().InTransaction());
    EXPECT_EQ(Cuenta("TIPO = 'V'"), 76);
    // In Firebird RDB$RECORD_VERSION holds the number of the transaction that wrote the row, so a
    // single distinct value means a single commit.
    EXPECT_EQ(FOtra.ExecSQL("SELECT COUNT(DISTINCT RDB$RECORD_VERSION) FROM REGISTRY WHERE TIPO = 'V'").ToInt32(), 1);
    EXPECT_EQ(Valor("TOPE_IVCM"), "20");
    EXPECT_EQ(Valor("EYM_FIJA_PATRON"), "17.15");
    EXPECT_EQ(Valor("EYM_ESPECIE_PATRON"), "3.55");
    // Numbers are stored as plain text with a point and without trailing zeros, here "1.2".
    EXPECT_EQ(Valor("EYM_ESPECIE_ASEG"), "1.2");
    EXPECT_EQ(Valor("FACTOR_REDONDEO_NO"), "0.01");
    EXPECT_EQ(Valor("SIG_NUM_EMP"), "120");

    // A date of 2024 would derive 25 for TOPE_IVCM, which makes the stored 20 recognizable as read
    // and not calculated.
    TbrlPreferEmpresaNO q(TDateTime::FromDate(2024, 1, 1));
    q.SetRegistry(FReg.get());
    EXPECT_TRUE(q.ExistenDatos());
    q.LeeDatos();
    EXPECT_EQ(q.FieldByName("DIOT_CO")->GetAsString(), "S");
    EXPECT_EQ(q.FieldByName("SIG_NUM_EMP")->GetAsInteger(), 120);
    // Stored values win over the derived defaults of another year; the "S" that the
    // first reading gave (nothing stored then) was stored with the rest.
    EXPECT_EQ(q.FieldByName("TOPE_IVCM")->GetAsInteger(), 20);
    EXPECT_EQ(q.FieldByName("HABILITAR_CAPTURA_ASISTENCIAS")->GetAsString(), "S");
}

// Same derivation as with an explicit date, but the date comes from the server. The source has its
// database before the preferences are built on it.
TEST_F(Empresa, DerivedDefaultsFromTheServerDate) {
    FijaFechaServidor(TDateTime::FromDateTime(2003, 3, 15, 12, 0));
    TbrlFechaServidor fecha;
    fecha.SetDatabase(&FDb);
    TbrlPreferEmpresaNO p(fecha);
    p.SetRegistry(FReg.get());
    p.LeeDatos();
    EXPECT_EQ(p.FieldByName("TOPE_IVCM")->GetAsInteger(), 20);
    EXPECT_NEAR(p.FieldByName("EYM_FIJA_PATRON")->GetAsFloat(), 17.15, 1e-9);
    EXPECT_NEAR(p.FieldByName("EYM_ESPECIE_PATRON")->GetAsFloat(), 3.55, 1e-9);
    EXPECT_NEAR(p.FieldByName("EYM_ESPECIE_ASEG")->GetAsFloat(), 1.2, 1e-9);
}
