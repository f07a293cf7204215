#pragma once
// Saving a window's text to a file the user names: ".txt" appended unless the name
// holds it, a question (No by default) before an existing file is replaced, "&No"
// asking for the name again. Text is written in the ANSI code page.
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace brl {

// Asks for a file name proposing a name in a folder; nullopt when cancelled.
using TPideNombreArchivo =
    std::function<std::optional<std::string>(const std::string& propuesta, const std::string& carpeta)>;

// The file dialog of the system's saves.
TPideNombreArchivo DialogoGuardarArchivo(QWidget* parent, const std::string& titulo, const std::string& filtro);

// Returns the name written, or nullopt when the user cancelled. propuesta gives the
// proposed name and folder before each question.
std::optional<std::string> GuardaTextoComo(QWidget* owner, const TPideNombreArchivo& pide,
                                           const std::function<void(std::string& nombre, std::string& carpeta)>& propuesta,
                                           const std::string& texto);

}  // namespace brl
