// The file zipper: folders packed without the archive itself, replacing or adding to
// an archive, extraction over existing files, entry names that would leave the output
// folder, archives read and written by another implementation (Python's zipfile),
// damaged ones, archives that would unpack too much, and "=" in listed paths.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "payrolllib/FileZipperBrl.h"
#include "support/FbFixture.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using brl::TbrlFileZipper;
using brl::test::ReadFile;
using brl::test::WriteFile;

namespace {

void W(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    WriteFile(p, s);
}

// A one-entry archive (stored, no compression) with any entry name.
std::string ZipCrudo(const std::string& nombre, const std::string& datos) {
    auto u16 = [](std::string& o, unsigned v) { o += char(v & 0xff); o += char((v >> 8) & 0xff); };
    auto u32 = [&](std::string& o, unsigned long v) { u16(o, v & 0xffff); u16(o, (v >> 16) & 0xffff); };
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(datos.data()), datos.size());
    std::string local = "PK\x03\x04";
    u16(local, 20); u16(local, 0); u16(local, 0); u16(local, 0); u16(local, 0x21);
    u32(local, crc); u32(local, datos.size()); u32(local, datos.size());
    u16(local, nombre.size()); u16(local, 0);
    local += nombre + datos;
    std::string central = "PK\x01\x02";
    u16(central, 20); u16(central, 20); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0x21);
    u32(central, crc); u32(central, datos.size()); u32(central, datos.size());
    u16(central, nombre.size()); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
    u32(central, 0); u32(central, 0);
    central += nombre;
    std::string fin = "PK\x05\x06";
    u16(fin, 0); u16(fin, 0); u16(fin, 1); u16(fin, 1);
    u32(fin, central.size()); u32(fin, local.size()); u16(fin, 0);
    return local + central + fin;
}

// Runs a Python script with the arguments; its output, and its exit code in rc.
std::string Python(const fs::path& dir, const std::string& script, const std::vector<std::string>& args, int& rc) {
    const fs::path py = dir / "guion.py", out = dir / "salida.txt";
    WriteFile(py, script);
    std::vector<std::string> todo = {"/usr/bin/python3", py.string()};
    todo.insert(todo.end(), args.begin(), args.end());
    rc = brl::test::WaitProgram(brl::test::StartProgram(todo, {}, out));
    return fs::exists(out) ? ReadFile(out) : "";
}

class Zipper : public ::testing::Test {
protected:
    brl::test::TempDir dir_{"zipper"};
    TbrlFileZipper z_;
    std::string msg_;
    fs::path P(const std::string& n) const { return dir_.path() / n; }
    void Extrae(const fs::path& zip, const fs::path& destino) {
        ASSERT_TRUE(z_.ExtractContents(zip.string(), destino.string(), msg_)) << msg_;
    }
};

TEST_F(Zipper, AFolderIsPackedWithoutTheArchiveInsideIt) {
    W(P("datos/a.txt"), "uno");
    W(P("datos/sub/b.txt"), "dos");
    W(P("datos/Pagos.zip"), "viejo");  // replaced, never packed
    ASSERT_TRUE(z_.ZipFile(P("datos").string(), P("datos/Pagos.zip").string(), msg_, true)) << msg_;
    Extrae(P("datos/Pagos.zip"), P("fuera"));
    EXPECT_EQ(ReadFile(P("fuera/a.txt")), "uno");
    EXPECT_EQ(ReadFile(P("fuera/sub/b.txt")), "dos");
    EXPECT_FALSE(fs::exists(P("fuera/Pagos.zip")));
    EXPECT_FALSE(fs::exists(P("datos/Pagos.zip.tmp")));
}

TEST_F(Zipper, WithoutOverwriteFilesAreAddedOrReplaced) {
    W(P("a.txt"), "uno");
    W(P("b.txt"), "dos");
    ASSERT_TRUE(z_.ZipFiles({"a=" + P("a.txt").string()}, P("x.zip").string(), msg_, true)) << msg_;
    W(P("a.txt"), "uno bis");
    ASSERT_TRUE(z_.ZipFiles({"a=" + P("a.txt").string(), "b=" + P("b.txt").string()}, P("x.zip").string(), msg_,
                            false))
        << msg_;
    W(P("out/a.txt"), "se reemplaza");
    Extrae(P("x.zip"), P("out"));
    EXPECT_EQ(ReadFile(P("out/a.txt")), "uno bis");
    EXPECT_EQ(ReadFile(P("out/b.txt")), "dos");
    ASSERT_TRUE(z_.UnZipFile(P("x.zip").string(), "b.txt", msg_, P("una").string())) << msg_;
    EXPECT_EQ(ReadFile(P("una/b.txt")), "dos");
}

TEST_F(Zipper, FailuresAnswerFalseWithTheirReason) {
    struct Caso {
        const char* nombre;
        std::function<bool()> llamada;
    } casos[] = {
        {"missing input", [&] { return z_.ZipFile(P("nada").string(), P("n.zip").string(), msg_, true); }},
        {"missing listed file", [&] { return z_.ZipFiles({"x=" + P("nada").string()}, P("n.zip").string(), msg_, true); }},
        {"folder of the archive missing",
         [&] { W(P("f.txt"), "x");
               return z_.ZipFile(P("f.txt").string(), P("no/hay/n.zip").string(), msg_, true); }},
        {"not an archive", [&] { W(P("mal.zip"), "no es zip"); return z_.ExtractContents(P("mal.zip").string(), P("o").string(), msg_); }},
        {"missing entry",
         [&] { W(P("f.txt"), "x");
               z_.ZipFiles({"f=" + P("f.txt").string()}, P("e.zip").string(), msg_, true);
               return z_.UnZipFile(P("e.zip").string(), "otro.txt", msg_, P("o").string()); }},
    };
    for (auto& c : casos) {
        msg_.clear();
        EXPECT_FALSE(c.llamada()) << c.nombre;
        EXPECT_FALSE(msg_.empty()) << c.nombre;
    }
}

TEST_F(Zipper, EntriesThatLeaveTheOutputFolderAreRefused) {
    W(P("f.txt"), "malo");
    for (std::string nombre : {"../fuera.txt", "a/../../fuera.txt", "/tmp/absoluto.txt"}) {
        fs::path zip = P("malo.zip");
        WriteFile(zip, ZipCrudo(nombre, "malo"));
        msg_.clear();
        EXPECT_FALSE(z_.ExtractContents(zip.string(), P("dest").string(), msg_)) << nombre;
        EXPECT_NE(msg_.find("nombre no válido"), std::string::npos) << nombre << ": " << msg_;
        EXPECT_FALSE(z_.UnZipFile(zip.string(), nombre, msg_, P("dest").string())) << nombre;
        EXPECT_FALSE(fs::exists(P("fuera.txt")));
        EXPECT_FALSE(fs::exists("/tmp/absoluto.txt") && ReadFile("/tmp/absoluto.txt") == "malo");
    }
}

// What the program packs is read back by another implementation: names in UTF-8 (the
// payroll XML files' names hold "ó"), contents and checksums, deflated and stored data.
TEST_F(Zipper, ArchivesAreReadByAnotherImplementation) {
    std::string texto, binario;
    for (int i = 0; i < 2000; ++i) texto += "línea " + std::to_string(i) + " del recibo\n";
    for (unsigned i = 0, x = 12345; i < 5000; ++i) binario += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    W(P("c/Pago de nómina_1.xml"), texto);
    W(P("c/aleatorio.bin"), binario);  // does not shrink: stored
    W(P("c/vacío.txt"), "");
    ASSERT_TRUE(z_.ZipFiles({"a=" + P("c/Pago de nómina_1.xml").string(), "b=" + P("c/aleatorio.bin").string(),
                             "c=" + P("c/vacío.txt").string()},
                            P("c.zip").string(), msg_, true))
        << msg_;
    int rc = 0;
    std::string salida = Python(dir_.path(), R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
for i in z.infolist():
    print(i.filename, i.file_size, i.compress_type, 'utf8' if i.flag_bits & 0x800 else 'cp437', i.date_time[0] >= 2020)
print('bad', bad)
)", {P("c.zip").string()}, rc);
    EXPECT_EQ(rc, 0) << salida;
    EXPECT_EQ(salida, "Pago de nómina_1.xml " + std::to_string(texto.size()) + " 8 utf8 True\n"
                      "aleatorio.bin 5000 0 cp437 True\n"
                      "vacío.txt 0 0 utf8 True\n"
                      "bad None\n");
}

// What another implementation packs is extracted: deflated and stored entries, a folder
// entry, a UTF-8 name, an archive comment.
TEST_F(Zipper, ArchivesOfAnotherImplementationAreExtracted) {
    int rc = 0;
    std::string salida = Python(dir_.path(), R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('sub/', '')
    z.writestr(zipfile.ZipInfo('sub/Pago de nómina.xml'), 'ñandú ' * 500, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('guardado.txt', 'tal cual', compress_type=zipfile.ZIP_STORED)
    z.comment = b'comentario del archivo'
)", {P("otro.zip").string()}, rc);
    ASSERT_EQ(rc, 0) << salida;
    std::string ñandús;
    for (int i = 0; i < 500; ++i) ñandús += "ñandú ";
    Extrae(P("otro.zip"), P("o"));
    EXPECT_EQ(ReadFile(P("o/sub/Pago de nómina.xml")), ñandús);
    EXPECT_EQ(ReadFile(P("o/guardado.txt")), "tal cual");
    ASSERT_TRUE(z_.UnZipFile(P("otro.zip").string(), "sub/Pago de nómina.xml", msg_, P("u").string())) << msg_;
    EXPECT_EQ(ReadFile(P("u/sub/Pago de nómina.xml")), ñandús);
    // Added to: its entries are kept, a new one follows.
    W(P("nuevo.txt"), "nuevo");
    ASSERT_TRUE(z_.ZipFiles({"n=" + P("nuevo.txt").string()}, P("otro.zip").string(), msg_, false)) << msg_;
    Extrae(P("otro.zip"), P("o2"));
    EXPECT_EQ(ReadFile(P("o2/sub/Pago de nómina.xml")), ñandús);
    EXPECT_EQ(ReadFile(P("o2/nuevo.txt")), "nuevo");
}

// A damaged archive extracts nothing and says why. Adding to an archive whose structure
// can't be read fails and keeps it; a damaged entry is replaced by a file of its name.
TEST_F(Zipper, DamagedArchivesAreRefused) {
    W(P("f.txt"), std::string(3000, 'x'));
    W(P("g.txt"), "sano");
    ASSERT_TRUE(z_.ZipFiles({"g=" + P("g.txt").string()}, P("bueno.zip").string(), msg_, true)) << msg_;
    const std::size_t antes = ReadFile(P("bueno.zip")).find("PK\x01\x02");
    ASSERT_TRUE(z_.ZipFiles({"f=" + P("f.txt").string()}, P("bueno.zip").string(), msg_, false)) << msg_;
    const std::string bueno = ReadFile(P("bueno.zip"));
    // The second entry, f.txt, starts where the first archive's directory was; g.txt,
    // first and sound, must not be extracted either.
    std::string otroCrc = bueno;
    otroCrc[antes + 14] = static_cast<char>(otroCrc[antes + 14] ^ 1);
    const std::size_t central = bueno.find("PK\x01\x02", bueno.find("PK\x01\x02") + 4);  // f.txt's
    ASSERT_NE(central, std::string::npos);
    otroCrc[central + 16] = static_cast<char>(otroCrc[central + 16] ^ 1);
    std::string datos = bueno;
    datos[antes + 40] = static_cast<char>(datos[antes + 40] ^ 0x55);
    std::string enorme = bueno;  // claims nearly 4 GB for its 3,000 bytes
    enorme.replace(central + 24, 4, "\xfe\xff\xff\xff");
    struct Caso {
        const char* nombre;
        std::string archivo;
        const char* motivo;
        bool estructura;  // its directory can be read
    } casos[] = {
        {"checksum", otroCrc, "dañado", true},
        {"deflated data", datos, "dañado", true},
        {"claimed size", enorme, "dañado", true},
        {"cut short", bueno.substr(0, bueno.size() - 30), "no es un archivo ZIP", false},
        {"compression method 12", ZipCrudo("b.txt", "x").replace(8, 1, "\x0c"), "no se admite", false},
        {"encrypted", ZipCrudo("c.txt", "x").replace(6, 1, "\x01"), "cifrados", false},
        {"empty", "", "no es un archivo ZIP", false},
    };
    for (auto& c : casos) {
        // The method and flags are read from the central header: set them there too.
        std::string a = c.archivo;
        const std::size_t cd = a.find("PK\x01\x02");
        if (cd != std::string::npos && std::string(c.nombre).find("compression") != std::string::npos) a[cd + 10] = 0x0c;
        if (cd != std::string::npos && std::string(c.nombre) == "encrypted") a[cd + 8] = 0x01;
        WriteFile(P("malo.zip"), a);
        msg_.clear();
        EXPECT_FALSE(z_.ExtractContents(P("malo.zip").string(), P("d").string(), msg_)) << c.nombre;
        EXPECT_NE(msg_.find(c.motivo), std::string::npos) << c.nombre << ": " << msg_;
        EXPECT_FALSE(fs::exists(P("d"))) << c.nombre;
        msg_.clear();
        EXPECT_EQ(z_.ZipFiles({"f=" + P("f.txt").string()}, P("malo.zip").string(), msg_, false), c.estructura)
            << c.nombre;
        if (c.estructura) {
            Extrae(P("malo.zip"), P("d"));
            EXPECT_EQ(ReadFile(P("d/f.txt")), std::string(3000, 'x')) << c.nombre;
            fs::remove_all(P("d"));
        } else {
            EXPECT_EQ(ReadFile(P("malo.zip")), a) << c.nombre;
        }
    }
}

// An archive that would unpack more than its bounds, or whose entries share their
// data, is refused before anything is written: the output folder is never made, nothing
// is left beside it, and the process never holds what the archive claims. A sound
// archive of the same size streams into its file.
TEST_F(Zipper, ArchivesThatWouldUnpackTooMuchAreRefused) {
    int rc = 0;
    std::string salida = Python(dir_.path(), R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('ceros.bin', bytes(48 << 20))
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('f.txt', 'x' * 3000)
)", {P("ceros.zip").string(), P("chico.zip").string()}, rc);
    ASSERT_EQ(rc, 0) << salida;
    // Claims 3,000 bytes for what inflates to 48 MiB: found while it streams.
    std::string miente = ReadFile(P("ceros.zip"));
    for (std::size_t p = 0; (p = miente.find("PK", p)) != std::string::npos; p += 2) {
        if (miente.compare(p, 4, "PK\x03\x04") == 0) miente.replace(p + 22, 4, std::string("\xb8\x0b\0\0", 4));
        if (miente.compare(p, 4, "PK\x01\x02") == 0) miente.replace(p + 24, 4, std::string("\xb8\x0b\0\0", 4));
    }
    WriteFile(P("miente.zip"), miente);
    const fs::path compartido = brl::test::TestDataDir() / "zip" / "zip-shared-stream.zip";
    auto pico = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss / 1024;  // MiB
    };
    struct Caso {
        const char* nombre;
        fs::path zip;
        const char* entrada;
        std::uint64_t maximo;
        double razon;
        const char* motivo;
    } casos[] = {
        {"250 entries over one 10 MiB stream", compartido, "7", TbrlFileZipper().MaxExtractedBytes, TbrlFileZipper().MaxRatio,
         "dañado"},
        {"ratio over the bound", P("ceros.zip"), "ceros.bin", TbrlFileZipper().MaxExtractedBytes, TbrlFileZipper().MaxRatio,
         "se descomprimiría en más de"},
        {"total over the bound", P("chico.zip"), "f.txt", 2000, 1e9, "se descomprimiría en más de 2000 bytes"},
        {"more data than claimed", P("miente.zip"), "ceros.bin", TbrlFileZipper().MaxExtractedBytes, 1e9, "dañado: ceros.bin"},
    };
    W(P("hay/viejo.txt"), "viejo");
    const long antes = pico();
    for (const auto& c : casos) {
        TbrlFileZipper z;
        z.MaxExtractedBytes = c.maximo;
        z.MaxRatio = c.razon;
        msg_.clear();
        EXPECT_FALSE(z.ExtractContents(c.zip.string(), P("lejos/d").string(), msg_)) << c.nombre;
        EXPECT_NE(msg_.find(c.motivo), std::string::npos) << c.nombre << ": " << msg_;
        EXPECT_FALSE(z.UnZipFile(c.zip.string(), c.entrada, msg_, P("lejos/d").string()))
            << c.nombre;
        EXPECT_FALSE(fs::exists(P("lejos"))) << c.nombre;
        // Into a folder that exists: it keeps what it held, and only that.
        EXPECT_FALSE(z.ExtractContents(c.zip.string(), P("hay").string(), msg_)) << c.nombre;
        EXPECT_EQ(fs::directory_iterator(P("hay"))->path().filename(), "viejo.txt") << c.nombre;
        EXPECT_EQ(std::distance(fs::directory_iterator(P("hay")), fs::directory_iterator()), 1) << c.nombre;
    }
    fs::remove_all(P("hay"));
    std::set<std::string> quedan;
    for (const auto& e : fs::directory_iterator(dir_.path())) quedan.insert(e.path().filename().string());
    EXPECT_EQ(quedan, (std::set<std::string>{"ceros.zip", "chico.zip", "miente.zip", "guion.py", "salida.txt"}));
    // With the ratio allowed, the 48 MiB are streamed: the peak grows far less.
    TbrlFileZipper z;
    z.MaxRatio = 1e9;
    ASSERT_TRUE(z.ExtractContents(P("ceros.zip").string(), P("d").string(), msg_)) << msg_;
    EXPECT_EQ(fs::file_size(P("d/ceros.bin")), 48u << 20);
    EXPECT_LT(pico() - antes, 24) << "MiB more at the peak";
}

// Listed paths and file names that hold "=", as plain paths and as "name=path" lines.
TEST_F(Zipper, ListedPathsMayHoldEquals) {
    W(P("a=b/Pago=1.pdf"), "uno");
    W(P("a=b/c/Pago 2.xml"), "dos");
    ASSERT_TRUE(z_.ZipFiles({P("a=b/Pago=1.pdf").string(), "x=" + P("a=b/c/Pago 2.xml").string()},
                            P("a=b/Pagos=N.zip").string(), msg_, true))
        << msg_;
    Extrae(P("a=b/Pagos=N.zip"), P("o=p"));
    EXPECT_EQ(ReadFile(P("o=p/Pago=1.pdf")), "uno");
    EXPECT_EQ(ReadFile(P("o=p/Pago 2.xml")), "dos");
    EXPECT_FALSE(z_.ZipFiles({P("a=b/nada=1.pdf").string()}, P("n.zip").string(), msg_, true));
    EXPECT_NE(msg_.find("No existe el archivo"), std::string::npos) << msg_;
}

}  // namespace
