// The request context: the routines that turn a request's names into connection
// data, database paths and reader settings.
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/rest/RestModuleBrl.h"

namespace brl {

TbrlPoolConexiones& TRestModuleForm::PoolConexiones() {
    // Created with the first module instance and kept until the process ends, since
    // background work may take connections after every instance is gone.
    static TbrlPoolConexiones* pool = new TbrlPoolConexiones();
    return *pool;
}

}  // namespace brl
