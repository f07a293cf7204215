#include "appsserver/config/PoolConexionesBrl.h"

namespace brl {

TbrlPoolConexiones::TbrlPoolConexiones() = default;
TbrlPoolConexiones::~TbrlPoolConexiones() = default;

}  // namespace brl
