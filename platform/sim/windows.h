// The host build's stand-in for <windows.h>: the few Windows types, constants and operations
// that the programs use, declared by what the programs expect of them. The operations are
// implemented over the simulated machine (sim.h), which tests configure and inspect.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define FALSE 0
#define TRUE 1
// Counts the terminator, so a path has at most 259 characters. In UTF-8 a character can take
// several bytes, so a narrow buffer of this size may be too small for a path that fits in UTF-16.
#define MAX_PATH 260

// An int, so any nonzero value is true; test for FALSE or by truth, not for equality with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits, as on Windows. A plain long has 64 bits on many 64-bit hosts, which would
// change structure sizes and the point where arithmetic wraps.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
// One UTF-16 unit. The host's wchar_t may be 32 bits wide, so literals for the W forms are written
// u"..." and not L"...".
typedef char16_t WCHAR;
typedef WORD ATOM;
// As wide as a pointer, so a handle or address survives being carried in an LPARAM, an LRESULT or
// a dialog's result; an int would cut it on a 64-bit host.
typedef intptr_t INT_PTR, LONG_PTR;
typedef uintptr_t UINT_PTR, ULONG_PTR, DWORD_PTR;
typedef size_t SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef DWORD REGSAM;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef const char* LPCCH;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
// UTF-16 as well, so IPersistFile::Save takes a wide name even for a link filled through
// IShellLinkA.
typedef const WCHAR* LPCOLESTR;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef BYTE* LPBYTE;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE HGLOBAL;
typedef void* HGDIOBJ;
typedef int HFILE;
// Failure is -1, not 0, so a test for zero would miss it. CreateFileW turns it into
// INVALID_HANDLE_VALUE.
#define HFILE_ERROR ((HFILE)-1)

// Gives each handle a struct type of its own, so that passing an HWND for an HKEY fails to
// compile. The value is a token in a pointer's shape and need not be the address of anything, as
// the predefined HKEY values show.
#define DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__* name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HRSRC);
// The same type as HINSTANCE, just as HCURSOR is the same as HICON, so the members of each pair
// mix without a cast.
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef HKEY* PHKEY;

// Puts a 16-bit number where a name pointer is expected: 32512 becomes the pointer value 0x7F00.
// Such a pointer must not be read as text, and higher bits of the number are lost.
#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)(WORD)(i))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
// The shift comes before the mask: 0x00030005 gives 3 here and 5 from LOWORD. In the wParam of
// WM_COMMAND these halves are a control's notification, such as EN_CHANGE, and its id.
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xffff))
// Success is decided by the sign. E_FAIL, 0x80004005, turns negative only because HRESULT has 32
// bits; in a 64-bit type it would stay positive and count as success.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)

// ---- errors
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
// RegQueryValueExW returns this when the buffer is too small, with the needed number of bytes in
// *size.
#define ERROR_MORE_DATA 234L

// ---- KERNEL32
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef DWORD (WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

// By the Windows convention for sized structures, the caller sets dwOSVersionInfoSize to the size
// of the structure before it calls GetVersionExA.
typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define OF_READ 0
#define FILE_BEGIN 0
// The largest DWORD, so an unchecked failure looks like a file of almost 4 GB; compare before
// using the result as a length.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define HEAP_ZERO_MEMORY 0x00000008
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define PROCESS_ALL_ACCESS 0x001F0FFF
#define CP_ACP 0
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

DWORD GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size);
HMODULE GetModuleHandleA(LPCSTR name);
// Declared without parameters, so the pointer must be cast to the function's real type before the
// call. A null result means that the module has no such function, and has to be tested first.
typedef INT_PTR (WINAPI* FARPROC)();
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);
DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size);
LPSTR GetCommandLineA();
HFILE _lopen(LPCSTR path, int mode);
HFILE _lcreat(LPCSTR path, int attribute);
LONG _llseek(HFILE file, LONG offset, int origin);
long _hread(HFILE file, LPVOID buffer, long count);
long _hwrite(HFILE file, LPCCH buffer, long count);
HFILE _lclose(HFILE file);
DWORD GetFileSize(HANDLE file, LPDWORD high);
// Blocks belong to their heap, and HeapDestroy releases them all at once; no call for freeing a
// single block is declared here.
HANDLE HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// The block may move, so use the returned pointer and drop those into the old block once the call
// has succeeded.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapDestroy(HANDLE heap);
BOOL GetVersionExA(LPOSVERSIONINFOA info);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD id);
BOOL CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
// With waitAll FALSE, the result less WAIT_OBJECT_0 is the index of the handle that ended the
// wait. WAIT_FAILED is no index and has to be ruled out first.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// Returning from a [[noreturn]] function is undefined behaviour, so an implementation has to throw
// or end the process, and callers need no code after the call.
[[noreturn]] void ExitProcess(UINT code);
DWORD GetCurrentProcessId();
HANDLE GetCurrentProcess();
typedef BOOL* PBOOL;
// Only through GetProcAddress, as the programs call them (older systems lack them).
BOOL IsWow64Process(HANDLE process, PBOOL wow64);
BOOL IsUserAnAdmin();
typedef WORD LANGID;
LANGID GetUserDefaultUILanguage();
LANGID GetUserDefaultLangID();
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD id);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL RemoveDirectoryA(LPCSTR path);
BOOL SetCurrentDirectoryA(LPCSTR path);
// The size comes first here and in GetTempPathA, but the buffer comes first in
// GetWindowsDirectoryA and GetModuleFileNameA. The lambdas given to ThroughNarrow bring them all
// into one order.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL DeleteFileA(LPCSTR path);
// All bits are set, so this value also passes a test for FILE_ATTRIBUTE_DIRECTORY. Compare with it
// first, or a path that does not exist looks like a folder.
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80
DWORD GetFileAttributesA(LPCSTR path);
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
DWORD GetTempPathA(DWORD size, LPSTR buffer);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetDriveTypeA(LPCSTR root);
// Free bytes are the product of the first three results and can exceed a DWORD: 8 sectors of 512
// bytes times 2,000,000 clusters make 8,192,000,000. Widen one factor before multiplying.
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);
// Not a BOOL: success is a value above 31, and smaller ones are error codes. CreateProcessW relies
// on this limit.
UINT WinExec(LPCSTR commandLine, UINT show);
// The result is a number in the shape of a handle. Values above 32 mean success, so it has to be
// cast to INT_PTR and compared, not tested for null.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                        INT show);
int MulDiv(int number, int numerator, int denominator);
// Each call is a simulated tenth of a second (sim::SetTickStep) after the one before.
DWORD GetTickCount();
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
// The resource calls form a chain: the HRSRC found here goes to LoadResource, and its result to
// LockResource, which gives the bytes. SizeofResource takes the HRSRC again, not the loaded data.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
int lstrlenA(LPCSTR s);
// `size` includes the terminator, so a size of 4 copies at most three characters and the result is
// still terminated.
LPSTR lstrcpynA(LPSTR to, LPCSTR from, int size);
int lstrcmpiA(LPCSTR a, LPCSTR b);
int lstrcmpA(LPCSTR a, LPCSTR b);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR wide, int wideSize);

// ---- ADVAPI32
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
// The unsigned constant is widened with zeros, so on a 64-bit host the value stays 0x80000001. It
// is a fixed token, usable as a key without being opened.
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)
#define HKEY_PERFORMANCE_DATA ((HKEY)(ULONG_PTR)0x80000004u)
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)0x80000005u)
#define HKEY_DYN_DATA ((HKEY)(ULONG_PTR)0x80000006u)
#define KEY_ALL_ACCESS 0xF003F
#define KEY_READ 0x20019
// Joined to the access rights and not used alone: KEY_READ with this bit is 0x20119. It chooses
// which registry view a 32-bit or 64-bit program sees.
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define REG_SZ 1
#define REG_EXPAND_SZ 2
// Values of this type, REG_DWORD and REG_QWORD go through the W forms byte for byte, while REG_SZ
// and REG_EXPAND_SZ are converted between UTF-16 and UTF-8.
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define SE_PRIVILEGE_ENABLED 0x00000002
#define SE_SHUTDOWN_NAME "SeShutdownPrivilege"

typedef struct _LUID { DWORD LowPart; LONG HighPart; } LUID, *PLUID;
typedef struct _LUID_AND_ATTRIBUTES { LUID Luid; DWORD Attributes; } LUID_AND_ATTRIBUTES;
// The array has room for one entry, so a plain variable of this type goes with a PrivilegeCount of
// 1.
typedef struct _TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

// The registry calls return the error code itself, so 0 is success, the reverse of the BOOL calls.
// Compare with ERROR_SUCCESS.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                     REGSAM access, LPSECURITY_ATTRIBUTES attributes, PHKEY result,
                     LPDWORD disposition);
// `size` is in bytes and goes both ways: the room on entry, the value's size on return.
// RegQueryValueExW depends on a null `data` being accepted as a question for type and size only.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);
// For a text the size includes the terminator; RegSetValueExW appends the zero before it passes
// the length on.
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Only through GetProcAddress (the systems with a 64-bit view have it).
LONG RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved);
LONG RegCloseKey(HKEY key);
// Before ExitWindowsEx may restart the system, the process opens its token here, gets the LUID of
// SE_SHUTDOWN_NAME from LookupPrivilegeValueA and enables it with AdjustTokenPrivileges.
BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
BOOL LookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID luid);
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES state, DWORD length,
                           PTOKEN_PRIVILEGES previous, PDWORD returned);

// ---- USER32
typedef LRESULT (CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR (CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct tagPOINT { LONG x; LONG y; } POINT, *LPPOINT;
// The right and bottom edges lie outside the rectangle, so left 10 and right 30 make a width of
// 20.
typedef struct tagRECT { LONG left; LONG top; LONG right; LONG bottom; } RECT, *LPRECT;
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;
// The caller sets cbSize to the size of this structure before RegisterClassExA, and the class must
// be registered before CreateWindowExA can use its name.
typedef struct tagWNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA;

#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_CLOSE 0x0010
#define WM_SETFONT 0x0030
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_CTLCOLORSTATIC 0x0138
#define WM_QUIT 0x0012
#define WM_DRAWITEM 0x002B
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define PM_REMOVE 0x0001
#define COLOR_HIGHLIGHT 13
// A kind of static control, not a flag: joined with SS_BITMAP, 0xD and 0xE would give 0xF, which
// is neither. Other styles such as WS_CHILD can be added.
#define SS_OWNERDRAW 0x0000000DL
typedef struct tagDRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
} DRAWITEMSTRUCT;
#define STM_SETIMAGE 0x0172
#define IMAGE_BITMAP 0
#define EN_CHANGE 0x0300
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define COLOR_WINDOW 5
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_EX_TOPMOST 0x00000008L
#define SS_BITMAP 0x0000000EL
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SW_HIDE 0
#define SW_SHOW 5
#define SW_SHOWNORMAL 1
#define MB_OK 0x00000000L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONERROR 0x00000010L
#define MB_ICONEXCLAMATION 0x00000030L
// The same value as MB_ICONEXCLAMATION. The lowest hex digit chooses the buttons and the next one
// the icon, so one of each is joined: MB_YESNO with this icon is 0x34.
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define MB_TASKMODAL 0x00002000L
#define IDOK 1
#define IDCANCEL 2
#define IDRETRY 4
#define IDYES 6
#define IDNO 7
#define HWND_BOTTOM ((HWND)1)
#define EWX_REBOOT 0x00000002
#define WHITE_BRUSH 0
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1

HWND FindWindowA(LPCSTR className, LPCSTR title);
// The search goes on behind `after`; passing the last result again walks through all matches, and
// null starts at the first child.
HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR title);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter);
BOOL DestroyWindow(HWND window);
int GetSystemMetrics(int index);
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback);
BOOL KillTimer(HWND window, UINT_PTR id);
// Returns 0 for WM_QUIT, which ends the message loop, and -1 on an error, so a loop that only
// tests for nonzero would go on after a failure. Each message then goes to TranslateMessage and
// DispatchMessageA.
BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
void PostQuitMessage(int code);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Returns when the dialog procedure calls EndDialog, with the result given there. `parameter`
// reaches the procedure as the lParam of WM_INITDIALOG.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM parameter);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR text, int size);
BOOL ShowWindow(HWND window, int command);
BOOL EnableWindow(HWND window, BOOL enable);
HWND SetFocus(HWND window);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags);
BOOL ExitWindowsEx(UINT flags, DWORD reason);
// The buffer's size is not passed, so the caller has to provide room for the longest text the
// format can give.
int wsprintfA(LPSTR buffer, LPCSTR format, ...);

// ---- GDI32
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                  DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                  LPCSTR face);
HGDIOBJ GetStockObject(int index);

// ---- SHELL32
typedef struct _ITEMIDLIST { BYTE unused; } ITEMIDLIST, *LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef int (CALLBACK* BFFCALLBACK)(HWND, UINT, LPARAM, LPARAM);
typedef struct _browseinfoA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName;
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
} BROWSEINFOA, *LPBROWSEINFOA;
// Keeps the fields in the order of BROWSEINFOA; only the two text pointers differ in type.
// SHBrowseForFolderW copies them by position, so a field added or moved in one must change in the
// other and there.
typedef struct _browseinfoW {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPWSTR pszDisplayName;
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;

#define CSIDL_PROGRAMS 2
#define CSIDL_STARTUP 7
#define CSIDL_STARTMENU 11
#define CSIDL_DESKTOPDIRECTORY 16
#define CSIDL_PERSONAL 5
#define CSIDL_COMMON_STARTMENU 22
#define CSIDL_COMMON_PROGRAMS 23
#define CSIDL_COMMON_STARTUP 24
#define CSIDL_COMMON_DESKTOPDIRECTORY 25
#define CSIDL_APPDATA 26
#define CSIDL_LOCAL_APPDATA 28
#define CSIDL_COMMON_APPDATA 35
#define CSIDL_PROGRAM_FILES 38
#define CSIDL_PROFILE 40
#define CSIDL_PROGRAM_FILES_COMMON 43
#define CSIDL_COMMON_DOCUMENTS 46
#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_STATUSTEXT 0x0004
#define BIF_EDITBOX 0x0010
#define BFFM_INITIALIZED 1

HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list);
// No size is passed, so the buffer's room is a matter of agreement. SHGetPathFromIDListW gives 4 *
// MAX_PATH bytes, as a path in UTF-8 can be longer than MAX_PATH bytes.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info);

// ---- ole32 and the shell's link object
typedef struct _GUID {
    // The fixed widths add up to 16 bytes without padding, so two ids can be compared byte by
    // byte.
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID, IID, CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
#define CLSCTX_INPROC_SERVER 0x1

// The interfaces have only the methods the programs call, so their virtual tables differ from
// those of real COM objects. Only objects built against this header can be called through them.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // released through Release(), never deleted through the interface
};
typedef IUnknown* LPUNKNOWN;
// A link is filled through these setters and written by IPersistFile::Save, which is reached with
// QueryInterface. Each interface pointer obtained is released on its own.
struct IShellLinkA : IUnknown {
    virtual HRESULT SetPath(LPCSTR path) = 0;
    virtual HRESULT SetIconLocation(LPCSTR path, int index) = 0;
    virtual HRESULT SetArguments(LPCSTR arguments) = 0;
    virtual HRESULT SetWorkingDirectory(LPCSTR folder) = 0;
    virtual HRESULT SetDescription(LPCSTR description) = 0;

protected:
    ~IShellLinkA() = default;
};
struct IShellLinkW : IUnknown {
    virtual HRESULT SetPath(LPCWSTR path) = 0;
    virtual HRESULT SetIconLocation(LPCWSTR path, int index) = 0;
    virtual HRESULT SetArguments(LPCWSTR arguments) = 0;
    virtual HRESULT SetWorkingDirectory(LPCWSTR folder) = 0;
    virtual HRESULT SetDescription(LPCWSTR description) = 0;

protected:
    ~IShellLinkW() = default;
};
struct IPersistFile : IUnknown {
    virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;

protected:
    ~IPersistFile() = default;
};
extern const CLSID CLSID_ShellLink;
extern const IID IID_IShellLinkA;
extern const IID IID_IShellLinkW;
extern const IID IID_IPersistFile;


// ---- The W forms the programs call through platform/wide (sim_wide.cpp). The machine keeps
// names and texts in UTF-8: each W call converts UTF-16 to UTF-8 and acts as its A form would.
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_OUTOFMEMORY 14L
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 1
#define FILE_SHARE_WRITE 2
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
// This is -1, not null, so a null test misses a failed CreateFileW. CreateEventA and OpenProcess,
// in contrast, report failure by null.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
DWORD GetVersion();
void SetLastError(DWORD error);
DWORD GetLastError();
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size,
                        LPCCH defaultChar, BOOL* usedDefault);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL SetCurrentDirectoryW(LPCWSTR path);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL DeleteFileW(LPCWSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes, DWORD creation,
                   DWORD flags, HANDLE templateFile);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR name, DWORD size);
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart);
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size);
LPWSTR GetCommandLineW();
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES attributes, PHKEY result, LPDWORD disposition);
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LONG RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM view, DWORD reserved);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR title);
BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, INT show);
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
// The simulated CreateProcessW never reads this structure; the filler after cb gives it a total of
// 68 bytes.
typedef struct _STARTUPINFOW {
    DWORD cb;
    DWORD unused[16];
} STARTUPINFOW, *LPSTARTUPINFOW;
// A successful simulated CreateProcessW clears it, so both handles are null and both ids 0: there
// is no process to wait for.
typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;
BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                    LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR folder,
                    LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information);
LPITEMIDLIST SHBrowseForFolderW(LPBROWSEINFOW info);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM parameter);
int GetWindowTextW(HWND window, LPWSTR text, int size);
// The form DialogBoxParamW needs for its template: the number survives the cast to a narrow
// pointer there, which a real name would not.
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)(WORD)(i))

HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// Comes after CoInitialize, and the object is released before CoUninitialize. `object` is untyped,
// so the pointer behind it must be of the interface that `iid` names; the compiler cannot check
// this.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);
