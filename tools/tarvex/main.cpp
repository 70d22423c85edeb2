// tarvex: the command line. Usage errors print the usage on stderr and exit with 2; a command
// that fails exits with 1.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/tarvex/commands.h"
#include "tools/tarvex/progress.h"

namespace {

constexpr const char* Version = "tarvex 1.0.0";

struct Command {
    const char* name;
    const char* usage;
    const char* help;
};

const Command Commands[] = {
    {"build", "tarvex build MANIFEST [-o OUT] [--setup PATH] [--fast]",
     "Builds a setup file from a TOML manifest (see docs/manifest.md).\n"
     "\n"
     "  -o, --output OUT  the setup file to write (default: setup.exe in the current folder)\n"
     "  --setup PATH      the setup program to use (default: $TARVEX_SETUP, else setup.exe\n"
     "                    next to tarvex); it must be exactly as long as the payload offset\n"
     "  --fast            pack quickly rather than small\n"
     "\n"
     "Every problem in the manifest is reported with its line and column, and nothing is\n"
     "written then. The same manifest and files always give the same bytes.\n"},
    {"inspect", "tarvex inspect SETUP [--json]",
     "Prints the database of a setup file: texts, allowed systems, destination, files,\n"
     "shortcuts, registry records, finish text and restart flag.\n"
     "\n"
     "  --json  print it as JSON\n"},
    {"extract", "tarvex extract SETUP DIR",
     "Writes the product's files from a setup file under DIR. A path that would leave DIR\n"
     "(absolute, with a drive, with a '..' part) is refused before anything is written.\n"},
    {"log", "tarvex log UNINSTALL.EXE [--json]",
     "Prints the uninstall log carried by an installed Uninstall.exe: install folder, files,\n"
     "group folder, shortcuts and registry keys and values.\n"
     "\n"
     "  --json  print it as JSON\n"},
    {"pack", "tarvex pack IN OUT [--fast]",
     "Packs any file of one byte or more into a payload (u32 size, then the packed stream).\n"
     "\n"
     "  --fast  pack quickly rather than small\n"},
    {"unpack", "tarvex unpack IN OUT",
     "Decodes a payload written by pack (or cut from a setup file) into OUT.\n"},
};

const Command* Find(const std::string& name) {
    for (const Command& c : Commands)
        if (name == c.name) return &c;
    return nullptr;
}

void Usage(std::ostream& os) {
    os << "Usage: tarvex COMMAND [ARGS]\n\nCommands:\n";
    for (const Command& c : Commands) os << "  " << c.usage << "\n";
    os << "\n  tarvex help COMMAND   help for one command\n  tarvex --version\n";
}

int UsageError(const Command* c, const std::string& message) {
    std::cerr << "tarvex: " << message << "\n";
    if (c) std::cerr << "Usage: " << c->usage << "\nTry 'tarvex help " << c->name << "'.\n";
    else Usage(std::cerr);
    return 2;
}

void Help(const Command& c) { std::cout << "Usage: " << c.usage << "\n\n" << c.help; }

// The arguments of one command: options (with a value where wanted) and the positional rest.
struct Parsed {
    std::vector<std::string> positional;
    std::string output, setup;
    bool fast = false, json = false, help = false;
};

bool Parse(const Command& c, int argc, char** argv, Parsed* p, std::string* error) {
    std::string cmd = c.name;
    bool takesOutput = cmd == "build", takesFast = cmd == "build" || cmd == "pack";
    bool takesJson = cmd == "inspect" || cmd == "log";
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (!options || a == "-" || a.empty() || a[0] != '-') {
            p->positional.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            inlineValue = true;
        } else if (a.size() > 2 && a[0] == '-' && a[1] == 'o') {
            value = a.substr(2);
            a = "-o";
            inlineValue = true;
        }
        auto take = [&](std::string* into) {
            if (inlineValue) {
                *into = value;
                return true;
            }
            if (i + 1 >= argc) {
                *error = "option " + a + " needs a value";
                return false;
            }
            *into = argv[++i];
            return true;
        };
        if (a == "-h" || a == "--help") p->help = true;
        else if (takesOutput && (a == "-o" || a == "--output")) { if (!take(&p->output)) return false; }
        else if (takesOutput && a == "--setup") { if (!take(&p->setup)) return false; }
        else if (takesFast && a == "--fast" && !inlineValue) p->fast = true;
        else if (takesJson && a == "--json" && !inlineValue) p->json = true;
        else {
            *error = "unknown option '" + std::string(argv[i]) + "' for " + cmd;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(true);
    if (argc < 2) return UsageError(nullptr, "no command given");
    std::string first = argv[1];
    if (first == "-h" || first == "--help") {
        Usage(std::cout);
        return 0;
    }
    if (first == "--version" || first == "-V") {
        std::cout << Version << "\n";
        return 0;
    }
    if (first == "help") {
        if (argc == 2) {
            Usage(std::cout);
            return 0;
        }
        const Command* c = Find(argv[2]);
        if (!c || argc > 3) return UsageError(nullptr, c ? "help takes one command" : "unknown command '" + std::string(argv[2]) + "'");
        Help(*c);
        return 0;
    }
    const Command* c = Find(first);
    if (!c) return UsageError(nullptr, "unknown command '" + first + "'");
    Parsed p;
    std::string error;
    if (!Parse(*c, argc, argv, &p, &error)) return UsageError(c, error);
    if (p.help) {
        Help(*c);
        return 0;
    }
    std::string cmd = c->name;
    size_t wanted = cmd == "build" || cmd == "inspect" || cmd == "log" ? 1 : 2;
    if (p.positional.size() != wanted)
        return UsageError(c, p.positional.size() < wanted ? "missing arguments" : "too many arguments");
    PackLevel level = p.fast ? PackLevel::Fast : PackLevel::Default;
    const std::vector<std::string>& a = p.positional;
    if (cmd == "build") {
        BuildOptions o;
        o.manifest = a[0];
        o.output = p.output;
        o.setupProgram = p.setup;
        o.level = level;
        o.progress = StderrIsTerminal();
        return BuildCommand(o, std::cout, std::cerr);
    }
    if (cmd == "inspect") return InspectCommand(a[0], p.json, std::cout, std::cerr);
    if (cmd == "extract") return ExtractCommand(a[0], a[1], std::cout, std::cerr);
    if (cmd == "log") return LogCommand(a[0], p.json, std::cout, std::cerr);
    if (cmd == "pack") return PackCommand(a[0], a[1], level, std::cerr);
    return UnpackCommand(a[0], a[1], std::cerr);
}
