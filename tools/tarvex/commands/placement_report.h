// What inspect shows of a setup file's placement: the product's architecture and scope (the
// database's placement block) and the execution level its setup program's application manifest
// asks for.
#pragma once
#include <ostream>

#include "tools/tarvex/commands/report.h"
#include "tools/tarvex/setup_file/database.h"

void PrintPlacementText(const SetupFileDatabase& db, std::ostream& out);
void PrintPlacementJson(const SetupFileDatabase& db, Json& json);

// The removal entry's root as the placement gives it: HKEY_CURRENT_USER for a per-user product,
// else HKEY_LOCAL_MACHINE (which a product of either scope moves to HKCU when installed for
// one user: OffersEitherScope).
uint32_t RemovalRoot(const SetupFileDatabase& db);
bool OffersEitherScope(const SetupFileDatabase& db);
