# What `cmake --install` puts under the prefix, and the .deb that CPack makes of it
# (scripts/package): the programs, the manual page, the libraries with their header, CMake package
# and pkg-config file, the editors' files, the licences.
include(CMakePackageConfigHelpers)

install(TARGETS quarl-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quarl quarl_shared EXPORT quarlTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The C++ runtime that libquarl.a needs: a C++ link brings it itself, a C link (a C program's
# `target_link_libraries(prog quarl::quarl_static)`) gets it named.
target_link_libraries(quarl INTERFACE "$<INSTALL_INTERFACE:$<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++;m>>")

set(quarl_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quarl)
install(EXPORT quarlTargets NAMESPACE quarl:: DESTINATION ${quarl_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quarlConfig.cmake.in ${PROJECT_BINARY_DIR}/quarlConfig.cmake
                              INSTALL_DESTINATION ${quarl_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quarlConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quarlConfig.cmake ${PROJECT_BINARY_DIR}/quarlConfigVersion.cmake
        DESTINATION ${quarl_cmake_dir})

# pkg-config: the file is written when it is installed, with the prefix of that install
# (`cmake --install --prefix DIR`, or /usr in the .deb).
set(quarl_pc_libdir ${CMAKE_INSTALL_LIBDIR})
set(quarl_pc_includedir ${CMAKE_INSTALL_INCLUDEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/quarl.pc.in ${PROJECT_BINARY_DIR}/quarl.pc.in @ONLY)
install(CODE "
  file(READ \"${PROJECT_BINARY_DIR}/quarl.pc.in\" quarl_pc)
  string(REPLACE \"%PREFIX%\" \"\${CMAKE_INSTALL_PREFIX}\" quarl_pc \"\${quarl_pc}\")
  set(quarl_pc_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/quarl.pc\")
  message(STATUS \"Installing: \${quarl_pc_file}\")
  file(WRITE \"\${quarl_pc_file}\" \"\${quarl_pc}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${quarl_pc_file}\")")

# The manual page with the version of project() in its title line.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/quarl.1)
file(READ ${PROJECT_SOURCE_DIR}/doc/quarl.1 quarl_man)
string(REGEX REPLACE "\"quarl [0-9.]+\"" "\"quarl ${PROJECT_VERSION}\"" quarl_man "${quarl_man}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/quarl.1 CONTENT "${quarl_man}" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quarl.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The editors' files: Vim's syntax and file type detection, the TextMate grammar, the VS Code
# extension laid out and, where the build packs it, as quarl.vsix.
set(quarl_editors_dir ${CMAKE_INSTALL_DATADIR}/quarl/editors)
set(quarl_editors_build ${PROJECT_BINARY_DIR}/editors)
install(DIRECTORY ${quarl_editors_build}/vim DESTINATION ${quarl_editors_dir})
install(FILES ${quarl_editors_build}/quarl.tmLanguage.json DESTINATION ${quarl_editors_dir})
install(DIRECTORY ${quarl_editors_build}/vscode DESTINATION ${quarl_editors_dir}
        PATTERN node_modules EXCLUDE PATTERN package-lock.json EXCLUDE PATTERN .vscodeignore EXCLUDE)
if(TARGET quarl_vsix)
  install(FILES ${quarl_editors_build}/quarl.vsix DESTINATION ${quarl_editors_dir})
endif()

# The licences: quarl's, the list of what it ships of others, and Debian's copyright file, which
# also names the packages bundled into the .vsix.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(quarl_copyright ${PROJECT_BINARY_DIR}/copyright)
set(quarl_copyright_args ${PROJECT_SOURCE_DIR}/LICENSE)
if(TARGET quarl_vsix)
  list(APPEND quarl_copyright_args ${PROJECT_SOURCE_DIR}/editors/vscode/package-lock.json
       ${PROJECT_SOURCE_DIR}/editors/vscode/node_modules)
endif()
add_custom_command(OUTPUT ${quarl_copyright}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/third_party.py copyright ${quarl_copyright} ${quarl_copyright_args}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/third_party.py ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/editors/vscode/package-lock.json
  COMMENT "Writing the copyright file")
add_custom_target(quarl_copyright ALL DEPENDS ${quarl_copyright})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md ${quarl_copyright}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The .deb: quarl_VERSION_amd64.deb, its dependencies read from what the programs and the shared
# library link (dpkg-shlibdeps), and the shlibs entry and ldconfig trigger for libquarl.so.1.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarl)
set(CPACK_PACKAGE_VENDOR "the quarl authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "assembler for 16-bit and 32-bit x86 that writes flat binary images")
set(CPACK_PACKAGE_DESCRIPTION "quarl reads one assembly source file and writes a flat binary image (boot sectors,
DOS programs, firmware). The package holds the program, its language server quarl-lsp, the C
library (static and shared) with its header, CMake package and pkg-config file, and the syntax
files and extension for Vim and VS Code.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the quarl authors")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
