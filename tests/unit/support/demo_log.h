// The Demo product's uninstall log: Demo installed into C:\Demo with the Windows 95 shell
// folders, two files, a program group, two shortcuts and three registry records (created,
// opened, created). Written out byte by byte, so that it pins the log's layout; several tests
// compare against it.
#pragma once
#include "tests/unit/support/bytes.h"

inline const Bytes& DemoProductLog() {
    static const Bytes log = Join({
        Str("Demo"), Str("C:\\Demo"), Str("demo.exe"), Str("doc\\readme.txt"), {0},
        Str("C:\\WINDOWS\\Start Menu\\Programs\\Demo"),
        Str("C:\\WINDOWS\\Start Menu\\Programs\\Demo\\demo.lnk"),
        Str("C:\\WINDOWS\\Desktop\\demo.lnk"), {0},
        {'C'}, U32(0x80000001), Str("Software\\Demo"), Str("Path"),
        {'O'}, U32(0x80000002), Str("Software\\Classes\\.dem"), {0x01, 0x00},
        {'C'}, U32(0x80000001), Str("Software\\Demo\\Empty"), {0x00},
        {0x00},
    });
    return log;
}
