/*
 * Attaches display and input handlers to the fields of a memory table, following the format lines
 * in FFormatos. On opening, AsignaManejadores parses each line and installs the handlers, then
 * AsignarObjFormatos caches the entries of value lists. List handlers hold a line number and look
 * up that cache when they run, while the others carry what they need by value. On closing, the
 * cache is emptied and the handlers are taken off the fields recorded in FCamposConFormato.
 */
#include "payroll/MemTableBrl.h"

#include <stdexcept>

#include "common/UtilBrl.h"
#include "payroll/FormatosCampoBrl.h"

namespace brl {

using memtable::Field;
using memtable::FieldType;

namespace {

// Splits at the first "=", because value lists contain more of them: "ESTATUS={A=Alta;B=Baja}"
// gives the name ESTATUS and the format {A=Alta;B=Baja}. A line without "=" is all name and has an
// empty format.
void NombreYFormato(const std::string& linea, std::string& nombre, std::string& formato) {
    size_t p = linea.find('=');
    nombre = p == std::string::npos ? linea : linea.substr(0, p);
    formato = p == std::string::npos ? std::string() : linea.substr(p + 1);
}

[[noreturn]] void ErrorTipo(const Field& f, const std::string& formato) {
    throw memtable::TypeCastError("El formato " + formato + " no corresponde al tipo del campo " + f.FieldName());
}

bool EsNumerico(FieldType t) {
    return memtable::IsFloatType(t) || memtable::IsIntegerType(t) || t == FieldType::LargeInt;
}

}  // namespace

TbrlMemTable::TbrlMemTable() = default;

TbrlMemTable::~TbrlMemTable() = default;

// Returns a reference to a shared empty list when the line has no cached entries, so a handler
// that runs while the cache is empty finds no match instead of failing on the lookup.
const std::vector<std::string>& TbrlMemTable::ListaDeLinea(size_t Linea) const {
    static const std::vector<std::string> kVacia;
    auto it = FObjFormatos.find(Linea);
    return it == FObjFormatos.end() ? kVacia : it->second;
}

// The key is the index of the line in FFormatos, the same number the list handlers captured.
// Inserting or reordering lines while the table is open and then calling this would give handlers
// another line's list.
void TbrlMemTable::AsignarObjFormatos() {
    FObjFormatos.clear();
    for (size_t i = 0; i < FFormatos.size(); ++i) {
        std::string nombre, formato;
        NombreYFormato(FFormatos[i], nombre, formato);
        if (!formato.empty() && formato.front() == '{') FObjFormatos[i] = EntradasListaValores(formato);
    }
}

void TbrlMemTable::ClearObjFormatos() { FObjFormatos.clear(); }

void TbrlMemTable::DoAfterOpen() {
    AsignaManejadores();
    AsignarObjFormatos();
}

// Fields without a format line are left alone, so handlers set on them elsewhere survive. Both
// handlers are reset even where just one was installed.
void TbrlMemTable::DoAfterClose() {
    ClearObjFormatos();
    for (int i : FCamposConFormato) {
        GetField(i).OnGetText = nullptr;
        GetField(i).OnSetText = nullptr;
    }
    FCamposConFormato.clear();
}

// Unknown fields are skipped before their format is parsed, so a malformed format for an absent
// field raises nothing. If two lines name the same field, the handlers set by the later one
// replace the earlier ones. A format that does not suit the field type raises before that line
// installs a handler.
void TbrlMemTable::AsignaManejadores() {
    for (size_t linea = 0; linea < FFormatos.size(); ++linea) {
        std::string nombre, texto;
        NombreYFormato(FFormatos[linea], nombre, texto);
        Field* campo = FindField(nombre);
        if (!campo) continue;
        TbrlFormatoCampo fmt = AnalizaFormato(texto);
        FieldType tipo = campo->DataType();
        bool esTexto = memtable::IsTextType(tipo);
        switch (fmt.Clase) {
            case TbrlClaseFormato::Ninguno:
                // Goes on to the next line, so the field is not recorded and keeps the handlers it
                // had.
                continue;
            case TbrlClaseFormato::ListaValores:
                // There is no null test here: whatever AsString gives is looked up, and an
                // unlisted code shows as empty text.
                campo->OnGetText = [this, linea](const Field& f, bool) {
                    return DescripcionListaValores(ListaDeLinea(linea), f.AsString());
                };
                // Typed text has to be a listed description. With {A=Alta;B=Baja}, "Baja" stores
                // "B" and "Otra" raises, leaving the field unchanged.
                campo->OnSetText = [this, linea](Field& f, std::string_view t) {
                    auto codigo = CodigoListaValores(ListaDeLinea(linea), std::string(t));
                    if (!codigo) throw std::runtime_error("Error en conversión de tipos para " + f.FieldName());
                    f.SetAsString(*codigo);
                };
                break;
            case TbrlClaseFormato::Numero: {
                if (!EsNumerico(tipo)) ErrorTipo(*campo, texto);
                // fmt is captured by value because the local one ends with this loop pass, long
                // before the handler runs. Null shows as empty text rather than as 0.
                campo->OnGetText = [fmt](const Field& f, bool mostrar) {
                    if (f.IsNull()) return std::string();
                    return FormateaNumero(mostrar, fmt.Ancho, fmt.Decimales, f.AsFloat(), fmt.MinDecimales,
                                          fmt.Especificacion);
                };
                // The field type chooses the input path: float fields round to the format's
                // decimals, while integer fields ignore the decimals and use the size flags.
                // Typing 40000 into a SmallInt field stores 32767.
                if (memtable::IsFloatType(tipo)) {
                    campo->OnSetText = [fmt](Field& f, std::string_view t) {
                        f.SetAsFloat(static_cast<double>(CapturaNumeroReal(std::string(t), fmt.Decimales)));
                    };
                } else {
                    bool corto = tipo == FieldType::SmallInt || tipo == FieldType::Word;
                    bool largo = tipo == FieldType::LargeInt;
                    campo->OnSetText = [corto, largo](Field& f, std::string_view t) {
                        f.SetAsLargeInt(CapturaNumeroEntero(std::string(t), corto, largo));
                    };
                }
                break;
            }
            case TbrlClaseFormato::Folio:
                if (!esTexto) ErrorTipo(*campo, texto);
                campo->OnGetText = [](const Field& f, bool) {
                    return f.IsNull() ? std::string() : MuestraFolio(f.AsString());
                };
                campo->OnSetText = [](Field& f, std::string_view t) {
                    auto v = CapturaFolio(std::string(t));
                    // No value means NULL, so the field is cleared instead of storing an empty
                    // string; free folios and digit groups do the same.
                    v ? f.SetAsString(*v) : f.Clear();
                };
                break;
            case TbrlClaseFormato::FolioLibre:
                if (!esTexto) ErrorTipo(*campo, texto);
                campo->OnGetText = [](const Field& f, bool) {
                    return f.IsNull() ? std::string() : MuestraFolioLibre(f.AsString());
                };
                campo->OnSetText = [](Field& f, std::string_view t) {
                    auto v = CapturaFolioLibre(std::string(t));
                    v ? f.SetAsString(*v) : f.Clear();
                };
                break;
            case TbrlClaseFormato::Fecha:
                if (tipo != FieldType::Date && tipo != FieldType::DateTime) ErrorTipo(*campo, texto);
                // Dates and times get a display handler alone; no input handler is installed for
                // typed text.
                campo->OnGetText = [](const Field& f, bool) {
                    return f.IsNull() ? std::string() : MuestraFecha(f.AsDateTime());
                };
                break;
            case TbrlClaseFormato::Hora:
                if (tipo != FieldType::Time && tipo != FieldType::DateTime) ErrorTipo(*campo, texto);
                campo->OnGetText = [](const Field& f, bool) {
                    return f.IsNull() ? std::string() : MuestraHora(f.AsDateTime());
                };
                break;
            case TbrlClaseFormato::GruposDigitos:
                if (!esTexto) ErrorTipo(*campo, texto);
                campo->OnGetText = [fmt](const Field& f, bool) {
                    return f.IsNull() ? std::string() : MuestraGruposDigitos(f.AsString(), fmt);
                };
                campo->OnSetText = [fmt](Field& f, std::string_view t) {
                    auto v = CapturaGruposDigitos(std::string(t), fmt);
                    v ? f.SetAsString(*v) : f.Clear();
                };
                break;
        }
        // Recorded after the handlers are in place, so if a later line raises, DoAfterClose can
        // still undo the fields already done.
        FCamposConFormato.push_back(campo->Index());
    }
}

}  // namespace brl
