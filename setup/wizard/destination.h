// The destination page's folder entry: the check of the typed folder and the folder browser.
#pragma once
#include "platform/platform.h"
#include "setup/state.h"

extern const char BrowseTitle[];

// The destination page's test of database.destination: the root of an existing drive (X:\\),
// then no character that Windows forbids in file names and no colon but the drive's, and short
// enough for the product's longest path inside it (database.records at the first FileRecord).
bool DestinationUsable(const SetupDatabase& database);

// DestinationEdit's text into the session's destination; NextButton enabled only for a usable
// folder.
void ValidateDestination();
void BrowseForDestination();
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM data);
