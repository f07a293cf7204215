#include "common/print/ImpresoraTmpltFrm.h"

#include <cctype>
#include <filesystem>

#include <QFileDialog>
#include <QStringList>

#include "common/print/VariablesImpresionBrl.h"
#include "common/ui/DialogsSpBrl.h"

namespace brl {

int TImpresoraTmpltForm::PosicionDispositivo(const std::string& descripcion) {
    const auto& devices = report::FileDevices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].description == descripcion) return static_cast<int>(i) + 1;
    return 0;
}

std::string TImpresoraTmpltForm::FiltroArchivo(bool esForma, bool muestraXlsxData) {
    if (esForma) return "Pdf|*.PDF|Todos los archivos|*.*";
    if (muestraXlsxData) return "Excel|*.XLSX|Html|*.HTML|Pdf|*.PDF|Excel Datos|*.XLSX|Todos los archivos|*.*";
    return "Excel|*.XLSX|Html|*.HTML|Pdf|*.PDF|Todos los archivos|*.*";
}

std::string TImpresoraTmpltForm::DispositivoPorFiltro(int entrada, bool esForma, bool muestraXlsxData) {
    if (esForma) return entrada == 1 || entrada == 2 ? report::kDevicePdf : "";
    if (muestraXlsxData) {
        switch (entrada) {
            case 1:
            case 5: return report::kDeviceXlsxReport;
            case 2: return report::kDeviceHtml;
            case 3: return report::kDevicePdf;
            case 4: return report::kDeviceXlsxData;
        }
        return "";
    }
    switch (entrada) {
        case 1:
        case 4: return report::kDeviceXlsxReport;
        case 2: return report::kDeviceHtml;
        case 3: return report::kDevicePdf;
    }
    return "";
}

std::string TImpresoraTmpltForm::CompletaExtensionArchivo(const std::string& archivo, int entrada, bool esForma,
                                                          bool muestraXlsxData, const std::string& dispositivo) {
    auto slash = archivo.find_last_of('/');
    std::string base = slash == std::string::npos ? archivo : archivo.substr(slash + 1);
    auto dot = base.find_last_of('.');
    if (dot != std::string::npos && dot + 1 < base.size()) return archivo;  // has its own extension
    if (dot != std::string::npos) {
        const report::FileDeviceInfo* d = report::FindFileDevice(dispositivo);
        return d ? archivo.substr(0, archivo.size() - 1) + d->extension : archivo;
    }
    std::string ext;
    if (esForma) {
        if (entrada == 1 || entrada == 2) ext = ".pdf";
    } else if (muestraXlsxData) {
        if (entrada == 1 || entrada == 4 || entrada == 5) ext = ".xlsx";
        else if (entrada == 2) ext = ".html";
        else if (entrada == 3) ext = ".pdf";
    } else {
        if (entrada == 1 || entrada == 4) ext = ".xlsx";
        else if (entrada == 2) ext = ".html";
        else if (entrada == 3) ext = ".pdf";
    }
    return archivo + ext;
}

std::string TImpresoraTmpltForm::NombrePropuesto(const std::string& nombreReporte) {
    std::string s = nombreReporte;
    for (auto& c : s)
        if (c == '\\' || c == '/') c = ' ';
    return s;
}

std::vector<int> TImpresoraTmpltForm::ListaPaginas(const std::string& texto) {
    std::vector<int> out;
    std::size_t pos = 0;
    auto numero = [](const std::string& t, int& v) {
        auto b = t.find_first_not_of(' ');
        if (b == std::string::npos) return false;
        auto e = t.find_last_not_of(' ');
        std::string d = t.substr(b, e - b + 1);
        if (d.empty() || d.size() > 6 || d.find_first_not_of("0123456789") != std::string::npos) return false;
        v = std::stoi(d);
        return v > 0;
    };
    while (pos <= texto.size()) {
        auto coma = texto.find(',', pos);
        std::string parte = texto.substr(pos, coma == std::string::npos ? std::string::npos : coma - pos);
        auto guion = parte.find('-');
        int a = 0, b = 0;
        if (guion == std::string::npos) {
            if (!numero(parte, a)) return {};
            out.push_back(a);
        } else {
            if (!numero(parte.substr(0, guion), a) || !numero(parte.substr(guion + 1), b) || b < a || b - a > 100000)
                return {};
            for (int i = a; i <= b; ++i) out.push_back(i);
        }
        if (coma == std::string::npos) break;
        pos = coma + 1;
    }
    return out;
}

std::string TImpresoraTmpltForm::NormalizaCopias(const std::string& texto) {
    if (texto.empty() || texto.size() > 3 || texto.find_first_not_of("0123456789") != std::string::npos) return "1";
    return std::to_string(std::max(1, std::stoi(texto)));
}

std::string TImpresoraTmpltForm::SpinCopias(const std::string& texto, bool arriba) {
    if (arriba) return texto == "999" ? texto : std::to_string(std::stoi(NormalizaCopias(texto)) + 1);
    return texto == "1" ? texto : std::to_string(std::max(1, std::stoi(NormalizaCopias(texto)) - 1));
}

std::string TImpresoraTmpltForm::DispositivoDeArchivo(const std::string& fileName) {
    auto slash = fileName.find_last_of('/');
    auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = fileName.substr(dot);
    for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".PDF") return report::kDevicePdf;
    if (ext == ".HTM") return report::kDeviceHtml;
    if (ext == ".XLSX") return report::kDeviceXlsxReport;
    return "";
}

void TImpresoraTmpltForm::ImprimeEnImpresora(const report::Document& doc, const report::PrinterOptions& options) {
    report::PrintDocument(doc, options);
}

void TImpresoraTmpltForm::ErrorImpresion(const std::string& mensaje) { MensajeError(nullptr, mensaje); }

bool TImpresoraTmpltForm::ImprimeReporte(const report::Layout& layout, report::RenderOptions options,
                                         db::Transaction& datos, const TBrlImpDirecto* sender) {
    auto& vi = VariablesImpresionGlobal();
    if (sender) {
        FImpDirectoFileName = sender->FileName;
        std::string d = DispositivoDeArchivo(sender->FileName);
        if (!d.empty()) FImpDirectoDescTipoArch = d;
    } else {
        FImpDirectoFileName.clear();
        FImpDirectoDescTipoArch.clear();
    }
    try {
        report::Document doc = report::Render(layout, datos, options);
        AvisosImpresion(doc);
        if (sender) {
            // A direct-print file whose extension names no device prints nothing.
            int pos = PosicionDispositivo(FImpDirectoDescTipoArch);
            if (pos == 0) {
                ErrorImpresion("El tipo del archivo \"" + FImpDirectoFileName + "\" no corresponde a ningún dispositivo.");
                return false;
            }
            vi.VIDeviceElegido = pos;
            report::WriteToFileDevice(FImpDirectoDescTipoArch, doc, FImpDirectoFileName);
        } else {
            vi.VIDeviceElegido = 0;
            report::PrinterOptions o;
            o.printerName = GetNombreImpresora();
            o.copies = Copias;
            o.collate = Intercalar;
            ImprimeEnImpresora(doc, o);
        }
    } catch (const std::exception& e) {
        ErrorImpresion(e.what());
        return false;
    }
    PrintingComplete();
    return true;
}

bool ElegirArchivoQt(std::string& archivo, int& entrada, const std::string& filtro, const std::string& carpeta) {
    // "Excel|*.XLSX|Pdf|*.PDF" to "Excel (*.XLSX);;Pdf (*.PDF)".
    QStringList partes = QString::fromStdString(filtro).split('|');
    QStringList filtros;
    for (int i = 0; i + 1 < partes.size(); i += 2) filtros << partes[i] + " (" + partes[i + 1] + ")";
    QString elegido = entrada >= 1 && entrada <= filtros.size() ? filtros[entrada - 1] : QString();
    QString inicial = QString::fromStdString((std::filesystem::path(carpeta) / archivo).string());
    QString f = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Imprimir en archivo"), inicial,
                                             filtros.join(";;"), &elegido, QFileDialog::DontConfirmOverwrite);
    if (f.isEmpty()) return false;
    archivo = f.toStdString();
    entrada = static_cast<int>(filtros.indexOf(elegido)) + 1;
    return true;
}

bool TImpresoraTmpltForm::EligeArchivo(const TElegirArchivo& elegir, const std::string& nombreReporte, bool esForma,
                                       bool muestraXlsxData, bool sinBarras, const std::string& separador,
                                       TbrlSalidaImpresion& salida) {
    namespace fs = std::filesystem;
    auto& vi = VariablesImpresionGlobal();
    const std::string filtro = FiltroArchivo(esForma, muestraXlsxData);
    for (;;) {
        std::string archivo, carpeta, guardado;
        int entrada = 1, tipo = -1;
        if (vi.LoadFileNameTipo(guardado, tipo) && !guardado.empty()) {
            fs::path p(guardado);
            archivo = p.stem().string();
            carpeta = p.parent_path().string();
            if (tipo >= 1) entrada = tipo;
        } else {
            archivo = sinBarras ? NombrePropuesto(nombreReporte) : nombreReporte;
        }
        if (!elegir || !elegir(archivo, entrada, filtro, carpeta)) return false;
        if (archivo.empty()) return false;
        salida.TipoArchivo = entrada;
        salida.Dispositivo = DispositivoPorFiltro(entrada, esForma, muestraXlsxData);
        vi.VIIndexExcel = PosicionDispositivo(report::kDeviceXlsxReport);
        vi.VIDeviceElegido = PosicionDispositivo(salida.Dispositivo);
        vi.VISeImprimioaExcel = vi.VIDeviceElegido == vi.VIIndexExcel;
        salida.Archivo = CompletaExtensionArchivo(archivo, entrada, esForma, muestraXlsxData, salida.Dispositivo);
        if (salida.Dispositivo.empty()) salida.Dispositivo = DispositivoDeArchivo(salida.Archivo);
        std::error_code ec;
        if (fs::exists(salida.Archivo, ec)) {
            if (PreguntaSiNo(nullptr, salida.Archivo + " ya existe." + separador + "¿Desea reemplazarlo?", true) != mrYes)
                continue;
            if (salida.Dispositivo == report::kDeviceHtml) {
                try {
                    report::DeleteHtmlPictures(salida.Archivo);
                } catch (const std::exception&) {
                }
            }
        }
        return true;
    }
}

std::vector<int> TImpresoraTmpltForm::PaginasAImprimir(int paginas, const std::vector<int>& elegidas, int printWhat) {
    std::vector<int> out;
    auto toma = [&](int n) {
        if (n < 1 || n > paginas) return;
        if ((printWhat == 1 && n % 2 == 0) || (printWhat == 2 && n % 2 == 1)) return;
        out.push_back(n);
    };
    if (elegidas.empty())
        for (int n = 1; n <= paginas; ++n) toma(n);
    else
        for (int n : elegidas) toma(n);
    return out;
}

namespace {

report::PrinterOptions OpcionesImpresora(const report::Document& doc, const TbrlSalidaImpresion& salida) {
    report::PrinterOptions o;
    o.printerName = salida.Impresora;
    o.copies = salida.Copias;
    o.collate = salida.Intercalar;
    o.pages = TImpresoraTmpltForm::PaginasAImprimir(static_cast<int>(doc.pages.size()), salida.Paginas, salida.PrintWhat);
    if (o.pages.empty()) throw report::ReportError("No hay páginas que imprimir en el intervalo indicado.");
    o.outputFile = salida.Archivo;  // a printer that writes a file (tests)
    return o;
}

}  // namespace

void TImpresoraTmpltForm::EmiteDocumento(const report::Document& doc, const TbrlSalidaImpresion& salida) {
    if (!salida.Dispositivo.empty()) {
        report::WriteToFileDevice(salida.Dispositivo, doc, salida.Archivo);
        return;
    }
    report::PrintDocument(doc, OpcionesImpresora(doc, salida));
}

void TImpresoraTmpltForm::EmiteSalida(const report::Document& doc, const TbrlSalidaImpresion& salida) {
    if (!salida.Dispositivo.empty()) {
        report::WriteToFileDevice(salida.Dispositivo, doc, salida.Archivo);
        return;
    }
    ImprimeEnImpresora(doc, OpcionesImpresora(doc, salida));
}

}  // namespace brl
