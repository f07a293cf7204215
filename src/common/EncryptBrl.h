#pragma once
// Ciphers of the passwords the system stores, the password hash of external users, and
// the two stream conversions shared by the e-mail and HTTPS code.
//
// Text to bytes: one byte per 16-bit character, the low 8 bits of its code; bytes to
// text: one character per byte, of the same code. Base64: standard alphabet, "=" padding,
// one line. Stored formats:
//   Encripta       Base64(8-byte vector + Blowfish-CBC cipher text, PKCS#5 padding)
//   EncriptaValor  Base64(16-byte vector + AES-256-CBC cipher text, PKCS#5 padding),
//                  key = SHA-256(bytes of key text 2 + bytes of key text 1)
//   GeneraHashContrasena  bcrypt "$2a$10$" + 22 salt + 31 digest characters
// The key texts are settings (SecretosBrl.h); callers pass the ones they use.
#include <istream>
#include <string>
#include <string_view>

#include "platform/crypto/CryptoBase.h"

namespace brl {

// Raises brl::crypto::CryptoError when the key is empty or too long.
std::string Encripta(const std::string& ATexto, const std::string& ALlave);
// Raises brl::crypto::CryptoError on malformed input (bad Base64, too short, bad
// padding: another key or a damaged text).
std::string Desencripta(const std::string& ATexto, const std::string& ALlave);

struct TbrlLlaveValor {
    crypto::Bytes Llave;          // 32 bytes, AES-256
    crypto::Bytes VectorInicial;  // 16 fresh random bytes
};
TbrlLlaveValor CreaLlaveValor(const std::string& ALlave1, const std::string& ALlave2);

// Never raise: on failure AResultado stays empty and AError is "Encryption error: " or
// "Decryption error: " followed by the failure's message.
void EncriptaValor(const std::string& AValor, const std::string& ALlave1, const std::string& ALlave2,
                   std::string& AResultado, std::string& AError);
void DesencriptaValor(const std::string& AValor, const std::string& ALlave1, const std::string& ALlave2,
                      std::string& AResultado, std::string& AError);

// bcrypt "$2a$", cost 10, fresh 16-byte salt, the password's UTF-8 bytes.
std::string GeneraHashContrasena(const std::string& APassword);
// Accepts hashes of the variants "$2a$" (60 characters) and "$2$" (59 characters);
// false for a wrong password, any other text or any failure. Never raises.
bool VerificaContrasena(const std::string& APassword, const std::string& AHash);

// The whole stream from position 0 (left at its end), as bytes.
std::string LeeStreamCompleto(std::istream& AStream);
// The whole stream from position 0 (left at its end), Base64 in one line.
std::string StreamABase64(std::istream& AStream);
std::string StreamABase64(std::string_view ABytes);
// The whole stream from position 0 decoded as UTF-8 (invalid bytes become U+FFFD).
std::string StreamATexto(std::istream& AStream);
std::string StreamATexto(std::string_view ABytes);

}  // namespace brl
