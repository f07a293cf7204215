// The bridge on its own: a host that loads libtirquel.so and registers plain functions.
#include <elf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "formulabridge/TirquelHost.h"
#include "support/test_env.h"

using brl::test::TirquelHost;

namespace {

// Each host below loads a private copy of the library, so every test starts
// with empty slots.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // dlopen recognises a loaded library by its file, so opening the built one twice could
        // hand back the slots an earlier test filled; a new copy has its own.
        copia_ = dir_ / "libtirquel.so";
        std::filesystem::copy_file(brl::test::TirquelLibraryPath(), copia_);
        host_ = std::make_unique<TirquelHost>(copia_);
    }

    // Members are destroyed in reverse order: host_ closes the library before dir_ goes.
    brl::test::TempDir dir_{"tirquel"};
    std::filesystem::path copia_;
    std::unique_ptr<TirquelHost> host_;
};

struct Registro {
    const char* ultimo = nullptr;
    double valor = 0;
    bool resultado = false;
    std::string texto;
    int llamadas = 0;
};
// Global because the callbacks are plain function pointers with no context argument; a test resets
// what it uses before registering them.
Registro regA, regB;

// The factors 1, 2 and 3 tell the slots apart: with valor 5, VA gives 5, CA 10 and PA 15.
double VA(const char* n) { regA.ultimo = n; ++regA.llamadas; return regA.valor; }
double CA(const char* n) { regA.ultimo = n; ++regA.llamadas; return regA.valor * 2; }
double PA(const char* n) { regA.ultimo = n; ++regA.llamadas; return regA.valor * 3; }
bool EA(char* b)
{
    regA.ultimo = b;
    ++regA.llamadas;
    // Copies the whole text and its terminator with no length check, so texto must be shorter than
    // the caller's buffer.
    std::strcpy(b, regA.texto.c_str());
    return regA.resultado;
}
double VB(const char* n) { regB.ultimo = n; ++regB.llamadas; return -1; }
double CB(const char* n) { regB.ultimo = n; ++regB.llamadas; return -2; }
double PB(const char* n) { regB.ultimo = n; ++regB.llamadas; return -3; }
bool EB(char* b) { regB.ultimo = b; ++regB.llamadas; return true; }

}  // namespace

TEST_F(BridgeTest, BeforeSetCallbacksLookupsAnswerZeroAndLeaveTheBufferAlone)
{
    EXPECT_EQ(host_->V("Jornada"), 0.0);
    EXPECT_EQ(host_->C("001"), 0.0);
    EXPECT_EQ(host_->P("BONO"), 0.0);
    char buffer[TIRQUEL_MAX_ERROR];
    // A known fill makes a single written byte show, even a terminator.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(host_->VarsNo_DescUltErr(buffer));
    for (char ch : buffer)
        ASSERT_EQ(ch, 'x');
}

TEST_F(BridgeTest, LookupsForwardThePointerAndReturnTheDoubleUnchanged)
{
    regA = {};
    host_->SetCallbacks(VA, CA, PA, EA);
    const double valores[] = {0.0, -0.0, -125.75, 1e-300, 123456789.123456789,
                              std::numeric_limits<double>::max(), -std::numeric_limits<double>::infinity()};
    const char nombre[] = "SalDia";
    for (double v : valores) {
        regA.valor = v;
        double r = host_->V(nombre);
        // Compared by bytes because -0.0 == 0.0 would hide a lost sign.
        EXPECT_EQ(std::memcmp(&r, &v, sizeof r), 0) << v;
        EXPECT_EQ(regA.ultimo, nombre);
        // Each lookup gets a different address within the name, so a pointer left by the previous
        // call cannot pass the check.
        EXPECT_EQ(host_->C(nombre + 1), v * 2);
        EXPECT_EQ(regA.ultimo, nombre + 1);
        EXPECT_EQ(host_->P(nombre + 2), v * 3);
        EXPECT_EQ(regA.ultimo, nombre + 2);
    }
    regA.valor = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(host_->V(nombre)));
}

TEST_F(BridgeTest, LastErrorPassesTheBufferAndTheResult)
{
    regA = {};
    host_->SetCallbacks(VA, CA, PA, EA);
    char buffer[TIRQUEL_MAX_ERROR] = {};
    regA.resultado = true;
    regA.texto = "Variable inexistente: X";
    EXPECT_TRUE(host_->VarsNo_DescUltErr(buffer));
    EXPECT_EQ(regA.ultimo, buffer);
    EXPECT_STREQ(buffer, "Variable inexistente: X");

    // false: the buffer stays as the function left it
    regA.resultado = false;
    // The buffer still holds the longer text from before, so this also shows that a false result
    // does not stop the new text from arriving.
    regA.texto = "parcial";
    EXPECT_FALSE(host_->VarsNo_DescUltErr(buffer));
    EXPECT_STREQ(buffer, "parcial");
}

TEST_F(BridgeTest, SecondSetCallbacksReplacesAllFourSlots)
{
    regA = {};
    regB = {};
    host_->SetCallbacks(VA, CA, PA, EA);
    regA.valor = 5;
    EXPECT_EQ(host_->V("a"), 5);
    host_->SetCallbacks(VB, CB, PB, EB);
    char buffer[8] = {};
    EXPECT_EQ(host_->V("a"), -1);
    EXPECT_EQ(host_->C("a"), -2);
    EXPECT_EQ(host_->P("a"), -3);
    EXPECT_TRUE(host_->VarsNo_DescUltErr(buffer));
    // One call came before the replacement; the four after it, one for each slot, all went to the
    // second set.
    EXPECT_EQ(regA.llamadas, 1);
    EXPECT_EQ(regB.llamadas, 4);

    // empty slots are never called through
    host_->SetCallbacks(nullptr, nullptr, nullptr, nullptr);
    std::strcpy(buffer, "keep");
    EXPECT_EQ(host_->V("a"), 0);
    EXPECT_EQ(host_->C("a"), 0);
    EXPECT_EQ(host_->P("a"), 0);
    EXPECT_FALSE(host_->VarsNo_DescUltErr(buffer));
    EXPECT_STREQ(buffer, "keep");
}

namespace {

// Names of the defined symbols with default visibility in the dynamic symbol table.
std::set<std::string> ExportedSymbols(const std::filesystem::path& so)
{
    std::string img = brl::test::ReadFile(so);
    std::set<std::string> out;
    if (img.size() < sizeof(Elf64_Ehdr) || std::memcmp(img.data(), ELFMAG, SELFMAG) != 0)
        return out;
    auto eh = reinterpret_cast<const Elf64_Ehdr*>(img.data());
    // Reads the section headers in place, so the file must be a 64-bit ELF in this machine's byte
    // order that still has them.
    auto sh = reinterpret_cast<const Elf64_Shdr*>(img.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link is the index of the section holding its strings; st_name is
        // an offset into that section.
        const char* strtab = img.data() + sh[sh[i].sh_link].sh_offset;
        auto sym = reinterpret_cast<const Elf64_Sym*>(img.data() + sh[i].sh_offset);
        size_t n = sh[i].sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is reserved and names nothing.
        for (size_t k = 1; k < n; ++k) {
            int bind = ELF64_ST_BIND(sym[k].st_info);
            // Undefined entries are what the library imports, and local ones cannot be linked from
            // outside.
            if (sym[k].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            if (ELF64_ST_VISIBILITY(sym[k].st_other) != STV_DEFAULT)
                continue;
            out.insert(strtab + sym[k].st_name);
        }
    }
    return out;
}

}  // namespace

TEST(BridgeLibrary, ExportsExactlyTheFiveEntryPoints)
{
    // Comparing whole sets fails on an extra export as well as on a missing one; a C++-mangled
    // name would count as both.
    std::set<std::string> esperados = {"SetCallbacks", "V", "C", "P", "VarsNo_DescUltErr"};
    EXPECT_EQ(ExportedSymbols(brl::test::TirquelLibraryPath()), esperados);
}
