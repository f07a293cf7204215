#pragma once
// Shared routines: tolerant real arithmetic, text fitting and splitting, the number
// formatter of displays and printed forms, document folios and calendar helpers.
// Reals are extended precision; texts are UTF-8 and measured in 16-bit characters.
#include <string>
#include <vector>

#include "platform/os/DateTime.h"

namespace brl {

// Numbers
long double Signo(long double X);
// Rounds to a multiple of Paso with the product's thresholds; Paso must not be 0.
long double Redondea(long double Valor, long double Paso);
long double Trunca(long double Valor, long double Paso);
int ComparaReales(long double X, long double Y, long double Paso);
long double MaximoNumero(int Enteros, int Decimales);
int MinEntero(int A, int B);
long double MaxReal(long double A, long double B);
long double MinReal(long double A, long double B);
long double DivideSeguro(long double Numerador, long double Divisor);

// Collects short messages, at most 255 characters. One per caller.
class TbrlAcumuladorTexto {
public:
    static constexpr size_t kMaximo = 255;
    void AcumulaTexto(const std::string& Texto);
    std::string TomaTextoAcumulado();

private:
    std::u16string FTexto;
};

// Texts
void SobreescribeTexto(std::string& S, int Posicion, int Cuantos, const std::string& Fuente);
std::string CopiaDerecha(const std::string& Texto, int N);
std::string Rellena(const std::string& Texto, char16_t Caracter, int Ancho);
std::string CerosIzquierda(int Ancho, long double Valor);
bool SoloDigitos(const std::string& Texto);
std::string SiguienteToken(const std::string& Texto, const std::string& Delimitador, int& Posicion);
void Separa(const std::string& Texto, const std::string& Separador, std::vector<std::string>& Lista);
// Decimal point "." and thousands separator ",", whatever the process locale.
std::string FormateaNumero(bool Mostrar, int Ancho, int Decimales, long double Valor, int MinDecimales,
                           const std::string& Formato);
std::string EnmascaraTarjeta(const std::string& Texto, char16_t Caracter, int N);

// Real numbers as text, decimal point ".": general form (15 significant digits, as an
// integer when whole) and fixed form with a precision in significant digits.
std::string TextoReal(long double Valor);
std::string TextoRealFijo(long double Valor, int Precision, int Decimales, bool Miles = false);

// Validation and folios
bool ValidaEntero(const std::string& Texto, bool Limitar, int Minimo, int Maximo);
bool ValidaReal(const std::string& Texto, bool Limitar, long double Minimo, long double Maximo);
bool ValidaFolio(const std::string& Folio, bool Conjunto);
std::string JustificaFolio(const std::string& Folio, bool Conjunto);
std::string DesjustificaFolio(const std::string& Folio);
bool SerieFolio(const std::string& Folio, std::string& Serie);
int NumeroFolio(const std::string& Folio);

// Dates (the time part is dropped)
TDateTime PrimerDiaMes(TDateTime Fecha);
TDateTime UltimoDiaMes(TDateTime Fecha);
TDateTime PrimerDiaAno(TDateTime Fecha);
TDateTime UltimoDiaAno(TDateTime Fecha);
TDateTime FechaAnoAnterior(TDateTime Fecha);
std::string DescPeriodoMeses(TDateTime FechaIni, TDateTime FechaFin);

}  // namespace brl
