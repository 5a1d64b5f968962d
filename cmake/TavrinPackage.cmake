# `cpack -G DEB` (make package): a Debian package of the installed tree. The
# library dependencies are read off the program file by dpkg-shlibdeps; the
# window's Chinese texts want a CJK font, which no library pulls in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VENDOR "The Tavrin developers")
set(CPACK_PACKAGE_CONTACT "The Tavrin developers <tavrin@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup tool for the Tavrin serial controller")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tavrin_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
# The extended description; CPack puts the summary line before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A bench tool for technicians who program the Tavrin serial controller. Its
window holds 16 entries, each a byte string typed as hex text, the baud
rate at which the controller is to send it and a mark saying whether it is
included. A click on one of the 32 IO buttons sends one programming frame
per included entry to that IO of the controller over a serial port
(on-board UART or USB adapter). Entry sets are kept as presets in Save.ini.
tavrin-program does the same from scripts, without a display;
tavrin-controller is a virtual controller on a pseudo-terminal that decodes
and checks every frame and keeps what each IO received.")
find_program(GZIP_PROGRAM gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian_docs.cmake.in
               ${PROJECT_BINARY_DIR}/debian_docs.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${PROJECT_BINARY_DIR}/debian_docs.cmake)
include(CPack)
