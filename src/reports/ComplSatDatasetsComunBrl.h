#pragma once
// What the complement print tables share: building a table, moving text values
// between a model part and the current row, filtering child rows by their parent key,
// and the complement XML text rebuilt from a mapper's element.
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "payroll/MemTableBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl::reports::datasets {

using memtable::FieldType;

struct TCampo {
    const char* Nombre;
    FieldType Tipo = FieldType::String;
    int Tamano = 200;
    bool Requerido = false;
};

// text(n), text(n) required, and the other types.
inline TCampo Txt(const char* n, int t = 200) { return {n, FieldType::String, t, false}; }
inline TCampo TxtReq(const char* n, int t) { return {n, FieldType::String, t, true}; }
inline TCampo Ent(const char* n, bool req = false) { return {n, FieldType::Integer, 0, req}; }
inline TCampo Real(const char* n, bool req = false) { return {n, FieldType::Float, 0, req}; }
inline TCampo Fecha(const char* n, bool req = false) { return {n, FieldType::Date, 0, req}; }
inline TCampo FechaHora(const char* n) { return {n, FieldType::DateTime, 0, false}; }

// A table created with its fields and formats (record versioning kept since the
// checkpoint), left closed; the caller adds its indexes and opens it.
std::unique_ptr<TbrlMemTable> NuevaTabla(std::initializer_list<TCampo> Campos,
                                         std::vector<std::string> Formatos = {});

// Closes every table (closing discards the rows).
void CierraTablas(std::initializer_list<TbrlMemTable*> Tablas);
// Opens every closed table.
void AbreTablas(std::initializer_list<TbrlMemTable*> Tablas);
inline bool TieneFilas(const TbrlMemTable& t) { return t.Active() && !t.IsEmpty(); }

// Only the rows whose integer field Campo holds Clave are visible; the cursor on the first.
void FiltraPorClave(TbrlMemTable& t, const std::string& Campo, int Clave);

// One text property of a model part and the field it goes into.
template <class T>
struct TCampoTexto {
    const char* Campo;
    const std::string& (T::*Lee)() const;
    void (T::*Pon)(std::string);
};
#define BRL_CAMPO(T, Nombre, Prop) ::brl::reports::datasets::TCampoTexto<T>{Nombre, &T::Prop, &T::Set##Prop}
#define BRL_CAMPO_IGUAL(T, Prop) BRL_CAMPO(T, #Prop, Prop)

template <class T>
using TCamposTexto = std::vector<TCampoTexto<T>>;

// The values of the model part into the current row being edited (as text).
template <class T>
void PonCampos(TbrlMemTable& t, const T& Modelo, const TCamposTexto<T>& Campos) {
    for (const auto& c : Campos) t.FieldByName(c.Campo).SetAsString((Modelo.*c.Lee)());
}
// The current row's values (as text) into the model part.
template <class T>
void LeeCampos(TbrlMemTable& t, T& Modelo, const TCamposTexto<T>& Campos) {
    for (const auto& c : Campos) (Modelo.*c.Pon)(t.FieldByName(c.Campo).AsString());
}

// The factory's mapper of that exact pair, kept in Dueno; raises when there is none.
std::runtime_error SinMapper(const std::string& Nombre, const std::string& Version);
template <class Mapper>
Mapper& MapperDe(std::unique_ptr<TbrlComplSatMapper>& Dueno, const std::string& Nombre, const std::string& Version) {
    Dueno = TbrlComplSatMapperFactory::CreateInstance(Nombre, Version);
    auto* m = dynamic_cast<Mapper*>(Dueno.get());
    if (!m) throw SinMapper(Nombre, Version);
    return *m;
}

// The mapper's element as a stand-alone document text: a deep copy that declares
// "xsi" and the complement's prefix and names its published schema.
std::string XmlComplemento(const TbrlComplSatMapper& Mapper, const std::string& Prefijo);

// The root element's "Version" of an XML text (empty when absent); a text that does
// not parse raises the parser's error.
std::string VersionDeXml(const std::string& XmlString);

// Text as a whole number or a number; 0 when it is not one.
int EnteroO0(const std::string& Texto);
long double NumeroO0(const std::string& Texto);

}  // namespace brl::reports::datasets
