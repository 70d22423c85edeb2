// Wine's registry files (system.reg, user.reg) read back from the Linux side: what a prefix's
// registry holds once its wineserver has written it out. Pure text work, no Wine needed.
//
// A file is a header line ("WINE REGISTRY Version 2"), comment lines (";;", "#arch=..."), and
// keys: "[Path\\To\\Key] TIME", its "#..." lines, then its values, one a line:
//   "Name"="text"          REG_SZ           @=... the default value
//   "Name"=str(N):"text"   a text of type N (2 REG_EXPAND_SZ, 7 REG_MULTI_SZ)
//   "Name"=dword:0000002a  REG_DWORD
//   "Name"=hex:01,02       REG_BINARY       hex(N):... bytes of type N (hex(b): a REG_QWORD)
// A text type is written as str(N): or "..." when its data ends in its terminator, the
// terminator left out (a list's strings are parted by \0); else as hex(N): its UTF-16 bytes.
// A hex list may go on over several lines, each but the last ending in a backslash. Texts are
// escaped: \\ \" \n \r \t ..., \xHHHH (a UTF-16 code unit) and \OOO (octal).
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

enum RegistryType : uint32_t {
    RegNone = 0,
    RegText = 1,        // REG_SZ
    RegExpandText = 2,  // REG_EXPAND_SZ
    RegBinary = 3,
    RegDword = 4,
    RegMultiText = 7,
    RegQword = 11,
};

// One value. Texts (the "..." and str(N): forms) are held in `text` as UTF-8, without their
// terminator; every other form as its bytes.
struct RegValue {
    std::string name;  // "" for the default value
    uint32_t type = RegNone;
    bool isText = false;
    std::string text;
    std::vector<uint8_t> bytes;

    bool operator==(const RegValue& o) const {
        return type == o.type && isText == o.isText && text == o.text && bytes == o.bytes;
    }
    // The data in words, for a report: the text, the number, or the bytes in hex.
    std::string Describe() const;
};

// Whether a value read from a file holds what `expected` says: the same type, and for a text
// type (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ; `expected` as text, without its last terminator)
// the same text in either form Wine writes it; for any other type the same bytes.
bool SameValue(const RegValue& found, const RegValue& expected);

struct RegKey {
    std::string path;                       // as the file spells it, single backslashes
    std::map<std::string, RegValue> values;  // by FoldName(name)
};

// The keys of one file (or of several merged under their root's name), by FoldName(path).
struct RegHive {
    std::map<std::string, RegKey> keys;
    const RegKey* Find(std::string_view path) const;
    // Whether the key is there: listed, or the parent of a listed key (Wine leaves out a key
    // that has subkeys and no values).
    bool Exists(std::string_view path) const;
    const RegValue* FindValue(std::string_view path, std::string_view name) const;
};

// The form in which names are compared: ASCII letters in upper case (as the registry
// compares them), anything else as it is.
std::string FoldName(std::string_view name);

// The keys and values of a file's text; every key path is put behind `under` (e.g.
// "HKEY_LOCAL_MACHINE\") so that several files can share one hive. Lines that are not a key,
// a value or a comment are stepped over and counted in *unread (when given): a file that
// cannot be read whole is never a reason to stop.
void ReadRegFile(std::string_view text, const std::string& under, RegHive* hive, size_t* unread = nullptr);

// A text's escapes undone (the part between the quotes); false when an escape is broken.
bool UnescapeRegText(std::string_view escaped, std::string* utf8);
