// The removal entry (setup/install/removal_entry.h).
#include "setup/install/removal_entry.h"

#include "platform/wide/wide.h"

#include "format/names.h"
#include "format/sha256.h"
#include "format/text.h"
#include "setup/install/substitute.h"
#include "setup/run_log.h"

namespace {

void SetText(HKEY key, const char* name, const char* text) {
    RegSetValueU(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text), 0);
}

void WriteEntryNumbers(HKEY key, const SetupDatabase& database) {
    // Rounds up to whole KB: 1 byte gives 1, 1024 gives 1 and 1025 gives 2.
    const DWORD values[3] = {(database.fileList.bytes + 1023) >> 10, 1, 1};
    const char* const names[3] = {"EstimatedSize", "NoModify", "NoRepair"};
    for (int i = 0; i < 3; ++i)
        RegSetValueExA(key, names[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), sizeof(DWORD));
}

// The product's removal key, HKLM\Software\...\Uninstall\<name>, built in the scratch text
// (null text when it does not fit); the caller frees it.
BuiltText RemovalKeyPath(const char* productName) {
    // The sizeof counts the closing null, which must not land in the middle of the joined path.
    TextPiece keyPath[2] = {{RemovalKeyPrefix, sizeof RemovalKeyPrefix - 1},
                            {productName, TextLength(productName)}};
    return JoinText(ThisRun.scratchText, keyPath, 2);
}

}  // namespace

void WriteRemovalEntry(const SetupDatabase& database, const char* destination) {
    const char* productName = database.productName;
    if (!productName[0]) return;
    BuiltText path = RemovalKeyPath(productName);
    HKEY key = nullptr;
    const RunPlacement& placement = database.placement;
    // A path that did not fit is never passed on: `made` stays false and the entry is left out,
    // without a failure reported to the caller. WriteLogDigest has to use the same root and view
    // flag, or it would look for the key elsewhere.
    bool made = path.text && RegCreateKeyU(RemovalRoot(placement), path.text, KEY_ALL_ACCESS | ViewFlag(placement),
                                           &key, nullptr) == ERROR_SUCCESS;
    if (made) LogLine(placement.scope == ScopeUser ? "removal entry: HKCU\\" : "removal entry: HKLM\\", path.text);
    // The path is logged before this and freed on both outcomes. The command lines below are built
    // in the same scratch text, so it has to be released first.
    FreeBuiltText(path);
    if (!made) {
        LogLine("removal entry left out");
        return;
    }
    SetText(key, "DisplayName", productName);
    SetText(key, "InstallLocation", destination);
    WriteEntryNumbers(key, database);
    // UninstallString: the quoted uninstaller path; QuietUninstallString: the same and " /S".
    TextPiece command[6] = {{"\"", 1},
                            {destination, TextLength(destination)},
                            {"\\", 1},
                            {UninstallerFileName, sizeof UninstallerFileName - 1},
                            {"\"", 1},
                            {" /S", 3}};
    for (int quiet = 0; quiet < 2; ++quiet) {
        // The first pass joins five pieces, the quoted path; the second takes the sixth as well, "
        // /S". A command that does not fit leaves out only its own value.
        BuiltText text = JoinText(ThisRun.scratchText, command, 5 + quiet);
        if (text.text) {
            SetText(key, quiet ? "QuietUninstallString" : "UninstallString", text.text);
            LogLine("  ", text.text);
        }
        FreeBuiltText(text);
    }
    RegCloseKey(key);
}

void WriteLogDigest(const SetupDatabase& database, const UninstallLogWriter& log) {
    const char* productName = database.productName;
    if (!productName[0]) return;
    BuiltText path = RemovalKeyPath(productName);
    HKEY key = nullptr;
    const RunPlacement& placement = database.placement;
    // Opens the key but does not create it, so this has to run after WriteRemovalEntry; if that
    // left the entry out, no digest is written and nothing is reported.
    bool opened = path.text && RegOpenKeyU(RemovalRoot(placement), path.text, KEY_ALL_ACCESS | ViewFlag(placement),
                                           &key) == ERROR_SUCCESS;
    FreeBuiltText(path);
    if (!opened) return;
    uint8_t digest[Sha256Size];
    // Covers exactly the `length` bytes from `start`, so the log must be complete by now: an item
    // appended later would no longer match the stored digest.
    Sha256(log.start, log.length, digest);
    RegSetValueExA(key, LogDigestValueName, 0, REG_BINARY, digest, Sha256Size);
    RegCloseKey(key);
}
