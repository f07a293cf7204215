// The desktop controls without a database: numeric edit limits and typing, the
// calculator's arithmetic and keys, pop-up menus, picture lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include "common/ui/BitFuncs.h"
#include "common/ui/ButtonBrl.h"
#include "common/UtilBrl.h"
#include "common/ui/CalculadoraBrl.h"
#include "common/ui/CalculadoraFrm.h"
#include "common/ui/ControlesBrl.h"
#include "common/ui/DBEditBrl.h"
#include "common/ui/DBEditCalc.h"
#include "common/ui/EditBrl.h"
#include "common/ui/ImgLstBrl.h"
#include "common/ui/KeyFuncs.h"
#include "common/ui/PopupMenuBrl.h"
#include "common/ui/QtTestApp.h"
#include "platform/ui/MessageService.h"

using namespace brl;

namespace {

// Shows a window and makes it the active one, so that focus changes happen.
void Activa(QWidget& w) {
    // ASSERT_TRUE returns from this helper alone, so a window that never becomes active marks the
    // test as failed but the caller still runs on.
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// Types each character as a key press and counts the refusals.
int Teclea(QWidget& w, const QString& texto) {
    // The beep counter only has meaning as a difference here: it carries over from earlier typing,
    // so it is read before and after.
    const int antes = BeepsEmitidos();
    for (QChar c : texto) QTest::keyClick(&w, c.toLatin1());
    return BeepsEmitidos() - antes;
}

// Each row gives the three requested values, then the three expected after clamping. Asking for
// length 25 leaves 18, so 18 - 18 = 0 decimals fit, and the minimum of 2 falls to 0 with them.
// Length 15 with 12 decimals leaves 18 - 15 = 3.
TEST(EditNumerico, LimitsOfLengthAndDecimals) {
    const struct {
        int longitud, escala, escalaMin;
        int longitudEsperada, escalaEsperada, minEsperada;
    } casos[] = {
        {0, 2, 2, 1, 2, 2},      // length at least 1
        {25, 2, 2, 18, 0, 0},    // at most 18, decimals fit in what is left
        {10, 12, 2, 10, 8, 2},   // decimals at most 8
        {15, 12, 2, 15, 3, 2},   // and at most 18 - length
        {15, 2, -1, 15, 2, 0},   // minimum decimals never negative
        {15, 2, 5, 15, 2, 2},    // nor above the decimals
    };
    for (const auto& c : casos) {
        TbrlTipoEdit t;
        // Set from length to decimals to minimum, because each limit depends on the one before it.
        t.SetteNumLongitud(c.longitud);
        t.SetteNumEscala(c.escala);
        t.SetteNumEscalaMin(c.escalaMin);
        EXPECT_EQ(t.teNumLongitud(), c.longitudEsperada) << c.longitud << "/" << c.escala;
        EXPECT_EQ(t.teNumEscala(), c.escalaEsperada) << c.longitud << "/" << c.escala;
        EXPECT_EQ(t.teNumEscalaMin(), c.minEsperada) << c.longitud << "/" << c.escalaMin;
    }
}

// A negative value in an edit that refuses negatives loses its sign instead of becoming zero: -5
// is kept as 5. The other rows change only how the value is shown: separators, padding to the
// fixed decimals (.5 becomes .50), and zero as an empty text or as "0" without a point.
TEST(EditNumerico, ValuesAndTheirDisplay) {
    const struct {
        long double valor;
        bool negativos, presentaCero, comas;
        int escala;
        long double guardado;
        const char* texto;
    } casos[] = {
        {-5, false, true, true, 2, 5, "5.00"},
        {-5, true, true, true, 2, -5, "-5.00"},
        {1234567.5, true, true, true, 2, 1234567.5, "1,234,567.50"},
        {1234567.5, true, true, false, 2, 1234567.5, "1234567.50"},
        {0, true, false, true, 2, 0, ""},
        {0, true, true, true, 0, 0, "0"},
    };
    for (const auto& c : casos) {
        TbrlEdit e;
        // The type settings go in before SetValue, so that both the stored value and the text come
        // from that one call.
        e.TipoEdit().teTipo = teNumerico;
        e.TipoEdit().teAceptaNegativos = c.negativos;
        e.TipoEdit().tePresentaCero = c.presentaCero;
        e.TipoEdit().teNumComas = c.comas;
        e.TipoEdit().SetteNumEscala(c.escala);
        e.SetValue(c.valor);
        EXPECT_EQ(e.Value(), c.guardado) << c.texto;
        EXPECT_EQ(e.text().toStdString(), c.texto);
    }
}

TEST(EditNumerico, TypingFiltersAndLeavingConverts) {
    QWidget w;
    // Both edits belong to w, which deletes them. The second one exists to take the focus away,
    // since leaving the first is what converts its text.
    auto* e = new TbrlEdit(&w);
    auto* otro = new TbrlEdit(&w);
    e->TipoEdit().teTipo = teNumerico;
    Activa(w);
    e->setFocus();
    EXPECT_EQ(e->text(), "0.00");
    // Entering left "0.00" in the edit; without clearing it, its point would make the one in
    // "12.5" a second point.
    e->clear();
    EXPECT_EQ(Teclea(*e, "12.5"), 0);
    EXPECT_EQ(Teclea(*e, ".a-"), 3);  // second point, a letter, a minus without negatives
    EXPECT_EQ(e->text(), "12.5");
    e->selectAll();
    EXPECT_EQ(Teclea(*e, "."), 0);  // the whole text selected: a point replaces it
    EXPECT_EQ(e->text(), ".");

    e->TipoEdit().teAceptaNegativos = true;
    // setText does not pass through the key filter, so it can prepare any content, including the
    // letters used further down.
    e->setText("7");
    e->setCursorPosition(1);
    EXPECT_EQ(Teclea(*e, "-"), 1);  // minus only at the start
    e->setCursorPosition(0);
    EXPECT_EQ(Teclea(*e, "-"), 0);
    EXPECT_EQ(Teclea(*e, "-"), 1);  // and only one
    EXPECT_EQ(e->text(), "-7");

    e->setText("1234.5");
    // Losing the focus turns the text into the value and rewrites the text from it: "1234.5"
    // becomes 1234.5 and is shown as "1,234.50". On return the text is still padded to two
    // decimals, but without the comma, which would get in the way of editing.
    otro->setFocus();
    EXPECT_EQ(e->Value(), 1234.5L);
    EXPECT_EQ(e->text(), "1,234.50");
    e->setFocus();
    EXPECT_EQ(e->text(), "1234.50");  // focused: no separators
    // Text that cannot be converted gives the value 0 and does not keep the previous 1234.5.
    e->setText("abc");
    otro->setFocus();
    EXPECT_EQ(e->Value(), 0);

    // Pasting text that is not a number is undone.
    e->setFocus();
    e->setText("8");
    QApplication::clipboard()->setText("12a");
    // The selection makes the paste replace the "8". A refused paste must bring back the replaced
    // text whole, and must not keep the valid "12" of "12a".
    e->selectAll();
    e->Pegar();
    EXPECT_EQ(e->text(), "8");
    QApplication::clipboard()->setText("3");
    e->selectAll();
    e->Pegar();
    EXPECT_EQ(e->text(), "3");
    // The clipboard still holds "3" and nothing new is selected for replacing, so a paste that got
    // through would add a second digit. A non-editable edit also leaves the Tab order, as the
    // focus policy shows.
    e->SetNoEditable(true);
    e->Pegar();
    EXPECT_EQ(e->text(), "3");
    EXPECT_FALSE(e->focusPolicy() & Qt::TabFocus);
}

TEST(EditNombre, FirstLetterBecomesUpperCase) {
    TbrlEdit e;
    e.TipoEdit().teNombre = true;
    e.show();
    e.setFocus();
    Teclea(e, "ana");
    EXPECT_EQ(e.text(), "Ana");
    // With the cursor after the "A", the "b" goes in as typed, giving "A" + "b" + "na".
    e.setCursorPosition(1);
    Teclea(e, "b");
    EXPECT_EQ(e.text(), "Abna");  // only at the start
    // The database edit has its own switch for the same rule. Keys are sent straight to the
    // widget, so it needs neither a window nor the focus.
    TbrlDBEdit d;
    d.TipoNombre = true;
    Teclea(d, "luis");
    EXPECT_EQ(d.text(), "Luis");
}

TEST(Etiqueta, FollowsTheControlAndIsForgotten) {
    QWidget w;
    auto* e = new TbrlEdit(&w);
    auto* l = new QLabel("&Nombre:", &w);
    e->SetEtiqueta(l);
    e->setEnabled(false);
    EXPECT_FALSE(l->isEnabled());
    e->setEnabled(true);
    EXPECT_TRUE(l->isEnabled());
    // Deleting the label takes it out of w's children, so w will not delete it again. The edit
    // must drop its pointer at the same moment, or the next change of state would use a dead
    // object.
    delete l;
    EXPECT_EQ(e->Etiqueta(), nullptr);
    e->setEnabled(false);  // no label left to follow
}

TEST(MultiEdit, LineLimitAndEnter) {
    QWidget w;
    auto* m = new TbrlDBMultiEdit(&w);
    auto* siguiente = new TbrlEdit(&w);
    m->SetEsVariable(false);
    m->MaxLineas = 3;
    // Wide enough for these short words not to wrap, so each Enter accounts for exactly one more
    // line.
    m->setFixedWidth(300);
    Activa(w);
    m->setFocus();
    EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QTest::keyClicks(m, "uno");
    QTest::keyClick(m, Qt::Key_Return);
    QTest::keyClicks(m, "dos");
    QTest::keyClick(m, Qt::Key_Return);
    QTest::keyClicks(m, "tres");
    EXPECT_EQ(m->LineCount(), 3);
    // The Enter is consumed as a move: focus goes to the next control in creation order and the
    // text gains no fourth, empty line.
    QTest::keyClick(m, Qt::Key_Return);  // the third line is the last: Enter moves on
    EXPECT_TRUE(siguiente->hasFocus());
    EXPECT_EQ(m->toPlainText(), "uno\ndos\ntres");
}

TEST(SimulaTecla, ModifiersWrapTheKeyInOrder) {
    // Records presses and releases as a sign and the key code in hexadecimal, so Key_A gives "+41"
    // and "-41". Returning true stops the event there, before the widget can react to it.
    struct Registro : QObject {
        QStringList eventos;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
                auto* k = static_cast<QKeyEvent*>(e);
                eventos << QString("%1%2").arg(e->type() == QEvent::KeyPress ? "+" : "-").arg(k->key(), 0, 16);
                return true;
            }
            return false;
        }
    } r;
    QWidget w;
    w.installEventFilter(&r);
    // The list is compared right after the call, with no event loop in between, so the events have
    // to be delivered before SimulaTecla returns. Modifiers nest like brackets: the last one
    // pressed is the first released.
    SimulaTecla(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, false, &w);
    auto h = [](int k) { return QString::number(k, 16); };
    EXPECT_EQ(r.eventos, QStringList({"+" + h(Qt::Key_Control), "+" + h(Qt::Key_Shift), "+" + h(Qt::Key_A),
                                      "-" + h(Qt::Key_A), "-" + h(Qt::Key_Shift), "-" + h(Qt::Key_Control)}));
}

TEST(EnterAsTab, EnterMovesOnExceptOnButtons) {
    QWidget w;
    // Works through its parent alone: no pointer is kept, and w deletes it.
    new TbrlEnterAsTab(&w);
    auto* a = new TbrlEdit(&w);
    auto* b = new TbrlButton("&Aceptar", &w);
    // Gives the focus somewhere to go after the button, so that Enter leaving it on the button is
    // a real refusal to move.
    auto* c = new TbrlEdit(&w);
    Activa(w);
    a->setFocus();
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_TRUE(b->hasFocus());
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_TRUE(b->hasFocus());
    (void)c;
}

// Calculator

TEST(Calculadora, Sequences) {
    // The sign key acts on the number being entered, so "5 + 3 +/- =" is 5 + (-3) = 2. Operations
    // run from left to right with no precedence: 2 + 3 * 4 is (2 + 3) * 4 = 20. Twelve nines plus
    // 1 is 1000000000000, thirteen digits, hence the error.
    const struct {
        const char* teclas;  // commands separated by blanks
        const char* pantalla;
    } casos[] = {
        {"5 + 3 +/- =", "2"},
        {"5 +/- + 3 =", "-2"},
        {"1 0 / 3 =", "3.33333333333"},
        {"1 / 0 =", "Error"},
        {"1 / 0 = 7 8", "Error"},          // digits ignored after an error
        {"1 / 0 = C 7", "7"},
        {"1 / 0 = CE 4", "4"},
        {"1 / 0 = Del", "0"},
        {"2 + 3 * 4 =", "20"},             // a pending operation runs first
        {"1 2 3 4 5 6 7 . 5", "1,234,567.5"},
        {"1 2 3 4 . 5 +/-", "-1,234.5"},
        {"1 2 3 Del", "12"},
        {"9 9 9 9 9 9 9 9 9 9 9 9 9", "999,999,999,999"},  // 12 digits at most
        {"9 9 9 9 9 9 9 9 9 9 9 9 + 1 =", "Error"},
        {". 5 + . 2 5 =", "0.75"},
        {"8 CE 2 =", "2"},
        {"7 + 1 CE 2 =", "9"},            // CE keeps the operation
    };
    for (const auto& c : casos) {
        // A new form for each row, because an error or a pending operation would otherwise carry
        // over to the next. Commands work without showing it.
        TCalculadoraForm f;
        for (const QString& t : QString(c.teclas).split(' ')) f.Comando(t);
        EXPECT_EQ(f.Pantalla().toStdString(), c.pantalla) << c.teclas;
    }
}

TEST(Calculadora, RoundsToTwelveDigits) {
    TbrlCalculadora c;
    // The rounding depends on the size of the number: 2 / 3 keeps eleven decimals after its
    // leading zero, while -200 / 3 keeps nine after two whole digits. 123456 * 1000000 has exactly
    // twelve digits and still fits.
    const struct {
        TEnumOp op;
        double a, b, r;
    } casos[] = {
        {opDiv, 2, 3, 0.66666666667}, {opDiv, -200, 3, -66.666666667}, {opMult, 123456, 1000000, 123456000000},
        {opSuma, 0.1, 0.2, 0.3},
    };
    for (const auto& x : casos) {
        // The calculator holds the pending operation and its left operand; GetResultado receives
        // the right one. For the first row that is 2, opDiv and then 3.
        c.FOperacion = x.op;
        c.FNumOperacion = x.a;
        EXPECT_DOUBLE_EQ(c.GetResultado(x.b), x.r) << x.a << " " << x.b;
    }
    // 1e7 * 1e6 is 1e13, fourteen digits. The overflow is told through FOperacion, which is why
    // the returned number is not looked at.
    c.FOperacion = opMult;
    c.FNumOperacion = 1e7;
    c.GetResultado(1e6);
    EXPECT_EQ(c.FOperacion, opError);
    // Only the digits before the point or the exponent are grouped; the rest is copied as it is. A
    // sign with no digits counts as zero.
    EXPECT_EQ(SeparaMilesCalc("1234567.5"), "1,234,567.5");
    EXPECT_EQ(SeparaMilesCalc("-1234.5"), "-1,234.5");
    EXPECT_EQ(SeparaMilesCalc("-"), "0");
    EXPECT_EQ(SeparaMilesCalc("1234E10"), "1,234E10");
}

// Runs f on the modal calculator once it shows.
void EnCalculadora(std::function<void(TCalculadoraForm&)> f) {
    // f is captured by copy because this function has returned by the time the timer fires.
    QTimer::singleShot(0, [f] {
        auto* c = dynamic_cast<TCalculadoraForm*>(QApplication::activeModalWidget());
        ASSERT_NE(c, nullptr);
        f(*c);
    });
}

TEST(Calculadora, ShownForAValue) {
    ui::ScopedMessageSink sink;
    // Thirteen digits, one too many: the call answers 0 with a message and opens no form, so
    // nothing is scheduled for it. The sink keeps the message for checking.
    double v = 1000000000000.0;
    EXPECT_EQ(MuestraCalculadora(nullptr, 0, v), 0);
    EXPECT_EQ(sink->Last().Text,
              "La calculadora no permite una cantidad mayor a 12 dígitos.\rModifique la cantidad para continuar.");

    // The largest value that fits. With no operation pending, the first Return leaves the number
    // as it is and the second closes the form with 1.
    v = 999999999999.0;
    EnCalculadora([](TCalculadoraForm& c) {
        EXPECT_EQ(c.Pantalla(), "999,999,999,999");
        QTest::keyClick(&c, Qt::Key_Return);
        QTest::keyClick(&c, Qt::Key_Return);  // = twice accepts
    });
    EXPECT_EQ(MuestraCalculadora(nullptr, 0, v), 1);
    EXPECT_EQ(v, 999999999999.0);

    v = 25;
    // Opened with an operator, the form starts with 25 as the left operand: 25 * 4 = 100. The "="
    // key and Return are the same command, so one of each is enough to calculate and accept.
    EnCalculadora([](TCalculadoraForm& c) {
        EXPECT_EQ(c.Calculadora().FOperacion, opMult);
        QTest::keyClicks(&c, "4=");
        QTest::keyClick(&c, Qt::Key_Return);
    });
    EXPECT_EQ(MuestraCalculadora(nullptr, '*', v), 1);
    EXPECT_EQ(v, 100);

    // Escape answers 0 and leaves v untouched, whatever was typed.
    v = 7;
    EnCalculadora([](TCalculadoraForm& c) {
        QTest::keyClicks(&c, "123");
        QTest::keyClick(&c, Qt::Key_Escape);
    });
    EXPECT_EQ(MuestraCalculadora(nullptr, 0, v), 0);
    EXPECT_EQ(v, 7);
}

TEST(Calculadora, OperatorTypedIntoTheEditOpensIt) {
    QWidget w;
    auto* e = new TbrlDBEditCalc(&w);
    Activa(w);
    e->setFocus();
    e->setText("25");
    e->setCursorPosition(2);
    // Scheduled before the key press, because the press does not return until the calculator has
    // closed. The result, 25 * 2 = 50, replaces the text and stays selected, so that further
    // typing overwrites it.
    EnCalculadora([](TCalculadoraForm& c) {
        EXPECT_EQ(c.Calculadora().FOperacion, opMult);
        EXPECT_EQ(c.Calculadora().FNumOperacion, 25);
        c.Comando("2");
        c.Comando("=");
        c.Comando("=");
    });
    QTest::keyClick(e, '*');
    EXPECT_EQ(e->text(), "50");
    EXPECT_EQ(e->selectedText(), "50");

    // A minus at the start is a sign; elsewhere it subtracts.
    e->setText("");
    // Nothing is scheduled here: on an empty text the minus must go in as a character, and a
    // calculator opening would block the test.
    QTest::keyClick(e, '-');
    EXPECT_EQ(e->text(), "-");
    e->setText("9");
    e->setCursorPosition(1);
    EnCalculadora([](TCalculadoraForm& c) {
        EXPECT_EQ(c.Calculadora().FOperacion, opResta);
        c.Comando("4");
        c.Comando("=");
        c.Comando("=");
    });
    QTest::keyClick(e, '-');
    EXPECT_EQ(e->text(), "5");
}

TEST(Calculadora, SystemCalculatorMissingIsReported) {
    ui::ScopedMessageSink sink;
    // With this PATH no program can be found by name. The old value is put back straight after the
    // call, before checking, so that other tests keep their environment.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    AbreCalculadoraWindows();
    qputenv("PATH", path);
    EXPECT_EQ(sink->Last().Text,
              "No es posible encontrar la calculadora estándar de Windows.\rVerifique que el archivo \"Calc.exe\" exista "
              "o se encuentre disponible en la ruta de acceso a los archivos.");
}

// Menus

TbrlEditPopupMenu* MenuEdicion(QWidget& form) {
    // Looks at direct children only, which is where AsignaPopupMenus leaves the menu it creates.
    // Gives null when the form has none.
    for (QObject* o : form.children())
        if (auto* m = dynamic_cast<TbrlEditPopupMenu*>(o)) return m;
    return nullptr;
}

TEST(Menus, AssignedOncePerKindAndByChoice) {
    QWidget form;
    auto* etiqueta = new TbrlLabel("Nombre", &form);
    auto* edit = new TbrlEdit(&form);
    auto* propio = new TbrlEdit(&form);
    auto* menuPropio = new QMenu(&form);
    // The edit opts out and gets its own menu before the assignment, which must then respect it.
    propio->PopupMenuStd = false;
    SetPopupMenu(propio, menuPropio);
    AsignaPopupMenus(&form);
    // The second call must add nothing: the form ends with one menu of each kind, shared by the
    // controls that use it.
    AsignaPopupMenus(&form);
    int edits = 0, queEs = 0;
    for (QObject* o : form.children()) {
        edits += dynamic_cast<TbrlEditPopupMenu*>(o) != nullptr;
        queEs += dynamic_cast<TbrlQueEsEstoPopupMenu*>(o) != nullptr;
    }
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(queEs, 1);
    EXPECT_NE(dynamic_cast<TbrlQueEsEstoPopupMenu*>(PopupMenuDe(etiqueta)), nullptr);
    EXPECT_NE(dynamic_cast<TbrlEditPopupMenu*>(PopupMenuDe(edit)), nullptr);
    EXPECT_EQ(PopupMenuDe(propio), menuPropio);
}

TEST(Menus, EditMenuItemsFollowTheEdit) {
    QWidget form;
    auto* edit = new TbrlEdit(&form);
    auto* boton = new TbrlButton("b", &form);
    AsignaPopupMenus(&form);
    auto* m = MenuEdicion(form);
    QStringList captions;
    for (QAction* a : m->actions()) captions << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(captions, QStringList({"&Deshacer", "-", "Cor&tar", "&Copiar", "&Pegar", "-", "Borr&ar",
                                     "&Seleccionar todo", "-", "Ca&lculadora", "¿&Qué es esto?"}));
    EXPECT_EQ(m->FmiCalc->property("HelpContext").toInt(), 1380);

    edit->setText("hola mundo");
    edit->setSelection(0, 4);
    // Prepara sets the items for the control it receives, at that moment. It has to be called
    // again after the text or the control changes, as below.
    m->Prepara(edit);
    EXPECT_TRUE(m->FmiCortar->isEnabled());
    EXPECT_TRUE(m->FmiSelTodo->isEnabled());
    edit->setText("");
    m->Prepara(edit);
    EXPECT_FALSE(m->FmiCortar->isEnabled());
    EXPECT_FALSE(m->FmiSelTodo->isEnabled());
    // A button has no text to edit, so Delete goes off, while the calculator and the help do not
    // depend on an edit and stay on.
    m->Prepara(boton);
    EXPECT_FALSE(m->FmiBorrar->isEnabled());
    EXPECT_TRUE(m->FmiCalc->isEnabled());
    EXPECT_TRUE(m->FmiQueEsEsto->isEnabled());

    // Delete: the selection goes; read-only keeps it.
    edit->setText("hola mundo");
    edit->setSelection(0, 5);
    m->Prepara(edit);
    // Takes no argument: it acts on the control last given to Prepara. Five characters are
    // selected, "hola " with its blank, so "mundo" is left.
    m->Borrar();
    EXPECT_EQ(edit->text(), "mundo");
    // Prepara is not repeated after this, so the refusal comes from Borrar itself and not from a
    // disabled item.
    edit->SetNoEditable(true);
    edit->setSelection(0, 5);
    m->Borrar();
    EXPECT_EQ(edit->text(), "mundo");
}

TEST(Menus, WhatIsThisShowsTheControlsTopic) {
    QWidget form;
    auto* l = new TbrlLabel("x", &form);
    l->HelpContext = 4321;
    auto* plano = new QLineEdit(&form);
    TbrlQueEsEstoPopupMenu m(&form);
    // Abre ties the menu to a control, and the item then asks for that control's topic.
    m.Abre(l, QPoint(0, 0));
    m.FmiQueEsEsto->trigger();
    EXPECT_EQ(UltimaAyuda(), 4321);
    m.close();
    m.Abre(plano, QPoint(0, 0));
    m.FmiQueEsEsto->trigger();  // no help context: ignored
    EXPECT_EQ(UltimaAyuda(), 4321);
    m.close();
    form.setProperty("HelpContext", 77);
    MuestraAyudaForma(&form);
    EXPECT_EQ(UltimaAyuda(), 77);
    // The label's own topic, 4321, is not used by the form's help, so the last one shown is still
    // 77.
    MuestraAyudaForma(l);
    EXPECT_EQ(UltimaAyuda(), 77);
}

TEST(Menus, CalculatorItemOnACalculatorEdit) {
    QWidget form;
    auto* calc = new TbrlDBEditCalc(&form);
    calc->setText("12");
    AsignaPopupMenus(&form);
    auto* m = MenuEdicion(form);
    m->Prepara(calc);
    // The form opens on the edit's "12" with no operation pending; the first "=" keeps it and the
    // second writes it back.
    EnCalculadora([](TCalculadoraForm& c) {
        EXPECT_EQ(c.Pantalla(), "12");
        c.Comando("=");
        c.Comando("=");
    });
    m->FmiCalc->trigger();
    EXPECT_EQ(calc->text(), "12");
}

// Pictures

TEST(ImageLists, NamesSizesAndLoads) {
    TbrlImgLst16 a;
    // Read after the first list exists, so that its load is already counted and the other three
    // must add none.
    const int cargas = CargasBibliotecaBrl();
    TbrlImgLst32 b;
    TbrlEdtImgLst16 e;
    TbrlSelImgLst16 s;
    EXPECT_EQ(CargasBibliotecaBrl(), cargas);  // loaded once
    EXPECT_EQ(a.Count(), TbrlImgLst16::kTotal);
    EXPECT_EQ(b.Count(), TbrlImgLst32::kTotal);
    const struct {
        const TbrlImgLst* lista;
        int indice;
        const char* nombre;
        int px;
    } casos[] = {
        {&a, 0, "Brelanto", 16}, {&a, 1, "Nuevo", 16}, {&a, 4, "Exportar", 16}, {&a, 19, "QueEs", 16},
        {&a, 38, "ActVista", 16}, {&a, 254, "CalcBtn", 16}, {&b, 1, "LlaveBrl", 32}, {&e, 2, "Copiar", 16},
        {&e, 6, "QueEs", 16}, {&s, 5, "Checked", 16},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(c.lista->GetIconBrlName(c.indice), c.nombre);
        EXPECT_EQ(c.lista->Pixmap(c.indice).width(), c.px) << c.nombre;
        EXPECT_EQ(c.lista->Pixmap(c.indice).height(), c.px) << c.nombre;
    }
    // An index just past the end gives the default name instead of failing.
    EXPECT_EQ(e.GetIconBrlName(e.Count()), "Brelanto");
    EXPECT_EQ(e.GetIconBrlName(e.Count() - 1), "QueEs");
    // Both failures give a null picture: a name that does not exist, and a known name in a size it
    // does not have.
    EXPECT_TRUE(CargaIconoBrl("NoExiste", isz16).isNull());
    EXPECT_TRUE(CargaIconoBrl("Nuevo", isz48).isNull());
    // The first argument is the high word: 1 * 65536 + 2 = 65538, and the other two functions undo
    // it.
    EXPECT_EQ(UneWords(1, 2), 65538u);
    EXPECT_EQ(HiWordBrl(65538), 1);
    EXPECT_EQ(LoWordBrl(65538), 2);
}

// Small controls

TEST(Folio, TypingRules) {
    const struct {
        const char* teclas;
        bool serie;
        const char* texto;
        int beeps;
    } casos[] = {
        {"a0", true, "A", 1},        // upper case; no zero after the series
        {"1a", true, "1", 1},        // no letter after a number
        {"0", true, "", 1},          // no leading zero
        {"abcd", true, "ABC", 1},    // three series letters at most
        {"ab12", true, "AB12", 0},
        {"a10", true, "A10", 0},
        {"a", false, "", 1},         // no series allowed
        {"12-3", true, "123", 1},    // only letters and digits
        {"1234567890", true, "123456789", 0},  // nine characters (the tenth never gets in)
    };
    // The rules look at what is already in the edit, so every row starts with an empty one. In
    // "a0" the letter enters as "A" and the zero is refused with one beep.
    for (const auto& c : casos) {
        TbrlDBEditFolio e;
        e.AceptaSerie = c.serie;
        EXPECT_EQ(Teclea(e, c.teclas), c.beeps) << c.teclas;
        EXPECT_EQ(e.text().toStdString(), c.texto) << c.teclas;
    }
    TbrlDBEditFolio e;
    Teclea(e, "a12");
    // The rules also follow the cursor, not just the end of the text: before the "A" a digit would
    // precede the series, while after it a second letter still belongs to the series.
    e.setCursorPosition(0);
    EXPECT_EQ(Teclea(e, "5"), 1);  // a digit before the series
    e.setCursorPosition(1);
    EXPECT_EQ(Teclea(e, "b"), 0);
    EXPECT_EQ(e.text(), "AB12");
    EXPECT_EQ(e.ValorJust(), JustificaFolio("AB12", false));
}

TEST(Folio, NextFolio) {
    // The series letters are kept, the number after them goes up by one and its leading zeros are
    // dropped: "A00000012" is A and 12, so "A13". A series with no number counts from zero, so
    // "XYZ" gives "XYZ1".
    const struct {
        const char *guardado, *siguiente;
    } casos[] = {{"A00000012", "A13"}, {"ABC000099", "ABC100"}, {"000000007", "8"}, {"AB0000000", "AB1"},
                 {"XYZ", "XYZ1"}};
    for (const auto& c : casos) EXPECT_EQ(SiguienteFolio(c.guardado), c.siguiente) << c.guardado;
}

TEST(SpinEdit, ArrowsAndPasteStayInRange) {
    TbrlDBSpinEdit s;
    s.SetLimites(1, 10);
    s.setValue(10);
    QTest::keyClick(&s, Qt::Key_Up);
    EXPECT_EQ(s.value(), 10);
    QTest::keyClick(&s, Qt::Key_Down);
    EXPECT_EQ(s.value(), 9);
    s.setValue(1);
    QTest::keyClick(&s, Qt::Key_Down);
    EXPECT_EQ(s.value(), 1);
    EXPECT_EQ(Teclea(s, "+-."), 3);

    // A paste stays only when the resulting text is a whole number from 1 to 10. Otherwise the 3
    // set before it comes back.
    const struct {
        const char* pegado;
        bool queda;
    } pegados[] = {{"7", true}, {"2.5", false}, {"12", false}, {"x", false}};
    for (const auto& p : pegados) {
        s.setValue(3);
        s.selectAll();
        QApplication::clipboard()->setText(p.pegado);
        s.Pegar();
        EXPECT_EQ(s.text().toStdString(), p.queda ? p.pegado : "3") << p.pegado;
    }
}

TEST(StringList, ColumnWriting) {
    TbrlStringList l;
    // Columns count from 1, so this fills 1 to 6 and the next free one is 7. Writing at 5 closes
    // the line and starts another with four blanks.
    l.WriteStr("abcdef", 1);
    l.WriteStr("x", 5);  // before the next free column: a new line
    EXPECT_EQ(l.Lines, std::vector<std::string>({"abcdef"}));
    EXPECT_EQ(l.BufferLinea(), "    x");
    // Column -1 means right after what is already written; -2 is not accepted, as the exception
    // below shows.
    l.WriteStr("yz", -1);
    EXPECT_EQ(l.BufferLinea(), "    xyz");
    // The buffer holds seven characters, so two blanks lead up to column 10. The line is then
    // closed at once.
    l.WriteStrLine("!", 10);
    EXPECT_EQ(l.Lines.back(), "    xyz  !");
    // "1,234.50" takes eight of the ten places and is aligned to the right. The underline below is
    // as long as the number, not as the field.
    l.WriteDouble(1234.5, 10, 2, 1);
    EXPECT_EQ(l.BufferLinea(), "  1,234.50");
    l.NewLine();
    l.SubrayaDouble(1234.5, 10, 2, 1, '-');
    EXPECT_EQ(l.BufferLinea(), "  --------");
    l.InitLine();
    l.InitLine();  // nothing pending: no empty line
    // The four are "abcdef", the line ending in "!", the amount and its underline.
    EXPECT_EQ(l.Count(), 4);
    l.WriteMoney(-5, 8, 2, 1);
    EXPECT_EQ(l.BufferLinea(), "  -$5.00");
    EXPECT_THROW(l.WriteStr("x", -2), std::exception);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.BufferLinea(), "");
}

TEST(Panel, ButtonLooks) {
    QWidget w;
    auto* p = new TbrlPanel(&w);
    p->setGeometry(10, 10, 50, 20);
    // The resting colours are taken before the panel becomes a button, to check that it returns to
    // them.
    const QColor claro = p->BevelInnerColor(), oscuro = p->BevelOuterColor();
    int clics = 0;
    p->OnBtnClick = [&] { ++clics; };
    p->SetIsButton(true);
    w.show();
    const QPoint dentro = p->mapToGlobal(QPoint(5, 5)), fuera = p->mapToGlobal(QPoint(80, 80));
    // The position is passed in, so the test does not depend on where the real mouse is.
    p->VerificaRaton(dentro);
    EXPECT_TRUE(p->IsOver());
    EXPECT_EQ(p->BevelInnerColor(), p->BtnInnerColor);
    QTest::mouseClick(p, Qt::LeftButton);
    EXPECT_EQ(clics, 1);
    // The click is over, yet the panel stays pressed until the mouse leaves it. Its inner edge
    // takes the button's outer colour, which makes it look sunken.
    EXPECT_TRUE(p->IsPressed());
    EXPECT_EQ(p->BevelInnerColor(), p->BtnOuterColor);
    p->VerificaRaton(fuera);
    EXPECT_FALSE(p->IsPressed());
    EXPECT_EQ(p->BevelInnerColor(), claro);
    EXPECT_EQ(p->BevelOuterColor(), oscuro);
}

TEST(DlgTemplate, ButtonsAnswerTheirResults) {
    for (int cual : {1, 2}) {
        TDlgTemplateForm f;
        // Queued before exec, which blocks until a button closes the form. Capturing by reference
        // is fine because f and cual outlive that wait. Cancel answers 2, not the 0 Qt uses for a
        // rejected dialog.
        QTimer::singleShot(0, [&] { (cual == 1 ? f.btnAceptar : f.btnCancelar)->click(); });
        EXPECT_EQ(f.exec(), cual);
    }
    // Never shown: the help topic and the menu have to be in place once the form is built.
    TDlgTemplateForm f;
    EXPECT_EQ(f.btnAceptar->HelpContext, 1001);
    EXPECT_NE(dynamic_cast<TbrlQueEsEstoPopupMenu*>(PopupMenuDe(f.btnAceptar)), nullptr);
}

}  // namespace

