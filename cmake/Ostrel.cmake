# ostrel_library(NAME LABEL label [RECURSE] [WHOLE_WITHOUT_BROWSER] [DEPS libs...] [TEST_DEPS libs...]
#                [SYSTEM_LIBS libs...] [BROWSER_SUITES suites...])
#
# Builds every *.cpp / *.c of the calling folder (but *_test.cpp and main.cpp)
# into the static library NAME, and every *_test.cpp into NAME_tests, which
# CTest runs test by test under LABEL (ctest -L LABEL); with RECURSE the
# subfolders' files join too. The test suites named in BROWSER_SUITES start
# the whole browser (the ostrel program, or its start-up inside the test) on
# a private X server: they carry the label "browser" as well, so that
# `ctest -L browser` runs them and `ctest -LE browser` leaves them out. They
# wait for what the browser does, which a machine busy with other work may
# take minutes over, so their time limit is longer. With OSTREL_WHOLE_TESTS
# each test program also runs whole, all its tests in one process, as
# NAME_tests.whole (label "whole", and "browser" when it has browser
# suites). A program marked WHOLE_WITHOUT_BROWSER runs whole without its
# browser suites, which then run test by test only. That mark is for the
# window tests (ui/windows) and the HTML view's (html/view), whose browser
# suites start the ostrel program again and again, each browser a process
# of its own either way: with them the window tests' one process took
# close to half an hour and the view's over eleven minutes, nearly all of it
# in those suites, longer than the rest of the whole programs together.
# Sources are globbed so that adding a file needs
# no edit here. Headers are included from the top of the tree:
#   #include "runtime/thread.h"
function(ostrel_library name)
  cmake_parse_arguments(ARG "RECURSE;WHOLE_WITHOUT_BROWSER" "LABEL" "DEPS;TEST_DEPS;SYSTEM_LIBS;BROWSER_SUITES" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "ostrel_library(${name}) needs a LABEL")
  endif()
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
  else()
    set(glob GLOB)
  endif()
  file(${glob} srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "(_test\\.cpp|/main\\.cpp)$")
  file(${glob} tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)

  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
  endif()

  if(OSTREL_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS}
                          GTest::gmock GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
                               OSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                               OSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
                               OSTREL_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
    if(ARG_BROWSER_SUITES)
      list(TRANSFORM ARG_BROWSER_SUITES APPEND ".*" OUTPUT_VARIABLE browser_filter)
      list(JOIN browser_filter ":" browser_filter)
      gtest_discover_tests(${name}_tests
                           DISCOVERY_MODE PRE_TEST
                           DISCOVERY_TIMEOUT 120
                           TEST_FILTER "-${browser_filter}"
                           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                           PROPERTIES TIMEOUT 300 LABELS ${ARG_LABEL})
      gtest_discover_tests(${name}_tests
                           DISCOVERY_MODE PRE_TEST
                           DISCOVERY_TIMEOUT 120
                           TEST_FILTER "${browser_filter}"
                           TEST_LIST ${name}_browser_TESTS
                           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                           PROPERTIES TIMEOUT 1500 LABELS ${ARG_LABEL})
      # The discovered tests' properties pass through lists that split a
      # list of labels, so both labels are set by a script CTest runs after
      # the discovery, over the names it listed.
      set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_browser_labels.cmake)
      file(WRITE ${labels_file}
           "if(${name}_browser_TESTS)\n"
           "  set_tests_properties(\${${name}_browser_TESTS} PROPERTIES LABELS \"${ARG_LABEL};browser\")\n"
           "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
    else()
      gtest_discover_tests(${name}_tests
                           DISCOVERY_MODE PRE_TEST
                           DISCOVERY_TIMEOUT 120
                           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                           PROPERTIES TIMEOUT 300 LABELS ${ARG_LABEL})
    endif()
    # With OSTREL_WHOLE_TESTS, the whole program once more, every test in
    # one process: a test that leans on what an earlier one left (a
    # display, a global) fails there though it passes alone.
    if(OSTREL_WHOLE_TESTS)
      set(whole_labels ${ARG_LABEL} whole)
      set(whole_filter)
      if(ARG_BROWSER_SUITES AND ARG_WHOLE_WITHOUT_BROWSER)
        set(whole_filter "--gtest_filter=-${browser_filter}")
      elseif(ARG_BROWSER_SUITES)
        list(APPEND whole_labels browser)
      endif()
      add_test(NAME ${name}_tests.whole COMMAND ${name}_tests ${whole_filter}
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      # A whole run lasts as long as its program's tests together: a high
      # cost has ctest start it first rather than last on a fresh tree.
      set_tests_properties(${name}_tests.whole PROPERTIES TIMEOUT 3000 COST 10000
                           LABELS "${whole_labels}")
    endif()
  endif()
endfunction()

# ostrel_find_motif()
#
# Defines Motif::Xm once: libXm with its include directory, linked ahead of
# the toolkit. Motif replaces the toolkit's vendor shell, so libXm must come
# before libXt on every link line that has both; as a target that depends on
# Xt, it does wherever it is linked.
macro(ostrel_find_motif)
  find_package(X11 REQUIRED)
  if(NOT TARGET Motif::Xm)
    find_path(MOTIF_INCLUDE_DIR Xm/Xm.h REQUIRED)
    find_library(MOTIF_LIBRARY Xm REQUIRED)
    add_library(Motif::Xm UNKNOWN IMPORTED GLOBAL)
    set_target_properties(Motif::Xm PROPERTIES
                          IMPORTED_LOCATION ${MOTIF_LIBRARY}
                          INTERFACE_INCLUDE_DIRECTORIES ${MOTIF_INCLUDE_DIR}
                          INTERFACE_LINK_LIBRARIES "X11::Xt;X11::X11")
  endif()
endmacro()
