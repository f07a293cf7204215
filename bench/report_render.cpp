// Pages per second of a 100-page detail report rendered by the engine to PDF (two
// passes, pipelines through the data-access layer, layout code per row) beside the
// time QPdfWriter alone needs to draw the same texts at the same places.
// Usage: report_render [pages] [rounds]
#include <firebird/Interface.h>
#include <unistd.h>

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/report/Devices.h"
#include "platform/report/Render.h"
#include "UsoBench.h"

namespace fs = std::filesystem;
using namespace brl;

namespace {

// Creates the empty database through the client's own interface and detaches at once; main then
// opens it through the data-access layer. The path must not exist yet, as creation does not
// overwrite a file.
void CreateDatabase(const std::string& path) {
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    // This wrapper turns a failed call into an exception, which is why no status is checked after
    // the calls below.
    ThrowStatusWrapper st(master->getStatus());
    IProvider* prov = master->getDispatcher();
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st, isc_dpb_set_db_charset, "ISO8859_1");
    IAttachment* att = prov->createDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    att->detach(&st);
    prov->release();
}

// 48 rows of 5 mm fit a Carta page between the header and the footer.
const char* kLayout = R"(<report name="Banco"><page paper="Carta"/>
  <pipeline name="Num"><sql>WITH RECURSIVE N AS (SELECT 0 AS I FROM RDB$DATABASE UNION ALL SELECT I + 1 FROM N WHERE I &lt; 99)
    SELECT FIRST :CUANTOS A.I * 100 + B.I + 1 AS I, 'Empleado ' || (A.I * 100 + B.I + 1) AS NOMBRE,
      (A.I * 100 + B.I) * 12.5 AS IMPORTE FROM N A CROSS JOIN N B ORDER BY 1</sql></pipeline>
  <script>total = 0</script>
  <page-header height="8"><label x="0" y="0" w="80" h="6" bold="true">LISTA DE PAGOS</label></page-header>
  <data pipeline="Num"><detail height="5" before-print="total = total + Campo('Num', 'IMPORTE') ">
    <field x="0" y="0" w="20" h="5" pipeline="Num" field="I"/>
    <field x="25" y="0" w="90" h="5" pipeline="Num" field="NOMBRE"/>
    <field x="120" y="0" w="40" h="5" pipeline="Num" field="IMPORTE" format="#,##0.00" align="right"/>
    <expr x="165" y="0" w="30" h="5" format="#,##0.00" align="right">total</expr></detail></data>
  <page-footer height="8"><expr x="0" y="0" w="80" h="5">"Página " .. Pagina .. " de " .. TotalPaginas</expr></page-footer>
</report>)";

// Elapsed seconds since a, on the steady clock, so a change of the system time does not alter a
// round.
double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// QPdfWriter alone: the texts of the rendered pages at their places.
void BareDraw(const report::Document& doc, const std::string& path) {
    QPdfWriter w(QString::fromStdString(path));
    w.setResolution(1200);
    w.setPageSize(QPageSize(QSizeF(doc.page.width, doc.page.height), QPageSize::Millimeter));
    // Without margins the painter's origin is the corner of the sheet, as the item positions need.
    // Size, resolution and margins are set before the painter begins the first page.
    w.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter p(&w);
    // Device units per millimetre at the resolution set above, about 47.24, so a row of 5 mm is
    // some 236 units high. Both 1200s must change together.
    const double k = 1200 / 25.4;
    QFont f("Arial");
    f.setPointSizeF(9);
    p.setFont(f);
    bool first = true;
    for (const auto& page : doc.pages) {
        // The writer already has its first page open when painting begins; calling newPage for it
        // would leave a blank sheet in front.
        if (!first) w.newPage();
        first = false;
        // One font and left alignment serve for all the items, so bold and right-aligned texts are
        // drawn plain: the comparison is of the texts and places, not of the looks.
        for (const auto& it : page.items)
            p.drawText(QRectF(it.x * k, it.y * k, it.w * k, it.h * k), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(it.text));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: report_render [páginas] [rondas]\n"
                            "  páginas por segundo de un reporte de detalle a PDF junto a QPdfWriter solo\n"))
        return 0;
    int pages = argc > 1 ? std::atoi(argv[1]) : brl::bench::Talla(100, 5);
    int rounds = argc > 2 ? std::atoi(argv[2]) : brl::bench::Talla(3, 1);
    setenv("FIREBIRD", BRL_FIREBIRD_ROOT, 0);
    // Qt needs its application object before fonts are used, both in the engine and in BareDraw.
    report::EnsureGuiApplication();
    // The process id keeps simultaneous runs out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("report_render-" + std::to_string(getpid()));
    fs::create_directories(dir);
    int rc = 0;
    try {
        std::string dbPath = (dir / "banco.fdb").string();
        CreateDatabase(dbPath);
        db::Connection c;
        c.SetDatabase(dbPath);
        c.Params() = {"user_name=SYSDBA"};
        c.Open();
        db::Transaction t;
        t.SetDefaultConnection(&c);
        auto layout = report::ParseLayout(kLayout);
        report::RenderOptions o;
        // 48 rows per page: 100 pages ask for 4,800. The query crosses 100 numbers with 100 and
        // yields 10,000 rows at most, so keep to 208 pages (9,984 rows) or extend the recursion.
        o.params["CUANTOS"] = db::Value(pages * 48);
        double engine = 1e9, bare = 1e9;
        int count = 0;
        report::Document doc;
        // Rounds interleaved; the best of each.
        for (int r = 0; r < rounds; ++r) {
            auto a = std::chrono::steady_clock::now();
            // The engine's time covers the query, the layout and the writing of the PDF.
            doc = report::Render(*layout, t, o);
            report::WritePdf(doc, (dir / "engine.pdf").string());
            engine = std::min(engine, Seconds(a));
            count = static_cast<int>(doc.pages.size());
            // The clock starts again so that only BareDraw counts. It draws the document just
            // rendered, and its writer is destroyed on return, so finishing the file is within the
            // time.
            a = std::chrono::steady_clock::now();
            BareDraw(doc, (dir / "bare.pdf").string());
            bare = std::min(bare, Seconds(a));
        }
        // The queries may leave the transaction active; there is nothing to keep, and it ends
        // before the connection goes out of scope.
        if (t.Active()) t.Rollback();
        std::printf("pages: %d, rows: %d, rounds: %d\n", count, pages * 48, rounds);
        std::printf("engine (pipelines, two passes, layout code, PDF): %8.1f pages/s\n", count / engine);
        std::printf("QPdfWriter drawing the same texts:                %8.1f pages/s\n", count / bare);
        // The pages cancel out of the ratio of the two speeds, leaving the times inverted: 0.4 s
        // bare and 0.8 s for the engine give 0.50.
        std::printf("engine / QPdfWriter: %.2f (target at least 0.50)\n", bare / engine);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "report_render: %s\n", e.what());
        rc = 1;
    }
    // Reached after a failure too, since the catch only sets rc, and with the connection already
    // out of scope. With the error code a failed removal neither throws nor changes the result.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
