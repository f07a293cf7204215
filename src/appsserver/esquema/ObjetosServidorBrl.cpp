// The one list of the server's own database objects. A new table, column, generator,
// index or trigger of the server: a line for its script (safe to run again on a database that has
// it, as these are) and one for each object it makes. The install step ships each script
// named here (deploy/CMakeLists.txt reads the quoted "config/..." and "company/..." paths
// of this file).
#include "appsserver/esquema/ObjetosServidorBrl.h"

namespace brl {

namespace {

using T = TObjetoServidor;

TObjetoServidor Tabla(const char* n) { return {T::Tabla, n}; }
TObjetoServidor Columna(const char* t, const char* c) { return {T::Columna, c, t}; }
TObjetoServidor Generador(const char* n) { return {T::Generador, n}; }
TObjetoServidor Indice(const char* n) { return {T::Indice, n}; }
TObjetoServidor Disparador(const char* t, const char* n) { return {T::Disparador, n, t}; }

constexpr TBaseServidor Configuracion = TBaseServidor::Configuracion;
constexpr TBaseServidor Empresa = TBaseServidor::Empresa;

}  // namespace

const std::vector<TScriptServidor>& ScriptsServidor() {
    static const std::vector<TScriptServidor> scripts = {
        {Configuracion, "config/50-trabajos-olvindra.sql",
         {Generador("GEN_TRABAJOS_OLVINDRA"), Tabla("TRABAJOS_OLVINDRA"), Indice("IX_TRABAJOS_OLVINDRA_PROP")}},
        {Configuracion, "config/51-trabajos-olvindra-entrega.sql",
         {Columna("TRABAJOS_OLVINDRA", "ENTREGA_INCIERTA"), Columna("TRABAJOS_OLVINDRA", "ENTREGAS_POSIBLES")}},
        {Empresa, "company/99-tomas-identificaciones.sql",
         {Tabla("IDENTIFICACIONES_TOMADAS"), Indice("IDX_IDENTIFICACIONES_TOMA")}},
        {Empresa, "company/99-claves-dispositivos.sql",
         {Tabla("CLAVES_DISPOSITIVOS_ASIST"), Columna("CLAVES_DISPOSITIVOS_ASIST", "RESUMEN_CLAVE"),
          Columna("CLAVES_DISPOSITIVOS_ASIST", "DIRECCION_REGISTRO"), Columna("CLAVES_DISPOSITIVOS_ASIST", "FECHA_REGISTRO"),
          Columna("CLAVES_DISPOSITIVOS_ASIST", "DISPOSITIVO_ID"),
          Disparador("DISPOSITIVOS_CONTROL_ASIST", "DISPOSITIVOS_CA_CLAVES")}},
        {Empresa, "company/99-verificacion-cuentas.sql",
         {Tabla("CODIGOS_FALLIDOS_CUENTAS"), Columna("CODIGOS_FALLIDOS_CUENTAS", "FALLIDOS_CONOCIDAS"),
          Tabla("CODIGOS_EMITIDOS_CUENTAS"), Indice("IDX_CODIGOS_EMITIDOS_CUENTAS"), Tabla("DIRECCIONES_CONOCIDAS"),
          Tabla("CODIGOS_OTRAS_DIRECCIONES")}},
    };
    return scripts;
}

std::string TObjetoServidor::Descripcion() const {
    switch (Tipo) {
        case Tabla: return "la tabla " + Nombre;
        case Columna: return "la columna " + TablaColumna + "." + Nombre;
        case Generador: return "el generador " + Nombre;
        case Indice: return "el índice " + Nombre;
        case Disparador: return "el disparador " + Nombre;
    }
    return Nombre;
}

}  // namespace brl
