/*
 * Exercises the registry, a tree of keys and values held in the rows of one REGISTRY table. FReg
 * keeps a current key to which relative paths and value names refer, and a transaction that stays
 * open until a write asks for a commit, the idle time has passed at the next use, or the object is
 * destroyed. FOtra and Raw look from a second connection, so they show what is committed and in
 * which bytes. Keys and values under one parent share their names, and failures must leave both
 * the table and the current key as they were.
 */
#include <gtest/gtest.h>

#include <thread>

#include "SettingsDbSupport.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/RegistryBrl.h"
#include "platform/os/Encoding.h"

using namespace brl;
using namespace brl::settingstest;

namespace {

// Adds a way to see a column as stored bytes, past the conversions that the registry applies when
// it reads.
class Registry : public RegistrySuite {
protected:
    // Returns markers for a missing row and for a null column, so that both can be told from an
    // empty value. The column name is joined into the statement because a parameter can stand for
    // a value but not for a column.
    std::string Raw(const std::string& columna, const std::string& nombre) {
        TbrlDAQuery q;
        TbrlDATransaction t;
        t.SetDefaultDatabase(&FOtra);
        q.SetDatabase(&FOtra);
        q.SetTransaction(&t);
        q.SQL().Add("SELECT " + columna + " FROM REGISTRY WHERE NOMBRE = :N");
        q.ParamByName("N").SetAsString(nombre);
        t.StartTransaction();
        q.Open();
        // Copied out before the query is closed, as the field belongs to the current row.
        std::string r = q.Eof() ? "<sin fila>" : q.FieldByName(columna).IsNull() ? "<null>" : q.FieldByName(columna).RawBytes();
        q.Close();
        t.Commit();
        return r;
    }
};

// Records each notice as "path|name|id". Real ids vary between runs, so any positive id becomes
// the word "id", and another number would show up as itself.
struct Observador : IbrlRegistryObserver {
    std::vector<std::string> vistos;
    void RegistryChanged(const std::string& ruta, const std::string& nombre, int id) override {
        vistos.push_back(ruta + "|" + nombre + "|" + (id > 0 ? "id" : std::to_string(id)));
    }
};

}  // namespace

// Creating a path makes all its missing levels in one transaction, so no other program sees half a
// path.
TEST_F(Registry, OpenKeyCreatesThePathInOneCommit) {
    ASSERT_TRUE(FReg->OpenKey("\\A\\B\\C", true));
    EXPECT_EQ(FReg->CurrentPath(), "\\A\\B\\C");
    EXPECT_EQ(FReg->CurrentKey(), "C");
    // Committed: the other attachment sees the three keys, all made by one transaction.
    EXPECT_EQ(Cuenta("TIPO = 'L'"), 3);
    // One distinct record version means that one transaction wrote the three rows.
    EXPECT_EQ(FOtra.ExecSQL("SELECT COUNT(DISTINCT RDB$RECORD_VERSION) FROM REGISTRY").ToInt32(), 1);
    const int idC = FOtra.ExecSQL("SELECT ELEMENTO_ID FROM REGISTRY WHERE NOMBRE = 'C'").ToInt32();
    EXPECT_EQ(FReg->PadreIdAct(), idC);
    // Parents link the levels; the first is at the root.
    EXPECT_EQ(FOtra.ExecSQL("SELECT PADRE_ID FROM REGISTRY WHERE NOMBRE = 'A'").ToInt32(), 0);

    // Opening again creates nothing; relative paths start at the current key.
    ASSERT_TRUE(FReg->OpenKey("\\A", false));
    // Relative to \A, and the backslash at the end is accepted without counting as an empty level.
    ASSERT_TRUE(FReg->OpenKey("B\\C\\", false));
    EXPECT_EQ(FReg->CurrentPath(), "\\A\\B\\C");
    EXPECT_EQ(Cuenta(), 3);
}

// An empty path, an empty level and the bare root are refused by all four operations. Even with
// creation allowed no row appears, and the current key stays.
TEST_F(Registry, InvalidPathsChangeNothing) {
    ASSERT_TRUE(FReg->OpenKey("\\A", true));
    for (const char* ruta : {"", "\\A\\\\B", "\\\\", "\\"}) {
        EXPECT_FALSE(FReg->OpenKey(ruta, true)) << ruta;
        EXPECT_FALSE(FReg->CreateKey(ruta)) << ruta;
        EXPECT_FALSE(FReg->KeyExists(ruta)) << ruta;
        EXPECT_FALSE(FReg->DeleteKey(ruta)) << ruta;
        EXPECT_EQ(FReg->CurrentPath(), "\\A") << ruta;
    }
    EXPECT_EQ(Cuenta(), 1);
    EXPECT_FALSE(FReg->OpenKey("\\NoExiste\\X", false));
    EXPECT_EQ(FReg->CurrentPath(), "\\A");
}

// A name is unique under its parent whether it is a key or a value, so neither can be created over
// the other.
TEST_F(Registry, AValueBlocksAKeyOfTheSameName) {
    ASSERT_TRUE(FReg->OpenKey("\\A", true));
    FReg->WriteString("X", "valor", true);
    EXPECT_FALSE(FReg->OpenKey("X", true));
    EXPECT_FALSE(FReg->CreateKey("X\\Y"));
    EXPECT_EQ(FReg->CurrentPath(), "\\A");
    EXPECT_EQ(Cuenta(), 2);
    // A key blocks a value of its name: the write is refused, not lost silently.
    ASSERT_TRUE(FReg->CreateKey("K"));
    EXPECT_THROW(FReg->WriteString("K", "x", true), TbrlException);
    // The name exists, but as a key, and ValueExists must not report it.
    EXPECT_FALSE(FReg->ValueExists("K"));
}

// These operations accept relative paths and walk down the tree, but must come back to \A: code
// that goes on to write values relies on the current key.
TEST_F(Registry, CreateKeyKeyExistsAndDeleteKeyKeepTheCurrentKey) {
    ASSERT_TRUE(FReg->OpenKey("\\A", true));
    EXPECT_TRUE(FReg->CreateKey("B\\C"));
    EXPECT_TRUE(FReg->CreateKey("\\Z"));
    EXPECT_EQ(FReg->CurrentPath(), "\\A");
    const int idA = FReg->PadreIdAct();
    EXPECT_TRUE(FReg->KeyExists("B\\C"));
    EXPECT_TRUE(FReg->KeyExists("\\A\\B"));
    EXPECT_FALSE(FReg->KeyExists("C"));
    EXPECT_EQ(FReg->PadreIdAct(), idA);
    EXPECT_TRUE(FReg->HasSubKeys());
    std::vector<std::string> nombres;
    FReg->GetKeyNames(nombres);
    // Direct children alone: C lies one level deeper and Z beside \A.
    EXPECT_EQ(nombres, std::vector<std::string>{"B"});
    // Left uncommitted; the write that follows commits both.
    FReg->WriteString("v1", "1", false);
    FReg->WriteString("v2", "2", true);
    // The list still holds "B" from the call before and must be replaced, not extended.
    FReg->GetValueNames(nombres);
    EXPECT_EQ(nombres, (std::vector<std::string>{"v1", "v2"}));
    EXPECT_FALSE(FReg->DeleteKey("v1"));  // a value is not a key
    EXPECT_FALSE(FReg->DeleteKey("NoExiste"));
    EXPECT_EQ(FReg->PadreIdAct(), idA);
}

// Deletes a tree three levels deep, with values on two of them, while the current key lies outside
// it.
TEST_F(Registry, DeletingAKeyRemovesItsDescendants) {
    ASSERT_TRUE(FReg->OpenKey("\\A\\B\\C", true));
    FReg->WriteString("hoja", "x", true);
    ASSERT_TRUE(FReg->OpenKey("\\A\\B", false));
    FReg->WriteString("medio", "y", false);
    FReg->WriteStream("bin", std::vector<std::uint8_t>{1, 2, 3}, true);
    ASSERT_TRUE(FReg->OpenKey("\\Otra", true));
    FReg->WriteString("queda", "z", true);
    // Five keys and values below \A plus \A itself, and \Otra with its one value, make eight rows;
    // the last two must remain.
    ASSERT_EQ(Cuenta(), 8);
    EXPECT_TRUE(FReg->DeleteKey("\\A"));
    EXPECT_FALSE(FReg->Transaction().InTransaction());
    EXPECT_EQ(Cuenta(), 2);
    EXPECT_EQ(Cuenta("NOMBRE = 'queda'"), 1);
    EXPECT_EQ(FReg->CurrentPath(), "\\Otra");
}

// Short text goes to VALOR and memo text to VALOR_MEMO, with the other column null. Both are
// stored as ANSI and given back as UTF-8.
TEST_F(Registry, TextValues) {
    ASSERT_TRUE(FReg->OpenKey("\\Valores", true));
    EXPECT_EQ(FReg->ReadString("falta"), "");
    EXPECT_EQ(FReg->GetIdName("falta"), -1);
    EXPECT_FALSE(FReg->ValueExists("falta"));
    FReg->WriteString("texto", "Peña", true);
    EXPECT_EQ(FReg->ReadString("texto"), "Peña");
    // The literal is split because a hexadecimal escape takes all the digits that follow: "\xF1a"
    // would be read as one code.
    EXPECT_EQ(Raw("VALOR", "texto"), "Pe\xF1" "a");
    EXPECT_EQ(Raw("VALOR_MEMO", "texto"), "<null>");
    const int id = FReg->GetIdName("texto");
    EXPECT_GT(id, 0);
    // Rewriting keeps the row.
    FReg->WriteString("texto", "otro", true);
    // Updating instead of inserting again keeps the id, so an id obtained earlier still leads to
    // the value.
    EXPECT_EQ(FReg->GetIdName("texto"), id);
    EXPECT_EQ(FReg->ReadString("texto"), "otro");

    // Memo values are ANSI text.
    FReg->WriteString("memo", "€ y ñ\r\nsegunda línea", true, true);
    EXPECT_EQ(Raw("VALOR_MEMO", "memo"), "\x80 y \xF1\r\nsegunda l\xEDnea");
    EXPECT_EQ(Raw("VALOR", "memo"), "<null>");
    EXPECT_EQ(FReg->ReadString("memo", true), "€ y ñ\r\nsegunda línea");

    EXPECT_TRUE(FReg->DeleteValue("memo"));
    // The second deletion finds nothing and says so with false, without an error.
    EXPECT_FALSE(FReg->DeleteValue("memo"));
    EXPECT_EQ(Cuenta("NOMBRE = 'memo'"), 0);
}

// The last argument selects raw text, where each character stands for one byte. All 256 codes are
// tried, including zero and those that a text conversion could change.
TEST_F(Registry, BytesRoundTripForEveryCode) {
    ASSERT_TRUE(FReg->OpenKey("\\Bytes", true));
    std::string bytes;
    for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
    const std::string texto = os::BytesToRawText(bytes);
    FReg->WriteString("crudo", texto, false, false, true);
    FReg->WriteString("crudoMemo", texto, false, true, true);
    EXPECT_EQ(FReg->ReadString("crudo", false, true), texto);
    EXPECT_EQ(FReg->ReadString("crudoMemo", true, true), texto);
    // Both writes were left open, and Raw reads through the other connection, so they must be
    // committed first.
    FReg->CommitTrn();
    EXPECT_EQ(Raw("VALOR", "crudo"), bytes);
    EXPECT_EQ(Raw("VALOR_MEMO", "crudoMemo"), bytes);
}

// Binary values and pictures share the blob column. An empty content is still a value: its row
// exists, but reading it returns false.
TEST_F(Registry, StreamsAndPictures) {
    ASSERT_TRUE(FReg->OpenKey("\\Binarios", true));
    std::vector<std::uint8_t> datos{0, 1, 2, 255, 0};
    FReg->WriteStream("datos", datos, true);
    std::vector<std::uint8_t> leido{9};
    EXPECT_TRUE(FReg->ReadStream("datos", leido));
    EXPECT_EQ(leido, datos);
    // An empty stream keeps a value row with a null blob.
    FReg->WriteStream("vacio", std::vector<std::uint8_t>{}, true);
    EXPECT_TRUE(FReg->ValueExists("vacio"));
    EXPECT_EQ(Raw("VALOR_BLOB", "vacio"), "<null>");
    // Filled again to show that a failed reading empties the target instead of leaving old bytes
    // in it.
    leido = {9};
    EXPECT_FALSE(FReg->ReadStream("vacio", leido));
    EXPECT_TRUE(leido.empty());
    EXPECT_FALSE(FReg->ReadStream("falta", leido));
    FReg->WriteStream("nulo", nullptr, true);
    EXPECT_TRUE(FReg->ValueExists("nulo"));

    std::vector<std::uint8_t> rgb(16 * 8 * 3, 120);
    TbrlImagen imagen;
    imagen.Picture = TbrlJpeg::FromRgb(16, 8, rgb);
    FReg->WriteImage("logo", imagen, true);
    // Stretch is set when the picture does not fit the target: 16 by 8 is too wide for 10 by 10
    // but fits in 100 by 100.
    TbrlImagen chica;
    chica.Width = 10;
    chica.Height = 10;
    ASSERT_TRUE(FReg->ReadImage("logo", chica));
    EXPECT_TRUE(chica.Stretch);
    EXPECT_EQ(chica.Picture.Width(), 16);
    // The same bytes, so storing does not encode the picture again and lose quality.
    EXPECT_EQ(chica.Picture.SaveToBytes(), imagen.Picture.SaveToBytes());
    TbrlImagen grande;
    grande.Width = 100;
    grande.Height = 100;
    ASSERT_TRUE(FReg->ReadImage("logo", grande));
    EXPECT_FALSE(grande.Stretch);
    TbrlImagen sinFoto;
    FReg->WriteImage("sinFoto", sinFoto, true);
    // The target still shows the picture read before, which must be removed when the stored one is
    // empty.
    EXPECT_FALSE(FReg->ReadImage("sinFoto", grande));
    EXPECT_TRUE(grande.Picture.Empty());
    FReg->WriteStream("noJpeg", datos, true);
    EXPECT_THROW(FReg->ReadImage("noJpeg", grande), TbrlException);
}

// Writes raise on failure, while look-ups return an empty result, so a caller can rely on a write
// that returns.
TEST_F(Registry, FailedWritesAreReported) {
    ASSERT_TRUE(FReg->OpenKey("\\Falla", true));
    EXPECT_THROW(FReg->WriteString("largo", std::string(1001, 'x'), true), TbrlException);
    EXPECT_FALSE(FReg->ValueExists("largo"));
    // The test database refuses the name FALLA exactly as written; the key Falla above was created
    // without trouble.
    EXPECT_THROW(FReg->WriteString("FALLA", "x", true), TbrlException);
    EXPECT_THROW(FReg->WriteStream("FALLA", std::vector<std::uint8_t>{1}, true), TbrlException);
    // Without a database every operation fails: look-ups give false, writes raise.
    TbrlRegistry sinBase;
    EXPECT_FALSE(sinBase.OpenKey("\\A", true));
    EXPECT_EQ(sinBase.ReadString("x"), "");
    EXPECT_THROW(sinBase.WriteString("x", "y", true), TbrlException);
    // The look-ups that failed quietly still leave a trace in the log.
    EXPECT_FALSE(FBitacora.empty());
    // Hidden errors are not logged.
    FBitacora.clear();
    sinBase.SetOcultaErrores(true);
    EXPECT_FALSE(sinBase.ValueExists("x"));
    EXPECT_TRUE(FBitacora.empty());
}

// Two failures of the same insert with different outcomes: if another program has just made the
// key it is used, otherwise the whole path is undone.
TEST_F(Registry, KeyCreatedMeanwhileByAnotherProgramIsOpened) {
    // The trigger of the test database commits 'CARRERA' in another transaction just
    // before this insert, which then fails on the unique key.
    ASSERT_TRUE(FReg->OpenKey("\\A\\CARRERA\\C", true));
    EXPECT_EQ(FReg->CurrentPath(), "\\A\\CARRERA\\C");
    EXPECT_EQ(Cuenta("NOMBRE = 'CARRERA'"), 1);
    EXPECT_EQ(Cuenta(), 3);
    // Emptied so that the check below sees what the next failure logs.
    FBitacora.clear();
    // A key whose insert fails and that nobody created: false, and the levels
    // inserted on the way are taken back.
    EXPECT_FALSE(FReg->OpenKey("\\N1\\N2\\FALLA\\N3", true));
    EXPECT_EQ(FReg->CurrentPath(), "\\A\\CARRERA\\C");
    EXPECT_EQ(Cuenta(), 3);
    EXPECT_FALSE(FBitacora.empty());
    EXPECT_FALSE(FReg->CreateKey("\\FALLA"));
}

// The idle time is measured but acts at the next use of the registry; no timer runs in between.
TEST_F(Registry, ReadsCommitWhenTheIdleTimePassedAtTheNextUse) {
    // Short enough for the test, and half of the 300 ms pause, so the time has surely passed.
    FReg->SetIntervaloCommit(std::chrono::milliseconds(150));
    ASSERT_TRUE(FReg->OpenKey("\\T", true));
    FReg->WriteString("pendiente", "1", false);
    EXPECT_TRUE(FReg->Transaction().InTransaction());
    EXPECT_EQ(Cuenta("NOMBRE = 'pendiente'"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Nothing commits by itself in between; the next use does.
    EXPECT_EQ(Cuenta("NOMBRE = 'pendiente'"), 0);
    // Reading a value that does not exist is enough of a use to commit the pending write.
    EXPECT_EQ(FReg->ReadString("otro"), "");
    EXPECT_EQ(Cuenta("NOMBRE = 'pendiente'"), 1);

    // Without automatic commit the transaction stays open until CommitTrn.
    FReg->SetUsarCommitAutomatico(false);
    FReg->WriteString("manual", "1", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FReg->ReadString("otro");
    EXPECT_EQ(Cuenta("NOMBRE = 'manual'"), 0);
    FReg->CommitTrn();
    EXPECT_FALSE(FReg->Transaction().InTransaction());
    EXPECT_EQ(Cuenta("NOMBRE = 'manual'"), 1);
}

TEST_F(Registry, DestructionCommits) {
    ASSERT_TRUE(FReg->OpenKey("\\D", true));
    FReg->WriteString("alFinal", "1", false);
    EXPECT_EQ(Cuenta("NOMBRE = 'alFinal'"), 0);
    // Destroying the registry commits the pending write instead of undoing it.
    FReg.reset();
    EXPECT_EQ(Cuenta("NOMBRE = 'alFinal'"), 1);
}

// Observers hear of written values with path, name and id. Creating \Obs is not reported, a null
// observer is ignored, and a removed one gets nothing more.
TEST_F(Registry, ObserversAreToldOfWrites) {
    auto o1 = std::make_shared<Observador>();
    auto o2 = std::make_shared<Observador>();
    FReg->RegisterObserver(o1);
    FReg->RegisterObserver(nullptr);
    FReg->RegisterObserver(o2);
    ASSERT_TRUE(FReg->OpenKey("\\Obs", true));
    FReg->WriteString("a", "1", true);
    FReg->RemoveObserver(o1);
    FReg->WriteStream("b", std::vector<std::uint8_t>{1}, true);
    EXPECT_EQ(o1->vistos, std::vector<std::string>{"\\Obs|a|id"});
    EXPECT_EQ(o2->vistos, (std::vector<std::string>{"\\Obs|a|id", "\\Obs|b|id"}));
}

// The adapter keeps text in the blob column as ANSI bytes, "ñ" as F1 and "€" as 80, and works on a
// registry that it is given.
TEST_F(Registry, TextAdapterStoresAnsiBlobs) {
    TbrlRegistryStr str(FReg.get());
    ASSERT_TRUE(str.OpenKey("\\Str", true));
    str.WriteString("t", "Año €", true);
    EXPECT_EQ(Raw("VALOR_BLOB", "t"), "A\xF1o \x80");
    EXPECT_EQ(str.ReadString("t"), "Año €");
    str.WriteString("vacio", "", true);
    EXPECT_EQ(str.ReadString("vacio"), "");
    // An empty value and a missing one read the same, so this call cannot tell them apart.
    EXPECT_EQ(str.ReadString("falta"), "");
    EXPECT_TRUE(str.DeleteValue("t"));
    TbrlRegistryStr sinRegistro;
    // Without a registry even a reading raises, unlike a registry without a database, which
    // returns empty text.
    EXPECT_THROW(sinRegistro.ReadString("x"), TbrlException);
}

// The caller owns the registry, and the global pointer merely refers to it. While it is set a
// second creation returns null. It is cleared here before the owner goes, so it does not point to
// a destroyed object.
TEST_F(Registry, ProcessRegistries) {
    std::unique_ptr<TbrlRegistry> propio = CreaRegistryEmpresa(&FDb);
    ASSERT_NE(propio, nullptr);
    EXPECT_EQ(RegistryEmpresa, propio.get());
    EXPECT_EQ(CreaRegistryEmpresa(&FDb), nullptr);
    LimpiaRegistryEmpresa();
    EXPECT_EQ(RegistryEmpresa, nullptr);
    EXPECT_TRUE(PrefijoRegistroUsuario.empty());
}
