# cmake -DOUT=file.cpp -DNAMES="a;b" -DFILES="x.js;y.js" -P embed_text.cmake
# Writes the files' bytes as NUL-terminated char arrays solmarek::<name>, so sources stay real files.
set(body "// Generated from ${FILES}; edit those files instead.\nnamespace solmarek {\n")
foreach(name file IN ZIP_LISTS NAMES FILES)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "extern const char ${name}[];\nconst char ${name}[] = {${bytes} 0};\n")
endforeach()
string(APPEND body "}  // namespace solmarek\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
