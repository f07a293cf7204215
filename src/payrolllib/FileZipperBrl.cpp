/*
 * Packs files into ZIP archives and unpacks them through libzip, turning exceptions into a false
 * result with a message. Both packing methods gather a list of sources and hand it to Empaca,
 * which opens or creates the archive, adds the entries and closes it. Both extracting methods go
 * through Extractor: open, check the entries, unpack into a private folder, and only then move the
 * files into place. Inner functions report failure by throwing; Intenta, wrapped around each
 * public operation, catches it and records the system error number.
 */
#include "payrolllib/FileZipperBrl.h"

#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/os/OsError.h"

namespace fs = std::filesystem;

namespace brl {

namespace {

// Below this much unpacked, an archive's ratio is not looked at.
constexpr std::uint64_t kSinRazon = std::uint64_t(1) << 20;

using Fuentes = std::vector<std::pair<fs::path, std::string>>;  // file, name in the archive

std::runtime_error Error(const std::string& zip, const std::string& que) {
    return std::runtime_error("El archivo \"" + zip + "\" " + que);
}

// Refuses empty names, names starting with a slash or backslash, names with a colon in second
// place such as "C:x", and a ".." between separators. Backslashes count as separators, so "a\..\b"
// splits into "a", ".." and "b" and is refused, while "a..b" is one segment and passes. A trailing
// slash only yields an empty last segment, which is accepted.
bool NombreSeguro(const std::string& n) {
    if (n.empty() || n[0] == '/' || n[0] == '\\' || (n.size() > 1 && n[1] == ':')) return false;
    std::string s = n;
    for (char& c : s)
        if (c == '\\') c = '/';
    std::size_t i = 0;
    while (i <= s.size()) {
        std::size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        if (s.compare(i, j - i, "..") == 0) return false;
        i = j + 1;
    }
    return true;
}

// The text from zip_error_strerror belongs to e, so it is copied into s before zip_error_fini
// releases it.
std::string TextoError(int codigo) {
    zip_error_t e;
    zip_error_init_with_code(&e, codigo);
    std::string s = zip_error_strerror(&e);
    zip_error_fini(&e);
    return s;
}

// Discards instead of closing: an archive dropped by an exception is released without writing its
// pending changes. Only an explicit zip_close saves anything.
struct Cierra {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, Cierra>;

// An existing archive; checkcons: libzip compares every local header with the
// directory (entries that share or overlap data are damage).
Zip Abre(const std::string& AZipFile, int flags) {
    // The size is read first because it tells an unreadable path from an empty file, and each gets
    // its own message. The caller owns the archive returned.
    std::error_code ec;
    const auto tam = fs::file_size(AZipFile, ec);
    if (ec) throw std::runtime_error("No se pudo abrir el archivo \"" + AZipFile + "\".");
    // libzip takes an empty file for an empty archive.
    if (tam == 0) throw Error(AZipFile, "no es un archivo ZIP.");
    int codigo = 0;
    zip_t* z = zip_open(AZipFile.c_str(), flags, &codigo);
    if (z) return Zip(z);
    switch (codigo) {
        case ZIP_ER_NOZIP: throw Error(AZipFile, "no es un archivo ZIP.");
        case ZIP_ER_INCONS: throw Error(AZipFile, "está dañado: sus entradas no concuerdan con su directorio.");
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_MEMORY: throw std::runtime_error("No se pudo leer el archivo \"" + AZipFile + "\": " + TextoError(codigo));
        default: throw Error(AZipFile, "está dañado: " + TextoError(codigo));
    }
}

struct Entrada {
    zip_uint64_t indice = 0;
    std::string nombre;
    zip_uint64_t tam = 0;  // as claimed
    bool carpeta = false;
};

// Every entry, each checked: a safe name, no encryption, stored or deflated.
std::vector<Entrada> Revisa(zip_t* z, const std::string& AZipFile) {
    const zip_int64_t n = zip_get_num_entries(z, 0);
    std::vector<Entrada> r;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        // libzip fills st field by field and marks the ones it knows in st.valid; without a name
        // and a size the later checks have nothing to work on.
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            throw Error(AZipFile, "está dañado.");
        Entrada e;
        e.indice = static_cast<zip_uint64_t>(i);
        e.nombre = st.name;
        e.tam = st.size;
        // ZIP has no separate folder flag here: a name ending in a separator stands for a folder.
        e.carpeta = !e.nombre.empty() && (e.nombre.back() == '/' || e.nombre.back() == '\\');
        if (!NombreSeguro(e.nombre)) throw Error(AZipFile, "contiene un nombre no válido: " + e.nombre);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw Error(AZipFile, "contiene archivos cifrados: " + e.nombre);
        if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
            throw Error(AZipFile, "usa una compresión que no se admite: " + e.nombre);
        r.push_back(std::move(e));
    }
    return r;
}

// A private folder in the output folder (beside it when it is still to be made),
// removed with what it holds; the folders made for it go too unless the extraction
// succeeded.
class Preparacion {
public:
    // creada_ ends as the topmost folder that had to be made. For /a/b/c/d with only /a present,
    // base is /a/b/c, the loop visits /a/b/c and then /a/b, and stops at /a with creada_ = /a/b.
    // Removing that one folder undoes the whole chain. Keeping the private folder in or beside the
    // destination lets files be moved in by rename, without copying.
    explicit Preparacion(const fs::path& destino) {
        fs::path base = destino;
        if (!fs::is_directory(destino)) {
            base = destino.parent_path();
            for (fs::path p = base; !p.empty() && !fs::exists(p); p = p.parent_path()) {
                creada_ = p;
                if (p == p.parent_path()) break;
            }
            fs::create_directories(base);
        }
        std::string plantilla = (base / ("." + destino.filename().string() + ".extrayendo-XXXXXX")).string();
        if (!mkdtemp(plantilla.data()))
            throw std::runtime_error("No se pudo crear una carpeta en \"" + base.string() + "\".");
        dir_ = plantilla;
    }
    // Runs on success and on failure alike. The error_code overloads keep removal from throwing
    // while another exception may be in flight.
    ~Preparacion() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        if (!exito_ && !creada_.empty()) fs::remove_all(creada_, ec);
    }
    Preparacion(const Preparacion&) = delete;
    Preparacion& operator=(const Preparacion&) = delete;
    const fs::path& Dir() const { return dir_; }
    void Exito() { exito_ = true; }

private:
    fs::path dir_, creada_;
    bool exito_ = false;
};

// Serves one extraction: limite_ is set by Extrae and then read by Desempaca and Excede. It holds
// a reference to the zipper for its limits, so the zipper must outlive it.
class Extractor {
public:
    Extractor(const TbrlFileZipper& limites, std::string zip) : limites_(limites), zip_(std::move(zip)) {}

    // Every entry into `salida`, or only the first one named `unica`.
    void Extrae(const std::string& salida, const std::string* unica) {
        Zip z = Abre(zip_, ZIP_RDONLY | ZIP_CHECKCONS);
        // The limit is the ratio times the archive size, raised to at least 1 MiB and capped by
        // MaxExtractedBytes. With the defaults, 5,000 bytes give 500,000, raised to 1,048,576;
        // 20,000 bytes give 2,000,000; 20,000,000 bytes give 2,000,000,000, capped at
        // 1,073,741,824. The 1.8e19 test comes before the cast because converting a double beyond
        // the 64-bit range is undefined.
        const double porRazon = limites_.MaxRatio * static_cast<double>(fs::file_size(zip_));
        limite_ = std::min(limites_.MaxExtractedBytes,
                           porRazon >= 1.8e19 ? UINT64_MAX : std::max(kSinRazon, static_cast<std::uint64_t>(porRazon)));
        std::vector<Entrada> entradas;
        std::uint64_t declarado = 0;
        // Revisa checks the whole archive even when one entry is asked for, so a bad entry
        // elsewhere refuses that extraction too. Folders add nothing to the declared size.
        for (auto& e : Revisa(z.get(), zip_)) {
            if (unica && (e.nombre != *unica || !entradas.empty())) continue;
            declarado += e.carpeta ? 0 : e.tam;
            if (declarado > limite_) throw Excede();
            entradas.push_back(std::move(e));
        }
        if (unica && entradas.empty()) throw Error(zip_, "no contiene \"" + *unica + "\".");
        fs::path destino = fs::absolute(salida).lexically_normal();
        // A path such as "out/" normalizes with an empty last component; dropping it makes
        // filename() give "out", which Preparacion needs for its parent and template.
        if (destino.filename().empty()) destino = destino.parent_path();
        Preparacion prep(destino);
        std::uint64_t total = 0;
        // Unpacked files are named by their position in entradas, so archive names play no part
        // yet. The move loop below relies on the same index.
        for (std::size_t i = 0; i < entradas.size(); ++i)
            if (!entradas[i].carpeta) Desempaca(z.get(), entradas[i], prep.Dir() / std::to_string(i), total);
        // All sound: each takes its place. A file can't replace a folder.
        auto final = [&](const Entrada& e) { return destino / fs::path(e.nombre).relative_path(); };
        // Checked for the whole list before the first move, so that a clash is found while the
        // destination's files are still untouched.
        for (const auto& e : entradas)
            if (!e.carpeta && fs::is_directory(final(e)))
                throw std::runtime_error("No se pudo escribir el archivo \"" + final(e).string() + "\": es una carpeta.");
        fs::create_directories(destino);
        // Called before the first move: from here the destructor removes only the private folder
        // and keeps those made for the destination.
        prep.Exito();
        for (std::size_t i = 0; i < entradas.size(); ++i) {
            if (entradas[i].carpeta) {
                fs::create_directories(final(entradas[i]));
                continue;
            }
            // An archive need not list its folders as entries, so each file makes its own parent
            // first.
            fs::create_directories(final(entradas[i]).parent_path());
            fs::rename(prep.Dir() / std::to_string(i), final(entradas[i]));
        }
    }

private:
    std::runtime_error Excede() const {
        return Error(zip_, "se descomprimiría en más de " + std::to_string(limite_) +
                               " bytes, lo más que se permite para este archivo.");
    }

    // One entry streamed into its file; its checksum is verified by libzip at the end.
    void Desempaca(zip_t* z, const Entrada& e, const fs::path& archivo, std::uint64_t& total) {
        zip_file_t* f = zip_fopen_index(z, e.indice, 0);
        if (!f) throw Error(zip_, "está dañado: " + e.nombre + " (" + zip_strerror(z) + ")");
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> cierra(f, zip_fclose);
        std::ofstream out(archivo, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("No se pudo escribir el archivo \"" + archivo.string() + "\".");
        char pieza[65536];
        std::uint64_t leidos = 0;
        zip_int64_t n;
        while ((n = zip_fread(f, pieza, sizeof pieza)) > 0) {
            leidos += static_cast<std::uint64_t>(n);
            total += static_cast<std::uint64_t>(n);
            if (leidos > e.tam) throw Error(zip_, "está dañado: " + e.nombre);
            if (total > limite_) throw Excede();
            out.write(pieza, n);
        }
        // A negative n is a read or checksum error and adds libzip's text; ending with fewer bytes
        // than declared is damage as well.
        if (n < 0 || leidos != e.tam)
            throw Error(zip_, "está dañado: " + e.nombre + (n < 0 ? " (" + std::string(zip_file_strerror(f)) + ")" : ""));
        // Buffered data may reach the disk only on close, so the stream is tested again
        // afterwards.
        out.close();
        if (!out) throw std::runtime_error("No se pudo escribir el archivo \"" + archivo.string() + "\".");
    }

    const TbrlFileZipper& limites_;
    std::string zip_;
    std::uint64_t limite_ = 0;
};

// Written by libzip under another name and then renamed, so that a failure never
// leaves a partial archive under the asked name and a folder's archive never packs
// itself; an archive added to is written again whole.
void Empaca(const Fuentes& fuentes, const std::string& AZipFile, bool AOverwrite) {
    const fs::path zip(AZipFile);
    const fs::path carpeta = fs::absolute(zip).parent_path();
    if (!fs::is_directory(carpeta))
        throw std::runtime_error("No se pudo crear el archivo \"" + AZipFile + "\": no existe la carpeta \"" +
                                 carpeta.string() + "\".");
    Zip z;
    // Adding to an archive first puts its existing entries through the same checks as an
    // extraction, so one that would be refused there is refused here.
    if (fs::exists(zip) && !AOverwrite) {
        z = Abre(AZipFile, ZIP_CREATE);
        Revisa(z.get(), AZipFile);
    } else {
        int codigo = 0;
        z.reset(zip_open(AZipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo));
        if (!z) throw std::runtime_error("No se pudo crear el archivo \"" + AZipFile + "\": " + TextoError(codigo));
    }
    for (const auto& [f, nombre] : fuentes) {
        // Offset 0 and length -1 mean the whole file. libzip reads it when the archive is closed,
        // so the source must stay in place until then.
        zip_source_t* s = zip_source_file(z.get(), f.c_str(), 0, -1);
        if (!s) throw std::runtime_error("No se pudo abrir el archivo \"" + f.string() + "\": " + zip_strerror(z.get()));
        // An entry of the same name is replaced where it is; names go in UTF-8,
        // marked as such when not plain ASCII.
        if (zip_file_add(z.get(), nombre.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // zip_file_add takes ownership of the source only when it succeeds; after a failure it
            // must be freed here.
            zip_source_free(s);
            throw std::runtime_error("No se pudo agregar \"" + f.string() + "\" al archivo \"" + AZipFile +
                                     "\": " + zip_strerror(z.get()));
        }
    }
    if (zip_get_num_entries(z.get(), 0) == 0) {
        // libzip writes no archive without entries: the end record alone.
        z.reset();
        fs::path tmp = zip;
        tmp += ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            // Four signature bytes and eighteen zeros make the 22-byte end record, with zero
            // entries and no comment.
            out << std::string("PK\x05\x06", 4) << std::string(18, '\0');
            out.close();
            if (!out) throw std::runtime_error("No se pudo escribir el archivo \"" + AZipFile + "\".");
        }
        fs::rename(tmp, zip);
        return;
    }
    // When zip_close fails the archive stays open and still belongs to z, so its error can be read
    // and z discards it on the way out. A system cause becomes an OsError to carry the errno to
    // Intenta.
    if (zip_close(z.get()) != 0) {
        const std::string texto = "No se pudo escribir el archivo \"" + AZipFile + "\": " + zip_strerror(z.get());
        zip_error_t* e = zip_get_error(z.get());
        if (zip_error_system_type(e) == ZIP_ET_SYS) throw os::OsError(texto, zip_error_code_system(e));
        throw std::runtime_error(texto);
    }
    // A successful zip_close has already freed the archive; releasing the pointer keeps the
    // deleter from freeing it twice.
    z.release();
}

// The number is reset at the start, so it always speaks of the latest operation. The specific
// handlers precede std::exception, which would otherwise take their exceptions and leave the
// number at 0. MsgError is not touched on success.
bool Intenta(std::string& MsgError, int& AErrorSistema, const std::function<void()>& f) {
    AErrorSistema = 0;
    try {
        f();
        return true;
    } catch (const os::OsError& e) {
        MsgError = e.what();
        AErrorSistema = e.Error();
    } catch (const std::system_error& e) {
        MsgError = e.what();
        AErrorSistema = e.code().value();
    } catch (const std::exception& e) {
        MsgError = e.what();
    }
    return false;
}

}  // namespace

bool TbrlFileZipper::ZipFile(const std::string& AInput, const std::string& AZipFile, std::string& MsgError,
                             bool AOverwrite) {
    return Intenta(MsgError, FErrorSistema, [&] {
        Fuentes fuentes;
        fs::path entrada(AInput);
        std::error_code ec;
        // Both sides of the comparison are resolved, so the archive is recognized inside the input
        // folder even when written through a relative path or a link.
        fs::path zip = fs::weakly_canonical(AZipFile, ec);
        if (fs::is_directory(entrada)) {
            for (const auto& e : fs::recursive_directory_iterator(entrada)) {
                // Folders are passed over, so an empty one leaves no trace in the archive. For
                // input "docs", the file docs/a/b.txt is stored as "a/b.txt".
                if (!e.is_regular_file()) continue;
                if (fs::weakly_canonical(e.path(), ec) == zip) continue;
                fuentes.emplace_back(e.path(), fs::relative(e.path(), entrada).generic_string());
            }
        } else if (fs::is_regular_file(entrada)) {
            fuentes.emplace_back(entrada, entrada.filename().string());
        } else {
            throw std::runtime_error("No existe el archivo o la carpeta \"" + AInput + "\".");
        }
        Empaca(fuentes, AZipFile, AOverwrite);
    });
}

bool TbrlFileZipper::ZipFiles(const std::vector<std::string>& AFiles, const std::string& AZipFile,
                              std::string& MsgError, bool AOverwrite) {
    return Intenta(MsgError, FErrorSistema, [&] {
        Fuentes fuentes;
        for (const auto& linea : AFiles) {
            fs::path f = linea;
            const std::size_t p = linea.find('=');
            // The whole line is tried as a path before splitting: "x=/tmp/a.pdf" gives /tmp/a.pdf
            // unless a file with that full name exists. One missing file stops the operation
            // before the archive is opened.
            if (p != std::string::npos && !fs::is_regular_file(f)) f = linea.substr(p + 1);
            if (!fs::is_regular_file(f)) throw std::runtime_error("No existe el archivo \"" + f.string() + "\".");
            fuentes.emplace_back(f, f.filename().string());
        }
        Empaca(fuentes, AZipFile, AOverwrite);
    });
}

bool TbrlFileZipper::ExtractContents(const std::string& AZipFile, const std::string& AOutputFolder,
                                     std::string& MsgError) {
    return Intenta(MsgError, FErrorSistema, [&] { Extractor(*this, AZipFile).Extrae(AOutputFolder, nullptr); });
}

bool TbrlFileZipper::UnZipFile(const std::string& AZipFile, const std::string& AEntry, std::string& MsgError,
                               const std::string& AOutputFolder) {
    return Intenta(MsgError, FErrorSistema, [&] { Extractor(*this, AZipFile).Extrae(AOutputFolder, &AEntry); });
}

}  // namespace brl
