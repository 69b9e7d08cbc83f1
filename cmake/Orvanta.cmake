# orv_library(<name> SHARED|STATIC|OBJECT DIRS <dir>... [EXPORT_MACRO <macro>] [LINKS <lib>...]
#             [PUBLIC_INCLUDES <dir>...])
#   Builds a library from every .cpp/.c below the given directories, leaving out tests/ folders.
#   A SHARED library is built from an object library <name>_obj so that tests can link every
#   internal symbol while the shared object exports only its API (-fvisibility=hidden).
#   EXPORT_MACRO is defined while building so the library's export header marks its API.
function(orv_library name kind)
  cmake_parse_arguments(A "" "EXPORT_MACRO" "DIRS;LINKS;PUBLIC_INCLUDES" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(FILTER found EXCLUDE REGEX "/tests/")
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    # No code yet: an interface target keeps the include paths and links usable.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LINKS})
    if(kind STREQUAL "SHARED")
      add_library(${name}_obj INTERFACE)
      target_link_libraries(${name}_obj INTERFACE ${name})
    endif()
    return()
  endif()
  if(NOT A_PUBLIC_INCLUDES)
    set(A_PUBLIC_INCLUDES ${CMAKE_SOURCE_DIR})
  endif()
  if(kind STREQUAL "SHARED")
    add_library(${name}_obj OBJECT ${srcs})
    target_include_directories(${name}_obj PUBLIC ${A_PUBLIC_INCLUDES})
    target_link_libraries(${name}_obj PUBLIC ${A_LINKS})
    if(A_EXPORT_MACRO)
      target_compile_definitions(${name}_obj PRIVATE ${A_EXPORT_MACRO})
    endif()
    add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDES})
    target_link_libraries(${name} PUBLIC ${A_LINKS})
  else()
    add_library(${name} ${kind} ${srcs})
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDES})
    target_link_libraries(${name} PUBLIC ${A_LINKS})
    if(A_EXPORT_MACRO)
      target_compile_definitions(${name} PRIVATE ${A_EXPORT_MACRO})
    endif()
  endif()
endfunction()

# orv_tests(<name> DIR <dir> LINKS <lib>...)
#   One test program from every .cpp/.c in <dir>, registered with ctest test by test.
function(orv_tests name)
  cmake_parse_arguments(A "" "DIR" "LINKS" ${ARGN})
  if(NOT ORV_BUILD_TESTS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.c)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${A_DIR})
  target_compile_definitions(${name} PRIVATE ORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             ORV_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
                                             ORV_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # Parsing GoogleTest's headers is most of a small test source's compile time; a test source's own
  # options (ORV_TEST_OPTIMISATION) do not stop GCC from using the program's header.
  # ANGLE-R: a plain ">" would end the generator expression (programs with C sources broke on it).
  target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
                                            "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>")
  # With the headers first, GCC 12 inlines std::string's concatenations differently and reports its known
  # false out-of-bounds copies inside libstdc++; the tests run under the address sanitizer instead.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds -Wno-stringop-overflow>)
  endif()
  orv_test_sources_optimisation(${srcs})
  orv_register_tests(${name})
endfunction()

# orv_register_tests(<program>)
#   Each test of the program is a ctest test of its own (ORV_TEST_EACH ON, the developer presets), or the whole
#   program is one ctest test (OFF, the CI presets): a sanitizer build pays its start-up and the suites' fixtures
#   once per program instead of once per test.
function(orv_register_tests name)
  if(ORV_TEST_EACH)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  endif()
endfunction()

# orv_test_sources_optimisation(<source>...)
#   With ORV_TEST_OPTIMISATION set (the CI presets: -O1, and in the ASan one the undefined-behaviour checks off),
#   test sources are compiled with those options, which costs far less under the sanitizers. A test source that includes a header holding library code under test (inline
#   pixel kernels, row forms, templates) keeps the library's level, so that what is tested is compiled as the
#   library compiles it. Library objects come first on every test link, so out-of-line copies of inline
#   functions are the library's own.
set(ORV_LIBRARY_CODE_HEADERS
    "interpolation/[A-Za-z0-9_]+\\.h|Kernels\\.h|FastFilterImpl\\.h|FilterPasses\\.h|RunMerge\\.h|TKList\\.h|CZuordnung\\.h|simbus/Wire\\.h")
# Whether <file>, or a test-support header beside it that it includes, names one of those headers.
function(orv_includes_library_code file out)
  get_filename_component(dir ${file} DIRECTORY)
  set(files ${file})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+\"")
  foreach(line ${includes})
    if(line MATCHES "\"([^/\"]+)\"" AND EXISTS ${dir}/${CMAKE_MATCH_1})
      list(APPEND files ${dir}/${CMAKE_MATCH_1})
    endif()
  endforeach()
  foreach(f ${files})
    file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      if(line MATCHES "${ORV_LIBRARY_CODE_HEADERS}")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()
function(orv_test_sources_optimisation)
  if(NOT ORV_TEST_OPTIMISATION)
    return()
  endif()
  foreach(src ${ARGN})
    orv_includes_library_code(${src} keep)
    if(NOT keep)
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS ${ORV_TEST_OPTIMISATION})
    endif()
  endforeach()
endfunction()

# orv_component_tests(<prefix> <root> LINKS ...)
#   A test program for each <root>/<sub>/tests folder (and <root>/tests), named <prefix>_<sub>_tests.
function(orv_component_tests prefix root)
  cmake_parse_arguments(A "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE testdirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${root}/*)
  list(APPEND testdirs ${root}/tests)
  list(REMOVE_DUPLICATES testdirs)
  foreach(d ${testdirs})
    if(IS_DIRECTORY ${d} AND d MATCHES "/tests$")
      file(RELATIVE_PATH rel ${root} ${d})
      string(REGEX REPLACE "/?tests$" "" rel "${rel}")
      string(REPLACE "/" "_" rel "${rel}")
      if(rel STREQUAL "")
        set(tname ${prefix}_tests)
      else()
        set(tname ${prefix}_${rel}_tests)
      endif()
      orv_tests(${tname} DIR ${d} LINKS ${A_LINKS})
    endif()
  endforeach()
endfunction()
