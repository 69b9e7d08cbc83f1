# What `cmake --install` puts below the prefix: the libraries Vexilink, Dravolinex and Quillet with their public
# headers (at the paths they are included by), a pkg-config file each, the CMake package of find_package(Orvanta)
# with the imported targets Orvanta::vexilink, Orvanta::dravolinex and Orvanta::quillet, the programs, and the
# shared libraries all of these run on (the platform stand-ins, the simulated bus). Private headers, static
# libraries and test support stay out. Every path inside the tree is relative ($ORIGIN, ${pcfiledir}, the
# package's own folder), so a tree installed with --prefix works wherever it is put.
include(GNUInstallDirs)

set(ORV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvanta)

# The relative path from folder <from> to folder <to>, both below the prefix.
function(orv_install_relative out from to)
  file(RELATIVE_PATH rel /prefix/${from} /prefix/${to})
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel .)
  endif()
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# orv_header_closure(<out> <header>...)
#   The headers and every header below the source folder that they include, directly or not ("dir/file.h" forms
#   that name a file of the source tree).
function(orv_header_closure out)
  set(todo ${ARGN})
  set(done)
  while(todo)
    list(POP_FRONT todo h)
    if(h IN_LIST done)
      continue()
    endif()
    list(APPEND done ${h})
    file(STRINGS ${h} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${lines})
      string(REGEX MATCH "\"([^\"]+)\"" name "${line}")
      set(name ${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1})
      if(EXISTS ${name})
        list(APPEND todo ${name})
      endif()
    endforeach()
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()

# orv_install_library(<target> DESCRIPTION <text> VERSION <version> HEADERS <header>... [FEATURES <feature>...])
#   A shared library of ours for users: the library, its headers at their paths below the source folder,
#   <target>.pc and the imported target Orvanta::<target> (with the compile features its headers need).
function(orv_install_library target)
  cmake_parse_arguments(A "" "DESCRIPTION;VERSION" "HEADERS;FEATURES" ${ARGN})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  foreach(h ${A_HEADERS})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${h})
    get_filename_component(dir ${rel} DIRECTORY)
    install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir})
  endforeach()
  orv_install_relative(ORV_PC_PREFIX ${CMAKE_INSTALL_LIBDIR}/pkgconfig .)
  set(ORV_PC_NAME ${target})
  set(ORV_PC_DESCRIPTION ${A_DESCRIPTION})
  set(ORV_PC_VERSION ${A_VERSION})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/orvanta-library.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${target}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${target}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  set_property(GLOBAL APPEND PROPERTY ORV_INSTALLED_LIBRARIES ${target})
  set_property(GLOBAL PROPERTY ORV_INSTALLED_FEATURES_${target} ${A_FEATURES})
endfunction()

# orv_install_programs(<target>...)
#   Programs, which find the libraries of the tree from their own folder.
function(orv_install_programs)
  orv_install_relative(rel ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
  foreach(t ${ARGN})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_property(GLOBAL APPEND PROPERTY ORV_INSTALLED_PROGRAMS ${t})
  endforeach()
endfunction()

# orv_install_modules(<target>...)
#   Shared objects loaded at run time from the folder of the libraries.
function(orv_install_modules)
  foreach(t ${ARGN})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${t} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    set_property(GLOBAL APPEND PROPERTY ORV_INSTALLED_MODULES ${t})
  endforeach()
endfunction()

# The shared library targets of ours that <target> links, directly or not.
function(orv_shared_closure out)
  set(todo ${ARGN})
  set(done)
  set(shared)
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST done)
      continue()
    endif()
    list(APPEND done ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND shared ${t})
    endif()
    foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${t} ${p})
      if(links)
        foreach(l ${links})
          # $<LINK_ONLY:x> and the like name their target last.
          string(REGEX REPLACE "^\\$<[A-Z_]+:([^>]+)>$" "\\1" l "${l}")
          list(APPEND todo ${l})
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${shared} PARENT_SCOPE)
endfunction()

# Run at the end of the top level: the shared libraries the installed targets run on, and the package.
function(orv_install_finish)
  get_property(libraries GLOBAL PROPERTY ORV_INSTALLED_LIBRARIES)
  get_property(programs GLOBAL PROPERTY ORV_INSTALLED_PROGRAMS)
  get_property(modules GLOBAL PROPERTY ORV_INSTALLED_MODULES)
  orv_shared_closure(runtime ${libraries} ${programs} ${modules})
  foreach(t ${runtime})
    if(NOT t IN_LIST libraries)
      set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${t} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endif()
  endforeach()

  set(targets "")
  foreach(t ${libraries})
    get_property(features GLOBAL PROPERTY ORV_INSTALLED_FEATURES_${t})
    string(APPEND targets
      "if(NOT TARGET Orvanta::${t})\n"
      "  add_library(Orvanta::${t} SHARED IMPORTED)\n"
      "  set_target_properties(Orvanta::${t} PROPERTIES\n"
      "    IMPORTED_LOCATION \"\${_orvanta_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${t}>\"\n"
      "    IMPORTED_SONAME \"$<TARGET_SONAME_FILE_NAME:${t}>\"\n"
      "    INTERFACE_INCLUDE_DIRECTORIES \"\${_orvanta_prefix}/${CMAKE_INSTALL_INCLUDEDIR}\"\n"
      "    INTERFACE_COMPILE_FEATURES \"${features}\")\n"
      "endif()\n")
  endforeach()
  orv_install_relative(ORV_PACKAGE_PREFIX ${ORV_PACKAGE_DIR} .)
  set(ORV_PACKAGE_TARGETS "${targets}")
  set(ORV_PACKAGE_COMPONENTS "${libraries}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/OrvantaConfig.cmake.in ${CMAKE_BINARY_DIR}/package/OrvantaConfig.cmake.in
                 @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/OrvantaConfig.cmake
       INPUT ${CMAKE_BINARY_DIR}/package/OrvantaConfig.cmake.in)
  install(FILES ${CMAKE_BINARY_DIR}/package/OrvantaConfig.cmake DESTINATION ${ORV_PACKAGE_DIR})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orv_install_finish)
