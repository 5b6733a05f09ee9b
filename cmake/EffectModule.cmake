# How the plug-in module is put together and packaged, and what differs
# between its forms: the library kind, name and suffix, hidden visibility
# with the single exported symbol, and (in the cross-builds) the platform's
# resource and packaging. The rooms (host/, render/, sdk/, colour/,
# common/, resources/) list their own sources, each as a library; a module
# form is made of their objects.

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(VELMORA_BEHAVIOURS windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  set(VELMORA_BEHAVIOURS macos)
else()
  # The Linux development build follows both deliverables' platform rules.
  set(VELMORA_BEHAVIOURS windows macos)
endif()

# The deliverables' names; the Linux development forms carry the same ones.
set(VELMORA_MODULE_NAME_windows ZYR_Velmora_Ashgrade)
set(VELMORA_MODULE_NAME_macos ZYR_Velmora_Ashgrade_Mac)

set(VELMORA_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)

include(Notices)   # the third-party notices of each shipped file

# velmora_release_licence(<out> [NEWLINE_STYLE CRLF]): the project's LICENSE
# as an archive carries it, LICENSE.txt beside the notices.
function(velmora_release_licence out)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${out} @ONLY ${ARGN})
endfunction()

# velmora_module_part(<target>): a library whose objects go into the module
# forms (the host binding, the render passes, the suite handler, the
# resource): compiled as the module's own code is, position-independent,
# with hidden visibility and the bit-exact arithmetic flags.
function(velmora_module_part target)
  target_link_libraries(${target} PRIVATE velmora_fp_flags)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY VELMORA_MODULE_PARTS ${target})
endfunction()

# velmora_install_note(<template> <output> [configure_file options]): an
# install note that names the effect as the host will show it, read from the
# description: @VELMORA_PKG_TITLE@, _NAME@, _CATEGORY@, _COPYRIGHT@ and
# _VERSION@, beside whatever the caller has set (the file's name, say).
function(velmora_install_note template out)
  file(READ ${VELMORA_DESCRIPTION} description)
  foreach(key title name category copyright)
    string(TOUPPER ${key} var)
    string(JSON VELMORA_PKG_${var} GET "${description}" ${key})
  endforeach()
  set(VELMORA_PKG_VERSION ${PROJECT_VERSION})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORA_DESCRIPTION})
  configure_file(${template} ${out} @ONLY ${ARGN})
endfunction()

# velmora_source_date(<var>): <var> set to the build's source-date stamp
# (the commit's time, or SOURCE_DATE_EPOCH), a file that the target
# velmora_source_date writes at every build but changes only with that
# date: a new commit moves it while the packed files may stay the same, and
# an archive must then be made again. A target whose command reads the
# stamp depends on the file and on the target both.
function(velmora_source_date var)
  set(stamp ${CMAKE_BINARY_DIR}/source-date.txt)
  if(NOT TARGET velmora_source_date)
    add_custom_target(velmora_source_date
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/package_zip.py --stamp ${stamp}
      BYPRODUCTS ${stamp} VERBATIM)
  endif()
  set(${var} ${stamp} PARENT_SCOPE)
endfunction()

# velmora_package_zip(<target> <zip> <SOURCE NAME>... DEPENDS <deps>...
#                     COMMENT <text>): the target <target>, built with
# everything else, packs a release archive with cmake/package_zip.py. Every
# entry carries the source date (velmora_source_date).
function(velmora_package_zip target zip)
  cmake_parse_arguments(ARG "" "COMMENT" "DEPENDS" ${ARGN})
  set(packer ${CMAKE_SOURCE_DIR}/cmake/package_zip.py)
  velmora_source_date(stamp)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${Python3_EXECUTABLE} ${packer} --date-from ${stamp} ${zip} ${ARG_UNPARSED_ARGUMENTS}
    DEPENDS ${ARG_DEPENDS} ${stamp} ${packer}
    COMMENT "${ARG_COMMENT}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${zip})
  add_dependencies(${target} velmora_source_date)
endfunction()

# velmora_package_tar(<target> <tar.gz> <folder> <name> PREPARE <command>...
#                     DEPENDS <deps>... COMMENT <text>): the target <target>,
# built with everything else, runs the PREPARE command (more may follow,
# each after COMMAND) to fill <folder>, then packs <folder> under the
# top-level name <name> with cmake/package_tar.py: sorted entries, fixed
# modes and owners, and the same source date as the zip archives.
function(velmora_package_tar target tar folder name)
  cmake_parse_arguments(ARG "" "COMMENT" "DEPENDS;PREPARE" ${ARGN})
  set(packer ${CMAKE_SOURCE_DIR}/cmake/package_tar.py)
  velmora_source_date(stamp)
  add_custom_command(OUTPUT ${tar}
    COMMAND ${ARG_PREPARE}
    COMMAND ${Python3_EXECUTABLE} ${packer} --date-from ${stamp} ${tar} ${folder} ${name}
    DEPENDS ${ARG_DEPENDS} ${stamp} ${packer} ${CMAKE_SOURCE_DIR}/cmake/package_zip.py
    COMMENT "${ARG_COMMENT}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${tar})
  add_dependencies(${target} velmora_source_date)
endfunction()

# add_effect_module(<target> BEHAVIOUR windows|macos OUTPUT_NAME <name>)
#
# The plug-in module in one platform behaviour: the host binding, the render
# passes and the colour utilities, exporting EntryPointFunc and nothing else.
function(add_effect_module target)
  cmake_parse_arguments(ARG "" "BEHAVIOUR;OUTPUT_NAME" "" ${ARGN})
  set(src ${CMAKE_SOURCE_DIR})
  set(b ${ARG_BEHAVIOUR})
  # The rooms' objects, in the order of the flow: the host binding, the
  # render passes, the host interface's suite handler. Other faces of the
  # same code (the frei0r filter) link these parts too, read from the
  # module's VELMORA_PARTS property.
  set(parts velmora_host_${b} velmora_render_${b} velmora_sdk)
  set(objects ${parts})
  list(TRANSFORM objects PREPEND "$<TARGET_OBJECTS:")
  list(TRANSFORM objects APPEND ">")
  # The colour utilities' choice of kernels that goes by the build alone
  # (colour/CMakeLists.txt), ahead of the library's own.
  add_library(${target} MODULE ${objects} $<TARGET_OBJECTS:velmora_kernel_choice_module>)
  set_property(TARGET ${target} PROPERTY VELMORA_PARTS ${parts})
  # The colour utilities are part of the deliverable although the commands
  # call none of them: link the whole archive so that they are carried.
  target_link_libraries(${target} PRIVATE velmora_fp_flags velmora_fpmath
                        "$<LINK_LIBRARY:WHOLE_ARCHIVE,velmora_colour_${b}>")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${VELMORA_MODULE_DIR})
  set_property(TARGET ${target} PROPERTY VELMORA_BEHAVIOUR ${ARG_BEHAVIOUR})

  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    include(EffectModuleWindows)
    velmora_windows_module(${target})
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
    include(EffectModuleMacOS)
    velmora_macos_module(${target})
  else()
    # Linux development form: a shared library carrying the Windows resource
    # bytes in a section of its own, with a version script so that template
    # instances and runtime symbols stay local.
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:velmora_resources>)
    set_target_properties(${target} PROPERTIES SUFFIX ".so")
    set_property(TARGET ${target} PROPERTY VELMORA_FILE ${VELMORA_MODULE_DIR}/${ARG_OUTPUT_NAME}.so)
    target_link_options(${target} PRIVATE -Wl,--version-script=${src}/cmake/exports.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${src}/cmake/exports.map)
  endif()
endfunction()
