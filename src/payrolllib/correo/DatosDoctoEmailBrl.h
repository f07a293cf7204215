#pragma once
// What the e-mail documents window needs to know about the one document it sends:
// recipient, folio and date, state, body key, the recipient's format preferences and
// the rights that guard changes. Formats are digits: "1" PDF, "2" XML.
#include <string>
#include <vector>

#include "platform/os/DateTime.h"

namespace brl {

class TBrlDatosDoctoEmail {
public:
    TBrlDatosDoctoEmail() = default;

    int DoctoId = 0;
    std::string TipoDocto;
    int ConceptoId = 0;
    int DestinatarioId = 0;
    std::string NombreDestinatario;
    TDateTime Fecha;
    bool Enviado = false;
    bool Cancelado = false;
    std::string DescTipoDocto;
    std::string ClaveCuerpoEmail;
    std::string ModFact;
    bool EsCfd = false;
    bool CfdEnvioEspecial = false;
    bool CfdiCertificado = false;
    std::string CfdXml;
    std::string ClaveTipoDoctoFmto;
    std::string ClaveDerechoModifEmail;
    std::string ClaveDerechoModifForma;
    std::string NombreElemento;
    bool DoctosRelacionadosCertificados = false;
    bool PermitirCertificar = false;
    std::string MensajeNoPermitirCert;

    const std::string& Folio() const { return FFolio; }
    // Also sets FolioSj, the display form.
    void SetFolio(const std::string& Value);
    const std::string& FolioSj() const { return FFolioSj; }

    // The preferences joined by "," (no blanks); writing splits at every ",".
    std::string StrDefaultsFmtos() const;
    void SetStrDefaultsFmtos(const std::string& Value);
    std::vector<std::string>& LstDefaultsFmtos() { return FLstDefaultsFmtos; }
    const std::vector<std::string>& LstDefaultsFmtos() const { return FLstDefaultsFmtos; }
    // The value under ClaveTipoDoctoFmto; writing with an empty key does nothing.
    std::string DefaultFmtosTipo() const;
    void SetDefaultFmtosTipo(const std::string& Value);

    // One address per line, each followed by a line break.
    std::string Email() const;
    void SetEmail(const std::string& Value);
    const std::vector<std::string>& ListaEmails() const { return FListaEmails; }

private:
    std::string FFolio, FFolioSj;
    std::vector<std::string> FLstDefaultsFmtos;
    std::vector<std::string> FListaEmails;
};

}  // namespace brl
