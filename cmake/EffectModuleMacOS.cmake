# The macOS form of the plug-in module: ZYR_Velmora_Ashgrade_Mac.plugin.
#
# velmora_macos_module(<target>) turns the module target made by
# add_effect_module() into the deliverable bundle, in ${VELMORA_MODULE_DIR}:
#
#   <name>.plugin/Contents/Info.plist              generated (resources/generate.py plist)
#   <name>.plugin/Contents/PkgInfo                 generated, "eFKTFXTC"
#   <name>.plugin/Contents/MacOS/<name>            universal executable: an x86-64 and an
#                                                  arm64 Mach-O bundle (MH_BUNDLE) joined
#                                                  by llvm-lipo
#   <name>.plugin/Contents/Resources/<name>.rsrc   the "PiPL" 16000 resource, in the
#                                                  classic resource-map format
#
# Each slice exports EntryPointFunc alone and loads three libraries, named by
# text stubs: libSystem (the stand-in SDK's), the system's C++ runtime
# /usr/lib/libc++.1.dylib and the CoreServices framework (cmake/macos/, the
# project's own, listing only what the module imports from them).
#
# Slices. A build makes the slice of its own architecture (the toolchain's
# VELMORA_MACOS_ARCH), linked twice from the same objects:
#
#   slices/<arch>/<name>       shipped: debug information and local symbols
#                              stripped by the linker (-S -x)
#   unstripped/<arch>/<name>   the same link with both kept, for debugging
#
# Stripping happens in the link because the linker also signs: ld64.lld gives
# every arm64 output an ad-hoc code signature (macOS runs no unsigned arm64
# code) whose page hashes cover the file as written, so any later edit of the
# slice, llvm-strip included, would break it. lipo moves slices but leaves
# their bytes alone.
#
# A symbolised stack from a crash report on a Mac: the report gives the
# module's load address and the frames' addresses. On the Mac,
#   atos -arch arm64 -o unstripped/arm64/<name> -l <load address> <address>...
# or here, after `dsymutil-14 unstripped/arm64/<name>` (which gathers the
# debug information from the objects into <name>.dSYM beside it),
#   llvm-symbolizer-14 --obj=unstripped/arm64/<name> <address - load address>
# (a bundle's text starts at address 0). Only the build whose slices went into
# the shipped executable can symbolise it: the objects must be its own.
#
# The build for x86-64 (preset `macos`) is the one that makes the bundle. It
# builds the arm64 slice through ExternalProject in <build>/arm64, a build of
# this same project with cmake/toolchains/macos-arm64.cmake and
# VELMORA_MACOS_SLICE_ONLY, which puts its slices beside this build's own.
# It also packages the bundle with an install note, the licence and the
# third-party notices (cmake/Notices.cmake) as
# <name>-<version>-macos-universal.zip in ${CMAKE_BINARY_DIR}/dist.
# The checks of all this live in tests/macos.

include(ExternalProject)

option(VELMORA_MACOS_SLICE_ONLY "Build only this architecture's slice of the macOS executable" OFF)
set(VELMORA_MACOS_SLICES "x86_64;arm64" CACHE STRING "Architectures of the macOS bundle's universal executable")
set(VELMORA_MACOS_SLICE_DIR ${CMAKE_BINARY_DIR}/slices CACHE PATH "Where the shipped slices go, one folder per architecture")
set(VELMORA_MACOS_UNSTRIPPED_DIR ${CMAKE_BINARY_DIR}/unstripped CACHE PATH "Where the unstripped slices go")

function(velmora_macos_module target)
  set(src ${CMAKE_SOURCE_DIR})
  set(arch ${VELMORA_MACOS_ARCH})
  get_target_property(name ${target} OUTPUT_NAME)
  set(bundle ${VELMORA_MODULE_DIR}/${name}.plugin)
  set(contents ${bundle}/Contents)

  # C++ runtime: the system's shared libc++, linked through the project's
  # stub rather than the driver's -lc++, so that an import the stub does not
  # list (one the oldest supported system might lack) fails the link.
  set(libcxx_stub ${src}/cmake/macos/libc++.tbd)
  set(coreservices_stub ${src}/cmake/macos/CoreServices.tbd)
  target_link_options(${target} PRIVATE
    -nostdlib++
    -Wl,-exported_symbol,_EntryPointFunc)
  # No -dead_strip: the colour utilities, which nothing in the module calls,
  # are part of the deliverable and must stay in the binary.
  target_link_libraries(${target} PRIVATE ${libcxx_stub} ${coreservices_stub})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libcxx_stub} ${coreservices_stub})

  # The unstripped link: the shipped target's objects, libraries and
  # options. Read here, after add_effect_module() has set all of them.
  set(unstripped ${target}_unstripped)
  get_target_property(objects ${target} SOURCES)
  add_library(${unstripped} MODULE ${objects})
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(options ${target} LINK_OPTIONS)
  target_link_libraries(${unstripped} PRIVATE ${libs})
  target_link_options(${unstripped} PRIVATE ${options})
  set_target_properties(${unstripped} PROPERTIES
    LINKER_LANGUAGE CXX PREFIX "" SUFFIX "" OUTPUT_NAME ${name}
    LINK_DEPENDS "${libcxx_stub};${coreservices_stub}"
    LIBRARY_OUTPUT_DIRECTORY ${VELMORA_MACOS_UNSTRIPPED_DIR}/${arch})

  # The shipped slice: -S drops the debug map, -x every local symbol, so
  # that the symbol table holds the entry point and the imports alone.
  target_link_options(${target} PRIVATE -Wl,-S -Wl,-x)
  # The slice's link inputs, for the bundle's notices (lld's Mach-O map
  # names an archive's members without the archive: its trace names both).
  velmora_link_trace(${target} ${VELMORA_MACOS_SLICE_DIR}/${arch}.link-trace)
  set_target_properties(${target} PROPERTIES
    SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${VELMORA_MACOS_SLICE_DIR}/${arch})
  if(VELMORA_MACOS_SLICE_ONLY)
    return()
  endif()

  # The other slices, each from a build of its own architecture.
  if(NOT arch IN_LIST VELMORA_MACOS_SLICES)
    message(FATAL_ERROR "The bundle's slices (${VELMORA_MACOS_SLICES}) must include this build's own, ${arch}")
  endif()
  set(slice_files)
  set(slice_targets ${target})
  foreach(other IN LISTS VELMORA_MACOS_SLICES)
    list(APPEND slice_files ${VELMORA_MACOS_SLICE_DIR}/${other}/${name})
    if(other STREQUAL arch)
      continue()
    endif()
    ExternalProject_Add(velmora_macos_slice_${other}
      SOURCE_DIR ${src}
      BINARY_DIR ${CMAKE_BINARY_DIR}/${other}
      CMAKE_GENERATOR ${CMAKE_GENERATOR}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${src}/cmake/toolchains/macos-${other}.cmake
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DVELMORA_MACOS_SLICE_ONLY=ON
        -DVELMORA_MACOS_SLICE_DIR=${VELMORA_MACOS_SLICE_DIR}
        -DVELMORA_MACOS_UNSTRIPPED_DIR=${VELMORA_MACOS_UNSTRIPPED_DIR}
        # One stand-in SDK for both: the one this build has made already.
        -DVELMORA_MACOS_SDK=${VELMORA_MACOS_SDK}
        -DVELMORA_SDK_PYTHON=${VELMORA_SDK_PYTHON}
        -DPython3_EXECUTABLE=${Python3_EXECUTABLE}
        -DVELMORA_CLI=OFF -DVELMORA_TESTS=OFF
      BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${target} ${unstripped}
      BUILD_ALWAYS ON          # the inner build decides what is out of date
      BUILD_BYPRODUCTS ${VELMORA_MACOS_SLICE_DIR}/${other}/${name}
      INSTALL_COMMAND ""
      STEP_TARGETS build)
    list(APPEND slice_targets velmora_macos_slice_${other})
  endforeach()

  set(executable ${contents}/MacOS/${name})
  add_custom_command(OUTPUT ${executable}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/MacOS
    COMMAND ${VELMORA_LIPO} -create ${slice_files} -output ${executable}
    DEPENDS ${slice_files} ${slice_targets}
    COMMENT "Joining the slices (${VELMORA_MACOS_SLICES}) into ${name}.plugin" VERBATIM)

  set(plist ${contents}/Info.plist)
  set(pkginfo ${contents}/PkgInfo)
  set(rsrc ${contents}/Resources/${name}.rsrc)
  set(gen ${Python3_EXECUTABLE} ${VELMORA_GENERATOR})
  add_custom_command(OUTPUT ${plist} ${pkginfo} ${rsrc}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/Resources
    COMMAND ${gen} plist ${plist} --executable ${name} --minimum-system ${CMAKE_OSX_DEPLOYMENT_TARGET}
            --architectures ${VELMORA_MACOS_SLICES} --release ${PROJECT_VERSION}
    COMMAND ${gen} pkginfo ${pkginfo}
    COMMAND ${gen} rsrc ${rsrc}
    DEPENDS ${VELMORA_DESCRIPTION} ${VELMORA_GENERATOR}
    COMMENT "Generating the bundle files of ${name}.plugin" VERBATIM)
  add_custom_target(${target}_bundle ALL DEPENDS ${executable} ${plist} ${pkginfo} ${rsrc})

  set_property(TARGET ${target} PROPERTY VELMORA_FILE ${executable})
  set_property(TARGET ${target} PROPERTY VELMORA_BUNDLE ${bundle})

  # The notices of the universal executable: what each slice's link took
  # in, the libraries it loads, and the libc++ headers every C++ object of
  # it is compiled with (the library itself is the system's).
  set(traces ${VELMORA_MACOS_SLICES})
  list(TRANSFORM traces PREPEND ${VELMORA_MACOS_SLICE_DIR}/)
  list(TRANSFORM traces APPEND .link-trace)
  set(notices ${VELMORA_NOTICES_DIR}/${name}.plugin/THIRD-PARTY-NOTICES.txt)
  velmora_notices(${target} ARTEFACT ${name}.plugin OUT ${notices}
                  TRACES ${traces} MACHO ${executable} COMPILED_IN libcxx-headers
                  DEPENDS ${executable} ${slice_targets})

  # The distributable archive: the bundle (modes kept), the install note,
  # the licence and the notices.
  set(zip ${CMAKE_BINARY_DIR}/dist/${name}-${PROJECT_VERSION}-macos-universal.zip)
  set(note ${CMAKE_BINARY_DIR}/package/INSTALL.txt)
  set(licence ${CMAKE_BINARY_DIR}/package/LICENSE.txt)
  set(VELMORA_PKG_FILE ${name}.plugin)
  set(VELMORA_PKG_MACOS_MIN ${CMAKE_OSX_DEPLOYMENT_TARGET})
  velmora_install_note(${src}/packaging/INSTALL_macos.txt.in ${note})
  velmora_release_licence(${licence})
  set_property(TARGET ${target} PROPERTY VELMORA_INSTALL_NOTE ${note})
  velmora_package_zip(${target}_package ${zip}
    ${bundle} ${name}.plugin ${note} INSTALL.txt ${licence} LICENSE.txt ${notices} THIRD-PARTY-NOTICES.txt
    DEPENDS ${target}_bundle ${executable} ${plist} ${pkginfo} ${rsrc} ${note} ${licence} ${notices}
            ${target}_notices
    COMMENT "Packaging ${name}-${PROJECT_VERSION}-macos-universal.zip")
  set_property(TARGET ${target} PROPERTY VELMORA_PACKAGE ${zip})
endfunction()
