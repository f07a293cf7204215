#pragma once
// Text and number routines of the printed forms: the amount in words, the cash
// breakdown and the two outside catalogues kept beside the program.
#include <string>

namespace brl::reports {

// The amount in words: Idioma 0 Spanish, 1 English. A negative amount, or one of
// 10^15 or more, raises std::invalid_argument.
std::string CantidadEnLetras(long double Cantidad, int Idioma, bool Mayusculas, const std::string& LeyendaMoneda,
                             const std::string& LeyendaAlFinal);
std::string NumeroEnLetras(const std::string& Digitos, int Idioma, const std::string& LeyendaMoneda);

// The program user's name that GetUsuarioBrelanto answers (set by the program at start).
void SetUsuarioBrelanto(const std::string& Usuario);

// The folder of the catalogue files ("SAT Catalogo Bancos.txt", "SAT Metodos de
// Pago.txt"): the running program's folder unless set.
void SetDirCatalogosExt(const std::string& Dir);
// NOMBRE of the row whose CLAVE is Clave; Clave when there is none or the file fails.
std::string BuscaCatalogoExt(const std::string& Archivo, const std::string& Clave);

}  // namespace brl::reports
