# Helpers of the install tests' scripts.

# No display of any kind: a program that reached the window toolkit would fail here.
macro(forget_displays)
  unset(ENV{DISPLAY})
  unset(ENV{WAYLAND_DISPLAY})
  unset(ENV{QT_QPA_PLATFORM})
endmacro()

# Runs PROGRAM with the arguments after the expected exit code in WORK_DIR and fails unless
# it exits with that code; its standard output and error land in OUT and ERR.
function(expect_run program code)
  execute_process(COMMAND ${program} ${ARGN} WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT "${result}" STREQUAL "${code}")
    message(FATAL_ERROR "${program} ${ARGN}: exit ${result}, expected ${code}\nout: ${out}\nerr: ${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
endfunction()

function(expect_match text regex what)
  if(NOT "${text}" MATCHES "${regex}")
    message(FATAL_ERROR "${what}: no match for '${regex}' in:\n${text}")
  endif()
endfunction()
