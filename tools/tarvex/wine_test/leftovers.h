// What a removal left, and what it took that the install had not made: the difference of three
// states of the machine (drive C's entries, the registry's keys and values), taken before the
// install, after the install (and its repair) and after the removal. "Made" means absent before
// the install, so that what Wine itself changes on a program's start (display and driver
// values) never counts; "taken" needs the item both before the install and after it. Pure:
// no Wine here.
#pragma once
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/tarvex/wine_test/reg_file.h"

// What drive C holds, by folded Windows path ("C:\DEMO\DOC"): its path as shown and whether it
// is a folder.
using FileSnapshot = std::map<std::string, std::pair<std::string, bool>>;

struct MachineState {
    FileSnapshot files;
    std::map<std::string, std::string> keys;  // folded path -> path; parents of listed keys too
    std::map<std::pair<std::string, std::string>, std::string> values;  // (folded key, folded name) -> shown
};
MachineState StateOf(const FileSnapshot& files, const RegHive& hive);

// Each list as shown: a folder (ending in '\') or key that is left or taken whole is told
// once, without what lies below it; a value only when its key is not told itself.
struct Leftovers {
    std::vector<std::string> leftFiles, leftKeys, leftValues;
    std::vector<std::string> takenFiles, takenKeys, takenValues;
};
// `pending` (folded paths) are files the system deletes at its next restart: never left.
Leftovers CompareStates(const MachineState& before, const MachineState& installed, const MachineState& after,
                        const std::set<std::string>& pending);

// The files that PendingFileRenameOperations deletes at the next restart (the pairs whose
// destination is empty), folded; *shown gets them as written.
std::set<std::string> PendingDeletions(const RegHive& hive, std::vector<std::string>* shown);
