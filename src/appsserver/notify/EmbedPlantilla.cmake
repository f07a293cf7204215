# cmake -DENTRADA=<file> -DSALIDA=<file.cpp> -P EmbedPlantilla.cmake
# Writes the bytes of ENTRADA as the array brl::kPlantillaRecurso.
file(READ ${ENTRADA} _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _bytes "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _arr "${_hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" _arr "${_arr}")
file(WRITE ${SALIDA} "// Generated from Plantilla.html.\n#include <cstddef>\n\nnamespace brl {\n"
  "extern const unsigned char kPlantillaRecurso[] = {\n${_arr}\n};\n"
  "extern const std::size_t kPlantillaRecursoTam = ${_bytes};\n}  // namespace brl\n")
