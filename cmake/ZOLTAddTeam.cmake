# zolt_add_team(TARGET SOURCE...): builds a loadable team module TARGET.so
# from the sources, one of which holds the ZOLT_EXPORT_TEAM line. The module
# compiles against the team headers alone (ZOLT::team) and resolves nothing
# of the engine: the program that loads it hands it its routines. Only its
# entry is visible, and an undefined symbol is an error when it is linked,
# not when a program loads it. Play it with `ZOLT --white ./TARGET.so` or
# `zolt-match --white ./TARGET.so`.
function(zolt_add_team target)
  if(NOT ARGN)
    message(FATAL_ERROR "zolt_add_team(${target}): no source files given")
  endif()
  add_library(${target} MODULE ${ARGN})
  target_link_libraries(${target} PRIVATE ZOLT::team)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()
