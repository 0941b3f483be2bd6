# Warnings applied to every target of ours through this interface library.
add_library(velloran_warnings INTERFACE)
target_compile_options(velloran_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough)
if(VELLORAN_WERROR)
  target_compile_options(velloran_warnings INTERFACE -Werror)
endif()
