/*
 * Loads an X.509 certificate from a file or Base64 text, with its private key and chain when the
 * source is a PKCS#12 (PFX) container, and answers its data. Each load starts with Limpia and sets
 * FLoaded once everything has been read, so a failed load leaves the object empty, not holding the
 * earlier certificate. Loads report failure through their result and two texts, whereas the
 * getters raise if nothing is loaded. FPassword opens a container and also protects the one
 * written by CertToBase64Pfx, so it must be set before either.
 */
#include "common/CertX509Brl.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr const char* kNoImportado = "No fue posible importar el certificado.";
constexpr const char* kNoEncontrado = "No fue posible importar el certificado.\r\nNo se encontró el archivo del certificado.";
constexpr const char* kErrorBase64 = "Se presentó un error al cargar el certificado desde Base64.";

// Reads the whole file; throws std::runtime_error with the system's reason.
crypto::Bytes LeeArchivo(const std::string& aArchivo) {
    std::ifstream in(aArchivo, std::ios::binary);
    if (!in) throw std::runtime_error("No se puede abrir el archivo \"" + aArchivo + "\": " + std::strerror(errno));
    // Stream-buffer iterators copy the bytes as they are; formatted reading would skip those that
    // look like white space.
    crypto::Bytes datos((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("No se puede leer el archivo \"" + aArchivo + "\"");
    return datos;
}

// The file's bytes, or false with the not-found texts.
bool LeeArchivoCert(const std::string& aArchivo, crypto::Bytes& ADatos, std::string& DescError,
                    std::string& TextoExcepcion) {
    try {
        ADatos = LeeArchivo(aArchivo);
        return true;
    } catch (const std::exception& e) {
        // Any failure to open the file gets the not-found text; the system's own reason, for
        // instance a lack of permission, is in TextoExcepcion.
        DescError = kNoEncontrado;
        TextoExcepcion = e.what();
        return false;
    }
}

// Keeps the date and drops the time of day, so a validity limit of 18:30 is answered as that day
// alone.
TDateTime Dia(const crypto::UtcTime& t) { return TDateTime::FromDate(t.Year, t.Month, t.Day); }

}  // namespace

// Key and chain are reset too, or a plain certificate loaded after a PFX would keep the other
// one's private key. FPassword is left alone because the load that follows may need it.
void TbrlCertX509::Limpia(std::string& DescError, std::string& TextoExcepcion) {
    DescError.clear();
    TextoExcepcion.clear();
    FLoaded = false;
    FCert = crypto::X509Cert();
    FPrivateKey = crypto::PKey();
    FChain.clear();
}

// The members are assigned after the code is checked, so a container that cannot be opened changes
// none of them. Format and password failures add a line to the general text; other codes show up
// just as the number in TextoExcepcion.
bool TbrlCertX509::CargaPfx(const crypto::Bytes& ADatos, std::string& DescError, std::string& TextoExcepcion) {
    crypto::Pkcs12Contents c = crypto::ReadPkcs12(ADatos, FPassword);
    if (c.Code != crypto::kPkcs12Ok) {
        DescError = kNoImportado;
        if (c.Code == crypto::kPkcs12InvalidFormat)
            DescError += "\r\nEl archivo del certificado tiene un formato incorrecto.";
        else if (c.Code == crypto::kPkcs12WrongPassword)
            DescError += "\r\nLa contraseña está incorrecta.";
        TextoExcepcion = "Error: " + std::to_string(c.Code);
        return false;
    }
    FCert = c.Cert;
    FPrivateKey = c.Key;
    FChain = c.Chain;
    FLoaded = true;
    return true;
}

bool TbrlCertX509::LoadFromPfx(const std::string& aArchivo, std::string& DescError, std::string& TextoExcepcion) {
    Limpia(DescError, TextoExcepcion);
    crypto::Bytes datos;
    // The && stops at a file that cannot be read, which keeps the not-found texts from being
    // replaced by a format error.
    return LeeArchivoCert(aArchivo, datos, DescError, TextoExcepcion) && CargaPfx(datos, DescError, TextoExcepcion);
}

bool TbrlCertX509::LoadFromBase64Pfx(const std::string& aCertBase64, std::string& DescError,
                                     std::string& TextoExcepcion) {
    Limpia(DescError, TextoExcepcion);
    crypto::Bytes datos;
    // Covers the decoding alone: bad Base64 gets its own text, while bytes that decode but are no
    // valid container get the texts of CargaPfx.
    try {
        datos = crypto::Base64Decode(aCertBase64);
    } catch (const std::exception& e) {
        DescError = kErrorBase64;
        TextoExcepcion = e.what();
        return false;
    }
    return CargaPfx(datos, DescError, TextoExcepcion);
}

// Takes a bare certificate in DER form, so no private key or chain results.
bool TbrlCertX509::LoadFromBase64(const std::string& aCertBase64, std::string& DescError,
                                  std::string& TextoExcepcion) {
    Limpia(DescError, TextoExcepcion);
    try {
        std::string limpio;
        // White space is removed before decoding, so text wrapped in lines is accepted: "MI\r\nIC"
        // is decoded as "MIIC".
        for (char c : aCertBase64)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') limpio += c;
        FCert = crypto::X509Cert::FromDer(crypto::Base64Decode(limpio));
        FLoaded = true;
        return true;
    } catch (const std::exception& e) {
        FCert = crypto::X509Cert();
        DescError = kErrorBase64;
        TextoExcepcion = e.what();
        return false;
    }
}

bool TbrlCertX509::LoadFromCer(const std::string& aArchivo, std::string& DescError, std::string& TextoExcepcion) {
    Limpia(DescError, TextoExcepcion);
    crypto::Bytes datos;
    if (!LeeArchivoCert(aArchivo, datos, DescError, TextoExcepcion)) return false;
    try {
        FCert = crypto::X509Cert::Parse(datos);
        FLoaded = true;
        return true;
    } catch (const std::exception& e) {
        // FLoaded is still false from Limpia; the certificate is emptied as well so that both
        // agree.
        FCert = crypto::X509Cert();
        DescError = kNoImportado;
        TextoExcepcion = e.what();
        return false;
    }
}

// Called first by the getters and exports, so an empty certificate is not read as if it held data.
void TbrlCertX509::VerificaCargado() const {
    if (!FLoaded)
        throw TbrlException("Error en TbrlCertX509: El certificado no está cargado aún.", 0, "TbrlCertX509", "", "");
}

std::string TbrlCertX509::GetSerialNumber() const {
    VerificaCargado();
    // The serial's bytes are read as characters, not as a number or hexadecimal: bytes 33 30 31
    // (hex) give "301".
    return os::AnsiToUtf8(crypto::ByteView(FCert.SerialBytes()).ToString());
}

std::string TbrlCertX509::GetSubjectName() const {
    VerificaCargado();
    // CN is the common name in the subject; the issuer getters read the same way from the other
    // name, with O for the organisation.
    return FCert.SubjectAttribute("CN");
}

std::string TbrlCertX509::GetIssuerName() const {
    VerificaCargado();
    return FCert.IssuerAttribute("CN");
}

std::string TbrlCertX509::GetIssuerOrg() const {
    VerificaCargado();
    return FCert.IssuerAttribute("O");
}

TDateTime TbrlCertX509::GetValidFrom() const {
    VerificaCargado();
    return Dia(FCert.NotBefore());
}

TDateTime TbrlCertX509::GetValidTo() const {
    VerificaCargado();
    return Dia(FCert.NotAfter());
}

std::string TbrlCertX509::CertToBase64() const {
    VerificaCargado();
    return crypto::Base64Encode(FCert.Der());
}

std::string TbrlCertX509::CertToBase64Pfx() const {
    VerificaCargado();
    // A new container is built from the loaded parts with the current FPassword, so its text need
    // not equal the one that was loaded.
    return crypto::Base64Encode(crypto::WritePkcs12(FCert, FPrivateKey, FChain, FPassword));
}

}  // namespace brl
