#include "common/ui/DialogsSpQt.h"

#include <algorithm>
#include <mutex>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "common/ui/KeyFuncs.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {

int gAnchoBoton[kNumBotonesDlgSp] = {};

int MulDiv(int a, int b, int c) { return c == 0 ? 0 : static_cast<int>((static_cast<long long>(a) * b + c / 2) / c); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

QStyle::StandardPixmap IconoTipo(int tipo, bool& hay) {
    hay = true;
    switch (tipo) {
        case mtAdvertencia: return QStyle::SP_MessageBoxWarning;
        case mtError: return QStyle::SP_MessageBoxCritical;
        case mtInformacion: return QStyle::SP_MessageBoxInformation;
        case mtConfirmacion: return QStyle::SP_MessageBoxQuestion;
        default: hay = false; return QStyle::SP_MessageBoxInformation;
    }
}

QRect Pantalla() {
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->geometry();
    return QRect(0, 0, 1024, 768);
}

}  // namespace

TMessageForm::TMessageForm(QWidget* parent) : QDialog(parent) {
    setObjectName("MessageForm");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFont(QApplication::font("QMessageBox"));
}

void TMessageForm::reject() {
    if (FHasCancel) done(FCancelResult);
}

void TMessageForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    activateWindow();
    for (auto* b : findChildren<QPushButton*>())
        if (b->property("Tag").toInt() == 999) b->setFocus();
}

TMessageForm* CreaDlgMensaje(QWidget* AOwner, const std::string& Msg, int DlgType, const std::string& Titulo,
                             TBotonesDlgSp Buttons, int DefaultIdx, int CancelIdx) {
    auto* f = new TMessageForm(AOwner);
    if (QApplication::layoutDirection() == Qt::RightToLeft) f->setLayoutDirection(Qt::RightToLeft);
    QFontMetrics fm(f->font());
    const QString letras = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const int dx = fm.horizontalAdvance(letras) / 52;
    const int dy = fm.height();
    const int margenH = MulDiv(8, dx, 4), margenV = MulDiv(8, dy, 8);
    const int espacioH = MulDiv(10, dx, 4), espacioV = MulDiv(10, dy, 8);
    int anchoBoton = MulDiv(50, dx, 4);
    const int altoBoton = MulDiv(14, dy, 8), espacioBotones = MulDiv(4, dx, 4);

    int n = 0;
    for (int i = 0; i < kNumBotonesDlgSp; ++i) {
        if (!(Buttons & (1u << i))) continue;
        ++n;
        if (gAnchoBoton[i] == 0) {
            QString cap = Q(DatosBotonDlgSp(i).Caption);
            cap.remove('&');
            gAnchoBoton[i] = fm.horizontalAdvance(cap) + 8;
        }
        anchoBoton = std::max(anchoBoton, gAnchoBoton[i]);
    }

    const QRect pantalla = Pantalla();
    const QRect texto = fm.boundingRect(QRect(0, 0, pantalla.width() / 2, 0),
                                        Qt::TextWordWrap | Qt::TextExpandTabs, Q(Msg));
    bool hayIcono = false;
    const auto icono = IconoTipo(DlgType, hayIcono);
    int anchoIconoTexto = texto.width(), altoIconoTexto = texto.height();
    if (hayIcono) {
        anchoIconoTexto += 32 + espacioH;
        altoIconoTexto = std::max(altoIconoTexto, 32);
    }
    const int anchoGrupo = n > 0 ? n * anchoBoton + (n - 1) * espacioBotones : 0;
    const int anchoCliente = std::max(anchoIconoTexto, anchoGrupo) + 2 * margenH;
    const int altoCliente = altoIconoTexto + altoBoton + espacioV + 2 * margenV;
    f->setFixedSize(anchoCliente, altoCliente);
    f->move(pantalla.width() / 2 - anchoCliente / 2, pantalla.height() / 2 - altoCliente / 2);

    f->setWindowTitle(Q(TituloDlgSp(DlgType, Titulo)));

    if (hayIcono) {
        auto* img = new QLabel(f);
        img->setObjectName("Image");
        img->setGeometry(margenH, margenV, 32, 32);
        img->setPixmap(f->style()->standardIcon(icono).pixmap(32, 32));
    }
    auto* lbl = new QLabel(Q(Msg), f);
    lbl->setObjectName("Message");
    lbl->setWordWrap(true);
    lbl->setTextFormat(Qt::PlainText);
    int izq = margenH + anchoIconoTexto - texto.width();
    if (f->layoutDirection() == Qt::RightToLeft) izq = anchoCliente - izq - texto.width();
    lbl->setGeometry(izq, margenV, texto.width(), texto.height());

    int x = (anchoCliente - anchoGrupo) / 2;
    const int y = margenV + altoIconoTexto + espacioV;
    for (int i = 0; i < kNumBotonesDlgSp; ++i) {
        if (!(Buttons & (1u << i))) continue;
        const auto& d = DatosBotonDlgSp(i);
        auto* b = new QPushButton(Q(d.Caption), f);
        b->setObjectName(d.Nombre);
        b->setGeometry(x, y, anchoBoton, altoBoton);
        b->setAutoDefault(false);
        const int resultado = d.Resultado;
        if (i == mbAyuda) {
            ui::Conecta(b, &QPushButton::clicked, f, [f] { MuestraAyudaContexto(f->property("HelpContext").toInt()); });
        } else if (i == mbDetalles) {
            ui::Conecta(b, &QPushButton::clicked, f, [f] {
                const auto& p = DetallesPendientes();
                MuestraDetallesMemo(f, p.Titulo, p.Detalles, p.Alto, p.Ancho, p.MostrarGuardar);
            });
        } else {
            ui::Conecta(b, &QPushButton::clicked, f, [f, resultado] { f->done(resultado); });
        }
        if (i == DefaultIdx) {
            b->setDefault(true);
            b->setProperty("Tag", 999);
        }
        if (i == CancelIdx) f->SetCancelResult(resultado);
        x += anchoBoton + espacioBotones;
    }
    return f;
}

int TQtMessageService::Show(const ui::MessageRequest& r) {
    TBotonesDlgSp botones = 0;
    for (const auto& b : r.Buttons) botones |= static_cast<TBotonesDlgSp>(1u << b.Index);
    auto* owner = qobject_cast<QWidget*>(r.Owner);
    std::unique_ptr<TMessageForm> f(CreaDlgMensaje(owner, r.Text, r.Type, r.Title, botones, r.DefaultIndex,
                                                   r.CancelIndex));
    f->setProperty("HelpContext", r.HelpContext);
    if (r.HasPosition) {
        f->move(r.Left, r.Top);
    } else if (owner) {
        const QRect g = owner->frameGeometry();
        f->move(g.center() - QPoint(f->width() / 2, f->height() / 2));
    }
    return f->exec();
}

void RegistraDialogosQt() {
    static std::once_flag once;
    std::call_once(once, [] { ui::RegisterInteractiveMessageService(std::make_shared<TQtMessageService>()); });
}

}  // namespace brl
