// Readers of the setup database layout (see layout.h).
#include "format/layout.h"

#include "format/text.h"

bool ReadDatabaseHeader(ByteReader& r, DatabaseHeader* h) {
    h->osSupportFlags = r.Bytes(OsSupportFlagCount);
    h->windowTitle = r.String();
    h->productName = r.String();
    h->welcomeText = r.String();
    h->licenceText = r.String();
    h->destinationSpec = r.String();
    return r.Ok();
}

bool ReadFileRecord(ByteReader& r, FileRecord* f) {
    f->path = r.String();
    f->size = r.U32();
    f->data = r.Bytes(f->size);
    return r.Ok();
}

bool MoreFileRecords(ByteReader& r) {
    if (r.Peek() != 0) return r.Ok();
    r.Byte();
    return false;
}

bool ReadShortcutRecord(ByteReader& r, ShortcutRecord* s) {
    uint8_t kind = r.Byte();
    if (!r.Ok() || !IsShortcutKind(kind)) return false;
    s->kind = kind;
    s->text = r.String();
    return r.Ok();
}

bool ReadRegistryRecord(ByteReader& r, RegistryRecord* rec) {
    uint32_t root;
    // Fewer than four bytes left: only a FinishText shorter than two characters is there, so
    // the list has ended.
    if (!r.PeekU32(&root) || !IsRootKeyValue(root)) return false;
    r.U32();
    rec->rootKey = root;
    rec->keyPath = r.String();
    rec->valueName = "";
    rec->valueData = "";
    uint8_t first = r.Peek();
    if (!r.Ok()) return false;
    if (first == 0) {
        r.Byte();
        rec->form = ValueKeyOnly;
        return true;
    }
    if (first == DefaultValueMarker) {
        r.Byte();
        rec->form = ValueDefault;
    } else {
        rec->form = ValueNamed;
        rec->valueName = r.String();
    }
    rec->valueData = r.String();
    return r.Ok();
}

namespace {

// Windows drops a name's trailing dots and spaces: "...", ".. " and "x. " would name "..", ".."
// and "x". The name ends just before `end`.
bool EndsInDotOrSpace(const char* end) { return end[-1] == '.' || end[-1] == ' '; }

}  // namespace

bool PathStaysInside(const char* path) {
    if (path[0] == 0 || path[0] == '\\' || path[0] == '/') return false;
    for (const char* part = path;; ++part) {
        const char* end = part;
        while (*end && *end != '\\' && *end != '/') {
            if (*end == ':') return false;
            ++end;
        }
        if (end > part && EndsInDotOrSpace(end)) return false;
        if (!*end) return true;
        part = end;
    }
}

bool IsSingleFolderName(const char* name) {
    const char* p = name;
    for (; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') return false;
    return p > name && !EndsInDotOrSpace(p);
}

bool IsGroupPath(const char* name) {
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p != '\\' && *p) continue;
        // One level, from part to p: not empty, no slash or colon in it, no dot or space at its end.
        if (p == part || EndsInDotOrSpace(p)) return false;
        for (const char* c = part; c < p; ++c)
            if (*c == '/' || *c == ':') return false;
        if (!*p) return true;
        part = p + 1;
    }
}

bool ReadDatabaseTail(ByteReader r, DatabaseTail* tail) {
    *tail = DatabaseTail();
    const char* finishText = r.String();
    if (!r.Ok()) return false;
    tail->finishText = finishText;
    tail->rebootFlag = r.Byte();
    if (!r.Ok()) return false;
    const char* runTarget = r.String();
    if (!r.Ok()) return true;
    tail->runTarget = runTarget;
    const char* version = r.String();
    uint8_t rule = r.Byte();
    if (!r.Ok()) return true;
    tail->productVersion = version;
    tail->refuseDowngrade = rule == DowngradeRefused;
    tail->extensions = ByteReader(r.Here(), r.Left());
    return true;
}

bool ReadFileList(ByteReader& r, FileListSummary* summary) {
    *summary = FileListSummary();
    if (r.Peek() == 0) {
        r.Byte();
        return r.Ok();
    }
    FileRecord file;
    do {
        if (!ReadFileRecord(r, &file)) return false;
        summary->bytes += file.size;
        size_t length = TextLength(file.path);
        if (length > summary->longestPath) summary->longestPath = length;
    } while (MoreFileRecords(r));
    return r.Ok();
}

namespace {

// The number at *p (digits only; at most 32 bits kept), and p past it and one dot.
uint32_t VersionPart(const char*& p) {
    uint32_t n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10 + uint32_t(*p++ - '0');
    if (*p == '.') ++p;
    else p = "";  // anything else ends the version
    return n;
}

}  // namespace

int CompareVersions(const char* a, const char* b) {
    while (*a || *b) {
        uint32_t x = VersionPart(a), y = VersionPart(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
