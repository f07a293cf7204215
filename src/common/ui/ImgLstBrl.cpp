/*
 * Loads PNG icons from the Qt resources and keeps them in fixed-order lists that callers address
 * by index. Each concrete list fills itself in its constructor: LeerLista calls Agrega per name,
 * and Reserva pads with blanks up to a set index. Images and names grow together, so one index
 * serves both.
 */
#include "common/ui/ImgLstBrl.h"

#include <mutex>

#include <QFileInfo>

#include "common/ExceptionBrl.h"

namespace brl {

namespace {
int g_cargas = 0;
bool g_cargada = false;
std::mutex g_mutex;

void CargaBiblioteca() {
    std::lock_guard<std::mutex> l(g_mutex);
    if (g_cargada) return;
    // Counts attempts, not successes: a throw below leaves g_cargada false, so the next call tries
    // again.
    ++g_cargas;
    if (!QFileInfo(QStringLiteral(":/brl/16")).isDir())
        throw TbrlException("Error al cargar la librería BrlRes.dll", 0, "ImgLstBrl");
    g_cargada = true;
}
}  // namespace

int PixelesIconSize(TIconSizeBrl Size) {
    // Indexed by the enum's value, so the order matters and is not ascending: value 2 gives 72,
    // value 3 gives 48.
    static const int px[] = {16, 32, 72, 48, 64, 80};
    return Size >= isz16 && Size <= isz80 ? px[Size] : 16;
}

QPixmap CargaIconoBrl(const std::string& Nombre, TIconSizeBrl Size) {
    CargaBiblioteca();
    const int px = PixelesIconSize(Size);
    QPixmap p(QStringLiteral(":/brl/%1/BRL_%2.png").arg(px).arg(QString::fromStdString(Nombre)));
    // An image of another size is treated like a missing one, giving a null pixmap.
    if (!p.isNull() && (p.width() != px || p.height() != px)) return {};
    return p;
}

int CargasBibliotecaBrl() { return g_cargas; }

TbrlImgLst::TbrlImgLst() = default;

QPixmap TbrlImgLst::Pixmap(int Index) const {
    return Index >= 0 && Index < Count() ? FImagenes[Index] : QPixmap();
}

QIcon TbrlImgLst::Icon(int Index) const {
    const QPixmap p = Pixmap(Index);
    return p.isNull() ? QIcon() : QIcon(p);
}

std::string TbrlImgLst::GetIconBrlName(int Index) const {
    // A padded slot returns its empty name; only an index outside the list returns "Brelanto".
    return Index >= 0 && Index < static_cast<int>(FBrlResNames.size()) ? FBrlResNames[Index] : "Brelanto";
}

void TbrlImgLst::Agrega(const std::string& Nombre) {
    QPixmap p;
    try {
        p = CargaIconoBrl(Nombre, ISize);
    } catch (...) {
        // A missing resource folder thus ends in the same error as a missing image, which names
        // the icon.
        p = QPixmap();
    }
    if (p.isNull()) throw TbrlException("Error al cargar la imagen: \"" + Nombre + "\"", 0, "TbrlImgLst");
    FImagenes.push_back(p);
    FBrlResNames.push_back(Nombre);
}

// Does nothing if the list already has Hasta entries.
void TbrlImgLst::Reserva(int Hasta) {
    while (Count() < Hasta) {
        FImagenes.emplace_back();
        FBrlResNames.emplace_back();
    }
}

namespace {
// Position is the icon's index: "Brelanto" is 0, "ActVista" 38. Inserting a name shifts those
// after it.
const char* const kGenerales[] = {
    "Brelanto", "Nuevo", "Abrir", "Importar", "Exportar", "Imprimir", "Checked", "Props", "Cancelar", "Eliminar",
    "Buscar", "BuscarSig", "PerVista", "CambPer", "CrearPol", "Utilerias", "Calc", "Ayuda", "Contenido", "QueEs",
    "FlechaAsc", "OrdenAsc", "FlechaDsc", "OrdenDsc", "FormaImp", "IconosG", "IconosP", "Guardar", "GuardarN",
    "Deshacer", "Cortar", "Copiar", "Pegar", "Borrar", "EleAnt", "PriEle", "EleSig", "UltEle", "ActVista"};
}

TbrlImgLst16::TbrlImgLst16() { LeerLista(); }
void TbrlImgLst16::LeerLista() {
    for (const char* n : kGenerales) Agrega(n);
    // Blanks fill the gap so that "CalcBtn" lands at index kCalcBtn.
    Reserva(kCalcBtn);
    Agrega("CalcBtn");
    Reserva(kTotal);
}

TbrlImgLst32::TbrlImgLst32() {
    // Must precede LeerLista, since Agrega loads at the size held in ISize.
    ISize = isz32;
    LeerLista();
}
void TbrlImgLst32::LeerLista() {
    Agrega("Brelanto");
    Agrega("LlaveBrl");
    Reserva(kTotal);
}

TbrlEdtImgLst16::TbrlEdtImgLst16() { LeerLista(); }
void TbrlEdtImgLst16::LeerLista() {
    for (const char* n : {"Deshacer", "Cortar", "Copiar", "Pegar", "Borrar", "Calc", "QueEs"}) Agrega(n);
}

TbrlSelImgLst16::TbrlSelImgLst16() { LeerLista(); }
void TbrlSelImgLst16::LeerLista() {
    for (const char* n : {"QueEs", "Abrir", "Nuevo", "Buscar", "ActVista", "Checked"}) Agrega(n);
}

}  // namespace brl
