// Safe parsing: no network, no DTD, no entities, bounded size; blank text dropped.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/xml/XmlPrivate.h"

namespace brl::xml {

namespace {

using namespace detail;

void InitOnce() {
    // Documents may be loaded from several threads at once; call_once makes the others wait until
    // the parser is ready.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Carries the refusal out of the SAX callback, because an exception must not be thrown through
// libxml2's C frames.
struct ParseState {
    bool doctype = false;
};

// libxml2 passes its parser context as ctx, and SafeParse has put the address of its ParseState in
// _private. The callback runs before the declarations of the internal subset are read, so stopping
// here leaves them unparsed.
void RefuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    static_cast<ParseState*>(ctxt->_private)->doctype = true;
    xmlStopParser(ctxt);
}

xmlParserInputPtr RefuseEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

// Whether the text opens with an XML declaration (after a byte-order mark).
bool StartsWithDeclaration(std::string_view text) {
    std::string head;
    std::size_t i = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    for (; i < text.size() && head.size() < 6; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Dropping zero bytes turns UTF-16 text of either byte order into plain characters that
        // one comparison can handle.
        if (c == 0 || c == 0xFE || c == 0xFF) continue;  // UTF-16 forms
        head.push_back(static_cast<char>(c));
    }
    // The sixth character must be white space; otherwise an xml-stylesheet instruction would pass
    // for a declaration.
    return head.size() == 6 && head.compare(0, 5, "<?xml") == 0 &&
           (head[5] == ' ' || head[5] == '\t' || head[5] == '\r' || head[5] == '\n');
}

// CDATA sections have another node type and are kept even when blank; a text node without content
// counts as blank.
bool IsBlank(const xmlNode* n) {
    if (n->type != XML_TEXT_NODE) return false;
    for (const xmlChar* p = n->content; p && *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    return true;
}

// Removes text nodes of white space only, outside xml:space="preserve".
void DropBlanks(xmlDocPtr doc) {
    // The walk is depth first without recursion, so deep nesting costs no stack. The following
    // node is worked out before the current one may be freed.
    xmlNode* n = doc->children;
    while (n) {
        xmlNode* next;
        if (n->type == XML_ELEMENT_NODE && n->children) {
            next = n->children;
        } else {
            next = n;
            // From a last sibling, climb to the nearest ancestor that has a next sibling, stopping
            // below the document node.
            while (next && !next->next && next->parent && next->parent != reinterpret_cast<xmlNode*>(doc))
                next = next->parent;
            next = next ? next->next : nullptr;
        }
        if (IsBlank(n) && xmlNodeGetSpacePreserve(n->parent) != 1) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        }
        n = next;
    }
}

// Frees nothing; the catch block in SafeParse releases the context and the tree. For parser errors
// int2 holds the column, and without a recorded error both positions are 0.
[[noreturn]] void ThrowParseError(xmlParserCtxtPtr ctxt, const std::string& fallback) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    std::string reason = e && e->message ? e->message : fallback;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    int line = e ? e->line : 0;
    int col = e ? e->int2 : 0;
    throw EDOMParseError(reason, line, col);
}

xmlDocPtr SafeParse(std::string_view text, const ParseOptions& options) {
    InitOnce();
    // This limit also keeps the later cast of the size to int in range.
    if (text.size() > kMaxXmlBytes) throw EDOMParseError("document too large", 0, 0);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw EXmlError("out of memory");
    ParseState state;
    ctxt->_private = &state;
    ctxt->sax->internalSubset = RefuseDoctype;
    ctxt->sax->resolveEntity = RefuseEntity;
    ctxt->sax->externalSubset = nullptr;
    int opts = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES |
               XML_PARSE_COMPACT;
    if (!options.preserveWhitespace) opts |= XML_PARSE_NOBLANKS;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr, opts);
    try {
        // Tested first, because a stopped parse also looks malformed and would otherwise be
        // reported with a less useful reason.
        if (state.doctype) {
            int line = ctxt->input ? ctxt->input->line : 0;
            throw EDOMParseError("document type declarations are not allowed", line, 0);
        }
        if (!doc || !ctxt->wellFormed) ThrowParseError(ctxt, "not well-formed");
        // An undeclared prefix leaves wellFormed set and shows up only in this flag.
        if (!ctxt->nsWellFormed) ThrowParseError(ctxt, "namespace error");
    } catch (...) {
        if (doc) xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
        throw;
    }
    xmlFreeParserCtxt(ctxt);
    // The parser's own blank removal is a heuristic that leaves some nodes behind, so a second
    // pass completes it.
    if (!options.preserveWhitespace) DropBlanks(doc);
    return doc;
}

}  // namespace

DocumentPtr NewXMLDocument(const std::string& version) {
    InitOnce();
    xmlDocPtr doc = xmlNewDoc(X(version.c_str()));
    // xmlNewDoc sets up no dictionary; this one is released together with the document.
    doc->dict = xmlDictCreate();
    return DocumentPtr(new TXMLDocument(doc, true));
}

DocumentPtr LoadXMLData(const std::string& text, const ParseOptions& options) {
    // Taken from the raw text, since libxml2 fills in a version even when there is no declaration.
    bool decl = StartsWithDeclaration(text);
    return AdoptParsed(SafeParse(text, options), decl);
}

DocumentPtr LoadXMLDocument(const std::string& path, const ParseOptions& options) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) throw EXmlError("cannot read " + path + ": " + ec.message());
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxXmlBytes) throw EDOMParseError("document too large", 0, 0);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EXmlError("cannot open " + path);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file that shrank after its size was read gives fewer bytes; the unused zeros are cut off.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return LoadXMLData(text, options);
}

}  // namespace brl::xml
