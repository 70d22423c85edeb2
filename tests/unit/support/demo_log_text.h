// What `tarvex log` prints for the Demo product's uninstall log: installed into C:\Demo with the
// Windows 95 shell folders, two files, a program group, two shortcuts and three registry keys.
// The one key that a machine may already have is the .dem file class: the log says whether the
// install run opened or created it.
#pragma once
#include <string>

inline std::string DemoLogText(const char* classKeyDisposition) {
    std::string disposition = classKeyDisposition;
    return R"(Product name:   "Demo"
Install folder: C:\Demo
Files:          2
  demo.exe
  doc\readme.txt
Group folder:   C:\WINDOWS\Start Menu\Programs\Demo
Shortcuts:      2
  C:\WINDOWS\Start Menu\Programs\Demo\demo.lnk
  C:\WINDOWS\Desktop\demo.lnk
Registry:       3
  created  HKEY_CURRENT_USER\Software\Demo  value "Path"
  )" + disposition + std::string(disposition == "opened" ? "   " : "  ") +
           R"(HKEY_LOCAL_MACHINE\Software\Classes\.dem  (default value)
  created  HKEY_CURRENT_USER\Software\Demo\Empty  (key only)
)";
}
