# e2e_driver.exe: the Windows-side helper of the end-to-end tests (see driver.cpp).
tarvex_windows_program(e2e_driver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver.cpp
  LIBS kernel32 user32 gdi32 shell32)
