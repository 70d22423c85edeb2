// The uninstall log's writer and reader (layout in uninstall_log.h).
#include "format/uninstall_log.h"

#include "format/text.h"

// ---- Writer

bool UninstallLogWriter::Room(size_t bytes) {
    if (failed) return false;
    if (bytes <= capacity - length) return true;
    // The sum cannot wrap: length never exceeds capacity, and no item is near SIZE_MAX.
    if (grow && bytes <= ~size_t(0) - length && grow(*this, length + bytes) &&
        bytes <= capacity - length)
        return true;
    failed = true;
    return false;
}

void UninstallLogWriter::Put(const void* bytes, size_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) start[length + i] = from[i];
    length += count;
}

bool UninstallLogWriter::AppendString(const char* text) {
    size_t n = TextLength(text) + 1;
    if (!Room(n)) return false;
    Put(text, n);
    return true;
}

bool UninstallLogWriter::AppendByte(uint8_t value) {
    if (!Room(1)) return false;
    Put(&value, 1);
    return true;
}

bool UninstallLogWriter::AppendU32(uint32_t value) {
    if (!Room(4)) return false;
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                        uint8_t(value >> 24)};
    Put(bytes, 4);
    return true;
}

bool UninstallLogWriter::AppendExtension(uint8_t tag, const void* bytes, size_t count) {
    if (tag == 0 || size_t(uint32_t(count)) != count || count > ~size_t(0) - ExtensionHeadSize ||
        !Room(ExtensionHeadSize + count))
        return false;
    uint8_t head[ExtensionHeadSize] = {tag, uint8_t(count), uint8_t(count >> 8),
                                       uint8_t(count >> 16), uint8_t(count >> 24)};
    Put(head, ExtensionHeadSize);
    Put(bytes, count);
    return true;
}

bool UninstallLogWriter::Reserve(size_t bytes) {
    if (failed) return false;
    if (Room(bytes)) return true;
    failed = false;
    return false;
}

bool UninstallLogWriter::Insert(size_t at, const void* bytes, size_t count) {
    if (at > length || !Room(count)) return false;
    for (size_t i = length; i-- > at;) start[i + count] = start[i];
    size_t end = length;
    length = at;
    Put(bytes, count);
    length = end + count;
    return true;
}

bool UninstallLogWriter::ReserveGroupFolder() {
    if (!AppendByte(0)) return false;
    groupFolderAt = length - 1;
    return true;
}

bool UninstallLogWriter::CanFillGroupFolder() const {
    return !failed && groupFolderAt != NoGroupFolder && length == groupFolderAt + 1;
}

bool UninstallLogWriter::FillGroupFolder(const char* path) {
    if (!CanFillGroupFolder()) return false;
    // The reserved zero byte becomes the path's first byte: n more bytes in all.
    size_t n = TextLength(path);
    if (!Room(n)) return false;
    length = groupFolderAt;
    Put(path, n + 1);
    groupFolderAt = NoGroupFolder;
    return true;
}

bool UninstallLogWriter::AppendRegistryEntry(uint8_t disposition, uint32_t rootKey,
                                             const char* keyPath, ValueForm form,
                                             const char* valueName) {
    size_t pathBytes = TextLength(keyPath) + 1;
    size_t valueBytes = form == ValueNamed ? TextLength(valueName) + 1 : form == ValueDefault ? 2 : 1;
    // Checked once for the whole entry, so that it is stored whole or not at all.
    if (!Room(5 + pathBytes + valueBytes)) return false;
    AppendByte(disposition);
    AppendU32(rootKey);
    Put(keyPath, pathBytes);
    if (form == ValueNamed) {
        Put(valueName, valueBytes);
    } else {
        if (form == ValueDefault) AppendByte(DefaultValueMarker);
        AppendByte(0);
    }
    return true;
}

// ---- Reader

bool UninstallLogReader::Stop(LogWalkResult why) {
    result = why;
    section = Done;
    return false;
}

bool UninstallLogReader::Next(LogItem* item) {
    item->disposition = 0;
    item->rootKey = 0;
    item->form = ValueKeyOnly;
    item->valueName = "";
    while (section != Done) {
        item->begin = r.pos;
        if (section != InRegistry) {
            // The sections of strings, in the order of the item kinds: ProductName,
            // InstallFolder, the files, the group folder, the links. A list ends at its first
            // empty string; a single item moves on at once.
            const char* text = r.String();
            if (!r.Ok()) return Stop(LogCut);
            Section at = section;
            bool list = at == InFiles || at == InLinks;
            if (!list || !*text) section = Section(at + 1);
            if (list && !*text) continue;
            item->kind = LogItemKind(at);
            item->text = text;
            item->end = r.pos;
            return true;
        }
        uint8_t disposition = r.Byte();
        if (r.Ok() && disposition == 0) return Stop(LogComplete);
        // Once the reader has run out every later read gives zero or "": one test at the end.
        uint32_t root = r.U32();
        item->text = r.String();
        bool odd = false;
        if (r.Peek() == DefaultValueMarker) {
            // The marker and its terminator: two bytes.
            const uint8_t* field = r.Bytes(2);
            odd = strict && field && field[1] != 0;
            item->form = ValueDefault;
        } else {
            item->valueName = r.String();
            item->form = *item->valueName ? ValueNamed : ValueKeyOnly;
        }
        if (!r.Ok() || odd || (disposition != KeyOpened && disposition != KeyCreated) ||
            !IsRootKeyValue(root))
            return Stop(LogCut);
        item->kind = LogRegistry;
        item->disposition = disposition;
        item->rootKey = root;
        item->end = r.pos;
        return true;
    }
    return false;
}
