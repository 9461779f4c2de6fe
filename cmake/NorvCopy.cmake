# norv_copy_beside(<target> [DIR <dir>] [TARGETS <targets...>] [FILES <files...>])
# Copies the files of the given targets, and plain files, into <target>'s
# folder (or DIR) whenever <target> is built. The copy runs on every build, not
# only when <target> relinks, so a rebuilt module never leaves a stale copy
# beside a program that loads it.
function(norv_copy_beside target)
  cmake_parse_arguments(C "" "DIR" "TARGETS;FILES" ${ARGN})
  set(dir $<TARGET_FILE_DIR:${target}>)
  if(C_DIR)
    set(dir ${C_DIR})
  endif()
  set(files ${C_FILES})
  foreach(t ${C_TARGETS})
    list(APPEND files $<TARGET_FILE:${t}>)
  endforeach()
  # One copy step per destination and file set of a target.
  string(MD5 key "${dir};${files}")
  string(SUBSTRING ${key} 0 8 key)
  set(copy_target ${target}_copy_${key})
  add_custom_target(${copy_target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${files} ${dir}
    VERBATIM)
  if(C_TARGETS)
    add_dependencies(${copy_target} ${C_TARGETS})
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()
