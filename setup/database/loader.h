// The loader: runs once on the loader thread, fills the shell's SetupDatabase and ends by
// publishing LoadStatus. The version test it makes is the supported-systems table's
// (format/systems.h).
#pragma once
#include "setup/state.h"

// Reads the payload from the program's own file, decodes it into database->image, makes the
// uninstall log's buffer with ProductName in it, tests the running system against the support
// flags, reads the header and works out the default destination folder. Its only signal is
// LoadStatus, published last: nothing of *database may be read before it is non-pending, and
// with any status but LoadOk only osVersion may be (it may not have been asked for).
void LoadDatabase(SetupDatabase* database);

// The default destination for the database's DestinationSpec in its run's placement, into
// folder (PathBufferSize bytes): what the loader starts the destination with, and what the
// wizard's scope choice changes it to.
void DefaultDestination(const SetupDatabase& database, char* folder);
