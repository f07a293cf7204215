/*
 * Exercises a registry-like store kept in an XML file, from path and element names up to recovery
 * of damaged files. A typical test opens a key, writes values and lets CloseKey or the destructor
 * save them, then reads them through a second instance or compares the raw text. The inner blocks
 * therefore matter: they end the writing instance before the file is examined. The fixture
 * supplies a temporary folder, a file path in it and a list that collects the messages of the
 * registry error sink.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "common/BitacoraRegistryBrl.h"
#include "common/ExceptionBrl.h"
#include "common/XmlRegistryBrl.h"
#include "support/test_env.h"

using namespace brl;
namespace fs = std::filesystem;

namespace {

// googletest builds a new fixture for each test, so every test starts with its own folder and an
// empty message list.
class XmlRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetRegistryErrorSink([this](const std::string& m) { FBitacora.push_back(m); });
        FArchivo = (FDir / "ProgramData.xml").string();
    }
    // The sink's lambda holds the fixture's this pointer, so it has to be removed before the
    // fixture is destroyed; a later message would otherwise reach a dead object.
    void TearDown() override { SetRegistryErrorSink(nullptr); }

    // The connection list of the reference file.
    void EscribeConexiones(TxmlRegistry& r) {
        // A failed ASSERT in a helper leaves just the helper; the calling test goes on.
        ASSERT_TRUE(r.OpenKey("\\Software\\Brelanto\\Conexiones\\Mi Empresa", true));
        r.WriteString("Tipo de acceso", "Local");
        r.WriteString("Nombre del servidor", "localhost");
        r.WriteString("Protocolo", "TCP/IP");
        r.WriteString("Directorio de datos", "/srv/datos & más <x>");
        // No leading separator, a doubled one and a trailing one: the path still starts at the
        // root, not at the key opened above, so "2024" becomes a sibling of "Mi Empresa".
        ASSERT_TRUE(r.OpenKey("Software\\\\Brelanto\\Conexiones\\2024\\", true));
        r.WriteInteger("Puerto", 3050);
        r.WriteBool("Activa", true);
        r.WriteBool("Respaldo", false);
        r.CloseKey();
    }

    test::TempDir FDir;
    std::string FArchivo;
    // Filled by the sink. The tests check whether something was reported, not its wording, so
    // messages can change freely.
    std::vector<std::string> FBitacora;
};

std::string Lee(const std::string& p) { return test::ReadFile(p); }

}  // namespace

TEST_F(XmlRegistryTest, WrittenFileMatchesTheReference) {
    {
        TxmlRegistry r(FArchivo, "ProgramData");
        EXPECT_FALSE(r.Exists());
        EscribeConexiones(r);
        // The helper ends with CloseKey, so the file is already on disk while r is still alive.
        EXPECT_TRUE(r.Exists());
    }
    // The whole text is compared, so a change in element order, indentation, escaping or line ends
    // fails here.
    EXPECT_EQ(Lee(FArchivo), test::ReadFile(test::SourceDir() / "tests/common/settings/data/ProgramData.xml"));

    // Read back through a new instance, as the configuration program lists connections.
    TxmlRegistry r(FArchivo, "ProgramData");
    r.SetAccess(kKeyRead);
    ASSERT_TRUE(r.OpenKey("\\Software\\Brelanto\\Conexiones", false));
    std::vector<std::string> llaves;
    r.GetKeyNames(llaves);
    // Names come back in the order they were written, with the element spelling undone: Mi_Empresa
    // is listed as "Mi Empresa" and _2024_ as "2024".
    EXPECT_EQ(llaves, (std::vector<std::string>{"Mi Empresa", "2024"}));
    EXPECT_TRUE(r.HasSubKeys());
    ASSERT_TRUE(r.OpenKey("\\Software\\Brelanto\\Conexiones\\Mi Empresa", false));
    EXPECT_EQ(r.ReadString("Directorio de datos"), "/srv/datos & más <x>");
    EXPECT_FALSE(r.HasSubKeys());
    std::vector<std::string> valores;
    r.GetValueNames(valores);
    EXPECT_EQ(valores, (std::vector<std::string>{"Tipo de acceso", "Nombre del servidor", "Protocolo",
                                                 "Directorio de datos"}));
    ASSERT_TRUE(r.OpenKey("Software\\Brelanto\\Conexiones\\2024", false));
    // CurrentPath, unlike GetKeyNames, shows the normalised form: the root name in front and the
    // digit component still wrapped in "_".
    EXPECT_EQ(r.CurrentPath(), "\\LocalMachine\\Software\\Brelanto\\Conexiones\\_2024_");
    EXPECT_EQ(r.ReadInteger("Puerto"), 3050);
    EXPECT_TRUE(r.ReadBool("Activa"));
    EXPECT_FALSE(r.ReadBool("Respaldo"));
    EXPECT_TRUE(r.KeyExists("\\LocalMachine\\Software\\Brelanto"));
    // KeyExists expects the root name in the path, whereas OpenKey adds it. The same text that
    // opens a key is therefore not found here.
    EXPECT_FALSE(r.KeyExists("\\Software\\Brelanto"));
}

// An XML element name cannot begin with a digit, so such a component is wrapped whole: "9 de mayo"
// becomes "_9 de mayo_". Digits of other scripts count too, while "x2024" needs nothing.
// Separators are reduced to one before each component, and a path without components becomes
// empty, not "\".
TEST(XmlRegistryNames, PathNormalisation) {
    struct Caso {
        const char* ruta;
        const char* normal;
    } casos[] = {
        {"\\LocalMachine\\Software", "\\LocalMachine\\Software"},
        {"LocalMachine\\\\Software\\", "\\LocalMachine\\Software"},
        {"\\\\\\A\\\\\\\\B", "\\A\\B"},
        {"\\A\\2024\\B", "\\A\\_2024_\\B"},
        {"\\A\\9 de mayo", "\\A\\_9 de mayo_"},
        {"\\A\\x2024", "\\A\\x2024"},
        {"\\A\\\u0663\u0664", "\\A\\_\u0663\u0664_"},  // Arabic-Indic digits
        {"\\A\\\uFF17", "\\A\\_\uFF17_"},              // full-width digit
        {"", ""},
        {"\\\\", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(TxmlRegistry::NormalizaRuta(c.ruta), c.normal) << c.ruta;
}

// Each character that XML does not allow at its position becomes one "_". Position matters: "-"
// and "." are replaced at the start but kept in "x-y.z". The mapping is not reversible, since
// "a:b" and "a b" would both give "a_b".
TEST(XmlRegistryNames, ElementNames) {
    struct Caso {
        const char* componente;
        const char* elemento;
    } casos[] = {
        {"Tipo de acceso", "Tipo_de_acceso"}, {"a:b", "a_b"},         {"-x", "_x"},
        {".x", "_x"},                         {"x-y.z", "x-y.z"},     {"Año", "Año"},
        {"a/b&c", "a_b_c"},                   {"_2024_", "_2024_"},  {"tab\there", "tab_here"},
        {"ü·ñ", "ü·ñ"},                       {"€uro", "€uro"}, {"§x", "_x"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TbrlAppXMLFileStorage::ElementName(c.componente), c.elemento) << c.componente;
    EXPECT_EQ(TbrlAppXMLFileStorage::BackupName("/x/ProgramData.xml"), "/x/ProgramData.~001~");
    // The extension is recognised in either case and replaced in the last component alone; the
    // ".xml" of the folder stays.
    EXPECT_EQ(TbrlAppXMLFileStorage::BackupName("/a.xml/Conf.XML"), "/a.xml/Conf.~001~");
    EXPECT_EQ(TbrlAppXMLFileStorage::BackupName("/x/datos"), "/x/datos.~001~");
}

TEST_F(XmlRegistryTest, NamesWithBlanksUnderscoresAndDigitsListBack) {
    TxmlRegistry r(FArchivo, "ProgramData");
    ASSERT_TRUE(r.OpenKey("\\Conexiones\\Mi conexión", true));
    r.WriteString("v", "1");
    ASSERT_TRUE(r.OpenKey("\\Conexiones\\con_guion", true));
    r.WriteString("mi_valor", "2");
    // Wrapping gives "_3 dias_" and the element is "_3_dias_"; listing turns each "_" into a
    // blank, hence " 3 dias " below. Key names have the wrapping removed, value names do not.
    r.WriteString("3 dias", "3");
    ASSERT_TRUE(r.OpenKey("\\Conexiones\\2025", true));
    r.WriteString("v", "4");
    ASSERT_TRUE(r.OpenKey("\\Conexiones", false));
    std::vector<std::string> l;
    r.GetKeyNames(l);
    // "con_guion" is listed with a blank because the element name cannot tell which of the two was
    // written.
    EXPECT_EQ(l, (std::vector<std::string>{"Mi conexión", "con guion", "2025"}));
    ASSERT_TRUE(r.OpenKey("\\Conexiones\\con_guion", false));
    r.GetValueNames(l);
    // A value name that began with a digit keeps the blanks of its wrapping.
    EXPECT_EQ(l, (std::vector<std::string>{"mi valor", " 3 dias "}));
    EXPECT_EQ(r.ReadString("3 dias"), "3");
    EXPECT_EQ(r.ReadString("mi_valor"), "2");
    EXPECT_EQ(r.ReadString("mi valor"), "2");  // blank and "_" are the same element
}

TEST_F(XmlRegistryTest, DefaultsAndOpeningWithoutCreating) {
    TxmlRegistry r(FArchivo, "ProgramData");
    EXPECT_FALSE(r.OpenKey("\\Nueva\\Llave", false));
    // True means the key may be used, not that it exists; the checks below still find nothing in
    // the document.
    EXPECT_TRUE(r.OpenKey("\\Nueva\\Llave", true));
    EXPECT_EQ(r.ReadString("x"), "");
    // A missing boolean reads as true, while a missing integer reads as 0. Callers that must tell
    // a default from a stored value need ValueExists.
    EXPECT_TRUE(r.ReadBool("x"));
    EXPECT_EQ(r.ReadInteger("x"), 0);
    EXPECT_FALSE(r.ValueExists("x"));
    // Nothing exists until a value is written.
    EXPECT_FALSE(r.KeyExists("\\LocalMachine\\Nueva"));
    EXPECT_FALSE(r.OpenKey("\\Nueva\\Llave", false));
    r.OpenKey("\\Nueva\\Llave", true);
    r.WriteString("Texto", "no número");
    // Text that is no number gives the same 0 as a missing value, without an exception.
    EXPECT_EQ(r.ReadInteger("Texto"), 0);
    EXPECT_TRUE(r.ReadBool("Texto"));
    r.WriteString("Negativo", "-12");
    EXPECT_EQ(r.ReadInteger("Negativo"), -12);
    EXPECT_TRUE(r.KeyExists("\\LocalMachine\\Nueva\\Llave"));
    EXPECT_TRUE(r.ValueExists("Texto"));
}

TEST_F(XmlRegistryTest, WritesAfterOpeningWithoutCreateAreKept) {
    {
        TxmlRegistry r(FArchivo, "ProgramData");
        r.OpenKey("\\K", true);
        r.WriteString("a", "1");
        r.CloseKey();
    }
    {
        TxmlRegistry r(FArchivo, "ProgramData");
        // False refuses to open a missing key, but does not make an existing one read-only.
        ASSERT_TRUE(r.OpenKey("\\K", false));
        r.WriteString("b", "2");
    }  // written by the destructor
    TxmlRegistry r(FArchivo, "ProgramData");
    r.OpenKey("\\K", false);
    EXPECT_EQ(r.ReadString("b"), "2");
}

TEST_F(XmlRegistryTest, ValuesRoundTripAndUnsafeValuesAreRefused) {
    // Each part is a trap for the round trip. An XML parser turns a literal CR LF into LF, so the
    // CR needs a character reference; "]]>" may not stand unescaped in text; and "&amp;" is plain
    // text here that must not come back as "&".
    const std::string raro = "línea 1\r\nlínea 2\t\"comillas\" 'y' ]]> &amp; <b>";
    {
        TxmlRegistry r(FArchivo, "ProgramData");
        r.OpenKey("\\K", true);
        r.WriteString("raro", raro);
        // A value of blanks alone must not be taken for indentation and dropped on loading.
        r.WriteString("blanco", " ");
        r.WriteString("vacio", "");
        // XML 1.0 has no way to hold this control character, not even as a reference. The refusal
        // comes at the write, so the values already stored can still be saved by CloseKey.
        EXPECT_THROW(r.WriteString("control", std::string("a\x01z")), TbrlException);
        // The byte opens a two-byte UTF-8 sequence that never ends.
        EXPECT_THROW(r.WriteString("utf8", std::string("\xC3")), TbrlException);
        r.CloseKey();
    }
    TxmlRegistry r(FArchivo, "ProgramData");
    r.OpenKey("\\K", false);
    EXPECT_EQ(r.ReadString("raro"), raro);
    EXPECT_EQ(r.ReadString("blanco"), " ");
    EXPECT_TRUE(r.ValueExists("vacio"));
    EXPECT_FALSE(r.ValueExists("control"));
}

TEST_F(XmlRegistryTest, KeyAndValueOfTheSameNameDoNotOverwriteEachOther) {
    TxmlRegistry r(FArchivo, "ProgramData");
    r.OpenKey("\\K\\Sub", true);
    r.WriteString("v", "1");
    r.OpenKey("\\K", true);
    // "Sub" is a key: writing a value of that name would wipe the key.
    EXPECT_THROW(r.WriteString("Sub", "x"), TbrlException);
    r.OpenKey("\\K\\Sub", false);
    EXPECT_EQ(r.ReadString("v"), "1");
    // "v" is a value: it cannot become a key.
    r.OpenKey("\\K\\Sub\\v", true);
    // The clash shows at the write and not at OpenKey, because opening with create adds nothing to
    // the document.
    EXPECT_THROW(r.WriteString("w", "2"), TbrlException);
    r.OpenKey("\\K\\Sub", false);
    EXPECT_EQ(r.ReadString("v"), "1");
}

TEST_F(XmlRegistryTest, ExistingFileWithCharacterReferencesAndIndentation) {
    test::WriteFile(FArchivo,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ProgramData>\r\n  <LocalMachine>\r\n"
                    "    <Software><Brelanto><Conexiones><Café>\r\n"
                    "      <Protocolo>&#84;CP &#xF1;</Protocolo>\r\n"
                    "    </Café></Conexiones></Brelanto></Software>\r\n"
                    "  </LocalMachine>\r\n</ProgramData>\r\n");
    TxmlRegistry r(FArchivo, "ProgramData");
    EXPECT_FALSE(r.XmlStorage().ReadOnly());
    ASSERT_TRUE(r.OpenKey("\\Software\\Brelanto\\Conexiones", false));
    std::vector<std::string> l;
    r.GetKeyNames(l);
    // The line ends and indentation between elements are text nodes and must not be listed as
    // keys.
    EXPECT_EQ(l, (std::vector<std::string>{"Café"}));
    r.OpenKey("\\Software\\Brelanto\\Conexiones\\Café", false);
    // Decimal 84 is "T" and hexadecimal F1 is "ñ", so both forms of reference are decoded.
    EXPECT_EQ(r.ReadString("Protocolo"), "TCP ñ");
}

TEST_F(XmlRegistryTest, DeleteKeyAndValueWriteTheFile) {
    {
        TxmlRegistry r(FArchivo, "ProgramData");
        r.OpenKey("\\A\\B\\C", true);
        r.WriteString("v", "1");
        r.OpenKey("\\A", true);
        r.WriteString("w", "2");
        r.WriteString("z", "3");
        r.CloseKey();
    }
    TxmlRegistry r(FArchivo, "ProgramData");
    // The whole subtree goes, C and its value included. The path is given without the root name,
    // as for OpenKey.
    EXPECT_TRUE(r.DeleteKey("\\A\\B"));
    // Deleting what does not exist counts as success, for keys and for values.
    EXPECT_TRUE(r.DeleteKey("\\No\\Existe"));
    r.OpenKey("\\A", false);
    EXPECT_TRUE(r.DeleteValue("w"));
    EXPECT_TRUE(r.DeleteValue("falta"));
    // r is still open and CloseKey was not called: each deletion saves the file by itself.
    std::string texto = Lee(FArchivo);
    EXPECT_EQ(texto.find("<B>"), std::string::npos);
    EXPECT_EQ(texto.find("<w>"), std::string::npos);
    EXPECT_NE(texto.find("<z>3</z>"), std::string::npos);
    // The previous version is the backup.
    EXPECT_NE(Lee(TbrlAppXMLFileStorage::BackupName(FArchivo)).find("<z>3</z>"), std::string::npos);
}

TEST_F(XmlRegistryTest, ReadOnlyAccessWritesNothing) {
    {
        TxmlRegistry r(FArchivo, "ProgramData");
        r.OpenKey("\\K", true);
        r.WriteString("a", "1");
    }
    const std::string antes = Lee(FArchivo);
    {
        TxmlRegistry r(FArchivo, "ProgramData");
        r.SetAccess(kKeyRead);
        r.OpenKey("\\K", true);
        // With read access, writes and deletions are ignored silently instead of throwing.
        r.WriteString("a", "cambio");
        r.WriteString("b", "2");
        r.DeleteKey("\\K");
        r.CloseKey();
        // The document in memory is unchanged as well, and the key can still be read after
        // CloseKey.
        EXPECT_EQ(r.ReadString("a"), "1");
    }
    // Checked after the destructor has run, since that is another moment at which the file could
    // be written.
    EXPECT_EQ(Lee(FArchivo), antes);
}

TEST_F(XmlRegistryTest, DamagedFileIsKeptAsideAndRestoredFromItsBackup) {
    {
        TxmlRegistry r(FArchivo, "ProgramData");
        r.OpenKey("\\K", true);
        r.WriteString("version", "1");
        r.CloseKey();
        // CloseKey leaves the path in place, so this write goes to the same key. The second save
        // moves the version with "1" to the backup, which is why recovery below yields "1" and
        // neither "2" nor "3".
        r.WriteString("version", "2");
        r.CloseKey();
    }
    const std::string danado = "<ProgramData><LocalMachine><K><version>3</version>";
    test::WriteFile(FArchivo, danado);
    TxmlRegistry r(FArchivo, "ProgramData");
    r.OpenKey("\\K", false);
    EXPECT_EQ(r.ReadString("version"), "1");
    // Recovery rewrites the main file from the backup at once, without waiting for the next save.
    EXPECT_EQ(Lee(FArchivo), Lee(TbrlAppXMLFileStorage::BackupName(FArchivo)));
    ASSERT_TRUE(fs::exists(FArchivo + ".corrupto"));
    EXPECT_EQ(Lee(FArchivo + ".corrupto"), danado);
    EXPECT_FALSE(FBitacora.empty());
    EXPECT_FALSE(r.XmlStorage().ReadOnly());
}

TEST_F(XmlRegistryTest, DamagedFileWithoutBackupIsRenamedBeforeTheEmptyDocument) {
    test::WriteFile(FArchivo, "esto no es XML");
    // An earlier set-aside copy must survive, so the new one has to take the next free name,
    // ".corrupto.2".
    test::WriteFile(FArchivo + ".corrupto", "un apartado anterior");
    {
        TxmlRegistry r(FArchivo, "ProgramData");
        EXPECT_FALSE(r.OpenKey("\\K", false));
        EXPECT_FALSE(r.XmlStorage().ReadOnly());
        // The empty document is already on disk after loading, before any value is written.
        EXPECT_EQ(Lee(FArchivo), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProgramData/>\n");
        // Nothing is lost: both damaged copies are there.
        EXPECT_EQ(Lee(FArchivo + ".corrupto"), "un apartado anterior");
        EXPECT_EQ(Lee(FArchivo + ".corrupto.2"), "esto no es XML");
        r.OpenKey("\\K", true);
        r.WriteString("a", "1");
    }
    TxmlRegistry r(FArchivo, "ProgramData");
    r.OpenKey("\\K", false);
    EXPECT_EQ(r.ReadString("a"), "1");
}

TEST_F(XmlRegistryTest, DamagedBackupGivesTheEmptyDocument) {
    test::WriteFile(FArchivo, "<a>");
    test::WriteFile(TbrlAppXMLFileStorage::BackupName(FArchivo), "<b>");
    TxmlRegistry r(FArchivo, "ProgramData");
    EXPECT_EQ(Lee(FArchivo), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProgramData/>\n");
    EXPECT_EQ(Lee(FArchivo + ".corrupto"), "<a>");
    // The damaged backup is neither overwritten nor renamed; just the main file is set aside.
    EXPECT_EQ(Lee(TbrlAppXMLFileStorage::BackupName(FArchivo)), "<b>");
}

TEST_F(XmlRegistryTest, OtherLoadFailuresLeaveTheFileReadOnly) {
    // A document type declaration is refused by the safe parser but is no damage.
    const std::string conDtd = "<!DOCTYPE ProgramData><ProgramData><LocalMachine><K><a>1</a></K></LocalMachine></ProgramData>";
    test::WriteFile(FArchivo, conDtd);
    {
        TxmlRegistry r(FArchivo, "ProgramData");
        // The text is well formed, so replacing it with an empty document would lose good data.
        // Read-only mode leaves it untouched instead, and the write and CloseKey below pass
        // without an exception.
        EXPECT_TRUE(r.XmlStorage().ReadOnly());
        r.OpenKey("\\K", true);
        r.WriteString("b", "2");
        r.CloseKey();
    }
    EXPECT_EQ(Lee(FArchivo), conDtd);
    EXPECT_FALSE(fs::exists(FArchivo + ".corrupto"));

    // A path that is a folder.
    std::string carpeta = (FDir / "carpeta.xml").string();
    fs::create_directory(carpeta);
    TxmlRegistry r(carpeta, "ProgramData");
    EXPECT_TRUE(r.XmlStorage().FallaCarga());
    r.OpenKey("\\K", true);
    r.WriteString("b", "2");
    // After a failed load no save is attempted, so there is nothing to report. The next test
    // covers the opposite case, where the save is attempted and fails.
    EXPECT_NO_THROW(r.CloseKey());
    EXPECT_TRUE(fs::is_directory(carpeta));
}

TEST_F(XmlRegistryTest, FailedWriteIsReported) {
    // The folder of the file is a plain file: the write cannot happen.
    test::WriteFile(FDir / "bloqueo", "x");
    TxmlRegistry r((FDir / "bloqueo" / "ProgramData.xml").string(), "ProgramData");
    r.OpenKey("\\K", true);
    r.WriteString("a", "1");
    // The error must surface at CloseKey, where the caller can handle it. r is destroyed
    // afterwards, and an exception leaving a destructor would normally end the program.
    EXPECT_THROW(r.CloseKey(), TbrlException);
}

namespace {

// Sets variables for one test and restores them afterwards.
class Ambiente {
public:
    void Set(const std::string& nombre, const std::string& valor) {
        // Just the first Set of a name records the old value; a second one would otherwise save
        // the test's own value as the one to restore.
        if (!FPrevio.count(nombre)) {
            const char* v = std::getenv(nombre.c_str());
            // An empty optional means the variable was not set, which differs from set but empty.
            // The text is copied because setenv may invalidate the pointer from getenv.
            FPrevio[nombre] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        setenv(nombre.c_str(), valor.c_str(), 1);
    }
    ~Ambiente() {
        // Variables that did not exist before are removed, not left empty.
        for (auto& [n, v] : FPrevio) v ? setenv(n.c_str(), v->c_str(), 1) : unsetenv(n.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> FPrevio;
};

}  // namespace

TEST_F(XmlRegistryTest, MachineAndUserFilesOfTheDefaultConstructor) {
    Ambiente a;
    // Both variables have to be set before the registry is built, so that its machine and user
    // files fall inside the temporary folder. The destructor of a restores them even if an ASSERT
    // ends the test early.
    a.Set("SystemDrive", (FDir / "C").string());
    a.Set("XDG_DATA_HOME", (FDir / "usuario").string());
    const std::string comun = (FDir / "C/ProgramData/Brelanto/ProgramData.xml").string();
    const std::string local = (FDir / "usuario/Brelanto/ProgramData.xml").string();
    {
        TxmlRegistry r;
        EXPECT_EQ(r.CommonAppData(), comun);
        EXPECT_EQ(r.LocalAppData(), local);
        EXPECT_EQ(r.XmlStorage().FileName(), comun);
        r.OpenKey("\\Software\\Brelanto", true);
        r.WriteString("Maquina", "1");
        r.CloseKey();

        // The first write of a new per-user file creates its folder.
        r.SetRootKey(kHKeyCurrentUser);
        // On a default-constructed registry the root key also selects the file.
        EXPECT_EQ(r.XmlStorage().FileName(), local);
        r.OpenKey("\\Reportes\\Nomina", true);
        r.WriteString("Copias", "2");
        r.CloseKey();
        // The current user's root includes the user name as an extra level, so the same relative
        // path lies one step deeper than under LocalMachine.
        EXPECT_EQ(r.CurrentPath(), "\\CurrentUser\\" + NombreUsuarioWindows() + "\\Reportes\\Nomina");

        // A root value that is not recognised falls back to the machine file under the name
        // "Unknown".
        r.SetRootKey(0);
        r.OpenKey("\\X", true);
        EXPECT_EQ(r.CurrentPath(), "\\Unknown\\X");
        EXPECT_EQ(r.XmlStorage().FileName(), comun);
    }
    ASSERT_TRUE(fs::exists(comun));
    ASSERT_TRUE(fs::exists(local));
    EXPECT_NE(Lee(local).find("<CurrentUser>"), std::string::npos);
    EXPECT_NE(Lee(comun).find("<Maquina>1</Maquina>"), std::string::npos);
    // The per-user value must not leak into the machine file.
    EXPECT_EQ(Lee(comun).find("Copias"), std::string::npos);
    EXPECT_EQ(DirTemporal().back(), '/');
    EXPECT_EQ(CarpetaEspecial(35), (FDir / "C/ProgramData").string());
    EXPECT_EQ(CarpetaEspecial(5), "");
}

TEST_F(XmlRegistryTest, RegistryOnAGivenFileStaysOnItWhenTheRootChanges) {
    TxmlRegistry r(FArchivo, "ProgramData");
    r.SetRootKey(kHKeyCurrentUser);
    r.OpenKey("\\K", true);
    r.WriteString("a", "1");
    // The root changes while a write is still unsaved. The value was placed under CurrentUser when
    // WriteString ran, so CloseKey must save it there, and a registry built on a given file must
    // not switch to another one.
    r.SetRootKey(kHKeyLocalMachine);
    r.CloseKey();
    EXPECT_EQ(r.XmlStorage().FileName(), FArchivo);
    EXPECT_NE(Lee(FArchivo).find("<CurrentUser>"), std::string::npos);
}
