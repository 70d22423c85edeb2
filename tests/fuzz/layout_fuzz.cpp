// The database readers over any image: the header, the three record lists and the tail never
// read outside the image, and whatever reads as a whole database writes back to an image that
// reads the same.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "format/layout.h"
#include "format/layout_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers one at a time, as the loader, the install run and the wizard go, with each
    // item's pointers checked against the image.
    auto inside = [&](const void* p) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        if (b < data || b >= data + size) abort();
    };
    ByteReader r(data, size);
    DatabaseHeader h;
    if (ReadDatabaseHeader(r, &h)) {
        inside(h.destinationSpec);
        FileRecord f;
        bool more = true;
        while (more && ReadFileRecord(r, &f)) {
            inside(f.path);
            if (f.size) inside(f.data + f.size - 1);
            more = MoreFileRecords(r);
        }
        ShortcutRecord s;
        while (r.Ok() && ReadShortcutRecord(r, &s)) inside(s.text);
        RegistryRecord g;
        while (r.Ok() && ReadRegistryRecord(r, &g)) inside(g.keyPath);
        DatabaseTail tail;
        if (r.Ok() && ReadDatabaseTail(r, &tail)) {
            inside(tail.finishText);
            if (*tail.runTarget) inside(tail.runTarget);
            if (*tail.productVersion) inside(tail.productVersion);
        }
    }

    DatabaseContent content;
    std::string problem;
    size_t end = 0;
    if (!ReadDatabaseContent(data, size, &content, &problem, &end)) return 0;
    if (end > size) abort();
    if (!DatabaseContentProblem(content).empty()) return 0;  // e.g. an empty first file path
    std::vector<uint8_t> image = WriteDatabaseImage(content);
    DatabaseContent again;
    if (!ReadDatabaseContent(image.data(), image.size(), &again, &problem) || again != content) abort();
    return 0;
}
