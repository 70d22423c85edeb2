// The tool's commands. Each writes its result to out and its messages to err, and returns the
// process exit code: 0 for success, 1 for a failure (bad input, unreadable file).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/tarvex/compress.h"
#include "tools/tarvex/manifest.h"

class Progress;

struct BuildOptions {
    std::string manifest;
    std::string output;        // default: setup.exe in the current folder
    std::string setupProgram;  // the setup program to put in front of the payload
    PackLevel level = PackLevel::Default;
    bool progress = false;  // show a progress line (for a terminal)
};

// Reads the product's files into manifest->content; false and *error when one cannot be read.
bool ReadProductFiles(Manifest* manifest, Progress& progress, std::string* error);

// The whole setup file for a manifest whose files have been read: the setup program (exactly
// PayloadOffset bytes) and the payload.
bool MakeSetupFile(const DatabaseContent& content, const std::vector<uint8_t>& setupProgram, PackLevel level,
                   Progress& progress, std::vector<uint8_t>* file, std::string* error);

int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err);
int InspectCommand(const std::string& setupFile, bool json, std::ostream& out, std::ostream& err);
int ExtractCommand(const std::string& setupFile, const std::string& folder, std::ostream& out, std::ostream& err);
int LogCommand(const std::string& uninstaller, bool json, std::ostream& out, std::ostream& err);
int PackCommand(const std::string& in, const std::string& outFile, PackLevel level, std::ostream& err);
int UnpackCommand(const std::string& in, const std::string& outFile, std::ostream& err);

// The host path (UTF-8, '/' separators) at which extract writes an installed file, or false and
// *why for a path that would leave the target folder or cannot be a file name there.
bool ExtractPath(const std::string& path1252, std::string* hostPath, std::string* why);

// Where build finds the setup program when none is given: $TARVEX_SETUP, else setup.exe next
// to the running tarvex.
std::string DefaultSetupProgram();
