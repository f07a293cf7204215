/*
 * Reads a report design written in XML into a Layout tree of pages, pipelines, bands and
 * components. Text goes through libxml2, and a reader then walks the elements from the root down,
 * refusing unknown elements and reporting errors with the layout's name and a line number. Data
 * sections and subreports nest, so their reading is recursive. References between pipelines are
 * checked only after the whole tree is read, which lets a design name a pipeline before defining
 * it. The result holds its own copies of the texts, so the XML document is freed before the layout
 * is returned.
 */
#include "platform/report/Layout.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace brl::report {

// The match is exact, including case. The pointer leads into the pipelines vector, so adding a
// pipeline can invalidate it.
const PipelineDef* Layout::FindPipeline(const std::string& n) const {
    for (const auto& p : pipelines)
        if (p.name == n) return &p;
    return nullptr;
}

namespace {

std::string Name(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// Walks the XML tree and builds the layout. Its one piece of state is the name quoted in errors;
// it neither owns nor changes the nodes it is given.
class Reader {
public:
    explicit Reader(std::string layoutName) : layout_(std::move(layoutName)) {}

    [[noreturn]] void Fail(const xmlNode* n, const std::string& what) const {
        throw ReportError("La forma \"" + layout_ + "\", línea " + std::to_string(n ? xmlGetLineNo(n) : 0) +
                          ": " + what);
    }

    void SetName(const std::string& n) { layout_ = n; }

    // The default applies only when the attribute is missing: color="" gives an empty text, not
    // the default colour. xmlGetProp hands over an allocated copy, which has to be released with
    // xmlFree.
    std::string Attr(const xmlNode* n, const char* name, const std::string& def = "") const {
        xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
        if (!v) return def;
        std::string s(reinterpret_cast<char*>(v));
        xmlFree(v);
        return s;
    }

    // Here a missing and an empty attribute both give def. The whole text must be a number: "12.5"
    // passes, while "10mm" fails because strtod stops at the "m".
    double Number(const xmlNode* n, const char* name, double def) const {
        std::string s = Attr(n, name);
        if (s.empty()) return def;
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an old value
        // would make a good number fail.
        errno = 0;
        double v = std::strtod(s.c_str(), &end);
        if (errno != 0 || end == s.c_str() || *end != '\0' || !std::isfinite(v))  // strtod takes "nan" and "inf"
            Fail(n, std::string("el valor \"") + s + "\" de " + name + " no es un número.");
        return v;
    }

    bool Flag(const xmlNode* n, const char* name) const {
        std::string s = Attr(n, name);
        if (s.empty() || s == "false" || s == "0") return false;
        if (s == "true" || s == "1") return true;
        Fail(n, std::string("el valor \"") + s + "\" de " + name + " debe ser true o false.");
    }

    // Refuses an attribute outside the list, so a misspelled name stops the reading instead of
    // quietly leaving a default in place.
    void CheckAttrs(const xmlNode* n, std::initializer_list<const char*> allowed) const {
        std::set<std::string> ok(allowed.begin(), allowed.end());
        for (const xmlAttr* a = n->properties; a; a = a->next) {
            std::string an = reinterpret_cast<const char*>(a->name);
            if (!ok.count(an)) Fail(n, "el atributo \"" + an + "\" no se admite en <" + Name(n) + ">.");
        }
    }

    // Gathers the text of the element and its descendants, CDATA included, with blanks and line
    // breaks kept as written.
    static std::string Content(const xmlNode* n) {
        xmlChar* c = xmlNodeGetContent(n);
        std::string s = c ? reinterpret_cast<char*>(c) : "";
        xmlFree(c);
        return s;
    }

    // Layout code in an element's text. The chunk starts right after the start tag, so
    // its lines count from the tag's line.
    static Code ElementCode(const xmlNode* n) {
        Code c;
        c.text = Content(n);
        c.line = xmlGetLineNo(n);
        return c;
    }

    // The line is that of the element, also when the attribute stands on a later line of the tag.
    // A missing attribute gives code with empty text.
    Code AttrCode(const xmlNode* n, const char* name) const {
        Code c;
        c.text = Attr(n, name);
        c.line = xmlGetLineNo(n);
        return c;
    }

    static std::vector<const xmlNode*> Elements(const xmlNode* n) {
        std::vector<const xmlNode*> out;
        for (const xmlNode* ch = n->children; ch; ch = ch->next)
            if (ch->type == XML_ELEMENT_NODE) out.push_back(ch);
        return out;
    }

    Align ReadAlign(const xmlNode* n) const {
        std::string a = Attr(n, "align", "left");
        if (a == "left") return Align::Left;
        if (a == "center") return Align::Center;
        if (a == "right") return Align::Right;
        Fail(n, "alineación \"" + a + "\" desconocida.");
    }

    // Lines, rectangles and pictures return early with their own attribute lists; label, field,
    // memo and expr share the list and the text settings further down.
    Component ReadComponent(const xmlNode* n) const {
        Component c;
        std::string k = Name(n);
        c.name = Attr(n, "name");
        c.beforePrint = AttrCode(n, "before-print");
        if (k == "line") {
            CheckAttrs(n, {"name", "x1", "y1", "x2", "y2", "width", "color", "before-print"});
            c.kind = ComponentKind::Line;
            // A line keeps its two end points in the box fields: x and y hold the start, while w
            // and h hold the end point's coordinates, not a size. Code that moves or measures
            // components must treat this kind apart.
            c.x = Number(n, "x1", 0);
            c.y = Number(n, "y1", 0);
            c.w = Number(n, "x2", 0);
            c.h = Number(n, "y2", 0);
            c.penWidth = Number(n, "width", 0.2);
            c.color = Attr(n, "color", "#000000");
            return c;
        }
        c.x = Number(n, "x", 0);
        c.y = Number(n, "y", 0);
        c.w = Number(n, "w", 0);
        c.h = Number(n, "h", 0);
        if (k == "rect") {
            CheckAttrs(n, {"name", "x", "y", "w", "h", "width", "color", "fill", "before-print"});
            c.kind = ComponentKind::Rect;
            c.penWidth = Number(n, "width", 0.2);
            c.color = Attr(n, "color", "#000000");
            c.fill = Attr(n, "fill");
            return c;
        }
        if (k == "picture") {
            CheckAttrs(n, {"name", "x", "y", "w", "h", "pipeline", "field", "code", "qr", "before-print"});
            c.kind = ComponentKind::Picture;
            c.pipeline = Attr(n, "pipeline");
            c.field = Attr(n, "field");
            // qr and code share the expr field, and the qr flag tells them apart. When both are
            // given, qr wins and code is not read.
            if (!Attr(n, "qr").empty()) {
                c.qr = true;
                c.expr = AttrCode(n, "qr");
            } else {
                c.expr = AttrCode(n, "code");
            }
            if (c.field.empty() && c.expr.empty()) Fail(n, "la imagen no indica campo, código ni qr.");
            return c;
        }
        // Runs before the tag itself is checked, so an unknown component with an unlisted
        // attribute is reported for the attribute first.
        CheckAttrs(n, {"name", "x", "y", "w", "h", "pipeline", "field", "format", "font", "size", "bold", "italic",
                       "align", "color", "stretch", "before-print"});
        c.font.family = Attr(n, "font", "Arial");
        c.font.size = Number(n, "size", 9);
        c.font.bold = Flag(n, "bold");
        c.font.italic = Flag(n, "italic");
        c.align = ReadAlign(n);
        c.color = Attr(n, "color", "#000000");
        c.format = Attr(n, "format");
        c.pipeline = Attr(n, "pipeline");
        c.field = Attr(n, "field");
        c.stretch = Flag(n, "stretch");
        if (k == "label") {
            c.kind = ComponentKind::Label;
            c.text = Content(n);
        } else if (k == "field") {
            c.kind = ComponentKind::Field;
            if (c.field.empty()) Fail(n, "<field> sin atributo field.");
        } else if (k == "memo") {
            c.kind = ComponentKind::Memo;
            c.text = Content(n);
        } else if (k == "expr") {
            c.kind = ComponentKind::Expr;
            c.expr = ElementCode(n);
            if (c.expr.empty()) Fail(n, "<expr> sin expresión.");
        } else {
            Fail(n, "componente <" + k + "> desconocido.");
        }
        // A field has to say which pipeline it reads. A memo has to only when it names a field,
        // since otherwise it prints its own text.
        if ((c.kind == ComponentKind::Field || (c.kind == ComponentKind::Memo && !c.field.empty())) &&
            c.pipeline.empty())
            Fail(n, "<" + k + "> sin atributo pipeline.");
        return c;
    }

    Band ReadBand(const xmlNode* n, BandKind kind) const {
        CheckAttrs(n, {"height", "before-print"});
        Band b;
        b.kind = kind;
        b.height = Number(n, "height", 0);
        b.beforePrint = AttrCode(n, "before-print");
        for (const xmlNode* ch : Elements(n)) b.components.push_back(ReadComponent(ch));
        return b;
    }

    // Reads groups, detail and subreports in any order; groups and subreports keep their document
    // order. The pipeline comes from the caller, which also checks the attributes of n, because
    // the node may be a <data> or a copied <subreport>.
    std::unique_ptr<DataSection> ReadData(const xmlNode* n, const std::string& pipeline) const {
        auto d = std::make_unique<DataSection>();
        d->pipeline = pipeline;
        for (const xmlNode* ch : Elements(n)) {
            std::string k = Name(ch);
            if (k == "group") {
                CheckAttrs(ch, {"field"});
                Group g;
                g.field = Attr(ch, "field");
                if (g.field.empty()) Fail(ch, "<group> sin atributo field.");
                for (const xmlNode* gb : Elements(ch)) {
                    if (Name(gb) == "header")
                        g.header = ReadBand(gb, BandKind::GroupHeader);
                    else if (Name(gb) == "footer")
                        g.footer = ReadBand(gb, BandKind::GroupFooter);
                    else
                        Fail(gb, "<" + Name(gb) + "> no se admite en <group>.");
                }
                d->groups.push_back(std::move(g));
            } else if (k == "detail") {
                d->detail = ReadBand(ch, BandKind::Detail);
            } else if (k == "subreport") {
                CheckAttrs(ch, {"pipeline"});
                SubReport s;
                s.pipeline = Attr(ch, "pipeline");
                if (s.pipeline.empty()) Fail(ch, "<subreport> sin atributo pipeline.");
                // The contents of a subreport can come inside a <data> or directly under the tag.
                // This pass reads the header and footer at once and only notes which form is used,
                // since the section is built after it.
                const xmlNode* inner = nullptr;
                bool direct = false;
                for (const xmlNode* sb : Elements(ch)) {
                    std::string sk = Name(sb);
                    if (sk == "header")
                        s.header = ReadBand(sb, BandKind::SubHeader);
                    else if (sk == "footer")
                        s.footer = ReadBand(sb, BandKind::SubFooter);
                    else if (sk == "data")
                        inner = sb;
                    else
                        direct = true;
                }
                if (inner) {
                    CheckAttrs(inner, {"pipeline"});
                    // The section takes the subreport's pipeline, whatever the inner <data> names.
                    s.data = ReadData(inner, s.pipeline);
                } else if (direct) {
                    // group, detail and subreport written directly in the subreport
                    s.data = ReadDataFiltered(ch, s.pipeline);
                } else {
                    // A subreport with at most a header and footer still gets a section, with no
                    // detail, so data is set in all three branches.
                    s.data = std::make_unique<DataSection>();
                    s.data->pipeline = s.pipeline;
                }
                d->subreports.push_back(std::move(s));
            } else {
                Fail(ch, "<" + k + "> no se admite en <data>.");
            }
        }
        return d;
    }

    // <data> content inside a <subreport>, skipping its own header and footer.
    std::unique_ptr<DataSection> ReadDataFiltered(const xmlNode* sub, const std::string& pipeline) const {
        // Works on a deep copy because the header and footer, already read by the caller, would be
        // refused by ReadData, and the original tree must stay whole.
        xmlNode* copy = xmlCopyNode(const_cast<xmlNode*>(sub), 1);
        for (xmlNode* ch = copy->children; ch;) {
            // The next sibling is taken first, since ch may be freed below.
            xmlNode* next = ch->next;
            if (ch->type == XML_ELEMENT_NODE && (Name(ch) == "header" || Name(ch) == "footer")) {
                xmlUnlinkNode(ch);
                xmlFreeNode(ch);
            }
            ch = next;
        }
        // The copy belongs to no document tree, so it must be freed here on both paths; ReadData
        // throws on a bad design. The section holds copied texts and outlives it.
        try {
            auto d = ReadData(copy, pipeline);
            xmlFreeNode(copy);
            return d;
        } catch (...) {
            xmlFreeNode(copy);
            throw;
        }
    }

    std::unique_ptr<Layout> Read(const xmlNode* root) {
        if (Name(root) != "report") Fail(root, "el elemento raíz debe ser <report>.");
        CheckAttrs(root, {"name", "before-print"});
        auto l = std::make_unique<Layout>();
        // Without a name attribute the layout takes the fallback name. From here on errors quote
        // the report's own name; the two checks above still quote the fallback.
        l->name = Attr(root, "name", layout_);
        SetName(l->name);
        l->beforePrint = AttrCode(root, "before-print");
        for (const xmlNode* n : Elements(root)) {
            std::string k = Name(n);
            if (k == "page") {
                CheckAttrs(n, {"paper", "orientation", "width", "height", "left", "top", "right", "bottom", "copies",
                               "collate"});
                PageSetup& p = l->page;
                p.paper = Attr(n, "paper", "Carta");
                if (p.paper == "Carta") {
                    p.width = 215.9, p.height = 279.4;
                } else if (p.paper == "Oficio") {
                    p.width = 215.9, p.height = 355.6;
                } else if (p.paper == "A4") {
                    p.width = 210, p.height = 297;
                } else if (p.paper != "custom") {
                    Fail(n, "papel \"" + p.paper + "\" desconocido.");
                }
                // The paper gives the defaults, and an explicit width or height overrides either
                // one, also for a named paper.
                p.width = Number(n, "width", p.width);
                p.height = Number(n, "height", p.height);
                std::string o = Attr(n, "orientation", "portrait");
                if (o != "portrait" && o != "landscape") Fail(n, "orientación \"" + o + "\" desconocida.");
                p.landscape = o == "landscape";
                // The swap comes after the overrides, so sizes are written as for portrait: Carta
                // in landscape becomes 279.4 wide and 215.9 high, and an explicit width ends up as
                // the height.
                if (p.landscape) std::swap(p.width, p.height);
                p.left = Number(n, "left", 10);
                p.top = Number(n, "top", 10);
                p.right = Number(n, "right", 10);
                p.bottom = Number(n, "bottom", 10);
                // Tested after the swap, so the margins are measured against the page as it will
                // be used. Margins that exactly fill the page are refused too.
                if (p.width <= p.left + p.right || p.height <= p.top + p.bottom)
                    Fail(n, "los márgenes no dejan espacio en la página.");
                double copies = Number(n, "copies", 1);
                // The range is tested first, so the cast to int cannot overflow; 2.5 then fails
                // because it differs from its cast value, 2.
                if (copies < 1 || copies > 999 || copies != static_cast<int>(copies))
                    Fail(n, "el número de copias debe ser un entero de 1 a 999.");
                p.copies = static_cast<int>(copies);
                std::string collate = Attr(n, "collate", "false");
                if (collate != "true" && collate != "false") Fail(n, "collate debe ser true o false.");
                p.collate = collate == "true";
            } else if (k == "pipeline") {
                CheckAttrs(n, {"name", "master"});
                PipelineDef p;
                p.name = Attr(n, "name");
                p.master = Attr(n, "master");
                if (p.name.empty()) Fail(n, "<pipeline> sin nombre.");
                // Names must be unique because sections and masters refer to pipelines by name and
                // FindPipeline returns the first match.
                if (l->FindPipeline(p.name)) Fail(n, "el pipeline \"" + p.name + "\" está repetido.");
                for (const xmlNode* ch : Elements(n)) {
                    if (Name(ch) == "sql") {
                        p.sql = Content(ch);
                    } else if (Name(ch) == "search") {
                        CheckAttrs(ch, {"name", "param"});
                        SearchField s{Attr(ch, "name"), Attr(ch, "param")};
                        if (s.name.empty() || s.param.empty()) Fail(ch, "<search> necesita name y param.");
                        p.searchFields.push_back(s);
                    } else {
                        Fail(ch, "<" + Name(ch) + "> no se admite en <pipeline>.");
                    }
                }
                if (p.sql.empty()) Fail(n, "el pipeline \"" + p.name + "\" no tiene <sql>.");
                l->pipelines.push_back(std::move(p));
            } else if (k == "script") {
                l->script = ElementCode(n);
            } else if (k == "title") {
                l->title = ReadBand(n, BandKind::Title);
            } else if (k == "page-header") {
                l->pageHeader = ReadBand(n, BandKind::PageHeader);
            } else if (k == "summary") {
                l->summary = ReadBand(n, BandKind::Summary);
            } else if (k == "page-footer") {
                l->pageFooter = ReadBand(n, BandKind::PageFooter);
            } else if (k == "data") {
                CheckAttrs(n, {"pipeline"});
                // Only one main <data> is accepted; further data goes into subreports inside it.
                if (l->data) Fail(n, "la forma tiene más de un <data>.");
                l->data = ReadData(n, Attr(n, "pipeline"));
                if (l->data->pipeline.empty()) Fail(n, "<data> sin atributo pipeline.");
            } else {
                Fail(n, "<" + k + "> no se admite en <report>.");
            }
        }
        // Must come after the loop, when the pipelines are complete; a <data> may stand before its
        // <pipeline>, and a pipeline before its master.
        CheckPipelines(*l, root);
        return l;
    }

    // Follows the nested subreports down, so a missing pipeline is found at any depth. Sections
    // keep no link to their XML node, which is why the error carries the root's line.
    void CheckSection(const Layout& l, const DataSection& d, const xmlNode* root) const {
        const PipelineDef* p = l.FindPipeline(d.pipeline);
        if (!p) Fail(root, "el pipeline \"" + d.pipeline + "\" no está definido.");
        for (const auto& s : d.subreports) {
            const PipelineDef* c = l.FindPipeline(s.pipeline);
            if (!c) Fail(root, "el pipeline \"" + s.pipeline + "\" no está definido.");
            if (s.data) CheckSection(l, *s.data, root);
        }
    }

    void CheckPipelines(const Layout& l, const xmlNode* root) const {
        for (const auto& p : l.pipelines)
            if (!p.master.empty() && !l.FindPipeline(p.master))
                Fail(root, "el pipeline maestro \"" + p.master + "\" no está definido.");
        if (l.data) CheckSection(l, *l.data, root);
    }

private:
    std::string layout_;
};

}  // namespace

// Has three ways to fail: text that is not well-formed XML, a document with a DTD, and a design
// the reader refuses. All three throw ReportError; fallbackName is used in the messages until the
// design gives its own name.
std::unique_ptr<Layout> ParseLayout(const std::string& xml, const std::string& fallbackName) {
    // No network, no DTD loading, no entity expansion.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "layout.xml", "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        // NOERROR and NOWARNING keep libxml2 from printing its messages, so the cause is fetched
        // here. Its messages end in a line break, which is trimmed to fit inside the sentence.
        const xmlError* e = xmlGetLastError();
        std::string msg = e && e->message ? e->message : "documento vacío";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        throw ReportError("La forma \"" + fallbackName + "\", línea " + std::to_string(e ? e->line : 0) +
                          ": el diseño no es XML válido (" + msg + ").");
    }
    // A DOCTYPE is refused even when it declares nothing, so no design can bring entity
    // definitions of its own.
    if (doc->intSubset || doc->extSubset) {
        xmlFreeDoc(doc);
        throw ReportError("La forma \"" + fallbackName + "\": el diseño no puede tener DTD.");
    }
    // The document is a raw pointer, so it is freed both after a good read and when the reader
    // throws.
    try {
        Reader r(fallbackName);
        auto l = r.Read(xmlDocGetRootElement(doc));
        xmlFreeDoc(doc);
        return l;
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
}

// Opened as binary so the parser gets the bytes as stored.
std::unique_ptr<Layout> LoadLayoutFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ReportError("No se puede leer el diseño \"" + path + "\".");
    std::ostringstream s;
    s << in.rdbuf();
    // The file name stands in for a missing report name: "formas/recibo.xml" gives "recibo.xml".
    // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
    std::string base = path.substr(path.find_last_of('/') + 1);
    return ParseLayout(s.str(), base);
}

}  // namespace brl::report
