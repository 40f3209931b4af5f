# Run by ctest as cmake -P: installs BUILD_DIR into PREFIX and checks the
# result the way hosts meet it. Every failure stops with FATAL_ERROR. With
# STATIC the build made libzembra.a. With PACKAGED, PREFIX already holds what
# the packages unpacked there (the Debian pair under <root>/usr) and is only
# checked.

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n  got      ${actual}\n  expected ${expected}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
if(NOT PACKAGED)
  file(REMOVE_RECURSE "${PREFIX}")
  run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --config "${CONFIG}"
      --prefix "${PREFIX}")
endif()

# Exactly these files: the headers, the library (and its links), the CMake
# package, the pkg-config file. Nothing internal.
string(TOLOWER "${CONFIG}" config)
if(config STREQUAL "")
  set(config noconfig)
endif()
string(REGEX MATCH "^[0-9]+" VERSION_MAJOR "${VERSION}")
set(expected
  "${CMAKEDIR}/ZembraConfig.cmake"
  "${CMAKEDIR}/ZembraConfigVersion.cmake"
  "${CMAKEDIR}/ZembraTargets-${config}.cmake"
  "${CMAKEDIR}/ZembraTargets.cmake"
  "${INCLUDEDIR}/zembra.h"
  "${INCLUDEDIR}/zembra.hpp"
  "${INCLUDEDIR}/zembra_ext.h"
  "${LIBDIR}/pkgconfig/zembra.pc"
  "${LIBDIR}/pkgconfig/zembra_ext.pc")
foreach(library zembra zembra_ext)
  if(STATIC)
    list(APPEND expected "${LIBDIR}/lib${library}.a")
  else()
    list(APPEND expected "${LIBDIR}/lib${library}.so" "${LIBDIR}/lib${library}.so.${VERSION}"
         "${LIBDIR}/lib${library}.so.${VERSION_MAJOR}")
  endif()
endforeach()
list(SORT expected)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
# The packages add Debian's own files, each package's copyright, changelog
# and lintian overrides, which lintian checks.
if(PACKAGED)
  list(FILTER installed EXCLUDE REGEX "^share/(doc|lintian/overrides)/")
endif()
list(SORT installed)
expect_equal("installed files" "${installed}" "${expected}")

set(lib "${PREFIX}/${LIBDIR}")
set(exports_zembra
    "NetExec;NetSetMomentum;NetSetRate;NetSetType;NetTrain;Net_free;Net_new;Net_new_ex")
# The second library: the same eight, and its own four.
set(exports_zembra_ext ${exports_zembra} NetSave Net_load Net_new_ex_seeded Net_new_seeded)
list(SORT exports_zembra_ext)
foreach(library zembra zembra_ext)
  set(exports "${exports_${library}}")
  if(STATIC)
    # The archive defines its functions and, besides them, only names in the
    # library's own C++ namespace, which no C program's can meet.
    run("nm" "${NM}" --defined-only --extern-only "${lib}/lib${library}.a")
    string(REGEX MATCHALL "\n[0-9a-f]+ [A-Za-z] [^\n]+" symbols "${output}")
    list(TRANSFORM symbols REPLACE "^\n[0-9a-f]+ [A-Za-z] " "")
    # A member function's qualifiers come between _ZN and the namespace
    # (_ZNK6zembra... for a const one).
    list(FILTER symbols EXCLUDE REGEX "^_ZN[rVKRO]*6zembra")
    list(SORT symbols)
    expect_equal("symbols of lib${library}.a outside namespace zembra" "${symbols}" "${exports}")
  else()
    file(READ_SYMLINK "${lib}/lib${library}.so" link)
    expect_equal("lib${library}.so points to" "${link}" "lib${library}.so.${VERSION_MAJOR}")
    file(READ_SYMLINK "${lib}/lib${library}.so.${VERSION_MAJOR}" link)
    expect_equal("lib${library}.so.${VERSION_MAJOR} points to" "${link}"
                 "lib${library}.so.${VERSION}")
    run("objdump" "${OBJDUMP}" -p "${lib}/lib${library}.so.${VERSION}")
    string(REGEX MATCH "SONAME +([^\n]+)" _ "${output}")
    expect_equal("SONAME" "${CMAKE_MATCH_1}" "lib${library}.so.${VERSION_MAJOR}")
    run("nm" "${NM}" -D --defined-only "${lib}/lib${library}.so.${VERSION}")
    string(REGEX MATCHALL "[^ \n]+\n" symbols "${output}")
    string(REPLACE "\n" "" symbols "${symbols}")
    list(SORT symbols)
    expect_equal("exported symbols of lib${library}" "${symbols}" "${exports}")
  endif()
endforeach()

# What a host needs at run time: the shared object, or nothing of Zembra's,
# and never the C++ runtime for a C host.
function(expect_needs what program)
  run("objdump -p ${what}" "${OBJDUMP}" -p "${program}")
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${output}")
  list(TRANSFORM needed REPLACE "^NEEDED +" "")
  set(library zembra)
  if(ARGC GREATER 2)
    set(library ${ARGV2})
  endif()
  if(STATIC)
    set(zembra_needed "")
  else()
    set(zembra_needed "lib${library}.so.${VERSION_MAJOR}")
  endif()
  list(FILTER needed INCLUDE REGEX "^lib(zembra|stdc[+][+])")
  expect_equal("${what}: libraries of Zembra or C++ needed" "${needed}" "${zembra_needed}")
endfunction()

# A C++ host and a C host through find_package(Zembra CONFIG).
run("configuring the find_package hosts" "${CMAKE_COMMAND}"
    -S "${SOURCE_DIR}/find_package" -B "${WORK_DIR}/find_package" -G "${GENERATOR}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
    "-DZEMBRA_EXPECTED_VERSION=${VERSION}" "-DZEMBRA_EXPECTED_MAJOR=${VERSION_MAJOR}")
run("building the find_package hosts" "${CMAKE_COMMAND}" --build "${WORK_DIR}/find_package"
    --config "${CONFIG}")
foreach(name host c_host c_ext_host)
  file(GLOB_RECURSE host LIST_DIRECTORIES false "${WORK_DIR}/find_package/${name}"
       "${WORK_DIR}/find_package/*/${name}")
  run("running the find_package ${name}" ${host})
  message(STATUS "${output}")
  set(${name} "${host}")
endforeach()
expect_needs("the find_package C host" "${c_host}")
expect_needs("the find_package C host of zembra_ext" "${c_ext_host}" zembra_ext)

# A C host through pkg-config, from a copy of the installed tree under
# another root: zembra.pc finds its directories from where it lies, with
# --define-prefix too (which replaces ${prefix} by the folder two levels up).
set(moved "${WORK_DIR}/moved")
file(COPY "${PREFIX}/" DESTINATION "${moved}")
set(ENV{PKG_CONFIG_PATH} "${moved}/${LIBDIR}/pkgconfig")
run("pkg-config --modversion" "${PKG_CONFIG}" --modversion zembra)
string(STRIP "${output}" pc_version)
expect_equal("pkg-config version" "${pc_version}" "${VERSION}")
foreach(option --dont-define-prefix --define-prefix)
  run("pkg-config ${option} --cflags-only-I" "${PKG_CONFIG}" ${option} --cflags-only-I zembra)
  string(STRIP "${output}" include)
  string(REGEX REPLACE "^-I" "" include "${include}")
  get_filename_component(include "${include}" REALPATH)
  expect_equal("pkg-config ${option}: the include directory" "${include}" "${moved}/${INCLUDEDIR}")
  run("pkg-config ${option} --libs-only-L" "${PKG_CONFIG}" ${option} --libs-only-L zembra)
  string(STRIP "${output}" libdir)
  string(REGEX REPLACE "^-L" "" libdir "${libdir}")
  get_filename_component(libdir "${libdir}" REALPATH)
  expect_equal("pkg-config ${option}: the library directory" "${libdir}" "${moved}/${LIBDIR}")
endforeach()
# A static link takes Libs.private too; the host then runs by itself.
if(STATIC)
  set(static --static)
  set(library_path "")
else()
  set(static "")
  set(library_path "LD_LIBRARY_PATH=${moved}/${LIBDIR}")
endif()
run("pkg-config ${static} --cflags --libs" "${PKG_CONFIG}" ${static} --cflags --libs zembra)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
file(MAKE_DIRECTORY "${WORK_DIR}/pkg_config")
run("compiling the pkg-config host" "${C_COMPILER}" "${SOURCE_DIR}/c_host.c"
    "-DZEMBRA_EXPECTED_VERSION=\"${pc_version}\"" ${flags} -o "${WORK_DIR}/pkg_config/host")
run("running the pkg-config host" "${CMAKE_COMMAND}" -E env ${library_path}
    "${WORK_DIR}/pkg_config/host")
message(STATUS "${output}")
expect_needs("the pkg-config host" "${WORK_DIR}/pkg_config/host")
run("pkg-config ${static} --cflags --libs zembra_ext" "${PKG_CONFIG}" ${static} --cflags --libs
    zembra_ext)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("compiling the pkg-config host of zembra_ext" "${C_COMPILER}" "${SOURCE_DIR}/c_ext_host.c"
    ${flags} -o "${WORK_DIR}/pkg_config/ext_host")
run("running the pkg-config host of zembra_ext" "${CMAKE_COMMAND}" -E env ${library_path}
    "${WORK_DIR}/pkg_config/ext_host")
message(STATUS "${output}")
expect_needs("the pkg-config host of zembra_ext" "${WORK_DIR}/pkg_config/ext_host" zembra_ext)

# The Python module loads a shared object; a static build has none.
if(STATIC)
  return()
endif()

# The Python module finds the installed library by its soname.
run("the Python module against the installed library" "${CMAKE_COMMAND}" -E env
    --unset=ZEMBRA_LIBRARY "LD_LIBRARY_PATH=${lib}" "PYTHONPATH=${PYTHON_MODULE_DIR}"
    PYTHONDONTWRITEBYTECODE=1 "${PYTHON}" -c [=[
import os, sys, zembra
with zembra.Net([2, 1], zembra.SIGMOID) as net:
    assert 0.0 < net.exec([0.5, 0.5])[0] < 1.0
maps = [line.split()[-1] for line in open("/proc/self/maps") if "libzembra" in line]
lib = os.path.realpath(sys.argv[1])
assert maps and all(os.path.realpath(path).startswith(lib + os.sep) for path in maps), maps
print("Python module loaded", maps[0])
]=] "${lib}")
message(STATUS "${output}")
