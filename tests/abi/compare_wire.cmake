# Runs the program built without names of its own (PLAIN) and the one with
# them (OWN_NAMES) on FONT; both must exit 0 and print the same bytes.
foreach(variant PLAIN OWN_NAMES)
  execute_process(COMMAND ${${variant}} ${FONT}
    OUTPUT_VARIABLE wire_${variant} ERROR_VARIABLE errors_${variant}
    RESULT_VARIABLE status_${variant} TIMEOUT 120)
  if(NOT status_${variant} EQUAL 0)
    message(FATAL_ERROR "${${variant}} exited with ${status_${variant}}:\n"
      "${errors_${variant}}")
  endif()
endforeach()
string(LENGTH "${wire_PLAIN}" plain_length)
if(plain_length LESS 200 OR NOT wire_PLAIN MATCHES "RcvBuf 9 \\[READY,0")
  message(FATAL_ERROR "the plain program's wire is too short or lacks the "
    "reply:\n${wire_PLAIN}")
endif()
if(NOT wire_PLAIN STREQUAL wire_OWN_NAMES)
  message(FATAL_ERROR "the wire differs with the program's own names:\n"
    "plain:\n${wire_PLAIN}\nown names:\n${wire_OWN_NAMES}")
endif()
