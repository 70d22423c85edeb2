// The destination page's folder entry: the check of the typed folder and the folder browser.
#pragma once
#include "platform/platform.h"

// DestinationEdit's text into the session's destination; NextButton enabled only for a usable
// folder (DestinationUsable, setup/install/destination_rule.h).
void ValidateDestination();
void BrowseForDestination();
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM data);
