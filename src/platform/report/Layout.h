#pragma once
// The report layout: its model and the XML form it is stored in (RB_ITEM.TEMPLATE of
// the configuration database, or a file).
//
// Layout format reference
// =======================
// One XML document, UTF-8, no DTD. Lengths are millimetres (decimal point "."),
// font sizes points. Unknown elements and attributes are refused, so a typo never
// prints a silently different form.
//
//   <report name="Recibo">                      name: shown in error messages
//     <page paper="Carta" orientation="portrait"
//           left="10" top="10" right="10" bottom="10"/>
//         paper: Carta (215.9 x 279.4), Oficio (215.9 x 355.6), A4 (210 x 297), or
//         width="" height="" for a custom size; orientation: portrait | landscape.
//         copies="1" collate="false": the copies the form declares (a print of a
//         printed form with 2 or more takes them instead of the window's).
//     <pipeline name="Pagos" master="">         a data pipeline (a query)
//       <sql>SELECT ... WHERE P.NOMINA_ID = :NOMINA_ID</sql>
//       <search name="Reporte_id" param="REPORTE_ID"/>
//     </pipeline>
//         Parameters (:NAME) are filled, in this order, from the pipeline's search
//         fields (by param), from the print's parameters (by name, case ignored)
//         and, for a detail pipeline (master="other pipeline"), from the master's
//         current row (field of the same name). A parameter left without a value is
//         an error naming it.
//     <script>Lua code run once at the start of each pass (functions, totals)</script>
//     <title height="20">...</title>            first page, below the page header
//     <page-header height="15">...</page-header>
//     <data pipeline="Pagos">                   one detail band per row
//       <group field="DEPTO">                   a group breaks when the field changes
//         <header height="8">...</header>
//         <footer height="8">...</footer>
//       </group>
//       <detail height="6">...</detail>
//       <subreport pipeline="Percepciones">     after each row, over a detail pipeline
//         <header height="5">...</header>       printed before its first row
//         <data pipeline="Percepciones">...</data>   optional: the same content as
//             <data> may also be written directly inside <subreport>
//         <footer height="5">...</footer>       printed after its last row
//       </subreport>
//     </data>
//     <summary height="10">...</summary>        after all the data
//     <page-footer height="10">...</page-footer>  at the foot of every page
//   </report>
//
// Every band (title, page-header, header, footer, detail, summary, page-footer) holds
// components, all with x, y, w, h relative to the band:
//   <label x y w h>text</label>
//   <field x y w h pipeline="Pagos" field="NOMBRE" format="#,##0.00"/>
//   <memo x y w h [pipeline field] stretch="true">text</memo>  wraps; with stretch the
//         band grows to hold the whole text
//   <expr x y w h format="">Lua expression</expr>
//   <picture x y w h pipeline field/>        an image stored in a blob (JPEG, PNG, BMP)
//   <picture x y w h code="Lua expression"/> image bytes made by code, or a picture
//                                            object made with Imagen()
//   <picture x y w h qr="Lua expression"/>   a QR code of the expression's text
//   <line x1 y1 x2 y2 width="0.2"/>
//   <rect x y w h width="0.2" fill="#RRGGBB"/>
// Text components also take font="Arial" size="9" bold="true" italic="true"
// align="left|center|right" color="#RRGGBB" name="...". Fonts are looked up through
// fontconfig (Arial, Times New Roman and Courier New map to their Liberation twins).
//
// Display formats: for numbers "#,##0.00", "0.00", "$#,##0.00" (grouping with ",",
// decimals by the zeros and hashes after "."); for dates the TDateTime pattern
// ("dd/mm/yyyy", "d 'de' mmmm 'de' yyyy": Spanish month names). Without a format
// numbers print in their shortest form and dates as dd/mm/yyyy.
//
// Lua layout code. Every band and component takes before-print="Lua code". Code sees:
//   Campo("Pipeline", "FIELD")  the current row's value (nil when NULL)
//   Pagina, TotalPaginas        page number and total pages (0 on the first pass)
//   Parametro("NAME")           a print parameter
//   self                        the band or component: self.Visible, and for text
//                               components self.Text (writing it replaces the text)
//   the registered report functions, by name; a var parameter's new value comes
//                               back as an extra result (v, a, b = F(x, a, b))
//   Imagen()                    a new, empty picture object for a TPicture parameter
//                               (its bytes in .Datos); <picture code="img"/> draws it
//   {} tables                   lists of texts for a TStrings parameter: the function
//                               refills the table
//   Reporte                     the running report, for a TppReport parameter
//                               (Reporte.Nombre is the layout's name)
// plus Lua's base, string, table, math and utf8 libraries, without file, OS, module
// loading or debugging functions. Each pass runs in a fresh state; each event is
// bounded in instructions and the state in memory (kCodeMemoryLimit unless told), so
// a looping or hoarding layout ends with an error.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brl::report {

// Errors of the engine (layout text, data, layout code, output).
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const std::string& message) : std::runtime_error(message) {}
};

// A piece of layout code and the line of the layout document where it starts.
struct Code {
    std::string text;
    int line = 0;
    bool empty() const { return text.find_first_not_of(" \t\r\n") == std::string::npos; }
};

// What a layout's code may hold while it prints, in bytes, unless told otherwise.
inline constexpr std::size_t kCodeMemoryLimit = 64 << 20;

enum class ComponentKind { Label, Field, Memo, Expr, Picture, Line, Rect };
enum class Align { Left, Center, Right };

struct Font {
    std::string family = "Arial";
    double size = 9;
    bool bold = false;
    bool italic = false;
};

struct Component {
    ComponentKind kind = ComponentKind::Label;
    std::string name;
    double x = 0, y = 0, w = 0, h = 0;  // lines: x,y = start, w,h = end
    std::string text;                   // label and memo text
    std::string pipeline, field;        // field, memo, picture
    std::string format;
    Code expr;                          // expr text, picture code or qr expression
    bool qr = false;
    bool stretch = false;
    Font font;
    Align align = Align::Left;
    std::string color = "#000000";
    std::string fill;                   // rect fill, empty = none
    double penWidth = 0.2;
    Code beforePrint;
};

enum class BandKind { Title, PageHeader, GroupHeader, GroupFooter, Detail, SubHeader, SubFooter, Summary, PageFooter };

struct Band {
    BandKind kind = BandKind::Detail;
    double height = 0;
    std::vector<Component> components;
    Code beforePrint;
};

struct DataSection;

struct Group {
    std::string field;
    std::optional<Band> header, footer;
};

struct SubReport {
    std::string pipeline;
    std::optional<Band> header, footer;
    std::unique_ptr<DataSection> data;
};

struct DataSection {
    std::string pipeline;
    std::vector<Group> groups;
    std::optional<Band> detail;
    std::vector<SubReport> subreports;
};

struct SearchField {
    std::string name;   // "Reporte_id"
    std::string param;  // the SQL parameter it fills
};

struct PipelineDef {
    std::string name;
    std::string sql;
    std::string master;
    std::vector<SearchField> searchFields;
};

struct PageSetup {
    double width = 215.9, height = 279.4;  // Carta
    double left = 10, top = 10, right = 10, bottom = 10;
    bool landscape = false;
    std::string paper = "Carta";
    int copies = 1;
    bool collate = false;
};

struct Layout {
    std::string name;
    PageSetup page;
    std::vector<PipelineDef> pipelines;
    Code script;
    Code beforePrint;
    std::optional<Band> title, pageHeader, summary, pageFooter;
    std::unique_ptr<DataSection> data;

    const PipelineDef* FindPipeline(const std::string& name) const;
};

// Reads a layout. fallbackName names it in messages when the document has no name.
// Errors (not well-formed, unknown element or attribute, bad number) raise
// ReportError naming the layout and the line.
std::unique_ptr<Layout> ParseLayout(const std::string& xml, const std::string& fallbackName = "");
std::unique_ptr<Layout> LoadLayoutFile(const std::string& path);

}  // namespace brl::report
