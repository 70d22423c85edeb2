// The walk of a folder's files (see file_tree.h).
#include "tools/tarvex/manifest/file_tree.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Whether any of the patterns matches the path; every pattern that does counts the hit.
bool AnyMatch(const std::vector<PathPattern>& patterns, const std::string& path, std::vector<size_t>* hits) {
    // The loop goes on after the first match, since AddTree reports a pattern whose count stays at
    // zero, and a pattern hidden behind an earlier match would look unused.
    bool matched = false;
    for (size_t i = 0; i < patterns.size(); ++i)
        if (patterns[i].Matches(path)) {
            ++(*hits)[i];
            matched = true;
        }
    return matched;
}

}  // namespace

TreeListing ListTree(const fs::path& root, const TreeFilter& filter) {
    TreeListing listing;
    listing.includeHits.assign(filter.include.size(), 0);
    listing.excludeHits.assign(filter.exclude.size(), 0);
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), end;
    // An error from the constructor, the step or a break below ends the walk with ec set. The
    // files met so far stay in the listing, so a caller must look at failure first.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        fs::file_status st = e.status(ec);
        if (ec) break;
        std::string rel = e.path().lexically_relative(root).generic_u8string();
        if (fs::is_directory(st)) {
            // Include patterns are not tried on folders: the walk enters a folder that matches
            // none, because files below it may match.
            if (AnyMatch(filter.exclude, rel, &listing.excludeHits)) {
                it.disable_recursion_pending();
                continue;
            }
            // The status in st followed the link, while is_symlink looks at the entry itself, so
            // together they tell a linked folder from a real one.
            if (e.is_symlink()) {
                listing.problems.push_back("'" + e.path().string() + "' is a link to a folder, which is not followed");
                it.disable_recursion_pending();
            }
            continue;
        }
        bool included = filter.include.empty() || AnyMatch(filter.include, rel, &listing.includeHits);
        if (!included || AnyMatch(filter.exclude, rel, &listing.excludeHits)) continue;
        if (!fs::is_regular_file(st)) {
            listing.problems.push_back("'" + e.path().string() + "' is not a regular file");
            continue;
        }
        uint64_t size = fs::file_size(e.path(), ec);
        if (ec) break;
        listing.files.push_back({rel, e.path(), size});
    }
    if (ec) listing.failure = ec.message();
    return listing;
}
