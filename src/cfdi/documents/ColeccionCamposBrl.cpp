/*
 * Keeps an ordered list of uniquely named fields and moves their values as text between initial
 * rules, parameter text, other collections and the registry. Most operations walk the list and
 * leave interpretation of the text to each field, asking ValorErroneo where a bad value matters.
 * Guardar, Recuperar and Eliminar need both a registry object and a key, which VerificaRegistry
 * checks first.
 */
#include "cfdi/documents/ColeccionCamposBrl.h"

#include <stdexcept>

#include "common/ParametrosCapturaBrl.h"
#include "common/RegistryBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

// Drops the fields and the key but keeps the registry object, so a new key must be set before
// saving again.
void TbrlColeccionCampos::Inicializar() {
    FLlave.clear();
    FListaCampos.clear();
}

// Names must be unique because GetCampo returns the first match. When this throws, the caller
// still owns the field, as it is moved only after both checks.
TbrlCampo& TbrlColeccionCampos::AddCampo(std::unique_ptr<TbrlCampo>&& ACampo) {
    if (!ACampo) throw std::invalid_argument("Error en TbrlColeccionCampos.AddCampo: campo vacío.");
    if (GetCampo(ACampo->Nombre()))
        throw std::runtime_error("Error en TbrlColeccionCampos.AddCampo: El campo " + ACampo->Nombre() + " ya existe.");
    FListaCampos.push_back(std::move(ACampo));
    return *FListaCampos.back();
}

TbrlCampo* TbrlColeccionCampos::GetCampo(const std::string& ANombre) const {
    for (const auto& c : FListaCampos)
        if (c->Nombre() == ANombre) return c.get();
    return nullptr;
}

void TbrlColeccionCampos::ClearCampos() {
    for (const auto& c : FListaCampos) c->Clear();
}

// Applies each field's initial rule: empty clears, a date or time mark works only on type "F" or
// "T" and clears other types, and any other text is taken as the value itself.
void TbrlColeccionCampos::InitCampos() {
    for (const auto& c : FListaCampos) {
        const std::string& regla = c->ValorInicial();
        if (regla.empty()) {
            c->Clear();
        } else if (regla == "@TODAY") {
            if (c->Tipo() == "F")
                c->SetAsDate(TDateTime::Today());
            else
                c->Clear();
        } else if (regla == "@NOW") {
            if (c->Tipo() == "T")
                c->SetAsTime(TDateTime::Now().TimePart());
            else
                c->Clear();
        } else if (regla.find("@VALOR_ANT") != std::string::npos) {
            // Keeps a value already present and uses the text after the first colon only for an
            // empty field: "@VALOR_ANT:5" gives "5" there. Without a colon the field stays as it
            // is.
            size_t p = regla.find(':');
            if (c->StringValue().empty() && p != std::string::npos) c->SetStringValue(regla.substr(p + 1));
        } else {
            c->SetStringValue(regla);
        }
        // Stops at the first bad value; the fields before it are already initialised.
        if (c->ValorErroneo()) throw std::runtime_error("Error en TbrlColeccionCampos: Valor inicial incorrecto.");
    }
}

std::string TbrlColeccionCampos::GetCamposAsParamsText() const {
    TbrlParametrosCaptura p;
    for (const auto& c : FListaCampos) p.SetParamValue(c->Nombre(), c->StringValue());
    return p.GetParamsText();
}

// Names without a matching field are ignored, and fields the text does not mention keep their
// values.
void TbrlColeccionCampos::SetCamposFromParamsText(const std::string& ParamsText) {
    TbrlParametrosCaptura p;
    p.SetParamsText(ParamsText);
    for (int i = 0; i < p.Count(); ++i)
        if (TbrlCampo* c = GetCampo(p.GetParamName(i))) c->SetStringValue(p.GetParamValue(i));
}

void TbrlColeccionCampos::SetCamposFromCollection(const TbrlColeccionCampos& aColeccionCampos,
                                                  bool AgregarInexistentes, bool ModificarExistentes) {
    if (!AgregarInexistentes && !ModificarExistentes)
        throw std::runtime_error("Error en TbrlColeccionCampos.SetCamposFromCollection: ambos parámetros "
                                 "AgregarInexistentes y ModificarExistentes no deben ser false.");
    for (const auto& otro : aColeccionCampos.FListaCampos) {
        TbrlCampo* propio = GetCampo(otro->Nombre());
        if (propio) {
            // A field of the same name but another type is skipped without an error.
            if (ModificarExistentes && propio->Tipo() == otro->Tipo()) propio->CopyValue(*otro);
        } else if (AgregarInexistentes) {
            // A clone, so that each collection owns its own fields.
            AddCampo(otro->Clone());
        }
    }
}

// Text made only of blanks does not count as a value here, whereas ValidaCamposReq accepts it as
// filled.
bool TbrlColeccionCampos::TieneValores() const {
    for (const auto& c : FListaCampos)
        if (!os::Trim(c->StringValue()).empty()) return true;
    return false;
}

bool TbrlColeccionCampos::ValidaCamposReq() const {
    for (const auto& c : FListaCampos)
        if (c->Obligatorio() && c->StringValue().empty()) return false;
    return true;
}

void TbrlColeccionCampos::VerificaRegistry(const char* Operacion) const {
    std::string clase = std::string("Error en TbrlColeccionCampos.") + Operacion + ": ";
    if (!FRegistry) throw std::runtime_error(clase + "No se ha asignado un objeto Registry a la lista.");
    if (FLlave.empty()) throw std::runtime_error(clase + "No se ha asignado la llave del Registry.");
}

void TbrlColeccionCampos::Guardar() {
    VerificaRegistry("Guardar");
    if (!FRegistry->OpenKey(FLlave, true))
        throw std::runtime_error("Error en TbrlColeccionCampos.Guardar: No se pudo abrir la llave " + FLlave +
                                 " del Registry.");
    for (const auto& c : FListaCampos) FRegistry->WriteString(c->Nombre(), c->StringValue(), true);
}

void TbrlColeccionCampos::Recuperar() {
    VerificaRegistry("Recuperar");
    // With no stored key the fields keep their current values; with the key present, a field whose
    // value is missing is cleared.
    if (!FRegistry->OpenKey(FLlave, false)) return;
    for (const auto& c : FListaCampos) {
        if (!FRegistry->ValueExists(c->Nombre())) {
            c->Clear();
            continue;
        }
        c->SetStringValue(FRegistry->ReadString(c->Nombre()));
        // Stored text that the field rejects is dropped, where InitCampos would throw.
        if (c->ValorErroneo()) c->Clear();
    }
}

// Removes just the stored copy; the fields in memory and FLlave remain.
void TbrlColeccionCampos::Eliminar() {
    VerificaRegistry("Eliminar");
    FRegistry->DeleteKey(FLlave);
}

std::unique_ptr<IBrlIterator<TbrlCampo>> TbrlColeccionCampos::CreateIterador() const {
    return std::make_unique<TbrlObjectListIterator<TbrlCampo>>(FListaCampos);
}

}  // namespace brl
