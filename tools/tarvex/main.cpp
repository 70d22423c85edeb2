// tarvex: the command line. One table names every command with its usage, help, options and
// number of arguments; CLI11 reads a command's options. Usage errors print the usage on stderr
// and exit with 2; a command that fails exits with 1.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/tarvex/commands/commands.h"
#include "tools/tarvex/common/progress.h"

namespace {

// Turns the command line into one call of a command function, whose result is the exit code. main
// answers help and version requests itself; otherwise Find picks the command's row in Commands,
// and Parse registers the options that the row's bits allow and fills a Parsed. main then checks
// the number of positional arguments, which must come before it indexes them, turns texts into
// numbers and option structs, and switches on the row's id. A command function is called only
// after its usage checks have passed.
constexpr const char* Version = "tarvex 1.0.0";

// A new id needs a row in Commands, or Find cannot reach it, and a case in main's switch, or main
// ends with 2.
enum CommandId { Build, Check, Init, Inspect, Extract, Log, Test, Pack, Unpack };

// The options a command takes.
enum OptionSet : unsigned {
    // Each option value below is a bit of its own, so that a row can join several with | and Parse
    // can test them one by one: build's 1, 8, 16 and 2 make 27.
    NoOptions = 0,
    OutputOption = 1,  // -o, --output OUT
    FastOption = 2,    // --fast and --jobs N
    JsonOption = 4,    // --json
    SetupOption = 8,   // --setup PATH
    SetOption = 16,    // --set KEY=VALUE, any number of times
    ForceOption = 32,  // --force
    // One bit for the whole group, since a single command takes them. --json is not in it: test's
    // row adds JsonOption.
    TestOptions = 64,  // test's own: --junit, --keep, --system, --arch, --scope, --dest, --timeout, --hook,
                       // --wizard, --shots
};

struct Command {
    CommandId id;
    const char* name;
    // Printed after "Usage: " and in the list of all commands, so it begins with the program's
    // name and has no newline at its end.
    const char* usage;
    // Printed as it stands, so the text brings its own last newline.
    const char* help;
    unsigned options;  // OptionSet bits
    // At least 1: main reads the first positional argument for whatever command it runs, once the
    // count has matched.
    size_t arguments;  // positional arguments, exactly
};

// The order here is the order of the printed list. Names must differ, because Find returns the
// first row that matches.
const Command Commands[] = {
    {Build, "build", "tarvex build MANIFEST [-o OUT] [--setup PATH] [--set KEY=VALUE]... [--fast] [--jobs N]",
     "Builds a setup file from a TOML manifest (see docs/manifest.md).\n"
     "\n"
     "  -o, --output OUT  the setup file to write (default: setup.exe in the current folder)\n"
     "  --setup PATH      the setup program to use (default: $TARVEX_SETUP, else setup.exe\n"
     "                    next to tarvex, else share/tarvex/setup.exe of its install); it\n"
     "                    must be exactly as long as its payload offset record says\n"
     "  --set KEY=VALUE   a top-level text key of the manifest, in place of its own value\n"
     "                    (version=1.2.3); any number of times\n"
     "  --fast            pack quickly rather than small\n"
     "  --jobs N          pack on N threads (default: $TARVEX_JOBS, else one per core);\n"
     "                    the setup file is the same for every N\n"
     "\n"
     "Every problem in the manifest is reported with its line and column, and nothing is\n"
     "written then. The output's folder is checked before anything is packed. The same\n"
     "manifest and files always give the same bytes.\n",
     OutputOption | SetupOption | SetOption | FastOption, 1},
    {Check, "check", "tarvex check MANIFEST [-o OUT] [--setup PATH] [--set KEY=VALUE]...",
     "Checks everything build checks, without packing or writing anything: the manifest,\n"
     "each file readable, the brand's pictures, the output's folder, the setup program and\n"
     "the size of the product. It exits with 0 when build would succeed.\n"
     "\n"
     "  -o, --output OUT  the setup file build would write (its folder must exist)\n"
     "  --setup PATH      the setup program, as for build\n"
     "  --set KEY=VALUE   a top-level text key, as for build\n",
     OutputOption | SetupOption | SetOption, 1},
    {Init, "init", "tarvex init DIR [-o MANIFEST]",
     "Writes a commented starting manifest for the files of DIR: the product named after\n"
     "the folder, its files as one tree, a shortcut to its first program. An existing file\n"
     "is never overwritten.\n"
     "\n"
     "  -o, --output MANIFEST  the manifest to write (default: tarvex.toml)\n",
     OutputOption, 1},
    {Inspect, "inspect", "tarvex inspect SETUP [--json]",
     "Prints the database of a setup file: texts, allowed systems, destination, files,\n"
     "shortcuts, registry records, finish text and restart flag.\n"
     "\n"
     "  --json  print it as JSON\n",
     JsonOption, 1},
    {Extract, "extract", "tarvex extract SETUP DIR [--force]",
     "Writes the product's files from a setup file under DIR. A path that would leave DIR\n"
     "(absolute, with a drive, with a '..' part) is refused before anything is written.\n"
     "\n"
     "  --force  write into DIR even when it is not empty (files of the same name are\n"
     "           replaced)\n",
     ForceOption, 2},
    {Log, "log", "tarvex log UNINSTALL.EXE [--json]",
     "Prints the uninstall log carried by an installed Uninstall.exe: install folder, files,\n"
     "group folder, shortcuts and registry keys and values.\n"
     "\n"
     "  --json  print it as JSON\n",
     JsonOption, 1},
    {Test, "test",
     "tarvex test SETUP [--json] [--junit FILE] [--keep] [--system NAME] [--arch x86|x64]\n"
     "                   [--scope machine|user] [--dest DIR] [--timeout SECONDS] [--hook PROGRAM]\n"
     "                   [--wizard --shots DIR]",
     "Installs a setup file silently in a throwaway Wine prefix (its own HOME and virtual\n"
     "display), checks every file byte for byte, each shortcut's target, each registry value\n"
     "and the removal entry, installs it again (a repair), runs its QuietUninstallString and\n"
     "reports what the removal left (see docs/testing-setups.md). Nothing of the user's own\n"
     "Wine is touched; everything the run starts is ended, also on Ctrl-C.\n"
     "\n"
     "  --json             print the report as JSON\n"
     "  --junit FILE       also write it as JUnit XML\n"
     "  --keep             leave the prefix for a look (its folder is printed)\n"
     "  --system NAME      the Windows version Wine reports: win95 ... win7, win8, win81, win10\n"
     "  --arch x86|x64     a 32-bit or 64-bit machine (default: the product's, 32-bit for a\n"
     "                     32-bit product)\n"
     "  --scope machine|user\n"
     "                     for a product of either scope: install for all users (/ALLUSERS) or\n"
     "                     the current one (/CURRENTUSER); any other product has its own\n"
     "  --dest DIR         the install folder (/D=DIR)\n"
     "  --timeout SECONDS  the time each program may take (default 300)\n"
     "  --hook PROGRAM     a host program run with the prefix's WINEPREFIX, HOME and DISPLAY at\n"
     "                     before-install, after-install, after-repair and after-uninstall (its\n"
     "                     one argument), e.g. to put a prerequisite in place; it must exit 0\n"
     "  --wizard           install through the wizard, page by page (Next to the end, then\n"
     "                     Finish), with a screenshot of each page; --timeout bounds the walk\n"
     "  --shots DIR        the folder for --wizard's screenshots (NN-PAGE.png; made if need be)\n"
     "\n"
     "Exit code: 0 when every check held, 1 when one failed, 2 for a usage error, 3 when Wine\n"
     "cannot run here (the reason is printed).\n",
     JsonOption | TestOptions, 1},
    {Pack, "pack", "tarvex pack IN OUT [--fast] [--jobs N]",
     "Packs any file of one byte or more into a payload (u32 size, then the packed stream).\n"
     "\n"
     "  --fast    pack quickly rather than small\n"
     "  --jobs N  pack on N threads (default: $TARVEX_JOBS, else one per core)\n",
     FastOption, 2},
    {Unpack, "unpack", "tarvex unpack IN OUT",
     "Decodes a payload written by pack (or cut from a setup file) into OUT.\n",
     NoOptions, 2},
};

// The name must match exactly, case included. The result points into the static table, so it stays
// valid for the whole run; null means that there is no such command.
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

// With a command, prints that command's usage; with null, when no command is known yet, the whole
// list. It returns the exit code 2, so that a caller can report and leave in one statement.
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
    // Parse refuses an empty value for these, so an empty text means that the option was not
    // given. jobs and timeout stay text here; ReadJobs and ReadTestOptions check their digits and
    // range.
    std::string output, setup, jobs;
    std::string junit, system, arch, scope, dest, timeout, hook, shots;
    // One entry for each --set, still unsplit; main hands them to ParseOverride.
    std::vector<std::string> sets;
    bool fast = false, json = false, force = false, help = false, keep = false, wizard = false;
};

// Reads the command's options from argv[2] on (the command's own table row says which); false and *error for a usage error. Every
// spelling of a value option is an option of its own, so that a missing value names the
// spelling the user wrote.
bool Parse(const Command& c, int argc, char** argv, Parsed* p, std::string* error) {
    CLI::App app;
    // Takes away CLI11's own help flag, which would throw a ParseError from parse and so end as a
    // usage error. The plain flag added below just records that help was asked for.
    app.set_help_flag();
    // Without this, parse would throw at an unknown option; now such options are left in
    // remaining(), and the loop at the end words the message.
    app.allow_extras();
    CLI::Option* help = app.add_flag("-h,--help");
    // Pairs each spelling with its option for the check after parsing. The options belong to app,
    // so the pointers are good only while app lives.
    std::vector<std::pair<std::string, CLI::Option*>> valued;
    auto value = [&](const char* name, std::string* into) {
        // Zero values are allowed so that a bare option does not throw in parse; the loop over
        // valued reports it instead. CLI11 keeps a reference to the text and fills it during
        // parse.
        valued.emplace_back(name, app.add_option(name, *into)->expected(0, 1));
    };
    if (c.options & OutputOption) {
        value("-o", &p->output);
        value("--output", &p->output);
    }
    if (c.options & SetupOption) value("--setup", &p->setup);
    // Takes exactly one value each time, so that in "--set version=1.2.3 app.toml" the manifest
    // stays a positional argument. TakeAll keeps the values of all occurrences, where a
    // single-value option would refuse a second one.
    if (c.options & SetOption)
        app.add_option("--set", p->sets)
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    if (c.options & FastOption) {
        // With the override disabled, "--fast=false" is a usage error and not a way to switch the
        // flag off. The other flags follow the same rule.
        app.add_flag("--fast", p->fast)->disable_flag_override();
        value("--jobs", &p->jobs);
    }
    if (c.options & JsonOption) app.add_flag("--json", p->json)->disable_flag_override();
    if (c.options & ForceOption) app.add_flag("--force", p->force)->disable_flag_override();
    if (c.options & TestOptions) {
        value("--junit", &p->junit);
        value("--system", &p->system);
        value("--arch", &p->arch);
        value("--scope", &p->scope);
        value("--dest", &p->dest);
        value("--timeout", &p->timeout);
        value("--hook", &p->hook);
        value("--shots", &p->shots);
        app.add_flag("--keep", p->keep)->disable_flag_override();
        app.add_flag("--wizard", p->wizard)->disable_flag_override();
    }
    // Accepts any number here, so that main can compare it with the row and say whether arguments
    // are missing or too many.
    app.add_option("arguments", p->positional)->expected(0, -1);
    try {
        // Needs argc of at least 2, which main has checked before it calls Parse.
        app.parse(argc - 1, argv + 1);  // argv[1], the command, stands as the program's name
    } catch (const CLI::ParseError& e) {
        *error = e.what();
        return false;
    }
    // Recorded only after a successful parse, so an option that parse refuses is reported even
    // when --help stands beside it.
    p->help = help->count() > 0;
    for (const auto& [name, option] : valued) {
        bool empty = true;
        // A bare "-o" and "-o" followed by an empty text both leave nothing but empty results, and
        // both count as a missing value.
        for (const std::string& r : option->results()) empty = empty && r.empty();
        if (option->count() && empty) {
            *error = "option " + name + " needs a value";
            return false;
        }
    }
    // The positional option takes any number of plain words, so what is left over is unknown
    // options, and perhaps the "--" that ends the options, which is let through.
    for (const std::string& rest : app.remaining())
        if (rest != "--") {
            *error = "unknown option '" + rest + "' for " + c.name;
            return false;
        }
    return true;
}

// The Windows versions that Wine can report (HKCU\Software\Wine Version).
const char* const WineVersions[] = {"win95", "win98", "winme", "nt351", "nt40", "win2k", "winxp", "win2003",
                                    "vista", "win2008", "win7", "win2008r2", "win8", "win81", "win10"};

// test's options checked and gathered; "" or the usage error.
std::string ReadTestOptions(const Parsed& p, TestCommandOptions* o) {
    // The element exists: main has already matched the count against test's one argument.
    o->setupFile = p.positional[0];
    o->json = p.json;
    o->keep = p.keep;
    o->junit = p.junit;
    o->destination = p.dest;
    o->hook = p.hook;
    // --wizard and --shots go together, so either one without the other is refused.
    if (p.wizard && p.shots.empty()) return "--wizard needs --shots DIR, the folder for the screenshots of its pages";
    if (!p.wizard && !p.shots.empty()) return "--shots is for --wizard";
    o->wizard = p.wizard;
    o->shots = p.shots;
    // An empty text passes, meaning not given, and is handed on as it is; the same holds for the
    // scope below.
    if (!p.arch.empty() && p.arch != "x86" && p.arch != "x64") return "--arch takes x86 or x64";
    o->arch = p.arch;
    if (!p.scope.empty() && p.scope != "machine" && p.scope != "user") return "--scope takes machine or user";
    o->scope = p.scope;
    // When --system is not given, the struct keeps its own initial value.
    if (!p.system.empty()) {
        bool known = false;
        for (const char* v : WineVersions) known = known || p.system == v;
        // This text repeats the names in WineVersions, so a change to one list needs the same
        // change in the other.
        if (!known) return "--system takes a Windows version Wine knows: win95, win98, winme, nt351, nt40, win2k, "
                           "winxp, win2003, vista, win2008, win7, win2008r2, win8, win81, win10";
        o->system = p.system;
    }
    // The size is tested first, so that the characters at 1 and 2 exist when they are read. "C:\"
    // is the shortest text that passes; "Demo" and "C:/Demo" are refused.
    if (!p.dest.empty() && (p.dest.size() < 3 || p.dest[1] != ':' || p.dest[2] != '\\'))
        return "--dest takes a Windows path with a drive, e.g. C:\\Demo";
    if (!p.timeout.empty()) {
        unsigned seconds = 0;
        for (char ch : p.timeout) {
            // The range is tested before the next digit is added, so the number stays at 864009 or
            // less and cannot overflow, however long the text is.
            if (ch < '0' || ch > '9' || seconds > 86400) return "--timeout takes a number of seconds from 1 to 86400";
            seconds = seconds * 10 + unsigned(ch - '0');
        }
        // Catches 0 and a number whose last digit took it over the limit: 86401 gets through the
        // loop, since 8640 was still in range before the 1.
        if (seconds < 1 || seconds > 86400) return "--timeout takes a number of seconds from 1 to 86400";
        o->timeout = seconds;
    }
    // Only now is the struct complete; after an error it may be partly filled, and the caller must
    // drop it.
    return "";
}

}  // namespace

// A thread count from --jobs or TARVEX_JOBS: 1 to 1024, or 0 when text is empty (one per core).
bool ReadJobs(const std::string& text, unsigned* jobs) {
    *jobs = 0;
    // Empty is a valid answer and leaves *jobs at 0. A refused text leaves it at 0 too, so the
    // result alone tells the two apart.
    if (text.empty()) return true;
    unsigned v = 0;
    for (char ch : text) {
        // Tested before each digit is added, so v stays at 10249 or less. "1025" passes the loop,
        // as 102 was in range, and the check after it refuses it.
        if (ch < '0' || ch > '9' || v > 1024) return false;
        v = v * 10 + unsigned(ch - '0');
    }
    if (v < 1 || v > 1024) return false;
    *jobs = v;
    return true;
}

int main(int argc, char** argv) {
    // Keeps the C++ streams in step with C stdio, so that output written through both comes out in
    // order; it has to stand before any output.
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
    // help has no row in Commands, so it is answered before Find would call it unknown.
    if (first == "help") {
        if (argc == 2) {
            Usage(std::cout);
            return 0;
        }
        const Command* c = Find(argv[2]);
        // argv[2] exists here, since argc is above 2. An unknown name is reported ahead of surplus
        // arguments.
        if (!c || argc > 3) return UsageError(nullptr, c ? "help takes one command" : "unknown command '" + std::string(argv[2]) + "'");
        Help(*c);
        return 0;
    }
    const Command* c = Find(first);
    if (!c) return UsageError(nullptr, "unknown command '" + first + "'");
    Parsed p;
    std::string error;
    if (!Parse(*c, argc, argv, &p, &error)) return UsageError(c, error);
    // Comes before the count of arguments, so that "tarvex pack --help" works without naming any
    // files.
    if (p.help) {
        Help(*c);
        return 0;
    }
    // From here a[0] exists for every command, and a[1] for extract, pack and unpack, whose rows
    // ask for two.
    if (p.positional.size() != c->arguments)
        return UsageError(c, p.positional.size() < c->arguments ? "missing arguments" : "too many arguments");
    PackLevel level = p.fast ? PackLevel::Fast : PackLevel::Default;
    unsigned jobs = 0;
    if (!ReadJobs(p.jobs, &jobs)) return UsageError(c, "--jobs takes a number of threads from 1 to 1024");
    // --jobs wins: the environment is read only without it. A variable that is set but empty
    // counts as not set, and jobs stays 0, one thread per core.
    if (p.jobs.empty()) {
        const char* env = std::getenv("TARVEX_JOBS");
        if (env && *env && !ReadJobs(env, &jobs))
            return UsageError(c, "TARVEX_JOBS takes a number of threads from 1 to 1024");
    }
    const std::vector<std::string>& a = p.positional;
    // Filled whichever command runs, but only build and check receive it; for the others the
    // options they do not take are simply empty.
    BuildOptions o;
    o.manifest = a[0];
    o.output = p.output;
    o.setupProgram = p.setup;
    o.level = level;
    o.jobs = jobs;
    o.progress = StderrIsTerminal();
    // Keeps the order of the command line, and a key given twice is passed on twice. The first
    // text that ParseOverride refuses ends the run before any command starts.
    for (const std::string& set : p.sets) {
        ManifestOverride override;
        std::string problem;
        if (!ParseOverride(set, &override, &problem)) return UsageError(c, problem);
        o.overrides.push_back(override);
    }
    switch (c->id) {
    case Build: return BuildCommand(o, std::cout, std::cerr);
    case Check: return CheckCommand(o, std::cout, std::cerr);
    // The fallback name is also stated in init's help text, so the two must change together.
    case Init: return InitCommand(a[0], p.output.empty() ? "tarvex.toml" : p.output, std::cout, std::cerr);
    case Inspect: return InspectCommand(a[0], p.json, std::cout, std::cerr);
    case Extract: return ExtractCommand(a[0], a[1], p.force, std::cout, std::cerr);
    case Log: return LogCommand(a[0], p.json, std::cout, std::cerr);
    // The braces give test and problem a scope of their own; without them the later case labels
    // would jump past their initialization, which C++ does not allow.
    case Test: {
        TestCommandOptions test;
        std::string problem = ReadTestOptions(p, &test);
        if (!problem.empty()) return UsageError(c, problem);
        return TestCommand(test, std::cout, std::cerr);
    }
    case Pack: return PackCommand(a[0], a[1], level, std::cerr, jobs);
    case Unpack: return UnpackCommand(a[0], a[1], std::cerr);
    }
    // Reached only by an id that has no case above.
    return 2;
}
