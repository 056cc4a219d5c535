# Writes OUTPUT, a C++ source holding INPUT's bytes as the array SYMBOL.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
# Character literals, so bytes above 0x7f (UTF-8 text, binary data) do not narrow.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "('\\\\x[0-9a-f][0-9a-f]',){16}" "\\0\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "#include <cstddef>\nextern const char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}_size;\nconst char ${SYMBOL}[] = {\n${bytes}'\\0'};\nconst std::size_t ${SYMBOL}_size = ${size};\n")
