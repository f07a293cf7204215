/*
 * Holds a company's certificate and RSA private key, keeps the key enciphered in the registry, and
 * makes and checks seals with the pair. Certificate and private key share one slot,
 * FRsaKeyMaterial, with FMaterialPrivado telling which kind it holds, so the order of loading
 * decides whether the object can sign or just verify. LoadKeys and AceptaLlavesImportadas prove
 * that the two belong together by signing a fixed text with the private key and checking it with
 * the certificate's public key. They then put the private key back and set FKeysLoaded, which
 * GetAsString requires.
 */
#include "cfdi/documents/CertificadoBrl.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "platform/crypto/Cipher.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr const char* kValorPrvKey = "prvkey";
// Any short constant text serves: signed and checked to tell whether key and
// certificate belong together.
constexpr const char* kTextoPrueba = "Prueba de llaves del certificado";

// Guards gLlave. It is not recursive, so code that holds it must not call the three functions
// below that lock it.
std::mutex gMutexLlave;
// Empty until SetLlavePrvKeyConfig is called; while empty, the environment variables or the
// defaults apply.
std::optional<TbrlLlavePrvKeyConfig> gLlave;

// Turns exactly 16 hexadecimal digits into 8 bytes, two digits per byte: "0A" becomes 10 and "FF"
// becomes 255. An unset variable arrives as null and gives nullopt, like a wrong length.
std::optional<crypto::Bytes> BytesHex(const char* texto) {
    if (!texto) return std::nullopt;
    std::string t(texto);
    if (t.size() != 16) return std::nullopt;
    crypto::Bytes r;
    for (size_t i = 0; i < t.size(); i += 2) {
        char* fin = nullptr;
        std::string par = t.substr(i, 2);
        long v = std::strtol(par.c_str(), &fin, 16);
        // strtol stops at the first character it cannot use, so "1G" ends one position early and
        // the whole text is refused.
        if (fin != par.c_str() + 2) return std::nullopt;
        r.push_back(static_cast<std::uint8_t>(v));
    }
    return r;
}

// Saving and loading both build the path here; the upper case lets a short name typed in another
// case reach the same stored key.
std::string LlaveRegistro(const std::string& NombreCortoEmpresa) {
    return "\\DatosEmpresa\\" + os::ToUpperText(NombreCortoEmpresa);
}

// UTF-16 goes out low byte first and without a byte order mark: "A" (U+0041) gives 41 00. Signing
// and checking must use the same encoding, since the signature covers these bytes and not the
// text.
crypto::Bytes BytesDe(const std::string& Texto, TbrlCodificacionSello AEncoding) {
    if (AEncoding == TbrlCodificacionSello::UTF8) return crypto::ToBytes(Texto);
    std::u16string u = os::Utf8ToUtf16(Texto);
    crypto::Bytes r;
    r.reserve(u.size() * 2);
    for (char16_t c : u) {
        r.push_back(static_cast<std::uint8_t>(c & 0xFF));
        r.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return r;
}

// Drops the time of day, so validity dates compare as whole days.
TDateTime Dia(const crypto::UtcTime& t) { return TDateTime::FromDate(t.Year, t.Month, t.Day); }

// SavePrivateKey and LoadKeys share this specification; changing it makes the keys already stored
// unreadable.
crypto::CipherSpec Blowfish() { return {crypto::CipherAlg::Blowfish, crypto::CipherMode::CBC, true}; }

}  // namespace

// The result must stay the same between releases, because keys saved under the defaults can be
// deciphered with no other pair.
TbrlLlavePrvKeyConfig LlavePrvKeyPredeterminada() {
    TbrlLlavePrvKeyConfig c;
    for (int i = 0; i < 8; ++i) {
        c.Llave.push_back(static_cast<std::uint8_t>((i * 37 + 101) % 256));
        c.Vector.push_back(static_cast<std::uint8_t>((i * 59 + 17) % 256));
    }
    return c;
}

// A pair given to SetLlavePrvKeyConfig wins as a whole. Otherwise each environment variable
// replaces its own half independently, and a malformed one leaves the default for that half
// without an error. The caller gets a copy, so it can use it after the lock is released.
TbrlLlavePrvKeyConfig LlavePrvKeyConfig() {
    std::lock_guard<std::mutex> lock(gMutexLlave);
    if (gLlave) return *gLlave;
    TbrlLlavePrvKeyConfig c = LlavePrvKeyPredeterminada();
    if (auto llave = BytesHex(std::getenv(kVariableLlavePrvKey))) c.Llave = *llave;
    if (auto vector = BytesHex(std::getenv(kVariableVectorPrvKey))) c.Vector = *vector;
    return c;
}

// Affects later saves and loads only; a key already in the registry still needs the pair it was
// enciphered with.
void SetLlavePrvKeyConfig(const TbrlLlavePrvKeyConfig& AConfig) {
    std::lock_guard<std::mutex> lock(gMutexLlave);
    gLlave = AConfig;
}

void RestableceLlavePrvKeyConfig() {
    std::lock_guard<std::mutex> lock(gMutexLlave);
    gLlave.reset();
}

TbrlCertificado::TbrlCertificado() = default;

void TbrlCertificado::SetMetodoDigestion(const std::string& Value) {
    if (Value != "MD5" && Value != "SHA1" && Value != "SHA256")
        throw std::runtime_error("Error en TbrlCertificado: Método de digestión incorrecto.");
    FMetodoDigestion = Value;
}

// SHA1 is the fall-through, which is sound because SetMetodoDigestion admits just the three names.
// A new method must be added in both places.
crypto::DigestAlg TbrlCertificado::Algoritmo() const {
    if (FMetodoDigestion == "MD5") return crypto::DigestAlg::MD5;
    if (FMetodoDigestion == "SHA256") return crypto::DigestAlg::SHA256;
    return crypto::DigestAlg::SHA1;
}

// FCert and FBase64 stay as they are, so the certificate's data remains available while the slot
// holds the private key.
void TbrlCertificado::TomaLlavePrivada(const crypto::PKey& ALlave) {
    FRsaKeyMaterial = ALlave;
    FMaterialPrivado = true;
}

// Overwrites a loaded private key with the certificate's public key, so signing is refused
// afterwards. When importing files, the certificate must therefore come first and the private key
// second.
void TbrlCertificado::TomaCertificado(const crypto::X509Cert& ACert) {
    FCert = ACert;
    FRsaKeyMaterial = FCert.PublicKey();
    FMaterialPrivado = false;
    FBase64 = crypto::Base64Encode(FCert.Der());
}

bool TbrlCertificado::ImportCert(const std::string& FileName) {
    std::ifstream f(FileName, std::ios::binary);
    if (!f) return false;
    std::string datos((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    try {
        // Parsing into a local first keeps the previous certificate in place when the file is not
        // a valid one.
        crypto::X509Cert c = crypto::X509Cert::Parse(datos);
        TomaCertificado(c);
        return !FRsaKeyMaterial.IsNull();
    } catch (const crypto::CryptoError&) {
        return false;
    }
}

bool TbrlCertificado::ImportPrivateKey(const std::string& FileName, const std::string& Password,
                                       std::string& MsgErr) {
    std::error_code ec;
    std::uintmax_t tamano = std::filesystem::file_size(FileName, ec);
    std::ifstream f;
    if (!ec) f.open(FileName, std::ios::binary);
    if (ec || !f) {
        MsgErr = "No se pudo leer el archivo de la llave privada.";
        return false;
    }
    // The size is checked before anything is read: 3000 bytes pass, 3001 are reported as a bad
    // format.
    if (tamano > kTamanoMaximoLlave) {
        MsgErr = "El formato de la llave privada está incorrecto.";
        return false;
    }
    std::string datos((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    crypto::Pkcs8Result r = crypto::ReadEncryptedPkcs8(datos, Password);
    if (r.Code == crypto::kPkcs8WrongPassword) {
        MsgErr = "La contraseña de la llave privada está incorrecta.";
        return false;
    }
    if (r.Code == crypto::kPkcs8Malformed) {
        MsgErr = "El formato de la llave privada está incorrecto.";
        return false;
    }
    if (r.Code != crypto::kPkcs8Ok) {
        MsgErr = "Error #" + std::to_string(r.Code) + " al importar la llave privada.";
        return false;
    }
    // State changes only from here on, so each failure above leaves the earlier key untouched.
    // FPrivateKey keeps the deciphered DER for SavePrivateKey, while FRsaKeyMaterial is what
    // signs.
    MsgErr.clear();
    FPrivateKey = crypto::ToString(r.Key.PrivateKeyDer());
    TomaLlavePrivada(r.Key);
    return true;
}

void TbrlCertificado::SavePrivateKey(const std::string& NombreCortoEmpresa) {
    if (!FRegistryConfig) throw std::runtime_error("Error en TbrlCertificado: No se ha asignado el registro.");
    const std::string llave = LlaveRegistro(NombreCortoEmpresa);
    // The old value goes first, so calling this after ClearPrivateKey simply removes the stored
    // key.
    if (FRegistryConfig->OpenKey(llave, false)) FRegistryConfig->DeleteValue(kValorPrvKey);
    if (FPrivateKey.empty()) return;
    TbrlLlavePrvKeyConfig c = LlavePrvKeyConfig();
    crypto::Bytes cifrado = crypto::Encrypt(Blowfish(), c.Llave, c.Vector, FPrivateKey);
    FPrivateKeyStream.assign(cifrado.begin(), cifrado.end());
    if (!FRegistryConfig->OpenKey(llave, true))
        throw std::runtime_error("Error en TbrlCertificado: No se pudo crear la llave " + llave + ".");
    FRegistryConfig->WriteStream(kValorPrvKey, FPrivateKeyStream, true);
}

int TbrlCertificado::LoadKeys(const std::string& NombreCortoEmpresa) {
    FKeysLoaded = false;
    FPrivateKeyStream.clear();
    try {
        if (FRegistryConfig && FRegistryConfig->OpenKey(LlaveRegistro(NombreCortoEmpresa), false))
            FRegistryConfig->ReadStream(kValorPrvKey, FPrivateKeyStream);
    } catch (const std::exception&) {
        // A registry that fails to read counts as nothing stored and ends in result 1.
        FPrivateKeyStream.clear();
    }
    if (FPrivateKeyStream.empty() || !FDatosEmpresa || FDatosEmpresa->CertificadoSellos().empty()) return 1;
    try {
        TbrlLlavePrvKeyConfig c = LlavePrvKeyConfig();
        crypto::Bytes claro = crypto::Decrypt(Blowfish(), c.Llave, c.Vector, FPrivateKeyStream);
        FPrivateKey = crypto::ToString(claro);
        crypto::PKey privada = crypto::PKey::FromPrivateKey(claro);
        TomaLlavePrivada(privada);
        // The signature must be made before TomaCertificado, which replaces the private key in the
        // slot with the public one; the local copy in privada survives that.
        std::string sello = GeneraSello(kTextoPrueba);
        TomaCertificado(crypto::X509Cert::Parse(crypto::ByteView(FDatosEmpresa->CertificadoSellos())));
        // On a mismatch the slot keeps the public key, so GeneraSello refuses to sign with the
        // rejected key.
        if (VerificaSello(kTextoPrueba, sello) != 0) return 2;
        FKeysLoaded = true;
        // Puts the private key back so that the object can sign; FCert and FBase64 stay from the
        // certificate.
        TomaLlavePrivada(privada);
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

bool TbrlCertificado::AceptaLlavesImportadas(std::string& MsgErr) {
    FKeysLoaded = false;
    if (FCert.IsNull() || !FMaterialPrivado) {
        MsgErr = "No se han importado el certificado y la llave privada.";
        return false;
    }
    try {
        crypto::PKey privada = FRsaKeyMaterial;
        std::string sello = GeneraSello(kTextoPrueba);
        // Swaps just the key, for the length of the check. VerificaSello reports a failed check as
        // 2 instead of throwing, so the private key is restored before the result is looked at.
        FRsaKeyMaterial = FCert.PublicKey();
        bool concuerdan = VerificaSello(kTextoPrueba, sello) == 0;
        FRsaKeyMaterial = privada;
        if (!concuerdan) {
            MsgErr = "La llave privada no corresponde al certificado.";
            return false;
        }
    } catch (const std::exception& e) {
        MsgErr = e.what();
        return false;
    }
    MsgErr.clear();
    FKeysLoaded = true;
    return true;
}

// Tests FPrivateKey and not the signing slot, so after ClearPrivateKey the stream comes out empty
// even if the object can still sign.
void TbrlCertificado::SaveCertToStream(std::vector<std::uint8_t>& Stream) const {
    Stream.clear();
    if (FPrivateKey.empty() || FCert.IsNull()) return;
    crypto::Bytes der = FCert.Der();
    Stream.assign(der.begin(), der.end());
}

void TbrlCertificado::SetLLavePublica(const crypto::X509Cert& aCertX509) { TomaCertificado(aCertX509); }

// FKeysLoaded is the gate, not FBase64, which is already filled by a certificate whose key has not
// been matched. AceptaLlavesImportadas opens it as well as LoadKeys.
std::string TbrlCertificado::GetAsString() const {
    if (!FKeysLoaded) throw std::runtime_error("Error en TbrlCertificado: No se ha cargado aún el certificado.");
    return FBase64;
}

// Each serial byte is taken as a character: bytes 30 31 in hexadecimal read as "01", not as a
// number.
std::string TbrlCertificado::SerialNumber() const { return os::AnsiToUtf8(crypto::ToString(FCert.SerialBytes())); }
std::string TbrlCertificado::SubjectName() const { return FCert.SubjectAttribute("CN"); }
std::string TbrlCertificado::IssuerName() const { return FCert.IssuerAttribute("CN"); }
std::string TbrlCertificado::IssuerOrg() const { return FCert.IssuerAttribute("O"); }
TDateTime TbrlCertificado::ValidFrom() const { return Dia(FCert.NotBefore()); }
TDateTime TbrlCertificado::ValidTo() const { return Dia(FCert.NotAfter()); }

std::string TbrlCertificado::GeneraSello(const std::string& Texto, TbrlCodificacionSello AEncoding) const {
    // The slot may hold a public key, which cannot sign, so being non-null is not enough.
    if (FRsaKeyMaterial.IsNull() || !FMaterialPrivado)
        throw crypto::CryptoError("Error en TbrlCertificado: No se ha cargado la llave privada.");
    return crypto::Base64Encode(crypto::RsaSign(FRsaKeyMaterial, Algoritmo(), BytesDe(Texto, AEncoding)));
}

int TbrlCertificado::VerificaSello(const std::string& Texto, const std::string& Sello,
                                   TbrlCodificacionSello AEncoding) const {
    // Decoded outside the try so that a malformed Sello reaches the caller as an exception instead
    // of being folded into result 2.
    crypto::Bytes firma = crypto::Base64Decode(Sello);
    try {
        if (FRsaKeyMaterial.IsNull()) return 2;
        return crypto::RsaVerify(FRsaKeyMaterial, Algoritmo(), BytesDe(Texto, AEncoding), firma) ? 0 : 1;
    } catch (const std::exception&) {
        return 2;
    }
}

bool TbrlCertificado::LlavesConcuerdan() const {
    try {
        std::string sello = GeneraSello(kTextoPrueba, TbrlCodificacionSello::UTF16);
        return VerificaSello(kTextoPrueba, sello, TbrlCodificacionSello::UTF16) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// The length follows the chosen method: 32 characters for MD5, 40 for SHA1 and 64 for SHA256.
std::string TbrlCertificado::GeneraDigestion(const std::string& Texto) const {
    return crypto::HexUpper(crypto::Digest(Algoritmo(), Texto));
}

}  // namespace brl
