// Draws the desktop pictures of the common library ("BRL_" + name, 16 and 32 pixels)
// into a folder, one PNG per picture and size:
//   brl_genera_iconos <folder>   (writes <folder>/16/BRL_x.png and <folder>/32/BRL_x.png)
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

using Dibujo = std::function<void(QPainter&)>;  // on a 32 by 32 canvas

const QColor kAzul(40, 100, 190), kVerde(40, 150, 60), kRojo(200, 40, 40), kAmarillo(235, 185, 50),
    kGris(110, 110, 110), kPapel(250, 250, 245);

// Sheet of paper filling r, with its top right corner cut by a 7 unit fold, so r must be wider and
// taller than 7. It leaves the grey pen and the paper brush set on p; callers that draw on top
// choose their own.
void Hoja(QPainter& p, QRectF r) {
    QPainterPath h;
    h.moveTo(r.left(), r.top());
    h.lineTo(r.right() - 7, r.top());
    h.lineTo(r.right(), r.top() + 7);
    h.lineTo(r.right(), r.bottom());
    h.lineTo(r.left(), r.bottom());
    h.closeSubpath();
    p.setPen(QPen(kGris, 1.5));
    p.setBrush(kPapel);
    p.drawPath(h);
    p.drawLine(QPointF(r.right() - 7, r.top()), QPointF(r.right() - 7, r.top() + 7));
    p.drawLine(QPointF(r.right() - 7, r.top() + 7), QPointF(r.right(), r.top() + 7));
}

// Arrow from a towards b. The head reaches 4 units past b, so b must stop short of where the tip
// should be: with b at (28, 16) a rightward arrow ends at x = 32, the canvas edge.
void Flecha(QPainter& p, QPointF a, QPointF b, QColor c, double ancho = 3.5) {
    p.setPen(QPen(c, ancho, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    // The angle follows the canvas, where y grows downwards; atan2 also copes with vertical
    // shafts. The two rear corners lie 2.2 radians (about 126 degrees) either side of it, 7 units
    // from b, which puts them some 4 units behind b and 5.7 to each side.
    const double ang = std::atan2(b.y() - a.y(), b.x() - a.x());
    QPolygonF punta;
    punta << b + QPointF(std::cos(ang) * 4, std::sin(ang) * 4)
          << b + QPointF(std::cos(ang + 2.2) * 7, std::sin(ang + 2.2) * 7)
          << b + QPointF(std::cos(ang - 2.2) * 7, std::sin(ang - 2.2) * 7);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(punta);
}

// Rounded tile with white text centred on it; meant for one or two characters, since nothing
// shrinks longer text.
void Letras(QPainter& p, const QString& t, QColor fondo) {
    p.setPen(Qt::NoPen);
    p.setBrush(fondo);
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    QFont f("DejaVu Sans");
    f.setBold(true);
    // The size is in canvas units and shrinks with the painter's scale: a single letter of 20
    // comes out 10 pixels high in the 16 pixel picture.
    f.setPixelSize(t.size() > 1 ? 13 : 20);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, t);
}

// The handle goes first so that the lens covers its inner end: (19, 19) is about 8.5 units from
// the lens centre, inside the radius of 9.
void Lupa(QPainter& p) {
    p.setPen(QPen(kGris, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 19), QPointF(28, 28));
    p.setPen(QPen(kAzul, 3));
    p.setBrush(QColor(210, 230, 250));
    p.drawEllipse(QPointF(13, 13), 9, 9);
}

void Calculadora(QPainter& p) {
    p.setPen(QPen(kGris, 1.5));
    p.setBrush(QColor(225, 225, 225));
    p.drawRoundedRect(QRectF(6, 2, 20, 28), 3, 3);
    p.setBrush(QColor(190, 220, 190));
    p.drawRect(QRectF(9, 5, 14, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(kGris);
    // Keys of 3.5 units every 5: columns start at x = 9, 14 and 19 and the last ends at 22.5, just
    // within the display's right edge at 23.
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 3; ++c) p.drawRect(QRectF(9 + c * 5, 14 + f * 5, 3.5, 3.5));
}

// Filled triangle between y = 7 and y = 25, its apex halfway between x0 and x1; the defaults put
// it at x = 16.
void Triangulo(QPainter& p, bool arriba, QColor c, double x0 = 6, double x1 = 26) {
    QPolygonF t;
    if (arriba)
        t << QPointF((x0 + x1) / 2, 7) << QPointF(x1, 25) << QPointF(x0, 25);
    else
        t << QPointF(x0, 7) << QPointF(x1, 7) << QPointF((x0 + x1) / 2, 25);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(t);
}

// Triangle pointing right or left. With tope a bar is added on the side it points to, one unit
// beyond the tip: tip at 23 and bar from 24, or tip at 9 and bar up to 8.
void Navega(QPainter& p, bool derecha, bool tope) {
    QPolygonF t;
    if (derecha)
        t << QPointF(9, 6) << QPointF(23, 16) << QPointF(9, 26);
    else
        t << QPointF(23, 6) << QPointF(9, 16) << QPointF(23, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(kAzul);
    p.drawPolygon(t);
    // Relies on the blue brush and the absent pen still set from the triangle.
    if (tope) p.drawRect(derecha ? QRectF(24, 6, 4, 20) : QRectF(4, 6, 4, 20));
}

// Three bars beside an arrow. With asc the bars end at x = 8, 13 and 18 and the arrow points up;
// otherwise they end at 18, 13 and 8 and it points down.
void Orden(QPainter& p, bool asc) {
    p.setPen(QPen(kGris, 3));
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(4, 8 + i * 8), QPointF(asc ? 8 + i * 5 : 18 - i * 5, 8 + i * 8));
    // The shaft stops at y = 9 or 23 because Flecha adds 4 more, so the tips land at 5 and 27.
    Flecha(p, QPointF(25, asc ? 27 : 5), QPointF(25, asc ? 9 : 23), kAzul, 3);
}

// Table from picture name to drawing function. The key becomes part of the file name, so renaming
// one renames the PNG, and assigning a key twice would keep just the last drawing. Each function
// gets a fresh painter and must set the pen and brush it needs.
std::map<std::string, Dibujo> Dibujos() {
    std::map<std::string, Dibujo> d;
    d["Brelanto"] = [](QPainter& p) { Letras(p, "B", QColor(20, 90, 140)); };
    d["LlaveBrl"] = [](QPainter& p) {
        p.setPen(QPen(kAmarillo.darker(130), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 16), QPointF(28, 16));
        p.drawLine(QPointF(24, 16), QPointF(24, 22));
        p.drawLine(QPointF(28, 16), QPointF(28, 21));
        p.setBrush(Qt::NoBrush);
        // The ring reaches x = 15 and the shaft starts at 14, so the two strokes join without a
        // gap.
        p.drawEllipse(QPointF(9, 16), 6, 6);
    };
    d["Nuevo"] = [](QPainter& p) {
        Hoja(p, QRectF(6, 3, 20, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(kAmarillo);
        p.drawEllipse(QPointF(24, 24), 6, 6);
    };
    d["Abrir"] = [](QPainter& p) {
        p.setPen(QPen(kAmarillo.darker(150), 1.5));
        p.setBrush(kAmarillo);
        p.drawRect(QRectF(3, 8, 12, 4));
        // The body starts at y = 11, one unit above the bottom of the tab, and hides the line
        // between them.
        p.drawRect(QRectF(3, 11, 26, 17));
    };
    d["Importar"] = [](QPainter& p) {
        Hoja(p, QRectF(12, 3, 17, 26));
        // Drawn after the sheet so the arrow stays visible over it; its tip ends at x = 21, inside
        // the page.
        Flecha(p, QPointF(2, 16), QPointF(17, 16), kVerde);
    };
    d["Exportar"] = [](QPainter& p) {
        Hoja(p, QRectF(3, 3, 17, 26));
        Flecha(p, QPointF(13, 16), QPointF(28, 16), kAzul);
    };
    d["Imprimir"] = [](QPainter& p) {
        Hoja(p, QRectF(9, 2, 14, 12));
        p.setPen(QPen(kGris, 1.5));
        p.setBrush(QColor(200, 200, 200));
        // Covers the bottom of the sheet behind it, so the paper seems to enter the printer; the
        // sheet drawn last sticks out below in front.
        p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
        p.setBrush(kPapel);
        p.drawRect(QRectF(9, 20, 14, 9));
    };
    d["Checked"] = [](QPainter& p) {
        p.setPen(QPen(kVerde, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(5, 17), QPointF(13, 25), QPointF(27, 7)}));
    };
    d["Props"] = [](QPainter& p) {
        Hoja(p, QRectF(6, 3, 20, 26));
        p.setPen(QPen(kAzul, 2));
        // Lines at y = 13, 17, 21 and 25, clear of the fold, which ends at y = 10.
        for (int i = 0; i < 4; ++i) p.drawLine(QPointF(10, 13 + i * 4), QPointF(22, 13 + i * 4));
    };
    d["Cancelar"] = [](QPainter& p) {
        p.setPen(QPen(kRojo, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 11, 11);
        // Both ends are about 11.3 units from the centre, within the stroke of the ring of radius
        // 11.
        p.drawLine(QPointF(8, 24), QPointF(24, 8));
    };
    d["Eliminar"] = [](QPainter& p) {
        p.setPen(QPen(kRojo, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 7), QPointF(25, 25));
        p.drawLine(QPointF(25, 7), QPointF(7, 25));
    };
    d["Buscar"] = Lupa;
    d["BuscarSig"] = [](QPainter& p) {
        Lupa(p);
        Flecha(p, QPointF(18, 6), QPointF(28, 6), kVerde, 3);
    };
    d["PerVista"] = [](QPainter& p) { Letras(p, "P", kVerde); };
    d["CambPer"] = [](QPainter& p) { Letras(p, "CP", kVerde); };
    d["CrearPol"] = [](QPainter& p) { Letras(p, "Po", kAzul); };
    d["Utilerias"] = [](QPainter& p) { Letras(p, "U", kGris); };
    d["Calc"] = Calculadora;
    // Same function under a second name, so two identical pictures are written.
    d["CalcBtn"] = Calculadora;
    d["Ayuda"] = [](QPainter& p) { Letras(p, "?", kAzul); };
    d["Contenido"] = [](QPainter& p) {
        p.setPen(QPen(kAzul.darker(130), 1.5));
        p.setBrush(kAzul);
        p.drawRect(QRectF(6, 3, 20, 26));
        p.setBrush(kPapel);
        // Leaves 3 units of the blue cover showing on the left and at the bottom.
        p.drawRect(QRectF(9, 3, 17, 23));
    };
    d["QueEs"] = [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 30, 30));
        p.drawPolygon(QPolygonF({QPointF(3, 3), QPointF(3, 22), QPointF(8, 17), QPointF(12, 26), QPointF(15, 25),
                                 QPointF(11, 16), QPointF(17, 16)}));
        QFont f("DejaVu Sans");
        f.setBold(true);
        f.setPixelSize(20);
        p.setFont(f);
        p.setPen(kAzul);
        p.drawText(QRectF(14, 2, 18, 28), Qt::AlignCenter, "?");
    };
    d["FlechaAsc"] = [](QPainter& p) { Triangulo(p, true, kGris); };
    d["FlechaDsc"] = [](QPainter& p) { Triangulo(p, false, kGris); };
    d["OrdenAsc"] = [](QPainter& p) { Orden(p, true); };
    d["OrdenDsc"] = [](QPainter& p) { Orden(p, false); };
    d["FormaImp"] = [](QPainter& p) {
        Hoja(p, QRectF(6, 3, 20, 26));
        p.setPen(QPen(kVerde, 2));
        // Hoja's paper brush is still set, so the square's inside matches the sheet and just its
        // green outline stands out.
        p.drawRect(QRectF(10, 11, 12, 12));
    };
    d["IconosG"] = [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAzul);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) p.drawRect(QRectF(4 + i * 13, 4 + j * 13, 11, 11));
    };
    d["IconosP"] = [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAzul);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) p.drawRect(QRectF(4 + i * 9, 4 + j * 9, 6, 6));
    };
    // Builds a drawing for the given colour. The inner lambda must capture c by value, because it
    // is stored in the map and runs after this call has returned.
    auto disco = [](QColor c) {
        return [c](QPainter& p) {
            p.setPen(QPen(c.darker(140), 1.5));
            p.setBrush(c);
            p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
            p.setBrush(kPapel);
            p.drawRect(QRectF(9, 4, 14, 9));
            p.setBrush(QColor(60, 60, 60));
            p.drawRect(QRectF(10, 19, 12, 9));
        };
    };
    d["Guardar"] = disco(kAzul);
    d["GuardarN"] = disco(kVerde);
    d["Deshacer"] = [](QPainter& p) {
        p.setPen(QPen(kAzul, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt takes arc angles in sixteenths of a degree, from three o'clock and counterclockwise
        // when positive. This one starts at the left and runs 220 degrees clockwise over the top
        // to the lower right; the triangle below covers its start at (7, 17).
        p.drawArc(QRectF(7, 8, 20, 18), 180 * 16, -220 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kAzul);
        p.drawPolygon(QPolygonF({QPointF(2, 14), QPointF(13, 14), QPointF(7, 22)}));
    };
    d["Cortar"] = [](QPainter& p) {
        p.setPen(QPen(kGris, 2.5));
        // Each blade ends on the rim of the ring on the opposite side: (20, 21) is about 4.5 units
        // from (22, 25), the ring's radius.
        p.drawLine(QPointF(10, 3), QPointF(20, 21));
        p.drawLine(QPointF(22, 3), QPointF(12, 21));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kRojo, 2.5));
        p.drawEllipse(QPointF(10, 25), 4.5, 4.5);
        p.drawEllipse(QPointF(22, 25), 4.5, 4.5);
    };
    d["Copiar"] = [](QPainter& p) {
        Hoja(p, QRectF(3, 2, 17, 21));
        // The second sheet lies 9 units right and 7 down, and must come last to overlap the first.
        Hoja(p, QRectF(12, 9, 17, 21));
    };
    d["Pegar"] = [](QPainter& p) {
        p.setPen(QPen(kAmarillo.darker(160), 1.5));
        p.setBrush(kAmarillo.darker(120));
        p.drawRoundedRect(QRectF(4, 4, 20, 25), 2, 2);
        p.setBrush(kGris);
        p.drawRect(QRectF(10, 2, 8, 5));
        Hoja(p, QRectF(14, 12, 15, 18));
    };
    d["Borrar"] = [](QPainter& p) {
        p.setPen(QPen(kRojo, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 9), QPointF(23, 23));
        p.drawLine(QPointF(23, 9), QPointF(9, 23));
    };
    d["EleAnt"] = [](QPainter& p) { Navega(p, false, false); };
    d["PriEle"] = [](QPainter& p) { Navega(p, false, true); };
    d["EleSig"] = [](QPainter& p) { Navega(p, true, false); };
    d["UltEle"] = [](QPainter& p) { Navega(p, true, true); };
    d["ActVista"] = [](QPainter& p) {
        p.setPen(QPen(kVerde, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Runs counterclockwise from 30 to 300 degrees, leaving the gap at the lower right. The
        // arrow head sits over the start, near (25.5, 10.5).
        p.drawArc(QRectF(5, 5, 22, 22), 30 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kVerde);
        p.drawPolygon(QPolygonF({QPointF(19, 2), QPointF(29, 9), QPointF(19, 14)}));
    };
    return d;
}

}  // namespace

// Renders every entry of Dibujos() at both sizes. Returns 2 on wrong usage and 1 at the first
// picture that can't be saved, leaving those already written in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s <carpeta>\n", argv[0]);
        return 2;
    }
    // Must come before the QGuiApplication, which picks its platform plugin when constructed;
    // offscreen lets the tool run without a display. The application object is needed for the text
    // drawn with fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString base = QString::fromLocal8Bit(argv[1]);
    for (int tam : {16, 32}) {
        QDir().mkpath(base + "/" + QString::number(tam));
        for (const auto& [nombre, dibujo] : Dibujos()) {
            QImage img(tam, tam, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds uninitialized pixels, so the background must be cleared.
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            // Maps the 32 unit canvas onto the image: at 16 pixels the factor is 0.5 and a pen 4
            // units wide paints 2 pixels.
            p.scale(tam / 32.0, tam / 32.0);
            dibujo(p);
            // Finishes painting before the image is saved.
            p.end();
            const QString archivo = base + "/" + QString::number(tam) + "/BRL_" + QString::fromStdString(nombre) + ".png";
            if (!img.save(archivo, "PNG")) {
                std::fprintf(stderr, "no se pudo escribir %s\n", archivo.toLocal8Bit().constData());
                return 1;
            }
        }
    }
    return 0;
}
