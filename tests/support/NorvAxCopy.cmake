# norv_copy_ax(<target>): keeps a current copy of NorvAudioWriter.ax beside a
# test program, so CAxModule finds the module without registration.
function(norv_copy_ax target)
  if(TARGET NorvAudioWriter)
    norv_copy_beside(${target} TARGETS NorvAudioWriter)
  endif()
endfunction()
