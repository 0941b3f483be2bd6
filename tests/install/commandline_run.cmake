# velloran --help, --version and an unknown option, with no display: each answers and exits
# without a window and without writing anything below its working folder.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
forget_displays()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

expect_run("${PROGRAM}" 0 --version)
string(REPLACE "." "\\." version_regex "${VERSION}")
expect_match("${OUT}" "^velloran ${version_regex}\n$" "--version")

expect_run("${PROGRAM}" 0 movie.mp4 -h)
expect_match("${OUT}" "^Usage: velloran \\[OPTION\\]\\.\\.\\. \\[FILE\\|URL\\]\\.\\.\\.\n" "-h")
expect_match("${ERR}" "^$" "-h writes no error")

expect_run("${PROGRAM}" 2 --no-such-option)
expect_match("${ERR}" "unknown option '--no-such-option'.*Try 'velloran --help'" "unknown option")
expect_match("${OUT}" "^$" "unknown option writes no output")

file(GLOB left "${WORK_DIR}/*")
if(left)
  message(FATAL_ERROR "the answering options left files behind: ${left}")
endif()
