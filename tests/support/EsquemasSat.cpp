/*
 * Validates an XML text with libxml2 by building in memory a wrapper schema that imports one local
 * schema file for each element namespace in the document. The files come from an index of the .xsd
 * files in the local copy, built on first use. An entity loader installed on the first call maps
 * the tax authority's addresses to that copy, so imports inside the schemas resolve there too.
 * Messages from schema parsing and validation gather in one string, which is the result, and a
 * mutex held for the whole call serializes callers.
 */
#include "support/EsquemasSat.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "support/test_env.h"

namespace brl::test {

namespace {

namespace fs = std::filesystem;
const std::string kSat = "http://www.sat.gob.mx/";

fs::path Raiz() { return SatDir() / "www.sat.gob.mx"; }

// targetNamespace -> schema file; later names win (newer versions sort last).
const std::map<std::string, fs::path>& EsquemasPorNamespace() {
    static const std::map<std::string, fs::path> mapa = [] {
        std::map<std::string, fs::path> m;
        std::vector<fs::path> archivos;
        for (const auto& e : fs::recursive_directory_iterator(Raiz()))
            if (e.is_regular_file() && e.path().extension() == ".xsd") archivos.push_back(e.path());
        // Directory iteration has no set order. Sorting makes the overwrite below repeatable: if
        // a/x1.xsd and a/x2.xsd declare the same namespace, x2 stays.
        std::sort(archivos.begin(), archivos.end());
        std::regex tns("targetNamespace=\"([^\"]+)\"");
        for (const fs::path& p : archivos) {
            std::ifstream f(p);
            // Only the first 4096 bytes are searched. The later resize to gcount() drops the NUL
            // padding when a file is shorter.
            std::string inicio(4096, '\0');
            f.read(inicio.data(), static_cast<std::streamsize>(inicio.size()));
            inicio.resize(static_cast<size_t>(f.gcount()));
            std::smatch mt;
            if (std::regex_search(inicio, mt, tns)) m[mt[1]] = p;
        }
        return m;
    }();
    return mapa;
}

// Appends what follows the host to Raiz(), so a rest of a/b.xsd gives Raiz()/a/b.xsd. Empty means
// another address; whether the file exists is not checked here.
std::string Local(const std::string& url) {
    for (const char* esquema : {"http://www.sat.gob.mx/", "https://www.sat.gob.mx/"}) {
        std::string e = esquema;
        if (url.rfind(e, 0) == 0) return (Raiz() / url.substr(e.size())).string();
    }
    return std::string();
}

xmlExternalEntityLoader gAnterior = nullptr;

// Serves the tax authority's addresses from the copy; refuses any other network address.
xmlParserInputPtr Cargador(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (url) {
        std::string u = url;
        std::string l = Local(u);
        if (!l.empty()) return xmlNewInputFromFile(ctxt, l.c_str());
        // This test has to come after the lookup in the copy, because the served addresses begin
        // with http: or https: themselves.
        if (u.rfind("http:", 0) == 0 || u.rfind("https:", 0) == 0 || u.rfind("ftp:", 0) == 0) return nullptr;
    }
    return gAnterior(url, id, ctxt);
}

void Acumula(void* ctx, const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *static_cast<std::string*>(ctx) += buf;
}

}  // namespace

std::string ValidaEsquemasSat(const std::string& xml) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // gAnterior doubles as the installed flag. Installing twice would save Cargador as its own
    // predecessor, and it would then call itself without end.
    if (!gAnterior) {
        gAnterior = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(Cargador);
    }
    std::string errores;
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "cfdi.xml", nullptr, XML_PARSE_NONET);
    if (!doc) return "el texto no es XML bien formado";
    // Every namespace the document uses, each with its schema.
    std::map<std::string, std::string> usados;
    // Siblings are walked by the loop and children by recursion, so stack depth follows nesting,
    // not element count. The map serves as an ordered set; its values stay empty.
    std::function<void(xmlNodePtr)> recorre = [&](xmlNodePtr n) {
        for (; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            if (n->ns && n->ns->href) usados[reinterpret_cast<const char*>(n->ns->href)];
            recorre(n->children);
        }
    };
    recorre(xmlDocGetRootElement(doc));
    // The invoice schemas 3.2 and 3.3 share one namespace: a 3.2 root takes its own.
    const std::string kCfdi3 = kSat + "cfd/3";
    fs::path esquema32;
    {
        xmlNodePtr raiz = xmlDocGetRootElement(doc);
        // xmlGetProp returns a copy that the caller owns, hence the xmlFree below.
        xmlChar* version = raiz ? xmlGetProp(raiz, BAD_CAST "version") : nullptr;
        if (version && std::string(reinterpret_cast<const char*>(version)) == "3.2")
            esquema32 = Raiz() / "sitio_internet" / "cfd" / "3" / "cfdv32.xsd";
        if (version) xmlFree(version);
    }
    std::ostringstream envoltura;
    envoltura << "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n";
    for (auto& [ns, _] : usados) {
        if (ns == kCfdi3 && !esquema32.empty()) {
            envoltura << "  <xs:import namespace=\"" << ns << "\" schemaLocation=\"file://" << esquema32.string()
                      << "\"/>\n";
            continue;
        }
        auto it = EsquemasPorNamespace().find(ns);
        if (it == EsquemasPorNamespace().end()) {
            // The loop goes on after a missing schema, so one run names every namespace without
            // one.
            errores += "sin esquema para el espacio de nombres " + ns + "\n";
            continue;
        }
        envoltura << "  <xs:import namespace=\"" << ns << "\" schemaLocation=\"file://" << it->second.string()
                  << "\"/>\n";
    }
    envoltura << "</xs:schema>\n";
    if (!errores.empty()) {
        xmlFreeDoc(doc);
        return errores;
    }
    std::string texto = envoltura.str();
    // The parser context refers to the buffer of texto, which must stay alive and unchanged until
    // xmlSchemaParse returns.
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewMemParserCtxt(texto.data(), static_cast<int>(texto.size()));
    xmlSchemaSetParserErrors(pc, Acumula, Acumula, &errores);
    xmlSchemaPtr esquema = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    if (!esquema) {
        xmlFreeDoc(doc);
        return "no se pudieron leer los esquemas: " + errores;
    }
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(esquema);
    xmlSchemaSetValidErrors(vc, Acumula, Acumula, &errores);
    int r = xmlSchemaValidateDoc(vc, doc);
    xmlSchemaFreeValidCtxt(vc);
    xmlSchemaFree(esquema);
    xmlFreeDoc(doc);
    // An empty result means valid, so a failure that produced no message still needs a text.
    if (r != 0 && errores.empty()) errores = "el documento no es válido (" + std::to_string(r) + ")";
    return errores;
}

}  // namespace brl::test
