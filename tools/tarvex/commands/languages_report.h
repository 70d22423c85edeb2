// What inspect shows of a setup file's languages (the database's languages block,
// format/languages.h): each language's code, Windows language id and number of texts, and the
// product's own texts of each language, in UTF-8.
#pragma once
#include <ostream>

#include "tools/tarvex/commands/report.h"
#include "tools/tarvex/setup_file/database.h"

void PrintLanguagesText(const SetupFileDatabase& db, std::ostream& out);
void PrintLanguagesJson(const SetupFileDatabase& db, Json& json);
