#include "payrolllib/FileZipperBrl.h"

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace brl {

namespace {

// The ZIP format as written and read here: deflated or stored entries, names in UTF-8
// (general-purpose flag 11 when a name is not plain ASCII), no encryption and no ZIP64
// (an archive of more than 65,535 entries or 4 GB is refused).
constexpr std::uint32_t kFirmaLocal = 0x04034b50, kFirmaCentral = 0x02014b50, kFirmaFin = 0x06054b50;
constexpr std::uint16_t kVersion = 20;           // 2.0: deflate and folders
constexpr std::uint16_t kHechoEnUnix = 3 << 8;   // "version made by": Unix, so the attributes are Unix modes
constexpr std::uint16_t kBanderaCifrado = 1, kBanderaUtf8 = 1 << 11;
constexpr std::uint16_t kGuardado = 0, kDeflate = 8;

struct Entrada {
    std::string nombre;
    std::uint16_t banderas = 0, metodo = kGuardado, hora = 0, fecha = 0;
    std::uint32_t crc = 0, original = 0;
    std::string datos;  // as stored in the archive
};

using Fuentes = std::vector<std::pair<fs::path, std::string>>;  // file, name in the archive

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

std::string LeeTodo(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("No se pudo abrir el archivo \"" + p.string() + "\".");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("No se pudo leer el archivo \"" + p.string() + "\".");
    return s.str();
}

std::uint32_t Crc(const std::string& s) {
    uLong c = crc32(0L, Z_NULL, 0);
    for (std::size_t i = 0; i < s.size();) {
        const uInt n = static_cast<uInt>(std::min<std::size_t>(s.size() - i, 1u << 30));
        c = crc32(c, reinterpret_cast<const Bytef*>(s.data() + i), n);
        i += n;
    }
    return static_cast<std::uint32_t>(c);
}

// Raw deflate (no zlib header), as ZIP stores it.
std::string Deflate(const std::string& s) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("No se pudo comprimir.");
    std::string r(deflateBound(&z, static_cast<uLong>(s.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = static_cast<uInt>(s.size());
    z.next_out = reinterpret_cast<Bytef*>(r.data());
    z.avail_out = static_cast<uInt>(r.size());
    const int rc = deflate(&z, Z_FINISH);
    r.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("No se pudo comprimir.");
    return r;
}

// In pieces, so that a size the archive merely claims is never reserved up front; more
// data than the claimed size is damage.
std::string Inflate(const std::string& s, std::uint32_t original, const std::string& zip) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("No se pudo descomprimir.");
    std::string r;
    char pieza[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = static_cast<uInt>(s.size());
    int rc = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(pieza);
        z.avail_out = sizeof pieza;
        rc = inflate(&z, Z_NO_FLUSH);
        r.append(pieza, sizeof pieza - z.avail_out);
    } while (rc == Z_OK && r.size() <= original && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    if (rc != Z_STREAM_END || r.size() != original) throw std::runtime_error("El archivo \"" + zip + "\" está dañado.");
    return r;
}

// The file's modification time in the local time of the MS-DOS fields (1980 to 2107).
void FechaDos(const fs::path& f, Entrada& e) {
    std::error_code ec;
    const auto t = fs::last_write_time(f, ec);
    std::time_t s = ec ? std::time(nullptr)
                       : std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                             std::chrono::file_clock::to_sys(t)));
    std::tm tm{};
    localtime_r(&s, &tm);
    if (tm.tm_year < 80) tm = std::tm{0, 0, 0, 1, 0, 80};
    if (tm.tm_year > 207) tm = std::tm{58, 59, 23, 31, 11, 207};
    e.hora = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    e.fecha = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

Entrada Nueva(const fs::path& f, const std::string& nombre) {
    Entrada e;
    e.nombre = nombre;
    for (unsigned char c : nombre)
        if (c >= 0x80) e.banderas |= kBanderaUtf8;
    const std::string datos = LeeTodo(f);
    if (datos.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("El archivo \"" + f.string() + "\" es demasiado grande para un archivo ZIP.");
    e.original = static_cast<std::uint32_t>(datos.size());
    e.crc = Crc(datos);
    FechaDos(f, e);
    std::string comprimidos = Deflate(datos);
    if (comprimidos.size() < datos.size()) {
        e.metodo = kDeflate;
        e.datos = std::move(comprimidos);
    } else {
        e.datos = datos;
    }
    return e;
}

void U16(std::string& o, std::uint32_t v) {
    o += static_cast<char>(v & 0xff);
    o += static_cast<char>((v >> 8) & 0xff);
}
void U32(std::string& o, std::uint32_t v) {
    U16(o, v & 0xffff);
    U16(o, v >> 16);
}

// Written under another name and then renamed, so that a failure never leaves a partial
// archive under the asked name and a folder's archive never packs itself.
void Escribe(const std::vector<Entrada>& entradas, const fs::path& zip) {
    if (entradas.size() > 0xffff) throw std::runtime_error("Demasiados archivos para un archivo ZIP.");
    std::string todo, central;
    for (const auto& e : entradas) {
        if (todo.size() > std::numeric_limits<std::uint32_t>::max() - e.datos.size() - 30 - e.nombre.size() ||
            e.nombre.size() > 0xffff)
            throw std::runtime_error("El archivo \"" + zip.string() + "\" sería demasiado grande para un archivo ZIP.");
        const auto desplazamiento = static_cast<std::uint32_t>(todo.size());
        const auto tam = static_cast<std::uint32_t>(e.datos.size());
        auto comunes = [&](std::string& o) {
            U16(o, kVersion);
            U16(o, e.banderas);
            U16(o, e.metodo);
            U16(o, e.hora);
            U16(o, e.fecha);
            U32(o, e.crc);
            U32(o, tam);
            U32(o, e.original);
            U16(o, static_cast<std::uint32_t>(e.nombre.size()));
            U16(o, 0);  // extra field
        };
        U32(todo, kFirmaLocal);
        comunes(todo);
        todo += e.nombre;
        todo += e.datos;
        U32(central, kFirmaCentral);
        U16(central, kHechoEnUnix | kVersion);
        comunes(central);
        U16(central, 0);  // comment
        U16(central, 0);  // disk
        U16(central, 0);  // internal attributes
        const bool carpeta = !e.nombre.empty() && e.nombre.back() == '/';
        U32(central, (carpeta ? 040755u : 0100644u) << 16);
        U32(central, desplazamiento);
        central += e.nombre;
    }
    if (todo.size() > std::numeric_limits<std::uint32_t>::max() - central.size())
        throw std::runtime_error("El archivo \"" + zip.string() + "\" sería demasiado grande para un archivo ZIP.");
    std::string fin;
    U32(fin, kFirmaFin);
    U16(fin, 0);
    U16(fin, 0);
    U16(fin, static_cast<std::uint32_t>(entradas.size()));
    U16(fin, static_cast<std::uint32_t>(entradas.size()));
    U32(fin, static_cast<std::uint32_t>(central.size()));
    U32(fin, static_cast<std::uint32_t>(todo.size()));
    U16(fin, 0);
    fs::path tmp = zip;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("No se pudo crear el archivo \"" + zip.string() + "\".");
        out << todo << central << fin;
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("No se pudo escribir el archivo \"" + zip.string() + "\".");
        }
    }
    std::error_code ec;
    fs::rename(tmp, zip, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error("No se pudo escribir el archivo \"" + zip.string() + "\".");
    }
}

std::uint32_t Lee16(const std::string& s, std::size_t p) {
    return static_cast<unsigned char>(s[p]) | (static_cast<unsigned char>(s[p + 1]) << 8);
}
std::uint32_t Lee32(const std::string& s, std::size_t p) { return Lee16(s, p) | (Lee16(s, p + 2) << 16); }

// Every entry of an archive, its data as stored. Names that are absolute or hold ".."
// are refused here, before anything is extracted.
std::vector<Entrada> Lee(const std::string& AZipFile) {
    const std::string s = LeeTodo(AZipFile);
    const std::string noEsZip = "El archivo \"" + AZipFile + "\" no es un archivo ZIP.";
    const std::string danado = "El archivo \"" + AZipFile + "\" está dañado.";
    if (s.size() < 22 || s.compare(0, 2, "PK") != 0) throw std::runtime_error(noEsZip);
    // The end record: 22 bytes and a comment of up to 65,535, searched from the end.
    std::size_t fin = std::string::npos;
    for (std::size_t p = s.size() - 22;; --p) {
        if (Lee32(s, p) == kFirmaFin && p + 22 + Lee16(s, p + 20) == s.size()) {
            fin = p;
            break;
        }
        if (p == 0 || s.size() - p > 22 + 0xffff) break;
    }
    if (fin == std::string::npos) throw std::runtime_error(noEsZip);
    const std::uint32_t cuantas = Lee16(s, fin + 10), tamCentral = Lee32(s, fin + 12), inicio = Lee32(s, fin + 16);
    if (cuantas == 0xffff || inicio == 0xffffffff)
        throw std::runtime_error("El archivo \"" + AZipFile + "\" usa un formato ZIP64 que no se admite.");
    if (static_cast<std::uint64_t>(inicio) + tamCentral > fin) throw std::runtime_error(danado);
    std::vector<Entrada> r;
    std::size_t p = inicio;
    for (std::uint32_t i = 0; i < cuantas; ++i) {
        if (p + 46 > fin || Lee32(s, p) != kFirmaCentral) throw std::runtime_error(danado);
        Entrada e;
        e.banderas = static_cast<std::uint16_t>(Lee16(s, p + 8));
        e.metodo = static_cast<std::uint16_t>(Lee16(s, p + 10));
        e.hora = static_cast<std::uint16_t>(Lee16(s, p + 12));
        e.fecha = static_cast<std::uint16_t>(Lee16(s, p + 14));
        e.crc = Lee32(s, p + 16);
        const std::uint32_t tam = Lee32(s, p + 20);
        e.original = Lee32(s, p + 24);
        const std::uint32_t lNombre = Lee16(s, p + 28), lExtra = Lee16(s, p + 30), lComentario = Lee16(s, p + 32);
        const std::uint32_t local = Lee32(s, p + 42);
        if (p + 46 + lNombre + lExtra + lComentario > fin) throw std::runtime_error(danado);
        e.nombre = s.substr(p + 46, lNombre);
        p += 46 + lNombre + lExtra + lComentario;
        if (tam == 0xffffffff || e.original == 0xffffffff || local == 0xffffffff)
            throw std::runtime_error("El archivo \"" + AZipFile + "\" usa un formato ZIP64 que no se admite.");
        if (!NombreSeguro(e.nombre))
            throw std::runtime_error("El archivo \"" + AZipFile + "\" contiene un nombre no válido: " + e.nombre);
        if (e.banderas & kBanderaCifrado)
            throw std::runtime_error("El archivo \"" + AZipFile + "\" contiene archivos cifrados: " + e.nombre);
        if (e.metodo != kGuardado && e.metodo != kDeflate)
            throw std::runtime_error("El archivo \"" + AZipFile + "\" usa una compresión que no se admite: " + e.nombre);
        if (static_cast<std::uint64_t>(local) + 30 > inicio || Lee32(s, local) != kFirmaLocal)
            throw std::runtime_error(danado);
        const std::uint64_t datos = static_cast<std::uint64_t>(local) + 30 + Lee16(s, local + 26) + Lee16(s, local + 28);
        if (datos + tam > inicio) throw std::runtime_error(danado);
        e.datos = s.substr(static_cast<std::size_t>(datos), tam);
        r.push_back(std::move(e));
    }
    return r;
}

std::string Contenido(const Entrada& e, const std::string& AZipFile) {
    std::string d = e.metodo == kDeflate ? Inflate(e.datos, e.original, AZipFile) : e.datos;
    if (d.size() != e.original || Crc(d) != e.crc)
        throw std::runtime_error("El archivo \"" + AZipFile + "\" está dañado: " + e.nombre);
    return d;
}

bool EsCarpeta(const Entrada& e) { return !e.nombre.empty() && (e.nombre.back() == '/' || e.nombre.back() == '\\'); }

// d: the entry's content, already checked.
void Extrae(const Entrada& e, const std::string& d, const fs::path& carpeta) {
    const fs::path destino = carpeta / fs::path(e.nombre).relative_path();
    if (EsCarpeta(e)) {
        fs::create_directories(destino);
        return;
    }
    fs::create_directories(destino.parent_path());
    std::ofstream out(destino, std::ios::binary | std::ios::trunc);
    out << d;
    out.close();
    if (!out) throw std::runtime_error("No se pudo escribir el archivo \"" + destino.string() + "\".");
}

bool Empaca(const Fuentes& fuentes, const std::string& AZipFile, bool AOverwrite, std::string& MsgError) {
    try {
        const fs::path zip(AZipFile);
        const bool existe = fs::exists(zip);
        if (existe && AOverwrite) fs::remove(zip);
        // Added to an existing archive: an entry of the same name is replaced where it is.
        std::vector<Entrada> entradas = existe && !AOverwrite ? Lee(AZipFile) : std::vector<Entrada>{};
        for (const auto& [f, nombre] : fuentes) {
            Entrada e = Nueva(f, nombre);
            bool reemplazada = false;
            for (auto& x : entradas)
                if (x.nombre == nombre) {
                    x = std::move(e);
                    reemplazada = true;
                    break;
                }
            if (!reemplazada) entradas.push_back(std::move(e));
        }
        Escribe(entradas, zip);
        return true;
    } catch (const std::exception& e) {
        MsgError = e.what();
    }
    return false;
}

}  // namespace

bool TbrlFileZipper::ZipFile(const std::string& AInput, const std::string& AZipFile, std::string& MsgError,
                             bool AOverwrite) {
    Fuentes fuentes;
    try {
        fs::path entrada(AInput);
        std::error_code ec;
        fs::path zip = fs::weakly_canonical(AZipFile, ec);
        if (fs::is_directory(entrada)) {
            for (const auto& e : fs::recursive_directory_iterator(entrada)) {
                if (!e.is_regular_file()) continue;
                if (fs::weakly_canonical(e.path(), ec) == zip) continue;
                fuentes.emplace_back(e.path(), fs::relative(e.path(), entrada).generic_string());
            }
        } else if (fs::is_regular_file(entrada)) {
            fuentes.emplace_back(entrada, entrada.filename().string());
        } else {
            throw std::runtime_error("No existe el archivo o la carpeta \"" + AInput + "\".");
        }
    } catch (const std::exception& e) {
        MsgError = e.what();
        return false;
    }
    return Empaca(fuentes, AZipFile, AOverwrite, MsgError);
}

bool TbrlFileZipper::ZipFiles(const std::vector<std::string>& AFiles, const std::string& AZipFile,
                              std::string& MsgError, bool AOverwrite) {
    Fuentes fuentes;
    for (const auto& linea : AFiles) {
        std::size_t p = linea.find('=');
        fs::path f = p == std::string::npos ? linea : linea.substr(p + 1);
        if (!fs::is_regular_file(f)) {
            MsgError = "No existe el archivo \"" + f.string() + "\".";
            return false;
        }
        fuentes.emplace_back(f, f.filename().string());
    }
    return Empaca(fuentes, AZipFile, AOverwrite, MsgError);
}

bool TbrlFileZipper::ExtractContents(const std::string& AZipFile, const std::string& AOutputFolder,
                                     std::string& MsgError) {
    try {
        const std::vector<Entrada> entradas = Lee(AZipFile);
        // Every entry is checked before any is written: a damaged archive extracts nothing.
        std::vector<std::string> contenidos;
        for (const auto& e : entradas) contenidos.push_back(EsCarpeta(e) ? std::string() : Contenido(e, AZipFile));
        fs::create_directories(AOutputFolder);
        for (std::size_t i = 0; i < entradas.size(); ++i) Extrae(entradas[i], contenidos[i], AOutputFolder);
        return true;
    } catch (const std::exception& e) {
        MsgError = e.what();
    }
    return false;
}

bool TbrlFileZipper::UnZipFile(const std::string& AZipFile, const std::string& AEntry, std::string& MsgError,
                               const std::string& AOutputFolder) {
    try {
        for (const auto& e : Lee(AZipFile))
            if (e.nombre == AEntry) {
                Extrae(e, EsCarpeta(e) ? std::string() : Contenido(e, AZipFile), AOutputFolder);
                return true;
            }
        throw std::runtime_error("El archivo \"" + AZipFile + "\" no contiene \"" + AEntry + "\".");
    } catch (const std::exception& e) {
        MsgError = e.what();
    }
    return false;
}

}  // namespace brl
