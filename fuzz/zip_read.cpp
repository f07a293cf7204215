// An archive extracted by the file zipper, with small bounds so that a run stays quick,
// then added to (its directory read and the archive written again).
#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "payrolllib/FileZipperBrl.h"

namespace fs = std::filesystem;

namespace {

fs::path dir;

void Remove() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

const fs::path& Dir() {
    if (dir.empty()) {
        std::string t = (fs::temp_directory_path() / "fuzz_zip_XXXXXX").string();
        if (!mkdtemp(t.data())) abort();
        dir = t;
        std::atexit(Remove);
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path zip = Dir() / "a.zip", out = Dir() / "out", added = Dir() / "b.zip", file = Dir() / "f.txt";
    for (const fs::path& p : {zip, added}) {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (!fs::exists(file)) std::ofstream(file) << "nuevo";
    brl::TbrlFileZipper z;
    z.MaxExtractedBytes = 8 << 20;
    std::string msg;
    if (z.ExtractContents(zip.string(), out.string(), msg)) (void)z.UnZipFile(zip.string(), "a", msg, out.string());
    if (z.ZipFiles({file.string()}, added.string(), msg, false)) (void)z.ExtractContents(added.string(), out.string(), msg);
    std::error_code ec;
    fs::remove_all(out, ec);
    return 0;
}
