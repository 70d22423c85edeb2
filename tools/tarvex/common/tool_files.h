// The files tarvex reads at run time besides its input (setup.exe, the setup program it puts in
// front of every payload): next to the running tarvex, as the build leaves them in build/bin/,
// or in share/tarvex/ of the prefix it is installed in (bin/tarvex, share/tarvex/setup.exe),
// as cmake/install.cmake puts them.
#pragma once
#include <string>
#include <vector>

// The places a tool file of this name is looked for, in order.
std::vector<std::string> ToolFilePlaces(const std::string& name);

// The first of those places that holds the file; the first place when none does (a read of it
// then names where it was looked for first).
std::string FindToolFile(const std::string& name);
