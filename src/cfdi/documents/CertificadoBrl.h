#pragma once
// The issuing company's certificate for seals and its RSA private key: the certificate
// number and text a CFDI carries, and the seal (RSA PKCS#1 v1.5 signature of the
// original string, Base64 in one line) made and checked with the chosen digest.
//
// The private key is kept in the settings registry under "\DatosEmpresa\" + the
// company's short name in upper case, binary value "prvkey", enciphered with Blowfish
// (CBC, PKCS#5 padding). Key and vector are a setting (TbrlLlavePrvKeyConfig).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/X509.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlRegistry;
class TbrlDatosEmpresa;

// Blowfish key and initialisation vector of the stored private keys, 8 bytes each.
// The environment variables BRL_LLAVE_PRVKEY and BRL_VECTOR_PRVKEY (16 hexadecimal
// digits each) replace the defaults; SetLlavePrvKeyConfig replaces both. These values
// are never written to logs or messages.
struct TbrlLlavePrvKeyConfig {
    crypto::Bytes Llave;
    crypto::Bytes Vector;
};
inline constexpr const char* kVariableLlavePrvKey = "BRL_LLAVE_PRVKEY";
inline constexpr const char* kVariableVectorPrvKey = "BRL_VECTOR_PRVKEY";
// The values the stored keys were made with.
TbrlLlavePrvKeyConfig LlavePrvKeyPredeterminada();
TbrlLlavePrvKeyConfig LlavePrvKeyConfig();
void SetLlavePrvKeyConfig(const TbrlLlavePrvKeyConfig& AConfig);
void RestableceLlavePrvKeyConfig();

enum class TbrlCodificacionSello { UTF8, UTF16 };

class TbrlCertificado {
public:
    // Largest private-key file that ImportPrivateKey reads.
    static constexpr std::uintmax_t kTamanoMaximoLlave = 3000;

    TbrlCertificado();

    TbrlRegistry* RegistryConfig() const { return FRegistryConfig; }
    void SetRegistryConfig(TbrlRegistry* Value) { FRegistryConfig = Value; }
    TbrlDatosEmpresa* DatosEmpresa() const { return FDatosEmpresa; }
    void SetDatosEmpresa(TbrlDatosEmpresa* Value) { FDatosEmpresa = Value; }

    // The decrypted key (unencrypted PKCS#8 DER), one byte per character.
    const std::string& PrivateKey() const { return FPrivateKey; }
    const crypto::X509Cert& Cert() const { return FCert; }
    bool KeysLoaded() const { return FKeysLoaded; }

    // "MD5", "SHA1" (the default) or "SHA256"; any other text raises std::runtime_error
    // "Error en TbrlCertificado: Método de digestión incorrecto.".
    const std::string& MetodoDigestion() const { return FMetodoDigestion; }
    void SetMetodoDigestion(const std::string& Value);

    // A certificate file (DER or PEM); false when it cannot be read or parsed.
    bool ImportCert(const std::string& FileName);
    // A password-protected PKCS#8 key file; false with the reason in MsgErr.
    bool ImportPrivateKey(const std::string& FileName, const std::string& Password, std::string& MsgErr);
    void ClearPrivateKey() { FPrivateKey.clear(); }
    void SavePrivateKey(const std::string& NombreCortoEmpresa);
    // After ImportCert and ImportPrivateKey: true, and the pair counts as loaded, when the
    // key signs what the certificate checks; false with the reason in MsgErr otherwise.
    bool AceptaLlavesImportadas(std::string& MsgErr);
    // 0: stored key and the company's certificate loaded and matching; 1: nothing stored,
    // no certificate, or a failure; 2: the key belongs to another certificate.
    int LoadKeys(const std::string& NombreCortoEmpresa);
    // The certificate's DER when a private key is held; empty otherwise.
    void SaveCertToStream(std::vector<std::uint8_t>& Stream) const;
    void SetLLavePublica(const crypto::X509Cert& aCertX509);

    // The certificate in Base64 (the CFDI's Certificado); raises std::runtime_error
    // "Error en TbrlCertificado: No se ha cargado aún el certificado." until LoadKeys
    // has loaded a matching pair.
    std::string GetAsString() const;
    // The serial number's bytes read as ANSI text (the CFDI's NoCertificado).
    std::string SerialNumber() const;
    std::string SubjectName() const;
    std::string IssuerName() const;
    std::string IssuerOrg() const;
    TDateTime ValidFrom() const;
    TDateTime ValidTo() const;

    // Seal of the text's UTF-8 (or UTF-16LE) bytes with the current digest and the
    // loaded private key; the crypto layer's error when no private key is loaded.
    std::string GeneraSello(const std::string& Texto,
                            TbrlCodificacionSello AEncoding = TbrlCodificacionSello::UTF8) const;
    // 0 valid, 1 not a signature of Texto, 2 the check itself failed. A Sello that is not
    // Base64 raises crypto::CryptoError.
    int VerificaSello(const std::string& Texto, const std::string& Sello,
                      TbrlCodificacionSello AEncoding = TbrlCodificacionSello::UTF8) const;
    bool LlavesConcuerdan() const;
    // Digest of the text's UTF-8 bytes, upper-case hexadecimal.
    std::string GeneraDigestion(const std::string& Texto) const;

private:
    crypto::DigestAlg Algoritmo() const;
    void TomaCertificado(const crypto::X509Cert& ACert);
    void TomaLlavePrivada(const crypto::PKey& ALlave);

    TbrlRegistry* FRegistryConfig = nullptr;
    TbrlDatosEmpresa* FDatosEmpresa = nullptr;
    std::string FPrivateKey;
    crypto::X509Cert FCert;
    bool FKeysLoaded = false;
    // The key that signs (a private key) or checks (the certificate's public key).
    crypto::PKey FRsaKeyMaterial;
    bool FMaterialPrivado = false;  // FRsaKeyMaterial is a private key
    std::vector<std::uint8_t> FPrivateKeyStream;
    std::string FBase64;
    std::string FMetodoDigestion = "SHA1";
};

}  // namespace brl
