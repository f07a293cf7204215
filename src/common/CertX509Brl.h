#pragma once
// One X.509 certificate loaded from a certificate file (DER, PEM or Base64 text), from
// Base64 text, or from a PKCS#12 (PFX) file or Base64 text protected by Password. A
// certificate from PKCS#12 keeps its private key and chain, so it can serve as the
// HTTPS client's certificate.
#include <string>

#include "platform/crypto/X509.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlCertX509 {
public:
    TbrlCertX509() = default;

    const crypto::X509Cert& Cert() const { return FCert; }
    bool Loaded() const { return FLoaded; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value; }
    // The private key and chain that came with a PKCS#12 file (null and empty otherwise).
    const crypto::PKey& PrivateKey() const { return FPrivateKey; }
    const std::vector<crypto::X509Cert>& Chain() const { return FChain; }

    // Each loader clears both texts and Loaded first; true on success. DescError is a
    // message for the user, TextoExcepcion the technical detail.
    bool LoadFromPfx(const std::string& aArchivo, std::string& DescError, std::string& TextoExcepcion);
    bool LoadFromBase64Pfx(const std::string& aCertBase64, std::string& DescError, std::string& TextoExcepcion);
    bool LoadFromBase64(const std::string& aCertBase64, std::string& DescError, std::string& TextoExcepcion);
    bool LoadFromCer(const std::string& aArchivo, std::string& DescError, std::string& TextoExcepcion);

    // Getters and exports raise TbrlException "Error en TbrlCertX509: El certificado no
    // está cargado aún." when nothing is loaded.
    // The serial number's bytes read as ANSI text (the tax authority's certificate number).
    std::string GetSerialNumber() const;
    std::string GetSubjectName() const;  // subject's common name
    std::string GetIssuerName() const;   // issuer's common name
    std::string GetIssuerOrg() const;    // issuer's organisation
    // Start and end of validity (UTC), truncated to the day.
    TDateTime GetValidFrom() const;
    TDateTime GetValidTo() const;
    // DER in Base64, one line.
    std::string CertToBase64() const;
    // PKCS#12 protected with Password (with the private key when there is one), Base64.
    std::string CertToBase64Pfx() const;

private:
    void Limpia(std::string& DescError, std::string& TextoExcepcion);
    bool CargaPfx(const crypto::Bytes& ADatos, std::string& DescError, std::string& TextoExcepcion);
    void VerificaCargado() const;

    crypto::X509Cert FCert;
    bool FLoaded = false;
    std::string FPassword;
    crypto::PKey FPrivateKey;
    std::vector<crypto::X509Cert> FChain;
};

}  // namespace brl
