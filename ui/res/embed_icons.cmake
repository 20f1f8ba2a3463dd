# Writes OUTPUT, a C++ source that holds the PNG files in INPUTS (named uplinker-<size>.png)
# as byte arrays, listed as kAppIconImages (see app_icon.h).
# Usage: cmake -DOUTPUT=file.cc -DINPUTS="a.png|b.png" -P embed_icons.cmake
set(arrays "")
set(entries "")
set(index 0)
string(REPLACE "|" ";" INPUTS "${INPUTS}")
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME_WE)
  string(REGEX REPLACE "^.*-([0-9]+)$" "\\1" size "${name}")
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR length "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
       bytes "${bytes}")
  string(APPEND arrays "const unsigned char kImage${index}[] = {\n    ${bytes}\n};\n")
  string(APPEND entries "    {${size}, kImage${index}, ${length}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}"
  "// Generated from ui/res/icons by ui/res/embed_icons.cmake; do not edit.\n"
  "#include \"ui/res/app_icon.h\"\n\nnamespace {\n\n${arrays}\n}  // namespace\n\n"
  "extern const AppIconImage kAppIconImages[] = {\n${entries}};\n"
  "extern const std::size_t kAppIconImageCount = ${index};\n")
