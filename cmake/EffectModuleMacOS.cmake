# The macOS form of the plug-in module: ZYR_Velmora_Ashgrade_Mac.plugin.
#
# velmora_macos_module(<target>) turns the module target made by
# add_effect_module() into the deliverable bundle, in ${VELMORA_MODULE_DIR}:
#
#   <name>.plugin/Contents/Info.plist              generated (resources/generate.py plist)
#   <name>.plugin/Contents/PkgInfo                 generated, "eFKTFXTC"
#   <name>.plugin/Contents/MacOS/<name>            the Mach-O x86-64 bundle (MH_BUNDLE)
#   <name>.plugin/Contents/Resources/<name>.rsrc   the "PiPL" 16000 resource, in the
#                                                  classic resource-map format
#
# The binary exports EntryPointFunc alone and loads three libraries, named by
# text stubs: libSystem (the stand-in SDK's), the system's C++ runtime
# /usr/lib/libc++.1.dylib and the CoreServices framework (cmake/macos/, the
# project's own, listing only what the module imports from them).
#
# It also packages the bundle with an install note as
# <name>-<version>-macos-x86_64.zip in ${CMAKE_BINARY_DIR}/dist.
# The checks of all this live in tests/macos.

function(velmora_macos_module target)
  set(src ${CMAKE_SOURCE_DIR})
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

  # CMake makes a MODULE on Darwin with -bundle; the bundle tree is laid out
  # here rather than through CMake's BUNDLE property, so that every file in
  # it comes from the one description.
  set_target_properties(${target} PROPERTIES
    SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${contents}/MacOS)

  set(plist ${contents}/Info.plist)
  set(pkginfo ${contents}/PkgInfo)
  set(rsrc ${contents}/Resources/${name}.rsrc)
  set(gen ${Python3_EXECUTABLE} ${VELMORA_GENERATOR})
  add_custom_command(OUTPUT ${plist} ${pkginfo} ${rsrc}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/Resources
    COMMAND ${gen} plist ${plist} --executable ${name} --minimum-system ${CMAKE_OSX_DEPLOYMENT_TARGET}
    COMMAND ${gen} pkginfo ${pkginfo}
    COMMAND ${gen} rsrc ${rsrc}
    DEPENDS ${VELMORA_DESCRIPTION} ${VELMORA_GENERATOR}
    COMMENT "Generating the bundle files of ${name}.plugin" VERBATIM)
  # Sources without a language: built with the target, not compiled.
  target_sources(${target} PRIVATE ${plist} ${pkginfo} ${rsrc})

  set_property(TARGET ${target} PROPERTY VELMORA_FILE ${contents}/MacOS/${name})
  set_property(TARGET ${target} PROPERTY VELMORA_BUNDLE ${bundle})

  # The distributable archive: the bundle (modes kept) and the install note.
  set(zip ${CMAKE_BINARY_DIR}/dist/${name}-${PROJECT_VERSION}-macos-x86_64.zip)
  set(note ${src}/packaging/macos/INSTALL.txt)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${Python3_EXECUTABLE} ${src}/scripts/package_zip.py ${zip}
            ${bundle} ${name}.plugin ${note} INSTALL.txt
    DEPENDS ${target} ${plist} ${pkginfo} ${rsrc} ${note} ${src}/scripts/package_zip.py
    COMMENT "Packaging ${name}-${PROJECT_VERSION}-macos-x86_64.zip" VERBATIM)
  add_custom_target(${target}_package ALL DEPENDS ${zip})
  set_property(TARGET ${target} PROPERTY VELMORA_PACKAGE ${zip})
endfunction()
