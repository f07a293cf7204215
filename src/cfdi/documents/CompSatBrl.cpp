/*
 * Fills the version-neutral document with complements and stamp data and answers questions about
 * the whole tree. A complement element enters through AddNodo, which turns a supported name and
 * version into a mapper or records it as unsupported. The constructors load the supported names
 * first, because AddNodo and AddMapper both check against them. Document-level queries visit the
 * document's own complement holder and then each concept's. Stamp attributes are copied out when
 * the stamp node is set, and the original string and QR text are built from those copies.
 */
#include "cfdi/documents/CompSatBrl.h"

#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/SitioSatBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Names include their prefix, so cce and cce11 need separate entries. A new name also needs a
// mapper from the factory, otherwise AddNodo still lists the element as unsupported.
const char* const kSoportadosComprobante[] = {
    "ecc:EstadoDeCuentaCombustible", "donat:Donatarias", "divisas:Divisas", "implocal:ImpuestosLocales",
    "leyendasFisc:LeyendasFiscales", "detallista:detallista", "notariospublicos:NotariosPublicos",
    "servicioparcial:parcialesconstruccion", "valesdedespensa:ValesDeDespensa", "aerolineas:Aerolineas",
    "registrofiscal:CFDIRegistroFiscal", "nomina12:Nomina", "dividendos:Dividendos", "ine:INE",
    "cce:ComercioExterior", "cce11:ComercioExterior", "cartaporte:CartaPorte", "cartaporte20:CartaPorte",
    "pago10:Pagos", "pago20:Pagos"};

const char* const kSoportadosConcepto[] = {"ventavehiculos:VentaVehiculos", "iedu:instEducativas",
                                           "terceros:PorCuentadeTerceros", "nomina12:Nomina",
                                           "aieps:acreditamientoIEPS"};

bool Contiene(const std::vector<std::string>& Lista, const std::string& Nombre) {
    for (const std::string& s : Lista)
        if (os::EqualsNoCaseAscii(s, Nombre)) return true;
    return false;
}

// Changes just a leading a to z, whose upper-case letter lies 32 lower: "version" gives "Version",
// while "UUID" and an empty text come back unchanged.
std::string PrimeraMayuscula(std::string Nombre) {
    if (!Nombre.empty() && Nombre[0] >= 'a' && Nombre[0] <= 'z') Nombre[0] = static_cast<char>(Nombre[0] - 32);
    return Nombre;
}

}  // namespace

void TbrlDomicilioCompSat::Clear() {
    FCalle.clear();
    FNoExterior.clear();
    FNoInterior.clear();
    FColonia.clear();
    FLocalidad.clear();
    FReferencia.clear();
    FMunicipio.clear();
    FEstado.clear();
    FPais.clear();
    FCodigoPostal.clear();
}

// The order of the calls is the order of the values in the string, so it must not change. The
// stamp's own seal, FSelloSat, takes no part.
std::string TbrlTimbreFiscalDigitalCompSat::GetCadenaOriginal() const {
    TbrlCadenaOriginalBuilder b;
    b.IniciaCadena();
    b.AgregaRequerido(FVersion);
    b.AgregaRequerido(FUuid);
    b.AgregaRequerido(FFechaTimbrado);
    if (FVersion != "1.0") {
        b.AgregaRequerido(FRfcProvCertif);
        b.AgregaACadena(FLeyenda);
    }
    b.AgregaRequerido(FSelloCfd);
    b.AgregaRequerido(FNoCertificadoSat);
    b.FinalizaCadena();
    return b.CadenaOriginal();
}

bool TbrlComplementoCompSat::EsSoportado(const std::string& Nombre) const { return Contiene(FSoportados, Nombre); }

void TbrlComplementoCompSat::AddNodo(const xml::NodePtr& Nodo) {
    if (!Nodo) return;
    const std::string nombre = Nodo->NodeName();
    if (!EsSoportado(nombre)) {
        FNoSoportados.push_back(nombre);
        return;
    }
    std::string version;
    TbrlXmlData xmlData;
    // The version is looked up in three steps: the usual attribute (contentVersion for
    // detallista), then "Version", then the default "1.0". An element with just Version="2.0"
    // therefore gets "2.0".
    xmlData.GetAttrValue(Nodo, nombre == "detallista:detallista" ? "contentVersion" : "version", version);
    if (version.empty()) xmlData.GetAttrValue(Nodo, "Version", version);
    if (version.empty()) version = "1.0";
    std::unique_ptr<TbrlComplSatMapper> mapper = TbrlComplSatMapperFactory::CreateInstance(nombre, version);
    if (!mapper) {
        // The version is added so that a known name with an unknown version can be told apart:
        // cartaporte20:CartaPorte with version 9.9 and no mapper is listed as
        // "cartaporte20:CartaPorteV9.9".
        FNoSoportados.push_back(nombre + "V" + version);
        return;
    }
    // Callers hand over a copy of the element already; copy only an attached node.
    mapper->SetNodo(Nodo->ParentNode() ? Nodo->CloneNode(true) : Nodo);
    // Files the entry under the mapper's own NombreComplemento, not the element's name; that name
    // is checked against the supported list again and raises if it is not there.
    AddMapper(std::move(mapper));
}

// Runs before AddMapper moves the pointer, which is why a refused mapper stays with the caller. A
// null mapper raises the same error.
void TbrlComplementoCompSat::VerificaMapper(const TbrlComplSatMapper* aMapper) const {
    if (!aMapper || !EsSoportado(aMapper->NombreComplemento()))
        throw std::runtime_error("Error en TbrlComplementoCompSat: Complemento inexistente.");
}

void TbrlComplementoCompSat::SetNodoTimbreFiscalDigital(const xml::NodePtr& Value) {
    // Stored before the reads below, since GetAttrTimbre takes its values from this member.
    FNodoTimbreFiscalDigital = Value;
    if (!Value) return;
    FTimbreFiscalDigital.SetVersion(GetAttrTimbre("version"));
    FTimbreFiscalDigital.SetUuid(GetAttrTimbre("UUID"));
    FTimbreFiscalDigital.SetFechaTimbrado(GetAttrTimbre("FechaTimbrado"));
    FTimbreFiscalDigital.SetSelloCfd(GetAttrTimbre("selloCFD"));
    FTimbreFiscalDigital.SetNoCertificadoSat(GetAttrTimbre("noCertificadoSAT"));
    FTimbreFiscalDigital.SetSelloSat(GetAttrTimbre("selloSAT"));
    FTimbreFiscalDigital.SetRfcProvCertif(GetAttrTimbre("RfcProvCertif"));
    FTimbreFiscalDigital.SetLeyenda(GetAttrTimbre("Leyenda"));
}

std::string TbrlComplementoCompSat::GetAttrTimbre(const std::string& AttrName) {
    if (!FXmlData) FXmlData = std::make_unique<TbrlXmlData>();
    std::string valor;
    FXmlData->GetAttrValue(FNodoTimbreFiscalDigital, AttrName, valor);
    // Covers stamps that spell the name with a capital: when "selloCFD" gives nothing, "SelloCFD"
    // is tried.
    if (valor.empty()) FXmlData->GetAttrValue(FNodoTimbreFiscalDigital, PrimeraMayuscula(AttrName), valor);
    return valor;
}

void TbrlComplementoCompSat::GetNamespaces(std::vector<std::string>& aNameSpaces,
                                           std::vector<std::string>& aSchemaLocations, bool LimpiarListas) const {
    if (LimpiarListas) {
        aNameSpaces.clear();
        aSchemaLocations.clear();
    }
    for (const Entrada& e : FNodos) {
        // Nodos() hands the list out for changes, so an entry may have lost its mapper.
        if (!e.second) continue;
        bool presente = false;
        for (const std::string& ns : aNameSpaces)
            if (ns == e.second->NameSpace()) presente = true;
        // Only the namespace text decides: a later mapper with the same namespace adds nothing,
        // even if its schema location differs. Both lists grow together, so equal positions belong
        // together.
        if (presente) continue;
        aNameSpaces.push_back(e.second->NameSpace());
        aSchemaLocations.push_back(e.second->SchemaLocation());
    }
}

TbrlConceptoCompSat::TbrlConceptoCompSat() {
    for (const char* n : kSoportadosConcepto) FComplementoConcepto.Soportados().emplace_back(n);
}

// Creates every part up front, because the accessors dereference the pointers without a check.
TbrlCompSat::TbrlCompSat()
    : FInformacionGlobal(std::make_unique<TbrlInformacionGlobal>()),
      FCfdiRelacionados(std::make_unique<TbrlNodoCfdiRelacionadosCompSat>()),
      FEmisor(std::make_unique<TbrlEmisorCompSat>()),
      FReceptor(std::make_unique<TbrlReceptorCompSat>()),
      FConceptos(std::make_unique<TbrlConceptosCompSat>()),
      FImpuestos(std::make_unique<TbrlImpuestosCompSat>()),
      FComplemento(std::make_unique<TbrlComplementoCompSat>()) {
    for (const char* n : kSoportadosComprobante) FComplemento->Soportados().emplace_back(n);
}

// Releases the parts in reverse order of creation, before the addenda node and the texts, which go
// after this body ends.
TbrlCompSat::~TbrlCompSat() {
    FComplemento.reset();
    FImpuestos.reset();
    FConceptos.reset();
    FReceptor.reset();
    FEmisor.reset();
    FCfdiRelacionados.reset();
    FInformacionGlobal.reset();
}

std::string TbrlCompSat::GetCadenaQRCode() const {
    const TbrlTimbreFiscalDigitalCompSat& tfd = FComplemento->TimbreFiscalDigital();
    if (Version() == "3.3" || Version() == "4.0") {
        const std::string& sello = Sello();
        // A seal of 8 characters or fewer is used whole, which also keeps the subtraction from
        // wrapping below zero. "abcdefghij==" gives "efghij==".
        std::string fe = sello.size() > 8 ? sello.substr(sello.size() - 8) : sello;
        return UrlVerificacionCfdi() + "?&id=" + tfd.Uuid() + "&re=" + FEmisor->Rfc() + "&rr=" + FReceptor->Rfc() +
               "&tt=" + Total() + "&fe=" + fe;
    }
    // A total without a decimal point has no decimals: six zeros.
    const std::string& total = Total();
    // For "1234.5" the point is at 4, giving "1234" and "5" and finally "0000001234.500000".
    // Without a point, substr(0, npos) takes the whole text as the integer part.
    size_t punto = total.find('.');
    std::string enteros = total.substr(0, punto);
    std::string decimales = punto == std::string::npos ? std::string() : total.substr(punto + 1);
    return "?re=" + FEmisor->Rfc() + "&rr=" + FReceptor->Rfc() + "&tt=" + Rellena(enteros, u'0', -10) + "." +
           Rellena(decimales, u'0', 6) + "&id=" + tfd.Uuid();
}

void TbrlCompSat::GetNamespaces(std::vector<std::string>& aNameSpaces,
                                std::vector<std::string>& aSchemaLocations) const {
    FComplemento->GetNamespaces(aNameSpaces, aSchemaLocations, true);
    // Passes false so that each concept adds to the lists; true would wipe what the document's
    // complements put there.
    for (const TbrlConceptoCompSat& c : *FConceptos)
        c.ComplementoConcepto().GetNamespaces(aNameSpaces, aSchemaLocations, false);
}

// The document's complements are checked before those of the concepts, and NombreComplemento keeps
// its old value when the result is false.
bool TbrlCompSat::GetComplementoNoSoportado(std::string& NombreComplemento) const {
    if (!FComplemento->NoSoportados().empty()) {
        NombreComplemento = FComplemento->NoSoportados().front();
        return true;
    }
    for (const TbrlConceptoCompSat& c : *FConceptos)
        if (!c.ComplementoConcepto().NoSoportados().empty()) {
            NombreComplemento = c.ComplementoConcepto().NoSoportados().front();
            return true;
        }
    return false;
}

}  // namespace brl
