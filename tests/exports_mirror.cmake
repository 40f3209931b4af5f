# The exports as src/exports.cpp defines them, in its order, must be the
# names that src/zembra.map exports and that both .def files list, in the
# same order (the 32-bit file with each name's argument size after an @).
# The second library's map and .def files list the same eight, then the four
# that src/ext_exports.cpp defines, in its order.
# Run with -DSOURCE_DIR=<the project's root>.
function(names_of file regex out)
  file(STRINGS "${SOURCE_DIR}/src/${file}" lines REGEX "${regex}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${regex}" "\\1" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

names_of(exports.cpp "^ZEMBRA_API [^(]* ZEMBRA_CALL ([A-Za-z_]+)\\(.*" exports)
names_of(zembra.map "^    ([A-Za-z_]+);$" map)
names_of(zembra.def "^  ([A-Za-z_]+)$" def)
names_of(zembra-i686.def "^  ([A-Za-z_]+)@[0-9]+$" def_i686)

list(LENGTH exports count)
if(NOT count EQUAL 8)
  message(FATAL_ERROR "src/exports.cpp defines ${count} exports, not eight: ${exports}")
endif()
foreach(other map def def_i686)
  if(NOT "${${other}}" STREQUAL "${exports}")
    message(FATAL_ERROR "${other} lists ${${other}}, src/exports.cpp defines ${exports}")
  endif()
endforeach()
message(STATUS "the eight exports, in one order everywhere: ${exports}")

names_of(ext_exports.cpp "^ZEMBRA_API [^(]* ZEMBRA_CALL ([A-Za-z_]+)\\(.*" ext_exports)
list(LENGTH ext_exports count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "src/ext_exports.cpp defines ${count} exports, not four: ${ext_exports}")
endif()
set(all_exports ${exports} ${ext_exports})
names_of(zembra_ext.map "^    ([A-Za-z_]+);$" ext_map)
names_of(zembra_ext.def "^  ([A-Za-z_]+)$" ext_def)
names_of(zembra_ext-i686.def "^  ([A-Za-z_]+)@[0-9]+$" ext_def_i686)
foreach(other ext_map ext_def ext_def_i686)
  if(NOT "${${other}}" STREQUAL "${all_exports}")
    message(FATAL_ERROR "${other} lists ${${other}}, the two exports files define ${all_exports}")
  endif()
endforeach()
message(STATUS "the second library's twelve, in one order everywhere: ${all_exports}")
