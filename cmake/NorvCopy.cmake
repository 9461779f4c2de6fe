# norv_copy_beside(<target> [DIR <dir>] [TARGETS <targets...>] [FILES <files...>])
# Copies the files of the given targets, and plain files, into <target>'s
# folder (or DIR) whenever <target> is built. The copy runs on every build, not
# only when <target> relinks, so a rebuilt module never leaves a stale copy
# beside a program that loads it.
#
# Each file gets one copy step per destination folder, shared by every target
# that wants it there: two steps writing the same file at once in a parallel
# build would race, and one of them fails.
function(norv_copy_beside target)
  cmake_parse_arguments(C "" "DIR" "TARGETS;FILES" ${ARGN})
  if(C_DIR)
    set(dir ${C_DIR})
  else()
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT dir)
      get_target_property(dir ${target} BINARY_DIR)
    endif()
  endif()
  set(items)
  foreach(f ${C_FILES})
    list(APPEND items "FILE|${f}")
  endforeach()
  foreach(t ${C_TARGETS})
    list(APPEND items "TARGET|${t}")
  endforeach()
  foreach(item ${items})
    string(MD5 key "${dir};${item}")
    string(SUBSTRING ${key} 0 12 key)
    set(copy_target norv_copy_${key})
    if(NOT TARGET ${copy_target})
      string(REPLACE "|" ";" parts "${item}")
      list(GET parts 0 kind)
      list(GET parts 1 name)
      if(kind STREQUAL "TARGET")
        set(file $<TARGET_FILE:${name}>)
      else()
        set(file ${name})
      endif()
      add_custom_target(${copy_target}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${dir}
        VERBATIM)
      if(kind STREQUAL "TARGET")
        add_dependencies(${copy_target} ${name})
      endif()
    endif()
    add_dependencies(${target} ${copy_target})
  endforeach()
endfunction()
