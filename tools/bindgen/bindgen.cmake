# brl_bindgen(<out-var> <out-dir> <table>...)
# Generates <Unit>.h and <Unit>.cpp into <out-dir> for each binding table
# (<Unit>.binding) at build time and returns the generated files in <out-var>.
include_guard(GLOBAL)
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(BRL_BINDGEN_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(BRL_BINDGEN ${CMAKE_CURRENT_LIST_DIR}/bindgen.py CACHE INTERNAL "")

function(brl_bindgen out_var out_dir)
  set(_outs)
  foreach(_table ${ARGN})
    get_filename_component(_unit ${_table} NAME_WE)
    set(_h ${out_dir}/${_unit}.h)
    set(_c ${out_dir}/${_unit}.cpp)
    add_custom_command(
      OUTPUT ${_h} ${_c}
      COMMAND ${BRL_BINDGEN_PYTHON} ${BRL_BINDGEN} ${_table} ${out_dir}
      DEPENDS ${_table} ${BRL_BINDGEN}
      COMMENT "bindgen ${_unit}"
      VERBATIM)
    list(APPEND _outs ${_h} ${_c})
  endforeach()
  set(${out_var} ${_outs} PARENT_SCOPE)
endfunction()
