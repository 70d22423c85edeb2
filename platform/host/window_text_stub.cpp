// Placeholder for the simulated machine's windows until its window part lands: a window is
// only its text, enough for the install run's destination edit. Weak, so that the real
// definitions take over as soon as they are linked in; delete this file then.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/sim.h"

namespace {
std::vector<std::unique_ptr<std::string>>& Texts() {
    static std::vector<std::unique_ptr<std::string>> texts;
    return texts;
}
}  // namespace

__attribute__((weak)) HWND CreateWindowExA(DWORD, LPCSTR, LPCSTR title, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                     LPVOID) {
    Texts().push_back(std::make_unique<std::string>(title ? title : ""));
    return reinterpret_cast<HWND>(Texts().back().get());
}

__attribute__((weak)) BOOL SetWindowTextA(HWND window, LPCSTR text) {
    *reinterpret_cast<std::string*>(window) = text ? text : "";
    return TRUE;
}

__attribute__((weak)) int GetWindowTextA(HWND window, LPSTR text, int size) {
    if (!window || size <= 0) return 0;
    const std::string& s = *reinterpret_cast<std::string*>(window);
    size_t n = std::min(s.size(), size_t(size - 1));
    memcpy(text, s.data(), n);
    text[n] = 0;
    return int(n);
}
