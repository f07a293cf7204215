/*
 * Supplies the shared steps with which derived fillers turn a stored business document into the
 * nodes of a CFDI. The transaction has to be set first, because it binds the datasets, the
 * taxpayer loader and the company context to one database, and the document next, because the
 * steps write into it through Comp(). A concept is added before its taxes, since the tax steps
 * take the concept and may change its tax-object mark. Related CFDIs pass through one shared list
 * that is loaded first and written as a node afterwards. AgregaAddenda prepares the addenda
 * fillers that FinalizaAddenda later completes. Several steps branch on whether the document's
 * version is 3.3.
 */
#include "cfdi/fillers/CfdFillerBrl.h"

#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/ReceptorCfdBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Plain ASCII capitals only: a lower-case letter or "Ñ" counts as part of the number and so makes
// AsignaSerieFolio raise.
bool EsLetraSerie(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

TbrlCfdFiller::TbrlCfdFiller()
    : FdtstDatosAdicionales(std::make_unique<TbrlDADataset>()),
      FqryGetDatosCfdi(std::make_unique<TbrlDAQuery>()),
      FqryGetUUIDDocto(std::make_unique<TbrlDAQuery>()),
      FLoaderInfoContribuyenteLcoDB(std::make_unique<TbrlLoaderInfoContribuyenteLcoDB>()) {
    FdtstDatosAdicionales->SelectSQL() << "SELECT CLAVE, DATOS"
                                       << "FROM DATOS_ADICIONALES"
                                       << "WHERE NOM_TABLA=:NOM_TABLA"
                                       << "  AND ELEM_ID=:ELEM_ID"
                                       << "  AND TIPO_REG=:TIPO_REG";
    FqryGetDatosCfdi->SQL() << "SELECT UUID"
                            << "FROM REPOSITORIO_CFDI"
                            << "WHERE CFDI_ID = :CFDI_ID";
    FqryGetUUIDDocto->SQL() << "SELECT UUID"
                            << "FROM USOS_FOLIOS_FISCALES "
                            << "WHERE SISTEMA = :SISTEMA"
                            << "AND DOCTO_ID = :DOCTO_ID";
    CreaDatasetsDoctos();
}

// Each query is closed in its own try block, because an exception that leaves a destructor ends
// the program and one failed close must not keep the others open.
TbrlCfdFiller::~TbrlCfdFiller() {
    CierraDatasetsDoctos();
    for (db::Query* q : {static_cast<db::Query*>(FdtstDatosAdicionales.get()), static_cast<db::Query*>(FqryGetDatosCfdi.get()),
                         static_cast<db::Query*>(FqryGetUUIDDocto.get())}) {
        try {
            q->Close();
        } catch (...) {
        }
    }
}

// Gives the steps a reference instead of a pointer to test; without a document it raises, naming
// the filler class in FNombreClase.
TbrlCompSat& TbrlCfdFiller::Comp() const {
    if (!FComp) throw std::runtime_error(std::string("Error en ") + FNombreClase + ": No se ha asignado el comprobante.");
    return *FComp;
}

// Closes the dataset before rebinding it; with no transaction the database becomes null too, so
// nothing stays tied to the previous connection.
void TbrlCfdFiller::Enlaza(TbrlDADataset& Dataset) const {
    Dataset.Close();
    Dataset.SetTransaction(FTransaction);
    Dataset.SetDatabase(FTransaction ? FTransaction->DefaultDatabase() : nullptr);
}

// Setting the transaction already held does nothing, so open datasets stay as they are. For
// another one, the loader is detached and the datasets are closed before anything is bound again.
// A null value is accepted as a way to unbind, while a transaction without a default database
// raises.
void TbrlCfdFiller::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    FTransaction = Value;
    FLoaderInfoContribuyenteLcoDB->SetTransaccion(nullptr);
    for (TbrlDADataset* d : {FdtstDatosAdicionales.get(), static_cast<TbrlDADataset*>(FqryGetDatosCfdi.get()),
                             static_cast<TbrlDADataset*>(FqryGetUUIDDocto.get())}) {
        d->Close();
        d->SetTransaction(Value);
    }
    EnlazaDatasetsDoctos();
    if (!Value) {
        FContexto.SetDatabase(nullptr);
        return;
    }
    if (!Value->DefaultDatabase())
        throw std::runtime_error("Error: La base de datos no se ha asignado a la transacción del objeto de CfdFiller.");
    for (TbrlDADataset* d : {FdtstDatosAdicionales.get(), static_cast<TbrlDADataset*>(FqryGetDatosCfdi.get()),
                             static_cast<TbrlDADataset*>(FqryGetUUIDDocto.get())})
        d->SetDatabase(Value->DefaultDatabase());
    FLoaderInfoContribuyenteLcoDB->SetTransaccion(Value);
    FContexto.SetDatabase(Value->DefaultDatabase());
    EnlazaDatasetsDoctos();
}

void TbrlCfdFiller::FillFromDoc(int /*DoctoId*/) {
    throw std::runtime_error("Error en TbrlCfdFiller: No se implementó el método FillFromDoc en la clase derivada.");
}

// Rounds first and formats afterwards; a Factor of 0 skips the rounding. For example, 12.346 with
// Factor 0.01 and two minimum decimals gives "12.35". The formatter reports a number that does not
// fit as the text "Error", and the second attempt gives up two decimals to leave room for more
// integer digits.
std::string TbrlCfdFiller::ImporteATexto(int MinDecimales, double Factor, double Valor) {
    long double v = Valor;
    if (Factor != 0) v = Redondea(v, Factor);
    std::string t = FormateaNumero(true, 18, 6, v, MinDecimales, "F");
    if (t == "Error") t = FormateaNumero(true, 18, 4, v, MinDecimales, "F");
    return t;
}

std::string TbrlCfdFiller::CantidadATexto(double Factor, double Valor) {
    long double v = Valor;
    if (Factor != 0) v = Redondea(v, Factor);
    std::string t = FormateaNumero(true, 18, 5, v, 0, "F");
    if (t == "Error") t = FormateaNumero(true, 18, 4, v, 0, "F");
    return t;
}

std::string TbrlCfdFiller::FormateaFechaHora(TDateTime FechaHora) { return FechaHora.Format("yyyy-mm-dd'T'hh:nn:ss"); }

// Letters are gathered wherever they stand, not just at the front. "AB00123" gives serie "AB" and
// folio "123", as the trip through an integer drops the leading zeros.
void TbrlCfdFiller::AsignaSerieFolio(const std::string& FolioDocto) {
    std::string serie, numero;
    for (char c : FolioDocto) (EsLetraSerie(c) ? serie : numero) += c;
    size_t usados = 0;
    long long n = 0;
    try {
        // stoll accepts a number followed by other text, so the count of characters used is
        // compared with the length: "12-3" stops after 2 of 4 and raises. A number too large for
        // the type throws, and the reset to 0 leads it to the same message.
        n = std::stoll(numero, &usados);
    } catch (const std::exception&) {
        usados = 0;
    }
    if (numero.empty() || usados != numero.size())
        throw std::runtime_error("'" + numero + "' is not a valid integer value");
    Comp().SetSerie(serie);
    Comp().SetFolio(std::to_string(n));
}

// Takes the whole days of one value and the day fraction of the other, so a time that carries its
// own date does no harm: 45000.75 and 2.5 combine to 45000.5, noon of day 45000.
void TbrlCfdFiller::AsignaFechaHora(TDateTime Fecha, TDateTime Hora) {
    double dias = std::floor(Fecha.Serial());
    double fraccion = Hora.Serial() - std::floor(Hora.Serial());
    Comp().SetFecha(FormateaFechaHora(TDateTime(dias + fraccion)));
}

// The limit counts UTF-16 units, not UTF-8 bytes, so accented letters do not shorten the text
// allowed. A longer text keeps 997 units, which with the three dots makes exactly 1000.
std::string TbrlCfdFiller::LimitaTexto(const std::string& Texto) {
    std::u16string u = os::Utf8ToUtf16(Texto);
    if (u.size() <= 1000) return Texto;
    return os::Utf16ToUtf8(u.substr(0, 997)) + "...";
}

// The two mandatory keys are checked before Add, so a missing one raises without leaving an empty
// concept in the document. The message carries the article's description so that the user can find
// it in the catalog.
TbrlConceptoCompSat& TbrlCfdFiller::AgregaConcepto(const std::string& ClaveProdServ, const std::string& NoIdentificacion,
                                                   double Descuento, double ValorUnitario,
                                                   const std::string& Descripcion, const std::string& Unidad,
                                                   const std::string& ClaveUnidad, double Cantidad) {
    const std::string sufijo = Descripcion + "\r\nIndíquela en el catálogo de artículos.";
    if (ClaveProdServ.empty())
        throw std::runtime_error("La clave de producto o servicio del artículo no ha sido indicada.\r\nArtículo: " + sufijo);
    if (ClaveUnidad.empty())
        throw std::runtime_error("La clave de unidad del artículo no ha sido indicada.\r\nArtículo: " + sufijo);
    TbrlConceptoCompSat& c = Comp().Conceptos().Add();
    // Starts as not subject to tax; the concept tax steps change it to "02" when they add a
    // federal tax. Version 3.3 has no such attribute.
    if (!EsVersion33()) c.SetObjetoImp("01");
    c.SetClaveProdServ(TbrlCompSatFuncs::EditaString(ClaveProdServ, "clave de producto o servicio del artículo"));
    c.SetNoIdentificacion(TbrlCompSatFuncs::EditaString(NoIdentificacion, "clave del artículo"));
    c.SetCantidad(CantidadATexto(0, Cantidad));
    c.SetClaveUnidad(TbrlCompSatFuncs::EditaString(ClaveUnidad, "clave de unidad de medida del artículo"));
    c.SetUnidad(TbrlCompSatFuncs::EditaString(Unidad, "unidad de medida del artículo"));
    c.SetDescripcion(LimitaTexto(TbrlCompSatFuncs::EditaString(Descripcion, "descripción del artículo")));
    // Payment documents carry zero amounts, and VAT credit documents the smallest amount that six
    // decimals can express, whatever values the caller passed.
    if (FEsPago) {
        c.SetValorUnitario("0");
        c.SetImporte("0");
    } else if (FEsCreditoIva) {
        c.SetValorUnitario("0.000001");
        c.SetImporte("0.000001");
    } else {
        c.SetValorUnitario(ImporteATexto(2, 0, ValorUnitario));
        // The amount comes from the unrounded unit value and is rounded once, to cents: 33.333 by
        // 3 is 99.999 and gives "100.00".
        c.SetImporte(ImporteATexto(2, 0.01, ValorUnitario * Cantidad));
    }
    if (ComparaReales(Descuento, 0, 0.000001) != 0)
        c.SetDescuento(FEsCreditoIva ? std::string("0.000001") : ImporteATexto(2, 0.01, Descuento));
    return c;
}

bool TbrlCfdFiller::EsImpuestoFederal(const std::string& Clave) { return Clave == "001" || Clave == "002" || Clave == "003"; }

// "V" and "I" both stand for VAT. An unknown letter gives an empty key, which EsImpuestoFederal
// does not take for a federal tax.
std::string TbrlCfdFiller::ClaveImpuesto(const std::string& Letra) {
    if (Letra == "V" || Letra == "I") return "002";
    if (Letra == "S") return "001";
    if (Letra == "P") return "003";
    return std::string();
}

void TbrlCfdFiller::AgregaRetencion(const std::string& Impuesto, double Importe) {
    TbrlImpuestoCompSat& i = Comp().Impuestos().Retenciones().Add();
    i.SetImpuesto(TbrlCompSatFuncs::EditaString(Impuesto, "clave del impuesto"));
    // Rounds to six decimals but pads only up to FDecimalesSoportados: with its default of 2, 10.5
    // gives "10.50" and 10.6667 keeps its four decimals.
    i.SetImporte(ImporteATexto(FDecimalesSoportados, 0.000001, Importe));
}

void TbrlCfdFiller::AgregaTraslado(const std::string& Impuesto, const std::string& TipoFactor, double Tasa,
                                   double Importe, double Base) {
    TbrlImpuestoCompSat& i = Comp().Impuestos().Traslados().Add();
    if (!EsVersion33()) i.SetBase(ImporteATexto(FDecimalesSoportados, 0.01, Base));
    i.SetImpuesto(TbrlCompSatFuncs::EditaString(Impuesto, "clave del impuesto"));
    i.SetTipoFactor(TbrlCompSatFuncs::EditaString(TipoFactor, "tipo factor del impuesto"));
    // An exempt transfer has neither rate nor amount in the document totals, except under 3.3,
    // where both are still written.
    if (TipoFactor != "Exento" || EsVersion33()) {
        i.SetTasa(ImporteATexto(6, 0.000001, Tasa));
        i.SetImporte(ImporteATexto(FDecimalesSoportados, 0.000001, Importe));
    }
}

void TbrlCfdFiller::AgregaRetencionConcepto(TbrlConceptoCompSat& Concepto, const std::string& Impuesto, double Importe,
                                            double Tasa, const std::string& TipoFactor, double Base) {
    // A local tax leaves the mark as it was, so a concept with only local taxes stays "01".
    if (EsImpuestoFederal(Impuesto) && !EsVersion33()) Concepto.SetObjetoImp("02");
    TbrlImpuestoCompSat& i = Concepto.Impuestos().Retenciones().Add();
    // For a "Cuota" the base keeps up to six decimals and shows at least five; for other factor
    // types it is money rounded to cents.
    i.SetBase(TipoFactor == "Cuota" ? ImporteATexto(5, 0.000001, Base) : ImporteATexto(2, 0.01, Base));
    i.SetImpuesto(TbrlCompSatFuncs::EditaString(Impuesto, "clave del impuesto"));
    i.SetTipoFactor(TbrlCompSatFuncs::EditaString(TipoFactor, "tipo factor del impuesto"));
    i.SetTasa(ImporteATexto(6, 0.000001, Tasa));
    i.SetImporte(ImporteATexto(FDecimalesSoportados, 0.000001, Importe));
}

void TbrlCfdFiller::AgregaTrasladoConcepto(TbrlConceptoCompSat& Concepto, const std::string& Impuesto, double Importe,
                                           double Tasa, const std::string& TipoFactor, double Base) {
    if (EsImpuestoFederal(Impuesto) && !EsVersion33()) Concepto.SetObjetoImp("02");
    TbrlImpuestoCompSat& i = Concepto.Impuestos().Traslados().Add();
    i.SetBase(TipoFactor == "Cuota" ? ImporteATexto(5, 0.000001, Base) : ImporteATexto(2, 0.01, Base));
    i.SetImpuesto(TbrlCompSatFuncs::EditaString(Impuesto, "clave del impuesto"));
    i.SetTipoFactor(TbrlCompSatFuncs::EditaString(TipoFactor, "tipo factor del impuesto"));
    // Here an exempt tax omits rate and amount in both versions, unlike the totals in
    // AgregaTraslado.
    if (TipoFactor != "Exento") {
        i.SetTasa(ImporteATexto(6, 0.000001, Tasa));
        i.SetImporte(ImporteATexto(2, 0.000001, Importe));
    }
}

void TbrlCfdFiller::AgregaCuentaPredial(const std::string& Cuenta, TbrlConceptoCompSat& Concepto,
                                        bool AgregaADescripcion) {
    // A blank account (a charge concept without one) adds nothing: an empty number breaks
    // both schemas.
    if (os::Trim(Cuenta).empty()) return;
    if (EsVersion33()) {
        AgregaCuentaPredial33(Cuenta, Concepto, AgregaADescripcion);
        return;
    }
    // The note keeps the account as captured, because the number below loses its punctuation:
    // "12-AB/3" becomes "12AB3". An account of punctuation alone gets the note but no node.
    if (AgregaADescripcion) Concepto.SetDescripcion(LimitaTexto(Concepto.Descripcion() + " No. cuenta predial: " + Cuenta));
    std::string numero;
    for (char c : Cuenta)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) numero += c;
    if (numero.empty()) return;
    Concepto.CuentasPredial().Add().SetNumero(TbrlCompSatFuncs::EditaString(numero, "número de la cuenta predial"));
}

void TbrlCfdFiller::AgregaCuentaPredial33(const std::string& Cuenta, TbrlConceptoCompSat& Concepto,
                                          bool AgregaADescripcion) {
    // CFDI 3.3 takes digits only: a whole number goes as it is; otherwise each letter
    // becomes "0", anything else goes, and the note keeps the account as captured.
    const std::string cuenta = os::Trim(Cuenta);
    // A digits-only account loses nothing in the conversion, so it gets no note even when
    // AgregaADescripcion is true.
    const bool entero = cuenta.find_first_not_of("0123456789") == std::string::npos;
    std::string numero;
    if (entero) {
        numero = cuenta;
    } else {
        // Walks UTF-16 units so that an accented letter, two bytes in UTF-8, yields one "0" and
        // not two. The range covers the accented Latin letters, without the multiplication and
        // division signs that lie inside it. "A-12" becomes "012".
        for (char16_t c : os::Utf8ToUtf16(Cuenta)) {
            if (c >= u'0' && c <= u'9')
                numero += static_cast<char>(c);
            else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                     (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7))
                numero += '0';
        }
        if (AgregaADescripcion)
            Concepto.SetDescripcion(LimitaTexto(Concepto.Descripcion() + " No. cuenta predial: " + Cuenta));
    }
    if (numero.empty()) return;
    Concepto.CuentasPredial().Add().SetNumero(TbrlCompSatFuncs::EditaString(numero, "número de la cuenta predial"));
}

// A failed load, an empty name and an empty domicile all raise before the receiver is touched,
// with the loader's description added to the message.
void TbrlCfdFiller::AsignaDatosFiscalesReceptor(const std::string& Rfc) {
    bool error = false;
    std::string desc, texto;
    TBrlInfoContribuyente& info = FLoaderInfoContribuyenteLcoDB->Cargar(Rfc, error, desc, texto);
    if (error || info.NombreFiscal().empty() || info.DomicilioFiscal().empty())
        throw std::runtime_error("Los datos fiscales del receptor deben ser indicados. " + desc);
    Comp().Receptor().SetNombre(TbrlCompSatFuncs::EditaString(info.NombreFiscal(), "nombre del cliente"));
    Comp().Receptor().SetDomicilioFiscal(info.DomicilioFiscal());
}

// Puts the whole list under one node of the given relation type. An empty list adds no node, so
// callers need not test for it.
void TbrlCfdFiller::AgregaCfdiRelacionados(const std::string& TipoRelacion) {
    if (FLstCfdiRelacionados.empty()) return;
    TbrlCfdiRelacionadosCompSat& nodo = Comp().CfdiRelacionados().Add();
    nodo.SetTipoRelacion(TipoRelacion);
    for (const std::string& uuid : FLstCfdiRelacionados) nodo.Add().SetUUID(uuid);
}

// Clears the list first, so UUIDs of an earlier document cannot carry over. The table name,
// document id and record type select the rows, and each row's CLAVE is the repository id of one
// replaced CFDI.
void TbrlCfdFiller::CargaSustitucion(int DoctoId, const std::string& NomTabla, const std::string& TipoReg) {
    FLstCfdiRelacionados.clear();
    TbrlDADataset& d = *FdtstDatosAdicionales;
    TbrlDAQuery& q = *FqryGetDatosCfdi;
    TbrlCierraAlSalir cd{d}, cq{q};
    d.Close();
    d.ParamByName("NOM_TABLA").SetAsString(NomTabla);
    d.ParamByName("ELEM_ID").SetAsInteger(DoctoId);
    d.ParamByName("TIPO_REG").SetAsString(TipoReg);
    d.Open();
    for (d.First(); !d.Eof(); d.Next()) {
        std::string clave = d.FieldByName("CLAVE").AsString();
        q.Close();
        q.ParamByName("CFDI_ID").SetAsInteger(d.FieldByName("CLAVE").AsInteger());
        q.Open();
        // A repository row that is absent and one with a blank UUID end the same way, in the error
        // below.
        std::string uuid = q.Eof() ? std::string() : q.FieldByName("UUID").AsString();
        // An empty UUID would make the CFDI invalid: name the missing document instead.
        if (uuid.empty())
            throw std::runtime_error("El CFDI sustituido con número " + clave +
                                     " no existe en el repositorio de CFDIs.\r\nIndique un CFDI del repositorio.");
        FLstCfdiRelacionados.push_back(uuid);
    }
}

// The load must come first, as AgregaCfdiRelacionados writes whatever the list holds. A system key
// "VE" reads the rows of "DOCTOS_VE".
void TbrlCfdFiller::AgregaSustitucion(int DoctoId, const std::string& ClaveSistema, const std::string& TipoReg) {
    CargaSustitucion(DoctoId, "DOCTOS_" + ClaveSistema, TipoReg);
    AgregaCfdiRelacionados("04");
}

// Slot 0 serves the receiver's addenda and slot 1 its complement; an empty key or "NINGUNA" skips
// the slot. A filler is kept for later documents and replaced only when its slot's key changes.
void TbrlCfdFiller::AgregaAddenda(int DoctoId, const std::string& ClaveSistema) {
    if (!FReceptorCfd) return;
    const std::string claves[2] = {FReceptorCfd->ClaveAddenda(), FReceptorCfd->ClaveComplemento()};
    for (int i = 0; i < 2; ++i) {
        const std::string& clave = claves[i];
        if (clave.empty() || clave == "NINGUNA") continue;
        if (!FAddendaFiller[i] || clave != FClaveAddenda[i]) {
            // The slot is emptied before the factory call, so if that raises, no old filler stays
            // under the new key and the next call tries again.
            FAddendaFiller[i].reset();
            FClaveAddenda[i].clear();
            FAddendaFiller[i] = TbrlAddendaFillerFactory::CreateInstance(clave, ClaveSistema);
            FClaveAddenda[i] = clave;
        }
        // Set on every call, since a reused filler may still hold the transaction and document of
        // the previous run.
        FAddendaFiller[i]->SetTransaction(FTransaction);
        FAddendaFiller[i]->SetCompSat(FComp);
        FAddendaFiller[i]->SetDatosEmpresa(&FContexto.DatosEmpresa());
        FAddendaFiller[i]->AgregaAddenda(DoctoId);
    }
}

// Reads the receiver's keys again, so a filler kept from an earlier receiver is not finalized when
// the current one has no key for that slot. A slot whose filler was never created is passed over.
void TbrlCfdFiller::FinalizaAddenda() {
    if (!FReceptorCfd) return;
    const std::string claves[2] = {FReceptorCfd->ClaveAddenda(), FReceptorCfd->ClaveComplemento()};
    for (int i = 0; i < 2; ++i) {
        if (claves[i].empty() || claves[i] == "NINGUNA") continue;
        if (FAddendaFiller[i]) FAddendaFiller[i]->FinalizaAddenda();
    }
}

}  // namespace brl
