// What a removal left (leftovers.h).
#include "tools/tarvex/wine_test/leftovers.h"

namespace {

// Three snapshots of files and registry are compared to find what a removal left or took. StateOf
// flattens a hive and a file list into maps by folded name; CompareStates walks the installed
// state, asks whether each item was there before and after, and lets Topmost drop whatever lies
// below another reported item. PendingDeletions reads from the registry the files that
// CompareStates can be told to excuse.
constexpr char SessionManagerKey[] = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager";
constexpr char PendingRenamesValue[] = "PendingFileRenameOperations";

// Every key of the hive, the parents of listed keys included (Wine lists a key with subkeys
// only when it has values), by folded path.
std::map<std::string, std::string> AllKeys(const RegHive& hive) {
    std::map<std::string, std::string> keys;
    for (const auto& [folded, key] : hive.keys) {
        const std::string& path = key.path;
        keys[folded] = path;
        // For A\B\C this adds A\B, then A. A parent already present had its own parents added when
        // it was entered, so the walk can stop there.
        for (size_t at = path.rfind('\\'); at != std::string::npos && at > 0; at = path.rfind('\\', at - 1)) {
            std::string parent = path.substr(0, at);
            if (!keys.emplace(FoldName(parent), parent).second) break;
        }
    }
    return keys;
}

// The entries of `set` (folded -> shown) that lie below no other entry of it.
std::vector<std::string> Topmost(const std::map<std::string, std::string>& set) {
    std::vector<std::string> out;
    for (const auto& [folded, shown] : set) {
        bool below = false;
        // Every prefix is tried, not just the direct parent: with C:\A in the set, C:\A\B\C is
        // dropped even when C:\A\B is missing. A backslash at the very end starts no deeper name.
        for (size_t at = folded.find('\\'); at != std::string::npos && !below; at = folded.find('\\', at + 1))
            below = at + 1 < folded.size() && set.count(folded.substr(0, at));
        if (!below) out.push_back(shown);
    }
    return out;
}

}  // namespace

MachineState StateOf(const FileSnapshot& files, const RegHive& hive) {
    MachineState state{files, AllKeys(hive), {}};
    for (const auto& [folded, key] : hive.keys)
        for (const auto& [name, value] : key.values)
            state.values[{folded, name}] = key.path + (value.name.empty() ? " (default)" : " \"" + value.name + "\"");
    return state;
}

Leftovers CompareStates(const MachineState& before, const MachineState& installed, const MachineState& after,
                        const std::set<std::string>& pending) {
    std::map<std::string, std::string> leftFiles, takenFiles, leftKeys, takenKeys;
    // Only installed items are looked at, so something that first appears during the removal is
    // not reported.
    for (const auto& [folded, entry] : installed.files) {
        bool made = !before.files.count(folded);
        std::string shown = entry.first + (entry.second ? "\\" : "");
        if (made && after.files.count(folded) && !pending.count(folded)) leftFiles[folded] = shown;
        if (!made && !after.files.count(folded)) takenFiles[folded] = shown;
    }
    for (const auto& [folded, shown] : installed.keys) {
        bool made = !before.keys.count(folded);
        if (made && after.keys.count(folded)) leftKeys[folded] = shown;
        if (!made && !after.keys.count(folded)) takenKeys[folded] = shown;
    }
    Leftovers found{Topmost(leftFiles), Topmost(leftKeys), {}, Topmost(takenFiles), Topmost(takenKeys), {}};
    for (const auto& [id, shown] : installed.values) {
        bool made = !before.values.count(id);
        // The full leftKeys map is asked, not the shortened list, so values of keys below a
        // reported key are left out too.
        if (made && after.values.count(id) && !leftKeys.count(id.first)) found.leftValues.push_back(shown);
        if (!made && !after.values.count(id) && !takenKeys.count(id.first)) found.takenValues.push_back(shown);
    }
    return found;
}

std::set<std::string> PendingDeletions(const RegHive& hive, std::vector<std::string>* shown) {
    std::set<std::string> files;
    const RegValue* v = hive.FindValue(SessionManagerKey, PendingRenamesValue);
    if (!v || !v->isText) return files;
    std::vector<std::string> items;
    size_t start = 0;
    // Running to size() itself closes the last item. "a\0\0" gives "a", "" and "": the first two
    // form a pair, and the odd third is ignored below.
    for (size_t i = 0; i <= v->text.size(); ++i)
        if (i == v->text.size() || v->text[i] == '\0') {
            items.push_back(v->text.substr(start, i - start));
            start = i + 1;
        }
    // Pairs of source and destination; an empty destination deletes the source.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        std::string source = items[i];
        // Without this prefix the path has the drive-letter form used by the file snapshot.
        if (source.rfind("\\??\\", 0) == 0) source = source.substr(4);
        if (items[i + 1].empty() && !source.empty()) {
            files.insert(FoldName(source));
            shown->push_back(source);
        }
    }
    return files;
}
