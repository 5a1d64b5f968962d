#pragma once
// The options of tavrin-program and their defaults, which are the window's
// own at start: section "IO-1" of the Save.ini the window reads, the port it
// opened last (else "COM1"), a pause of 600 ms.

#include "core/programming.h"
#include "link/open_failure.h"
#include "platform/command_options.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::cli {

inline constexpr char kProgramName[] = "tavrin-program";

struct ProgrammerOptions {
    enum class Mode {
        Run,         // program one IO (or show its frames, dryRun)
        Check,       // check the file's preset sections without a port
        Show,        // print one section's 16 rows
        NewSection,  // write a section of 16 rows with the defaults of a new window
    };
    Mode mode = Mode::Run;
    bool help = false;
    bool version = false;
    bool listPorts = false;     // list the serial ports instead of a run
    bool sectionGiven = false;  // named with --section, not the default
    int io = 0;                 // 1 to 32
    std::string port;           // as the port chooser names it: COM3, ttyUSB0, /dev/ttyACM0
    bool portGiven = false;     // named with --port or TAVRIN_PORT, not remembered or COM1
    PortOrigin portOrigin;      // where port came from
    std::string section;        // a section the window writes: IO-1, IO0 .. IO32
    int presetIndex = -1;       // the preset index that names section
    std::filesystem::path presetFile;
    bool presetFileGiven = false;  // named with --ini
    bool dryRun = false;
    bool quiet = false;         // errors only
    bool verbose = false;       // each frame's bytes as well
    int interFrameDelay = 0;    // ms, 500 to 800
    std::vector<int> ios;       // every IO of the run, in order; io is the first
    bool sectionPerIo = false;  // section IOn for IO n, not section for each
    bool keepGoing = false;     // past an IO with a refused entry, to the next
    bool repeat = false;        // controller after controller, asking in between
    bool waitForPort = false;   // until the port appears, rather than fail
    bool json = false;          // JSON Lines on standard output, the human lines on standard error
};

// Where the defaults come from; the program passes the user's own. Each is
// asked only when the command needs it: --help, --version and --list-ports
// read nothing of the user's, and only a run reads the remembered port.
struct OptionDefaults {
    // The port when --port names none, asked only for a run: TAVRIN_PORT's,
    // the remembered one or COM1 (portAtStart without a port given).
    std::function<PortOrigin()> port;
    std::function<std::filesystem::path()> presetFile;
};

// The time a stop leaves the run before the program ends without it.
inline constexpr std::chrono::seconds kStopGrace{1};

inline constexpr int kMinDelay = kInterFrameDelays.front();
inline constexpr int kMaxDelay = kInterFrameDelays.back();
inline constexpr int kMaxIo = kIoCount;

// Options as readCommandOptions reads them, with the short forms -p, -n, -q,
// -v, -V and -h. Throws UsageError for what that refuses, a malformed value,
// a value out of range, a section the window never writes or a --ini file
// that does not exist (but for --new-section, which may make it), two of
// --check, --show and --new-section, --new-section with --section, and an
// option of a run (--io, --port, --dry-run, --delay, --json) with any of them. The first of --help and --version
// ends the reading; --list-ports asks for nothing else (the options of a
// run beside it are read but not used).
ProgrammerOptions parseCommandLine(const std::vector<std::string>& arguments, const OptionDefaults& defaults);

// The preset index whose section is named section ("IO-1" gives -1,
// "io5" gives 5), letter case aside; nullopt for any other name.
std::optional<int> presetIndexOfSection(const std::string& section);

// The text of --help.
std::string usageText();
// The text of --version: "tavrin-program <version>" and a line end.
std::string versionText();

}  // namespace tavrin::cli
