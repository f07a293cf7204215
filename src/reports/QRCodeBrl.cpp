/*
 * Draws texts as QR codes, as a Qt image or as PNG bytes, and translates Mexican states between
 * name and code. For the codes, libqrencode produces the grid of modules, which is scaled onto a
 * square image whose side is given or derived from the text's length. The state lists are
 * independent of that: each object picks one list when built and searches it in order.
 */
#include "reports/QRCodeBrl.h"

#include <qrencode.h>

#include <QBuffer>
#include <QPainter>
#include <QString>
#include <memory>
#include <stdexcept>

namespace brl::reports {

// Picks the side in pixels from the first row whose limit is not exceeded: 25 characters give 75,
// 26 give 87, and 469 or more give 512. Length is counted in UTF-16 units, so "é" counts as one
// although it takes two bytes in UTF-8. The rows must stay in ascending order for the first match
// to be the right one.
int TBrlQRCode::TamanoImagenQR(const std::string& aMensaje) {
    static const int kTabla[][2] = {{25, 75},   {47, 87},   {77, 99},   {95, 111},  {114, 123}, {154, 147},
                                    {224, 159}, {279, 183}, {335, 195}, {395, 207}, {468, 231}};
    const int largo = static_cast<int>(QString::fromStdString(aMensaje).size());
    for (const auto& fila : kTabla)
        if (largo <= fila[0]) return fila[1];
    return 512;
}

QImage TBrlQRCode::GenQRCode(const std::string& aMensaje, int ImageSize) const {
    // Zero or a negative size asks for the automatic one.
    if (ImageSize < 1) ImageSize = TamanoImagenQR(aMensaje);
    // The bytes are encoded as they are, with version 0 letting the library choose the smallest
    // symbol that holds them. The deleter releases the result with the library's own function,
    // also when an exception leaves the method.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(aMensaje.size()), reinterpret_cast<const unsigned char*>(aMensaje.data()),
                          0, QR_ECLEVEL_M),
        QRcode_free);
    // The library answers null when it cannot encode, for example with a text too long for the
    // largest symbol.
    if (!code) throw std::runtime_error("No es posible generar el código QR del texto.");
    const int n = code->width, margen = 2, modulos = n + 2 * margen;
    QImage img(ImageSize, ImageSize, QImage::Format_RGB32);
    // A new QImage has undefined pixels, and only dark modules are painted later, so the
    // background and margin come from this fill.
    img.fill(Qt::white);
    QPainter p(&img);
    // Without a pen drawRect fills exactly the given width and height; an outline would make each
    // module a pixel larger.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Module edges at whole pixels so that every module keeps its place.
    auto borde = [&](int i) { return static_cast<int>(static_cast<long long>(i) * ImageSize / modulos); };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1) {
                // Width is the difference between neighbouring edges, so modules meet without gaps
                // or overlaps. With n = 25 and a size of 75 there are 29 modules across: edges 2,
                // 3 and 4 fall at 5, 7 and 10, giving widths of 2 and 3 pixels.
                int x0 = borde(x + margen), y0 = borde(y + margen);
                p.drawRect(x0, y0, borde(x + margen + 1) - x0, borde(y + margen + 1) - y0);
            }
    // Painting has to finish before the image is handed to the caller.
    p.end();
    return img;
}

// The PNG is written to memory and returned as binary, so the string may contain zero bytes and
// its size must be used.
std::string TBrlQRCode::GenQRCodePng(const std::string& aMensaje, int ImageSize) const {
    QImage img = GenQRCode(aMensaje, ImageSize);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

TbrlEstadosSat::TbrlEstadosSat(const std::string& aTipoLista) {
    // Only the exact "N" gives numeric codes; other values, a lowercase "n" included, give the
    // letter codes. That second list also has the entries for the Circunscripciones and Nacional,
    // which the numeric one lacks. Every entry needs its "=", since the searches split on it.
    if (aTipoLista == "N") {
        FListaEstados = {"Aguascalientes=01",
                         "Baja California Norte=02",
                         "Baja California Sur=03",
                         "Campeche=04",
                         "Coahuila=05",
                         "Colima=06",
                         "Chiapas=07",
                         "Chihuahua=08",
                         "Distrito Federal=09",
                         "Durango=10",
                         "Guanajuato=11",
                         "Guerrero=12",
                         "Hidalgo=13",
                         "Jalisco=14",
                         "México=15",
                         "Michoacán=16",
                         "Morelos=17",
                         "Nayarit=18",
                         "Nuevo León=19",
                         "Oaxaca=20",
                         "Puebla=21",
                         "Querétaro=22",
                         "Quintana Roo=23",
                         "San Luis Potosí=24",
                         "Sinaloa=25",
                         "Sonora=26",
                         "Tabasco=27",
                         "Tamaulipas=28",
                         "Tlaxcala=29",
                         "Veracruz=30",
                         "Yucatán=31",
                         "Zacatecas=32"};
    } else {
        FListaEstados = {"Aguascalientes=AGU",    "Baja California Norte=BCN", "Baja California Sur=BCS",
                         "Campeche=CAM",          "Coahuila=COA",              "Colima=COL",
                         "Chiapas=CHP",           "Chihuahua=CHH",             "Circunscripción 1=CR1",
                         "Circunscripción 2=CR2", "Circunscripción 3=CR3",     "Circunscripción 4=CR4",
                         "Circunscripción 5=CR5", "Ciudad de México=DIF",      "Durango=DUR",
                         "Guanajuato=GUA",        "Guerrero=GRO",              "Hidalgo=HID",
                         "Jalisco=JAL",           "México=MEX",                "Michoacán=MIC",
                         "Morelos=MOR",           "Nacional=NAC",              "Nayarit=NAY",
                         "Nuevo León=NLE",        "Oaxaca=OAX",                "Puebla=PUE",
                         "Querétaro=QUE",         "Quintana Roo=ROO",          "San Luis Potosí=SLP",
                         "Sinaloa=SIN",           "Sonora=SON",                "Tabasco=TAB",
                         "Tamaulipas=TAM",        "Tlaxcala=TLA",              "Veracruz=VER",
                         "Yucatán=YUC",           "Zacatecas=ZAC"};
    }
}

// The code must match exactly, case and leading zero included: in the numeric list "01" finds
// Aguascalientes, "1" finds nothing and gives an empty text.
std::string TbrlEstadosSat::GetNombre(const std::string& Valor) const {
    for (const auto& l : FListaEstados) {
        auto eq = l.find('=');
        if (l.substr(eq + 1) == Valor) return l.substr(0, eq);
    }
    return "";
}

std::string TbrlEstadosSat::GetValor(const std::string& Nombre) const {
    // Compared as QString so that case is ignored for accented letters too: "MÉXICO" finds
    // "México". The accent itself still counts, so "Mexico" does not.
    const QString buscado = QString::fromStdString(Nombre);
    for (const auto& l : FListaEstados) {
        auto eq = l.find('=');
        if (QString::fromStdString(l.substr(0, eq)).compare(buscado, Qt::CaseInsensitive) == 0)
            return l.substr(eq + 1);
    }
    return "";
}

// Appends name and code separated by a tab, such as "Jalisco", tab, "14", and keeps what the
// vector already holds; calling it twice on the same vector repeats the entries.
void TbrlEstadosSat::CargarListaSelector(std::vector<std::string>& ListaSelector) const {
    for (const auto& l : FListaEstados) {
        auto eq = l.find('=');
        ListaSelector.push_back(l.substr(0, eq) + "\t" + l.substr(eq + 1));
    }
}

}  // namespace brl::reports
