#pragma once
// Rendering a layout into pages: the pipelines are read through the data-access
// layer, bands are laid out twice (the second pass knows the total pages), and the
// result is a page model that the devices paint or write.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Value.h"
#include "platform/report/Functions.h"
#include "platform/report/Layout.h"

class QImage;

namespace brl::db {
class Transaction;
}

namespace brl::report {

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct RenderOptions {
    // Print parameters, by name (case ignored).
    std::map<std::string, db::Value, NoCaseLess> params;
    // Search-field values by search-field name ("Reporte_id"), for every pipeline
    // that declares that search field, or "Pipeline.Reporte_id" for one pipeline.
    std::map<std::string, db::Value, NoCaseLess> searchValues;
    const FunctionRegistry* registry = nullptr;  // the global registry when null
    long instructionLimit = 20'000'000;          // per event or expression
    std::size_t memoryLimit = kCodeMemoryLimit;  // bytes held by the layout's code, 0: no bound
};

struct PageItem {
    enum class Kind { Text, Line, Rect, Image };
    Kind kind = Kind::Text;
    double x = 0, y = 0, w = 0, h = 0;  // mm on the page; lines: (x,y)-(w,h)
    std::string text;
    Font font;
    Align align = Align::Left;
    bool wrap = false;
    std::string color = "#000000", fill;
    double pen = 0.2;
    std::shared_ptr<const QImage> image;
    // What the spreadsheet devices need.
    BandKind band = BandKind::Detail;
    int bandIndex = 0;        // sequence of the printed band instance
    std::string column;       // field name or component name
    db::Value value;          // the raw value of a field or expression
    bool topLevelDetail = false;
};

struct Page {
    std::vector<PageItem> items;
};

struct Document {
    std::string name;
    PageSetup page;
    std::vector<Page> pages;
    std::vector<std::string> warnings;  // report functions that failed
};

// Renders a layout; pipelines run in the given transaction (started when needed).
// Errors raise ReportError (layout code, data) or the data layer's errors.
Document Render(const Layout& layout, db::Transaction& transaction, const RenderOptions& options = {});

// Makes sure a QGuiApplication exists; without a display it uses the offscreen
// platform. Call from the main thread before rendering.
void EnsureGuiApplication();

}  // namespace brl::report
