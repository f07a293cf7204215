#pragma once
// An ordered set of fields with unique names (compared exactly): initial values,
// required-value check, name=value text, and storage as text values of one key of the
// settings registry.
#include <memory>
#include <string>
#include <vector>

#include "cfdi/documents/CampoBrl.h"
#include "common/IteratorBrl.h"

namespace brl {

class TbrlRegistry;

class TbrlColeccionCampos {
public:
    TbrlColeccionCampos() = default;
    TbrlColeccionCampos(const TbrlColeccionCampos&) = delete;
    TbrlColeccionCampos& operator=(const TbrlColeccionCampos&) = delete;

    const std::string& Llave() const { return FLlave; }
    void SetLlave(const std::string& Value) { FLlave = Value; }
    TbrlRegistry* Registry() const { return FRegistry; }
    void SetRegistry(TbrlRegistry* Value) { FRegistry = Value; }

    // Empties the key and frees every field.
    void Inicializar();
    // A second field of the same name raises std::runtime_error "Error en
    // TbrlColeccionCampos.AddCampo: El campo <name> ya existe." (and stays the caller's).
    TbrlCampo& AddCampo(std::unique_ptr<TbrlCampo>&& ACampo);
    TbrlCampo* GetCampo(const std::string& ANombre) const;
    int Count() const { return static_cast<int>(FListaCampos.size()); }
    void ClearCampos();
    // Applies every field's initial-value rule; a rule that gives a value that does not
    // fit raises "Error en TbrlColeccionCampos: Valor inicial incorrecto.".
    void InitCampos();
    std::string GetCamposAsParamsText() const;
    void SetCamposFromParamsText(const std::string& ParamsText);
    void SetCamposFromCollection(const TbrlColeccionCampos& aColeccionCampos, bool AgregarInexistentes,
                                 bool ModificarExistentes);
    bool TieneValores() const;
    bool ValidaCamposReq() const;
    void Guardar();
    void Recuperar();
    void Eliminar();
    std::unique_ptr<IBrlIterator<TbrlCampo>> CreateIterador() const;

private:
    void VerificaRegistry(const char* Operacion) const;

    std::string FLlave;
    TbrlRegistry* FRegistry = nullptr;
    std::vector<std::unique_ptr<TbrlCampo>> FListaCampos;
};

}  // namespace brl
