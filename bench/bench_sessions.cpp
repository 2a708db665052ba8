// Bytes of whole sessions: crewapp and zindle run on the headless machine
// with a person's keys, every display they hand down recorded, then sent by
// the screen encoder in each colour mode and in palette mode, and painted by
// ncurses to the same kind of terminal for comparison; and the bytes of the
// palette frames of zindle's fades.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ncurses_painter.h"
#include "console/console.h"
#include "console/headless/headless.h"
#include "console/machine.h"
#include "console/vt/screen_encoder.h"
#include "crewapp/crewapp.h"
#include "tests/support/key_script.h"
#include "tests/support/scratch_dir.h"
#include "zindle/zindle.h"

namespace {

/* One display handed down, and whether it came as a palette frame. */
struct Recorded {
    console::DisplaySnapshot display;
    bool paletteFrame;
};

/* The headless machine, with every display it is handed kept. */
class Recorder final : public console::Machine {
  public:
    Recorder(headless::HeadlessMachine &inner, std::vector<Recorded> &displays)
        : inner_(inner), displays_(displays) {}
    void Show(const console::Display &display) override {
        Keep(display, false);
        inner_.Show(display);
    }
    void ShowPaletteFrame(const console::Display &display) override {
        Keep(display, true);
        inner_.ShowPaletteFrame(display);
    }
    bool KeyAvailable() override { return inner_.KeyAvailable(); }
    std::uint8_t ReadKey() override { return inner_.ReadKey(); }
    void Sleep(int ms) override { inner_.Sleep(ms); }
    void WaitFrame() override { inner_.WaitFrame(); }
    bool TakeBreak() override { return inner_.TakeBreak(); }
    void Tone(int hz) override { inner_.Tone(hz); }
    void Beep() override { inner_.Beep(); }
    [[noreturn]] void End(const console::Display &display, int exitCode) override {
        Keep(display, false);
        inner_.End(display, exitCode);
    }

  private:
    void Keep(const console::Display &display, bool paletteFrame) {
        displays_.push_back({});
        displays_.back().display.Take(display);
        displays_.back().paletteFrame = paletteFrame;
    }
    headless::HeadlessMachine &inner_;
    std::vector<Recorded> &displays_;
};

std::vector<Recorded> RecordSession(int (*program)(), std::string_view script, const char *label) {
    std::vector<Recorded> displays;
    testsupport::ScratchWorkingDir folder(label);
    headless::HeadlessMachine &machine = headless::Reset();
    testsupport::QueueKeys(machine, script);
    Recorder recorder(machine, displays);
    console::UseMachine(recorder);
    const int exitCode = headless::Run([&] {
        console::EndProgram(program());
        return 0;
    });
    console::UseMachine(machine);
    if (!machine.failure.empty() || exitCode != 0)
        std::printf("  (the %s session did not run through: %s, exit code %d)\n", label,
                    machine.failure.c_str(), exitCode);
    return displays;
}

/* A person's crewapp session: the menu, the artist questionnaire, exit, the closing screen ended by a key. */
std::vector<Recorded> CrewappSession() {
    const std::string script =
        "<down><up><enter>" + testsupport::Answers({"Vexa", "Rene Marlow", "555-0143"}) +
        testsupport::Typed("six years") + "<esc>" +
        testsupport::Answers({"8", "", "yes", "vexa@example.org", "upload to the board",
                              "long time lurker, first app", "vx"}) +
        "<up><enter> ";
    return RecordSession(crewapp::RunCrewapp, script, "bench-crewapp");
}

/* A person's zindle session from the start fades to the upload screen. */
std::vector<Recorded> ZindleSession() {
    const std::string script = testsupport::Typed("Quill") + "<enter>" + testsupport::Typed("Jorn Vale") +
                               "<down>" + testsupport::Typed("555-014-287131The Fog Bank") + "<down>" +
                               testsupport::Typed("Port Alder, OR") + "<esc>" + testsupport::Typed("Qv") +
                               "<enter>";
    return RecordSession(zindle::RunZindle, script, "bench-zindle");
}

struct Totals {
    std::size_t bytes = 0;
    std::size_t paletteFrameBytes = 0; /* Of palette frames alone... */
    std::size_t paletteFrames = 0;     /* ...and how many. */
};

Totals Encode(const std::vector<Recorded> &displays, const vt::EncoderSettings &settings) {
    auto shown = std::make_unique<vt::ShownScreen>();
    auto out = std::make_unique<vt::Output>();
    vt::ForgetScreen(*shown);
    vt::ForgetColours(shown->colours);
    Totals totals;
    vt::EncodeTakeOver(vt::Resolve({}), *shown, *out);
    totals.bytes = out->Size();
    // In palette mode the terminal machine also sets the background again
    // after the 16 colours change, so that xterm shows them at once; the
    // background as xterm reports it.
    vt::ReportedColours reported{};
    reported.background = {true, {0, 0, 0, 4}, "rgb:0000/0000/0000"};
    vt::EncoderSettings sent = settings;
    if (sent.paletteMode) sent.redrawWith = &reported;
    for (const Recorded &recorded : displays) {
        out->Clear();
        vt::EncodeUpdate(recorded.display.View(), sent, *shown, *out);
        totals.bytes += out->Size();
        if (recorded.paletteFrame) {
            totals.paletteFrameBytes += out->Size();
            ++totals.paletteFrames;
        }
    }
    return totals;
}

Totals Paint(const std::vector<Recorded> &displays, bench::PainterColours colours) {
    bench::NcursesPainter painter(colours);
    Totals totals;
    for (const Recorded &recorded : displays) {
        const std::size_t bytes = painter.Paint(recorded.display.View());

        totals.bytes += bytes;
        if (recorded.paletteFrame) {
            totals.paletteFrameBytes += bytes;
            ++totals.paletteFrames;
        }
    }
    return totals;
}

double PerFrame(const Totals &totals) {
    return totals.paletteFrames ? static_cast<double>(totals.paletteFrameBytes) / totals.paletteFrames : 0.0;
}

void Table() {
    struct Mode {
        const char *name;
        vt::EncoderSettings settings;
        bench::PainterColours painter;
    };
    // xterm's terminal descriptions have back-colour erase and repeat.
    static const Mode kModes[] = {
        {"24-bit", {vt::ColourMode::TrueColour, true, true, true, false}, bench::PainterColours::TrueColour},
        {"256 colours",
         {vt::ColourMode::Indexed256, true, true, true, false},
         bench::PainterColours::Indexed256},
        {"16 colours", {vt::ColourMode::Ansi16, true, true, true, false}, bench::PainterColours::Ansi16},
        {"palette mode", {vt::ColourMode::Ansi16, true, true, true, true}, bench::PainterColours::Palette},
    };
    struct Session {
        const char *name;
        std::vector<Recorded> displays;
    };
    const Session sessions[] = {{"crewapp session", CrewappSession()}, {"zindle session", ZindleSession()}};
    std::printf("  %-16s %-13s %10s %10s %7s %14s %14s\n", "session", "colours", "our bytes", "ncurses",
                "ratio", "ours/frame", "ncurses/frame");
    for (const Session &session : sessions) {
        for (const Mode &mode : kModes) {
            const Totals ours = Encode(session.displays, mode.settings);
            const Totals theirs = Paint(session.displays, mode.painter);
            const double ratio = static_cast<double>(ours.bytes) / static_cast<double>(theirs.bytes);
            char frames[64] = "";
            char theirFrames[64] = "";
            if (ours.paletteFrames) {
                std::snprintf(frames, sizeof frames, "%.0f", PerFrame(ours));
                std::snprintf(theirFrames, sizeof theirFrames, "%.0f", PerFrame(theirs));
            }
            std::printf("  %-16s %-13s %10zu %10zu %7.2f %14s %14s\n", session.name, mode.name, ours.bytes,
                        theirs.bytes, ratio, frames, theirFrames);
        }
    }
    std::printf("  targets: every ratio <= 1.00; crewapp at 16 colours <= 0.90; palette mode <= 300 bytes a "
                "fade frame\n");
}

} // namespace

int main() {
    std::printf("bench_sessions: bytes of whole sessions against ncurses painting the same screens\n");
    Table();
    return 0;
}
