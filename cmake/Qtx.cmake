# Helpers shared by the subsystem folders.
include_guard(GLOBAL)
set_property(GLOBAL PROPERTY QTX_LIBS "")

# qtx_subsystem(name [DEPS lib...]): a static library from every *.cpp of the
# calling folder, registered for the shared object.
function(qtx_subsystem name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # empty.cpp keeps a folder without sources yet buildable
  add_library(${name} STATIC ${srcs} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QTX_LIBS ${name})
endfunction()

# The shared object: every subsystem library linked whole, so that the class
# table, the drive table and every other process-wide object exist once.
function(qtx_add_shared_object)
  get_property(libs GLOBAL PROPERTY QTX_LIBS)
  add_library(qtxdiscwrite SHARED ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(qtxdiscwrite PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(l IN LISTS libs)
    target_link_libraries(qtxdiscwrite PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${l}>")
  endforeach()
  target_link_libraries(qtxdiscwrite PUBLIC Threads::Threads)
  # Sanitizer and coverage runtimes come with the executable, not the library.
  if(NOT QTX_FUZZ AND NOT QTX_SANITIZE)
    target_link_options(qtxdiscwrite PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# qtx_gtest(name SOURCES ... [LABELS ...] [LIBS ...]): a GoogleTest binary over
# the shared object, each test case registered with CTest.
function(qtx_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LABELS;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qtxdiscwrite ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    QTX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QTX_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    QTX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${A_LABELS}" ENVIRONMENT "TZ=UTC")
endfunction()
