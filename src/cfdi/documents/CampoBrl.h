#pragma once
// One typed free field of an addenda or document: its type letter, its text form, its
// typed value, its initial-value rule and an optional list of allowed values.
//
// Types: "S" text, "M" memo (line breaks kept as SeparadorLineas), "I" integer, "D"
// real, "C" money, "F" date (in FormatoFecha), "T" time of day. Numbers are written
// with the decimal point "." (money as "$1,234.50"), times as hh:nn:ss.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/DateParserBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

// The typed value of a field: empty, integer, real, money, date-time or text.
struct TbrlMonedaCampo {
    double Valor = 0;
    friend bool operator==(const TbrlMonedaCampo&, const TbrlMonedaCampo&) = default;
};
using TbrlValorCampo = std::variant<std::monostate, std::int32_t, double, TbrlMonedaCampo, TDateTime, std::string>;

class TbrlCampo {
public:
    TbrlCampo() = default;
    virtual ~TbrlCampo() = default;
    TbrlCampo(const TbrlCampo&) = delete;
    TbrlCampo& operator=(const TbrlCampo&) = delete;

    const std::string& Nombre() const { return FNombre; }
    void SetNombre(const std::string& Value) { FNombre = Value; }
    const std::string& Tipo() const { return FTipo; }
    // The first letter must be C, D, F, I, M, S or T, else std::runtime_error "Error en
    // TbrlCampo: tipo de campo desconocido"; the whole text is kept.
    void SetTipo(const std::string& Value);
    const std::string& Etiqueta() const { return FEtiqueta; }
    void SetEtiqueta(const std::string& Value) { FEtiqueta = Value; }
    const TbrlValorCampo& Value() const { return FValue; }
    bool ValorErroneo() const { return FValorErroneo; }
    const std::string& StringValue() const { return FStringValue; }
    // Needs a type; an empty text clears the field; a text that does not fit the type
    // sets ValorErroneo and leaves the value as it was (the text is kept).
    void SetStringValue(const std::string& Value);
    const std::string& ValorInicial() const { return FValorInicial; }
    void SetValorInicial(const std::string& Value) { FValorInicial = Value; }
    int Longitud() const { return FLongitud; }
    void SetLongitud(int Value) { FLongitud = Value; }
    bool Obligatorio() const { return FObligatorio; }
    void SetObligatorio(bool Value) { FObligatorio = Value; }
    bool DefaultVariable() const { return FDefaultVariable; }
    void SetDefaultVariable(bool Value) { FDefaultVariable = Value; }
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& Value) { FHint = Value; }
    const std::string& SeparadorLineas() const { return FSeparadorLineas; }
    void SetSeparadorLineas(const std::string& Value) { FSeparadorLineas = Value; }
    bool MemoAbierto() const { return FMemoAbierto; }
    void SetMemoAbierto(bool Value) { FMemoAbierto = Value; }
    bool ListaEstricta() const { return FListaEstricta; }
    void SetListaEstricta(bool Value) { FListaEstricta = Value; }
    // One line per allowed value: description, "=", value.
    const std::vector<std::string>* ListaValores() const { return FListaValores.get(); }

    // Typed access; a field of another type raises std::runtime_error "Error en
    // TbrlCampo: el campo no es tipo " + the accepted letters.
    std::string AsString() const;              // S, M
    void SetAsString(const std::string& Value);
    std::int32_t AsInteger() const;            // I
    void SetAsInteger(std::int32_t Value);
    double AsFloat() const;                    // D
    void SetAsFloat(double Value);
    double AsCurrency() const;                 // C
    void SetAsCurrency(double Value);
    TDateTime AsDate() const;                  // F
    void SetAsDate(TDateTime Value);
    TDateTime AsTime() const;                  // T
    void SetAsTime(TDateTime Value);
    std::string AsMemo() const;                // M: separators back to line breaks
    void SetAsMemo(const std::string& Value);

    // The trimmed text, "0" for an empty one; for "D" and "C" without blanks, "$" and ",".
    static std::string GetNumberStr(const std::string& Tipo, const std::string& StrValue);

    // F: the date parser's format; one it does not accept raises std::runtime_error
    // "Error en TbrlCampo: formato de fecha incorrecto.".
    std::string FormatoFecha() const;
    void SetFormatoFecha(const std::string& Value);

    bool Asignado() const { return !std::holds_alternative<std::monostate>(FValue); }
    void Clear();

    void AgregaValorLista(const std::string& Descripcion, const std::string& Valor);  // S
    bool TieneListaValores() const;
    bool ValorEnLista() const;                                                      // S
    std::string DescOfValue() const;                                                // S
    void AsignarValorFromDesc(const std::string& ADesc);

    virtual void Assign(const TbrlCampo& Campo);
    virtual std::unique_ptr<TbrlCampo> Clone() const;
    // Same types, else "Error en TbrlCampo.CopyValue: Tipos incompatibles.".
    void CopyValue(const TbrlCampo& aCampo);

private:
    void VerificaTipo(const char* Tipos) const;
    void AsignaTexto(const std::string& Value);
    // The entry of the allowed values that matches StringValue, or -1.
    int IndiceEnLista() const;

    std::string FNombre;
    std::string FTipo;
    std::string FEtiqueta;
    TbrlValorCampo FValue;
    bool FValorErroneo = false;
    std::string FStringValue;
    std::string FValorInicial;
    int FLongitud = 0;
    bool FObligatorio = false;
    bool FDefaultVariable = false;
    std::string FHint;
    std::string FSeparadorLineas;
    bool FMemoAbierto = false;
    bool FListaEstricta = true;
    std::unique_ptr<TbrlDateParser> FDateParser;
    std::unique_ptr<std::vector<std::string>> FListaValores;
};

}  // namespace brl
