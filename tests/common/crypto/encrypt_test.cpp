// Stored-password ciphers, the password hash and the stream conversions, checked against
// independent implementations (Python's cryptography and bcrypt packages, openssl).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "common/EncryptBrl.h"
#include "common/SecretosBrl.h"
#include "platform/crypto/Cipher.h"
#include "platform/crypto/CryptoBase.h"
#include "platform/os/Encoding.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

namespace brl {
namespace {

using crypto::Base64Decode;
using crypto::Base64Encode;
using crypto::Bytes;
using test::RunProgram;

// Copied once during static initialisation, so what the Secretos test later puts in the
// environment or passes to SetSecretosConfig cannot change the keys the cipher tests use.
const std::string kLlaveCorreo = SecretosPredeterminados().LlaveCorreo;
const std::string kLlave1 = SecretosPredeterminados().LlaveValor1;
const std::string kLlave2 = SecretosPredeterminados().LlaveValor2;

// Runs Python code with arguments; returns its standard output.
std::string Python(const std::string& code, const std::vector<std::string>& args) {
    // With "-c", Python stores "-c" itself in sys.argv[0], so args begin at sys.argv[1], where the
    // scripts below read them.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", code};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. After a
    // failed run the caller still gets whatever was printed, so it must check the size before
    // indexing.
    EXPECT_EQ(RunProgram(argv, &out), 0) << code;
    return out;
}

// An independent Blowfish-CBC with PKCS#5 padding (Python's cryptography package).
// Arguments: the key, then items "dec:<stored Base64>" (prints the plain bytes in hex) or
// "enc:<plain hex>:<vector hex>" (prints the stored Base64), one line each.
const char* kPyBlowfish =
    "import sys, base64, warnings\n"
    "warnings.filterwarnings('ignore')\n"
    "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
    "from cryptography.hazmat.primitives import padding\n"
    "key = sys.argv[1].encode('latin-1')\n"
    "for item in sys.argv[2:]:\n"
    "    op, _, rest = item.partition(':')\n"
    "    if op == 'dec':\n"
    "        raw = base64.b64decode(rest)\n"
    "        d = Cipher(algorithms.Blowfish(key), modes.CBC(raw[:8])).decryptor()\n"
    "        u = padding.PKCS7(64).unpadder()\n"
    "        print((u.update(d.update(raw[8:]) + d.finalize()) + u.finalize()).hex())\n"
    "    else:\n"
    "        plain, iv = [bytes.fromhex(x) for x in rest.split(':')]\n"
    "        p = padding.PKCS7(64).padder()\n"
    "        e = Cipher(algorithms.Blowfish(key), modes.CBC(iv)).encryptor()\n"
    "        data = p.update(plain) + p.finalize()\n"
    "        print(base64.b64encode(iv + e.update(data) + e.finalize()).decode())\n";

// Keeps empty lines but adds none for the final line feed: "\n61\n" gives {"", "61"}. This matters
// because the empty text comes back from Python as an empty hex line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The stored bytes of a text: one byte per 16-bit character.
std::string Latin1Hex(const std::string& utf8) { return crypto::HexUpper(os::Utf8ToLatin1(utf8)); }

TEST(Encripta, StoredFormatIsReadByAnIndependentBlowfish) {
    // Lengths chosen around the 8-byte block: 0, 1, 9 and 16 bytes, then accented letters that
    // take two bytes in UTF-8 but one when stored.
    const std::vector<std::string> textos = {"", "a", "clave1234", "exactamente16 by",
                                             "Contraseña con acentos: áéíóú ÁÉÍÓÚ ü"};
    std::vector<std::string> items;
    for (const auto& texto : textos) {
        std::string cifrado = Encripta(texto, kLlaveCorreo);
        Bytes raw = Base64Decode(cifrado);
        // The vector takes 8 bytes and the padding adds 1 to 8 more: a 16-byte text gives 8 + (16
        // / 8 + 1) * 8 = 32, the empty text 16. The length is counted in Latin-1 bytes, not UTF-8.
        EXPECT_EQ(raw.size(), 8 + (os::Utf8ToLatin1(texto).size() / 8 + 1) * 8) << texto;
        EXPECT_EQ(Desencripta(cifrado, kLlaveCorreo), texto);
        items.push_back("dec:" + cifrado);
    }
    // And a value stored by the other side reads back here.
    items.push_back("enc:" + Latin1Hex("Año 2024 ñandú") + ":0102030405060708");
    // The key goes first, then the items. One Python run answers them in this order, which the
    // indexing below relies on.
    std::vector<std::string> args = {kLlaveCorreo};
    args.insert(args.end(), items.begin(), items.end());
    std::vector<std::string> theirs = Lines(Python(kPyBlowfish, args));
    // Fatal, because theirs[i] and theirs.back() would read outside a shorter answer.
    ASSERT_EQ(theirs.size(), textos.size() + 1);
    // Python's hex() prints lower case and HexUpper upper case, so one side is converted before
    // comparing.
    for (std::size_t i = 0; i < textos.size(); ++i) EXPECT_EQ(os::ToUpperAscii(theirs[i]), Latin1Hex(textos[i])) << textos[i];
    EXPECT_EQ(Desencripta(theirs.back(), kLlaveCorreo), "Año 2024 ñandú");
}

TEST(Encripta, FreshVectorEachTimeAndEveryByteValue) {
    // Same text and same key: the two values differ only because each call draws its own vector,
    // and each carries it along, so both still decrypt.
    std::string a = Encripta("misma", kLlaveCorreo), b = Encripta("misma", kLlaveCorreo);
    EXPECT_NE(a, b);
    EXPECT_EQ(Desencripta(a, kLlaveCorreo), "misma");
    EXPECT_EQ(Desencripta(b, kLlaveCorreo), "misma");
    std::string all;
    // Codes 1 to 255 are converted one at a time, since Encripta takes UTF-8 text. Those from 128
    // up take two UTF-8 bytes each, yet must come back from a single stored byte.
    for (int c = 1; c < 256; ++c) all += os::Latin1ToUtf8(std::string(1, static_cast<char>(c)));
    EXPECT_EQ(Desencripta(Encripta(all, "otra llave"), "otra llave"), all);
}

TEST(Desencripta, MalformedInputRaises) {
    // A fixed cipher text, so the wrong key's failed padding check is certain.
    const crypto::CipherSpec bf{crypto::CipherAlg::Blowfish, crypto::CipherMode::CBC, true};
    Bytes iv(8, 7);
    Bytes c = crypto::Encrypt(bf, kLlaveCorreo, iv, std::string("secreto"));
    Bytes stored = iv;
    stored.insert(stored.end(), c.begin(), c.end());
    const std::string valido = Base64Encode(stored);
    // The hand-built value has to decrypt first. Otherwise the throws below could come from a
    // badly assembled value and would prove nothing.
    ASSERT_EQ(Desencripta(valido, kLlaveCorreo), "secreto");
    EXPECT_THROW(Desencripta(valido, "otra llave"), std::exception);
    EXPECT_THROW(Desencripta("no es base64!", kLlaveCorreo), std::exception);
    EXPECT_THROW(Desencripta(Base64Encode(std::string("1234567")), kLlaveCorreo), std::exception);  // no vector
    EXPECT_THROW(Desencripta(Base64Encode(std::string("12345678")), kLlaveCorreo), std::exception);  // no text
    // The stored value is 8 vector bytes and one 8-byte block, 16 in all, or 24 Base64 characters.
    // Dropping the last four leaves 15 bytes, so the cipher text is no longer a whole block.
    EXPECT_THROW(Desencripta(valido.substr(0, valido.size() - 4), kLlaveCorreo), std::exception);
    EXPECT_THROW(Encripta("x", ""), std::exception);
}

TEST(EncriptaValor, StoredFormatAgreesWithOpenssl) {
    test::TempDir dir;
    // The key is SHA-256 of key text 2 followed by key text 1.
    test::WriteFile(dir / "llaves", kLlave2 + kLlave1);
    std::string keyHex;
    ASSERT_EQ(RunProgram({"/usr/bin/openssl", "dgst", "-sha256", "-r", (dir / "llaves").string()}, &keyHex), 0);
    // With -r the digest comes first and the file name after it. SHA-256 is 32 bytes, hence 64 hex
    // digits.
    keyHex = keyHex.substr(0, 64);
    EXPECT_EQ(crypto::HexUpper(CreaLlaveValor(kLlave1, kLlave2).Llave), os::ToUpperAscii(keyHex));
    EXPECT_EQ(CreaLlaveValor(kLlave1, kLlave2).VectorInicial.size(), 16u);

    // The last text is exactly 16 bytes in Latin-1 (17 or more in UTF-8), so its padding fills a
    // whole extra AES block.
    for (const std::string valor : {"", "masterkey", "Contraseña Ñ 16!"}) {
        std::string res, err;
        EncriptaValor(valor, kLlave1, kLlave2, res, err);
        ASSERT_TRUE(err.empty()) << err;
        Bytes raw = Base64Decode(res);
        // The first 16 bytes are the vector. openssl gets them through -iv, so the file must hold
        // the cipher text alone.
        test::WriteFile(dir / "cifrado", std::string(raw.begin() + 16, raw.end()));
        std::string plano;
        ASSERT_EQ(RunProgram({"/usr/bin/openssl", "enc", "-d", "-aes-256-cbc", "-K", keyHex, "-iv",
                              crypto::HexUpper(Bytes(raw.begin(), raw.begin() + 16)), "-in",
                              (dir / "cifrado").string()}, &plano), 0);
        EXPECT_EQ(plano, os::Utf8ToLatin1(valor));
        std::string back, err2;
        DesencriptaValor(res, kLlave1, kLlave2, back, err2);
        EXPECT_EQ(back, valor);
        EXPECT_TRUE(err2.empty());
    }
    // A value written by openssl reads back.
    test::WriteFile(dir / "plano", "desde openssl");
    // The same 16 bytes are spelled out again as a binary literal below; the two must be changed
    // together, or the first block decrypts wrongly.
    const std::string iv = "00112233445566778899AABBCCDDEEFF";
    ASSERT_EQ(RunProgram({"/usr/bin/openssl", "enc", "-aes-256-cbc", "-K", keyHex, "-iv", iv, "-in",
                          (dir / "plano").string(), "-out", (dir / "out").string()}), 0);
    Bytes stored = crypto::ToBytes(test::ReadFile(dir / "out"));
    // The explicit length is needed because the literal starts with a zero byte, which would
    // otherwise end the string at once.
    Bytes ivBytes = Base64Decode(Base64Encode(crypto::ToBytes(std::string(
        "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16))));
    // Given -K and -iv, openssl writes only the cipher text, so the vector is put in front to make
    // the stored format.
    stored.insert(stored.begin(), ivBytes.begin(), ivBytes.end());
    std::string back, err;
    DesencriptaValor(Base64Encode(stored), kLlave1, kLlave2, back, err);
    EXPECT_EQ(back, "desde openssl") << err;
}

TEST(EncriptaValor, EmptyValueIsOneBlockAndFailuresReportWithoutRaising) {
    std::string res, err;
    EncriptaValor("", kLlave1, kLlave2, res, err);
    // 16 vector bytes and one block of pure padding make 32 bytes, which Base64 writes as 11
    // groups of 4 characters, 44 in all.
    EXPECT_EQ(res.size(), 44u);
    EXPECT_EQ(Base64Decode(res).size(), 32u);
    std::string otro;
    EncriptaValor("", kLlave1, kLlave2, otro, err);
    EXPECT_NE(otro, res);

    // A fixed cipher text under other keys, so the failed padding check is certain.
    Bytes iv(16, 3);
    const crypto::CipherSpec aes{crypto::CipherAlg::AES, crypto::CipherMode::CBC, true};
    Bytes c = crypto::Encrypt(aes, CreaLlaveValor("otra", "llave").Llave, iv, std::string("valor"));
    Bytes stored = iv;
    stored.insert(stored.end(), c.begin(), c.end());
    // Three different failures: text that is not Base64, 5 bytes where a 16-byte vector is needed,
    // and a well-formed value under another key.
    const std::string cases[] = {"no es base64!", Base64Encode(std::string("corto")), Base64Encode(stored)};
    for (const auto& valor : cases) {
        // Filled beforehand to show that a failure overwrites both outputs: the result is emptied
        // and the old error text replaced.
        std::string r = "previo", e = "previo";
        DesencriptaValor(valor, kLlave1, kLlave2, r, e);
        EXPECT_TRUE(r.empty()) << valor;
        // rfind with position 0 can match only at the start, so this tests for the prefix. The
        // size check after it demands a cause behind the prefix.
        EXPECT_EQ(e.rfind("Decryption error: ", 0), 0u) << e;
        EXPECT_GT(e.size(), std::string("Decryption error: ").size());
    }
}

TEST(HashContrasena, GeneratedHashVerifiesHereAndInPython) {
    const std::string pw = "Contraseña segura 1";
    std::string h = GeneraHashContrasena(pw);
    // 7 characters of variant and cost, 22 of salt and 31 of digest make 60.
    ASSERT_EQ(h.size(), 60u);
    EXPECT_EQ(h.substr(0, 7), "$2a$10$");
    EXPECT_NE(GeneraHashContrasena(pw), h);
    EXPECT_TRUE(VerificaContrasena(pw, h));
    // Differs from the right password only in the case of its first letter.
    EXPECT_FALSE(VerificaContrasena("contraseña segura 1", h));
    // The password reaches bcrypt as UTF-8 bytes here, unlike the ciphers above, which work on
    // Latin-1. Another encoding on either side would break the match for "ñ".
    std::string py = Python("import sys, bcrypt\n"
                            "print(bcrypt.checkpw(sys.argv[1].encode('utf-8'), sys.argv[2].encode()))\n",
                            {pw, h});
    EXPECT_EQ(py, "True\n");
    std::string empty = GeneraHashContrasena("");
    EXPECT_TRUE(VerificaContrasena("", empty));
    EXPECT_FALSE(VerificaContrasena("x", empty));
}

TEST(HashContrasena, AcceptsTheTwoVariantsOnly) {
    // "$2$" made by an independent implementation (passlib's pure-Python bcrypt).
    EXPECT_TRUE(VerificaContrasena("abc", "$2$04$abcdefghijklmnopqrstuuc6Unxmz12vpy80gkiL8/xgnSIKHKWCO"));
    EXPECT_FALSE(VerificaContrasena("abd", "$2$04$abcdefghijklmnopqrstuuc6Unxmz12vpy80gkiL8/xgnSIKHKWCO"));
    EXPECT_TRUE(VerificaContrasena("U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
    // Bad hashes must give false, not an exception. The $2b$ and $2y$ entries repeat the salt and
    // digest that match "U*U" under $2a$, so only their prefix can make them fail. Others are cut
    // short, or end in a character outside the bcrypt alphabet.
    for (const std::string hash : {"", "$2a$05$", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
                                   "$2y$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
                                   "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOe",
                                   "$2$04$abcdefghijklmnopqrstuuc6Unxmz12vpy80gkiL8/xgnSIKHKWCOx",
                                   "U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOe!"})
        EXPECT_FALSE(VerificaContrasena("U*U", hash)) << hash;
}

TEST(Streams, Base64AndTextFromPositionZero) {
    std::stringstream s;
    s << "Información ñ";
    EXPECT_EQ(StreamATexto(s), "Información ñ");  // the stream stood at its end
    EXPECT_EQ(StreamATexto(s), "Información ñ");
    // The literal is split because "\xffb" would be read as one escape. A lone FF byte is not
    // valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(StreamATexto(std::string("a\xff" "b")), "a\xEF\xBF\xBD" "b");
    std::stringstream vacio;
    EXPECT_EQ(StreamABase64(vacio), "");
    // The length 5 keeps the leading zero byte. 00 01 02 encodes to "AAEC", and the remaining FE
    // FF to "/v8=" with one padding sign.
    std::stringstream bin(std::string("\x00\x01\x02\xfe\xff", 5));
    EXPECT_EQ(StreamABase64(bin), "AAEC/v8=");
}

TEST(Secretos, DefaultsEnvironmentAndStartUpCall) {
    // The settings belong to the whole process, so the test starts from a known state and restores
    // it at the end.
    RestableceSecretosConfig();
    TbrlSecretosConfig d = SecretosPredeterminados();
    EXPECT_EQ(d.LlaveCorreo.size(), 10u);
    EXPECT_EQ(d.LlaveValor1.size(), 12u);
    EXPECT_EQ(d.LlaveValor2.size(), 10u);
    EXPECT_EQ(d.OAuth2GoogleClientSecret.size(), 24u);
    EXPECT_EQ(SecretosConfig().LlaveCorreo, d.LlaveCorreo);
    setenv(kVariableLlaveCorreo, "desde el ambiente", 1);
    // The variable is set after an earlier SecretosConfig() call and still takes effect, so the
    // answer must not be kept from the first call.
    EXPECT_EQ(SecretosConfig().LlaveCorreo, "desde el ambiente");
    EXPECT_EQ(SecretosConfig().LlaveValor1, d.LlaveValor1);
    TbrlSecretosConfig propio = d;
    propio.LlaveCorreo = "de la llamada";
    // The variable is still set at this point, which shows that a value given by call wins over
    // the environment.
    SetSecretosConfig(propio);
    EXPECT_EQ(SecretosConfig().LlaveCorreo, "de la llamada");
    RestableceSecretosConfig();
    unsetenv(kVariableLlaveCorreo);
    EXPECT_EQ(SecretosConfig().LlaveCorreo, d.LlaveCorreo);
}

}  // namespace
}  // namespace brl
