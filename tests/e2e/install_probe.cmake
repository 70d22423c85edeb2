# install_probe.exe: the install run alone against the real Windows API (see install_probe.cpp).
# Like setup.exe it carries the uninstaller, packed, as resource FILE 1.
tarvex_windows_program(install_probe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_probe.cpp ${CMAKE_SOURCE_DIR}/setup/state.cpp
          ${CMAKE_SOURCE_DIR}/setup/run_log.cpp
          ${CMAKE_SOURCE_DIR}/setup/install/install.cpp ${CMAKE_SOURCE_DIR}/setup/install/shortcut.cpp
          ${CMAKE_SOURCE_DIR}/setup/install/substitute.cpp ${CMAKE_SOURCE_DIR}/setup/install/upgrade.cpp
          ${CMAKE_SOURCE_DIR}/setup/install/removal_entry.cpp ${CMAKE_SOURCE_DIR}/setup/install/link_details.cpp
          ${CMAKE_SOURCE_DIR}/setup/install/typed_value.cpp
          ${CMAKE_SOURCE_DIR}/setup/placement/placement.cpp ${CMAKE_SOURCE_DIR}/setup/language/language.cpp
          ${TARVEX_FORMAT_DIR}/placement.cpp ${TARVEX_FORMAT_DIR}/execution_level.cpp
          ${TARVEX_FORMAT_DIR}/layout.cpp ${TARVEX_FORMAT_DIR}/program_end.cpp ${TARVEX_FORMAT_DIR}/sha256.cpp
          ${TARVEX_FORMAT_DIR}/text.cpp ${TARVEX_FORMAT_DIR}/uninstall_log.cpp ${TARVEX_FORMAT_DIR}/unpack.cpp
          ${TARVEX_FORMAT_DIR}/record_details.cpp ${TARVEX_FORMAT_DIR}/shortcut_details.cpp
          ${TARVEX_FORMAT_DIR}/value_types.cpp ${TARVEX_FORMAT_DIR}/unicode_texts.cpp
          ${CMAKE_SOURCE_DIR}/setup/unicode/run_texts.cpp ${CMAKE_SOURCE_DIR}/setup/unicode/system_forms.cpp
          ${CMAKE_SOURCE_DIR}/platform/wide/wide.cpp ${CMAKE_SOURCE_DIR}/platform/wide/wide_setup.cpp
          ${CMAKE_SOURCE_DIR}/platform/wide/shell_link.cpp
          ${TARVEX_FORMAT_DIR}/program_texts.cpp ${TARVEX_FORMAT_DIR}/languages.cpp
  RC ${CMAKE_CURRENT_LIST_DIR}/install_probe.rc
  LIBS kernel32 user32 advapi32 shell32 ole32 uuid)
add_dependencies(install_probe UninstallPacked)
target_include_directories(install_probe PRIVATE ${CMAKE_BINARY_DIR}/bin)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/install_probe.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/bin/Uninstall.packed)
