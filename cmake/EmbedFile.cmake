# Writes a C++ source holding a file's bytes, for data built into the synth.
# usage: cmake -DINPUT=file -DOUTPUT=out.cpp -DNAMESPACE=ns -DNAME=name -P EmbedFile.cmake
# The source defines ns::name (the bytes, followed by a zero) and ns::nameSize.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new" "// Made by cmake/EmbedFile.cmake from ${INPUT}; do not edit.\n"
    "namespace ${NAMESPACE}\n{\n    extern const char ${NAME}[];\n    extern const int ${NAME}Size;\n"
    "    const char ${NAME}[] = {\n${bytes}0 };\n    const int ${NAME}Size = ${size};\n}\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
