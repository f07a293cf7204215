/*
 * Checks the service settings kept in ServicioBrelanto.xml, which depend on two other files: the
 * connection list says which connections may exist, and the deployment settings hold the two key
 * texts for the passwords. SetUp writes those two but no settings file, so a test either starts
 * from none or writes its own. Reading back is done with a new object, so that the values come
 * from disk and not from memory.
 */
#include "appsserver/config/ConfigServicioBrl.h"
#include "common/EncryptBrl.h"
#include "fixture.h"
#include "platform/crypto/Cipher.h"
#include "platform/crypto/CryptoBase.h"

using brl::TbrlConfigServicio;

namespace {

// Extends the temporary drive with a connection list, key texts, and helpers that read or write
// the raw settings file and make enciphered passwords.
class ConfigServicioTest : public SystemDriveTest {
protected:
    void SetUp() override {
        // Runs first because it points the drive variables at the temporary folder and creates the
        // folder the next calls write to.
        SystemDriveTest::SetUp();
        WriteList(Entry("Nomina_Central", "1", "", "0", "/datos") + Entry("Demo", "1", "", "0", "/demo") +
                  Entry("Con_Guion", "1", "", "0", "/g"));
        // The default key texts must match those in the cipher helpers below, or their passwords
        // would not decipher.
        WriteKeys();
    }
    std::string Settings() const { return brl::test::ReadFile(Folder() / "ServicioBrelanto.xml"); }
    // The body goes in unchecked, so a test can also write a document that does not parse.
    void WriteSettings(const std::string& body) {
        brl::test::WriteFile(Folder() / "ServicioBrelanto.xml",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>" + body + "</Settings>");
    }
    static std::string Cifra(const std::string& password) {
        std::string out, error;
        brl::EncriptaValor(password, "clave_prueba", "llave_test", out, error);
        EXPECT_EQ(error, "");
        return out;
    }
    // The same with a fixed vector: under other keys the padding of a fresh cipher text
    // passes now and then (about one in 256) and gives bytes of no meaning; this one's
    // check fails every time.
    static std::string CifraFija(const std::string& password) {
        const brl::crypto::CipherSpec aes{brl::crypto::CipherAlg::AES, brl::crypto::CipherMode::CBC, true};
        // Sixteen bytes, the block size of AES, serve as the vector.
        brl::crypto::Bytes valor(16, 9);
        const brl::crypto::Bytes cifrado =
            brl::crypto::Encrypt(aes, brl::CreaLlaveValor("clave_prueba", "llave_test").Llave, valor, password);
        // The stored form is the vector followed by the cipher text, all in Base64: for "pw", 16
        // bytes and one padded block of 16. Encrypt has to run before this, since valor stops
        // being the bare vector here.
        valor.insert(valor.end(), cifrado.begin(), cifrado.end());
        return brl::crypto::Base64Encode(valor);
    }
};

}  // namespace

TEST_F(ConfigServicioTest, SaveAndLoadRoundTripWithEncipheredPasswords) {
    {
        TbrlConfigServicio c;
        // The list must be loaded before connections are added, as AddConexion gives null for a
        // name it lacks.
        c.Load();
        ASSERT_NE(c.AddConexion("Nomina Central", "NOMINA", "s3cr3t/é", true), nullptr);
        ASSERT_NE(c.AddConexion("Demo", "SYSDBA", "masterkey", true), nullptr);
        c.AddLectorBiometrico("Lector Entrada", "192.168.1.20");
        c.SetTipoAutenticacion("A");
        c.Save();
    }
    std::string text = Settings();
    // rfind with position 0 looks only at the start of the text, so this asks whether the file
    // begins with these lines, indentation included.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>\n  <Puerto>53279</Puerto>\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\n  <Conexiones>\n    <Nomina_Central>\n      <UsuarioBD>NOMINA</UsuarioBD>\n"),
              std::string::npos)
        << text;
    // The blank of the name is written as an underscore, since an element name cannot hold blanks.
    EXPECT_NE(text.find("<Lector_Entrada>"), std::string::npos);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);  // never in clear
    EXPECT_EQ(text.find("masterkey"), std::string::npos);

    TbrlConfigServicio c;
    const auto& n = c.GetDatosConexion("nomina central");  // loads; letter case ignored
    EXPECT_EQ(n.NombreConexion, "Nomina Central");
    EXPECT_EQ(n.Usuario, "NOMINA");
    EXPECT_EQ(n.Contrasena, "s3cr3t/é");
    EXPECT_EQ(c.GetDatosConexion("DEMO").Contrasena, "masterkey");
    EXPECT_EQ(c.GetDatosLectorBiometrico("lector entrada").DireccionIP, "192.168.1.20");
    EXPECT_EQ(c.TipoAutenticacion(), "A");
    EXPECT_EQ(c.GetNombresConexiones(), (std::vector<std::string>{"Nomina Central", "Demo"}));
}

TEST_F(ConfigServicioTest, PortIsAlways53279AndMissingValuesReadEmpty) {
    // Demo has no password, Con_Guion has one that is not cipher text, and No_Listada is absent
    // from the connection list.
    WriteSettings("<Puerto>8080</Puerto><Conexiones><Demo><UsuarioBD>SYSDBA</UsuarioBD></Demo>"
                  "<Con_Guion><UsuarioBD>U</UsuarioBD><PasswordBD>no-es-cifrado</PasswordBD></Con_Guion>"
                  "<No_Listada><UsuarioBD>X</UsuarioBD></No_Listada></Conexiones>");
    TbrlConfigServicio c;
    c.Load();
    // The 8080 in the file is ignored.
    EXPECT_EQ(c.Puerto(), 53279);
    EXPECT_EQ(c.TipoAutenticacion(), "");
    EXPECT_EQ(c.GetDatosConexion("Demo").Contrasena, "");
    // An underscore in the stored name is read back as a blank.
    EXPECT_EQ(c.GetDatosConexion("Con Guion").Contrasena, "");  // does not decipher: empty
    // A missing or unreadable password does not drop a connection; only absence from the list
    // does.
    EXPECT_EQ(c.GetNombresConexiones(), (std::vector<std::string>{"Demo", "Con Guion"}));
    try {
        c.GetDatosConexion("No Listada");  // not in the connection list: dropped
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "El nombre de la conexión no es válida.");
    }
    try {
        c.GetDatosLectorBiometrico("x");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "El nombre del dispositivo biométrico no es válido.");
    }
}

TEST_F(ConfigServicioTest, AddingAConnectionTheListLacksDoesNothing) {
    TbrlConfigServicio c;
    c.Load();
    EXPECT_EQ(c.AddConexion("Otra", "U", "P", true), nullptr);
    EXPECT_TRUE(c.GetNombresConexiones().empty());
    ASSERT_NE(c.AddConexion("Demo", "U", "P", true), nullptr);
    // "DEMO" finds the entry added as "Demo", so the count below stays at 1.
    EXPECT_EQ(c.AddConexion("DEMO", "U2", "P2", true)->Usuario, "U2");  // replaced in place
    EXPECT_EQ(c.GetNombresConexiones().size(), 1u);
    // The false asks for removal, and null is the normal result, so null alone does not tell a
    // removal from an unknown name.
    EXPECT_EQ(c.AddConexion("demo", "", "", false), nullptr);  // removed
    EXPECT_TRUE(c.GetNombresConexiones().empty());
}

TEST_F(ConfigServicioTest, NoSettingsFileLoadsEmpty) {
    TbrlConfigServicio c;
    c.Load();
    // Unlike a missing connection list, a missing settings file counts as a successful load.
    EXPECT_TRUE(c.Loaded());
    EXPECT_TRUE(c.GetNombresConexiones().empty());
    EXPECT_THROW(c.GetDatosConexion("Demo"), std::runtime_error);
}

TEST_F(ConfigServicioTest, FailuresOfLoad) {
    WriteSettings("<Conexiones>");
    TbrlConfigServicio broken;
    EXPECT_THROW(broken.Load(), std::exception);

    // The settings are made valid again, so that only the missing list can cause the second
    // failure.
    WriteSettings("");
    std::filesystem::remove(Folder() / "ProgramData.xml");
    TbrlConfigServicio noList;
    EXPECT_THROW(noList.Load(), std::exception);
}

TEST_F(ConfigServicioTest, KeyTextsAreARequiredDeploymentSetting) {
    WriteSettings("<Conexiones><Demo><UsuarioBD>SYSDBA</UsuarioBD><PasswordBD>" + CifraFija("pw") +
                  "</PasswordBD></Demo></Conexiones>");
    std::filesystem::remove(Folder() / "AjustesDespliegue.conf");
    TbrlConfigServicio c;
    try {
        c.Load();
        FAIL();
    } catch (const std::exception& e) {
        // The error must name the setting that is missing.
        EXPECT_NE(std::string(e.what()).find("ClaveConfiguracion1"), std::string::npos);
    }
    // Keys of another deployment do not decipher: the password is empty.
    WriteKeys("otra_claveXX", "otra_llave");
    // The password is read without calling Load, as GetDatosConexion loads by itself. Wrong keys
    // raise nothing here.
    TbrlConfigServicio other;
    EXPECT_EQ(other.GetDatosConexion("Demo").Contrasena, "");
    // With the first keys back, the same stored text deciphers, so the empty password came from
    // the keys and not from the file.
    WriteKeys();
    TbrlConfigServicio right;
    EXPECT_EQ(right.GetDatosConexion("Demo").Contrasena, "pw");
}

TEST_F(ConfigServicioTest, NameThatCannotBeAnElementFailsTheSaveAndKeepsTheFile) {
    WriteList(Entry("Demo", "1", "", "0", "/demo") + Entry("A_B", "1", "", "0", "/x"));
    WriteSettings("<Puerto>53279</Puerto>");
    std::string before = Settings();
    // An XML name cannot start with a digit or contain "&" or parentheses, and the colon is
    // reserved for namespace prefixes.
    for (std::string bad : {"1Nomina", "A&B", "A(B)", "a:b"}) {
        TbrlConfigServicio c;
        c.Load();
        // Adding accepts the name; it is Save that refuses it.
        c.AddLectorBiometrico(bad, "10.0.0.1");
        EXPECT_THROW(c.Save(), std::exception) << bad;
        // The old file must survive byte for byte, so Save may not touch it before the name has
        // been found bad.
        EXPECT_EQ(Settings(), before) << bad;
    }
}
