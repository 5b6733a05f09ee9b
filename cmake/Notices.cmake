# The THIRD-PARTY-NOTICES of each shipped file, written by the build from
# what the file's link really took in (cmake/notices.py). The catalogue of
# components and licences is licenses/components.json; the licence texts
# come from licenses/ and from Debian's copyright files of the packages that
# installed what was linked.
#
# velmora_link_map(<target>)
#   GNU ld (mingw-w64 and Linux) writes a link map of <target> beside the
#   build's notices: <build>/notices/<output file name>.map.
# velmora_link_trace(<target> <trace file>)
#   ld64.lld (the macOS slices) writes the names of its inputs (-t), kept by
#   a link launcher in <trace file>.
# velmora_notices(<target> ARTEFACT <file name> OUT <notices file>
#                 [MAPS <map>...] [TRACES <trace>...] [ELF <file>...]
#                 [LDD <file>...] [PE <file>...] [MACHO <file>...]
#                 [COMPILED_IN <component>...] [PARTS <file name>...]
#                 [CRLF] [DEPENDS <dep>...])
#   The target <target>_notices writes <notices file>, built with everything
#   else, and a test notices.<file name> checks it against the same inputs.
#   COMPILED_IN names header-only components compiled into the file (said
#   where the headers are added to its sources), the rest comes from the
#   link: MAPS and TRACES for what is linked in, ELF/LDD/PE/MACHO for the
#   libraries the file loads at run time. PARTS names the files one notice
#   covers where a shipped thing is more than one file (the tool and its
#   image library). Values may be generator expressions.

set(VELMORA_NOTICES_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/notices.py)
set(VELMORA_NOTICES_CATALOGUE ${CMAKE_SOURCE_DIR}/licenses/components.json)
set(VELMORA_NOTICES_DIR ${CMAKE_BINARY_DIR}/notices)

function(velmora_link_map target)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(map ${VELMORA_NOTICES_DIR}/${name}.map)
  file(MAKE_DIRECTORY ${VELMORA_NOTICES_DIR})
  target_link_options(${target} PRIVATE -Wl,-Map=${map})
  set_property(TARGET ${target} PROPERTY VELMORA_LINK_MAP ${map})
endfunction()

function(velmora_link_trace target trace)
  target_link_options(${target} PRIVATE -Wl,-t)
  set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK
               "${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/link_trace.py ${trace} --")
endfunction()

function(velmora_notices target)
  cmake_parse_arguments(ARG "CRLF" "ARTEFACT;OUT" "PARTS;MAPS;TRACES;ELF;LDD;PE;MACHO;COMPILED_IN;DEPENDS" ${ARGN})
  set(inputs --catalogue ${VELMORA_NOTICES_CATALOGUE} --build-dir ${CMAKE_BINARY_DIR})
  foreach(kind PARTS MAPS TRACES ELF LDD PE MACHO COMPILED_IN)
    string(TOLOWER ${kind} opt)
    string(REGEX REPLACE "s$" "" opt ${opt})
    string(REPLACE "_" "-" opt ${opt})
    if(opt STREQUAL "map")
      set(opt gnu-map)
    endif()
    foreach(value IN LISTS ARG_${kind})
      list(APPEND inputs --${opt} ${value})
    endforeach()
  endforeach()
  # The tools that read the shipped files, whatever the build's platform.
  find_program(VELMORA_READELF NAMES readelf REQUIRED)
  if(ARG_PE)
    find_program(VELMORA_PE_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
    list(APPEND inputs --tool objdump=${VELMORA_PE_OBJDUMP})
  endif()
  if(ARG_MACHO)
    find_program(VELMORA_MACHO_OBJDUMP NAMES llvm-objdump-14 REQUIRED)
    list(APPEND inputs --tool llvm-objdump=${VELMORA_MACHO_OBJDUMP})
  endif()
  list(APPEND inputs --tool readelf=${VELMORA_READELF})
  set(crlf)
  if(ARG_CRLF)
    set(crlf --crlf)
  endif()
  # The inputs, one a line, read by the writer and by the test alike.
  set(args_file ${ARG_OUT}.inputs)
  list(JOIN inputs "\n" lines)
  file(GENERATE OUTPUT ${args_file} CONTENT "${lines}\n")
  add_custom_command(OUTPUT ${ARG_OUT}
    COMMAND ${Python3_EXECUTABLE} ${VELMORA_NOTICES_SCRIPT} write ${ARG_OUT} --artefact ${ARG_ARTEFACT}
            --version ${PROJECT_VERSION} ${crlf} @${args_file}
    DEPENDS ${target} ${ARG_DEPENDS} ${args_file} ${VELMORA_NOTICES_SCRIPT} ${VELMORA_NOTICES_CATALOGUE}
            ${CMAKE_SOURCE_DIR}/licenses/Apache-2.0-WITH-LLVM-exception.txt
    COMMENT "Writing the third-party notices of ${ARG_ARTEFACT}" VERBATIM)
  add_custom_target(${target}_notices ALL DEPENDS ${ARG_OUT})
  set_property(TARGET ${target} PROPERTY VELMORA_NOTICES ${ARG_OUT})
  set_property(GLOBAL APPEND PROPERTY VELMORA_NOTICES_CHECKS "${ARG_ARTEFACT}|${ARG_OUT}|${args_file}")
endfunction()

# velmora_notices_tests(): one test per notice this build writes, that the
# notice names everything the file's link and run-time libraries give.
function(velmora_notices_tests)
  get_property(checks GLOBAL PROPERTY VELMORA_NOTICES_CHECKS)
  foreach(check IN LISTS checks)
    string(REPLACE "|" ";" fields "${check}")
    list(POP_FRONT fields artefact out args_file)
    add_test(NAME notices.${artefact}
             COMMAND ${Python3_EXECUTABLE} ${VELMORA_NOTICES_SCRIPT} check ${out} @${args_file})
  endforeach()
endfunction()
