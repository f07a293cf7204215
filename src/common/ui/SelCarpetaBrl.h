#pragma once
// Asks the user for a folder with the folder-browse dialog.
#include <string>

namespace brl {

class TbrlSelCarpeta {
public:
    // The dialog titled TituloVentana with TextoPregunta above the folders, opening on
    // CarpetaDefault when there is one; true and the folder in CarpetaSeleccionada when
    // one was chosen.
    static bool PreguntaCarpeta(const std::string& TituloVentana, const std::string& TextoPregunta,
                                const std::string& CarpetaDefault, std::string& CarpetaSeleccionada);
};

}  // namespace brl
