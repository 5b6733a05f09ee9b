# The Windows release archive: ZYR_Velmora_Ashgrade-<version>-win64.zip,
# holding the .aex, a short install note, the project's licence and the
# module's third-party notices, in a folder of the same name.
#
# velmora_windows_package(<module target>) adds the target
# velmora_package_windows, built with everything else. The note's names and
# category are read from resources/effect.json, the description the
# registration resource is generated from, so the note says what the host
# will show. The archive is written by cmake/package_zip.py, so that the
# same module and note give the same bytes (fixed times, order and modes).

function(velmora_windows_package target)
  get_target_property(file ${target} VELMORA_FILE)
  get_filename_component(file_name ${file} NAME)
  set(VELMORA_PKG_FILE ${file_name})

  get_target_property(module_name ${target} OUTPUT_NAME)
  set(package ${module_name}-${PROJECT_VERSION}-win64)
  set(stage ${CMAKE_BINARY_DIR}/package)
  set(note ${stage}/INSTALL.txt)
  set(zip ${CMAKE_BINARY_DIR}/${package}.zip)
  velmora_install_note(${CMAKE_SOURCE_DIR}/packaging/INSTALL_windows.txt.in ${note} NEWLINE_STYLE CRLF)
  set(licence ${stage}/LICENSE.txt)
  velmora_release_licence(${licence} NEWLINE_STYLE CRLF)
  get_target_property(notices ${target} VELMORA_NOTICES)

  velmora_package_zip(velmora_package_windows ${zip}
    ${note} ${package}/INSTALL.txt ${licence} ${package}/LICENSE.txt
    ${notices} ${package}/THIRD-PARTY-NOTICES.txt ${file} ${package}/${file_name}
    DEPENDS ${target} ${file} ${note} ${licence} ${notices} ${target}_notices
    COMMENT "Packing ${package}.zip")
  set_property(TARGET ${target} PROPERTY VELMORA_PACKAGE ${zip})
endfunction()
