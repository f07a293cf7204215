// The file zipper: folders packed without the archive itself, replacing or adding to
// an archive, extraction over existing files, and entry names that would leave the
// output folder.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "payrolllib/FileZipperBrl.h"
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

}  // namespace
