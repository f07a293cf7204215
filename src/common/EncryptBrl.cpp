/*
 * Encrypts texts for storage and decrypts them again, hashes and checks passwords, and converts
 * streams to Base64 or text. Each encryption draws a new random vector and puts it in front of the
 * cipher text, so decryption needs only the stored text and the key texts. Encripta and
 * Desencripta let failures out as exceptions, while EncriptaValor and DesencriptaValor turn them
 * into an error text.
 */
#include "common/EncryptBrl.h"

#include <iterator>
#include <sstream>

#include "platform/crypto/Bcrypt.h"
#include "platform/crypto/Cipher.h"
#include "platform/crypto/Digest.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// The block size of Blowfish, hence the length of its CBC vector; Desencripta splits the stored
// bytes at this point, so both directions must agree on it.
constexpr std::size_t kVectorBlowfish = 8;
constexpr std::size_t kVectorAes = 16;
constexpr unsigned kCostoHash = 10;

// One byte per 16-bit character: the low 8 bits of its code.
std::string TextoABytes(std::string_view ATexto) {
    std::string out;
    // For example, U+00F1 gives the byte F1, while U+20AC gives AC, which BytesATexto reads back
    // as U+00AC.
    for (char16_t c : os::Utf8ToUtf16(ATexto)) out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

std::string BytesATexto(const crypto::Bytes& ABytes) { return os::Latin1ToUtf8(crypto::ByteView(ABytes).ToString()); }

crypto::Bytes Concatena(const crypto::Bytes& a, const crypto::Bytes& b) {
    crypto::Bytes r(a);
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

const crypto::CipherSpec kBlowfishCbc{crypto::CipherAlg::Blowfish, crypto::CipherMode::CBC, true};
const crypto::CipherSpec kAesCbc{crypto::CipherAlg::AES, crypto::CipherMode::CBC, true};

}  // namespace

std::string LeeStreamCompleto(std::istream& AStream) {
    // A stream already read to its end may carry the fail bit, and seekg does not move while that
    // bit is set.
    AStream.clear();
    AStream.seekg(0, std::ios::beg);
    std::ostringstream ss;
    ss << AStream.rdbuf();
    return ss.str();
}

std::string Encripta(const std::string& ATexto, const std::string& ALlave) {
    const std::string llave = TextoABytes(ALlave);
    crypto::Bytes vector = crypto::RandomBytes(kVectorBlowfish);
    crypto::Bytes cifrado = crypto::Encrypt(kBlowfishCbc, llave, vector, TextoABytes(ATexto));
    // A text of 4 characters pads to one block of 8, so 8 + 8 = 16 bytes become 24 Base64
    // characters.
    return crypto::Base64Encode(Concatena(vector, cifrado));
}

std::string Desencripta(const std::string& ATexto, const std::string& ALlave) {
    crypto::Bytes datos = crypto::Base64Decode(ATexto);
    // The ranges below would run past the end of shorter data; exactly 8 bytes pass and leave an
    // empty cipher text.
    if (datos.size() < kVectorBlowfish) throw crypto::CryptoError("The cipher text is too short");
    crypto::Bytes vector(datos.begin(), datos.begin() + kVectorBlowfish);
    crypto::Bytes cifrado(datos.begin() + kVectorBlowfish, datos.end());
    return BytesATexto(crypto::Decrypt(kBlowfishCbc, TextoABytes(ALlave), vector, cifrado));
}

TbrlLlaveValor CreaLlaveValor(const std::string& ALlave1, const std::string& ALlave2) {
    TbrlLlaveValor m;
    // Key text 2 goes first: the other order gives another key, and values already stored would no
    // longer decrypt.
    m.Llave = crypto::Sha256(TextoABytes(ALlave2) + TextoABytes(ALlave1));
    m.VectorInicial = crypto::RandomBytes(kVectorAes);
    return m;
}

void EncriptaValor(const std::string& AValor, const std::string& ALlave1, const std::string& ALlave2,
                   std::string& AResultado, std::string& AError) {
    // AResultado must not be the same string as AValor, because it is emptied before AValor is
    // read.
    AResultado.clear();
    AError.clear();
    try {
        TbrlLlaveValor m = CreaLlaveValor(ALlave1, ALlave2);
        crypto::Bytes cifrado = crypto::Encrypt(kAesCbc, m.Llave, m.VectorInicial, TextoABytes(AValor));
        AResultado = crypto::Base64Encode(Concatena(m.VectorInicial, cifrado));
    } catch (const std::exception& e) {
        AResultado.clear();
        AError = std::string("Encryption error: ") + e.what();
    }
}

void DesencriptaValor(const std::string& AValor, const std::string& ALlave1, const std::string& ALlave2,
                      std::string& AResultado, std::string& AError) {
    AResultado.clear();
    AError.clear();
    try {
        TbrlLlaveValor m = CreaLlaveValor(ALlave1, ALlave2);
        crypto::Bytes datos = crypto::Base64Decode(AValor);
        if (datos.size() < kVectorAes) throw crypto::CryptoError("The cipher text is too short");
        // Replaces the random vector CreaLlaveValor has just drawn with the stored one; only the
        // key is taken from m.
        m.VectorInicial.assign(datos.begin(), datos.begin() + kVectorAes);
        crypto::Bytes cifrado(datos.begin() + kVectorAes, datos.end());
        AResultado = BytesATexto(crypto::Decrypt(kAesCbc, m.Llave, m.VectorInicial, cifrado));
    } catch (const std::exception& e) {
        AResultado.clear();
        AError = std::string("Decryption error: ") + e.what();
    }
}

std::string GeneraHashContrasena(const std::string& APassword) {
    return crypto::BcryptHashNew(APassword, "a", kCostoHash);
}

bool VerificaContrasena(const std::string& APassword, const std::string& AHash) {
    // 60 is 4 for the prefix, 3 for the cost and its "$", 22 of salt and 31 of digest; the prefix
    // "$2$" is one shorter, hence 59.
    const bool variante2a = AHash.rfind("$2a$", 0) == 0 && AHash.size() == 60;
    const bool variante2 = AHash.rfind("$2$", 0) == 0 && AHash.size() == 59;
    if (!variante2a && !variante2) return false;
    return crypto::BcryptVerify(APassword, AHash);
}

std::string StreamABase64(std::istream& AStream) { return StreamABase64(LeeStreamCompleto(AStream)); }

std::string StreamABase64(std::string_view ABytes) { return crypto::Base64Encode(ABytes); }

std::string StreamATexto(std::istream& AStream) { return StreamATexto(LeeStreamCompleto(AStream)); }

std::string StreamATexto(std::string_view ABytes) { return os::CodePointsToUtf8(os::Utf8ToCodePoints(ABytes)); }

}  // namespace brl
