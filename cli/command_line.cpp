/*
 * Turns the command line of tavrin-program into ProgrammerOptions and gives the text of --help and
 * --version. parseCommandLine hands readCommandOptions a table whose handlers write straight into
 * one ProgrammerOptions and note which run-only options appeared. Once every option is read, it
 * fills in the defaults, checks the combinations, and turns the section name into a preset index.
 * The OptionDefaults are asked only after the early return for --help, --version and --list-ports,
 * and the remembered port only for a run, so those commands read nothing of the user's.
 */
#include "cli/command_line.h"

#include "cli/io_list.h"
#include "core/programming.h"
#include "link/serial_link.h"
#include "platform/command_arguments.h"
#include "platform/file_read.h"
#include "presets/preset_store.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace tavrin::cli {
namespace {

constexpr char kDefaultSection[] = "IO-1";
// presetIndexOfSection starts its search here, so the accepted names are those of indexes -1
// through kMaxIo.
constexpr int kFirstPresetIndex = -1;  // the window's selector with nothing selected

int integerIn(const std::string& option, const std::string& text, int low, int high)
{
    int value = 0;
    // from_chars must take the whole text, so "600ms", "", " 600" and "+600" are refused, as is a
    // number too large for int, which comes back as result_out_of_range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not '" + text + "'");
    return value;
}

bool equalLetterCaseAside(const std::string& a, const std::string& b)
{
    // Texts of different lengths never match. Only ASCII a to z are raised, so "io5" matches "IO5"
    // and every other byte must be equal as it stands.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// The options of a run of several IOs or units against each other.
void checkSeveralIos(const ProgrammerOptions& options, bool sectionGiven)
{
    // With --section-per-io, each IO's section follows from its own number, so a section named as
    // well has nothing to apply to.
    if (options.sectionPerIo && sectionGiven) throw UsageError("--section and --section-per-io exclude each other");
    // The message names --repeat when both --repeat and --wait are given with --dry-run.
    if (options.dryRun && (options.repeat || options.waitForPort))
        throw UsageError(std::string("--dry-run opens no port: it takes no ") +
                         (options.repeat ? "--repeat" : "--wait"));
}

}  // namespace

std::optional<int> presetIndexOfSection(const std::string& section)
{
    // This is a linear search over every index the window writes, and the first name that matches
    // wins. "IO33", "IO 5" or an empty name match none and give nullopt.
    for (int index = kFirstPresetIndex; index <= kMaxIo; ++index)
        if (equalLetterCaseAside(section, PresetStore::sectionName(index))) return index;
    return std::nullopt;
}

ProgrammerOptions parseCommandLine(const std::vector<std::string>& arguments, const OptionDefaults& defaults)
{
    ProgrammerOptions options;
    // These values are set before any handler runs, so an option that is not given keeps them.
    options.section = kDefaultSection;
    options.interFrameDelay = kDefaultInterFrameDelay;
    bool ioGiven = false;
    bool iniGiven = false;
    std::vector<std::string> runOptions;  // given, and meaningful for a run only
    // A switch that only a run takes, noted so that --check and --show refuse it.
    auto runSwitch = [&runOptions](bool& flag, const char* name) {
        // The handler holds flag by reference, and flag is a field of options, which lives until
        // parseCommandLine returns.
        return [&runOptions, &flag, name](const std::string&) {
            flag = true;
            runOptions.push_back(name);
        };
    };
    // The options that are no run, each excluding the others.
    static constexpr struct {
        ProgrammerOptions::Mode mode;
        const char* name;
    } kModes[] = {{ProgrammerOptions::Mode::Check, "--check"},
                  {ProgrammerOptions::Mode::Show, "--show"},
                  {ProgrammerOptions::Mode::NewSection, "--new-section"}};
    // This gives "" for Mode::Run, which has no row here. It is only called for modes that are not
    // Run.
    auto modeName = [](ProgrammerOptions::Mode mode) {
        for (const auto& each : kModes)
            if (each.mode == mode) return each.name;
        return "";
    };
    auto setMode = [&options, modeName](ProgrammerOptions::Mode mode) {
        // The same mode given twice is accepted. Only a second, different mode throws.
        if (options.mode != ProgrammerOptions::Mode::Run && options.mode != mode) {
            // The two are ordered by their place in Mode, so the message reads the same whichever
            // came first: "--show --check" gives "--check and --show exclude each other".
            const auto [first, second] = std::minmax(options.mode, mode);
            throw UsageError(std::string(modeName(first)) + " and " + modeName(second) + " exclude each other");
        }
        options.mode = mode;
    };
    auto modeOption = [setMode](ProgrammerOptions::Mode mode) {
        return [setMode, mode](const std::string&) { setMode(mode); };
    };
    bool newSectionGiven = false;

    // Each row gives the long name, the short letter (0 for none), what value it takes (nullptr
    // for a switch) and the handler. The handler runs when readCommandOptions meets that option,
    // with the value's text.
    const CommandOption table[] = {
        {"help", 'h', nullptr, [&](const std::string&) { options.help = true; }, true},
        {"version", 'V', nullptr, [&](const std::string&) { options.version = true; }, true},
        {"io", 0, "a value",
         [&](const std::string& value) {
             // parseIoList either throws or returns at least one IO, so front() always exists.
             options.ios = parseIoList(value);
             options.io = options.ios.front();
             ioGiven = true;
             runOptions.push_back("--io");
         }},
        {"port", 'p', "a port name",
         [&](const std::string& value) {
             options.port = value;
             options.portGiven = true;
             // The origin records the port as given and under which option, so that a port that
             // fails to open can be told with where its name came from.
             options.portOrigin = {PortOrigin::Kind::Given, value, "--port"};
             runOptions.push_back("--port");
         }},
        {"section", 0, "a value",
         [&](const std::string& value) {
             options.section = value;
             options.sectionGiven = true;
         }},
        {"section-per-io", 0, nullptr, runSwitch(options.sectionPerIo, "--section-per-io")},
        {"keep-going", 0, nullptr, runSwitch(options.keepGoing, "--keep-going")},
        {"repeat", 0, nullptr, runSwitch(options.repeat, "--repeat")},
        {"wait", 0, nullptr, runSwitch(options.waitForPort, "--wait")},
        {"ini", 0, "a value",
         [&](const std::string& value) {
             options.presetFile = pathFromUtf8(value);
             iniGiven = true;
         }},
        {"dry-run", 'n', nullptr, runSwitch(options.dryRun, "--dry-run")},
        {"json", 0, nullptr, runSwitch(options.json, "--json")},
        {"delay", 0, "a value",
         [&](const std::string& value) {
             options.interFrameDelay = integerIn("--delay", value, kMinDelay, kMaxDelay);
             runOptions.push_back("--delay");
         }},
        {"list-ports", 0, nullptr, [&](const std::string&) { options.listPorts = true; }},
        {"check", 0, nullptr, modeOption(ProgrammerOptions::Mode::Check)},
        {"show", 0, nullptr, modeOption(ProgrammerOptions::Mode::Show)},
        {"new-section", 0, "a value",
         [&](const std::string& value) {
             // The name is checked later by presetIndexOfSection, in the same way as a --section
             // name.
             setMode(ProgrammerOptions::Mode::NewSection);
             options.section = value;
             newSectionGiven = true;
         }},
        {"quiet", 'q', nullptr, [&](const std::string&) { options.quiet = true; }},
        {"verbose", 'v', nullptr, [&](const std::string&) { options.verbose = true; }},
    };
    // Any UsageError that readCommandOptions or a handler throws leaves this function at this
    // point.
    readCommandOptions(arguments, table);
    // These return before any check below. For example, "--list-ports --check --json" is accepted
    // and those other options are simply not used.
    if (options.help || options.version || options.listPorts) return options;
    const bool run = options.mode == ProgrammerOptions::Mode::Run;
    if (run && !options.portGiven) {
        // Only a run asks for the remembered port. portGiven becomes true only when the
        // environment named it, so a remembered port or COM1 still counts as not named.
        options.portOrigin = defaults.port();
        options.port = options.portOrigin.port;
        options.portGiven = options.portOrigin.kind == PortOrigin::Kind::Environment;
    }
    // This default is asked for every mode that reaches here, including --check, --show and
    // --new-section.
    if (!iniGiven) options.presetFile = defaults.presetFile();
    // The message names the first run option given. For example, "--check --json" gives "--json is
    // for a run, not for --check". --section and --ini are not noted, so the other modes take
    // them.
    if (!run && !runOptions.empty())
        throw UsageError(runOptions.front() + " is for a run, not for " + modeName(options.mode));
    if (newSectionGiven && options.sectionGiven)
        throw UsageError("--new-section names its section: not with --section");
    // This check comes after the mode check, so "--check" alone is accepted while a bare run must
    // name --io.
    if (run && !ioGiven) throw UsageError("--io is required");
    if (options.quiet && options.verbose) throw UsageError("--quiet and --verbose exclude each other");
    // sectionGiven is set only by --section, never by --new-section, which the check at 362 has
    // already settled.
    checkSeveralIos(options, options.sectionGiven);
    const std::optional<int> index = presetIndexOfSection(options.section);
    // This also catches a --new-section name outside IO-1, IO0 and IO1 to IO32, so no such section
    // can be written.
    if (!index) throw UsageError("no preset section '" + options.section + "': IO-1, IO0 or IO1 to IO32");
    options.presetIndex = *index;
    // The section is rewritten in the spelling sectionName gives, so "io5" is carried on as that
    // index's own name.
    options.section = PresetStore::sectionName(*index);
    // One IO from its own section is the run of that IO with that section.
    if (options.sectionPerIo && options.ios.size() == 1) {
        // options.io is the single IO of the list. For example, "--io 7 --section-per-io" gives
        // presetIndex 7 and the section of IO7, whatever --section would have defaulted to.
        options.presetIndex = options.io;
        options.section = PresetStore::sectionName(options.io);
    }
    // A mistyped path is a usage error of its own, and so is the name of a
    // device (/dev/null; NUL, CON or COM1 in any folder on Windows), which
    // is never opened. Something else there that cannot be read as a preset
    // file (a folder, a file without read rights) is told by the run, with
    // the reason and its own status.
    options.presetFileGiven = iniGiven;
    if (iniGiven) {
        const FileKind kind = fileKindAt(options.presetFile.string(), true);
        // --new-section may name a file that does not exist yet, since it makes the file. Every
        // other mode needs the file to be there.
        if (kind == FileKind::none && options.mode != ProgrammerOptions::Mode::NewSection)
            throw UsageError("no preset file " + options.presetFile.string());
        // A device is refused in every mode, --new-section included.
        if (kind == FileKind::characterDevice || kind == FileKind::blockDevice)
            throw UsageError("--ini " + options.presetFile.string() + " is " + kindText(kind) + ", not a preset file");
    }
    return options;
}

std::string usageText()
{
    // The delay range and its default are joined in from the same constants that integerIn checks
    // --delay against, so the help text and the check cannot disagree.
    return "Usage: tavrin-program --io N [-p NAME] [--section NAME] [--ini PATH] [-n] [--delay MS] [-q | -v]\n"
           "                      [--json]\n"
           "       tavrin-program --io LIST [--section-per-io] [--keep-going] [--repeat] [--wait] ...\n"
           "       tavrin-program --check [--section NAME] [--ini PATH] [-q]\n"
           "       tavrin-program --show [--section NAME] [--ini PATH]\n"
           "       tavrin-program --new-section NAME [--ini PATH]\n"
           "       tavrin-program --list-ports\n"
           "       tavrin-program -h | -V\n"
           "Programs the included entries of one Save.ini preset into IO N (1 to 32) of the\n"
           "Tavrin controller, frame by frame, as the window's IO buttons do; or several\n"
           "IOs one after the other, over the port opened once.\n"
           "\n"
           "  --io N          the IO to program, 1 to 32\n"
           "  --io LIST       several IOs, in the order given: 1,3,5-8 or 1-32\n"
           "  -p, --port NAME serial port: COM3, ttyUSB0 or /dev/ttyACM0\n"
           "                  (default: TAVRIN_PORT, else the port the window opened\n"
           "                  last, else COM1; the system console is used only when\n"
           "                  named here or in TAVRIN_PORT)\n"
           "  --section NAME  preset section: IO-1 (default), IO0, IO1 to IO32; with\n"
           "                  several IOs, the one section sent to each\n"
           "  --section-per-io  each IO n from its own section IOn, as the window's\n"
           "                  preset list pairs them\n"
           "  --ini PATH      preset file (default: the Save.ini the window uses)\n"
           "  --keep-going    start although an IO would be refused or skipped, and go\n"
           "                  on past it with the next IO\n"
           "  --repeat        controller after controller on one cable: after each, its\n"
           "                  verdict, then ask to connect the next and press Enter (q or\n"
           "                  end of input stops)\n"
           "  --wait          wait for the port to appear rather than fail (Ctrl+C stops)\n"
           "  -n, --dry-run   open no port; print each frame as hex and the run's time\n"
           "  --delay MS      pause after each frame, " +
           std::to_string(kMinDelay) + " to " + std::to_string(kMaxDelay) + " (default " +
           std::to_string(kDefaultInterFrameDelay) +
           ")\n"
           "  --list-ports    list the serial ports, one line each: name, device, USB\n"
           "                  adapter, its serial number, its /dev/serial/by-id link and\n"
           "                  marks for the console and a port in use (with its holder)\n"
           "  --check         open no port; tell, as FILE:LINE:, every line of the file\n"
           "                  that is read otherwise than it is written or not read at\n"
           "                  all, then go through every preset section (IO-1, IO0 to\n"
           "                  IO32, or only --section) and tell, entry by entry, what a\n"
           "                  run would send and what it would refuse\n"
           "  --show          print the 16 rows of the section: entry, included, baud,\n"
           "                  byte count, data\n"
           "  --new-section NAME  add section NAME to the preset file (made if missing)\n"
           "                  with 16 rows as a new window saves them, none included,\n"
           "                  to edit; never over a section the file has\n"
           "  -q, --quiet     print errors only\n"
           "  -v, --verbose   print each frame's bytes as well\n"
           "  --json          JSON Lines on standard output, one object per event (run,\n"
           "                  check, frame with -v, io, unit, end); the other lines go to\n"
           "                  standard error\n"
           "  -h, --help      show this text\n"
           "  -V, --version   show the version\n"
           "\n"
           "A value is given as --port NAME, --port=NAME, -p NAME or -pNAME; one that\n"
           "begins with '-' only in the attached forms (--port=-x), since a separate\n"
           "word that begins with '-' is taken for a forgotten value. Options are\n"
           "written in full. \"--\" ends the options.\n"
           "\n"
           "Each run ends with one line on standard output that says what was done; with\n"
           "several IOs, one line per IO comes first: programmed, skipped (no section or\n"
           "nothing included), refused, failed, interrupted or not reached. A run of\n"
           "several IOs or units checks every section first and does not start, unless\n"
           "--keep-going, when an IO would be refused or skipped.\n"
           "A port that does not open is told with where its name came from and the\n"
           "serial ports that are there.\n"
           "\n"
           "Exit status: 0 all included entries sent, 2 usage error, 3 port not opened,\n"
           "4 an entry refused, 5 a write failed, 6 nothing to send (no preset file, a\n"
           "file that cannot be read, no such section, no entry included), 130 interrupted.\n"
           "With several IOs or --repeat, 0 only when every IO asked for was programmed;\n"
           "otherwise the first of 130, 5, 4, 6 that happened to any IO (6: an IO skipped).\n"
           "A dry run ends with the status the run would end with.\n"
           "--check: 0 when every section that includes entries can be sent as its lines\n"
           "say, 4 when a run would refuse an entry, 7 when a line of the file changes\n"
           "what is sent (a key misspelt, a value out of range, a line never read), 6 no\n"
           "preset file, one that cannot be read, or no preset section in it. --show: 0,\n"
           "or 6 when the section is not in the file. --new-section: 0, 8 when the file\n"
           "has the section already, 5 when it cannot be written.\n"
           "The file's form: man 5 tavrin-presets.\n"
           "Ctrl+C (or SIGTERM, SIGHUP) stops the run once the frame on the line is\n"
           "written and closes the port; if the program is held up elsewhere it ends\n"
           "a second later all the same. A second Ctrl+C ends it at once.\n"
           "Each run is recorded in $XDG_STATE_HOME/tavrin/runs.log\n"
           "(~/.local/state/tavrin/runs.log by default), every line with the run's id.\n";
}

// TAVRIN_VERSION is joined to the literals beside it at compile time, so it must expand to a
// string literal.
std::string versionText() { return "tavrin-program " TAVRIN_VERSION "\n"; }

}  // namespace tavrin::cli
