# Fails when a source includes a header of a layer above its own, or a back-end source includes
# a Qt header. Run by CTest: cmake -DROOT=<source dir> -P CheckLayers.cmake
#
# Layers, lowest first: backend/utils, backend/models, backend/config, the converter contract
# (backend/converters/*.h except Registration), one folder per converter category (which do not
# include one another, except that video builds on audio's FFmpeg helpers),
# backend/converters/Registration, backend/services; cli/ and shell/ are two front ends over the
# services that never include each other.

set(lower_than_config "backend/utils/;backend/models/")
set(lower_than_contract "backend/utils/;backend/models/;backend/config/")
set(contract_headers "backend/converters/Converter.h;backend/converters/Registry.h")

function(allowed_prefixes file out)
  if(file MATCHES "^backend/utils/")
    set(allowed "backend/utils/")
  elseif(file MATCHES "^backend/models/")
    set(allowed ${lower_than_config})
  elseif(file MATCHES "^backend/config/")
    set(allowed ${lower_than_contract})
  elseif(file MATCHES "^backend/converters/Registration\\.")
    set(allowed ${lower_than_contract} "backend/converters/")
  elseif(file MATCHES "^backend/converters/([a-z]+)/")
    set(allowed ${lower_than_contract} ${contract_headers} "backend/converters/${CMAKE_MATCH_1}/")
    if(CMAKE_MATCH_1 STREQUAL "video")
      list(APPEND allowed "backend/converters/audio/")
    endif()
  elseif(file MATCHES "^backend/converters/")
    set(allowed ${lower_than_contract} ${contract_headers})
  elseif(file MATCHES "^backend/services/")
    set(allowed "backend/")
  elseif(file MATCHES "^cli/")
    set(allowed "backend/" "cli/")
  elseif(file MATCHES "^shell/")
    set(allowed "backend/" "shell/")
  else()
    set(allowed "")
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/backend/*.h ${ROOT}/backend/*.cpp ${ROOT}/cli/*.h ${ROOT}/cli/*.cpp
  ${ROOT}/shell/*.h ${ROOT}/shell/*.cpp)
set(violations "")
foreach(file IN LISTS sources)
  allowed_prefixes(${file} allowed)
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*\"((backend|cli|shell)/[^\"]+)\"")
      set(target ${CMAKE_MATCH_1})
      set(ok FALSE)
      foreach(prefix IN LISTS allowed)
        string(FIND "${target}" "${prefix}" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        list(APPEND violations "${file} includes ${target}")
      endif()
    elseif(file MATCHES "^backend/" AND line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]+)")
      list(APPEND violations "${file} includes the Qt header ${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()

list(LENGTH sources count)
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the layering:\n  ${text}")
endif()
message(STATUS "${count} sources follow the layering")
