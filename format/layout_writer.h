// The writer of the setup database layout that layout.h reads, for the packaging tool and the
// tests (host only). The content is given plainly; the writer lays it out field behind field
// and refuses content that would not read back the same.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "format/layout.h"

struct DatabaseContent {
    struct File {
        std::string path;  // relative to the destination folder, never empty
        std::vector<uint8_t> data;
    };
    struct Shortcut {
        uint8_t kind;      // one of ShortcutKind
        std::string text;  // ShortcutTarget, or GroupName after 'G'
    };
    struct Registry {
        uint32_t rootKey;  // RootKeyFirst to RootKeyLast
        std::string keyPath;
        ValueForm form;
        std::string valueName;  // ValueNamed only: not empty, first byte not 0x01
        std::string valueData;  // ValueDefault and ValueNamed only
    };

    uint8_t osSupportFlags[OsSupportFlagCount] = {};
    std::string windowTitle;
    std::string productName;
    std::string welcomeText;
    std::string licenceText;      // empty: no licence page
    std::string destinationSpec;  // code byte, then the path
    std::vector<File> files;      // one or more
    std::vector<Shortcut> shortcuts;
    std::vector<Registry> registry;
    std::string finishText;
    uint8_t rebootFlag = 0;
    // An installed file's path that the finished page offers to start; empty: none (and no
    // string behind RebootFlag).
    std::string runTarget;
    // The product's identity behind RunTarget: its version (dotted numbers; empty: none) and
    // whether a setup of an older version refuses to install over it. Written only when there
    // is a version or a refusal; the run target is then written too, empty when there is none.
    std::string version;
    bool refuseDowngrade = false;
    // The extension area's blocks by tag (extensions.h), written in tag order behind the
    // identity, which is then written too (empty version, no refusal, when there is none).
    std::map<uint8_t, std::vector<uint8_t>> extensions;
};

bool operator==(const DatabaseContent::File& a, const DatabaseContent::File& b);
bool operator==(const DatabaseContent::Shortcut& a, const DatabaseContent::Shortcut& b);
bool operator==(const DatabaseContent::Registry& a, const DatabaseContent::Registry& b);
bool operator==(const DatabaseContent& a, const DatabaseContent& b);
inline bool operator!=(const DatabaseContent& a, const DatabaseContent& b) { return !(a == b); }

// Why the content cannot be written so that it reads back the same, or "" when it can: a
// text holding a zero byte, no files, an empty file path, a file of 4 GiB or more, an unknown
// shortcut kind or root key, a value name that is empty or begins with 0x01, or a name or data
// given where the record's form has none, an extension tagged 0 or of 4 GiB or more.
std::string DatabaseContentProblem(const DatabaseContent& content);

// The image of the content, up to and including RebootFlag and the RunTarget, identity and
// extension area behind it when there are. Throws std::invalid_argument
// with DatabaseContentProblem's text when the content has a problem.
std::vector<uint8_t> WriteDatabaseImage(const DatabaseContent& content);

// The other way round, through the program's own readers: the whole image walked from front
// to back into content. False, with what ran past the image's end in *problem, when a field
// or list does (the extension area's blocks included); *end (when given) receives the offset just behind RebootFlag (where RunTarget
// is read, when the image goes on).
bool ReadDatabaseContent(const uint8_t* image, size_t size, DatabaseContent* content,
                         std::string* problem, size_t* end = nullptr);
