# tarvex_windows_program(NAME SOURCES ... [RC file] LIBS ... [SIZE bytes | GROWS bytes]
#                        [ENTRY symbol] [LDSCRIPT file])
#
# A 32-bit Windows GUI program with no C or C++ runtime: its own entry point, its own
# memcpy/memset (platform/windows/crt.cpp), subsystem version 4.0 so that Windows 95 and NT 3.51 load
# it, no relocation section, 512-byte file alignment. After linking, the program's imports are
# checked against the system's own libraries (scripts/finish-program). With SIZE the file is
# padded to exactly SIZE bytes, and the build fails if it has outgrown them; with GROWS it keeps
# the length the linker gave it, whole 512-byte sectors, and the build says when that is not
# the given size. Either way the build prints the program's size and each section's free bytes.
# Without either it is a test program: only its imports are checked.
enable_language(RC)

set(TARVEX_WINDOWS_CFLAGS -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-tree-loop-distribute-patterns -fno-stack-protector -fno-ident
    -ffunction-sections -fdata-sections -fno-threadsafe-statics -fomit-frame-pointer
    -mno-stack-arg-probe -mpreferred-stack-boundary=2)

function(tarvex_windows_program NAME)
  cmake_parse_arguments(P "" "RC;SIZE;GROWS;ENTRY;LDSCRIPT" "SOURCES;LIBS" ${ARGN})
  if(NOT P_ENTRY)
    set(P_ENTRY ProgramEntry@0)
  endif()
  set(_sources ${P_SOURCES} ${CMAKE_SOURCE_DIR}/platform/windows/crt.cpp)
  if(P_RC AND EXISTS ${P_RC})
    list(APPEND _sources ${P_RC})
  endif()
  add_executable(${NAME} WIN32 ${_sources})
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_compile_options(${NAME} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:${TARVEX_WINDOWS_CFLAGS} ${TARVEX_WARNINGS}>)
  target_compile_definitions(${NAME} PRIVATE WIN32_LEAN_AND_MEAN=1 WINVER=0x0400 _WIN32_WINNT=0x0400
                             _WIN32_IE=0x0400 NOMINMAX=1)
  set(_ld -nostdlib -Wl,-e,_${P_ENTRY} -Wl,--subsystem,windows:4.0
      -Wl,--major-os-version,4 -Wl,--minor-os-version,0
      -Wl,--file-alignment,512 -Wl,--disable-reloc-section -Wl,--disable-dynamicbase
      -Wl,--disable-nxcompat -Wl,--gc-sections -Wl,--no-insert-timestamp -s
      -Wl,-Map,${CMAKE_BINARY_DIR}/${NAME}.map)
  if(P_LDSCRIPT)
    list(APPEND _ld -Wl,-T,${P_LDSCRIPT})
    set_target_properties(${NAME} PROPERTIES LINK_DEPENDS ${P_LDSCRIPT})
  endif()
  target_link_options(${NAME} PRIVATE ${_ld})
  target_link_libraries(${NAME} PRIVATE ${P_LIBS} gcc)
  if(P_SIZE)
    set(_finish pad ${P_SIZE})
  elseif(P_GROWS)
    set(_finish grow ${P_GROWS})
  else()
    set(_finish test)
  endif()
  add_custom_command(TARGET ${NAME} POST_BUILD
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/finish-program $<TARGET_FILE:${NAME}> ${_finish}
    VERBATIM)
endfunction()
