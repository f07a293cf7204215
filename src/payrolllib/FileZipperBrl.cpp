#include "payrolllib/FileZipperBrl.h"

#include <Poco/Delegate.h>
#include <Poco/Zip/Compress.h>
#include <Poco/Zip/Decompress.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipManipulator.h>
#include <Poco/Zip/ZipStream.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace brl {

namespace {

using Entradas = std::vector<std::pair<fs::path, std::string>>;  // file, name in the archive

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

void Escribe(const Entradas& entradas, const fs::path& zip, bool agregar) {
    if (agregar) {
        Poco::Zip::ZipManipulator m(zip.string(), false);
        Poco::Zip::ZipArchive archivo = m.originalArchive();
        for (const auto& [f, nombre] : entradas) {
            if (archivo.findHeader(nombre) != archivo.headerEnd())
                m.replaceFile(nombre, f.string());
            else
                m.addFile(nombre, f.string());
        }
        m.commit();
        return;
    }
    // Written under another name, so a failure never leaves a partial archive under
    // the asked name, and the archive never packs itself.
    fs::path tmp = zip;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("No se pudo crear el archivo \"" + zip.string() + "\".");
        Poco::Zip::Compress c(out, true);
        for (const auto& [f, nombre] : entradas) c.addFile(Poco::Path(f.string()), Poco::Path(nombre, Poco::Path::PATH_UNIX));
        c.close();
        out.close();
        if (!out) throw std::runtime_error("No se pudo escribir el archivo \"" + zip.string() + "\".");
    }
    std::error_code ec;
    fs::rename(tmp, zip, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error("No se pudo escribir el archivo \"" + zip.string() + "\".");
    }
}

bool Empaca(const Entradas& entradas, const std::string& AZipFile, bool AOverwrite, std::string& MsgError) {
    try {
        fs::path zip(AZipFile);
        bool existe = fs::exists(zip);
        if (existe && AOverwrite) fs::remove(zip);
        Escribe(entradas, zip, existe && !AOverwrite);
        return true;
    } catch (const Poco::Exception& e) {
        MsgError = e.displayText();
    } catch (const std::exception& e) {
        MsgError = e.what();
    }
    return false;
}

struct Errores {
    std::string causa;
    void Falla(const void*, std::pair<const Poco::Zip::ZipLocalFileHeader, const std::string>& info) {
        if (causa.empty()) causa = info.second;
    }
};

Poco::Zip::ZipArchive Lee(std::ifstream& in, const std::string& AZipFile) {
    if (!in) throw std::runtime_error("No se pudo abrir el archivo \"" + AZipFile + "\".");
    char firma[2] = {0, 0};
    in.read(firma, 2);
    if (in.gcount() != 2 || firma[0] != 'P' || firma[1] != 'K')
        throw std::runtime_error("El archivo \"" + AZipFile + "\" no es un archivo ZIP.");
    in.seekg(0);
    Poco::Zip::ZipArchive archivo(in);
    for (auto it = archivo.headerBegin(); it != archivo.headerEnd(); ++it)
        if (!NombreSeguro(it->first))
            throw std::runtime_error("El archivo \"" + AZipFile + "\" contiene un nombre no válido: " + it->first);
    return archivo;
}

}  // namespace

bool TbrlFileZipper::ZipFile(const std::string& AInput, const std::string& AZipFile, std::string& MsgError,
                             bool AOverwrite) {
    Entradas entradas;
    try {
        fs::path entrada(AInput);
        std::error_code ec;
        fs::path zip = fs::weakly_canonical(AZipFile, ec);
        if (fs::is_directory(entrada)) {
            for (const auto& e : fs::recursive_directory_iterator(entrada)) {
                if (!e.is_regular_file()) continue;
                if (fs::weakly_canonical(e.path(), ec) == zip) continue;
                entradas.emplace_back(e.path(), fs::relative(e.path(), entrada).generic_string());
            }
        } else if (fs::is_regular_file(entrada)) {
            entradas.emplace_back(entrada, entrada.filename().string());
        } else {
            throw std::runtime_error("No existe el archivo o la carpeta \"" + AInput + "\".");
        }
    } catch (const std::exception& e) {
        MsgError = e.what();
        return false;
    }
    return Empaca(entradas, AZipFile, AOverwrite, MsgError);
}

bool TbrlFileZipper::ZipFiles(const std::vector<std::string>& AFiles, const std::string& AZipFile,
                              std::string& MsgError, bool AOverwrite) {
    Entradas entradas;
    for (const auto& linea : AFiles) {
        std::size_t p = linea.find('=');
        fs::path f = p == std::string::npos ? linea : linea.substr(p + 1);
        if (!fs::is_regular_file(f)) {
            MsgError = "No existe el archivo \"" + f.string() + "\".";
            return false;
        }
        entradas.emplace_back(f, f.filename().string());
    }
    return Empaca(entradas, AZipFile, AOverwrite, MsgError);
}

bool TbrlFileZipper::ExtractContents(const std::string& AZipFile, const std::string& AOutputFolder,
                                     std::string& MsgError) {
    try {
        std::ifstream in(AZipFile, std::ios::binary);
        Lee(in, AZipFile);
        in.clear();
        in.seekg(0);
        fs::create_directories(AOutputFolder);
        Poco::Zip::Decompress d(in, Poco::Path(AOutputFolder + "/"), false, false);
        Errores errores;
        d.EError += Poco::delegate(&errores, &Errores::Falla);
        d.decompressAllFiles();
        d.EError -= Poco::delegate(&errores, &Errores::Falla);
        if (!errores.causa.empty()) throw std::runtime_error(errores.causa);
        return true;
    } catch (const Poco::Exception& e) {
        MsgError = e.displayText();
    } catch (const std::exception& e) {
        MsgError = e.what();
    }
    return false;
}

bool TbrlFileZipper::UnZipFile(const std::string& AZipFile, const std::string& AEntry, std::string& MsgError,
                               const std::string& AOutputFolder) {
    try {
        std::ifstream in(AZipFile, std::ios::binary);
        Poco::Zip::ZipArchive archivo = Lee(in, AZipFile);
        auto it = archivo.findHeader(AEntry);
        if (it == archivo.headerEnd())
            throw std::runtime_error("El archivo \"" + AZipFile + "\" no contiene \"" + AEntry + "\".");
        in.clear();
        Poco::Zip::ZipInputStream zin(in, it->second);
        fs::path destino = fs::path(AOutputFolder) / fs::path(AEntry).relative_path();
        fs::create_directories(destino.parent_path());
        std::ofstream out(destino, std::ios::binary | std::ios::trunc);
        out << zin.rdbuf();
        out.close();
        if (!out) throw std::runtime_error("No se pudo escribir el archivo \"" + destino.string() + "\".");
        return true;
    } catch (const Poco::Exception& e) {
        MsgError = e.displayText();
    } catch (const std::exception& e) {
        MsgError = e.what();
    }
    return false;
}

}  // namespace brl
