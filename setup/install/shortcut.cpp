// The shortcut writer.
#include "setup/install/shortcut.h"

#include "format/sizes.h"
#include "platform/platform.h"
#include "setup/install/link_details.h"

void CreateShortcut(const char* target, const char* linkPath, const ShortcutDetails* details) {
    CoInitialize(nullptr);
    // The link path converted for IPersistFile::Save: 260 UTF-16 code units, zero-filled.
    HANDLE heap = HeapCreate(0, 0, 0);
    WCHAR* wide = heap ? static_cast<WCHAR*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, PathBufferSize * 2))
                       : nullptr;
    IShellLinkA* link = nullptr;
    IPersistFile* file = nullptr;
    // Nothing is called through an interface that was not had.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<LPVOID*>(&link))))
        link = nullptr;
    if (link) {
        if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))))
            file = nullptr;
        link->SetPath(target);
        link->SetIconLocation(target, 0);
        if (details) ApplyShortcutDetails(link, *details);
        // 0 when the path does not fit: the buffer then holds no terminated text to save to.
        int converted =
            wide ? MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, int(PathBufferSize)) : 0;
        if (file) {
            if (converted) file->Save(wide, TRUE);
            file->Release();
        }
        link->Release();
    }
    if (heap) HeapDestroy(heap);
    CoUninitialize();
}
