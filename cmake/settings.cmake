# Settings shared by every build.

# The one definition of the fixed sizes lives in format/sizes.h; the build reads it from there.
file(STRINGS "${CMAKE_SOURCE_DIR}/format/sizes.h" _sizes REGEX "constexpr uint32_t [A-Za-z]+ = [0-9]+;")
foreach(_line IN LISTS _sizes)
  string(REGEX MATCH "constexpr uint32_t ([A-Za-z]+) = ([0-9]+);" _m "${_line}")
  set(TARVEX_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

set(TARVEX_WARNINGS -Wall -Wextra -Wshadow -Wcast-align -Wpointer-arith -Wundef -Wvla
    -Wnon-virtual-dtor -Wformat=2)
if(CI OR DEFINED ENV{CI})
  list(APPEND TARVEX_WARNINGS -Werror)
endif()

include_directories(${CMAKE_SOURCE_DIR})
