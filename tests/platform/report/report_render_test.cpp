// The engine end to end: layouts over a company database rendered to PDF, HTML and
// XLSX and read back with independent tools.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <filesystem>
#include <unistd.h>
#include <fstream>

#include "ReportTestSupport.h"
#include "TestHeap.h"
#include "platform/db/Query.h"
#include "platform/report/Devices.h"
#include "platform/report/Render.h"
#include "platform/report/Repository.h"

namespace fs = std::filesystem;
using namespace brl;
using namespace brl::report;
using brl::reporttest::InOrder;

namespace {

// Fixture for the rendering tests: one company database serves the whole suite, while each test
// gets a fixture object, and so a folder, of its own. What a test commits stays for the tests
// after it, so new tests must not rely on untouched tables or reuse a folder name already
// inserted.
class ReportRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = std::make_unique<reporttest::CompanyDb>(); }
    // Released here and not left to static destruction, so the connections close while the rest of
    // the program is still whole.
    static void TearDownTestSuite() { db_.reset(); }

    // Parses and renders in one step through the shared transaction. The parsed layout is gone
    // when this returns, so callers work from the Document alone. Errors of either step reach the
    // caller as exceptions.
    Document Draw(const std::string& xml, const RenderOptions& o = {}) {
        auto l = ParseLayout(xml, "prueba");
        return Render(*l, db_->tr, o);
    }
    // The name is fixed, so a second call in the same test writes to the same path: read one
    // result back before asking for the next.
    fs::path Pdf(const std::string& xml, const RenderOptions& o = {}) {
        fs::path out = tmp_ / "salida.pdf";
        WritePdf(Draw(xml, o), out.string());
        return out;
    }

    static inline std::unique_ptr<reporttest::CompanyDb> db_;
    test::TempDir tmp_{"brlreport"};
};

// The order matters to the expected texts. Sorting by DEPTO keeps a department's rows together for
// the group bands and puts Eva (3, Sistemas) before Ana (1) and Luis (2, Ventas). Per takes
// :EMPLEADO_ID from the current Emp record, and its largest amount comes first: Sueldo 1,000.00,
// then Bono 234.50.
const char* kEmpleados = R"(
  <pipeline name="Emp"><sql>SELECT * FROM RPT_EMPLEADOS ORDER BY DEPTO, EMPLEADO_ID</sql></pipeline>
  <pipeline name="Per" master="Emp">
    <sql>SELECT * FROM RPT_PERCEP WHERE EMPLEADO_ID = :EMPLEADO_ID ORDER BY IMPORTE DESC</sql>
  </pipeline>)";

// Wraps bands in a complete report on Carta paper, with the pipelines ahead of the bands that use
// them. Pass an empty second argument to leave out the employee pipelines. The name "Prueba" set
// here is the one the error tests look for in messages.
std::string L(const std::string& body, const std::string& pipelines = kEmpleados) {
    return "<report name=\"Prueba\"><page paper=\"Carta\"/>" + pipelines + body + "</report>";
}

// Rows 1..:N of a numbers query, for long reports.
const char* kNumeros = R"(
  <pipeline name="Num"><sql>WITH RECURSIVE N AS (SELECT 1 AS I FROM RDB$DATABASE UNION ALL
    SELECT I + 1 FROM N WHERE I &lt; :CUANTOS) SELECT I, 'Fila ' || I AS TEXTO FROM N</sql></pipeline>)";

// One layout with the texts its PDF must hold, in reading order, and its page count.
struct TextCase {
    const char* name;
    std::string xml;
    std::vector<std::string> inOrder;
    int pages;
};

// The totals case shows why the group header sets total to 0: Sistemas ends at 15,500.75 and
// Ventas at 1,234.50 + 20,000.00 = 21,234.50. Without the reset the second footer would print
// 36,735.25.
TEST_F(ReportRender, LayoutsReadBackInOrder) {
    const TextCase cases[] = {
        {"header, detail, page footer",
         L(R"(<page-header height="10"><label x="0" y="0" w="100" h="6">LISTA DE EMPLEADOS</label></page-header>
           <data pipeline="Emp"><detail height="6"><field x="0" y="0" w="80" h="5" pipeline="Emp" field="NOMBRE"/>
             <field x="100" y="0" w="40" h="5" pipeline="Emp" field="SUELDO" format="$#,##0.00" align="right"/></detail></data>
           <page-footer height="8"><expr x="0" y="0" w="100" h="5">"Página " .. Pagina .. " de " .. TotalPaginas</expr></page-footer>)"),
         {"LISTA DE EMPLEADOS", "Eva Núñez", "$15,500.75", "Ana Pérez", "$1,234.50", "Luis Gómez", "$20,000.00",
          "Página 1 de 1"},
         1},
        {"group footers with totals in layout code",
         L(R"(<script>total = 0</script>
           <data pipeline="Emp">
             <group field="DEPTO"><header height="6" before-print="total = 0"><field x="0" y="0" w="60" h="5" pipeline="Emp" field="DEPTO"/></header>
               <footer height="6"><expr x="0" y="0" w="80" h="5" format="#,##0.00">total</expr></footer></group>
             <detail height="6" before-print="total = total + Campo('Emp', 'SUELDO') "><field x="10" y="0" w="60" h="5" pipeline="Emp" field="NOMBRE"/></detail>
           </data>)"),
         {"Sistemas", "Eva Núñez", "15,500.75", "Ventas", "Ana Pérez", "Luis Gómez", "21,234.50"},
         1},
        {"sub-report rows over the detail pipeline",
         L(R"(<data pipeline="Emp"><detail height="6"><field x="0" y="0" w="60" h="5" pipeline="Emp" field="NOMBRE"/></detail>
             <subreport pipeline="Per"><header height="5"><label x="10" y="0" w="40" h="5">Percepciones:</label></header>
               <detail height="5"><field x="10" y="0" w="40" h="5" pipeline="Per" field="CONCEPTO"/>
                 <field x="60" y="0" w="30" h="5" pipeline="Per" field="IMPORTE" format="#,##0.00"/></detail>
               <footer height="5"><label x="10" y="0" w="40" h="5">Fin percepciones</label></footer></subreport></data>)"),
         {"Eva Núñez", "Percepciones:", "Sueldo", "15,500.75", "Fin percepciones", "Ana Pérez", "Percepciones:",
          "Sueldo", "1,000.00", "Bono", "234.50", "Fin percepciones", "Luis Gómez"},
         1},
        {"dates in Spanish and title before data",
         L(R"(<title height="10"><label x="0" y="0" w="100" h="6">TÍTULO</label></title>
           <data pipeline="Emp"><detail height="6"><field x="0" y="0" w="120" h="5" pipeline="Emp" field="ALTA" format="d 'de' mmmm 'de' yyyy"/></detail></data>
           <summary height="6"><label x="0" y="0" w="60" h="5">RESUMEN</label></summary>)"),
         {"TÍTULO", "4 de julio de 2022", "15 de marzo de 2024", "1 de diciembre de 2023", "RESUMEN"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path pdf = Pdf(c.xml);
        std::string text = reporttest::PdfText(pdf);
        // The search for a text starts where the previous hit ended, so a text listed twice, such
        // as "Percepciones:", must really be printed twice.
        EXPECT_TRUE(InOrder(text, c.inOrder));
        EXPECT_EQ(reporttest::PdfPages(pdf), c.pages);
    }
}

// Checks where pages break, that header and footer repeat, and that the total is right from page 1
// on, although it is known only once the last row has been placed.
TEST_F(ReportRender, LongDetailBreaksPagesWithPageNofM) {
    std::string xml = L(R"(
      <page-header height="8"><label x="0" y="0" w="60" h="6">ENCABEZADO</label></page-header>
      <data pipeline="Num"><detail height="5"><field x="0" y="0" w="60" h="5" pipeline="Num" field="TEXTO"/></detail></data>
      <summary height="6"><label x="0" y="0" w="60" h="5">FIN DEL REPORTE</label></summary>
      <page-footer height="8"><expr x="0" y="0" w="80" h="5">"Página " .. Pagina .. " de " .. TotalPaginas</expr></page-footer>)",
                             kNumeros);
    RenderOptions o;
    // 120 rows fill two pages of 48 and leave 24 for the third, with room for the summary. The
    // query recurses one level per row and Firebird stops at 1024 levels, which bounds how far
    // this number can be raised.
    o.params["CUANTOS"] = db::Value(120);
    fs::path pdf = Pdf(xml, o);
    // 279.4 - 20 margins - 8 header - 8 footer leaves 48 rows of 5 mm per page.
    ASSERT_EQ(reporttest::PdfPages(pdf), 3);
    std::string text = reporttest::PdfText(pdf);
    std::string p1 = reporttest::PageText(text, 1), p2 = reporttest::PageText(text, 2),
                p3 = reporttest::PageText(text, 3);
    // The line break after the number makes it a whole number: "Fila 1" alone would also match
    // "Fila 10".
    EXPECT_TRUE(InOrder(p1, {"ENCABEZADO", "Fila 1\n", "Fila 48\n", "Página 1 de 3"}));
    // InOrder ignores extra text, so a row printed on both sides of the break needs this separate
    // check.
    EXPECT_EQ(p1.find("Fila 49"), std::string::npos);
    EXPECT_TRUE(InOrder(p2, {"ENCABEZADO", "Fila 49", "Fila 96", "Página 2 de 3"}));
    EXPECT_TRUE(InOrder(p3, {"ENCABEZADO", "Fila 97", "Fila 120", "FIN DEL REPORTE", "Página 3 de 3"}));

    // Carta, with the fonts embedded (Liberation or DejaVu through fontconfig).
    std::string info = reporttest::RunTool({"/usr/bin/pdfinfo", pdf.string()});
    // Letter size is 8.5 x 11 inches, which at 72 points per inch gives 612 x 792.
    EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
    std::string fonts = reporttest::RunTool({"/usr/bin/pdffonts", pdf.string()});
    EXPECT_TRUE(fonts.find("Liberation") != std::string::npos || fonts.find("DejaVu") != std::string::npos) << fonts;
    std::istringstream lines(fonts);
    std::string line;
    int fontLines = 0;
    while (std::getline(lines, line)) {
        // pdffonts prints column titles and a rule of dashes before the fonts; those two lines
        // must not be counted as fonts.
        if (line.rfind("name", 0) == 0 || line.rfind("----", 0) == 0 || line.empty()) continue;
        ++fontLines;
        EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
    }
    // With no font listed, the loop above would have checked nothing and still passed.
    EXPECT_GT(fontLines, 0);
}

// Covers both picture sources: bytes read from a blob field, and a QR image made from the result
// of layout code. The QR is decoded from a rasterized page, so it must be readable as printed.
TEST_F(ReportRender, PictureFromBlobAndQrFromCode) {
    // A small red PNG stored in a blob.
    QImage red(40, 20, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension to take it from.
    red.save(&buf, "PNG");
    {
        // A transaction of its own, committed before the drawing: the layout reads through
        // db_->tr, which cannot see another transaction's uncommitted change. The photo stays in
        // the shared table afterwards.
        db::Transaction t;
        t.SetDefaultConnection(&db_->company);
        db::Query q;
        q.SetTransaction(&t);
        q.SQL().SetText("UPDATE RPT_EMPLEADOS SET FOTO = :FOTO WHERE EMPLEADO_ID = 1");
        // The length is passed because PNG data holds zero bytes, and a string built from the
        // pointer alone would end at the first one.
        q.ParamByName("FOTO").SetValue(db::Value::FromBytes(std::string(png.constData(), png.size())));
        q.Execute();
        t.Commit();
    }
    std::string xml = L(R"(
      <pipeline name="Una"><sql>SELECT * FROM RPT_EMPLEADOS WHERE EMPLEADO_ID = 1</sql></pipeline>
      <title height="80"><picture x="0" y="0" w="40" h="20" pipeline="Una" field="FOTO"/>
        <picture x="0" y="25" w="50" h="50" qr="'https://verifica.ejemplo.mx/?id=' .. Campo('Una', 'EMPLEADO_ID') .. '&amp;tt=1234.50'"/></title>)");
    fs::path pdf = Pdf(xml);
    std::string images = reporttest::RunTool({"/usr/bin/pdfimages", "-list", pdf.string()});
    int imageRows = 0;
    std::istringstream in(images);
    std::string line;
    while (std::getline(in, line))
        if (line.find(" image ") != std::string::npos) ++imageRows;
    // One row for the photo and one for the QR, so both are embedded as images.
    EXPECT_EQ(imageRows, 2) << images;
    // With -singlefile the output is exactly pag.png; otherwise pdftoppm adds a page number to the
    // name.
    reporttest::RunTool({"/usr/bin/pdftoppm", "-r", "150", "-png", "-singlefile", pdf.string(), (tmp_ / "pag").string()});
    int rc = -1;
    std::string qr = reporttest::RunTool({"/usr/bin/zbarimg", "--quiet", "--raw", (tmp_ / "pag.png").string()}, &rc);
    EXPECT_EQ(rc, 0) << qr;
    // The &amp; of the XML attribute must arrive as a plain &, and the numeric id must join the
    // text as "1", without decimals.
    EXPECT_NE(qr.find("https://verifica.ejemplo.mx/?id=1&tt=1234.50"), std::string::npos) << qr;
}

std::map<std::string, std::string> Cells(const fs::path& xlsx) { return reporttest::XlsxCells(xlsx); }

// Labels and fields share the same x positions, 0 and 70, so in the report spreadsheet the
// headings and their values fall in the same columns, A and B.
const char* kListado = R"(<page-header height="8"><label x="0" y="0" w="60" h="6">Nombre</label>
      <label x="70" y="0" w="30" h="6">Sueldo</label></page-header>
      <data pipeline="Emp"><detail height="6"><field x="0" y="0" w="60" h="5" pipeline="Emp" field="NOMBRE"/>
        <field x="70" y="0" w="30" h="5" pipeline="Emp" field="SUELDO" format="#,##0.00"/></detail></data>)";

// One Document feeds both spreadsheet devices. The report form keeps the printed headings; the
// data form takes the field names as its first row.
TEST_F(ReportRender, SpreadsheetOutputsReadBack) {
    Document doc = Draw(L(kListado));
    fs::path rep = tmp_ / "reporte.xlsx", data = tmp_ / "datos.xlsx";
    WriteToFileDevice(kDeviceXlsxReport, doc, rep.string());
    WriteToFileDevice(kDeviceXlsxData, doc, data.string());

    auto r = Cells(rep);
    EXPECT_EQ(r["A1"], "Nombre");
    EXPECT_EQ(r["B1"], "Sueldo");
    EXPECT_EQ(r["A2"], "Eva Núñez");
    // The cell holds the number itself, not the printed "15,500.75". A missing cell would read as
    // an empty string through operator[] and fail the comparison.
    EXPECT_EQ(r["B2"], "15500.75");
    EXPECT_EQ(r["A4"], "Luis Gómez");
    EXPECT_EQ(r["B4"], "20000");

    auto d = Cells(data);
    EXPECT_EQ(d["A1"], "NOMBRE");
    EXPECT_EQ(d["B1"], "SUELDO");
    EXPECT_EQ(d["A3"], "Ana Pérez");
    EXPECT_EQ(d["B3"], "1234.5");
    // Three employees under one heading row end at row 4. count() is used because operator[] would
    // create the cell it asks for.
    EXPECT_EQ(d.count("A5"), 0u);  // the page header is not data
}

// Writes over the remains of an earlier, longer output. Pictures are numbered from 0000, and the
// old ones that follow the new set are removed up to the first gap in the numbers.
TEST_F(ReportRender, HtmlWithPicturesReplacesOnlyItsOwnPictures) {
    std::string xml = L(R"(<pipeline name="Una"><sql>SELECT * FROM RPT_EMPLEADOS WHERE EMPLEADO_ID = 3</sql></pipeline>
      <title height="40"><label x="0" y="0" w="80" h="6" bold="true">Recibo &lt;1&gt;</label>
        <picture x="0" y="10" w="25" h="25" qr="'Empleado ' .. Campo('Una', 'EMPLEADO_ID') "/><line x1="0" y1="38" x2="100" y2="38"/></title>)");
    Document doc = Draw(xml);
    fs::path html = tmp_ / "recibo.html";
    // Earlier output of three pictures and an unrelated file of a similar name.
    for (const char* f : {"recibo0000.jpg", "recibo0001.jpg", "recibo0002.jpg", "recibo_notas.jpg", "recibo0004.jpg"})
        test::WriteFile(tmp_ / f, "x");
    WriteToFileDevice(kDeviceHtml, doc, html.string());
    std::string page = test::ReadFile(html);
    // The parser turns the label into "Recibo <1>", so the device has to escape it again or the
    // browser would take <1> for a tag.
    EXPECT_NE(page.find("Recibo &lt;1&gt;"), std::string::npos);
    EXPECT_NE(page.find("src=\"recibo0000.jpg\""), std::string::npos);
    EXPECT_NE(page.find("<line"), std::string::npos);
    // The old file held a single byte, so this size can only come from a new picture.
    EXPECT_GT(fs::file_size(tmp_ / "recibo0000.jpg"), 100u);  // the new picture
    // This layout has one picture, so 0001 and 0002 are leftovers of the same run of numbers. 0003
    // does not exist, which ends the run before 0004.
    EXPECT_FALSE(fs::exists(tmp_ / "recibo0001.jpg"));
    EXPECT_FALSE(fs::exists(tmp_ / "recibo0002.jpg"));
    EXPECT_TRUE(fs::exists(tmp_ / "recibo_notas.jpg"));
    EXPECT_TRUE(fs::exists(tmp_ / "recibo0004.jpg"));  // after a gap: not ours
    int rc = -1;
    std::string qr = reporttest::RunTool({"/usr/bin/zbarimg", "--quiet", "--raw", (tmp_ / "recibo0000.jpg").string()}, &rc);
    EXPECT_NE(qr.find("Empleado 3"), std::string::npos) << qr;
}

// Runs the same two rules on four devices: a missing folder is reported and not created, and a
// good write leaves no temporary file behind.
TEST_F(ReportRender, OutputPathRules) {
    Document doc = Draw(L(kListado));
    for (const char* device : {kDevicePdf, kDeviceHtml, kDeviceXlsxReport, kDeviceXlsxData}) {
        SCOPED_TRACE(device);
        fs::path missing = tmp_ / "no-existe" / "salida.out";
        try {
            WriteToFileDevice(device, doc, missing.string());
            ADD_FAILURE() << "no error";
        } catch (const ReportError& e) {
            EXPECT_NE(std::string(e.what()).find("no existe"), std::string::npos) << e.what();
        }
        // Written through a temporary name: nothing else is left in the folder.
        test::TempDir dir("brlout");
        // The folder is new for each device, so a leftover found below belongs to the device named
        // in the trace.
        fs::path out = dir / "salida.out";
        WriteToFileDevice(device, doc, out.string());
        int files = 0;
        // Temporary names are recognized by their leading dot; the output's own name has none.
        for (const auto& e : fs::directory_iterator(dir.path())) files += e.path().filename().string()[0] == '.';
        EXPECT_EQ(files, 0);
        EXPECT_GT(fs::file_size(out), 0u);
    }
    // An unknown device name is an error, with no fallback to some default format.
    EXPECT_THROW(WriteToFileDevice("Otro Archivo", doc, (tmp_ / "x").string()), ReportError);
}

// A disk without room: the device fails, and no file is left as if it were whole. The
// disk is a full tmpfs of the test's own (mounting one needs root).
TEST_F(ReportRender, ADiskWithoutRoomFailsAndLeavesNoFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    // A small page: what a stream would keep in its buffer until it closes.
    Document doc = Draw(L(R"(<title height="10"><label x="0" y="0" w="80" h="6">Uno</label></title>)"));
    const fs::path disco = tmp_ / "lleno";
    fs::create_directory(disco);
    int rc = -1;
    const std::string salida =
        reporttest::RunTool({"/bin/mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disco.string()}, &rc);
    ASSERT_EQ(rc, 0) << salida;
    // Unmounts on every way out of the test, including a failed assertion or an exception. It is
    // created only once the mount has succeeded, and it runs before the fixture removes tmp_,
    // which could not delete a folder still mounted.
    struct Desmonta {
        fs::path d;
        ~Desmonta() { reporttest::RunTool({"/bin/umount", d.string()}); }
    } desmonta{disco};
    {
        // The inner block closes the filler, and so flushes it, before a device writes. Its own
        // failure is expected and goes unchecked.
        std::ofstream relleno(disco / "relleno", std::ios::binary);
        const std::string bloque(4096, 'x');
        // 64 blocks of 4096 bytes are 256 KB, four times the disk's size; the loop ends early once
        // the stream reports an error.
        for (int i = 0; i < 64 && relleno; ++i) relleno << bloque;
    }
    for (const char* device : {kDevicePdf, kDeviceHtml}) {
        SCOPED_TRACE(device);
        const fs::path out = disco / "salida.out";
        // The exception type is left open: what matters is that the failure is not swallowed, even
        // when it shows up only on closing the file.
        EXPECT_ANY_THROW(WriteToFileDevice(device, doc, out.string()));
        EXPECT_FALSE(fs::exists(out));
    }
}

// Both mistakes must surface while drawing, before any device is involved, with a message naming
// the pipeline, the missing item and the report.
TEST_F(ReportRender, DataErrorsNameWhatIsMissing) {
    struct Case {
        std::string xml;
        std::string message;
    } cases[] = {
        {L(R"(<data pipeline="Num"><detail height="5"/></data>)", kNumeros),
         "el parámetro \"CUANTOS\" del pipeline \"Num\" no tiene valor"},
        {L(R"(<data pipeline="Emp"><detail height="5"><field x="0" y="0" w="9" h="5" pipeline="Emp" field="NO_HAY"/></detail></data>)"),
         "el pipeline \"Emp\" no tiene el campo \"NO_HAY\""},
    };
    for (const auto& c : cases) {
        try {
            Draw(c.xml);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const ReportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("\"Prueba\""), std::string::npos) << e.what();
        }
    }
}

// A field's value that Campo() pushes past the code's memory bound ends the layout
// with the bound's message; the value is not lost: after five more such prints the heap
// holds less than one value more.
TEST_F(ReportRender, FieldsAtTheMemoryBoundEndTheLayout) {
    // Llena() fills the code's memory with a linked list of 1000-character strings until the bound
    // stops it; pcall swallows that error. The list stays in the global lleno, so memory is still
    // full when Campo() is called next, and setting it to nil first lets the next fill start over.
    auto xml = [](const std::string& code) {
        return L(R"(<pipeline name="Largo"><sql>SELECT CAST(LPAD('', 8000, 'c') AS VARCHAR(8000)) AS TEXTO
            FROM RDB$DATABASE</sql></pipeline>
          <script>function Llena() lleno = nil pcall(function() while true do lleno = {string.rep('x', 1000), lleno} end end) end</script>
          <data pipeline="Largo"><detail height="6"><expr x="0" y="0" w="60" h="5">)" +
                     code + "</expr></detail></data>",
                 "");
    };
    RenderOptions o;
    o.memoryLimit = 8 << 20;
    // Twenty failures are caught by pcall, to multiply any loss, and the last call is unprotected
    // so that its error ends the layout.
    const std::string llena = xml("(function() Llena() for i = 1, 20 do pcall(Campo, 'Largo', 'TEXTO') end "
                                  "return Campo('Largo', 'TEXTO') end)()");
    std::ptrdiff_t antes = 0;
    for (int vez = 0; vez < 6; ++vez) {
        // The baseline is taken after one full pass, so passes 1 to 5 are measured and memory kept
        // on first use does not count as lost.
        if (vez == 1) antes = reporttest::HeapBytes();  // the first print fills the caches
        try {
            Draw(llena, o);
            ADD_FAILURE() << "no error";
        } catch (const ReportError& e) {
            EXPECT_NE(std::string(e.what()).find("error en el código: el código excedió el límite de memoria de 8 MB"),
                      std::string::npos)
                << std::string(e.what()).substr(0, 300);
        }
        // A normal layout after the failed one shows that the bound starts afresh with each
        // drawing. Its Document dies with the pass, so it adds nothing to the final measure.
        Document doc = Draw(xml("#Campo('Largo', 'TEXTO')"), o);
        ASSERT_EQ(doc.pages.at(0).items.size(), 1u);
        EXPECT_EQ(doc.pages[0].items[0].text, "8000");
    }
    // The field value has 8000 characters, so losing even one of them in the measured passes would
    // reach this limit.
    EXPECT_LT(reporttest::HeapBytes() - antes, 8000) << "bytes kept on the heap";
}

// No value is given in params, so :ID can come only from the search field. The value is keyed by
// the search's name, and its param attribute says which parameter it fills.
TEST_F(ReportRender, SearchFieldsFillTheirParameter) {
    std::string xml = L(R"(<pipeline name="Sel"><sql>SELECT NOMBRE FROM RPT_EMPLEADOS WHERE EMPLEADO_ID = :ID</sql>
        <search name="Reporte_id" param="ID"/></pipeline>
      <data pipeline="Sel"><detail height="6"><field x="0" y="0" w="60" h="5" pipeline="Sel" field="NOMBRE"/></detail></data>)",
                             "");
    RenderOptions o;
    o.searchValues["Reporte_id"] = db::Value(2);
    Document doc = Draw(xml, o);
    ASSERT_EQ(doc.pages.size(), 1u);
    ASSERT_EQ(doc.pages[0].items.size(), 1u);
    EXPECT_EQ(doc.pages[0].items[0].text, "Luis Gómez");
}

// Layout code may move the main data: the band that moved reads the record it reached,
// the next band goes on in the data's own order.
TEST_F(ReportRender, CodeMovesTheMainDataForTheBandBeingPrinted) {
    // The registry is handed over by address below, so it must outlive the drawings. The function
    // answers true whenever MoveMain returns; the "false" expected at the end therefore means that
    // the call failed inside MoveMain.
    FunctionRegistry r;
    r.Register("function Mueve(R: TppReport; Op: string): Boolean", [](std::vector<db::Value>& a) {
        CallReport()->MoveMain(a[1].ToString());
        return db::Value(true);
    });
    auto e = [](const std::string& x, const std::string& code) {
        return "<expr x=\"" + x + "\" y=\"0\" w=\"40\" h=\"5\">" + code + "</expr>";
    };
    // In the first band the left operand reads 1 before Next moves to 2, so it prints "1:true" and
    // its neighbour prints 2. The second band still starts at 2, as if nothing had moved.
    std::string xml = L("<title height=\"6\">" + e("0", "tostring(Mueve(Reporte, 'Prior')) .. Campo('Num', 'I')") +
                            "</title><data pipeline=\"Num\"><detail height=\"6\">" +
                            e("0", "Campo('Num', 'I') .. ':' .. tostring(Mueve(Reporte, 'Next'))") +
                            e("50", "Campo('Num', 'I')") +
                            e("100", "tostring(Mueve(Reporte, 'next')) .. Campo('Num', 'I')") + "</detail></data>" +
                            "<summary height=\"6\">" + e("0", "tostring(Mueve(Reporte, 'First')) .. Campo('Num', 'I')") +
                            e("50", "tostring(Mueve(Reporte, 'Last')) .. Campo('Num', 'I')") + "</summary>",
                        kNumeros);
    RenderOptions o;
    o.registry = &r;
    o.params["CUANTOS"] = db::Value(3);
    Document doc = Draw(xml, o);
    std::vector<std::string> texts;
    for (const auto& it : doc.pages.at(0).items) texts.push_back(it.text);
    // Prior on the first record and Next on the last stay where they are, giving "true1" and
    // "true3". The 'next' call of the first band leaves it on 2. In the summary, First and Last
    // reach 1 and 3.
    EXPECT_EQ(texts, (std::vector<std::string>{"true1", "1:true", "2", "true2", "2:true", "3", "true3", "3:true", "3",
                                               "true3", "true1", "true3"}));
    EXPECT_TRUE(doc.warnings.empty());
    // Without main data there is nothing to move.
    doc = Draw(L("<title height=\"6\">" + e("0", "tostring(Mueve(Reporte, 'Next'))") + "</title>", ""), o);
    EXPECT_EQ(doc.pages.at(0).items.at(0).text, "false");
    // A failed call does not end the report: it prints false and leaves one warning.
    ASSERT_EQ(doc.warnings.size(), 1u);
    EXPECT_NE(doc.warnings[0].find("no tiene datos principales"), std::string::npos) << doc.warnings[0];
}

// Walks the configuration database from folder to saved layout to drawing. The layout comes from
// that database, while its data comes from the company one through db_->tr.
TEST_F(ReportRender, StoredLayoutsLoadByFolderAndName) {
    // Names with accents travel as parameters.
    db_->config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (-1, ?, 0)", {db::Value("Nómina")});
    db::Transaction t;
    t.SetDefaultConnection(&db_->config);
    int top = FindFolder(t, "Nómina");
    // The row was inserted with FOLDER_ID -1, which is also the answer for a folder not found, so
    // only a positive id proves that the folder was stored and located.
    ASSERT_GT(top, 0);
    db_->config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (-1, 'Formas', " + std::to_string(top) + ")");
    int formas = FindFolder(t, "Nómina/Formas");
    ASSERT_GT(formas, 0);
    // A path must match to its last part; finding "Nómina" alone is not enough.
    EXPECT_EQ(FindFolder(t, "Nómina/Otras"), -1);
    SaveStoredLayout(t, formas, "Listado", L(kListado));
    int id = SaveStoredLayout(t, formas, "Listado", L(kListado));  // replaced, same item
    // Saving under an existing name in the same folder keeps the item's id, so references to it
    // stay valid.
    EXPECT_EQ(id, SaveStoredLayout(t, formas, "Listado", L(kListado)));
    auto l = LoadStoredLayout(t, "Listado", formas);
    EXPECT_EQ(l->name, "Listado");
    Document doc = Render(*l, db_->tr);
    EXPECT_EQ(doc.pages.size(), 1u);
    EXPECT_THROW(LoadStoredLayout(t, "No existe", formas), ReportError);
    // The saves ran in t, which is never committed here, so the layout does not stay in the shared
    // database.
    t.Rollback();
}

}  // namespace

namespace {

// Runs the command-line program as a child process on the same databases and checks its exit
// codes: 0 for a written file, 1 for a report error and 2 for wrong arguments.
TEST_F(ReportRender, ReportRenderToolWritesEveryDevice) {
    fs::path layout = tmp_ / "num.xml";
    test::WriteFile(layout, L(R"(<data pipeline="Num"><detail height="5"><field x="0" y="0" w="60" h="5" pipeline="Num" field="TEXTO"/></detail></data>)",
                              kNumeros));
    const std::string company = db_->Databases().Company().string();
    // An empty device leaves the choice to the file's extension. The data spreadsheet has to be
    // named, since .xlsx alone stands for the report form.
    struct {
        const char* file;
        const char* device;
    } outputs[] = {{"a.pdf", ""}, {"a.html", ""}, {"a.xlsx", ""}, {"d.xlsx", "xlsx-datos"}};
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.file);
        std::vector<std::string> args = {REPORT_RENDER, "--layout", layout.string(), "--company", company,
                                         "--param", "CUANTOS=3", "--out", (tmp_ / o.file).string()};
        if (*o.device) args.insert(args.end(), {"--device", o.device});
        int rc = -1;
        std::string out = reporttest::RunTool(args, &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_TRUE(fs::exists(tmp_ / o.file));
    }
    EXPECT_TRUE(InOrder(reporttest::PdfText(tmp_ / "a.pdf"), {"Fila 1", "Fila 2", "Fila 3"}));
    EXPECT_NE(test::ReadFile(tmp_ / "a.html").find("Fila 3"), std::string::npos);
    // The field name takes row 1, so the third record is in row 4.
    EXPECT_EQ(Cells(tmp_ / "d.xlsx")["A4"], "Fila 3");

    int rc = -1;
    std::string out = reporttest::RunTool({REPORT_RENDER, "--layout", layout.string(), "--company", company, "--out",
                                           (tmp_ / "b.pdf").string()},
                                          &rc);
    EXPECT_EQ(rc, 1);
    // RunTool gathers stdout and stderr together, so the message is found whichever of the two it
    // was written to.
    EXPECT_NE(out.find("el parámetro \"CUANTOS\""), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(tmp_ / "b.pdf"));
    // Both calls must print the same text. Only one of them receives rc, so the order in which the
    // arguments are evaluated does not matter.
    EXPECT_EQ(reporttest::RunTool({REPORT_RENDER, "--layout"}, &rc), reporttest::RunTool({REPORT_RENDER, "--layout"}));
    EXPECT_EQ(rc, 2);

    // A layout stored in the configuration database, by folder and name.
    {
        db::Transaction t;
        t.SetDefaultConnection(&db_->config);
        db_->config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (-1, 'Herramienta', 0)");
        SaveStoredLayout(t, FindFolder(t, "Herramienta"), "Números", test::ReadFile(layout));
        // The child process has its own connection and would not see the layout without this
        // commit.
        t.Commit();
    }
    // Two rows this time, with the same XML taken from the database instead of a file.
    out = reporttest::RunTool({REPORT_RENDER, "--config", db_->Databases().Config().string(), "--name", "Números",
                               "--folder", "Herramienta", "--company", company, "--param", "CUANTOS=2", "--out",
                               (tmp_ / "c.pdf").string()},
                              &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(InOrder(reporttest::PdfText(tmp_ / "c.pdf"), {"Fila 1", "Fila 2"}));
}

}  // namespace
