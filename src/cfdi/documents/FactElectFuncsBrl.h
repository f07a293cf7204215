#pragma once
// Rules of electronic invoicing by date and invoicing mode, the version written for
// each complement, and XML escaping.
#include <string>
#include <vector>

#include "platform/os/DateTime.h"

namespace brl {

class TbrlFactElectFuncs {
public:
    // The complement version the system writes ("" for a complement it does not write);
    // the date and the document version are not consulted.
    static std::string GetVersionComplemento(const std::string& NombreComplemento, TDateTime Fecha,
                                             const std::string& VersionEsquema);
    // Whether that CFDI version may be used at that date.
    static bool EsquemaVigente(const std::string& VersionEsquema, TDateTime Fecha);
    // "CFDI": "3.0" before 2012, "3.2" after; "CFD": "2.0" before 2012, "2.2" after; else "".
    static std::string GetVersionEsquema(const std::string& aModalidadFacturacion, TDateTime Fecha);
    static bool EsquemaVigenteConstSat(const std::string& VersionEsquema, TDateTime Fecha);
    static std::string GetVersionEsquemaConstRet(TDateTime Fecha);
    static bool GeneraXml(const std::string& aModalidadFacturacion);
    static bool ReqFolioAutSAT(const std::string& aModalidadFacturacion);
    static bool ReqManejoFiscal(const std::string& aModalidadFacturacion);
    static bool ReqSerCeriticado(const std::string& aModalidadFacturacion);
    static std::string StrXmlEncode(const std::string& ASource);
    static std::string StrXmlDecode(const std::string& ASource);
};

// Keeps the characters of Texto that are upper-case letters A to Z (Mayusculas),
// lower-case a to z (Minusculas), digits (Digitos) or listed in Permitidos (characters
// above U+00FF are never taken from it); any other becomes Reemplazo, or is dropped when
// Reemplazo is U+0000. Characters are UTF-16 code units.
std::string FiltraCaracteres(const std::string& Texto, bool Digitos, bool Mayusculas, bool Minusculas,
                             const std::u16string& Permitidos, char16_t Reemplazo);

}  // namespace brl
