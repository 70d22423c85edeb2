// The tool's commands, one file each in this folder (report.h holds what they share). Each
// writes its result to out and its messages to err, and returns the process exit code: 0 for
// success, 1 for a failure (bad input, unreadable file), which it reports on err as "tarvex: "
// and the ToolError's text.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/tarvex/common/error.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/compress/compress.h"
#include "tools/tarvex/manifest/manifest.h"

class Progress;

struct BuildOptions {
    std::string manifest;
    std::vector<ManifestOverride> overrides;  // --set KEY=VALUE
    std::string output;        // default: setup.exe in the current folder
    std::string setupProgram;  // the setup program to put in front of the payload
    PackLevel level = PackLevel::Default;
    unsigned jobs = 0;      // packing threads; 0: one per core
    bool progress = false;  // show a progress line (for a terminal)
};

// Reads the product's files into manifest->content (Unreadable when one cannot be read).
Status ReadProductFiles(Manifest* manifest, Progress& progress);

// The product's files as build reads them: each one's path and its size when listed.
struct ProductFiles {
    std::vector<std::string> paths;
    std::vector<uint64_t> sizes;
};

// The manifest's files with their sizes (Unreadable when one has none, BadContent when one is
// 4 GiB or larger).
Expected<ProductFiles> ListProductFiles(const Manifest& manifest);

// A setup file's sizes in bytes: the whole file, the database image and its packed form (the
// stream and the image check behind it).
struct SetupFileSizes {
    uint64_t file, image, packed;
};

// The whole setup file, appended to out: the setup program (exactly PayloadOffset bytes, else
// BadSetupProgram) and the payload as it is packed; then the stream is read back from out and
// checked. The files' bytes are the content's (read before, released once the database image
// holds them) or, with `files`, read from disk straight into the image on several threads
// (Unreadable when one cannot be read or changed its size), so that a build never holds the
// product twice while packing, nor the packed stream while the image is held.
Expected<SetupFileSizes> WriteSetupFile(DatabaseContent& content, const std::vector<uint8_t>& setupProgram, PackLevel level,
                                        Progress& progress, unsigned jobs, ByteOutput& out,
                                        const ProductFiles* files = nullptr);
// The same for a manifest whose files have been read, in memory.
Expected<std::vector<uint8_t>> MakeSetupFile(DatabaseContent& content, const std::vector<uint8_t>& setupProgram,
                                             PackLevel level, Progress& progress, unsigned jobs = 0);

// Success when the setup program is exactly as long as its payload offset record says (where
// the payload goes), else BadSetupProgram saying so.
Status SetupProgramTakesPayload(const std::vector<uint8_t>& setupProgram);

// The sizes of the manifest's files as the file system gives them now.
uint64_t ProductFilesSize(const Manifest& manifest);

// Success when a product of `size` bytes is one that setup.exe loads on every supported system
// (limits::ProductSize), else TooLarge naming the size (what: "its files alone are") and the limit.
Status FitsTheSetupProgram(uint64_t size, const char* what);

int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err);
// check: everything build checks (the manifest, the output's folder, the setup program and the
// brand, each file readable, the database's size), without packing or writing anything.
int CheckCommand(const BuildOptions& options, std::ostream& out, std::ostream& err);
// init: a commented starting manifest for the files of a folder, written to manifestPath.
int InitCommand(const std::string& folder, const std::string& manifestPath, std::ostream& out, std::ostream& err);
int InspectCommand(const std::string& setupFile, bool json, std::ostream& out, std::ostream& err);
// extract refuses a folder that holds anything unless force.
int ExtractCommand(const std::string& setupFile, const std::string& folder, bool force, std::ostream& out,
                   std::ostream& err);
int LogCommand(const std::string& uninstaller, bool json, std::ostream& out, std::ostream& err);
struct TestCommandOptions {
    std::string setupFile;
    std::string destination;  // --dest: /D= for the install
    std::string junit;        // --junit FILE
    std::string system;       // --system NAME: the Windows version Wine reports
    std::string arch;         // --arch x86|x64, "" when not given (the product's)
    std::string scope;        // --scope machine|user, "" when not given (the product's)
    std::string hook;         // --hook PROGRAM
    std::string shots;        // --shots DIR: where --wizard puts the screenshots
    bool wizard = false;      // --wizard: the install through the wizard, page by page
    bool json = false;
    bool keep = false;
    double timeout = 300;     // --timeout SECONDS, for each step
};
// 0: every check held; 1: a check failed or the file is no setup file; 3: Wine cannot run here;
// 128 + the signal when stopped.
int TestCommand(const TestCommandOptions& options, std::ostream& out, std::ostream& err);
int PackCommand(const std::string& in, const std::string& outFile, PackLevel level, std::ostream& err, unsigned jobs = 0);
int UnpackCommand(const std::string& in, const std::string& outFile, std::ostream& err);

// The host path (UTF-8, '/' separators) at which extract writes an installed file, or
// UnsafePath (saying why) for a path that would leave the target folder or cannot be a file
// name there.
Expected<std::string> ExtractPath(const std::string& path1252);

// Where build finds the setup program when none is given: $TARVEX_SETUP, else setup.exe next
// to the running tarvex, else in share/tarvex/ of its install (common/tool_files.h).
std::string DefaultSetupProgram();
