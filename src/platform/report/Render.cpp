/*
 * Turns a layout into positioned page items by running it twice over the same transaction: the
 * first pass only counts pages, the second knows the total. Each pass compiles the layout's code,
 * loads the pipelines into memory and then walks the bands from title to summary. Moving a
 * pipeline to another row reruns its details' queries, so bands and code read fields from whatever
 * row is current. A body band is built with band-relative coordinates, which settles its
 * visibility and real height, and only then put on a page. Current rows and page position are
 * shared state, so the order of calls matters.
 */
#include "platform/report/Render.h"

#include <qrencode.h>
#include <strings.h>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/report/Format.h"
#include "platform/report/Script.h"

namespace brl::report {

// Ignores letter case, so "nomina_id" and "NOMINA_ID" are one key in the option maps.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

void EnsureGuiApplication() {
    if (QGuiApplication::instance()) return;
    // The platform is forced only when the environment names neither a platform nor a display. It
    // must be set before the application object is built, which is when Qt reads it.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps referring to argc and argv after its constructor returns, so they are
    // static rather than locals.
    static int argc = 1;
    static char name[] = "brl-report";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives as long as the process
}

namespace {

// One measuring pixel is 25.4 / 1200, about 0.021 mm, so little is lost when text sizes are
// converted to millimetres.
constexpr double kMeasureDpi = 1200.0;
constexpr double kMmPerPx = 25.4 / kMeasureDpi;

// This image only gives font metrics a fixed resolution, so that wrapping does not depend on the
// screen. 1200 dpi becomes 47244 dots per metre.
const QImage& MeasureDevice() {
    static QImage img = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        int dpm = static_cast<int>(std::lround(kMeasureDpi / 0.0254));
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return img;
}

QFont MakeFont(const Font& f) {
    QFont q(QString::fromStdString(f.family));
    q.setPointSizeF(f.size);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    return q;
}

// Height in mm of a text wrapped to a width in mm.
double WrappedHeight(const Font& f, const std::string& text, double widthMm) {
    // The width goes from millimetres to pixels (50 mm is about 2362) and the height comes back
    // the other way. The huge box height leaves the text free to grow downwards, so only the width
    // limits it.
    QFontMetricsF m(MakeFont(f), &MeasureDevice());
    QRectF r = m.boundingRect(QRectF(0, 0, widthMm / kMmPerPx, 1e9), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                              QString::fromStdString(text));
    return r.height() * kMmPerPx;
}

// Returns null for an empty text or one the encoder refuses, for instance because it is too long;
// Build then drops the picture.
std::shared_ptr<const QImage> QrImage(const std::string& text) {
    if (text.empty()) return nullptr;
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (!code) return nullptr;
    const int quiet = 4, scale = 8;
    // Four blank modules surround the symbol on each side, and a module is 8 pixels wide: a
    // 21-module code gives (21 + 8) * 8 = 232 pixels per side.
    int n = code->width, size = (n + 2 * quiet) * scale;
    auto img = std::make_shared<QImage>(size, size, QImage::Format_RGB32);
    img->fill(Qt::white);
    QPainter p(img.get());
    // Only the lowest bit of a module byte says whether it is dark; the other bits are encoder
    // details.
    for (int yy = 0; yy < n; ++yy)
        for (int xx = 0; xx < n; ++xx)
            if (code->data[yy * n + xx] & 1)
                p.fillRect((xx + quiet) * scale, (yy + quiet) * scale, scale, scale, Qt::black);
    p.end();
    QRcode_free(code);
    return img;
}

// Null stands both for no bytes and for bytes Qt cannot decode, so such a row prints without its
// picture instead of stopping the report.
std::shared_ptr<const QImage> ImageFromBytes(const std::string& bytes) {
    if (bytes.empty()) return nullptr;
    auto img = std::make_shared<QImage>();
    if (!img->loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
        return nullptr;
    return img;
}

// All rows of one query, held in memory, with the current position; cur is -1 when there are none.
// The master and details pointers aim at other entries of the renderer's map and own nothing.
struct PipelineData {
    const PipelineDef* def = nullptr;
    std::vector<std::string> fields;
    std::unordered_map<std::string, std::size_t> index;  // upper-cased names
    std::vector<std::vector<db::Value>> rows;
    int cur = -1;
    std::vector<PipelineData*> details;
    PipelineData* master = nullptr;

    // Two kinds of absence are kept apart: nullptr means the query has no such column, a pointer
    // to a default value means there is no current row. A pointer into rows holds only until the
    // pipeline is reopened.
    const db::Value* Get(const std::string& field) const {
        std::string u = field;
        for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto it = index.find(u);
        if (it == index.end()) return nullptr;
        static const db::Value null;
        if (cur < 0 || cur >= static_cast<int>(rows.size())) return &null;
        return &rows[cur][it->second];
    }
};

// One pass over the layout. An object serves for a single Run, since its page counters and script
// state are not reset.
class Renderer : public RunningReport {
public:
    Renderer(const Layout& l, db::Transaction& t, const RenderOptions& o, int total)
        : layout_(l),
          tr_(t),
          opts_(o),
          total_(total),
          script_(l.name, o.registry ? *o.registry : FunctionRegistry::Global(), o.instructionLimit,
                  o.memoryLimit) {
        // The callbacks capture this, so a renderer must not be copied or moved once built.
        script_.fieldReader = [this](const std::string& p, const std::string& f) { return Field(p, f); };
        script_.paramReader = [this](const std::string& n) { return Param(n); };
        script_.SetReport(this);
        CompileAll();
        // Every pipeline gets its entry before any link is made, so a master may be declared after
        // its detail. std::map does not relocate its elements, which keeps the pointers valid.
        for (const auto& p : layout_.pipelines) pipes_[p.name].def = &p;
        for (auto& [n, p] : pipes_)
            if (!p.def->master.empty()) {
                p.master = &pipes_.at(p.def->master);
                p.master->details.push_back(&p);
            }
    }

    // The order decides what code can read: the layout script runs before any query, so it has no
    // fields yet, while the layout's before-print already sees the first rows.
    Document Run() {
        Document doc;
        doc.name = layout_.name;
        doc.page = layout_.page;
        script_.SetNumber("TotalPaginas", total_);
        script_.SetNumber("Pagina", 1);
        if (!layout_.script.empty()) script_.Run(handles_.at(&layout_.script));
        // Only pipelines without a master are opened here; each one opens its details itself once
        // its own row can supply their parameters.
        for (auto& [n, p] : pipes_)
            if (!p.master) OpenPipeline(p);
        if (!layout_.beforePrint.empty()) script_.Run(handles_.at(&layout_.beforePrint));
        StartPage();
        if (layout_.title) PrintBand(*layout_.title, false);
        if (layout_.data) PrintData(*layout_.data, pipes_.at(layout_.data->pipeline), true);
        if (layout_.summary) PrintBand(*layout_.summary, false);
        EndPage();
        doc.pages = std::move(pages_);
        doc.warnings = script_.Warnings();
        return doc;
    }

    const std::string& Name() const override { return layout_.name; }

    db::Value Param(const std::string& name) const override {
        auto it = opts_.params.find(name);
        return it == opts_.params.end() ? db::Value() : it->second;
    }

    // Next and Prior stop at the last and first rows, and an unknown op does nothing. A move also
    // reloads the detail pipelines.
    void MoveMain(const std::string& op) override {
        if (!layout_.data) Fail("no tiene datos principales que recorrer.");
        PipelineData& p = pipes_.at(layout_.data->pipeline);
        const int n = static_cast<int>(p.rows.size());
        if (n == 0) return;
        if (op == "First")
            MoveTo(p, 0);
        else if (op == "Last")
            MoveTo(p, n - 1);
        else if (op == "Next")
            MoveTo(p, std::min(p.cur + 1, n - 1));
        else if (op == "Prior")
            MoveTo(p, std::max(p.cur - 1, 0));
    }

    void Warn(const std::string& message) override { script_.Warnings().push_back(message); }

private:
    [[noreturn]] void Fail(const std::string& msg) const {
        throw ReportError("La forma \"" + layout_.name + "\": " + msg);
    }

    // Handles are keyed by the address of the Code object, so the layout must stay in place while
    // the renderer lives. Blank code gets no handle, hence the empty() tests before event code is
    // run.
    void CompileCode(const Code& c, bool expr) {
        if (!c.empty()) handles_[&c] = script_.Compile(c, expr);
    }

    void CompileBand(const std::optional<Band>& b) {
        if (!b) return;
        CompileCode(b->beforePrint, false);
        for (const auto& c : b->components) {
            CompileCode(c.beforePrint, false);
            if (c.kind == ComponentKind::Expr || c.kind == ComponentKind::Picture) CompileCode(c.expr, true);
        }
    }

    void CompileData(const DataSection& d) {
        for (const auto& g : d.groups) {
            CompileBand(g.header);
            CompileBand(g.footer);
        }
        CompileBand(d.detail);
        for (const auto& s : d.subreports) {
            CompileBand(s.header);
            CompileBand(s.footer);
            if (s.data) CompileData(*s.data);
        }
    }

    // Called from the constructor, so the layout's code is compiled before Run executes any query.
    void CompileAll() {
        CompileCode(layout_.script, false);
        CompileCode(layout_.beforePrint, false);
        CompileBand(layout_.title);
        CompileBand(layout_.pageHeader);
        CompileBand(layout_.summary);
        CompileBand(layout_.pageFooter);
        if (layout_.data) CompileData(*layout_.data);
    }

    // Serves both the components and the script's field reader. An unknown pipeline or column
    // stops the report; a missing current row does not.
    db::Value Field(const std::string& pipeline, const std::string& field) {
        auto it = pipes_.find(pipeline);
        if (it == pipes_.end()) Fail("el pipeline \"" + pipeline + "\" no está definido.");
        const db::Value* v = it->second.Get(field);
        if (!v) Fail("el pipeline \"" + pipeline + "\" no tiene el campo \"" + field + "\".");
        return *v;
    }

    // Binds the parameters, buffers the rows and then reopens the details for the first row. A
    // master must be loaded before its detail, because its columns and current row may supply
    // values.
    void OpenPipeline(PipelineData& p) {
        db::Query q;
        q.SetTransaction(&tr_);
        q.SQL().SetText(p.def->sql);
        db::Params& params = q.GetParams();
        for (std::size_t i = 0; i < params.Count(); ++i) {
            db::Param& prm = params[i];
            const std::string& name = prm.Name();
            bool set = false;
            for (const auto& sf : p.def->searchFields) {
                if (strcasecmp(sf.param.c_str(), name.c_str()) != 0) continue;
                auto it = opts_.searchValues.find(p.def->name + "." + sf.name);
                // A value given for "Pagos.Reporte_id" wins over a plain "Reporte_id". If several
                // search fields fill one parameter, the last with a value stays, as the loop does
                // not stop.
                if (it == opts_.searchValues.end()) it = opts_.searchValues.find(sf.name);
                if (it != opts_.searchValues.end()) {
                    prm.SetValue(it->second);
                    set = true;
                }
            }
            if (!set) {
                auto it = opts_.params.find(name);
                if (it != opts_.params.end()) {
                    prm.SetValue(it->second);
                    set = true;
                }
            }
            // A master that has the column but no rows still counts as supplying a value, the
            // default one from Get, so the detail opens instead of failing.
            if (!set && p.master) {
                if (const db::Value* v = p.master->Get(name)) {
                    prm.SetValue(*v);
                    set = true;
                }
            }
            if (!set) Fail("el parámetro \"" + name + "\" del pipeline \"" + p.def->name + "\" no tiene valor.");
        }
        q.Open();
        p.fields.clear();
        p.index.clear();
        p.rows.clear();
        for (std::size_t i = 0; i < q.FieldCount(); ++i) {
            std::string n = q.Fields(i).FieldName();
            p.fields.push_back(n);
            for (auto& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // emplace keeps the first column when two share a name.
            p.index.emplace(n, i);
        }
        while (!q.Eof()) {
            std::vector<db::Value> row;
            row.reserve(q.FieldCount());
            for (std::size_t i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i).AsVariant());
            p.rows.push_back(std::move(row));
            q.Next();
        }
        q.Close();
        // The first row becomes current at once, so the title and page header can read fields
        // before PrintData starts.
        p.cur = p.rows.empty() ? -1 : 0;
        for (PipelineData* d : p.details) OpenPipeline(*d);
    }

    // Staying on the same row skips the detail queries. PrintData relies on this for row 0, whose
    // details were loaded when the pipeline opened.
    void MoveTo(PipelineData& p, int row) {
        if (p.cur == row) return;
        p.cur = row;
        for (PipelineData* d : p.details) OpenPipeline(*d);
    }

    // Page handling.
    void StartPage() {
        pages_.emplace_back();
        // The page is added and counted before its header is placed, because Build publishes this
        // number and Emit writes to the last page.
        ++pageNo_;
        // Page headers and footers are not counted: zero means no body band has been placed yet.
        bandsOnPage_ = 0;
        y_ = layout_.page.top;
        // Lower limit for body bands. A Carta page with a 10 mm margin and a 10 mm footer gives
        // 279.4 - 10 - 10 = 259.4 mm from the top.
        bottom_ = layout_.page.height - layout_.page.bottom - (layout_.pageFooter ? layout_.pageFooter->height : 0);
        if (layout_.pageHeader) {
            double h = Place(*layout_.pageHeader, y_, false);
            y_ += h;
        }
    }

    // Has to run before StartPage adds the next page, since the footer goes on the last page and
    // shows its number.
    void EndPage() {
        if (layout_.pageFooter) Place(*layout_.pageFooter, bottom_, false);
    }

    struct Built {
        bool visible = true;
        double height = 0;
        std::vector<PageItem> items;  // band-relative
    };

    // Evaluates a band against the current rows and runs its code without touching a page. That
    // code may keep totals, so one printing must build the band only once.
    Built Build(const Band& band, bool topDetail) {
        Built b;
        script_.SetNumber("Pagina", pageNo_);
        if (!band.beforePrint.empty()) {
            script_.SetSelf(true, std::nullopt);
            script_.Run(handles_.at(&band.beforePrint));
            if (!script_.SelfVisible()) {
                b.visible = false;
                return b;
            }
        }
        b.height = band.height;
        for (const Component& c : band.components) {
            PageItem it;
            it.x = c.x, it.y = c.y, it.w = c.w, it.h = c.h;
            it.band = band.kind;
            it.topLevelDetail = topDetail;
            it.column = c.field.empty() ? c.name : c.field;
            it.font = c.font;
            it.align = c.align;
            it.color = c.color;
            it.pen = c.penWidth;
            bool isText = false;
            switch (c.kind) {
                case ComponentKind::Label:
                    it.text = c.text;
                    isText = true;
                    break;
                case ComponentKind::Field:
                    it.value = Field(c.pipeline, c.field);
                    it.text = FormatValue(it.value, c.format);
                    isText = true;
                    break;
                case ComponentKind::Memo:
                    if (!c.field.empty()) {
                        it.value = Field(c.pipeline, c.field);
                        it.text = FormatValue(it.value, c.format);
                    } else {
                        it.text = c.text;
                    }
                    it.wrap = true;
                    isText = true;
                    break;
                case ComponentKind::Expr:
                    it.value = script_.Eval(handles_.at(&c.expr));
                    it.text = FormatValue(it.value, c.format);
                    isText = true;
                    break;
                case ComponentKind::Picture:
                    it.kind = PageItem::Kind::Image;
                    if (!c.field.empty()) {
                        it.image = ImageFromBytes(Field(c.pipeline, c.field).ToByteString());
                    } else {
                        db::Value v = script_.Eval(handles_.at(&c.expr));
                        it.image = c.qr ? QrImage(v.ToString()) : ImageFromBytes(v.ToByteString());
                    }
                    break;
                case ComponentKind::Line: it.kind = PageItem::Kind::Line; break;
                case ComponentKind::Rect:
                    it.kind = PageItem::Kind::Rect;
                    it.fill = c.fill;
                    break;
            }
            if (!c.beforePrint.empty()) {
                script_.SetSelf(true, isText ? std::optional<std::string>(it.text) : std::nullopt);
                script_.Run(handles_.at(&c.beforePrint));
                if (!script_.SelfVisible()) continue;
                if (isText) {
                    auto t = script_.SelfText();
                    // Replaced text becomes the value too, so spreadsheet devices get what is
                    // printed; untouched text keeps its raw value, such as a number instead of its
                    // formatted form.
                    if (t && *t != it.text) {
                        it.text = *t;
                        it.value = db::Value(*t);
                    }
                }
            }
            if (it.kind == PageItem::Kind::Image && !it.image) continue;
            // Stretching only enlarges: a short text keeps the declared height.
            if (it.wrap && c.stretch) it.h = std::max(c.h, WrappedHeight(c.font, it.text, c.w));
            // The band grows to its lowest component: a 6 mm band whose memo starts at y = 1 and
            // measures 12 mm becomes 13 mm. Lines are left out because their h is an end
            // coordinate, not a size.
            if (it.kind != PageItem::Kind::Line) b.height = std::max(b.height, it.y + it.h);
            b.items.push_back(std::move(it));
        }
        return b;
    }

    // For page headers and footers, which must not go through the page-break test: it would call
    // StartPage from inside StartPage. A hidden band returns 0 and takes no space.
    double Place(const Band& band, double top, bool topDetail) {
        Built b = Build(band, topDetail);
        if (!b.visible) return 0;
        Emit(b, top);
        return b.height;
    }

    // Moves the items out of b, so a built band can be emitted once. The sequence number runs on
    // across pages and tells two printings of the same band apart.
    void Emit(Built& b, double top) {
        ++bandSeq_;
        for (auto& it : b.items) {
            it.x += layout_.page.left;
            it.y += top;
            // A line's w and h hold its end point, which must shift together with its start.
            if (it.kind == PageItem::Kind::Line) {
                it.w += layout_.page.left;
                it.h += top;
            }
            it.bandIndex = bandSeq_;
            pages_.back().items.push_back(std::move(it));
        }
    }

    void PrintBand(const Band& band, bool topDetail) {
        // Tests the declared height first, so a band that does not fit changes page before its
        // code reads Pagina. At y = 255 with height 6 and a limit of 259.4, 261 is too far. The
        // small tolerance absorbs floating-point error in an exact fit.
        if (bandsOnPage_ > 0 && y_ + band.height > bottom_ + 1e-9) {
            EndPage();
            StartPage();
        }
        Built b = Build(band, topDetail);
        if (!b.visible) return;
        // Tests again with the real height, which stretching may have increased. The built band is
        // reused, as running its code again could count totals twice. A band taller than the page
        // stays on an empty page instead of leaving it blank.
        if (bandsOnPage_ > 0 && y_ + b.height > bottom_ + 1e-9) {
            EndPage();
            StartPage();
        }
        Emit(b, y_);
        y_ += b.height;
        ++bandsOnPage_;
    }

    static bool SameKey(const db::Value& a, const db::Value& b) { return a == b; }

    // Prints one section and calls itself for subreports. Groups are ordered from outermost to
    // innermost, and top marks only the main section's detail items.
    void PrintData(const DataSection& d, PipelineData& p, bool top) {
        const int n = static_cast<int>(p.rows.size());
        std::vector<std::size_t> keyIndex;
        for (const auto& g : d.groups) {
            std::string u = g.field;
            for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            auto it = p.index.find(u);
            if (it == p.index.end()) Fail("el pipeline \"" + p.def->name + "\" no tiene el campo \"" + g.field + "\".");
            keyIndex.push_back(it->second);
        }
        const std::size_t ng = d.groups.size();
        for (int i = 0; i < n; ++i) {
            // All levels from this one inwards break, even if their own keys are equal. With
            // groups 0, 1 and 2 and a change in 1, footers 2 and 1 print, then headers 1 and 2.
            // Row 0 opens every group; ng means no break.
            std::size_t changed = 0;  // first group level that breaks
            if (i > 0) {
                changed = ng;
                for (std::size_t g = 0; g < ng; ++g)
                    if (!SameKey(p.rows[i][keyIndex[g]], p.rows[i - 1][keyIndex[g]])) {
                        changed = g;
                        break;
                    }
                // Footers print before MoveTo, while the last row of the closing group is still
                // current, so their fields belong to that group.
                for (std::size_t g = ng; g-- > changed;)
                    if (d.groups[g].footer) PrintBand(*d.groups[g].footer, false);
            }
            MoveTo(p, i);
            for (std::size_t g = changed; g < ng; ++g)
                if (d.groups[g].header) PrintBand(*d.groups[g].header, false);
            if (d.detail) PrintBand(*d.detail, top);
            MoveTo(p, i);  // the band's code may have moved it
            for (const auto& s : d.subreports) {
                PipelineData& sp = pipes_.at(s.pipeline);
                // Without rows the subreport's header and footer are skipped too.
                if (sp.rows.empty()) continue;
                if (s.header) PrintBand(*s.header, false);
                if (s.data) PrintData(*s.data, sp, false);
                if (s.footer) PrintBand(*s.footer, false);
            }
        }
        // No later row exists to break the groups still open, so they are closed here, innermost
        // first.
        if (n > 0)
            for (std::size_t g = ng; g-- > 0;)
                if (d.groups[g].footer) PrintBand(*d.groups[g].footer, false);
    }

    const Layout& layout_;
    db::Transaction& tr_;
    const RenderOptions& opts_;
    int total_;
    ScriptHost script_;
    std::unordered_map<const Code*, int> handles_;
    std::map<std::string, PipelineData> pipes_;
    std::vector<Page> pages_;
    int pageNo_ = 0;
    int bandsOnPage_ = 0;
    int bandSeq_ = 0;
    // Both are millimetres from the top edge of the page: the next free position and the limit for
    // body bands.
    double y_ = 0, bottom_ = 0;
};

}  // namespace

Document Render(const Layout& layout, db::Transaction& transaction, const RenderOptions& options) {
    EnsureGuiApplication();
    // Each pass has its own Renderer, so totals and counters start afresh. The queries run twice,
    // and only the second pass's warnings are returned.
    Document first = Renderer(layout, transaction, options, 0).Run();
    return Renderer(layout, transaction, options, static_cast<int>(first.pages.size())).Run();
}

}  // namespace brl::report
