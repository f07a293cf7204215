/*
 * Turns rows of the customer, article, currency and receivables tables into the parts of a CFDI
 * 3.2 that business documents have in common. A derived filler calls these methods one by one, and
 * each opens its datasets by id, checks that the row exists where it must, and writes the result
 * into the document that Comp() returns. Order matters in two places: the place of issue is
 * derived from the ExpedidoEn address, so that address comes first, and a receiver RFC taken from
 * a charge must be assigned after the receiver itself. Advances are summed in whole
 * ten-thousandths and handed back, and the caller lowers its own totals with them.
 */
#include "cfdi/fillers/Cfd32FillerBrl.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "payroll/MemTableBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Closing first makes the query run again with the new value, even if the dataset was still open
// from an earlier call.
void Abre(TbrlDADataset& d, const char* Param, int Valor) {
    d.Close();
    d.ParamByName(Param).SetAsInteger(Valor);
    d.Open();
}

// A null field becomes an empty text, so callers test for emptiness only.
std::string Texto(const db::Field& f) { return f.IsNull() ? std::string() : f.AsString(); }

// Ten fields of an address; Etiqueta ends every field's label.
void LlenaDomicilio(TbrlDomicilioCompSat& d, TbrlDADataset& Dir, TbrlDADataset& Ciudad, const std::string& Etiqueta) {
    // Street, numbers, postal code and the like come from the address row; the label passed along
    // is the word plus the suffix, such as "calle" + " del domicilio del cliente".
    auto campo = [&](const char* nombre, const char* palabra) {
        return TbrlCompSatFuncs::EditaString(Texto(Dir.FieldByName(nombre)), std::string(palabra) + Etiqueta);
    };
    // Municipality, state and country come from the city row. Without such a row they are given as
    // empty texts instead of reading a field that has no current record.
    auto ciudad = [&](const char* nombre, const char* palabra) {
        return TbrlCompSatFuncs::EditaString(Ciudad.Eof() ? std::string() : Texto(Ciudad.FieldByName(nombre)),
                                             std::string(palabra) + Etiqueta);
    };
    d.SetCalle(campo("NOMBRE_CALLE", "calle"));
    d.SetNoExterior(campo("NUM_EXTERIOR", "no. exterior"));
    d.SetNoInterior(campo("NUM_INTERIOR", "no. interior"));
    d.SetColonia(campo("COLONIA", "colonia"));
    d.SetLocalidad(campo("POBLACION", "población"));
    d.SetReferencia(campo("REFERENCIA", "referencia"));
    d.SetMunicipio(ciudad("NOMBRE_CIUDAD", "municipio"));
    d.SetEstado(ciudad("NOMBRE_ESTADO", "estado"));
    d.SetPais(ciudad("NOMBRE_PAIS", "país"));
    d.SetCodigoPostal(campo("CODIGO_POSTAL", "código postal"));
}

}  // namespace

TbrlCfd32Filler::TbrlCfd32Filler()
    : FdtstCiudad(std::make_unique<TbrlDADataset>()),
      FDtstCiudadAlmacen(std::make_unique<TbrlDADataset>()),
      FdtstGetInfoCargoCobro(std::make_unique<TbrlDADataset>()),
      FqryNomConcepto(std::make_unique<TbrlDAQuery>()),
      FqryRfcDirPpal(std::make_unique<TbrlDAQuery>()) {
    FNombreClase = "TbrlCfdFiller";
    // The receiver and the place of issue have a city dataset each, with the same query, so
    // filling one address does not disturb the other.
    for (TbrlDADataset* d : {FdtstCiudad.get(), FDtstCiudadAlmacen.get()})
        d->SelectSQL() << "SELECT NOMBRE_CIUDAD, NOMBRE_ESTADO, NOMBRE_PAIS"
                       << "FROM GET_DATOS_CIUDAD(:CIUDAD_ID)";
    FdtstGetInfoCargoCobro->SelectSQL()
        << "SELECT DOCTO_ORIGEN_ID, MODALIDAD_FACTURACION, FECHA AS FECHA_DOCTO,"
        << "FECHA_HORA_CREACION AS FECHA_HORA_CREACION_DOCTO, FECHA_HORA_ULT_MODIF AS FECHA_HORA_ULT_MODIF_DOCTO,"
        << "CFDI_CERTIFICADO, FOLIO, UUID, SERIE, IMPORTE, RFC_RECEPTOR"
        << "FROM GET_INFO_CARGO_COBRO(:CARGO_ID)";
    FqryNomConcepto->SQL() << "SELECT B.NOMBRE"
                           << "FROM DOCTOS_CC A"
                           << "JOIN CONCEPTOS_CC B ON A.CONCEPTO_CC_ID = B.CONCEPTO_CC_ID"
                           << "WHERE A.DOCTO_CC_ID = :DOCTO_CC_ID";
    FqryRfcDirPpal->SQL() << "SELECT FIRST 1 RFC_CURP"
                          << "FROM DIRS_CLIENTES"
                          << "WHERE CLIENTE_ID = :CLIENTE_ID"
                          << "AND ES_DIR_PPAL = 'S'";
}

// Both SetTransaction and the destructor walk this list. A dataset added to the class but not
// listed here would be neither bound nor closed by them.
std::vector<TbrlDADataset*> TbrlCfd32Filler::DatasetsCfd32() const {
    return {FdtstCiudad.get(), FDtstCiudadAlmacen.get(), FdtstGetInfoCargoCobro.get(),
            static_cast<TbrlDADataset*>(FqryNomConcepto.get()), static_cast<TbrlDADataset*>(FqryRfcDirPpal.get())};
}

// The body runs before the members are destroyed, so the datasets are closed while they still
// exist.
TbrlCfd32Filler::~TbrlCfd32Filler() { CierraDatasets(DatasetsCfd32()); }

void TbrlCfd32Filler::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    // The base takes the new transaction first, because Enlaza is given only the dataset and no
    // transaction.
    TbrlCfdFiller::SetTransaction(Value);
    for (TbrlDADataset* d : DatasetsCfd32()) Enlaza(*d);
}

void TbrlCfd32Filler::AsignaMoneda(int MonedaId, double TipoCambio) {
    TbrlDADataset& d = *FdtstMoneda;
    TbrlCierraAlSalir c{d};
    Abre(d, "MONEDA_ID", MonedaId);
    if (d.Eof()) throw std::runtime_error("Error en TbrlCfdFiller: No existe la moneda.");
    // For the local currency the rate passed in is ignored and the text is fixed. For another one
    // the rate is written with step 0, so it is not cut to cents.
    if (Texto(d.FieldByName("ES_MONEDA_LOCAL")) == "S") {
        Comp().SetMoneda("MXN");
        Comp().SetTipoCambio("1.00");
        return;
    }
    Comp().SetTipoCambio(TextoImporte(0, TipoCambio));
    Comp().SetMoneda(Texto(d.FieldByName("CLAVE_FISCAL")));
}

// Reads the address first, since the customer id and the city id both come from its row. The RFC
// is validated before anything is written to the receiver, so an invalid one leaves the receiver
// untouched.
void TbrlCfd32Filler::AsignaReceptor(int DirCliId) {
    TbrlDADataset& dir = *FdtstDirsCte;
    TbrlDADataset& cli = *FdtstCliente;
    TbrlDADataset& ciu = *FdtstCiudad;
    TbrlCierraAlSalir c1{dir}, c2{cli}, c3{ciu};
    Abre(dir, "DIR_CLI_ID", DirCliId);
    if (dir.Eof()) throw std::runtime_error("Error en TbrlCfdFiller: No existe la dirección del cliente.");
    Abre(cli, "CLIENTE_ID", dir.FieldByName("CLIENTE_ID").AsInteger());
    // A null city is looked up as id 0; if that finds no row, the municipality, state and country
    // are treated as empty.
    Abre(ciu, "CIUDAD_ID", dir.FieldByName("CIUDAD_ID").IsNull() ? 0 : dir.FieldByName("CIUDAD_ID").AsInteger());
    FValidadorRfc.SetRfc(Texto(dir.FieldByName("RFC_CURP")));
    if (!FValidadorRfc.RfcValido())
        throw std::runtime_error("Error en TbrlCfdFiller, RFC del cliente incorrecto: " + FValidadorRfc.Rfc());
    TbrlReceptorCompSat& r = Comp().Receptor();
    r.SetRfc(FValidadorRfc.RfcEstandarizado());
    // Any address other than the main one carries its own consignee name; the main one uses the
    // name of the customer record.
    const std::string nombre = Texto(dir.FieldByName("ES_DIR_PPAL")) != "S"
                                   ? Texto(dir.FieldByName("NOMBRE_CONSIG"))
                                   : (cli.Eof() ? std::string() : Texto(cli.FieldByName("NOMBRE")));
    r.SetNombre(TbrlCompSatFuncs::EditaString(nombre, "nombre del cliente"));
    TbrlDomicilioCompSat& d = r.Domicilio();
    LlenaDomicilio(d, dir, ciu, " del domicilio del cliente");
    // Only these five parts are required, and one made of blanks counts as missing. The exterior
    // and interior numbers, district, locality and reference may stay empty.
    for (const std::string* t : {&d.Calle(), &d.Municipio(), &d.Estado(), &d.Pais(), &d.CodigoPostal()})
        if (os::Trim(*t).empty())
            throw std::runtime_error(
                "El domicilio del cliente no ha sido indicado o está incompleto.\r\nIndíquelo en el catálogo de "
                "clientes.");
}

void TbrlCfd32Filler::AsignaExpedidoEn(int LugarExpedicionId) {
    TbrlDADataset& l = *FDtstLugarExpedicionDocto;
    TbrlDADataset& ciu = *FDtstCiudadAlmacen;
    TbrlCierraAlSalir c1{l}, c2{ciu};
    Abre(l, "LUGAR_EXPEDICION_ID", LugarExpedicionId);
    // A missing row or a null ES_PPAL is treated like the main place: the method returns without
    // touching ExpedidoEn.
    if (l.Eof() || Texto(l.FieldByName("ES_PPAL")) != "N") return;
    Abre(ciu, "CIUDAD_ID", l.FieldByName("CIUDAD_ID").IsNull() ? 0 : l.FieldByName("CIUDAD_ID").AsInteger());
    LlenaDomicilio(Comp().Emisor().ExpedidoEn(), l, ciu, " del domicilio del lugar de expedición");
}

void TbrlCfd32Filler::AsignaLugarExpedicion32() {
    TbrlEmisorCompSat& e = Comp().Emisor();
    // The street decides which address is used, so AsignaExpedidoEn must run before this. A branch
    // in Monterrey gives "Monterrey, Nuevo León"; with no branch street the issuer's fiscal
    // address supplies both parts.
    const TbrlDomicilioCompSat& d = e.ExpedidoEn().Calle().empty() ? e.DomicilioFiscal() : e.ExpedidoEn();
    Comp().SetLugarExpedicion(d.Municipio() + ", " + d.Estado());
}

// Completes what the caller left empty from the article's records and passes the result to
// AgregaConcepto. A unit or key given by the caller wins over the one in the catalogue.
TbrlConceptoCompSat& TbrlCfd32Filler::AgregaConceptoArticulo(const std::string& Unidad, int ArticuloId,
                                                             double ValorUnitario, const std::string& NoIdentificacion,
                                                             double Cantidad) {
    TbrlDADataset& a = *FdtstArticulo;
    TbrlCierraAlSalir ca{a};
    Abre(a, "ARTICULO_ID", ArticuloId);
    if (a.Eof()) throw std::runtime_error("Error en TbrlCfdFiller: No existe el artículo.");
    std::string descripcion = Texto(a.FieldByName("NOMBRE"));
    // The sales notes go on a new line below the name, and only when they hold more than blanks,
    // so the description never ends in an empty line.
    if (Texto(a.FieldByName("IMPRIMIR_NOTAS_VENTAS")) == "S") {
        const std::string notas = os::Trim(LeeCampoAnsi(a.FieldByName("NOTAS_VENTAS")));
        if (!notas.empty()) descripcion += "\r\n" + notas;
    }
    const std::string unidad = Unidad.empty() ? Texto(a.FieldByName("UNIDAD_VENTA")) : Unidad;
    std::string clave = NoIdentificacion;
    // The key lookup runs only when the caller gave none; an article without a key row keeps the
    // empty key.
    if (clave.empty()) {
        TbrlDADataset& k = *FdtstClaveArticulo;
        TbrlCierraAlSalir ck{k};
        Abre(k, "ARTICULO_ID", ArticuloId);
        if (!k.Eof()) clave = Texto(k.FieldByName("CLAVE_ARTICULO"));
    }
    return AgregaConcepto(unidad, descripcion, ValorUnitario, clave, Cantidad);
}

TbrlConceptoCompSat& TbrlCfd32Filler::AgregaConcepto(const std::string& Unidad, const std::string& Descripcion,
                                                     double ValorUnitario, const std::string& NoIdentificacion,
                                                     double Cantidad) {
    const std::string& v = Comp().Version();
    // Versions are compared as texts: "3.2" and "2.2" demand a unit, "2.0" and "3.0" do not. The
    // check comes before Add, so a refused concept leaves no half-filled entry in the document.
    if (v != "3.0" && v > "2.0" && Unidad.empty())
        throw std::runtime_error("La unidad de medida del artículo no ha sido indicada.\r\nArtículo: " + Descripcion +
                                 "\r\nIndíquela en el catálogo de artículos.");
    TbrlConceptoCompSat& c = Comp().Conceptos().Add();
    c.SetCantidad(TextoCantidad(0, Cantidad));
    c.SetUnidad(TbrlCompSatFuncs::EditaString(Unidad, "unidad de medida del artículo"));
    c.SetNoIdentificacion(TbrlCompSatFuncs::EditaString(NoIdentificacion, "clave del artículo"));
    c.SetDescripcion(TbrlCompSatFuncs::EditaString(Descripcion, FEtiquetaDescripcion));
    c.SetValorUnitario(TextoImporte(0, ValorUnitario));
    // The product is taken from the numbers received, not from the texts written above, so the
    // rounding of quantity and price does not add up. Only the product uses the 0.01 step.
    c.SetImporte(TextoImporte(0.01, Cantidad * ValorUnitario));
    return c;
}

void TbrlCfd32Filler::AgregaRetencion(const std::string& Impuesto, double Importe) {
    TbrlImpuestoCompSat& i = Comp().Impuestos().Retenciones().Add();
    i.SetImpuesto(TbrlCompSatFuncs::EditaString(Impuesto, "nombre del impuesto"));
    i.SetImporte(TextoImporte(0.01, Importe));
}

// The rate is a percentage written with step 0, so 10.6667 is not reduced to cents as the amount
// is.
void TbrlCfd32Filler::AgregaTraslado(const std::string& Impuesto, double Importe, double Tasa) {
    TbrlImpuestoCompSat& i = Comp().Impuestos().Traslados().Add();
    i.SetImpuesto(TbrlCompSatFuncs::EditaString(Impuesto, "nombre del impuesto"));
    i.SetTasa(TextoImporte(0, Tasa));
    i.SetImporte(TextoImporte(0.01, Importe));
}

void TbrlCfd32Filler::AsignaMetodoDePago(int DoctoId, const std::string& ClaveSistema,
                                         const std::string& NomTablaDoctos) {
    FFormCobMgr->SetTransaction(FTransaction);
    FFormCobMgr->SetClaveSistema(ClaveSistema);
    FFormCobMgr->SetNomTablaDoctos(NomTablaDoctos);
    std::string desc, texto;
    // The manager leaves its forms in a table and reports failure through two texts, which both go
    // into the message raised here.
    if (!FFormCobMgr->CargaFormasCob(DoctoId, desc, texto))
        throw std::runtime_error("Error al llenar el método de pago en TbrlCfdFiller.\r\nError: " + desc +
                                 "\r\nExcepcion: " + texto);
    TbrlMemTable& f = FFormCobMgr->DtstFormasCob();
    // Returning here keeps the earlier payment method, and it also guarantees at least one pass of
    // the loop below, which pop_back needs to have a character to remove.
    if (f.IsEmpty()) return;
    Comp().SetMetodoDePago("");
    Comp().SetNumCtaPago("");
    std::string metodo;
    for (f.First(); !f.Eof(); f.Next()) {
        const std::string clave = f.FieldByName("CLAVE_FISCAL").AsString();
        // A blank fiscal key falls back to the form's name. Keys "01" and "03" build "01,03,", and
        // the last comma is dropped after the loop.
        metodo += (os::Trim(clave).empty() ? f.FieldByName("NOM_FORMA_COBRO").AsString() : clave) + ",";
    }
    metodo.pop_back();
    Comp().SetMetodoDePago(TbrlCompSatFuncs::EditaString(metodo, "método de pago"));
}

std::string TbrlCfd32Filler::RfcCargo(int CargoId) {
    TbrlDADataset& d = *FdtstGetInfoCargoCobro;
    TbrlCierraAlSalir c{d};
    Abre(d, "CARGO_ID", CargoId);
    // A missing row, a null and a text of blanks all end as an empty text, which callers take as
    // the sign to try the customer's main address.
    return d.Eof() ? std::string() : os::Trim(Texto(d.FieldByName("RFC_RECEPTOR")));
}

std::string TbrlCfd32Filler::RfcDireccionPrincipal(int ClienteId, bool Exige) {
    TbrlDAQuery& q = *FqryRfcDirPpal;
    TbrlCierraAlSalir c{q};
    Abre(q, "CLIENTE_ID", ClienteId);
    // Exige only concerns a missing address row. A row whose RFC_CURP is null gives an empty text
    // in both modes.
    if (q.Eof() && !Exige) return std::string();
    if (q.Eof()) throw std::runtime_error("Error en TbrlCfdFiller: No existe la dirección del cliente.");
    return os::Trim(Texto(q.FieldByName("RFC_CURP")));
}

std::string TbrlCfd32Filler::NombreConceptoCc(int DoctoCcId) {
    TbrlDAQuery& q = *FqryNomConcepto;
    TbrlCierraAlSalir c{q};
    Abre(q, "DOCTO_CC_ID", DoctoCcId);
    return q.Eof() ? std::string() : Texto(q.FieldByName("NOMBRE"));
}

void TbrlCfd32Filler::AsignaRfcReceptor(const std::string& Rfc) {
    // With no RFC to assign, the receiver keeps the one that AsignaReceptor took from its address.
    if (os::Trim(Rfc).empty()) return;
    FValidadorRfc.SetRfc(Rfc);
    if (!FValidadorRfc.RfcValido())
        throw std::runtime_error("Error en TbrlCfdFiller, RFC del cliente incorrecto: " + FValidadorRfc.Rfc());
    Comp().Receptor().SetRfc(FValidadorRfc.RfcEstandarizado());
}

TbrlCfd32Filler::Anticipos TbrlCfd32Filler::AgregaConceptosAnticipos(std::string& Rfc, int ClienteId,
                                                                    bool ExigeDireccion) {
    Anticipos a;
    // Without a table of advances the result is all zeros, so a caller can subtract it
    // unconditionally.
    if (!FDtstAnticipos) return a;
    TbrlMemTable& t = *FDtstAnticipos;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!t.FieldByName("SELECCIONADO").AsBoolean() || !t.FieldByName("TIENE_IMPUESTO").AsBoolean()) continue;
        const int id = t.FieldByName("DOCTO_CC_ID_ANT").AsInteger();
        // Amounts become whole ten-thousandths, 1234.56 being 12345600, so that sums stay exact
        // and carry no binary fraction errors.
        const std::int64_t importe = std::llround(t.FieldByName("IMPORTE_APLICADO").AsFloat() * 10000.0);
        const std::int64_t impuesto = std::llround(t.FieldByName("IMPUESTO_APLICADO").AsFloat() * 10000.0);
        const std::string descripcion = NombreConceptoCc(id) + " " + t.FieldByName("REFERENCIA").AsString() + " " +
                                        DesjustificaFolio(t.FieldByName("FOLIO").AsString()) + " " +
                                        t.FieldByName("FECHA").AsDateTime().Format("dd/mm/yyyy");
        // The price is negative and the quantity 1, so the concept's amount is negative too. The
        // fixed unit "No aplica" meets the check that AgregaConcepto makes for an empty one.
        AgregaConcepto("No aplica", descripcion, -DeDiezMilesimos(importe), "", 1);
        a.Importe += importe;
        a.Impuesto += impuesto;
        // Rates are compared as numbers: "16", "16.00" and 16 are one rate.
        const std::string textoTasa = os::Trim(t.FieldByName("PCTJE_IMPUESTO").AsString());
        // An empty rate text counts as rate 0; a text that is not wholly a number raises.
        double tasa = 0;
        if (!textoTasa.empty() && !TextoANumero(textoTasa, tasa))
            throw std::runtime_error("La tasa del impuesto del anticipo " + DesjustificaFolio(t.FieldByName("FOLIO").AsString()) +
                                     " no es un número: " + textoTasa);
        bool sumado = false;
        // Adds the tax to the group whose rate differs by no more than the tolerance. Two advances
        // at 16 with taxes of 32.00 and 16.00 leave one pair, 16 and 480000.
        for (auto& [r, v] : a.ImpuestoPorTasa)
            if (!sumado && ComparaReales(r, tasa, 0.000001) == 0) {
                v += impuesto;
                sumado = true;
            }
        if (!sumado) a.ImpuestoPorTasa.emplace_back(tasa, impuesto);
        // Rfc goes in and out: once an advance has filled it, later ones leave it alone, and a
        // value the caller already had is kept.
        if (os::Trim(Rfc).empty()) {
            Rfc = RfcCargo(id);
            if (Rfc.empty()) Rfc = RfcDireccionPrincipal(ClienteId, ExigeDireccion);
        }
    }
    return a;
}

bool TbrlCfd32Filler::TextoANumero(const std::string& Texto, double& Valor) {
    const std::string t = os::Trim(Texto);
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    const char* b = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
    const char* e = t.data() + t.size();
    auto [p, ec] = std::from_chars(b, e, Valor);
    // Reaching the end is required, so "16%" is refused. Valor may already hold the leading 16 in
    // that case, so use it only after a true result.
    return !t.empty() && ec == std::errc() && p == e;
}

// Uses the same tolerance as the grouping in AgregaConceptosAnticipos, so a rate that was grouped
// there is found here. A rate with no advances gives 0.
std::int64_t TbrlCfd32Filler::ImpuestoAnticipo(const Anticipos& A, double Tasa) {
    for (const auto& [r, v] : A.ImpuestoPorTasa)
        if (ComparaReales(r, Tasa, 0.000001) == 0) return v;
    return 0;
}

}  // namespace brl
