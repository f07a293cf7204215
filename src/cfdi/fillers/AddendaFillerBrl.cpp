#include "cfdi/fillers/AddendaFillerBrl.h"

#include <stdexcept>

namespace brl {

std::unique_ptr<TbrlAddendaFiller> TbrlAddendaFillerFactory::CreateInstance(const std::string& ClaveAddenda,
                                                                            const std::string& /*Sistema*/) {
    throw std::runtime_error("Error en TbrlAddendaFillerFactory, clave de addendadesconocida: " + ClaveAddenda);
}

}  // namespace brl
