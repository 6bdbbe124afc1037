# Unity build: files compiled in batches share one parse of the heavy headers
# and one instance of each template, which the precompiled headers alone do
# not give. The batches include their files by the path under the source
# root, so they read the same in every checkout and the compiler cache serves
# them across clones (CMake's own unity batches name each file by its
# absolute path).
set(ZR56_UNITY_BATCH 8)
# Off compiles every file alone: the check that each one includes what it
# uses, which a batch can hide.
option(ZR56_UNITY "compile the libraries and unit tests in batches" ON)

# out_var: the batch files standing for the given sources, ZR56_UNITY_BATCH at a
# time, written under the build tree as NAME_<n>.cpp.
function(zr56_unity_batches out_var name)
  if(NOT ZR56_UNITY)
    set(${out_var} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(batches "")
  set(content "")
  set(count 0)
  set(index 0)
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE absolute)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE relative)
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL ZR56_UNITY_BATCH)
      zr56_write_batch(batch ${name} ${index} "${content}")
      list(APPEND batches ${batch})
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    zr56_write_batch(batch ${name} ${index} "${content}")
    list(APPEND batches ${batch})
  endif()
  set(${out_var} ${batches} PARENT_SCOPE)
endfunction()

# Rewritten only when its list changes, so a configure run rebuilds nothing.
function(zr56_write_batch out_var name index content)
  set(path ${CMAKE_BINARY_DIR}/unity/${name}_${index}.cpp)
  file(CONFIGURE OUTPUT ${path} CONTENT "// generated: one batch of ${name}\n${content}" @ONLY)
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()
