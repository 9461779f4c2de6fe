# norv_copy_ax(<target>): copies NorvAudioWriter.ax beside a test program
# after each build of it, so CAxModule finds the module without registration.
function(norv_copy_ax target)
  if(TARGET NorvAudioWriter)
    add_dependencies(${target} NorvAudioWriter)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
              $<TARGET_FILE:NorvAudioWriter> $<TARGET_FILE_DIR:${target}>)
  endif()
endfunction()
