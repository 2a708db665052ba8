#pragma once
// A program in a window on a virtual X display (Xvfb) of exactly the
// screen's size: started in a folder, fed the keys of a key script through
// the X test extension (xdotool), and read back from the display's pixels.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/vga/renderer.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/screen.h"

struct _XDisplay;

namespace windowtest {

/* The xdotool commands that press the keys of a key script as a person
   presses them on a US keyboard: printable ASCII typed, named keys and the
   code page 437 characters the tests type (<130>, <148>) by X key names
   from a table of their own, apart from the window's key table, so that a
   fault there shows as a difference between the two runs. Throws for a key
   it lacks. */
std::vector<std::vector<std::string>> XdotoolCommands(std::string_view script);

/* Xvfb on a free display number, 720x400 in 24-bit colour; with
   XVFB_DISPLAYS=first-last in the environment, on the first free one of
   that range (Failure says so when it is mistyped or every one is taken). */
class VirtualDisplay {
  public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    /* Empty when it runs; else why not. */
    const std::string &Failure() const { return failure_; }
    const std::string &Name() const { return name_; }
    /* The whole display's pixels, 0x00RRGGBB. */
    std::vector<vga::Pixel> Pixels(int &width, int &height);
    /* Asks every window on the display to close, as a window manager does
       when its close button is pressed (WM_DELETE_WINDOW); how many it asked. */
    int CloseWindows();
    /* The titles of the windows on the display, as a window manager shows
       them (_NET_WM_NAME, UTF-8). */
    std::vector<std::string> WindowTitles();
    /* Runs xdotool with these arguments; false when it failed. */
    bool Xdotool(const std::vector<std::string> &arguments);

  private:
    std::string StartServer(const std::string &display);
    void AddKeysForAccentedLetters();

    pid_t server_ = -1;
    std::string name_;
    std::string failure_;
    _XDisplay *display_ = nullptr;
};

/* A program on the display, in folder, without a controlling terminal. */
class WindowProgram {
  public:
    /* Whether it is started with --window, or left to open its window by itself. */
    enum class Choice { Asked, ByDefault };
    /* The program is started through the wrapper's command when one is
       given (such as prlimit and its options). */
    WindowProgram(const VirtualDisplay &display, const std::string &program, const std::string &folder,
                  Choice choice = Choice::Asked, const std::vector<std::string> &wrapper = {});
    ~WindowProgram();
    WindowProgram(const WindowProgram &) = delete;
    WindowProgram &operator=(const WindowProgram &) = delete;

    /* Its exit code once it has ended (minus the signal's number when one killed it), else nullopt. */
    std::optional<int> Ended();
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

/* Screens as the window shows them, worked out ahead of the looks at the
   window that compare with them (a slow build cannot work them out while
   a fade runs). The cursor and blinking cells may be in either phase. */
class ScreenPictures {
  public:
    explicit ScreenPictures(const std::vector<testsupport::Screen> &screens);
    /* The index of the screen that the display's pixels show, or -1; when
       none, difference names the cells that differ from the last one. */
    int Find(const std::vector<vga::Pixel> &pixels, std::string &difference) const;
    int Count() const { return static_cast<int>(pictures_.size()); }

  private:
    /* Per screen, its picture in each phase that can differ. */
    std::vector<std::vector<std::vector<vga::Pixel>>> pictures_;
};

/* Drives a program in its window and the headless twin by the same keys. */
class WindowSideBySide {
  public:
    WindowSideBySide(VirtualDisplay &display, WindowProgram &program, std::function<void()> headless)
        : display_(display), program_(program), headless_(std::move(headless)) {}

    /* Presses the keys of the script, then waits until the window shows
       what the headless run shows when the program next waits for a key.
       An empty script waits for the first such point. */
    ::testing::AssertionResult Press(std::string_view script, std::string_view expected);
    /* Presses the keys without waiting. */
    ::testing::AssertionResult Send(std::string_view script);
    /* Waits until the window shows one of the screens (the cursor and
       blinking cells in either phase). */
    ::testing::AssertionResult WaitForScreen(const std::vector<testsupport::Screen> &screens,
                                             std::string_view expected);
    /* Looks at the window again and again until it shows the last of the
       screens or the program ends: for each look, the index of the screen
       it showed, or -1 for none of them. */
    std::vector<int> WatchUntilLast(const ScreenPictures &screens);
    /* Waits until the window's title says that the program has ended; then
       the window must still show screen, the program still running. */
    ::testing::AssertionResult WaitForLastScreen(const testsupport::Screen &screen,
                                                 std::string_view expected);
    /* Waits until the program ends; its exit code. */
    ::testing::AssertionResult WaitForEnd(int &exitCode);

    const std::vector<std::uint8_t> &Codes() const { return codes_; }

  private:
    VirtualDisplay &display_;
    WindowProgram &program_;
    std::function<void()> headless_;
    std::vector<std::uint8_t> codes_;
};

} // namespace windowtest
