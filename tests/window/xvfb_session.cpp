/*
 * Runs a program in a real window on a private Xvfb display and checks the display's pixels
 * against pictures computed from expected console screens. The virtual display has to be up first,
 * because the program is started with its name in DISPLAY. Keys go in through xdotool while their
 * console codes are recorded, so that a headless run can replay the same input and supply the
 * screen to expect. That screen is drawn in its blink phases, and the display is then looked at
 * again and again until it matches, the program ends or a deadline passes. Failures to start the
 * server are kept as text for the caller, and waits report theirs as assertion results.
 */
#include "tests/window/xvfb_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/key_script.h"
#include "tests/window/reference_screen.h"

extern char **environ;

namespace windowtest {

namespace {

// The cell arithmetic below takes 80 by 25 cells of 9 by 16 pixels, which makes 720 by 400, the
// screen size Xvfb is asked for. SameCell uses kWidth as the row length of both pictures, so a
// grab of another width would be read askew.
constexpr int kWidth = vga::kScreenWidth, kHeight = vga::kScreenHeight;
/* How long one visible step may take on a loaded machine. */
constexpr int kStepTimeoutMs = e2e::kStepTimeoutMs;
/* How often the display is looked at while waiting. */
constexpr int kLookEveryMs = 20;

// The monotonic clock keeps the deadlines right when the time of day is set during a wait. For
// example, 2 s and 345,678,901 ns give 2345.
std::int64_t NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

/* Starts argv with the environment plus extra; -1 when it cannot. */
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extra,
            const posix_spawn_file_actions_t *actions, const posix_spawnattr_t *attributes = nullptr) {
    // The extra settings go in front of the inherited ones: a lookup from the front, as getenv
    // does it, then finds the test's DISPLAY before one the test itself was started with.
    std::vector<std::string> environment(extra);
    for (char **each = environ; *each; ++each)
        environment.emplace_back(*each);
    // These arrays hold pointers into the strings of argv and environment, so they are filled only
    // once environment has stopped growing; a later append could move the strings.
    std::vector<char *> args, env;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    for (const auto &e : environment)
        env.push_back(const_cast<char *>(e.c_str()));
    // posix_spawnp finds the end of both arrays by a null pointer.
    args.push_back(nullptr);
    env.push_back(nullptr);
    pid_t pid = -1;
    // The program is looked up on PATH unless its name has a slash. Failure comes back as a
    // nonzero return value, which is turned into -1 here.
    if (posix_spawnp(&pid, args[0], actions, attributes, args.data(), env.data()) != 0) return -1;
    return pid;
}

/* Whether the cells of the pictures at y, column show the same. */
bool SameCell(const std::vector<vga::Pixel> &a, const std::vector<vga::Pixel> &b, int column, int row) {
    // Compares 16 lines of 9 pixels each. For column 79, row 24 the first line starts at 384 * 720
    // + 711 = 277191 and the last one ends at 288000, exactly the end of the picture.
    for (int y = row * 16; y < row * 16 + 16; ++y)
        if (std::memcmp(&a[static_cast<std::size_t>(y * kWidth + column * 9)],
                        &b[static_cast<std::size_t>(y * kWidth + column * 9)], 9 * sizeof(vga::Pixel)) != 0)
            return false;
    return true;
}

} // namespace

// Plain characters in a row are gathered into one "type" command, and each named key becomes a
// "key" command of its own. The keys a, b, enter, c give: type "ab", key Return, type "c".
std::vector<std::vector<std::string>> XdotoolCommands(std::string_view script) {
    static const struct {
        const char *name;
        const char *xKey;
    } kKeys[] = {
        {"enter", "Return"}, {"esc", "Escape"},    {"bs", "BackSpace"}, {"tab", "Tab"},        {"up", "Up"},
        {"down", "Down"},    {"left", "Left"},     {"right", "Right"},  {"home", "Home"},      {"end", "End"},
        {"pgup", "Prior"},   {"pgdn", "Next"},     {"ins", "Insert"},   {"del", "Delete"},     {"f1", "F1"},
        {"alt-a", "alt+a"},  {"ctrl-y", "ctrl+y"}, {"130", "eacute"},   {"148", "odiaeresis"},
    };
    std::vector<std::vector<std::string>> commands;
    std::string typed;
    // Must run before each named key, or the text typed ahead of it would arrive after it. With
    // nothing gathered it adds no command, so two named keys in a row leave no empty "type"
    // between them.
    const auto flushTyped = [&] {
        if (!typed.empty()) commands.push_back({"type", "--delay", "5", typed});
        typed.clear();
    };
    for (const testsupport::ScriptKey &key : testsupport::ParseScript(script)) {
        if (key.name.empty()) {
            typed += static_cast<char>(key.codes.front());
            continue;
        }
        flushTyped();
        const char *xKey = nullptr;
        for (const auto &known : kKeys)
            if (key.name == known.name) xKey = known.xKey;
        // An unknown name stops the whole script. No command has been returned by then, so Send
        // has not pressed any of its keys.
        if (!xKey) throw std::invalid_argument("no X key for <" + key.name + ">");
        commands.push_back({"key", xKey});
    }
    // Text after the last named key is still waiting here.
    flushTyped();
    return commands;
}

/* Starts Xvfb; display is ":N", or empty for any free number. Empty
   when it did not start, else the display number it runs on. */
std::string VirtualDisplay::StartServer(const std::string &display) {
    // The pipe does two jobs: its read end tells when the server is up, and it carries the display
    // number.
    int ends[2];
    if (pipe(ends) != 0) return "";
    // Xvfb writes the display number it runs on to descriptor 3.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv{"Xvfb"};
    if (!display.empty()) argv.push_back(display);
    // The screen has the size of the reference pictures, and its 24 bits of depth match the mask
    // in Pixels. Without a display argument Xvfb picks a free number itself.
    for (const char *argument : {"-displayfd", "3", "-screen", "0", "720x400x24", "-nolisten", "tcp"})
        argv.emplace_back(argument);
    server_ = Spawn(argv, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end. Otherwise a server that exits early would not end
    // the pipe, and the loop below would wait out its full timeout.
    close(ends[1]);
    std::string number;
    char c;
    pollfd wait{ends[0], POLLIN, 0};
    // Reads up to the newline, so "99" and a newline give "99". The loop also stops at the end of
    // the pipe, and when a single byte takes longer than the timeout.
    while (poll(&wait, 1, kStepTimeoutMs) > 0 && read(ends[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ends[0]);
    // A server that named no display is stopped and reaped, and server_ is reset. The next number
    // of a range then starts afresh, and the destructor does not signal a process that is gone.
    if (number.empty() && server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
        server_ = -1;
    }
    return number;
}

// Nothing is thrown when the display cannot be had: the reason goes into failure_ and the
// constructor returns early. name_ is set only after a server has reported its number.
VirtualDisplay::VirtualDisplay() {
    // Any free display number, or one of the range XVFB_DISPLAYS names
    // ("35-39") on a machine whose displays are shared out.
    std::string number;
    if (const char *range = std::getenv("XVFB_DISPLAYS"); range && *range) {
        int first = -1, last = -1, end = 0;
        // %n stores how many characters were read, so text after the second number is caught.
        // "35-39" gives 35, 39 and end 5; "35", "35-39x" and "39-35" are all refused.
        if (std::sscanf(range, "%d-%d%n", &first, &last, &end) != 2 || range[end] != '\0' || first < 0 ||
            last < first) {
            failure_ = std::string("XVFB_DISPLAYS is not a range first-last of display numbers: ") + range;
            return;
        }
        // Tries the numbers upwards and keeps the first server that starts, so "35-39" means five
        // attempts at most.
        for (int n = first; n <= last && number.empty(); ++n)
            number = StartServer(":" + std::to_string(n));
        if (number.empty()) {
            failure_ = std::string("Xvfb did not start on any display of XVFB_DISPLAYS=") + range +
                       " (each one taken?)";
            return;
        }
    } else {
        number = StartServer("");
    }
    if (number.empty()) {
        failure_ = "Xvfb did not start (is the xvfb package installed?)";
        return;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) {
        failure_ = "cannot open the display " + name_;
        return;
    }
    AddKeysForAccentedLetters();
}

/* xdotool types a character missing from the keyboard map by mapping a key
   to it for the moment of the press, and a program that looks the key up a
   moment later may find the mapping gone. The accented letters the tests
   type get keys of their own in the map before any program starts. */
void VirtualDisplay::AddKeysForAccentedLetters() {
    const KeySym wanted[] = {XK_eacute, XK_odiaeresis};
    int first = 0, last = 0, perKey = 0;
    XDisplayKeycodes(display_, &first, &last);
    // The map is one flat array with perKey symbols for each key code. With first 8 and perKey 7,
    // column 2 of code 10 is at (10 - 8) * 7 + 2 = 16.
    KeySym *map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &perKey);
    std::size_t next = 0;
    // Searches from the highest code down for keys with no symbol in any column, so keys already
    // in use keep their meaning. If too few are free, the remaining letters get no key.
    for (int code = last; code >= first && next < std::size(wanted); --code) {
        bool unused = true;
        for (int k = 0; k < perKey; ++k)
            unused = unused && map[(code - first) * perKey + k] == NoSymbol;
        if (!unused) continue;
        // The same symbol in the plain and the shifted column gives the same letter with or
        // without Shift.
        KeySym both[2] = {wanted[next], wanted[next]};
        XChangeKeyboardMapping(display_, code, 2, both, 1);
        ++next;
    }
    XFree(map);
    // Waits until the server has handled the new map, so a program started after this sees it.
    XSync(display_, False);
}

// The connection is closed while the server still lives, because Xlib ends the whole process when
// it finds its server gone. waitpid then reaps the server.
VirtualDisplay::~VirtualDisplay() {
    if (display_) XCloseDisplay(display_);
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

std::vector<vga::Pixel> VirtualDisplay::Pixels(int &width, int &height) {
    const int screen = DefaultScreen(display_);
    width = DisplayWidth(display_, screen);
    height = DisplayHeight(display_, screen);
    // An image of the root window includes the visible windows on top of it, so this is the
    // display as a person would see it.
    XImage *image = XGetImage(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<vga::Pixel> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // A failed grab gives a black picture of the full size, which callers can index like any
    // other.
    if (!image) return pixels;
    // Only the 24 colour bits are kept, since SameCell compares whole pixel values byte by byte.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y * width + x)] =
                static_cast<vga::Pixel>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixels;
}

// Asks for closing the way a window manager does, with a WM_DELETE_WINDOW message to each direct
// child of the root that offers that protocol. The program decides what to do with it; the result
// is the number of windows asked.
int VirtualDisplay::CloseWindows() {
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int asked = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
    for (unsigned k = 0; k < count; ++k) {
        Atom *offered = nullptr;
        int offeredCount = 0;
        if (!XGetWMProtocols(display_, children[k], &offered, &offeredCount)) continue;
        const bool closes =
            std::find(offered, offered + offeredCount, deleteWindow) != offered + offeredCount;
        // Freed before the test below, so that windows passed over release their list too.
        XFree(offered);
        if (!closes) continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[k];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the message goes to the client that created the window,
        // whatever events it has selected.
        XSendEvent(display_, children[k], False, NoEventMask, &event);
        ++asked;
    }
    if (children) XFree(children);
    XSync(display_, False);
    return asked;
}

// Windows without a UTF-8 _NET_WM_NAME are left out, so there can be fewer titles than windows.
std::vector<std::string> VirtualDisplay::WindowTitles() {
    const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    std::vector<std::string> titles;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return titles;
    for (unsigned k = 0; k < count; ++k) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *value = nullptr;
        // The length counts 32-bit units, so up to 4096 bytes of a title are read.
        if (XGetWindowProperty(display_, children[k], name, 0, 1024, False, utf8, &type, &format, &items,
                               &after, &value) == Success &&
            value && type == utf8)
            titles.emplace_back(reinterpret_cast<const char *>(value), items);
        if (value) XFree(value);
    }
    if (children) XFree(children);
    return titles;
}

bool VirtualDisplay::Xdotool(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = Spawn(argv, {"DISPLAY=" + name_}, nullptr);
    int status = 0;
    // Waiting for xdotool to finish keeps the keys of successive commands in order. The test of
    // pid comes first because waitpid on -1 would wait for any child of the test.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

WindowProgram::WindowProgram(const VirtualDisplay &display, const std::string &program,
                             const std::string &folder, Choice choice,
                             const std::vector<std::string> &wrapper) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of folder happens in the child alone; the test keeps its own working directory.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // No sound card is wanted for a test.
    std::vector<std::string> environment{"DISPLAY=" + display.Name(), "SDL_AUDIODRIVER=dummy"};
    // A setting that ends in "=" has no value and is not passed on, so the inherited environment
    // decides there.
    for (const char *setting : kRendererEnvironment)
        if (std::string(setting).back() != '=') environment.emplace_back(setting);
#if defined(__SANITIZE_ADDRESS__)
    environment.emplace_back("LSAN_OPTIONS=suppressions=" WINDOW_LSAN_SUPPRESSIONS);
#endif
    // A session of its own: no controlling terminal, as when started from a desktop menu.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // A wrapper comes before the program, which becomes its argument. pid_, and so the exit code
    // from Ended, is then that of the process started as the wrapper.
    std::vector<std::string> argv(wrapper);
    argv.push_back(program);
    if (choice == Choice::Asked) argv.emplace_back("--window");
    pid_ = Spawn(argv, environment, &actions, &attributes);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

WindowProgram::~WindowProgram() {
    // Ended reaps a program that has already finished. SIGTERM thus goes only to a child not yet
    // waited for, whose process number cannot have been given to another process.
    if (pid_ > 0 && !Ended()) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// A child can be waited for only once, so its result is kept and later calls return it. The result
// is empty while the program runs, and also when it could not be started.
std::optional<int> WindowProgram::Ended() {
    if (exitCode_ || pid_ <= 0) return exitCode_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return exitCode_;
}

::testing::AssertionResult WindowSideBySide::Send(std::string_view script) {
    // codes_ holds every key sent since the start, because Press replays the whole history and not
    // just the latest step.
    const std::vector<std::uint8_t> codes = testsupport::KeyCodes(script);
    codes_.insert(codes_.end(), codes.begin(), codes.end());
    for (const auto &command : XdotoolCommands(script))
        if (!display_.Xdotool(command))
            return ::testing::AssertionFailure() << "xdotool failed on " << script;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowSideBySide::Press(std::string_view script, std::string_view expected) {
    // Works on a copy, since Send appends the same codes to codes_ itself. The headless program
    // runs from its beginning with all keys so far plus the new ones, and the screen it stops on
    // is the one the window has to reach.
    std::vector<std::uint8_t> codes = codes_;
    const std::vector<std::uint8_t> more = testsupport::KeyCodes(script);
    codes.insert(codes.end(), more.begin(), more.end());
    testsupport::ScratchDir scratch("window-step");
    const e2e::HeadlessRun run = e2e::RunHeadless(headless_, codes, {}, scratch.Path());
    // Here a failure is the wanted outcome: the run is expected to break off waiting for a key. A
    // run without one got past the point where the screens can be compared.
    if (run.failure.empty())
        return ::testing::AssertionFailure()
               << "the headless run did not wait for a key (" << expected << ")";
    const auto sent = Send(script);
    if (!sent) return sent;
    return WaitForScreen({run.screen}, expected);
}

ScreenPictures::ScreenPictures(const std::vector<testsupport::Screen> &screens) {
    for (const testsupport::Screen &screen : screens) {
        const console::Display display{
            screen.cells, screen.cursorColumn, screen.cursorRow,
            screen.cursorShown ? console::kUnderlineCursor : console::kHiddenCursor, screen.palette};
        bool blinks = false;
        // Each of the 80 * 25 = 2000 cells is a character byte followed by an attribute byte,
        // whose top bit makes the cell blink.
        for (int cell = 0; cell < 2000; ++cell)
            blinks = blinks || (screen.cells[2 * cell + 1] & 0x80);
        auto &phases = pictures_.emplace_back();
        for (int k = 0; k < 4; ++k) {
            const vga::Phases phase{(k & 1) != 0, (k & 2) != 0};
            // Leaves out phases that would look like another one. A screen with neither blinking
            // cells nor cursor gets one picture, with one of the two it gets two, with both four.
            if ((!blinks && !phase.blinkOn) || (!screen.cursorShown && !phase.cursorOn)) continue;
            auto &picture = phases.emplace_back(static_cast<std::size_t>(kWidth) * kHeight);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    picture[static_cast<std::size_t>(y * kWidth + x)] =
                        ExpectedPixel(display, InstalledGlyphs(), phase, x, y);
        }
    }
}

// Each cell may match any phase, independently of its neighbours, so a grab taken while the window
// changes phase still counts. The result is the index of the first screen that matches, or -1,
// with difference then describing the last screen tried.
int ScreenPictures::Find(const std::vector<vga::Pixel> &pixels, std::string &difference) const {
    for (std::size_t k = 0; k < pictures_.size(); ++k) {
        difference.clear();
        int reported = 0;
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column) {
                bool any = false;
                for (const auto &phase : pictures_[k])
                    any = any || SameCell(pixels, phase, column, row);
                // Lists at most eight cells, counted from 1 as column,row: column 24, row 1
                // appears as "25,2". The first mismatch is always written, so an empty text means
                // that the whole screen matched.
                if (!any && reported++ < 8)
                    difference += std::to_string(column + 1) + "," + std::to_string(row + 1) + " ";
            }
        if (difference.empty()) return static_cast<int>(k);
    }
    return -1;
}

::testing::AssertionResult WindowSideBySide::WaitForScreen(const std::vector<testsupport::Screen> &screens,
                                                           std::string_view expected) {
    // Drawn once and before the deadline is set, so the drawing does not use up waiting time.
    const ScreenPictures pictures(screens);
    const std::int64_t deadline = NowMs() + kStepTimeoutMs;
    std::string difference;
    for (;;) {
        int width = 0, height = 0;
        const std::vector<vga::Pixel> pixels = display_.Pixels(width, height);
        if (width != kWidth || height != kHeight) return ::testing::AssertionFailure() << "display size";
        // The match is tested before the program's end, so a screen that was still caught counts
        // even if the program has finished since.
        if (pictures.Find(pixels, difference) >= 0) return ::testing::AssertionSuccess();
        if (program_.Ended())
            return ::testing::AssertionFailure()
                   << "the program ended with " << *program_.Ended() << " before " << expected;
        if (NowMs() > deadline)
            return ::testing::AssertionFailure()
                   << "the window never showed " << expected << "; cells " << difference;
        // With no descriptors to watch, poll is just a pause.
        poll(nullptr, 0, kLookEveryMs);
    }
}

// Records one entry per look, repeats included, with -1 for a look that matches no screen. There
// is no pause between looks, so that screens shown only briefly have a better chance of being
// caught.
std::vector<int> WindowSideBySide::WatchUntilLast(const ScreenPictures &screens) {
    std::vector<int> seen;
    std::string difference;
    const std::int64_t deadline = NowMs() + kStepTimeoutMs;
    while (!program_.Ended() && NowMs() < deadline) {
        int width = 0, height = 0;
        const std::vector<vga::Pixel> pixels = display_.Pixels(width, height);
        // The window is gone once the program has ended: that look shows nothing of it.
        if (program_.Ended()) break;
        seen.push_back(screens.Find(pixels, difference));
        // Find reports the earliest match, so the last screen must differ from those before it for
        // the watch to stop here.
        if (seen.back() == screens.Count() - 1) break;
    }
    return seen;
}

::testing::AssertionResult WindowSideBySide::WaitForLastScreen(const testsupport::Screen &screen,
                                                               std::string_view expected) {
    // Goes in two stages: first wait for the title to announce the end, then compare the pixels.
    const std::int64_t deadline = NowMs() + kStepTimeoutMs;
    for (;;) {
        bool ended = false;
        for (const std::string &title : display_.WindowTitles())
            ended = ended || title.find("ended, press a key or close the window") != std::string::npos;
        if (ended) break;
        if (program_.Ended())
            return ::testing::AssertionFailure() << "the window went with the program (exit code "
                                                 << *program_.Ended() << ") before " << expected;
        if (NowMs() > deadline)
            return ::testing::AssertionFailure() << "the title never said that the program ended";
        poll(nullptr, 0, kLookEveryMs);
    }
    const ScreenPictures picture({screen});
    int width = 0, height = 0;
    std::string difference;
    // A single look without a retry: once the title has changed, the screen must already be there.
    // With one screen in the list, 0 is the only index that means a match.
    if (picture.Find(display_.Pixels(width, height), difference) != 0)
        return ::testing::AssertionFailure()
               << "after the end the window does not show " << expected << "; cells " << difference;
    // Asked after the look, to show that the window stayed up without any key.
    if (program_.Ended())
        return ::testing::AssertionFailure() << "the program left before a key (" << *program_.Ended() << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowSideBySide::WaitForEnd(int &exitCode) {
    const std::int64_t deadline = NowMs() + kStepTimeoutMs;
    while (!program_.Ended()) {
        if (NowMs() > deadline) return ::testing::AssertionFailure() << "the program did not end";
        poll(nullptr, 0, kLookEveryMs);
    }
    // Written only on success; after a timeout the caller's value is unchanged. It is negative
    // when a signal ended the program.
    exitCode = *program_.Ended();
    return ::testing::AssertionSuccess();
}

} // namespace windowtest
