// Glob patterns over relative paths (see path_pattern.h).
#include "tools/tarvex/manifest/path_pattern.h"

#include <algorithm>

namespace {

// Checks a glob, cuts it into parts at its slashes and tests relative paths against those parts.
// Parse fills the pattern and Matches walks the parts over the path's names, leaving the
// characters inside one name to PartMatches. A pattern that was never parsed has no parts and
// matches nothing, because Split gives at least one name even for an empty path.
constexpr const char* AnyParts = "**";

char Fold(char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch; }

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = path.find('/', from);
        parts.push_back(path.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// One part against one name: '*' and '?' inside a name. The one-star backtrack keeps it linear
// in the name's length for each star.
bool PartMatches(const std::string& part, const std::string& name) {
    size_t p = 0, n = 0;
    size_t starAt = std::string::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < part.size() && part[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < part.size() && (part[p] == '?' || Fold(part[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string::npos) {
            // Lets the latest star take one more character and tries the rest of the part again.
            // For "*.dll" against "a.b.dll" the star first takes "a", fails at "b", and grows to
            // "a.b" before ".dll" fits.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < part.size() && part[p] == '*') ++p;
    return p == part.size();
}

}  // namespace

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

bool PathPattern::Parse(const std::string& text, PathPattern* pattern, std::string* problem) {
    std::string t = text;
    std::replace(t.begin(), t.end(), '\\', '/');
    while (t.compare(0, 2, "./") == 0) t.erase(0, 2);
    auto refuse = [&](const char* why) {
        *problem = why;
        return false;
    };
    // Must come before the tests of the first and last character, which need a character to look
    // at. A text of just "./" is empty by now too.
    if (t.empty()) return refuse("the pattern is empty");
    if (t[0] == '/') return refuse("a pattern is relative to its folder, not begin with a slash");
    if (t.back() == '/') return refuse("a pattern ends in a file name or '**', not in a slash");
    std::vector<std::string> parts = Split(t);
    for (const std::string& part : parts) {
        if (part.empty()) return refuse("the pattern holds an empty name (two slashes)");
        if (part == "." || part == "..") return refuse("a pattern holds no '.' or '..' part");
        if (part != AnyParts && part.find(AnyParts) != std::string::npos)
            return refuse("'**' stands for whole folders: write it as a part of its own, as in **/*.dll");
    }
    // Set only after every check, so a refused text leaves the caller's pattern as it was. text_
    // keeps the user's spelling, backslashes included.
    pattern->text_ = text;
    pattern->parts_ = std::move(parts);
    return true;
}

bool PathPattern::Matches(const std::string& path) const {
    std::vector<std::string> names = Split(path);
    // reach[j]: the pattern's parts so far can match the first j names.
    std::vector<char> reach(names.size() + 1, 0);
    reach[0] = 1;
    for (const std::string& part : parts_) {
        std::vector<char> next(names.size() + 1, 0);
        if (part == AnyParts) {
            // Any number of whole names: from each reached place onwards.
            bool on = false;
            for (size_t j = 0; j <= names.size(); ++j) {
                on = on || reach[j];
                next[j] = on;
            }
        } else {
            for (size_t j = 0; j < names.size(); ++j)
                if (reach[j] && PartMatches(part, names[j])) next[j + 1] = 1;
        }
        reach.swap(next);
    }
    return reach[names.size()] != 0;
}
