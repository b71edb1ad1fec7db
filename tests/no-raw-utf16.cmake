# Fails when a source converts UTF-16 to a QString with Qt's own functions:
# QString::fromStdU16String and QString::fromUtf16 read a leading U+FEFF or
# U+FFFE as a byte order mark (dropped, or every unit byte-swapped), which
# corrupts text that starts with one. fromU16 keeps every unit.
file(GLOB_RECURSE sources
  ${ROOT}/app/*.cpp ${ROOT}/app/*.h ${ROOT}/core/*.cpp ${ROOT}/core/*.h ${ROOT}/qwed/*.cpp ${ROOT}/qwed/*.h
  ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h ${ROOT}/fuzz/*.cpp ${ROOT}/fuzz/*.h ${ROOT}/bench/*.cpp)
set(found "")
foreach(source ${sources})
  file(STRINGS ${source} hits REGEX "fromStdU16String *\\(|fromUtf16 *\\(")
  foreach(hit ${hits})
    string(APPEND found "\n  ${source}: ${hit}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Use fromU16 (documents/TextDocument.h) instead:${found}")
endif()
