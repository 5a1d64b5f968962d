# `cpack -G DEB` (make package): two Debian packages of the installed tree, one
# for each install component. tavrin-cli (component cli) holds the programs
# without Qt, tavrin-program and tavrin-controller, so that a headless box
# programs controllers without Qt or a font; tavrin (component window) holds
# the window and depends on tavrin-cli of the same version. The library
# dependencies are read off the program files by dpkg-shlibdeps; the window's
# Chinese texts want a CJK font, which no library pulls in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VENDOR "The Tavrin developers")
set(CPACK_PACKAGE_CONTACT "The Tavrin developers <tavrin@users.noreply.github.com>")
# Each package's description begins with a summary line of its own; CPack
# puts this common one before it unless it is CPack's own placeholder.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_TAVRIN_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian_strip.cmake)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli window)
set(CPACK_COMPONENT_WINDOW_DEPENDS cli)
# tavrin-cli (= <version>) in the window's Depends.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME tavrin)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "setup tool for the Tavrin serial controller
A bench tool for technicians who program the Tavrin serial controller. Its
window holds 16 entries, each a byte string typed as hex text, the baud
rate at which the controller is to send it and a mark saying whether it is
included. A click on one of the 32 IO buttons sends one programming frame
per included entry to that IO of the controller over a serial port
(on-board UART or USB adapter). Entry sets are kept as presets in Save.ini.
The command-line programmer and the virtual controller come with
tavrin-cli.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME tavrin-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "command-line programmer for the Tavrin serial controller
tavrin-program programs the entries of one Save.ini preset into an IO of
the Tavrin serial controller over a serial port (on-board UART or USB
adapter), as the window of the tavrin package does, from scripts and
without a display: it needs neither Qt nor a font. tavrin-controller is a
virtual controller on a pseudo-terminal that decodes and checks every frame
and keeps what each IO received.")

# The copyright and changelog that Debian wants in each package's
# documentation folder, and what lintian is told about each package: installed
# by the packages (each component is installed on its own), not by a plain
# `cmake --install`.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog})
foreach(component window cli)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
include(CPack)
