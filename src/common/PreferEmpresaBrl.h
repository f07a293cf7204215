#pragma once
// Company preferences: named values under one key of the company's settings
// registry, each with a default that applies while it is not stored.
// TbrlPreferEmpresaNO declares the payroll preferences of key "\PreferenciasEmpresa".
//
// Reading a preference: Prefer.FieldByName("TOPE_IMSS")->GetAsCurrency(). A stored
// value is a text; the numeric getters parse it with "." as decimal point and raise
// TbrlException when it is not a number. A default keeps its own kind until a stored
// value replaces it.
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Value.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlRegistry;
class TbrlFechaServidor;

class TbrlCampoPrefer {
public:
    TbrlCampoPrefer(std::string ANombre, db::Value ADefaultValue, bool AEsBlob);

    const std::string& Nombre() const { return FNombre; }
    const db::Value& Value() const { return FValue; }
    const db::Value& DefaultValue() const { return FDefaultValue; }
    bool EsBlob() const { return FEsBlob; }

    std::string GetAsString() const;
    int GetAsInteger() const;
    double GetAsFloat() const;
    // Fixed point with four decimals.
    double GetAsCurrency() const;
    TDateTime GetAsDateTime() const;

    void SetAsString(const std::string& AValue);
    void SetAsInteger(int AValue);
    void SetAsFloat(double AValue);
    void SetAsCurrency(double AValue);
    void SetAsDateTime(TDateTime AValue);

    // The stored value when KeyActive and the registry's current key holds it, else the default.
    void LeeDato(TbrlRegistry& ARegistry, bool KeyActive, bool EsBlob);
    void EscribeDato(TbrlRegistry& ARegistry, bool Guardar, bool EsBlob);
    bool ExisteDato(TbrlRegistry& ARegistry);

private:
    std::string FNombre;
    db::Value FValue;
    db::Value FDefaultValue;
    bool FEsBlob;
};

class TbrlPreferEmpresa {
public:
    TbrlPreferEmpresa();
    virtual ~TbrlPreferEmpresa();

    TbrlRegistry* Registry() const { return FRegistry; }
    void SetRegistry(TbrlRegistry* Value) { FRegistry = Value; }
    const std::string& Llave() const { return FLlave; }
    void SetLlave(const std::string& Value) { FLlave = Value; }

    int AddField(const std::string& NombreCampo, const db::Value& DefaultValue, bool EsBlob = false);
    // Compared without regard to case; nullptr when not declared.
    TbrlCampoPrefer* FieldByName(const std::string& NombreCampo) const;
    // Raises "Error en TbrlPreferEmpresa, Indice fuera de rango." outside 0..Count-1.
    TbrlCampoPrefer& GetFields(int Index) const;
    int FieldCount() const { return static_cast<int>(FFieldList.size()); }

    // Each raises "Error en TbrlPreferEmpresa, No esta asignado el Registry." without registry.
    virtual void LeeDatos();
    virtual void EscribeDatos();
    bool ExistenDatos();

protected:
    void ValidaRegistry(const char* AOperacion) const;

private:
    std::vector<std::unique_ptr<TbrlCampoPrefer>> FFieldList;
    TbrlRegistry* FRegistry = nullptr;
    std::string FLlave;
};

class TbrlPreferEmpresaNO : public TbrlPreferEmpresa {
public:
    // The derived defaults come from the server's date.
    explicit TbrlPreferEmpresaNO(TDateTime AFechaServidor);
    explicit TbrlPreferEmpresaNO(TbrlFechaServidor& AFechaServidor);

    // As the base; when nothing is stored yet, "HABILITAR_CAPTURA_ASISTENCIAS" and
    // "ACUMULAR_FALTAS_PARCIALES" are "S".
    void LeeDatos() override;

private:
    void Declara(TDateTime AFechaServidor);
};

}  // namespace brl
