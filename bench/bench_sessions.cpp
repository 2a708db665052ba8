// The real programs as a terminal gets them: whole crewapp and zindle
// sessions recorded in a pseudo-terminal that answers as xterm, in each
// colour mode, against ncurses and S-Lang painting the frames the terminal
// held and against the lower bound for those frames; the time per update of
// our encoder and of the two painters; the bytes of zindle's real fade
// frames; the time to crewapp's first full screen and to --version, and peak
// memory, against a small ncurses program.

#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench/lower_bound.h"
#include "bench/ncurses_painter.h"
#include "bench/session_recording.h"
#include "bench/slang_painter.h"
#include "console/console.h"
#include "console/headless/headless.h"
#include "console/vt/screen_encoder.h"
#include "crewapp/crewapp.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/key_script.h"
#include "tests/support/scratch_dir.h"
#include "zindle/zindle.h"

// Runs two programs in a pseudo-terminal and prints what their output costs in bytes, time and
// memory, against ncurses as the yardstick. Scripted keys become session steps. A recording of
// those steps is split into the frames the terminal held, and one ncurses painter then draws the
// same frames, so both byte counts cover the same pictures. A second part times repeated starts
// against a reference screen taken beforehand. The session part has to run first, because its
// largest peak memory is an input to the memory verdict printed at the end.
extern char **environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
using bench::Blanks;
using bench::PainterColours;

// Takes its own copy, so sorting leaves the caller's order alone. An even count averages the two
// middle values: {1, 3, 4, 10} gives 3.5. An empty list gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const char *Verdict(bool met) { return met ? "met" : "MISSED"; }

/* The machine the figures were measured on, in one line. */
void PrintMachine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    // The fallback name stays when the file cannot be opened or has no "model name" line, as on
    // some processors.
    std::string line, model = "unknown processor";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the one blank after it. The first match is enough, since the
            // file repeats the line for each logical processor.
            model = line.substr(line.find(':') + 2);
            break;
        }
    utsname system{};
    uname(&system);
    std::printf("  machine: %s, %ld cores, Linux %s\n", model.c_str(), sysconf(_SC_NPROCESSORS_ONLN),
                system.release);
}

/* A person's crewapp session: the menu, the artist questionnaire, exit, the closing screen ended by a key. */
std::string CrewappScript() {
    return "<down><up><enter>" + testsupport::Answers({"Vexa", "Rene Marlow", "555-0143"}) +
           testsupport::Typed("six years") + "<esc>" +
           testsupport::Answers({"8", "", "yes", "vexa@example.org", "upload to the board",
                                 "long time lurker, first app", "vx"}) +
           "<up><enter>";
}

std::vector<bench::SessionStep> CrewappSteps() {
    std::vector<bench::SessionStep> steps{{"", 0}};
    for (const bench::SessionStep &step : bench::KeyByKey(CrewappScript()))
        steps.push_back(step);
    // The closing screen's prompt runs a while before the key that ends it.
    steps.push_back({"", 1500});
    steps.push_back({" ", 0});
    return steps;
}

/* A person's zindle session from the start fades to the upload screen. */
std::string ZindleScript() {
    return testsupport::Typed("Quill") + "<enter>" + testsupport::Typed("Jorn Vale") + "<down>" +
           testsupport::Typed("555-014-287131The Fog Bank") + "<down>" +
           testsupport::Typed("Port Alder, OR") + "<esc>" + testsupport::Typed("Qv") + "<enter>";
}

std::vector<bench::SessionStep> ZindleSteps() {
    std::vector<bench::SessionStep> steps{{"", 0}};
    for (const bench::SessionStep &step : bench::KeyByKey(ZindleScript()))
        steps.push_back(step);
    return steps;
}

struct Mode {
    const char *name;
    std::vector<std::string> args;
    bench::PainterColours painter;
    vt::ColourMode encoder; /* The colours the program chooses with these options in xterm. */
    bool paletteMode;
};

const std::vector<Mode> &Modes() {
    static const std::vector<Mode> kModes = {
        {"16 colours",
         {"--colors=16", "--palette=off"},
         PainterColours::Ansi16,
         vt::ColourMode::Ansi16,
         false},
        {"256 colours",
         {"--colors=256", "--palette=off"},
         PainterColours::Indexed256,
         vt::ColourMode::Indexed256,
         false},
        {"24-bit",
         {"--colors=truecolor", "--palette=off"},
         PainterColours::TrueColour,
         vt::ColourMode::TrueColour,
         false},
        {"palette mode", {"--palette=on"}, PainterColours::Palette, vt::ColourMode::TrueColour, true},
    };
    return kModes;
}

/* The bytes of a run of fade frames, ours and the better painter's, and how many. */
struct Fade {
    // Both sums grow together in Add, so they always cover the same frames. Two frames of 100 and
    // 140 bytes of ours give 120 per frame.
    std::size_t frames = 0, ours = 0, theirs = 0;
    void Add(std::size_t our, std::size_t their) {
        ++frames;
        ours += our;
        theirs += their;
    }
    // A run without frames gives 0 instead of dividing by zero.
    double OursPerFrame() const { return frames ? static_cast<double>(ours) / frames : 0; }
    double TheirsPerFrame() const { return frames ? static_cast<double>(theirs) / frames : 0; }
};

/* One painter's run over a session's frames, with the blanks it was handed the better way. */
struct Painting {
    std::size_t bytes = 0;
    std::vector<std::size_t> perFrame; /* 0 for a frame it was not handed. */
    std::vector<double> micros;        /* Each Paint, its refresh and the write to the file. */
    Blanks blanks = Blanks::ByBackground;
    std::string output;               /* Everything it wrote, its end included. */
    int shownAsHeld = 0, painted = 0; /* Frames that libvterm, fed its bytes, shows as the session did. */
};

/* Our encoder's work for each display in turn, as the terminal machine does
   it for xterm: the update encoded, then written out. */
struct Encoded {
    std::size_t bytes = 0;
    std::vector<double> micros;
};

struct SessionFigures {
    std::size_t ours = 0, frames = 0;
    Painting ncurses, slang;
    std::size_t bound = 0;
    std::size_t startUp = 0; /* Ours: the start-up questions, before the takeover's clear. */
    /* Palette mode: the last screen written again in 24-bit at the end, ours alone. */
    std::size_t endScreen = 0;
    long peakKb = 0;
    Fade startFade, endFade; /* zindle's: before its form first shows, and after. */
    Encoded encoded;         /* Our encoder in-process on the headless twin's displays. */
    std::string failure;
};

// Counts the cells that hold something other than a blank. MeasureSession uses the count to tell
// when the form is on the screen.
int Glyphs(const bench::Frame &frame) {
    int count = 0;
    for (const bench::HeldCell &cell : frame.cells)
        count += cell.glyph != U' ';
    return count;
}

/* Where the recordings are kept (--keep=FOLDER), for a look at the bytes; empty: nowhere. */
std::string keepFolder;

/* Keeps a session's bytes as FOLDER/program-mode.bytes, and the painters'
   bytes for the same frames beside them (.ncurses.bytes, .slang.bytes). */
void Keep(std::string_view bytes, const char *program, const Mode &mode, const char *suffix) {
    if (keepFolder.empty()) return;
    // The folder has to exist already, since opening a file stream creates no directories.
    std::string name = keepFolder + "/" + program + "-" + mode.name + suffix;
    // Only the part after the folder is changed, so blanks in the folder's own path survive:
    // "zindle-16 colours.bytes" becomes "zindle-16-colours.bytes".
    std::replace(name.begin() + static_cast<std::ptrdiff_t>(keepFolder.size()), name.end(), ' ', '-');
    // Binary mode, because the bytes are terminal output and must be stored unchanged.
    std::ofstream(name, std::ios::binary) << bytes;
}

bool HoldsDirectColour(const bench::Frame &frame) {
    for (const bench::HeldCell &cell : frame.cells)
        if ((cell.fg >= 0 && cell.fg & bench::kDirectColour) ||
            (cell.bg >= 0 && cell.bg & bench::kDirectColour))
            return true;
    return false;
}

/* In palette mode the end writes the last screen again in 24-bit colour, so
   that it keeps its colours once the terminal's own palette is back: ours
   alone (an indexed painter has no such colours), left out of every ratio. */
bool OursAlone(const Mode &mode, const bench::Frame &frame) {
    return mode.painter != PainterColours::TrueColour && HoldsDirectColour(frame);
}

/* The displays a program hands down in a headless run of the session's
   keys, in order: at each wait and each palette frame, each only where it
   differs from the one before. */
std::vector<console::DisplaySnapshot> HeadlessDisplays(int (*program)(), const std::string &script) {
    testsupport::ScratchDir folder("bench-displays");
    testsupport::InDirectory inFolder(folder.Path());
    headless::HeadlessMachine &machine = headless::Reset();
    machine.logWaits = true;
    machine.keys = testsupport::KeyCodes(script);
    headless::Run([&]() -> int {
        console::EndProgram(program());
        return 0;
    });
    std::vector<console::DisplaySnapshot> displays;
    auto add = [&](const console::DisplaySnapshot &display) {
        if (displays.empty() || std::memcmp(&displays.back(), &display, sizeof display) != 0)
            displays.push_back(display);
    };
    std::size_t frame = 0;
    for (const headless::WaitRecord &wait : machine.waits) {
        for (; frame < machine.frames.size() && machine.frames[frame].time <= wait.time; ++frame) {
            console::DisplaySnapshot display = displays.empty() ? wait.shown : displays.back();
            std::memcpy(display.palette, machine.frames[frame].components, sizeof display.palette);
            add(display);
        }
        add(wait.shown);
    }
    return displays;
}

/* xterm's colours as it reports them (rgb:rrrr/gggg/bbbb). */
vt::ReportedColours XtermReported() {
    const ptytest::ColourTerminal xterm = bench::XtermColours();
    auto entry = [](std::uint32_t rgb) {
        vt::ReportedColours::Entry reported{};
        reported.known = true;
        const std::uint16_t r = static_cast<std::uint16_t>((rgb >> 16) * 257),
                            g = static_cast<std::uint16_t>((rgb >> 8 & 0xFF) * 257),
                            b = static_cast<std::uint16_t>((rgb & 0xFF) * 257);
        reported.rgb = {r, g, b, 4};
        std::snprintf(reported.text, sizeof reported.text, "rgb:%04x/%04x/%04x", r, g, b);
        return reported;
    };
    vt::ReportedColours colours{};
    for (int slot = 0; slot < 16; ++slot)
        colours.slot[slot] = entry(xterm.palette[slot]);
    colours.foreground = entry(xterm.foreground);
    colours.background = entry(xterm.background);
    return colours;
}

Encoded EncodeAll(const std::vector<console::DisplaySnapshot> &displays, const Mode &mode) {
    const vt::ReportedColours reported = XtermReported();
    vt::EncoderSettings settings;
    settings.colours = mode.encoder;
    settings.utf8 = true;
    settings.backColourErase = true;
    settings.repeat = true;
    settings.repeatAnyGlyph = true;
    settings.paletteMode = mode.paletteMode;
    settings.reported = &reported;
    settings.reportsShown = mode.paletteMode; // seen where palette mode checked that colours change
    const vt::Encoding encoding = vt::Resolve(settings);
    auto shown = std::make_unique<vt::ShownScreen>();
    auto out = std::make_unique<vt::Output>();
    vt::ForgetScreen(*shown);
    vt::EncodeTakeOver(encoding, *shown, *out);
    std::FILE *file = std::tmpfile();
    Encoded encoded;
    for (const console::DisplaySnapshot &display : displays) {
        const SteadyClock::time_point start = SteadyClock::now();
        vt::EncodeUpdate(display.View(), encoding, *shown, *out);
        const ssize_t written = write(fileno(file), out->Data(), out->Size());
        encoded.micros.push_back(
            std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        encoded.bytes += written > 0 ? static_cast<std::size_t>(written) : 0;
        out->Clear();
    }
    std::fclose(file);
    return encoded;
}

/* One painter over the frames, handed blanks one way. */
template <typename PainterType>
Painting PaintAll(const std::vector<bench::Frame> &frames, const Mode &mode, Blanks blanks) {
    Painting painting;
    painting.blanks = blanks;
    PainterType painter(mode.painter, blanks);
    for (const bench::Frame &frame : frames) {
        if (OursAlone(mode, frame)) {
            painting.perFrame.push_back(0);
            continue;
        }
        const SteadyClock::time_point start = SteadyClock::now();
        const std::size_t bytes = painter.Paint(frame);
        painting.micros.push_back(
            std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        painting.perFrame.push_back(bytes);
        painting.bytes += bytes;
    }
    painting.bytes += painter.End();
    painting.output = painter.Bytes();
    return painting;
}

/* A colour as a person sees it: -1 the default, else 0xRRGGBB (in palette
   mode the index: the terminal's colours are compared apart). */
int Seen(int held, const bench::Frame &frame, const Mode &mode) {
    if (held < 0 || mode.painter == PainterColours::Palette) return held;
    if (held & bench::kDirectColour) return held & 0xFFFFFF;
    if (held < 16) return static_cast<int>(frame.palette[held]);
    return held; // the same 256-colour index in both: the colour of 16-255 never changes here
}

/* Whether a person sees the same screen in both: glyphs, backgrounds, the
   text colour and blink of each glyph, the cursor where it shows, and in
   palette mode the 16 colours (to within 1 of 255: ncurses' init_color
   takes thousandths). */
bool LooksTheSame(const bench::Frame &painted, const bench::Frame &held, const Mode &mode) {
    for (std::size_t k = 0; k < held.cells.size(); ++k) {
        const bench::HeldCell &a = painted.cells[k], &b = held.cells[k];
        if (a.glyph != b.glyph || Seen(a.bg, painted, mode) != Seen(b.bg, held, mode)) return false;
        if (b.glyph != U' ' && (Seen(a.fg, painted, mode) != Seen(b.fg, held, mode) || a.blink != b.blink))
            return false;
    }
    if (held.cursorVisible != painted.cursorVisible) return false;
    if (held.cursorVisible &&
        (held.cursorRow != painted.cursorRow || held.cursorColumn != painted.cursorColumn))
        return false;
    if (mode.painter == PainterColours::Palette)
        for (int slot = 0; slot < 16; ++slot)
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>(painted.palette[slot] >> shift & 0xFF) -
                             static_cast<int>(held.palette[slot] >> shift & 0xFF)) > 1)
                    return false;
    return true;
}

/* Reads the painter's bytes back frame by frame and counts the frames a person sees as the session showed
 * them. */
void CheckShown(Painting &painting, const std::vector<bench::Frame> &frames, const Mode &mode) {
    // libvterm reads xterm-direct's 38:2::r:g:b (the colour space left
    // empty, as xterm takes it) as 38:2 with the red missing: the read-back
    // gets it as 38;2;r;g;b.
    static const std::regex kColourSpace("([34]8):2::([0-9]+):([0-9]+):([0-9]+)");
    std::string bytes;
    std::vector<std::size_t> pieces;
    std::size_t at = 0;
    for (std::size_t piece : painting.perFrame) {
        const std::string spelt =
            std::regex_replace(painting.output.substr(at, piece), kColourSpace, "$1;2;$2;$3;$4");
        at += piece;
        bytes += spelt;
        pieces.push_back(spelt.size());
    }
    const std::vector<bench::Frame> shown = bench::ReadBack(bytes, pieces);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (OursAlone(mode, frames[k])) continue;
        ++painting.painted;
        painting.shownAsHeld += LooksTheSame(shown[k], frames[k], mode);
    }
}

/* The painter handed blanks by their background and as spaces, the fewer bytes taken. */
template <typename PainterType>
Painting PaintBetter(const std::vector<bench::Frame> &frames, const Mode &mode, const char *program,
                     const char *suffix) {
    Painting byBackground = PaintAll<PainterType>(frames, mode, Blanks::ByBackground);
    Painting literal = PaintAll<PainterType>(frames, mode, Blanks::Literal);
    Painting &better = literal.bytes < byBackground.bytes ? literal : byBackground;
    Keep(better.output, program, mode, suffix);
    CheckShown(better, frames, mode);
    return better;
}

/* The program's start-up questions: its bytes up to the last device
   attributes query (CSI c, which ends each round of questions) before it
   first clears the screen. */
std::size_t StartUpBytes(const std::string &bytes) {
    const std::size_t clear = bytes.find("\x1b[2J");
    const std::size_t last = bytes.rfind("\x1b[c", clear);
    return last == std::string::npos ? 0 : last + 3;
}

/* The lower bound over the frames: the start-up questions as the program
   sent them, then each frame's fewest bytes (frames before the takeover
   hold only the questions' glyph probes, and count nothing more). */
std::size_t Bound(const std::vector<bench::Frame> &frames, const Mode &mode, std::size_t startUp) {
    bench::LowerBound bound({mode.painter, true});
    std::size_t bytes = startUp, end = 0; // where each frame ends in the recording
    for (const bench::Frame &frame : frames) {
        end += frame.bytes;
        const std::size_t frameBytes = bound.Next(frame);
        if (end > startUp && !OursAlone(mode, frame)) bytes += frameBytes;
    }
    return bytes;
}

/* A session: the program, its keys as a person types them and as a script for its headless twin. */
struct Program {
    const char *name;
    std::string path;
    int (*run)();
    std::string script; /* Every key, the last one ending the program. */
    std::vector<bench::SessionStep> steps;
};

SessionFigures MeasureSession(const Program &session, const Mode &mode) {
    const char *name = session.name;
    const std::string &program = session.path;
    const std::vector<bench::SessionStep> &steps = session.steps;
    SessionFigures figures;
    const bench::Recording recording = bench::RecordSession(program, mode.args, steps);
    Keep(recording.bytes, name, mode, ".bytes");
    figures.failure = recording.failure;
    figures.ours = recording.bytes.size();
    figures.peakKb = recording.peakKb;
    const std::vector<bench::Frame> frames = bench::Frames(recording);
    figures.frames = frames.size();
    figures.ncurses = PaintBetter<bench::NcursesPainter>(frames, mode, name, ".ncurses.bytes");
    figures.slang = PaintBetter<bench::SlangPainter>(frames, mode, name, ".slang.bytes");
    figures.startUp = StartUpBytes(recording.bytes);
    figures.bound = Bound(frames, mode, figures.startUp);
    figures.encoded = EncodeAll(HeadlessDisplays(session.run, session.script), mode);
    const Painting &better = figures.slang.bytes < figures.ncurses.bytes ? figures.slang : figures.ncurses;
    bool formShown = false;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (OursAlone(mode, frames[k])) {
            figures.endScreen += frames[k].bytes;
            continue;
        }
        // A fade frame changes colours and no glyph.
        const bool fade = k > 0 && frames[k].bytes > 0 && bench::SameGlyphs(frames[k], frames[k - 1]);
        if (!formShown && Glyphs(frames[k]) > 500) formShown = true;
        if (fade) (formShown ? figures.endFade : figures.startFade).Add(frames[k].bytes, better.perFrame[k]);
    }
    return figures;
}

double Ratio(std::size_t a, std::size_t b) { return static_cast<double>(a) / static_cast<double>(b); }

/* Returns the largest peak memory of the programs in the sessions. */
long SessionTable() {
    const Program programs[] = {
        {"crewapp", CREWAPP_PROGRAM, crewapp::RunCrewapp, CrewappScript() + " ", CrewappSteps()},
        {"zindle", ZINDLE_PROGRAM, zindle::RunZindle, ZindleScript(), ZindleSteps()}};
    std::vector<std::string> timeLines;
    double worstTime = 0;
    std::printf(
        "Whole sessions in a pty answering as xterm (start-up questions and restore included), against\n"
        "ncurses 6.4 and S-Lang 2.3 painting the frames the terminal held (libvterm), each handed blanks by\n"
        "their background and as spaces, the fewer bytes taken, and against the lower bound for the "
        "frames:\n");
    std::printf("  %-8s %-13s %9s %9s %9s %9s %8s %8s %6s %24s %24s %7s\n", "session", "colours", "ours",
                "ncurses", "S-Lang", "bound", "/better", "/bound", "frames", "start fade: ours/better",
                "end fade: ours/better", "peak kB");
    double worstPainter = 0, worstBound = 0, worstPaletteFrame = 0;
    long peakKb = 0;
    for (const Program &program : programs) {
        for (const Mode &mode : Modes()) {
            const SessionFigures figures = MeasureSession(program, mode);
            if (!figures.failure.empty())
                std::printf("  (the %s session, %s, did not run through: %s)\n", program.name, mode.name,
                            figures.failure.c_str());
            // The end's 24-bit screen is work no painter does: counted apart.
            const std::size_t ours = figures.ours - figures.endScreen;
            const double toPainter = Ratio(ours, std::min(figures.ncurses.bytes, figures.slang.bytes));
            const double toBound = Ratio(ours, figures.bound);
            worstPainter = std::max(worstPainter, toPainter);
            worstBound = std::max(worstBound, toBound);
            peakKb = std::max(peakKb, figures.peakKb);
            char fades[2][64] = {"", ""};
            const Fade *runs[2] = {&figures.startFade, &figures.endFade};
            for (int k = 0; k < 2; ++k) {
                if (std::string(program.name) != "zindle") continue;
                if (runs[k]->frames == 0) {
                    std::snprintf(fades[k], sizeof fades[k], "nothing sent");
                    continue;
                }
                std::snprintf(fades[k], sizeof fades[k], "%zu x %.0f / %.0f", runs[k]->frames,
                              runs[k]->OursPerFrame(), runs[k]->TheirsPerFrame());
                if (mode.painter == PainterColours::Palette)
                    worstPaletteFrame = std::max(worstPaletteFrame, runs[k]->OursPerFrame());
            }
            std::printf("  %-8s %-13s %9zu %9zu %9zu %9zu %8.2f %8.2f %6zu %24s %24s %7ld\n", program.name,
                        mode.name, figures.ours, figures.ncurses.bytes, figures.slang.bytes, figures.bound,
                        toPainter, toBound, figures.frames, fades[0], fades[1], figures.peakKb);
            std::printf("  %-8s %-13s start-up questions %zu bytes (in ours and the bound); blanks taken: "
                        "ncurses %s, S-Lang %s\n",
                        "", "", figures.startUp,
                        figures.ncurses.blanks == Blanks::Literal ? "as spaces" : "by background",
                        figures.slang.blanks == Blanks::Literal ? "as spaces" : "by background");
            std::printf("  %-8s %-13s read back by libvterm, the frames shown as held: ncurses %d of %d, "
                        "S-Lang %d of %d\n",
                        "", "", figures.ncurses.shownAsHeld, figures.ncurses.painted,
                        figures.slang.shownAsHeld, figures.slang.painted);
            if (figures.endScreen)
                std::printf("  %-8s %-13s the last screen again in 24-bit at the end: %zu of the %zu bytes, "
                            "in no ratio\n",
                            "", "", figures.endScreen, figures.ours);
            std::printf(
                "  %-8s %-13s targets: ours / better painter %.2f <= 0.60 %s, ours / bound %.2f <= 1.30 %s\n",
                "", "", toPainter, Verdict(toPainter <= 0.6), toBound, Verdict(toBound <= 1.3));
            const double ourTime = Median(figures.encoded.micros), ncurses = Median(figures.ncurses.micros),
                         slang = Median(figures.slang.micros);
            worstTime = std::max(worstTime, ourTime / ncurses);
            char line[256];
            std::snprintf(line, sizeof line, "  %-8s %-13s %7.1f %7zu %10zu %7.1f %7.1f %6zu %12.2f  %s\n",
                          program.name, mode.name, ourTime, figures.encoded.micros.size(),
                          figures.encoded.bytes, ncurses, slang, figures.ncurses.micros.size(),
                          ourTime / ncurses, Verdict(ourTime < ncurses));
            timeLines.push_back(line);
        }
    }
    std::printf(
        "  targets: ours <= 0.60 x the better painter in every session (worst %.2f: %s); ours <= 1.30 x "
        "the bound in every session (worst %.2f: %s); a palette-mode fade frame <= 200 bytes (worst "
        "%.0f: %s)\n",
        worstPainter, Verdict(worstPainter <= 0.6), worstBound, Verdict(worstBound <= 1.3), worstPaletteFrame,
        Verdict(worstPaletteFrame <= 200));
    std::printf(
        "Time per update, medians in microseconds: ours is the encoder in this process on the displays the\n"
        "program hands down in a headless run of the same keys (an update encoded and written to a file, "
        "with\n"
        "the settings it takes in xterm); ncurses' and S-Lang's each paint of a frame above to its refresh,\n"
        "their own write to a file included:\n");
    std::printf("  %-8s %-13s %7s %7s %10s %7s %7s %6s %12s\n", "session", "colours", "ours", "updates",
                "ours bytes", "ncurses", "S-Lang", "frames", "ours/ncurses");
    for (const std::string &line : timeLines)
        std::fputs(line.c_str(), stdout);
    std::printf("  target: ours below ncurses' in every session (worst %.2f: %s)\n", worstTime,
                Verdict(worstTime < 1));
    return peakKb;
}

/* A program's screen as the terminal shows it, a blank by its background. */
std::vector<ptytest::Cell> Shown(const ptytest::Session &session) {
    std::vector<ptytest::Cell> cells;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            ptytest::Cell cell = session.CellAt(column, row);
            // A blank shows only its background, so its text colour and blink are cleared. Two
            // screens that look alike then compare equal. The comma keeps both assignments under
            // the condition.
            if (cell.glyph == U' ') cell.fg = 0, cell.blink = false;
            cells.push_back(cell);
        }
    return cells;
}

// The four-iterator form also compares the lengths, so lists of different size are unequal and
// nothing is read past an end.
bool SameCells(const std::vector<ptytest::Cell> &a, const std::vector<ptytest::Cell> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ptytest::Cell &x, const ptytest::Cell &y) {
                          return x.glyph == y.glyph && x.fg == y.fg && x.bg == y.bg && x.blink == y.blink;
                      });
}

// Both the reference screen and the timed starts use these options. Were the answers or colours to
// differ between them, the timed screen might never match the reference.
ptytest::SessionOptions StartOptions(const std::string &program, const std::string &folder) {
    ptytest::SessionOptions options = e2e::ProgramOptions(program, folder);
    options.answers = ptytest::Answers::Xterm;
    options.colours = bench::XtermColours();
    return options;
}

/* The program's first screen, once it stands. */
std::vector<ptytest::Cell> FirstScreen(const std::string &program) {
    // Declared before the session and so destroyed after it: the folder outlasts the program that
    // uses it.
    testsupport::ScratchDir folder("bench-start");
    ptytest::Session session(StartOptions(program, folder.Path()));
    (void)session.WaitFor([](const ptytest::Session &s) { return !s.Output().empty(); }, "output");
    (void)session.WaitQuiet(300);
    return Shown(session);
}

// A time of 0 means the event has not been seen.
struct StartTimes {
    double firstByteMs = 0, fullScreenMs = 0;
    long peakKb = 0; /* The program's peak memory once its first screen stands. */
};

/* From the start of the program to its first byte and to its first screen standing whole. */
StartTimes TimeStart(const std::string &program, const std::vector<ptytest::Cell> &screen) {
    testsupport::ScratchDir folder("bench-start");
    // The folder and the options are prepared before the clock starts, so their cost is not part
    // of the start-up time.
    const ptytest::SessionOptions options = StartOptions(program, folder.Path());
    StartTimes times;
    const SteadyClock::time_point start = SteadyClock::now();
    ptytest::Session session(options);
    (void)session.WaitFor(
        [&](const ptytest::Session &s) {
            // Taken before the 2000 cells are read and compared, so the cost of this check is not
            // added to its own reading.
            const double now = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
            // Zero serves as "not yet", so only the first check that finds output sets the time.
            if (times.firstByteMs == 0 && !s.Output().empty()) times.firstByteMs = now;
            // A partly drawn screen differs in some cell and the wait goes on. The screen must
            // therefore look the same on each start.
            if (!SameCells(Shown(s), screen)) return false;
            times.fullScreenMs = now;
            return true;
        },
        "the first screen");
    (void)session.WaitQuiet(30);
    // Read while the session is still open, after a short quiet spell, so the figure belongs to a
    // program whose first screen stands.
    times.peakKb = bench::PeakKb(session.ProgramPid());
    return times;
}

/* Wall milliseconds of one run of a command, its output thrown away. */
double RunOnce(const std::vector<std::string> &command) {
    // The pointers refer to the strings in command, which must stay alive until the spawn. The
    // cast is needed because the call takes non-const pointers, though it does not change the
    // words.
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected; error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const SteadyClock::time_point start = SteadyClock::now();
    pid_t pid = 0;
    // Searches PATH, so a bare name such as "tput" works as well as a full path. A command that
    // cannot be started gives -1 in place of a time.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Waiting here makes the time cover the whole run up to the exit, and leaves no zombie behind.
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

void StartTable(long sessionPeakKb) {
    // An odd count makes each median the figure of a real run, the 11th of 21 in order, rather
    // than an average of two.
    constexpr int kRuns = 21;
    std::printf(
        "Start-up in a pty answering as xterm (the default options: palette mode, as xterm answers the "
        "colour query), %d runs in turn, medians:\n",
        kRuns);
    // Each reference is taken once, before the timed runs, and every run of that program is
    // matched against it.
    const std::vector<ptytest::Cell> crewappScreen = FirstScreen(CREWAPP_PROGRAM);
    const std::vector<ptytest::Cell> ncursesScreen = FirstScreen(NCURSES_SCREEN_PROGRAM);
    // Index 0 holds the first byte, 1 the full screen, both in ms, and 2 the peak memory in kB.
    std::vector<double> ours[3], theirs[3], ratios;
    for (int run = 0; run < kRuns; ++run) {
        // The two programs take turns, so a slow spell of the machine weighs on both instead of on
        // one.
        const StartTimes our = TimeStart(CREWAPP_PROGRAM, crewappScreen);
        const StartTimes their = TimeStart(NCURSES_SCREEN_PROGRAM, ncursesScreen);
        ours[0].push_back(our.firstByteMs);
        ours[1].push_back(our.fullScreenMs);
        theirs[0].push_back(their.firstByteMs);
        theirs[1].push_back(their.fullScreenMs);
        ours[2].push_back(static_cast<double>(our.peakKb));
        theirs[2].push_back(static_cast<double>(their.peakKb));
        // The ratio is formed within each pair and the median taken afterwards. Pairs of 24/20,
        // 30/20 and 22/20 ms give 1.2, 1.5 and 1.1, so 1.2, and one disturbed run does not decide
        // the result.
        ratios.push_back(our.fullScreenMs / their.fullScreenMs);
    }
    const double ratio = Median(ratios);
    std::printf("  first full screen: crewapp (title art, menu) %.1f ms, the ncurses program (full screen of "
                "colours, a light bar) %.1f ms: %.2fx (target <= 1.2x: %s)\n",
                Median(ours[1]), Median(theirs[1]), ratio, Verdict(ratio <= 1.2));
    std::printf("  first byte: crewapp %.1f ms, the ncurses program %.1f ms\n", Median(ours[0]),
                Median(theirs[0]));
    std::vector<double> version[3];
    for (int run = 0; run < kRuns; ++run) {
        version[0].push_back(RunOnce({CREWAPP_PROGRAM, "--version"}));
        version[1].push_back(RunOnce({ZINDLE_PROGRAM, "--version"}));
        version[2].push_back(RunOnce({"tput", "-V"}));
    }
    std::printf("  --version: crewapp %.2f ms, zindle %.2f ms; ncurses' tput -V %.2f ms\n",
                Median(version[0]), Median(version[1]), Median(version[2]));
    const double ncursesKb = Median(theirs[2]);
    // Both figures must stay within ncurses' median: the largest peak of any whole session and
    // crewapp's median at its first screen.
    const bool memoryMet = static_cast<double>(sessionPeakKb) <= ncursesKb && Median(ours[2]) <= ncursesKb;
    std::printf(
        "  peak memory: crewapp at its first screen %.0f kB, the most in any whole session above %ld kB; "
        "the ncurses program %.0f kB (target <=: %s)\n",
        Median(ours[2]), sessionPeakKb, ncursesKb, Verdict(memoryMet));
}

} // namespace

int main(int argc, char **argv) {
    const std::string keep = "--keep=";
    // Only the first argument is looked at, and only as a prefix: "--keep=out" gives "out".
    // Without it the folder stays empty and Keep writes nothing.
    if (argc > 1 && std::string(argv[1]).rfind(keep, 0) == 0) keepFolder = argv[1] + keep.size();
    std::printf("bench_sessions: the real programs in a pseudo-terminal\n");
    PrintMachine();
    // The argument is evaluated first, so the session table is measured and printed before the
    // start-up table.
    StartTable(SessionTable());
    // A missed target shows only in the printed text; the exit status stays 0.
    return 0;
}
