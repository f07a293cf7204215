#include "common/ui/SelCarpetaBrl.h"

#include "common/ui/ShBrowseU.h"

namespace brl {

bool TbrlSelCarpeta::PreguntaCarpeta(const std::string& TituloVentana, const std::string& TextoPregunta,
                                     const std::string& CarpetaDefault, std::string& CarpetaSeleccionada) {
    TShBrowse b;
    b.Caption = TituloVentana;
    b.UserMessage = TextoPregunta;
    if (!CarpetaDefault.empty()) b.InitFolder = CarpetaDefault;
    b.SetOptions({TShBrowseOption::sboNewDialogStyle});
    const bool r = b.Execute();
    if (r) CarpetaSeleccionada = b.Folder();
    return r;
}

}  // namespace brl
