# Warnings are set per target, never through global flags.
function(tavrin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(TAVRIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Most of a clean build is the compiler reading the same standard and Qt
# headers again for every file; compiled in batches (a unity build), each
# library reads them a few times instead, which halves the build of a fresh
# checkout (make run, make package). The tests build the libraries the same
# way, so what they check is what ships. OFF compiles each file on its own:
# quicker to rebuild after an edit, and it shows a file that leans on an
# include of another.
option(TAVRIN_UNITY_BUILD "Compile each library's sources in batches" ON)

# tavrin_library(<name> <STATIC|INTERFACE> <sources...>)
# A library of the project, tavrin_<name>, linked by its alias tavrin::<name>.
# Its users include its headers by folder ("core/entry_table.h"), so the one
# include directory it gives them is the project's root.
function(tavrin_library name kind)
  add_library(tavrin_${name} ${kind} ${ARGN})
  add_library(tavrin::${name} ALIAS tavrin_${name})
  if(kind STREQUAL "INTERFACE")
    target_include_directories(tavrin_${name} INTERFACE ${PROJECT_SOURCE_DIR})
  else()
    target_include_directories(tavrin_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    tavrin_warnings(tavrin_${name})
    set_target_properties(tavrin_${name} PROPERTIES UNITY_BUILD ${TAVRIN_UNITY_BUILD})
  endif()
endfunction()

# Moc, uic and rcc run for the targets that use Qt only; the mark lets
# tavrin_add_test see that a test links such a target.
# Moc reads the target's own headers only, so it need not wait until the
# libraries the target links are built (as it would by default): the window's
# files compile beside them.
function(tavrin_uses_qt target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON TAVRIN_USES_QT ON
                                             AUTOGEN_ORIGIN_DEPENDS OFF)
endfunction()

# tavrin_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
# One executable per behaviour area; every GoogleTest case in it becomes a ctest
# test of its own. Discovery runs at test time, not build time, so that a test
# binary never runs inside the build. A test that links Qt or a target using
# Qt gets moc.
function(tavrin_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tavrin_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  foreach(lib ${ARG_LIBS})
    set(uses_qt OFF)
    if(lib MATCHES "^Qt6::")
      set(uses_qt ON)
    elseif(TARGET ${lib})
      get_target_property(uses_qt ${lib} TAVRIN_USES_QT)
    endif()
    if(uses_qt)
      tavrin_uses_qt(${name})
      break()
    endif()
  endforeach()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Each program runs whole, once: under an emulator (wine) starting a
    # program for every case would take longer than the cases.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# tavrin_program(<target> <component>)
# One of the programs a user runs. In a build tree the three sit in one
# folder, bin/, as they do once installed, so that the command-line programmer
# reads and the window saves the same Save.ini beside them. <component> is the
# Debian package that installs it (cmake/TavrinPackage.cmake).
function(tavrin_program target component)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  tavrin_warnings(${target})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()
