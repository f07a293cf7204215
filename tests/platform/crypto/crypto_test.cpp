// Crypto layer: Base64, digests, Blowfish and AES (published vectors), bcrypt (libcrypt,
// the own core and an independent Python implementation), X.509, PKCS#8, PKCS#12 and
// RSA signatures (the tax authority's test seal certificate, openssl as oracle).
#include <gtest/gtest.h>

#include "platform/crypto/Bcrypt.h"
#include "platform/crypto/BlowfishCore.h"
#include "platform/crypto/Cipher.h"
#include "platform/crypto/CryptoBase.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/X509.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

namespace brl::crypto {
namespace {

using test::ReadFile;
using test::RunProgram;
using test::TestDataDir;
using test::TempDir;
using test::WriteFile;

// Each pair of digits becomes one byte, so "0AFF" gives 0x0A, 0xFF. An odd last digit is dropped,
// an empty text gives no bytes, and stoi throws on a pair that does not begin with a number.
Bytes Hex(const std::string& h) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

std::string Csd(const std::string& name) { return (TestDataDir() / "csd" / name).string(); }

// ---- Base64 and digests

TEST(Base64, StandardVectorsBothWays) {
    // The plain texts run from 0 to 6 bytes, so each remainder of a division by 3, and with it
    // each amount of padding, occurs at least twice.
    const std::pair<const char*, const char*> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    for (auto [plain, b64] : cases) {
        EXPECT_EQ(Base64Encode(std::string(plain)), b64);
        EXPECT_EQ(ToString(Base64Decode(b64)), plain);
    }
    // All 256 byte values go round once, which would expose sign errors and any special handling
    // of zero.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
    EXPECT_EQ(ToString(Base64Decode("Zg")), "f");  // padding may be left out
}

TEST(Base64, MalformedTextIsRefused) {
    // The cases cover a foreign character, too little or too much padding, a lone character, text
    // after or before the padding, and white space. The decoder refuses even a final newline, so
    // callers with wrapped text must strip it first.
    for (const char* bad : {"Zm9v!", "Zg=", "Z", "Zg==Zg==", "=Zg=", "Zm 9v", "Zm9v\n", "Zg===", "Z==="})
        EXPECT_THROW(Base64Decode(bad), CryptoError) << bad;
}

TEST(Digest, KnownValues) {
    struct Case {
        DigestAlg alg;
        const char* data;
        const char* hex;
    } cases[] = {
        {DigestAlg::MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {DigestAlg::SHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {DigestAlg::SHA256, "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {DigestAlg::MD5, "", "D41D8CD98F00B204E9800998ECF8427E"},
        {DigestAlg::SHA1, "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {DigestAlg::SHA256, "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
    };
    // HexUpper writes capitals, so the expected digests must be in capitals too. The empty text is
    // a valid input with a digest of its own.
    for (const auto& c : cases) EXPECT_EQ(HexUpper(Digest(c.alg, std::string(c.data))), c.hex) << c.hex;
}

TEST(Random, FreshBytesOfTheAskedLength) {
    Bytes a = RandomBytes(32), b = RandomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two draws of 256 random bits coincide with negligible probability, so this does not make the
    // test unreliable.
    EXPECT_NE(a, b);
    EXPECT_TRUE(RandomBytes(0).empty());
}

// ---- Blowfish

const CipherSpec kBfEcbRaw{CipherAlg::Blowfish, CipherMode::ECB, false};

// Own core: encipher one block with the standard key schedule.
std::string OwnBlowfish(const Bytes& key, const Bytes& block) {
    // The state starts fresh on each call, and ExpandKey must come before Encrypt because the
    // round keys depend on the key.
    BlowfishState s;
    s.ExpandKey(key);
    // Blowfish reads its block as two big-endian words: 01 23 45 67 becomes 0x01234567. The block
    // must have at least 8 bytes, as the indexes are not checked.
    std::uint32_t l = (block[0] << 24) | (block[1] << 16) | (block[2] << 8) | block[3];
    std::uint32_t r = (block[4] << 24) | (block[5] << 16) | (block[6] << 8) | block[7];
    // Encrypt changes both halves in place, so l and r hold the cipher text from here on.
    s.Encrypt(l, r);
    Bytes out;
    // The words are written back with the high byte first, in the same order in which they were
    // read.
    for (std::uint32_t w : {l, r})
        for (int sh = 24; sh >= 0; sh -= 8) out.push_back(static_cast<std::uint8_t>(w >> sh));
    return HexUpper(out);
}

TEST(Blowfish, PublishedEightByteKeyVectors) {
    // Each row holds key, plain text and cipher text, in capitals because the results are compared
    // as HexUpper text.
    const char* rows[][3] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
        {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
        {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
        {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
        {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
        {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
        {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
        {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
        {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
        {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
        {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
        {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
        {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
        {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
        {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
        {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
        {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
        {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
        {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
        {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
        {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
        {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
        {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
        {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    };
    for (auto& row : rows) {
        Bytes key = Hex(row[0]), plain = Hex(row[1]);
        // Every row is checked three ways: the cipher layer encrypts it, decrypts it back, and the
        // own core encrypts it again. The specification has padding off, so one 8-byte block gives
        // exactly one block, and ECB takes an empty vector.
        EXPECT_EQ(HexUpper(Encrypt(kBfEcbRaw, key, {}, plain)), row[2]) << row[0];
        EXPECT_EQ(HexUpper(Decrypt(kBfEcbRaw, key, {}, Hex(row[2]))), row[1]) << row[0];
        EXPECT_EQ(OwnBlowfish(key, plain), row[2]) << "own core, key " << row[0];
    }
}

TEST(Blowfish, PublishedVariableKeyLengthVectors) {
    // Key prefixes of 1 to 24 bytes, plain text FEDCBA9876543210.
    const std::string key = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
    // Entry n - 1 belongs to the key of n bytes.
    const char* expected[] = {"F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
                              "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
                              "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
                              "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
                              "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
                              "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
    const Bytes plain = Hex("FEDCBA9876543210");
    for (int n = 1; n <= 24; ++n) {
        // A byte takes two hex digits: n = 3 takes "F0E1D2", the key F0 E1 D2. Keys this short
        // show that the key schedule repeats the key correctly.
        Bytes k = Hex(key.substr(0, 2 * n));
        EXPECT_EQ(HexUpper(Encrypt(kBfEcbRaw, k, {}, plain)), expected[n - 1]) << n << " key bytes";
        EXPECT_EQ(OwnBlowfish(k, plain), expected[n - 1]) << "own core, " << n << " key bytes";
    }
}

TEST(Blowfish, PublishedCbcVector) {
    const CipherSpec cbcRaw{CipherAlg::Blowfish, CipherMode::CBC, false};
    // The length is given because the text ends in zero bytes, where a plain C string would stop
    // after 28 characters. With them it has 32 bytes, four whole blocks, as a cipher without
    // padding needs.
    Bytes data = ToBytes(std::string("7654321 Now is the time for \0\0\0\0", 32));
    Bytes out = Encrypt(cbcRaw, Hex("0123456789ABCDEFF0E1D2C3B4A59687"), Hex("FEDCBA9876543210"), data);
    EXPECT_EQ(HexUpper(out), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
}

// ---- AES and padding

TEST(Aes, PublishedCbcVectorAndPkcs5Padding) {
    const Bytes key = Hex("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");
    const Bytes iv = Hex("000102030405060708090A0B0C0D0E0F");
    const CipherSpec raw{CipherAlg::AES, CipherMode::CBC, false};
    // The 16-byte input is one whole block, so without padding the output is one block too.
    EXPECT_EQ(HexUpper(Encrypt(raw, key, iv, Hex("6BC1BEE22E409F96E93D7E117393172A"))),
              "F58C4C04D6E5F1BA779EABFB5F7BFBD6");
    const CipherSpec padded{CipherAlg::AES, CipherMode::CBC, true};
    // The sizes lie on both sides of the block limit and include the empty text.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
        Bytes data(n, 0x41);
        Bytes c = Encrypt(padded, key, iv, data);
        // Padding adds at least one byte, so a full block grows by another: 15 bytes give 16,
        // while 16 bytes give 32 and an empty text gives 16.
        EXPECT_EQ(c.size(), (n / 16 + 1) * 16) << n;
        EXPECT_EQ(Decrypt(padded, key, iv, c), data) << n;
    }
}

TEST(Aes, AgreesWithOpensslEnc) {
    TempDir dir;
    // Key and vector are new on every run; openssl gets the same ones as hex through -K and -iv,
    // which bypass its derivation of a key from a password.
    const Bytes key = RandomBytes(32), iv = RandomBytes(16);
    const std::string plain = "Contraseña de la base: ñandú €";
    WriteFile(dir / "plain", plain);
    std::string out;
    ASSERT_EQ(RunProgram({"/usr/bin/openssl", "enc", "-aes-256-cbc", "-K", HexUpper(key), "-iv", HexUpper(iv), "-in",
                          (dir / "plain").string(), "-out", (dir / "cipher").string()}, &out), 0);
    const CipherSpec padded{CipherAlg::AES, CipherMode::CBC, true};
    // Equal bytes prove that padding and chaining both agree with openssl, which pads by default.
    // The accented text also shows that the string is encrypted as its UTF-8 bytes.
    EXPECT_EQ(Encrypt(padded, key, iv, plain), ToBytes(ReadFile(dir / "cipher")));
}

TEST(Cipher, FailuresAreReported) {
    const CipherSpec bf{CipherAlg::Blowfish, CipherMode::CBC, true};
    const CipherSpec aes{CipherAlg::AES, CipherMode::CBC, true};
    const Bytes iv8(8, 1), iv16(16, 1);
    // The 13 bytes of text are padded to 16, two Blowfish blocks. Key, vector and text are fixed
    // on purpose: a random wrong key would now and then leave bytes that look like valid padding,
    // and the next check would fail by chance.
    Bytes c = Encrypt(bf, std::string("llave uno"), iv8, std::string("texto secreto"));
    EXPECT_THROW(Decrypt(bf, std::string("llave dos"), iv8, c), CryptoError);  // padding check fails
    // With one byte cut off, 15 remain, which is not a multiple of 8. The empty cipher text below
    // is refused as well, since padded output has at least one block.
    EXPECT_THROW(Decrypt(bf, std::string("llave uno"), iv8, Bytes(c.begin(), c.end() - 1)), CryptoError);
    EXPECT_THROW(Decrypt(bf, std::string("llave uno"), iv8, Bytes()), CryptoError);
    EXPECT_THROW(Encrypt(bf, std::string(""), iv8, std::string("x")), CryptoError);
    EXPECT_THROW(Encrypt(bf, std::string("k"), iv16, std::string("x")), CryptoError);  // vector size
    EXPECT_THROW(Encrypt(aes, Bytes(20, 0), iv16, std::string("x")), CryptoError);     // key size
    EXPECT_THROW(Encrypt(CipherSpec{CipherAlg::AES, CipherMode::ECB, false}, Bytes(16, 0), {}, std::string("x")),
                 CryptoError);  // not whole blocks
}

// ---- bcrypt

// An independent bcrypt: passlib's pure-Python implementation (it keeps the plain "$2$"
// variant). Arguments: variant, cost, then salt and password pairs; prints one hash a line.
std::vector<std::string> PythonBcrypt(const std::string& ident, int cost,
                                      const std::vector<std::pair<std::string, std::string>>& saltAndPassword) {
    // The environment variable must be set before passlib is imported and the backend chosen.
    // After "-c", sys.argv[1] is the variant and sys.argv[2] the cost, so the pairs start at index
    // 3.
    static const char* kScript =
        "import os, sys\n"
        "os.environ['PASSLIB_BUILTIN_BCRYPT'] = 'enabled'\n"
        "from passlib.hash import bcrypt\n"
        "bcrypt.set_backend('builtin')\n"
        "a = sys.argv[3:]\n"
        "for i in range(0, len(a), 2):\n"
        "    print(bcrypt.using(ident=sys.argv[1], rounds=int(sys.argv[2]), salt=a[i]).hash(a[i + 1]))\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kScript, ident, std::to_string(cost)};
    // Salts and passwords go as separate arguments with no shell quoting in the script, and the
    // order of the pairs decides the order of the hashes printed.
    for (const auto& [salt, pw] : saltAndPassword) {
        argv.push_back(salt);
        argv.push_back(pw);
    }
    std::string out;
    // A failed run is recorded but does not stop the function, so callers have to check the number
    // of lines before indexing them.
    if (RunProgram(argv, &out) != 0) ADD_FAILURE() << "python3 with passlib failed (scripts/setup installs python3-passlib)";
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text ended by a newline counts as a line; anything after the last one is dropped.
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(out.substr(start, nl - start));
    return lines;
}

TEST(Bcrypt, PublishedVariant2aVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
        {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
        {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
        {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
        {"\xa3", "$2a$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq"},
        {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
         "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
    };
    for (auto [pw, hash] : cases) {
        // The full hash serves as the setting too: its variant, cost and salt are parsed and
        // reused, so hashing the right password must give the same text again.
        BcryptSetting s = ParseBcryptSetting(hash);
        EXPECT_EQ(BcryptHash(pw, s), hash);
        EXPECT_EQ(BcryptHashWithOwnCore(pw, s), hash) << "own core";
        EXPECT_TRUE(BcryptVerify(pw, hash));
        // The extra character goes in front, because the last password already has 72 bytes before
        // "chars after 72 are ignored", and a character added at its end would change nothing.
        EXPECT_FALSE(BcryptVerify("x" + std::string(pw), hash));
    }
}

TEST(Bcrypt, PlainVariant2AgreesWithAnIndependentImplementation) {
    // Fixed vectors made with passlib's pure-Python bcrypt.
    const std::pair<const char*, const char*> fixed[] = {
        {"abc", "$2$04$abcdefghijklmnopqrstuuc6Unxmz12vpy80gkiL8/xgnSIKHKWCO"},
        {"", "$2$04$abcdefghijklmnopqrstuubyCG3zY1GIXMyxfivm.ClDiInHzxjiq"},
    };
    for (auto [pw, hash] : fixed) {
        EXPECT_EQ(BcryptHash(pw, ParseBcryptSetting(hash)), hash);
        EXPECT_TRUE(BcryptVerify(pw, hash));
        EXPECT_FALSE(BcryptVerify("abd", hash));
    }
    // Fresh salts and passwords (accents as UTF-8) checked live against Python.
    const std::vector<std::string> passwords = {
        "Contraseña1", "p", "una frase bastante larga para pasar de los setenta y dos bytes del límite de bcrypt"};
    // A 16-byte salt has 128 bits, 21 characters of 6 bits and 2 bits left over. The 22nd
    // character must therefore have its four low bits at zero; "e" has the value 32 in bcrypt's
    // alphabet and fits. With another ending, the salt text could differ from its re-encoded form
    // and the hashes would not compare equal.
    std::vector<std::pair<std::string, std::string>> cases;
    for (const auto& pw : passwords)
        cases.emplace_back(BcryptBase64Encode(RandomBytes(16)).substr(0, 21) + "e", pw);  // last character canonical
    std::vector<std::string> theirs = PythonBcrypt("2", 4, cases);
    // This must stop the test, since the loop below indexes one hash for each password.
    ASSERT_EQ(theirs.size(), passwords.size());
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        const std::string& pw = passwords[i];
        // The length is that of "$2$04$" (6), the salt (22) and the digest (31); a lettered
        // variant has one more, 60.
        ASSERT_EQ(theirs[i].size(), 59u) << theirs[i];
        EXPECT_EQ(BcryptHash(pw, ParseBcryptSetting(theirs[i])), theirs[i]);
        EXPECT_TRUE(BcryptVerify(pw, theirs[i]));
        // bcrypt uses only the first 72 bytes, so for the long phrase an added "!" would still
        // verify.
        if (pw.size() < 72) { EXPECT_FALSE(BcryptVerify(pw + "!", theirs[i])); }
        // Below 72 bytes the "2a" variant, which keys with a terminating zero, differs.
        std::string as2a = BcryptHash(pw, ParseBcryptSetting("$2a" + theirs[i].substr(2)));
        // The digests start at different places, after 7 + 22 = 29 characters for "2a" and 6 + 22
        // = 28 for the plain variant. From 72 bytes on, the terminating zero falls outside the
        // key, so both variants give the same digest.
        if (pw.size() < 72)
            EXPECT_NE(as2a.substr(29), theirs[i].substr(28));
        else
            EXPECT_EQ(as2a.substr(29), theirs[i].substr(28));
    }
}

TEST(Bcrypt, OwnCoreMatchesLibcryptForLetteredVariants) {
    for (const char* variant : {"a", "b", "y"}) {
        // The lengths surround the limit: 71 bytes and the terminating zero fill the 72 exactly,
        // 72 leave no room for the zero, and 100 must be cut.
        for (const std::string& pw : std::vector<std::string>{"", "x", "Ñandú", std::string(71, 'k'), std::string(72, 'k'),
                                                              std::string(100, 'k')}) {
            // One random salt is shared by both calls; with separate salts the hashes could not be
            // compared.
            BcryptSetting s{variant, 4, RandomBytes(16)};
            EXPECT_EQ(BcryptHash(pw, s), BcryptHashWithOwnCore(pw, s)) << variant << " " << pw.size();
        }
    }
    // Passwords libcrypt cannot take are still hashed, consistently.
    std::string withZero("a\0b", 3);
    // The zero lies inside the password and is part of it. That "a" does not verify below shows
    // that the password is not cut there.
    std::string h = BcryptHashNew(withZero, "a", 4);
    EXPECT_TRUE(BcryptVerify(withZero, h));
    EXPECT_FALSE(BcryptVerify("a", h));
}

TEST(Bcrypt, GeneratedHashesHaveTheFormAndVerify) {
    std::string h = BcryptHashNew("secreto", "a", 4);
    EXPECT_EQ(h.size(), 60u);
    // The cost is written with two digits, so 4 appears as "04".
    EXPECT_EQ(h.substr(0, 7), "$2a$04$");
    EXPECT_TRUE(BcryptVerify("secreto", h));
    EXPECT_NE(BcryptHashNew("secreto", "a", 4), h);  // fresh salt
    std::string plain = BcryptHashNew("secreto", "", 4);
    // An empty variant name selects the plain "$2$" form, one character shorter.
    EXPECT_EQ(plain.size(), 59u);
    EXPECT_TRUE(BcryptVerify("secreto", plain));
}

TEST(Bcrypt, MalformedHashesNeverVerify) {
    const std::string good = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
    // Each text breaks one part of the form: its length, the variant, a cost of one digit, a cost
    // outside 4 to 31, or characters outside the bcrypt alphabet. BcryptVerify answers false for
    // all of them instead of throwing, unlike ParseBcryptSetting below.
    for (const std::string& bad : {std::string(), std::string("$2a$"), good.substr(0, 59), good + "x",
                                  "$2x" + good.substr(3), "$3a" + good.substr(3), "$2a$5$" + good.substr(7),
                                  "$2a$03" + good.substr(6), "$2a$32" + good.substr(6), "$2a$05$" + std::string(53, '!'),
                                  std::string("*0")})
        EXPECT_FALSE(BcryptVerify("U*U", bad)) << bad;
    EXPECT_THROW(ParseBcryptSetting("$2q$05$CCCCCCCCCCCCCCCCCCCCC."), CryptoError);
}

// ---- X.509, PKCS#8, PKCS#12, RSA

TEST(X509, TaxAuthorityTestCertificateInEveryForm) {
    X509Cert der = X509Cert::Parse(ToBytes(ReadFile(Csd("EKU9003173C9.cer"))));
    X509Cert pem = X509Cert::Parse(ToBytes(ReadFile(Csd("EKU9003173C9.cer.pem"))));
    // Blanks in front, a line break after 40 characters and a final newline imitate pasted text.
    // Parse has to remove them itself, because Base64Decode refuses white space.
    X509Cert b64 = X509Cert::Parse(std::string("  ") + Base64Encode(der.Der()).insert(40, "\r\n ") + "\n");
    EXPECT_EQ(pem.Der(), der.Der());
    EXPECT_EQ(b64.Der(), der.Der());
    // The serial's bytes are themselves ASCII digits, so read as text they give the 20-digit
    // number directly.
    EXPECT_EQ(ToString(der.SerialBytes()), "30001000000500003416");
    UtcTime from = der.NotBefore(), to = der.NotAfter();
    EXPECT_EQ((std::vector<int>{from.Year, from.Month, from.Day}), (std::vector<int>{2023, 5, 18}));
    EXPECT_EQ((std::vector<int>{to.Year, to.Month, to.Day}), (std::vector<int>{2027, 5, 18}));
    EXPECT_FALSE(der.SubjectAttribute("CN").empty());
    EXPECT_FALSE(der.IssuerAttribute("O").empty());
    // An unknown attribute name gives an empty text and no exception, so a caller cannot tell it
    // from an attribute that is absent.
    EXPECT_TRUE(der.SubjectAttribute("nonsense").empty());
    EXPECT_FALSE(der.PublicKey().HasPrivate());
}

TEST(X509, MalformedCertificatesAreRefused) {
    EXPECT_THROW(X509Cert::Parse(ToBytes(ReadFile(Csd("certificate-with-error.pem")))), CryptoError);
    EXPECT_THROW(X509Cert::Parse(std::string("no es un certificado")), CryptoError);
    Bytes der = ToBytes(ReadFile(Csd("EKU9003173C9.cer")));
    // Half of the encoding is left, so the length in its header promises more bytes than there
    // are.
    der.resize(der.size() / 2);
    EXPECT_THROW(X509Cert::Parse(der), CryptoError);
    EXPECT_THROW(X509Cert::Parse(Bytes()), CryptoError);
}

TEST(Pkcs8, TaxAuthorityKeySignsTheKnownSignature) {
    // The same key is read in binary and in PEM form, and both must produce the same signature.
    for (const char* file : {"EKU9003173C9.key", "EKU9003173C9_password.key.pem"}) {
        Pkcs8Result r = ReadEncryptedPkcs8(ToBytes(ReadFile(Csd(file))), "12345678a");
        ASSERT_EQ(r.Code, kPkcs8Ok) << file << ": " << r.Detail;
        ASSERT_TRUE(r.Key.HasPrivate());
        // This kind of RSA signature has no random part, so it can be compared byte for byte with
        // the stored one.
        Bytes sig = RsaSign(r.Key, DigestAlg::SHA256, ReadFile(Csd("data-to-sign.txt")));
        EXPECT_EQ(sig, ToBytes(ReadFile(Csd("data-sha256.bin")))) << file;
        // The unencrypted form of the key loads back to the same key.
        PKey again = PKey::FromPrivateKey(r.Key.PrivateKeyDer());
        // Signing the same text with both keys shows that they are equal without looking at their
        // numbers.
        EXPECT_EQ(RsaSign(again, DigestAlg::SHA256, std::string("x")), RsaSign(r.Key, DigestAlg::SHA256, std::string("x")));
    }
}

TEST(Pkcs8, WrongPasswordAndMalformedKeyHaveTheirCodes) {
    Bytes key = ToBytes(ReadFile(Csd("EKU9003173C9.key")));
    // A readable structure that does not open gets the wrong-password code, also for an empty
    // password, so callers can ask again. Input that is not an encrypted key at all is reported as
    // malformed, whatever the password.
    EXPECT_EQ(ReadEncryptedPkcs8(key, "12345678b").Code, kPkcs8WrongPassword);
    EXPECT_EQ(ReadEncryptedPkcs8(key, "").Code, kPkcs8WrongPassword);
    EXPECT_EQ(ReadEncryptedPkcs8(std::string("basura"), "12345678a").Code, kPkcs8Malformed);
    Bytes cut(key.begin(), key.begin() + key.size() / 2);
    EXPECT_EQ(ReadEncryptedPkcs8(cut, "12345678a").Code, kPkcs8Malformed);
    // A certificate is well-formed DER but has another structure, so it counts as malformed and
    // not as a wrong password.
    EXPECT_EQ(ReadEncryptedPkcs8(ToBytes(ReadFile(Csd("EKU9003173C9.cer"))), "12345678a").Code, kPkcs8Malformed);
}

TEST(Rsa, SignaturesOfEachDigestVerifyHereAndWithOpenssl) {
    TempDir dir;
    PKey key = ReadEncryptedPkcs8(ToBytes(ReadFile(Csd("EKU9003173C9.key"))), "12345678a").Key;
    // The public half comes from the certificate and not from the key file, so the checks below
    // also show that the two belong together.
    PKey pub = X509Cert::Parse(ToBytes(ReadFile(Csd("EKU9003173C9.cer")))).PublicKey();
    const std::string data = "||4.0|A|123|2024-01-01T00:00:00|Cadena con acentos áéí||";
    WriteFile(dir / "data", data);
    std::string pubPem;
    // openssl itself extracts the public key, so its verification does not depend on the X509 code
    // under test.
    ASSERT_EQ(RunProgram({"/usr/bin/openssl", "x509", "-in", Csd("EKU9003173C9.cer.pem"), "-noout", "-pubkey"}, &pubPem), 0);
    WriteFile(dir / "pub.pem", pubPem);
    const std::pair<DigestAlg, const char*> algs[] = {{DigestAlg::MD5, "-md5"}, {DigestAlg::SHA1, "-sha1"},
                                                      {DigestAlg::SHA256, "-sha256"}};
    for (auto [alg, flag] : algs) {
        Bytes sig = RsaSign(key, alg, data);
        EXPECT_TRUE(RsaVerify(pub, alg, data, sig)) << flag;
        // One added blank changes the digest, so the signature no longer matches.
        EXPECT_FALSE(RsaVerify(pub, alg, data + " ", sig)) << flag;
        Bytes bad = sig;
        // A single bit is flipped in a copy; the intact signature is still needed for openssl
        // below.
        bad[10] ^= 1;
        EXPECT_FALSE(RsaVerify(pub, alg, data, bad)) << flag;
        WriteFile(dir / "sig", ToString(sig));
        std::string out;
        EXPECT_EQ(RunProgram({"/usr/bin/openssl", "dgst", flag, "-verify", (dir / "pub.pem").string(), "-signature",
                              (dir / "sig").string(), (dir / "data").string()}, &out), 0)
            << flag << ": " << out;
    }
    // A key taken from a certificate has no private part, and signing with it throws instead of
    // returning an empty signature.
    EXPECT_THROW(RsaSign(pub, DigestAlg::SHA256, data), CryptoError);
}

TEST(Pkcs12, WrittenFilesReadBackAndOpensslReadsThem) {
    TempDir dir;
    X509Cert cert = X509Cert::Parse(ToBytes(ReadFile(Csd("EKU9003173C9.cer"))));
    PKey key = ReadEncryptedPkcs8(ToBytes(ReadFile(Csd("EKU9003173C9.key"))), "12345678a").Key;
    Bytes pfx = WritePkcs12(cert, key, {}, "clave pfx");
    // Failures come back in Code, with a text in Detail, so Code has to be checked before the
    // certificate and key are used.
    Pkcs12Contents c = ReadPkcs12(pfx, "clave pfx");
    ASSERT_EQ(c.Code, kPkcs12Ok) << c.Detail;
    EXPECT_EQ(c.Cert.Der(), cert.Der());
    ASSERT_FALSE(c.Key.IsNull());
    // The known signature proves that the private key survived the round trip.
    EXPECT_EQ(RsaSign(c.Key, DigestAlg::SHA256, ReadFile(Csd("data-to-sign.txt"))),
              ToBytes(ReadFile(Csd("data-sha256.bin"))));
    WriteFile(dir / "x.pfx", ToString(pfx));
    std::string out;
    // The options -nokeys and -clcerts leave only the client certificate in the output. The
    // password contains a blank and still travels as one argument.
    EXPECT_EQ(RunProgram({"/usr/bin/openssl", "pkcs12", "-in", (dir / "x.pfx").string(), "-passin", "pass:clave pfx",
                          "-nokeys", "-clcerts"}, &out), 0);
    EXPECT_NE(out.find("BEGIN CERTIFICATE"), std::string::npos);

    // A certificate alone, and an empty password.
    Pkcs12Contents only = ReadPkcs12(WritePkcs12(cert, PKey(), {}, ""), "");
    ASSERT_EQ(only.Code, kPkcs12Ok) << only.Detail;
    // A file without a key is a success with a null Key, so callers that need to sign must test
    // IsNull as well as Code.
    EXPECT_TRUE(only.Key.IsNull());
    EXPECT_EQ(only.Cert.Der(), cert.Der());
}

TEST(Pkcs12, WrongPasswordBadDataAndLegacyFiles) {
    TempDir dir;
    X509Cert cert = X509Cert::Parse(ToBytes(ReadFile(Csd("EKU9003173C9.cer"))));
    PKey key = ReadEncryptedPkcs8(ToBytes(ReadFile(Csd("EKU9003173C9.key"))), "12345678a").Key;
    Bytes pfx = WritePkcs12(cert, key, {}, "buena");
    // The file is intact here and only the password differs; the texts below cannot be parsed as
    // PKCS#12, which gives the other code.
    EXPECT_EQ(ReadPkcs12(pfx, "mala").Code, kPkcs12WrongPassword);
    EXPECT_EQ(ReadPkcs12(std::string("no es pkcs12"), "buena").Code, kPkcs12InvalidFormat);
    EXPECT_EQ(ReadPkcs12(Bytes(pfx.begin(), pfx.begin() + 40), "buena").Code, kPkcs12InvalidFormat);

    // RC2/3DES files (older programs write them) need the legacy provider.
    std::string out;
    // The option -legacy makes openssl write the older algorithms, which its current defaults no
    // longer use.
    ASSERT_EQ(RunProgram({"/usr/bin/openssl", "pkcs12", "-export", "-legacy", "-in", Csd("EKU9003173C9.cer.pem"), "-inkey",
                          Csd("EKU9003173C9.key.pem"), "-out", (dir / "old.pfx").string(), "-passout", "pass:vieja"},
                         &out), 0)
        << out;
    Pkcs12Contents old = ReadPkcs12(ToBytes(ReadFile(dir / "old.pfx")), "vieja");
    ASSERT_EQ(old.Code, kPkcs12Ok) << old.Detail;
    EXPECT_EQ(old.Cert.Der(), cert.Der());
    // Both the certificate and the key have to come out of the old file; success in Code alone
    // would also fit a file without a key.
    EXPECT_FALSE(old.Key.IsNull());
}

}  // namespace
}  // namespace brl::crypto
