# Installs the build tree into a prefix of its own, checks what is there, and builds programs outside the tree
# against it: once through find_package(Orvanta), once with `pkg-config --cflags --libs quillet`; each C program
# takes one finished image from the simulated bus.
#   cmake -DBUILD=<build tree> -DWORK=<own folder> -DSOURCE=<this folder> -DMKFPGA=<mkfpga> -DCC=<C compiler>
#         -DCXX=<C++ compiler> -DGENERATOR=<generator> [-DSANITIZE=<sanitizers of the tree>] -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

# Runs a command; stops with its output when it fails. Its standard output is left in `output`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${rc}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_equal what got want)
  if(NOT "${got}" STREQUAL "${want}")
    message(FATAL_ERROR "${what}: ${got}, not ${want}")
  endif()
endfunction()

# A 16-bit binary PPM of the simulated colour camera's size.
function(expect_image file)
  set(want_header "P6\n1300 1030\n65535\n")
  string(LENGTH "${want_header}" header_bytes)
  file(SIZE ${file} size)
  file(READ ${file} header LIMIT ${header_bytes})
  expect_equal("${file}" "${header}" "${want_header}")
  math(EXPR want "${header_bytes} + 1300 * 1030 * 6")
  expect_equal("${file}'s size" ${size} ${want})
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

# The public headers, the libraries and what they run on, the package, the pkg-config files and the programs;
# no private header, static library or test support.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(f ${installed})
  if(f MATCHES "/tests/|/testing/|\\.a$|\\.o$" OR (f MATCHES "^include/" AND NOT f MATCHES
                                                   "^include/(vexilink|quillet|dravolinex)/[^/].*\\.h$"))
    message(FATAL_ERROR "${f} is installed")
  endif()
endforeach()
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/quillet/* ${prefix}/include/vexilink/*)
list(SORT headers)
expect_equal("headers" "${headers}"
             "quillet/api/Quillet.h;quillet/api/QuilletExport.h;quillet/api/QuilletRecords.h;vexilink/VexilinkProtocol.h;vexilink/vexilink.h")
foreach(f lib/libquillet.so lib/libvexilink.so lib/libdravolinex.so lib/cmake/Orvanta/OrvantaConfig.cmake
        lib/pkgconfig/quillet.pc lib/pkgconfig/vexilink.pc lib/pkgconfig/dravolinex.pc
        include/dravolinex/interfaces/TolunInterpolationsInterface.h bin/qlet_snap bin/vexil_grab bin/nib_view
        bin/orvanta-updater)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "${f} is not installed")
  endif()
endforeach()

run(${MKFPGA} ${WORK}/fpga)
set(sanitize)
if(SANITIZE)
  set(sanitize -fsanitize=${SANITIZE})
endif()

# find_package: CMake links the imported targets and gives the programs the prefix as their run path.
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/cmake -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_C_FLAGS=${sanitize}"
    "-DCMAKE_CXX_FLAGS=${sanitize}")
run(${CMAKE_COMMAND} --build ${WORK}/cmake)
run(${WORK}/cmake/interfaces)
run(${WORK}/cmake/snap_one ${WORK}/fpga ${WORK}/cmake.ppm)
expect_image(${WORK}/cmake.ppm)

# An installed program finds the libraries from its own folder.
run(${prefix}/bin/qlet_snap -o ${WORK}/installed.tiff -f ${WORK}/fpga)
if(NOT output MATCHES "wrote ${WORK}/installed.tiff \\(sRGB\\)")
  message(FATAL_ERROR "the installed qlet_snap wrote no image:\n${output}")
endif()

# pkg-config, as a makefile would use it; the program finds the libraries through LD_LIBRARY_PATH.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags --libs quillet)
separate_arguments(flags UNIX_COMMAND "${output}")
run(${CC} ${sanitize} -pthread ${SOURCE}/snap_one.c ${flags} -o ${WORK}/snap_one)
set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
run(${WORK}/snap_one ${WORK}/fpga ${WORK}/pkg-config.ppm)
expect_image(${WORK}/pkg-config.ppm)

file(REMOVE_RECURSE ${WORK})
