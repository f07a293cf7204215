#pragma once
// The application's help: one HTML page per help context, kept in a folder or at a web
// address, opened with the desktop's browser. The location is the one a program sets,
// else the environment variable AYUDA_NOMINA_BRELANTO.
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

class QWidget;

namespace brl {

constexpr const char* kVariableAyuda = "AYUDA_NOMINA_BRELANTO";

// Where the help pages are; empty when nowhere.
std::string UbicacionAyuda();
// Replaces the environment's location; empty goes back to it.
void SetUbicacionAyuda(const std::string& Ubicacion);
// The page of a help context: <location>/<context>.html, <location>/index.html for
// context 0. A folder gives a file address; empty without a location.
std::string DireccionAyuda(int HelpContext);
// What opens a page (the desktop's browser by default): false when it could not.
void SetLanzadorAyuda(std::function<bool(const std::string& Direccion)> Lanzador);
// Opens the page of a help context. Without a location, with a page missing from the
// folder, or when the browser cannot be started: a message says so.
void AbreAyuda(int HelpContext);
// Gives each control its help context: a framework control its own, any other widget
// its "HelpContext" property (both read by ContextoAyuda).
void AsignaContextosAyuda(std::initializer_list<std::pair<QWidget*, int>> Contextos);
// The help context F1 asks for: the widget's own, else that of the nearest of its
// parents that has one, up to its window; 0 when none has one.
int ContextoAyuda(QWidget* w);

}  // namespace brl
