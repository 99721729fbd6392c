# The Debian package (`cmake --build --preset default --target package`):
# what is installed where, the man page, icons and desktop entries, CPack's
# settings and the test that installs the package into a scratch root. The
# folders' own CMakeLists know nothing of it: every rule names its target.
#
# Layout under /usr:
#   lib/klm71/      klm71 and every program and library the driver loads; they
#                   find each other by $ORIGIN, as in the build's bin/
#   bin/klm71       a link to lib/klm71/klm71, so the program still knows its
#                   own folder (klm71 install copies from there)
#   share/klm71/    data files, resource libraries and the help book
#                   (lib/klm71/../../share/klm71, see install.cpp)

option(KLM71_PACKAGE_TEST "Register the test that builds and installs the Debian package" ON)

set(KLM71_PRIVATE_DIR lib/klm71)
set(KLM71_DATA_DIR share/klm71)
set(KLM71_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KLM71_MAINTAINER "klm71 maintainers <maintainers@klm71.example.org>")

# Folders the install makes have fixed modes too, whatever the umask of the
# build that packs them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

file(RELATIVE_PATH klm71_share_from_programs /usr/${KLM71_PRIVATE_DIR} /usr/${KLM71_DATA_DIR})
target_compile_definitions(klm71 PRIVATE KLM71_INSTALLED_SHARE="${klm71_share_from_programs}")

# Programs and libraries of lib/klm71. A target built as a static library
# (linked into the others) has nothing to install.
set(klm71_private_targets
  klm71 klm71_platform KLM71ui klm71_driverinfo klm71_paperdata KLM71pc klm71_converter
  klm71ct KLM71ut klm71_spoolss compstui klm71_notice klm71-printer-sim klm71-cups-refuse)
foreach(target ${klm71_private_targets})
  if(NOT TARGET ${target})
    continue()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} RUNTIME DESTINATION ${KLM71_PRIVATE_DIR} LIBRARY DESTINATION ${KLM71_PRIVATE_DIR}
      NAMELINK_SKIP)
  endif()
endforeach()
# The paper-data library's second name (a link made beside it at build time).
install(FILES ${CMAKE_BINARY_DIR}/bin/KLM71i3.so DESTINATION ${KLM71_PRIVATE_DIR})

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../lib/klm71/klm71 ${CMAKE_BINARY_DIR}/packaging/klm71 SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/klm71 DESTINATION bin)

install(DIRECTORY ${KLM71_SHARE_DIR}/ DESTINATION ${KLM71_DATA_DIR})
install(FILES
  ${CMAKE_BINARY_DIR}/bin/KLM71r.dll ${CMAKE_BINARY_DIR}/bin/KLM71ct.dll
  ${CMAKE_BINARY_DIR}/bin/KLM71ut.dll ${CMAKE_BINARY_DIR}/bin/KLM71ui.res
  DESTINATION ${KLM71_DATA_DIR})
# Their translations, a folder per language (the help books come with share/).
foreach(language IN LISTS KLM71_UI_LANGUAGES)
  install(FILES
    ${CMAKE_BINARY_DIR}/bin/${language}/KLM71r.dll ${CMAKE_BINARY_DIR}/bin/${language}/KLM71ct.dll
    ${CMAKE_BINARY_DIR}/bin/${language}/KLM71ut.dll
    DESTINATION ${KLM71_DATA_DIR}/${language})
endforeach()

# The man page, from the program's own --help and --version.
find_program(KLM71_HELP2MAN help2man)
set(klm71_man ${CMAKE_BINARY_DIR}/packaging/klm71.1.gz)
if(KLM71_HELP2MAN)
  add_custom_command(OUTPUT ${klm71_man}
    COMMAND ${KLM71_HELP2MAN} --no-info --section=1
      "--name=administer the Koravel LM-7100 package and its printers"
      --include=${KLM71_PACKAGING_DIR}/klm71.h2m --output=${CMAKE_BINARY_DIR}/packaging/klm71.1 $<TARGET_FILE:klm71>
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/klm71.1
    DEPENDS klm71 ${KLM71_PACKAGING_DIR}/klm71.h2m
    COMMENT "Man page klm71.1"
    VERBATIM)
  add_custom_target(klm71_man_page ALL DEPENDS ${klm71_man})
  install(FILES ${klm71_man} DESTINATION share/man/man1)
else()
  message(WARNING "help2man not found (Debian package help2man): the package will have no man page")
endif()

# Desktop entries and their icons: the SVGs, and PNGs drawn from them.
install(DIRECTORY ${KLM71_PACKAGING_DIR}/desktop/ DESTINATION share/applications FILES_MATCHING PATTERN "*.desktop")
set(klm71_icons klm71-formats klm71-utility klm71-preferences)
find_program(KLM71_RSVG_CONVERT rsvg-convert)
set(klm71_pngs)
foreach(icon ${klm71_icons})
  install(FILES ${KLM71_PACKAGING_DIR}/icons/${icon}.svg DESTINATION share/icons/hicolor/scalable/apps)
  if(KLM71_RSVG_CONVERT)
    foreach(size 16 32 48 128 256)
      set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/${icon}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
        COMMAND ${KLM71_RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
          ${KLM71_PACKAGING_DIR}/icons/${icon}.svg
        DEPENDS ${KLM71_PACKAGING_DIR}/icons/${icon}.svg)
      list(APPEND klm71_pngs ${png})
      install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
    endforeach()
  endif()
endforeach()
if(klm71_pngs)
  add_custom_target(klm71_icons ALL DEPENDS ${klm71_pngs})
else()
  message(STATUS "rsvg-convert not found (Debian package librsvg2-bin): only the SVG icons are packaged")
endif()

# Debian's documents: copyright as it is, the changelog compressed.
set(klm71_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
configure_file(${KLM71_PACKAGING_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${klm71_changelog}
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog > ${klm71_changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(klm71_changelog ALL DEPENDS ${klm71_changelog})
install(FILES ${KLM71_PACKAGING_DIR}/debian/copyright ${klm71_changelog} DESTINATION share/doc/klm71)
install(FILES ${KLM71_PACKAGING_DIR}/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME klm71)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME klm71)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KLM71_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Koravel LM-7100 label printer package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KLM71_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first, as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The LM-7100's driver settings library, paper catalogue, paper-format editor,\n"
  "printer utility and converter, with the klm71 command that installs them into\n"
  "a machine root and administers its printers, and describes the printer to CUPS.\n"
  "The system's machine root is /var/lib/klm71, writable by group lpadmin.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcups is opened at run time by "klm71 cups options", so shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcups2")
# Qt's own texts (message-box buttons, file dialogs) in German and Japanese,
# and the glyphs of the Japanese windows.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${KLM71_PACKAGING_DIR}/debian/postinst ${KLM71_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Builds the package into a scratch folder, unpacks it, runs the installed
# klm71 and checks the package with lintian (packaging/package_test.sh).
if(KLM71_PACKAGE_TEST)
  add_test(NAME klm71_package_test
    COMMAND sh ${KLM71_PACKAGING_DIR}/package_test.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
      "$<IF:$<BOOL:${KLM71_HELP2MAN}>,man,no-man>")
  set_tests_properties(klm71_package_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
