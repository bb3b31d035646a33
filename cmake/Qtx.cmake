# Helpers shared by the subsystem folders.
include_guard(GLOBAL)
set_property(GLOBAL PROPERTY QTX_LIBS "")

# qtx_subsystem(name [DEPS lib...]): a static library from every *.cpp of the
# calling folder, registered for the shared object. DEPS names the subsystem
# libraries (defined before this one) whose headers the folder may include;
# an include of any other folder of the tree fails the configure step, so the
# layering is checked by the build. The libraries are linked whole into the
# shared object, so DEPS adds no link items of its own.
function(qtx_subsystem name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY QTX_FOLDER_${name} ${folder})
  set(allowed ${folder})
  foreach(dep IN LISTS A_DEPS)
    get_property(depFolder GLOBAL PROPERTY QTX_FOLDER_${dep})
    if(NOT depFolder)
      message(FATAL_ERROR "${name}: dependency ${dep} is not a subsystem library defined before it")
    endif()
    list(APPEND allowed ${depFolder})
  endforeach()
  foreach(file IN LISTS srcs hdrs)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"(.*)/[^/\"]+\".*$" "\\1" dir "${line}")
      if(NOT dir IN_LIST allowed)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
        message(FATAL_ERROR "${rel} includes from ${dir}/, which ${name} does not depend on (DEPS: ${A_DEPS})")
      endif()
    endforeach()
  endforeach()
  # empty.cpp keeps a folder without sources yet buildable
  add_library(${name} STATIC ${srcs} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Threads::Threads)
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
