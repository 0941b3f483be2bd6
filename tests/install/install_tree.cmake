# cmake --install into a fresh prefix: exactly the program, its desktop entry and its icon,
# the desktop entry complete and valid, and the installed program runs.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
forget_displays()
file(REMOVE_RECURSE "${PREFIX}")
set(WORK_DIR "${PREFIX}")
file(MAKE_DIRECTORY "${PREFIX}")

expect_run("${CMAKE_COMMAND}" 0 --install "${BUILD_DIR}" --prefix "${PREFIX}")

set(program "${BINDIR}/velloran")
set(desktop "${DATADIR}/applications/velloran.desktop")
set(icon "${DATADIR}/icons/hicolor/scalable/apps/velloran.svg")
set(expected "${desktop}" "${icon}" "${program}")
list(SORT expected)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()

expect_run("${PREFIX}/${program}" 0 --version)
string(REPLACE "." "\\." version_regex "${VERSION}")
expect_match("${OUT}" "^velloran ${version_regex}\n$" "installed --version")

file(READ "${PREFIX}/${desktop}" entry)
foreach(line "Type=Application" "Name=Velloran" "Exec=velloran %U" "Icon=velloran" "Terminal=false"
             "Categories=AudioVideo;Player;Video;Audio;" "StartupWMClass=Velloran")
  expect_match("${entry}" "\n${line}\n" "velloran.desktop")
endforeach()
expect_match("${entry}" "^\\[Desktop Entry\\]\n" "velloran.desktop")
expect_match("${entry}" "\nMimeType=[^\n]*video/mp4;[^\n]*audio/mpeg;[^\n]*image/png;" "velloran.desktop")

file(READ "${PREFIX}/${icon}" svg)
expect_match("${svg}" "<svg[^>]* viewBox=" "velloran.svg")

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  expect_run("${VALIDATE}" 0 "${PREFIX}/${desktop}")
  expect_match("${OUT}${ERR}" "^$" "desktop-file-validate")
endif()
