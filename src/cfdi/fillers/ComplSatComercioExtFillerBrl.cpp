/*
 * Turns the stored foreign-trade text into a model, completes it and attaches the finished mapper
 * to the CFDI. AgregaComplemento reads the text through the base class, opens the document row,
 * follows the customer's address to its city, state and country, raises on missing or unfit data,
 * and puts the addresses into the CFDI or into the complement depending on the CFDI version.
 * CompletaDatosComplemento is a shorter pass that changes the CFDI alone. Both work on the queries
 * made in the constructor, so reopening one for another key replaces the rows it held, and both
 * close them on exit.
 */
#include "cfdi/fillers/ComplSatComercioExtFillerBrl.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "cfdi/documents/CfdiFuncsBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/ComplSatComercioExtMapperBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/UtilBrl.h"
#include "platform/db/Value.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

const char* const kNombre = "cce11:ComercioExterior";
const char* const kSinZona =
    "La zona horaria del servidor de datos no ha sido indicada.\r\nIndíquela en los datos de la empresa en la "
    "Administración del sistema.";

// The whole text as an integer with an optional sign; nullopt otherwise.
std::optional<int> Entero(const std::string& t) {
    // A lone sign leaves no digits and gives nullopt, like an empty text. The callers here pass at
    // most four characters, which keeps the sum far from overflowing an int. "-06" gives -6.
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i >= t.size()) return std::nullopt;
    int v = 0;
    for (size_t k = i; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
        v = v * 10 + (t[k] - '0');
    }
    return t[0] == '-' ? -v : v;
}

// Desde counts from 1. A start past the end gives an empty text where substr would throw: for
// "2024-05-17", Parte(t, 12, 2) tests 11 < 10 and returns "", which Entero then reports as
// nullopt.
std::string Parte(const std::string& t, size_t Desde, size_t Cuantos) {
    return Desde - 1 < t.size() ? t.substr(Desde - 1, Cuantos) : std::string();
}

// Writes the layout that GetStrToDateTime reads back, so a date that was moved once can be parsed
// and moved again.
std::string FechaHoraSat(TDateTime D) { return D.Format("yyyy-mm-dd") + "T" + D.Format("hh:nn:ss"); }

std::string Importe(long double Valor) { return FormateaNumero(true, 18, 6, Valor, 2, "F"); }

// An empty result gives an empty text, so a missing city, state or country row is handled below
// like a blank field.
std::string Campo(TbrlDAQuery& q, const char* Nombre) { return q.Eof() ? std::string() : q.FieldByName(Nombre).AsString(); }

// The first text unless it is blank, then the second.
std::string OEn(const std::string& Primero, const std::string& Segundo) {
    return os::Trim(Primero).empty() ? Segundo : Primero;
}

}  // namespace

TbrlComplSatComercioExtFiller::TbrlComplSatComercioExtFiller(const std::string& aClaveSistema)
    : TbrlComplSatFillerBase("TbrlComplSatComercioExtFiller") {
    if (aClaveSistema != "VE")
        throw std::runtime_error("Error en TbrlComplSatComercioExtFiller: clave de sistema desconocida: " +
                                 aClaveSistema);
    ConsultaDatosAdicionales();
    // The base class owns these queries; the members are plain pointers that stay valid for the
    // life of the filler. Making them through NuevaConsulta is also what lets SetTransaction and
    // CierraConsultas reach them.
    FqryDatosDocto = &NuevaConsulta({"SELECT FLETES, OTROS_CARGOS, LUGAR_EXPEDICION_ID, DIR_CLI_ID, DIR_CONSIG_ID",
                                     "FROM DOCTOS_VE", "WHERE DOCTO_VE_ID = :DOCTO_ID"});
    FqryLugarExpedDocto = &NuevaConsulta({"SELECT COLONIA_CLAVE_FISCAL, POBLACION_CLAVE_FISCAL, CIUDAD_ID, ZONA_HORARIA",
                                          "FROM LUGARES_EXPEDICION",
                                          "WHERE LUGAR_EXPEDICION_ID = :LUGAR_EXPEDICION_ID"});
    FqryDirCliente = &NuevaConsulta({"SELECT *", "FROM DIRS_CLIENTES", "WHERE DIR_CLI_ID = :DIR_CLI_ID"});
    FqryCiudad = &NuevaConsulta({"SELECT *", "FROM CIUDADES", "WHERE CIUDAD_ID = :CIUDAD_ID"});
    FqryEstado = &NuevaConsulta({"SELECT *", "FROM ESTADOS", "WHERE ESTADO_ID = :ESTADO_ID"});
    FqryPais = &NuevaConsulta({"SELECT *", "FROM PAISES", "WHERE PAIS_ID = :PAIS_ID"});
    // Gives one row for each article key that occurs more than once in the document, with its
    // count, and no row at all when the keys are all different.
    FqryHayArtDuplicados = &NuevaConsulta({"SELECT COUNT(*) AS EXISTE_DUPLICADOS", "FROM DOCTOS_VE_DET",
                                           "WHERE DOCTO_VE_ID = :DOCTO_ID", "GROUP BY CLAVE_ARTICULO",
                                           "HAVING COUNT(*) > 1"});
}

// Closes before binding, so the same query can serve one key after another. The returned reference
// is the query passed in, not a copy of its rows: opening it again changes what earlier references
// see, so values needed later must be copied out first.
TbrlDAQuery& TbrlComplSatComercioExtFiller::Abre(TbrlDAQuery& q, const char* Param, int Valor) {
    q.Close();
    q.ParamByName(Param).SetAsInteger(Valor);
    q.Open();
    return q;
}

TDateTime TbrlComplSatComercioExtFiller::GetStrToDateTime(const std::string& Texto) {
    const char* const error = "Error en TbrlComplSatComercioExtFiller.GetStrToDateTime, Fecha/Hora incorrecta.";
    // The parts are taken by position, not by separator. Year, month and day must be numbers,
    // while a time part that is absent or not a number counts as 0, so "2024-05-17" becomes
    // midnight of that day.
    std::optional<int> a = Entero(Parte(Texto, 1, 4)), m = Entero(Parte(Texto, 6, 2)), d = Entero(Parte(Texto, 9, 2));
    if (!a || !m || !d) throw std::runtime_error(error);
    const int h = Entero(Parte(Texto, 12, 2)).value_or(0), n = Entero(Parte(Texto, 15, 2)).value_or(0),
              s = Entero(Parte(Texto, 18, 2)).value_or(0);
    // Entero accepts a sign, so "-1" in the hour position arrives here as -1; the lower bounds are
    // needed as much as the upper ones.
    if (!TDateTime::IsValidDate(*a, *m, *d) || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
        throw std::runtime_error(error);
    return TDateTime::FromDateTime(*a, *m, *d, h, n, s);
}

TbrlDAQuery& TbrlComplSatComercioExtFiller::AbreDatosDocto(int aDoctoId) {
    TbrlDAQuery& q = Abre(*FqryDatosDocto, "DOCTO_ID", aDoctoId);
    if (q.Eof())
        throw std::runtime_error("Error en TbrlComplSatComercioExtFiller: No existe el documento de ventas " +
                                 std::to_string(aDoctoId) + ".");
    return q;
}

void TbrlComplSatComercioExtFiller::AplicaZonaHoraria(TbrlCompSat& aCompSat, int LugarExpedicionId,
                                                      const TbrlDatosEmpresa& aDatosEmpresa) {
    TbrlDAQuery& l = Abre(*FqryLugarExpedDocto, "LUGAR_EXPEDICION_ID", LugarExpedicionId);
    // A place of issue that has no row or a blank zone falls back on the company's zone. Blank in
    // both places raises.
    std::string zona = os::Trim(Campo(l, "ZONA_HORARIA"));
    if (zona.empty()) zona = os::Trim(aDatosEmpresa.ZonaHoraria());
    // A zone that does not begin with a whole number of hours is no zone.
    std::optional<int> z = Entero(zona.substr(0, 3));
    if (zona.empty() || !z) throw std::runtime_error(kSinZona);
    TDateTime f = GetStrToDateTime(aCompSat.Fecha());
    aCompSat.SetFecha(FechaHoraSat(f.AddSeconds((-6 - *z) * 3600.0)));
}

void TbrlComplSatComercioExtFiller::LimpiaPedimentos(TbrlCompSat& aCompSat) {
    TbrlConceptosCompSat& cs = aCompSat.Conceptos();
    for (int i = 0; i < cs.Count(); ++i) {
        TbrlPedimentosCompSat& ps = cs.GetConcepto(i).InformacionAduanera();
        // Blanks the numbers but keeps the entries, so the count of customs records per concept
        // stays as it was.
        for (int k = 0; k < ps.Count(); ++k) ps.GetPedimento(k).SetNumero("");
    }
}

void TbrlComplSatComercioExtFiller::CompletaDatosComplemento(TbrlCompSat& aCompSat, int aDoctoId,
                                                             const std::string& aNomTabla,
                                                             const TbrlDatosEmpresa& aDatosEmpresa) {
    // The destructor closes the queries on each way out, including a raise. CierraConsultas
    // swallows errors, which matters here because an exception leaving a destructor ends the
    // program.
    struct Cierra {
        TbrlComplSatComercioExtFiller& f;
        ~Cierra() { f.CierraConsultas(); }
    } cierra{*this};
    std::string xml, version;
    // Tested before anything is set, so an invoice without a stored complement keeps its export
    // key, date and customs numbers.
    if (!LeeDatosAdicionales(aNomTabla, aDoctoId, "4", xml, version)) return;
    aCompSat.SetExportacion("02");
    AplicaZonaHoraria(aCompSat, AbreDatosDocto(aDoctoId).FieldByName("LUGAR_EXPEDICION_ID").AsInteger(), aDatosEmpresa);
    if (TbrlCfdiFuncs::AplicaVersionCFDI(aCompSat.Version())) LimpiaPedimentos(aCompSat);
}

void TbrlComplSatComercioExtFiller::AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId,
                                                      const std::string& aNomTabla,
                                                      const TbrlDatosEmpresa& aDatosEmpresa) {
    struct Cierra {
        TbrlComplSatComercioExtFiller& f;
        ~Cierra() { f.CierraConsultas(); }
    } cierra{*this};
    std::string xml, version;
    if (!LeeDatosAdicionales(aNomTabla, aDoctoId, "4", xml, version)) return;
    // m owns the mapper and the typed pointer only borrows it. VersionNoSoportada throws, so after
    // the check the pointer is not null for the rest of the method.
    std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance(kNombre, version);
    auto* mapper = dynamic_cast<TbrlComplSatComercioExtMapper*>(m.get());
    if (!mapper) VersionNoSoportada(kNombre, version);
    std::unique_ptr<TbrlComplSatComercioExt> modelo = mapper->XmlToComplSat(xml);
    TbrlComplSatComercioExt& cce = *modelo;

    TbrlDAQuery& docto = AbreDatosDocto(aDoctoId);
    // Fields are copied out at once. The two amounts become whole ten-thousandths, so 150.25 is
    // held as 1502500 and later sums are done on integers.
    const int dirCliId = docto.FieldByName("DIR_CLI_ID").AsInteger();
    const int dirConsigId = docto.FieldByName("DIR_CONSIG_ID").AsInteger();
    const std::int64_t fletes = docto.FieldByName("FLETES").AsCurrency().Rescale(4).Unscaled();
    const std::int64_t otros = docto.FieldByName("OTROS_CARGOS").AsCurrency().Rescale(4).Unscaled();
    const int lugarId = docto.FieldByName("LUGAR_EXPEDICION_ID").AsInteger();

    AplicaZonaHoraria(aCompSat, lugarId, aDatosEmpresa);
    // "XXX" is the ISO 4217 code for no currency, so there is no exchange rate to state.
    if (aCompSat.Moneda() == "XXX") aCompSat.SetTipoCambio("");
    if (aCompSat.Receptor().Rfc() != "XEXX010101000")
        throw std::runtime_error("El Rfc del cliente debe ser el genérico XEXX010101000.");

    // The customer's address, its state, country and city.
    TbrlDAQuery& dir = Abre(*FqryDirCliente, "DIR_CLI_ID", dirCliId);
    const std::string taxId = Campo(dir, "TAX_ID");
    TbrlDAQuery& edo = Abre(*FqryEstado, "ESTADO_ID", dir.Eof() ? 0 : dir.FieldByName("ESTADO_ID").AsInteger());
    const std::string estadoClave = Campo(edo, "CLAVE_FISCAL"), estadoNombre = Campo(edo, "NOMBRE");
    TbrlDAQuery& pais = Abre(*FqryPais, "PAIS_ID", edo.Eof() ? 0 : edo.FieldByName("PAIS_ID").AsInteger());
    const std::string paisClave = Campo(pais, "CLAVE_FISCAL");
    TbrlDAQuery& cd = Abre(*FqryCiudad, "CIUDAD_ID", dir.Eof() ? 0 : dir.FieldByName("CIUDAD_ID").AsInteger());
    const std::string ciudadNombre = Campo(cd, "NOMBRE");

    // Case does not matter here, and a customer whose country has no fiscal key passes this test.
    if (!os::Trim(paisClave).empty() && os::ToUpperAscii(paisClave) == "MEX")
        throw std::runtime_error(
            "El complemento de Comercio exterior solo se permite para clientes con clave fiscal del país diferente a "
            "\"MEX\".");
    if (os::Trim(taxId).empty())
        throw std::runtime_error(
            "El ID extranjero del cliente o del consignatario no ha sido indicado.\r\nIndiquelo antes de continuar.");

    const TbrlDatosEmpresa& e = aDatosEmpresa;
    // Version 3.2 carries the addresses in the CFDI's own nodes, so the fiscal keys are written
    // over the texts there. Neighbourhood and locality keep their text when the company has no key
    // for them; municipality, state and country are set regardless.
    if (aCompSat.Version() == "3.2") {
        TbrlDomicilioCompSat& df = aCompSat.Emisor().DomicilioFiscal();
        if (!os::Trim(e.ColoniaClaveFiscal()).empty()) df.SetColonia(e.ColoniaClaveFiscal());
        if (!os::Trim(e.PoblacionClaveFiscal()).empty()) df.SetLocalidad(e.PoblacionClaveFiscal());
        df.SetMunicipio(e.CiudadClaveFiscal());
        df.SetEstado(e.EstadoClaveFiscal());
        df.SetPais("MEX");
        aCompSat.SetLugarExpedicion(e.CodigoPostal());
        // Replaces the whole list, whatever its length, with the company's single regime key.
        aCompSat.Emisor().RegimenFiscal().assign(1, e.ClaveRegimenFiscal());
        TbrlDomicilioCompSat& exp = aCompSat.Emisor().ExpedidoEn();
        // An issue address without a street is left alone. Otherwise its place, city, state and
        // country are looked up in turn, and a blank key leaves the text already in the node.
        if (!os::Trim(exp.Calle()).empty()) {
            TbrlDAQuery& l = Abre(*FqryLugarExpedDocto, "LUGAR_EXPEDICION_ID", lugarId);
            const std::string colonia = Campo(l, "COLONIA_CLAVE_FISCAL"), poblacion = Campo(l, "POBLACION_CLAVE_FISCAL");
            TbrlDAQuery& c = Abre(*FqryCiudad, "CIUDAD_ID", l.Eof() ? 0 : l.FieldByName("CIUDAD_ID").AsInteger());
            const std::string municipio = Campo(c, "CLAVE_FISCAL");
            TbrlDAQuery& s = Abre(*FqryEstado, "ESTADO_ID", c.Eof() ? 0 : c.FieldByName("ESTADO_ID").AsInteger());
            const std::string estado = Campo(s, "CLAVE_FISCAL");
            TbrlDAQuery& p = Abre(*FqryPais, "PAIS_ID", s.Eof() ? 0 : s.FieldByName("PAIS_ID").AsInteger());
            const std::string paisExp = Campo(p, "CLAVE_FISCAL");
            if (!os::Trim(colonia).empty()) exp.SetColonia(colonia);
            if (!os::Trim(poblacion).empty()) exp.SetLocalidad(poblacion);
            if (!os::Trim(municipio).empty()) exp.SetMunicipio(municipio);
            if (!os::Trim(estado).empty()) exp.SetEstado(estado);
            if (!os::Trim(paisExp).empty()) exp.SetPais(paisExp);
        }
        if (!os::Trim(estadoClave).empty()) aCompSat.Receptor().Domicilio().SetEstado(estadoClave);
        if (!os::Trim(paisClave).empty()) aCompSat.Receptor().Domicilio().SetPais(paisClave);
        cce.Receptor().SetNumRegIdTrib(taxId);
    } else {
        // For the other versions the issuer's and the customer's addresses go into the complement,
        // and the CFDI's receiver gets only the country key and the foreign tax id. OEn prefers
        // the issuer's fiscal keys and falls back on the plain names.
        TbrlDomicilioComplSatComercioExt& de = cce.Emisor().Domicilio();
        de.SetCalle(e.NombreCalle());
        de.SetNumeroExterior(e.NumExterior());
        de.SetNumeroInterior(e.NumInterior());
        de.SetColonia(OEn(e.ColoniaClaveFiscal(), e.Colonia()));
        de.SetReferencia(e.Referencia());
        de.SetLocalidad(OEn(e.PoblacionClaveFiscal(), e.Poblacion()));
        de.SetMunicipio(OEn(e.CiudadClaveFiscal(), e.Ciudad()));
        de.SetEstado(OEn(e.EstadoClaveFiscal(), e.Estado()));
        de.SetPais("MEX");
        de.SetCodigoPostal(e.CodigoPostal());
        aCompSat.Receptor().SetResidenciaFiscal(paisClave);
        aCompSat.Receptor().SetNumRegIdTrib(taxId);
        cce.Receptor().SetNumRegIdTrib(taxId);
        TbrlDomicilioComplSatComercioExt& dr = cce.Receptor().Domicilio();
        dr.SetCalle(Campo(dir, "NOMBRE_CALLE"));
        dr.SetNumeroExterior(Campo(dir, "NUM_EXTERIOR"));
        dr.SetNumeroInterior(Campo(dir, "NUM_INTERIOR"));
        // Unlike the issuer and the consignee, the customer's neighbourhood, locality and
        // municipality are given as names; only the state prefers its key, and the country is the
        // key alone.
        dr.SetColonia(Campo(dir, "COLONIA"));
        dr.SetReferencia(Campo(dir, "REFERENCIA"));
        dr.SetLocalidad(Campo(dir, "POBLACION"));
        dr.SetMunicipio(ciudadNombre);
        dr.SetEstado(OEn(estadoClave, estadoNombre));
        dr.SetPais(paisClave);
        dr.SetCodigoPostal(Campo(dir, "CODIGO_POSTAL"));
        LimpiaPedimentos(aCompSat);
    }

    // Both values replace whatever the stored text held for them.
    if (cce.TipoOperacion() == "2") {
        cce.SetClaveDePedimento("A1");
        cce.SetNumeroExportadorConfiable(e.NumExportadorConfiable());
    }
    // An RFC of 13 characters belongs to a natural person and one of 12 to a company. Only natural
    // persons have a CURP, so it is required just for them.
    if (aCompSat.Emisor().Rfc().size() == 13) {
        if (os::Trim(e.CurpEmpresa()).empty())
            throw std::runtime_error(
                "La CURP del emisor no ha sido indicada.\r\nIndíquela en los datos de la empresa en la Administración "
                "del sistema.");
        cce.Emisor().SetCurp(e.CurpEmpresa());
    }

    // Goods delivered to the customer's own address need no separate addressee. Opening the
    // consignee's row reuses FqryDirCliente, so from here on dir no longer shows the customer.
    if (dirConsigId != dirCliId) {
        TbrlDAQuery& c = Abre(*FqryDirCliente, "DIR_CLI_ID", dirConsigId);
        std::string id = Campo(c, "TAX_ID");
        // A blank RFC does not take the place of the foreign id.
        const std::string rfc = Campo(c, "RFC_CURP");
        // The generic RFC is shared by foreign parties and identifies none of them, so it leaves
        // TAX_ID in place; any other RFC that is not blank wins over it.
        if (!os::Trim(rfc).empty() && rfc != "XEXX010101000") id = rfc;
        // A missing address row ends here too, since both fields come back empty. That is why
        // CIUDAD_ID can be read below without testing for the end of the result.
        if (os::Trim(id).empty())
            throw std::runtime_error(
                "El ID extranjero o el RFC del lugar de entrega no ha sido indicado.\r\nIndiquelo antes de continuar.");
        TbrlDAQuery& ci = Abre(*FqryCiudad, "CIUDAD_ID", c.FieldByName("CIUDAD_ID").AsInteger());
        const std::string municipio = OEn(Campo(ci, "CLAVE_FISCAL"), Campo(ci, "NOMBRE"));
        TbrlDAQuery& es = Abre(*FqryEstado, "ESTADO_ID", ci.Eof() ? 0 : ci.FieldByName("ESTADO_ID").AsInteger());
        const std::string estado = OEn(Campo(es, "CLAVE_FISCAL"), Campo(es, "NOMBRE"));
        TbrlDAQuery& pa = Abre(*FqryPais, "PAIS_ID", es.Eof() ? 0 : es.FieldByName("PAIS_ID").AsInteger());
        const std::string paisDest = OEn(Campo(pa, "CLAVE_FISCAL"), Campo(pa, "NOMBRE"));
        TbrlDestinatarioComplSatComercioExt& d = cce.Destinatarios().Add();
        d.SetNumRegIdTrib(id);
        d.SetNombre(Campo(c, "NOMBRE_CONSIG"));
        TbrlDomicilioComplSatComercioExt& dd = d.Domicilios().Add();
        using F = TbrlCompSatFuncs;
        dd.SetCalle(F::EditaString(Campo(c, "NOMBRE_CALLE"), "calle del domicilio del destinatario"));
        dd.SetNumeroExterior(F::EditaString(Campo(c, "NUM_EXTERIOR"), "no. exterior del domicilio del destinatario"));
        dd.SetNumeroInterior(F::EditaString(Campo(c, "NUM_INTERIOR"), "no. interior del domicilio del destinatario"));
        dd.SetColonia(F::EditaString(OEn(Campo(c, "COLONIA_CLAVE_FISCAL"), Campo(c, "COLONIA")),
                                     "colonia del domicilio del destinatario"));
        dd.SetLocalidad(F::EditaString(OEn(Campo(c, "POBLACION_CLAVE_FISCAL"), Campo(c, "POBLACION")),
                                       "población del domicilio del destinatario"));
        dd.SetReferencia(F::EditaString(Campo(c, "REFERENCIA"), "referencia del domicilio del destinatario"));
        dd.SetMunicipio(F::EditaString(municipio, "municipio del domicilio del destinatario"));
        dd.SetEstado(F::EditaString(estado, "estado del domicilio del destinatario"));
        dd.SetPais(F::EditaString(paisDest, "país del domicilio del destinatario"));
        dd.SetCodigoPostal(F::EditaString(Campo(c, "CODIGO_POSTAL"), "código postal del domicilio del destinatario"));
    }

    // Freight and other charges as goods of one piece.
    for (std::int64_t cargo : {fletes, otros}) {
        if (cargo <= 0) continue;
        TbrlMercanciaComplSatComercioExt& mc = cce.Mercancias().Add();
        mc.SetCantidadAduana("1");
        mc.SetUnidadAduana("99");
        mc.SetValorUnitarioAduana(Importe(cargo / 10000.0L));
        mc.SetValorDolares(mc.ValorUnitarioAduana());
        // Taken after Add, so the count is the new line's position: after three goods, freight
        // gets "4". The pairing below can still replace it with the concept's identifier.
        mc.SetNoIdentificacion(std::to_string(cce.Mercancias().Count()));
        // The total grows with each charge. With "1000.00" stored and a charge of 150.25, 10000000
        // + 1502500 = 11502500, which is written as 1150.25. A total that does not parse counts as
        // 0.
        std::optional<db::Decimal> total = db::Decimal::Parse(os::Trim(cce.TotalUSD()));
        const std::int64_t previo = total ? total->Rescale(4).Unscaled() : 0;
        cce.SetTotalUSD(Importe((previo + cargo) / 10000.0L));
    }

    // Goods and concepts share their identifiers, position by position.
    TbrlDAQuery& dup = Abre(*FqryHayArtDuplicados, "DOCTO_ID", aDoctoId);
    // When an article is repeated, its key cannot tell the lines apart, so the concepts take the
    // goods' identifiers. Otherwise the goods take those of the concepts.
    const bool duplicados = !dup.Eof() && dup.FieldByName("EXISTE_DUPLICADOS").AsInteger() > 0;
    TbrlConceptosCompSat& conceptos = aCompSat.Conceptos();
    // Pairing stops at the shorter list: with five goods and four concepts, the fifth good keeps
    // its identifier. Both lists must be in the same order for the pairs to match.
    const int n = std::min(cce.Mercancias().Count(), conceptos.Count());
    for (int i = 0; i < n; ++i) {
        TbrlMercanciaComplSatComercioExt& mc = cce.Mercancias().GetMercancia(i);
        TbrlConceptoCompSat& co = conceptos.GetConcepto(i);
        if (duplicados)
            co.SetNoIdentificacion(mc.NoIdentificacion());
        else
            mc.SetNoIdentificacion(co.NoIdentificacion());
    }

    if (cce.TipoOperacion() == "A") {
        cce.SetCertificadoOrigen("");
        cce.SetSubdivision("");
    }
    // The node is built from the model as it stands now, so changes to cce belong above this line.
    // The mapper joins the CFDI last, so a check that raises leaves no half-filled complement in
    // the list.
    mapper->SetNodeFromComplSat(cce);
    aCompSat.Complemento().AddMapper(std::move(m));
}

}  // namespace brl
