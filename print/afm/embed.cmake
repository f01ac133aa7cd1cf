# Turns the metrics files of this folder into the program's built-in
# metrics texts (cmake -DSRC_DIR=... -DOUT=... -P embed.cmake).
#
# The texts keep every metric and every copyright line. Blank lines and the
# lines the metrics reader has no keyword for (CharacterSet, StdHW, StdVW)
# are left out, and a Comment line saying so is added to each text, as the
# terms in MustRead.html ask of a modified file.
set(fonts Times-Roman Times-Italic Times-Bold Times-BoldItalic Courier)

file(READ ${SRC_DIR}/MustRead.html terms)
string(REGEX MATCH "This file and the 14[^<]*" terms "${terms}")

set(body "// Built from the metrics files beside embed.cmake; do not edit.\n")
string(APPEND body "//\n// ${terms}\n\n#include \"print/afm_builtin.h\"\n\n")
set(index 0)
foreach(font ${fonts})
  file(READ ${SRC_DIR}/${font}.afm text)
  string(REPLACE "\r" "" text "${text}")
  string(REGEX REPLACE "\n(CharacterSet|StdHW|StdVW)[^\n]*" "" text "${text}")
  string(REGEX REPLACE "\n\n+" "\n" text "${text}")
  string(REGEX REPLACE "^(StartFontMetrics[^\n]*\n)"
         "\\1Comment Modified: blank lines and the CharacterSet, StdHW and StdVW lines removed.\n"
         text "${text}")
  string(APPEND body "static const char font${index}[] = R\"AFM(${text})AFM\";\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "\nconst char *const PRINT_BuiltinAfmText[PRINT_BUILTIN_FONT_COUNT] = {\n"
       "    font0, font1, font2, font3, font4};\n"
       "const size_t PRINT_BuiltinAfmLength[PRINT_BUILTIN_FONT_COUNT] = {\n"
       "    sizeof font0 - 1, sizeof font1 - 1, sizeof font2 - 1, sizeof font3 - 1, sizeof font4 - 1};\n")
file(WRITE ${OUT}.tmp "${body}")
configure_file(${OUT}.tmp ${OUT} COPYONLY)
file(REMOVE ${OUT}.tmp)
