# Turns a file into a C++ source holding its bytes:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DNAME=<symbol> -P EmbedFile.cmake
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}"
  "#include <cstddef>\n#include <cstdint>\n"
  "extern const uint8_t ${NAME}[] = {${bytes}};\n"
  "extern const size_t ${NAME}Size = ${size};\n")
