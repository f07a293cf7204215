#include "platform/ui/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace brl::ui {

namespace {
bool HayApp() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
}  // namespace

CursorEspera::CursorEspera() {
    if (HayApp()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        set_ = true;
    }
}

CursorEspera::~CursorEspera() {
    if (set_ && HayApp()) QGuiApplication::restoreOverrideCursor();
}

void CursorNormal() {
    if (!HayApp()) return;
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

}  // namespace brl::ui
