# Turns text files into a C++ source of byte arrays, so that a program carries
# them without hand-escaped string literals. Run at build time:
#
#   cmake -DOUTPUT=Out.cpp -DNAMESPACE=Ns -DFILES="NAME=path;NAME=path" -P ZOLTEmbed.cmake
#
# Each file gives `extern const unsigned char NAME[]` (its bytes and a NUL)
# and `extern const size_t NAME_SIZE` (without the NUL) in namespace NAMESPACE.
if(NOT OUTPUT OR NOT NAMESPACE OR NOT FILES)
  message(FATAL_ERROR "ZOLTEmbed.cmake needs OUTPUT, NAMESPACE and FILES")
endif()
set(text "// Generated at build time by cmake/ZOLTEmbed.cmake; edit the files it names.\n")
string(APPEND text "#include <cstddef>\n\nnamespace ${NAMESPACE} {\n")
foreach(entry IN LISTS FILES)
  string(FIND "${entry}" "=" equals)
  string(SUBSTRING "${entry}" 0 ${equals} name)
  math(EXPR start "${equals} + 1")
  string(SUBSTRING "${entry}" ${start} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x..," 20 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  get_filename_component(file "${path}" NAME)
  string(APPEND text "\n// ${file}\nextern const unsigned char ${name}[] = {\n    ${bytes}0x00};\n")
  string(APPEND text "extern const size_t ${name}_SIZE = ${size};\n")
endforeach()
string(APPEND text "\n} // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${text}")
