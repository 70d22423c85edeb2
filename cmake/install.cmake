# What `cmake --install` puts where: the tool in bin/, the files it reads at run time in
# share/tarvex/ (where tools/tarvex/common/tool_files.cpp looks for them, relative to the
# installed tarvex), the vendor's documents in share/doc/tarvex/.
#
# TARVEX_SHARE_FILES is the one list of the run-time files: each is taken from
# TARVEX_WINDOWS_BIN, the Windows build's output folder. A command that needs another file
# adds its name here.
set(TARVEX_SHARE_FILES setup.exe wizard_walker.exe)
set(TARVEX_WINDOWS_BIN "${CMAKE_SOURCE_DIR}/build/win/bin" CACHE PATH
    "Where the Windows build put setup.exe and the other files share/tarvex/ gets")
set(TARVEX_DOC_FILES README.md docs/manifest.md docs/deploying.md docs/ci.md)

install(TARGETS tarvex RUNTIME DESTINATION bin)
foreach(_file IN LISTS TARVEX_SHARE_FILES)
  install(FILES "${TARVEX_WINDOWS_BIN}/${_file}" DESTINATION share/tarvex)
endforeach()
# The translation files of the wizard's languages (tools/tarvex/manifest/translations.h).
install(DIRECTORY "${CMAKE_SOURCE_DIR}/languages/" DESTINATION share/tarvex/languages FILES_MATCHING PATTERN "*.toml")
foreach(_file IN LISTS TARVEX_DOC_FILES)
  install(FILES "${CMAKE_SOURCE_DIR}/${_file}" DESTINATION share/doc/tarvex)
endforeach()
