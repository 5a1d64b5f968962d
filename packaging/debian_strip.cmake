# Run by CPack on the staged packages, after CPACK_STRIP_FILES has stripped
# the programs: takes out the sections that dh_strip also takes out of a
# Debian package's programs, the compilers' .comment and .note, which
# lintian asks about.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file ${staged})
  if(file MATCHES "/usr/bin/[^/]+$")
    execute_process(
      COMMAND "${CPACK_TAVRIN_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
