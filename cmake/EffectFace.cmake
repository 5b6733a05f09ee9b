# How a face around the module is put together: a program or library of its
# own (the frei0r filter, the web page's WebAssembly) that carries the
# module's own objects, compiled once for the module, and the linked form of
# the embedded host, which drives them through the entry point. A face
# converts pixels at its edges and computes nothing of the look itself.
#
# add_effect_face(<target> BEHAVIOUR windows|macos SOURCES <src>...
#                 EXPORTS <symbol>... OUTPUT_NAME <name>
#                 OUTPUT_DIRECTORY <dir> [LIBRARIES <lib>...])
#   The face in one platform behaviour: the face's own sources, the parts of
#   the module velmora_module_<behaviour> records (or, where no module file
#   is built, the same list), minihost's linked form and the pinned maths,
#   hidden visibility, and only the EXPORTS seen from outside. On ELF it is a
#   shared library linked with a version script made from EXPORTS (patterns
#   such as f0r_* allowed), -z defs and a link map; under Emscripten it is a
#   standalone .wasm exporting exactly the EXPORTS, no entry point. Sets
#   VELMORA_FILE to the built file.
#
# add_effect_face_archive(<target> <archive target> PACKAGE <name> NOTE <template>
#                         [COMPILED_IN <component>...] [FILES <src> <name>...]
#                         [DEPENDS <dep>...])
#   The face's release archive, dist/<name>.zip, packed by <archive target>
#   with everything else: the install note made from
#   <template>, LICENSE.txt, THIRD-PARTY-NOTICES.txt written from what the
#   face's link took in, the face's file and the FILES given (each a source
#   path and its name inside the archive's folder). Sets VELMORA_PACKAGE and
#   VELMORA_NOTICES on <target>.

# The module's parts in a behaviour, in the order of the flow: the same list
# add_effect_module() links (cmake/EffectModule.cmake).
function(velmora_module_parts out behaviour)
  if(TARGET velmora_module_${behaviour})
    get_target_property(parts velmora_module_${behaviour} VELMORA_PARTS)
  else()
    set(parts velmora_host_${behaviour} velmora_render_${behaviour} velmora_sdk)
  endif()
  set(${out} ${parts} PARENT_SCOPE)
endfunction()

function(add_effect_face target)
  cmake_parse_arguments(ARG "" "BEHAVIOUR;OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;EXPORTS;LIBRARIES" ${ARGN})
  velmora_module_parts(parts ${ARG_BEHAVIOUR})
  list(TRANSFORM parts PREPEND "$<TARGET_OBJECTS:")
  list(TRANSFORM parts APPEND ">")
  if(EMSCRIPTEN)
    add_executable(${target} ${ARG_SOURCES} ${parts})
    set(suffix .wasm)
  else()
    add_library(${target} MODULE ${ARG_SOURCES} ${parts})
    set(suffix .so)
  endif()
  target_include_directories(${target} PRIVATE ${VELMORA_GENERATED_DIR})
  # The module's objects call the pinned maths; only their link is needed,
  # not its headers.
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} minihost_linked velmora_effect_info
                        $<LINK_ONLY:velmora_fpmath> velmora_fp_flags)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    PREFIX ""
    SUFFIX ${suffix}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  set_property(TARGET ${target} PROPERTY VELMORA_FILE ${ARG_OUTPUT_DIRECTORY}/${ARG_OUTPUT_NAME}${suffix})
  set_property(TARGET ${target} PROPERTY VELMORA_BEHAVIOUR ${ARG_BEHAVIOUR})
  if(EMSCRIPTEN)
    # A module of its own, loaded by the page's few lines rather than by
    # Emscripten's generated loader; memory grows with the frame.
    list(TRANSFORM ARG_EXPORTS PREPEND "_")
    list(JOIN ARG_EXPORTS "," exports)
    target_link_options(${target} PRIVATE -sSTANDALONE_WASM --no-entry -sALLOW_MEMORY_GROWTH=1
                        "-sEXPORTED_FUNCTIONS=${exports}")
  else()
    # Only the EXPORTS are seen from outside; the effect's entry point, the
    # host and the runtime's template instances stay inside.
    list(JOIN ARG_EXPORTS "; " exports)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global: ${exports};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script} -Wl,-z,defs)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    velmora_link_map(${target})
  endif()
endfunction()

function(add_effect_face_archive target archive)
  cmake_parse_arguments(ARG "" "PACKAGE;NOTE" "COMPILED_IN;FILES;DEPENDS" ${ARGN})
  get_target_property(file ${target} VELMORA_FILE)
  get_filename_component(file_name ${file} NAME)
  set(notices ${VELMORA_NOTICES_DIR}/${file_name}/THIRD-PARTY-NOTICES.txt)
  if(EMSCRIPTEN)
    # A WebAssembly file loads nothing; what its link takes in beside the
    # project's own code is Emscripten's runtime, named as compiled in.
    velmora_notices(${target} ARTEFACT ${file_name} OUT ${notices} COMPILED_IN ${ARG_COMPILED_IN})
  else()
    get_target_property(map ${target} VELMORA_LINK_MAP)
    if(CMAKE_CROSSCOMPILING)
      set(loads ELF ${file})  # the names it needs; ldd runs natively only
    else()
      set(loads LDD ${file})
    endif()
    velmora_notices(${target} ARTEFACT ${file_name} OUT ${notices} MAPS ${map} ${loads}
                    COMPILED_IN ${ARG_COMPILED_IN})
  endif()
  set(package ${ARG_PACKAGE})
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/package)
  set(VELMORA_PKG_FILE ${file_name})
  velmora_install_note(${ARG_NOTE} ${stage}/INSTALL.txt)
  velmora_release_licence(${stage}/LICENSE.txt)
  set(entries ${stage}/INSTALL.txt ${package}/INSTALL.txt ${stage}/LICENSE.txt ${package}/LICENSE.txt
              ${notices} ${package}/THIRD-PARTY-NOTICES.txt ${file} ${package}/${file_name})
  set(depends ${target} ${file} ${stage}/INSTALL.txt ${stage}/LICENSE.txt ${notices} ${target}_notices)
  set(files ${ARG_FILES})
  while(files)
    list(POP_FRONT files source name)
    list(APPEND entries ${source} ${package}/${name})
    list(APPEND depends ${source})
  endwhile()
  set(zip ${CMAKE_BINARY_DIR}/dist/${package}.zip)
  velmora_package_zip(${archive} ${zip} ${entries}
    DEPENDS ${depends} ${ARG_DEPENDS}
    COMMENT "Packing ${package}.zip")
  set_property(TARGET ${target} PROPERTY VELMORA_PACKAGE ${zip})
endfunction()
