// Glob patterns over the relative paths of a folder's files, as a manifest's trees and sources
// use them: '/' between the parts, '*' any run of characters inside one part, '?' one
// character, and a part '**' any number of whole parts (none included). Letters A to Z match
// either case, since Windows does not tell file names apart by case.
#pragma once
#include <stddef.h>

#include <string>
#include <vector>

class PathPattern {
public:
    // Reads the pattern as written (a backslash counts as '/', a leading "./" is dropped);
    // false, with *problem saying why, when it cannot be one.
    static bool Parse(const std::string& text, PathPattern* pattern, std::string* problem);

    // Whether a relative path ('/' between its parts, no leading '/') matches.
    bool Matches(const std::string& path) const;

    const std::string& Text() const { return text_; }

private:
    std::string text_;
    std::vector<std::string> parts_;
};

// Whether the text holds a character that makes it a pattern rather than a plain path.
bool HasWildcard(const std::string& text);
