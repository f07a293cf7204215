/*
 * Builds, opens, closes and filters the in-memory tables behind the complement print datasets, and
 * turns a mapper's element into XML text. Tables come out of the builder closed, and the open and
 * close helpers skip those already in the wanted state, so callers can repeat them. The
 * text-to-number helpers return 0 instead of raising.
 */
#include "reports/ComplSatDatasetsComunBrl.h"

#include <stdexcept>

#include "cfdi/documents/ComplSatMapperBrl.h"
#include "common/XmlDataBrl.h"

namespace brl::reports::datasets {

std::unique_ptr<TbrlMemTable> NuevaTabla(std::initializer_list<TCampo> Campos, std::vector<std::string> Formatos) {
    auto t = std::make_unique<TbrlMemTable>();
    t->SetEnableVersioning(true);
    t->SetVersioningMode(memtable::VersioningMode::AllSinceCheckPoint);
    // Only text fields carry a size; the other types pass 0 whatever Tamano says.
    for (const TCampo& c : Campos)
        t->AddFieldDef(c.Nombre, c.Tipo, c.Tipo == FieldType::String ? c.Tamano : 0, c.Requerido);
    t->SetFormatos(Formatos);
    t->CreateTable();
    return t;
}

void CierraTablas(std::initializer_list<TbrlMemTable*> Tablas) {
    for (TbrlMemTable* t : Tablas) {
        if (t->Active()) t->Close();
        // Filter and indexes are reset even on a closed table, so a load interrupted with its
        // indexes off leaves nothing behind for the next one.
        t->SetFiltered(false);
        t->EnableIndexes(true);
    }
}

void AbreTablas(std::initializer_list<TbrlMemTable*> Tablas) {
    for (TbrlMemTable* t : Tablas)
        if (!t->Active()) t->Open();
}

void FiltraPorClave(TbrlMemTable& t, const std::string& Campo, int Clave) {
    t.SetFiltered(false);
    // Captured by value because the filter outlives this call. The null test keeps rows without a
    // parent key hidden, even when Clave is 0.
    t.SetOnFilterRecord([Campo, Clave](memtable::MemTable& m) {
        memtable::Field& f = m.FieldByName(Campo);
        return !f.IsNull() && f.AsInteger() == Clave;
    });
    t.SetFiltered(true);
    t.First();
}

std::string XmlComplemento(const TbrlComplSatMapper& Mapper, const std::string& Prefijo) {
    if (!Mapper.Nodo()) throw std::runtime_error("El complemento no tiene nodo.");
    const std::string& ubicacion = Mapper.SchemaLocation();
    // The namespace URI is the text before the first space: "urn:a a.xsd" gives "urn:a"; with no
    // space, the whole text is used.
    std::string uri = ubicacion.substr(0, ubicacion.find(' '));
    xml::NodePtr copia = Mapper.Nodo()->CloneNode(true);
    copia->DeclareNamespace("xsi", "http://www.w3.org/2001/XMLSchema-instance");
    copia->DeclareNamespace(Prefijo, uri);
    copia->SetAttribute("xsi:schemaLocation", ubicacion);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + copia->XML();
}

std::runtime_error SinMapper(const std::string& Nombre, const std::string& Version) {
    return std::runtime_error("No hay mapeador para la versión \"" + Version + "\" del complemento " + Nombre + ".");
}

std::string VersionDeXml(const std::string& XmlString) {
    TbrlXmlData x;
    xml::NodePtr raiz = x.StrToXmlNode(XmlString);
    return raiz ? raiz->GetAttribute("Version").value_or(std::string()) : std::string();
}

int EnteroO0(const std::string& t) {
    try {
        size_t n = 0;
        int v = std::stoi(t, &n);
        // The whole text must be consumed: "12" gives 12, but "12a" gives 0. Empty or out-of-range
        // text throws and also ends as 0.
        return n == t.size() ? v : 0;
    } catch (...) {
        return 0;
    }
}

long double NumeroO0(const std::string& t) {
    try {
        size_t n = 0;
        long double v = std::stold(t, &n);
        return n == t.size() ? v : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace brl::reports::datasets
