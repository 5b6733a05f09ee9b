# The Windows release archive: ZYR_Velmora_Ashgrade-<version>-win64.zip,
# holding the .aex and a short install note, in a folder of the same name.
#
# velmora_windows_package(<module target>) adds the target
# velmora_package_windows, built with everything else. The note's names and
# category are read from resources/effect.json, the description the
# registration resource is generated from, so the note says what the host
# will show.

function(velmora_windows_package target)
  get_target_property(file ${target} VELMORA_FILE)
  get_filename_component(file_name ${file} NAME)
  file(READ ${VELMORA_DESCRIPTION} description)
  string(JSON VELMORA_PKG_TITLE GET "${description}" title)
  string(JSON VELMORA_PKG_NAME GET "${description}" name)
  string(JSON VELMORA_PKG_CATEGORY GET "${description}" category)
  string(JSON VELMORA_PKG_COPYRIGHT GET "${description}" copyright)
  set(VELMORA_PKG_VERSION ${PROJECT_VERSION})
  set(VELMORA_PKG_FILE ${file_name})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORA_DESCRIPTION})

  get_target_property(module_name ${target} OUTPUT_NAME)
  set(package ${module_name}-${PROJECT_VERSION}-win64)
  set(stage ${CMAKE_BINARY_DIR}/package)
  set(note ${stage}/${package}/INSTALL.txt)
  set(zip ${CMAKE_BINARY_DIR}/${package}.zip)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/INSTALL_windows.txt.in ${note} @ONLY NEWLINE_STYLE CRLF)

  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${stage}/${package}/${file_name}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${package}
    WORKING_DIRECTORY ${stage}
    DEPENDS ${target} ${file} ${note}
    COMMENT "Packing ${package}.zip" VERBATIM)
  add_custom_target(velmora_package_windows ALL DEPENDS ${zip})
  set_property(TARGET ${target} PROPERTY VELMORA_PACKAGE ${zip})
endfunction()
