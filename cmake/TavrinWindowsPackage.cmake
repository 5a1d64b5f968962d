# `cmake --build <folder> --target windows_zip`: tavrin-program.exe with its
# guide for a Windows user and the licence in tavrin-program-<version>-windows-x64.zip, the
# folder a technician unpacks and runs from (Save.ini then lives beside it).
find_program(ZIP_PROGRAM zip REQUIRED)
set(TAVRIN_WINDOWS_ZIP ${PROJECT_BINARY_DIR}/tavrin-program-${PROJECT_VERSION}-windows-x64.zip)
# Windows' own editors want CRLF line ends; made again when the originals change.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README-windows.txt ${PROJECT_BINARY_DIR}/README-windows.txt
  @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
set(staging ${PROJECT_BINARY_DIR}/zip/tavrin-program-${PROJECT_VERSION})
add_custom_command(OUTPUT ${TAVRIN_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/zip ${TAVRIN_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tavrin-program> ${staging}/
  COMMAND ${CMAKE_STRIP} ${staging}/tavrin-program.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/README-windows.txt ${PROJECT_BINARY_DIR}/LICENSE.txt ${staging}/
  COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_BINARY_DIR}/zip ${ZIP_PROGRAM} -q -X -r ${TAVRIN_WINDOWS_ZIP} .
  DEPENDS tavrin-program ${PROJECT_BINARY_DIR}/README-windows.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
  VERBATIM)
add_custom_target(windows_zip DEPENDS ${TAVRIN_WINDOWS_ZIP})
