# Packs the built page (DIST) into a Qt resource source (OUT) under the ":/ui" prefix.
# Run as: cmake -DDIST=... -DRCC=... -DOUT=... -P EmbedFrontend.cmake
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
if(NOT files)
  message(FATAL_ERROR "No built page in ${DIST}: the front-end build did not run")
endif()
list(SORT files)
set(qrc "<RCC>\n  <qresource prefix=\"/ui\">\n")
foreach(f IN LISTS files)
  string(APPEND qrc "    <file alias=\"${f}\">${DIST}/${f}</file>\n")
endforeach()
string(APPEND qrc "  </qresource>\n</RCC>\n")
get_filename_component(out_dir "${OUT}" DIRECTORY)
file(WRITE "${out_dir}/frontend.qrc" "${qrc}")
execute_process(COMMAND "${RCC}" --name frontend "${out_dir}/frontend.qrc" -o "${OUT}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "rcc failed")
endif()
