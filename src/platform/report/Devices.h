#pragma once
// Output devices of rendered documents, by the names the print windows use:
// "PDF Archivo" (embedded font subsets), "HTML Archivo" (one file, its pictures
// beside it), "XLSX Reporte Archivo" (the pages' texts in a grid), "XLSX Datos
// Archivo" (one row per detail record), the printer and the screen.
//
// File outputs: the output folder must exist; the file is written under a temporary
// name in that folder and renamed when complete, so a failed print never leaves a
// half-written file under the asked name.
#include <string>
#include <vector>

#include "platform/report/Render.h"

class QPainter;

namespace brl::report {

inline constexpr const char* kDevicePdf = "PDF Archivo";
inline constexpr const char* kDeviceHtml = "HTML Archivo";
inline constexpr const char* kDeviceXlsxReport = "XLSX Reporte Archivo";
inline constexpr const char* kDeviceXlsxData = "XLSX Datos Archivo";

struct FileDeviceInfo {
    std::string description;  // "PDF Archivo"
    std::string extension;    // default extension, with the dot
    bool archive = false;     // an archive device (PDF); the others are file devices
};

// The registered file devices: the archive device first, then the file devices.
const std::vector<FileDeviceInfo>& FileDevices();
const FileDeviceInfo* FindFileDevice(const std::string& description);

void WritePdf(const Document& doc, const std::string& path);
void WriteHtml(const Document& doc, const std::string& path);
void WriteXlsxReport(const Document& doc, const std::string& path);
void WriteXlsxData(const Document& doc, const std::string& path);
// Writes to the file device of that description (ReportError for another).
void WriteToFileDevice(const std::string& description, const Document& doc, const std::string& path);

// The pictures an HTML output at path writes: <path without extension>NNNN.jpg.
std::string HtmlPictureName(const std::string& path, int n);
// Deletes the pictures of an earlier HTML output at path (counting from 0000 while
// such a file exists); nothing else. Errors are ignored.
void DeleteHtmlPictures(const std::string& path);

struct PrinterOptions {
    std::string printerName;  // empty: the default printer
    int copies = 1;
    bool collate = false;
    std::vector<int> pages;   // 1-based; empty = all
    std::string outputFile;   // a printer that writes a PDF file (tests)
};
// Prints through the system's printers (CUPS). ReportError when there is no printer.
void PrintDocument(const Document& doc, const PrinterOptions& options);
std::vector<std::string> PrinterNames();

// Paints one page with pxPerMm device pixels per millimetre (screen, preview).
void PaintPage(QPainter& painter, const Page& page, double pxPerMm);

}  // namespace brl::report
