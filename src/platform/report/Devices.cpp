/*
 * Turns a rendered document into a PDF, an HTML page, a workbook or a print job. PDF and printer
 * share PaintAll and PaintPage, which scale millimetres to device pixels; HTML keeps the
 * millimetres in its CSS and SVG, and the two workbooks take only the text items. Each file writer
 * creates an OutputFile first, fills its temporary file and calls Commit last, so an exception
 * before that leaves the temporary to the destructor.
 */
#include "platform/report/Devices.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QBuffer>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/os/OsError.h"

namespace brl::report {

namespace fs = std::filesystem;

const std::vector<FileDeviceInfo>& FileDevices() {
    // Built on the first call and kept until the program ends, so the pointers FindFileDevice
    // hands out stay valid.
    static const std::vector<FileDeviceInfo> devices = {
        {kDevicePdf, ".pdf", true},
        {kDeviceHtml, ".html", false},
        {kDeviceXlsxReport, ".xlsx", false},
        {kDeviceXlsxData, ".xlsx", false},
    };
    return devices;
}

const FileDeviceInfo* FindFileDevice(const std::string& description) {
    for (const auto& d : FileDevices())
        if (d.description == description) return &d;
    return nullptr;
}

namespace {

// A temporary name beside the output, renamed over it on Commit.
class OutputFile {
public:
    // Raises before anything is written when the folder is missing or the path ends in '/' and so
    // has no file name. The temporary lies in the output's own folder because a rename cannot
    // cross file systems.
    explicit OutputFile(const std::string& path) : path_(path) {
        fs::path p(path);
        fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            throw ReportError("La carpeta \"" + dir.string() + "\" del archivo de salida no existe.");
        if (p.filename().empty()) throw ReportError("El nombre del archivo de salida no ha sido indicado.");
        std::random_device rd;
        char suffix[16];
        // For "/out/a.pdf" and the random number 0x1f2e3d4c the name becomes
        // "/out/.a.pdf.1f2e3d4c.tmp". The suffix has at most 13 characters, which fits the buffer
        // with its final zero.
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", rd());
        temp_ = (dir / ("." + p.filename().string() + suffix)).string();
    }
    ~OutputFile() {
        // Reached with done_ false when Commit was not called or its rename failed. The error_code
        // form keeps the removal from throwing inside a destructor.
        if (!done_) {
            std::error_code ec;
            fs::remove(temp_, ec);
        }
    }
    const std::string& Temp() const { return temp_; }
    void Commit() {
        std::error_code ec;
        // An existing file of that name is replaced by the rename; done_ is set only after it
        // succeeds.
        fs::rename(temp_, path_, ec);
        if (ec) throw ReportError("No se puede escribir el archivo \"" + path_ + "\": " + ec.message());
        done_ = true;
    }

private:
    std::string path_, temp_;
    bool done_ = false;
};

// Writes the bytes to a new file, each write checked: a disk without room raises (an
// os::OsError with its errno), never leaves a short file behind as if it were whole.
void WriteWhole(const std::string& file, const QByteArray& bytes, const std::string& shown) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int error = fd < 0 ? errno : 0;
    // write may take fewer bytes than asked, so done advances by what it took and the rest is
    // offered again. An interrupted call is simply repeated.
    for (qsizetype done = 0; !error && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing would keep the loop turning for ever, so it counts as an
        // input/output error.
        if (n <= 0) error = n < 0 ? errno : EIO;
        else done += n;
    }
    // Some file systems report a failed write only on close, so its result counts too, unless an
    // earlier error is already held.
    if (fd >= 0 && ::close(fd) != 0 && !error) error = errno;
    // The text names shown, the path the caller asked for, since file is only the temporary name.
    if (error) throw os::OsError("No se puede escribir el archivo \"" + shown + "\": " + std::strerror(error), error);
}

// An empty or unknown colour name gives an invalid QColor, which is replaced by def.
QColor Color(const std::string& c, const QColor& def) {
    QColor q(QString::fromStdString(c));
    return q.isValid() ? q : def;
}

// Going byte by byte leaves UTF-8 intact: the four replaced characters are ASCII and do not occur
// inside a multi-byte sequence.
std::string Escape(const std::string& s) {
    std::string o;
    for (char c : s) {
        switch (c) {
            case '&': o += "&amp;"; break;
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '"': o += "&quot;"; break;
            default: o += c;
        }
    }
    return o;
}

std::string Mm(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2fmm", v);
    return b;
}

bool IsNumber(const db::Value& v) {
    using K = db::Value::Kind;
    return v.kind() == K::Integer || v.kind() == K::Float || v.kind() == K::Decimal;
}

}  // namespace

// Items are painted in list order, so a later one covers an earlier one where they overlap.
void PaintPage(QPainter& p, const Page& page, double k) {
    p.setRenderHint(QPainter::Antialiasing);
    for (const PageItem& it : page.items) {
        QRectF r(it.x * k, it.y * k, it.w * k, it.h * k);
        switch (it.kind) {
            case PageItem::Kind::Text: {
                if (it.text.empty()) break;
                QFont f(QString::fromStdString(it.font.family));
                // The size is in points, which Qt converts with the device's own resolution, so k
                // is not applied here.
                f.setPointSizeF(it.font.size);
                f.setBold(it.font.bold);
                f.setItalic(it.font.italic);
                p.setFont(f);
                p.setPen(Color(it.color, Qt::black));
                int flags = it.align == Align::Right ? Qt::AlignRight
                            : it.align == Align::Center ? Qt::AlignHCenter
                                                        : Qt::AlignLeft;
                // Wrapped text starts at the top of its box; a single line is centred vertically,
                // and Qt treats its line breaks as spaces.
                flags |= it.wrap ? (Qt::TextWordWrap | Qt::AlignTop) : (Qt::TextSingleLine | Qt::AlignVCenter);
                p.drawText(r, flags, QString::fromStdString(it.text));
                break;
            }
            case PageItem::Kind::Line: {
                QPen pen(Color(it.color, Qt::black));
                pen.setWidthF(it.pen * k);
                p.setPen(pen);
                p.drawLine(QPointF(it.x * k, it.y * k), QPointF(it.w * k, it.h * k));
                break;
            }
            case PageItem::Kind::Rect: {
                if (!it.fill.empty()) p.fillRect(r, Color(it.fill, Qt::white));
                // The outline comes after the fill so that it stays visible. Qt draws a pen of
                // width 0 as a one-pixel line, so a rectangle without a border has to skip the pen
                // altogether.
                if (it.pen > 0) {
                    QPen pen(Color(it.color, Qt::black));
                    pen.setWidthF(it.pen * k);
                    p.setPen(pen);
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(r);
                }
                break;
            }
            case PageItem::Kind::Image: {
                if (!it.image || it.image->isNull()) break;
                // Fitted in the frame, keeping its proportions.
                QSizeF s = QSizeF(it.image->size()).scaled(r.size(), Qt::KeepAspectRatio);
                // Half of the spare room goes on each side: a square picture in a frame of 40 by
                // 20 becomes 20 by 20 and starts 10 from the left edge.
                QRectF target(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2, s.width(),
                              s.height());
                p.drawImage(target, *it.image);
                break;
            }
        }
    }
}

namespace {

// The pages to paint in order: the chosen ones (all when none), each copy of the set
// one after another when collated, each page repeated in place when not.
std::vector<std::size_t> PageOrder(const Document& doc, const std::vector<int>& pages, int copies, bool collate) {
    // The result holds 0-based indexes, while pages holds 1-based numbers. The document's order
    // wins over the order in pages, a number listed twice counts once, and a number the document
    // does not have matches nothing.
    std::vector<std::size_t> chosen, out;
    for (std::size_t i = 0; i < doc.pages.size(); ++i)
        if (pages.empty() || std::find(pages.begin(), pages.end(), static_cast<int>(i) + 1) != pages.end())
            chosen.push_back(i);
    // Zero or a negative number of copies counts as one.
    copies = std::max(1, copies);
    if (collate) {
        // Two copies of pages 1 and 3 come out as 1, 3, 1, 3 here, and as 1, 1, 3, 3 in the other
        // branch.
        for (int c = 0; c < copies; ++c) out.insert(out.end(), chosen.begin(), chosen.end());
    } else {
        for (std::size_t i : chosen) out.insert(out.end(), static_cast<std::size_t>(copies), i);
    }
    return out;
}

void PaintAll(QPainter& p, QPagedPaintDevice& dev, const Document& doc, const std::vector<int>& pages, double k,
              int copies = 1, bool collate = false) {
    bool first = true;
    for (std::size_t i : PageOrder(doc, pages, copies, collate)) {
        // Starting the painter already opens the first page, so a new one is asked for only
        // between pages; asking before the first would leave a blank sheet.
        if (!first) dev.newPage();
        first = false;
        PaintPage(p, doc.pages[i], k);
    }
}

QPageSize PageSizeOf(const Document& doc) {
    // ExactMatch keeps the measures given; Qt's default matching could replace them with a
    // standard size that is merely close.
    return QPageSize(QSizeF(doc.page.width, doc.page.height), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

}  // namespace

void WritePdf(const Document& doc, const std::string& path) {
    EnsureGuiApplication();
    OutputFile out(path);
    // The PDF is built in memory so that its bytes reach the disk through WriteWhole, which checks
    // each write and keeps the error number.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter w(&pdf);
        w.setResolution(1200);
        w.setPageSize(PageSizeOf(doc));
        // Without margins the painter's origin is the corner of the paper, the point from which
        // the items are measured.
        w.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        w.setTitle(QString::fromStdString(doc.name));
        w.setCreator("Brelanto");
        QPainter p;
        if (!p.begin(&w)) throw ReportError("No se puede crear el archivo \"" + path + "\".");
        // At 1200 dots per inch a millimetre is 1200 / 25.4, about 47.24 dots, so an item at x 10
        // lands near dot 472.
        PaintAll(p, w, doc, {}, 1200 / 25.4);
        p.end();
    }
    WriteWhole(out.Temp(), pdf.data(), path);
    out.Commit();
}

std::string HtmlPictureName(const std::string& path, int n) {
    fs::path p(path);
    char num[8];
    std::snprintf(num, sizeof num, "%04d", n);
    // Only the last extension is dropped: "/out/a.b.html" with n 3 gives "/out/a.b0003.jpg".
    return (p.parent_path() / (p.stem().string() + num + ".jpg")).string();
}

void DeleteHtmlPictures(const std::string& path) {
    for (int n = 0; n < 10000; ++n) {
        std::string f = HtmlPictureName(path, n);
        std::error_code ec;
        // WriteHtml numbers its pictures without gaps, so the first missing number marks the end
        // of the earlier set.
        if (!fs::exists(f, ec)) break;
        fs::remove(f, ec);
    }
}

void WriteHtml(const Document& doc, const std::string& path) {
    EnsureGuiApplication();
    OutputFile out(path);
    // Done before any new picture is saved: a document with fewer pictures than the last one would
    // otherwise leave the surplus files behind, and a later call would delete the new ones.
    DeleteHtmlPictures(path);
    std::ostringstream h;
    h << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << Escape(doc.name) << "</title>\n"
      << "<style>body{background:#ddd;margin:0}.p{position:relative;overflow:hidden;background:#fff;margin:4mm "
         "auto;width:"
      << Mm(doc.page.width) << ";height:" << Mm(doc.page.height)
      << "}.p>*{position:absolute}.t{white-space:pre;overflow:hidden;margin:0}.w{white-space:pre-wrap}"
         "svg{left:0;top:0}</style>\n</head><body>\n";
    int picture = 0;
    for (const Page& page : doc.pages) {
        h << "<div class=\"p\">\n";
        // Gathers the lines and rectangles of one page, so that the page needs a single svg
        // element, written after its texts and pictures.
        std::ostringstream svg;
        for (const PageItem& it : page.items) {
            std::string box = "left:" + Mm(it.x) + ";top:" + Mm(it.y) + ";width:" + Mm(it.w) + ";height:" + Mm(it.h);
            switch (it.kind) {
                case PageItem::Kind::Text: {
                    if (it.text.empty()) break;
                    const char* align = it.align == Align::Right ? "right" : it.align == Align::Center ? "center" : "left";
                    // A single line takes the height of its box as line height, which centres it
                    // vertically. Wrapped text takes 0.42 mm per point, about 1.2 times the font
                    // size: 10 points give 4.20 mm.
                    h << "<p class=\"t" << (it.wrap ? " w" : "") << "\" style=\"" << box << ";line-height:" << Mm(it.wrap ? it.font.size * 0.42 : it.h)
                      << ";font-family:'" << Escape(it.font.family) << "';font-size:" << it.font.size << "pt;"
                      << (it.font.bold ? "font-weight:bold;" : "") << (it.font.italic ? "font-style:italic;" : "")
                      << "color:" << Escape(it.color) << ";text-align:" << align << "\">" << Escape(it.text)
                      << "</p>\n";
                    break;
                }
                case PageItem::Kind::Line:
                    svg << "<line x1=\"" << it.x << "\" y1=\"" << it.y << "\" x2=\"" << it.w << "\" y2=\"" << it.h
                        << "\" stroke=\"" << Escape(it.color) << "\" stroke-width=\"" << it.pen << "\"/>";
                    break;
                case PageItem::Kind::Rect:
                    svg << "<rect x=\"" << it.x << "\" y=\"" << it.y << "\" width=\"" << it.w << "\" height=\"" << it.h
                        << "\" fill=\"" << (it.fill.empty() ? "none" : Escape(it.fill)) << "\" stroke=\""
                        << (it.pen > 0 ? Escape(it.color) : "none") << "\" stroke-width=\"" << it.pen << "\"/>";
                    break;
                case PageItem::Kind::Image: {
                    if (!it.image || it.image->isNull()) break;
                    // The number advances only for a picture that is really written, since empty
                    // ones have left the switch above. DeleteHtmlPictures depends on this unbroken
                    // count.
                    std::string file = HtmlPictureName(path, picture++);
                    if (!it.image->save(QString::fromStdString(file), "JPG", 95))
                        throw ReportError("No se puede escribir la imagen \"" + file + "\".");
                    h << "<img src=\"" << Escape(fs::path(file).filename().string()) << "\" style=\"" << box
                      << ";object-fit:contain\" alt=\"\">\n";
                    break;
                }
            }
        }
        // The viewBox makes one svg unit equal to one millimetre, which is why the shapes carry
        // plain numbers. A page without shapes gets no svg.
        if (!svg.str().empty())
            h << "<svg width=\"" << Mm(doc.page.width) << "\" height=\"" << Mm(doc.page.height) << "\" viewBox=\"0 0 "
              << doc.page.width << " " << doc.page.height << "\">" << svg.str() << "</svg>\n";
        h << "</div>\n";
    }
    h << "</body></html>\n";
    WriteWhole(out.Temp(), QByteArray::fromStdString(h.str()), path);
    out.Commit();
}

namespace {

// Owns a libxlsxwriter workbook, whose closing call both writes the file and frees the handle,
// even on error. Close therefore clears wb_ before it looks at the result, or the destructor would
// free it again. When an exception skips Close, the destructor does the closing and drops its
// error.
class Workbook {
public:
    explicit Workbook(const std::string& file) : wb_(workbook_new(file.c_str())) {
        if (!wb_) throw ReportError("No se puede crear el libro \"" + file + "\".");
    }
    ~Workbook() {
        if (wb_) workbook_close(wb_);
    }
    lxw_workbook* get() { return wb_; }
    void Close(const std::string& path) {
        lxw_error e = workbook_close(wb_);
        wb_ = nullptr;
        if (e != LXW_NO_ERROR)
            throw ReportError("No se puede escribir el archivo \"" + path + "\": " + lxw_strerror(e));
    }

private:
    lxw_workbook* wb_;
};

void WriteCell(lxw_worksheet* ws, int row, int col, const PageItem& it) {
    // The value itself is stored, not its printed form: 1234.5 printed as "$1,234.50" arrives as
    // the number 1234.5, with which the sheet can calculate. A number the report printed as empty
    // text goes the other way, so no figure appears where the page shows none.
    if (IsNumber(it.value) && !it.text.empty() && it.value.kind() != db::Value::Kind::Null)
        worksheet_write_number(ws, row, col, it.value.ToDouble(), nullptr);
    else
        worksheet_write_string(ws, row, col, it.text.c_str(), nullptr);
}

}  // namespace

void WriteXlsxReport(const Document& doc, const std::string& path) {
    OutputFile out(path);
    // Declared after out so that it is destroyed first: on an exception the workbook still writes
    // its file while closing, and out then deletes it.
    Workbook wb(out.Temp());
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), "Reporte");
    // Columns: the distinct left edges of the texts, within 2 mm of one another.
    std::vector<double> xs;
    for (const Page& p : doc.pages)
        for (const PageItem& it : p.items)
            if (it.kind == PageItem::Kind::Text && !it.text.empty()) xs.push_back(it.x);
    std::sort(xs.begin(), xs.end());
    std::vector<double> cols;
    // Each edge is compared with the one that opened the current column, not with its neighbour:
    // 10, 11.5 and 12.5 give columns at 10 and 12.5.
    for (double x : xs)
        if (cols.empty() || x - cols.back() > 2.0) cols.push_back(x);
    auto colOf = [&](double x) {
        auto it = std::upper_bound(cols.begin(), cols.end(), x + 2.0);
        return static_cast<int>(std::max<std::ptrdiff_t>(0, (it - cols.begin()) - 1));
    };
    for (std::size_t c = 0; c < cols.size(); ++c) {
        // Column widths are counted in characters, taken here as 2 mm each and at least 4. Columns
        // at 10 and 60 make the first 25 wide; the last one is assumed to be 30 mm and gets 15.
        double w = c + 1 < cols.size() ? cols[c + 1] - cols[c] : 30.0;
        worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), std::max(4.0, w / 2.0), nullptr);
    }
    // Counts on through all pages, so they follow one another in the sheet without a gap; the
    // first text moves it to row 0.
    int row = -1;
    for (const Page& p : doc.pages) {
        std::vector<const PageItem*> texts;
        for (const PageItem& it : p.items)
            if (it.kind == PageItem::Kind::Text && !it.text.empty()) texts.push_back(&it);
        std::stable_sort(texts.begin(), texts.end(), [](const PageItem* a, const PageItem* b) {
            return a->y != b->y ? a->y < b->y : a->x < b->x;
        });
        // Heights start over on each page, so lastY does too; this value lies so far up that the
        // first text of a page opens a row.
        double lastY = -1e9;
        std::map<int, bool> used;
        for (const PageItem* it : texts) {
            int col = colOf(it->x);
            // Distance is measured from the text that opened the row: heights 50.0, 50.8 and 51.2
            // put the third on a new row. A column already used also opens one, since a second
            // text would overwrite the cell.
            if (it->y - lastY > 1.0 || used[col]) {
                ++row;
                used.clear();
                lastY = it->y;
            }
            used[col] = true;
            WriteCell(ws, row, col, *it);
        }
    }
    // The file exists in full only after Close, so the rename has to follow it.
    wb.Close(path);
    out.Commit();
}

void WriteXlsxData(const Document& doc, const std::string& path) {
    OutputFile out(path);
    Workbook wb(out.Temp());
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), "Datos");
    // One row per printed detail record, one column per field, in order across the band.
    std::vector<std::string> columns;
    // Holds where each column was first met; that position alone decides its place, and later
    // records do not move it.
    std::map<std::string, double> firstX;
    std::map<int, std::vector<const PageItem*>> records;
    for (const Page& p : doc.pages)
        for (const PageItem& it : p.items) {
            if (!it.topLevelDetail || it.kind != PageItem::Kind::Text || it.column.empty()) continue;
            if (!firstX.count(it.column)) {
                firstX[it.column] = it.x;
                columns.push_back(it.column);
            }
            // Texts with the same bandIndex share a row whatever page they are on, and the map
            // hands the records out in ascending index.
            records[it.bandIndex].push_back(&it);
        }
    std::stable_sort(columns.begin(), columns.end(),
                     [&](const std::string& a, const std::string& b) { return firstX[a] < firstX[b]; });
    lxw_format* bold = workbook_add_format(wb.get());
    format_set_bold(bold);
    for (std::size_t c = 0; c < columns.size(); ++c)
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), columns[c].c_str(), bold);
    // Row 0 holds the column names, so the first record goes to row 1.
    int row = 0;
    for (const auto& [band, items] : records) {
        ++row;
        for (const PageItem* it : items) {
            // The search finds a match each time, because the loop above registered the column of
            // each item it stored.
            auto c = std::find(columns.begin(), columns.end(), it->column) - columns.begin();
            WriteCell(ws, row, static_cast<int>(c), *it);
        }
    }
    wb.Close(path);
    out.Commit();
}

// Names are compared exactly, case included. A device added to FileDevices also needs a branch
// here, or choosing it ends in the error below.
void WriteToFileDevice(const std::string& description, const Document& doc, const std::string& path) {
    if (description == kDevicePdf) return WritePdf(doc, path);
    if (description == kDeviceHtml) return WriteHtml(doc, path);
    if (description == kDeviceXlsxReport) return WriteXlsxReport(doc, path);
    if (description == kDeviceXlsxData) return WriteXlsxData(doc, path);
    throw ReportError("El dispositivo \"" + description + "\" no existe.");
}

std::vector<std::string> PrinterNames() {
    EnsureGuiApplication();
    std::vector<std::string> out;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) out.push_back(n.toStdString());
    return out;
}

void PrintDocument(const Document& doc, const PrinterOptions& o) {
    EnsureGuiApplication();
    QPrinter printer(QPrinter::HighResolution);
    // With an output file the check for installed printers is skipped, so this way works on a
    // machine that has none.
    if (!o.outputFile.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(o.outputFile));
    } else {
        if (QPrinterInfo::availablePrinterNames().isEmpty())
            throw ReportError("No hay impresoras conectadas a su computador.");
        if (!o.printerName.empty()) printer.setPrinterName(QString::fromStdString(o.printerName));
    }
    if (!printer.isValid())
        throw ReportError("Windows no puede imprimir debido a un problema con la configuración de la impresora actual");
    printer.setDocName(QString::fromStdString(doc.name));
    printer.setPageSize(PageSizeOf(doc));
    // Full page moves the origin from the printable area to the corner of the paper, so positions
    // agree with those of the PDF.
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // A PDF output or a printer without copies of its own gets the copies as pages.
    const bool copiasPropias = o.outputFile.empty() && printer.supportsMultipleCopies();
    // Copies must be multiplied in one place only. For 3 copies either the printer is told 3 and
    // PaintAll paints 1, or the printer is told 1 and PaintAll paints 3.
    printer.setCopyCount(copiasPropias ? std::max(1, o.copies) : 1);
    printer.setCollateCopies(o.collate);
    QPainter p;
    if (!p.begin(&printer))
        throw ReportError("Windows no puede imprimir debido a un problema con la configuración de la impresora actual");
    PaintAll(p, printer, doc, o.pages, printer.resolution() / 25.4, copiasPropias ? 1 : o.copies, o.collate);
    p.end();
}

}  // namespace brl::report
