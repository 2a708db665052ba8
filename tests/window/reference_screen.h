#pragma once
// The VGA text screen worked out pixel by pixel, as the tests expect the
// window to show it: written from the adapter's rules, not from the
// renderer's code, so that the two can be held against each other.

#include <cstdint>
#include <string>
#include <vector>

#include "console/machine.h"
#include "console/vga/font.h"
#include "console/vga/renderer.h"

namespace windowtest {

/* The pixel at x, y of the 720x400 screen. */
vga::Pixel ExpectedPixel(const console::Display &display, const vga::GlyphTable &glyphs, vga::Phases phases,
                         int x, int y);

/* "" when the window's pixels (width x height, the screen placed as the
   window places it, the rest black) show the display in these phases; else
   the first cells that differ. */
std::string PixelDifference(const std::vector<vga::Pixel> &pixels, int width, int height,
                            const console::Display &display, const vga::GlyphTable &glyphs,
                            vga::Phases phases);

/* Mesa's OpenGL drivers keep allocations of their own to the end of the
   process, which LeakSanitizer reports as leaks. Built with it, the tests
   keep OpenGL out: SDL's software renderer, drawing straight to the
   display, as the window takes anyway when OpenGL is drawn by the
   processor. Each entry is NAME=VALUE. */
#if defined(__SANITIZE_ADDRESS__)
inline constexpr const char *kRendererEnvironment[] = {"SDL_RENDER_DRIVER=software",
                                                       "SDL_FRAMEBUFFER_ACCELERATION=0"};
#else
inline constexpr const char *kRendererEnvironment[] = {"SDL_RENDER_DRIVER=", "SDL_FRAMEBUFFER_ACCELERATION="};
#endif
/* Puts those settings into this process's environment. */
void UseTestRenderer();

/* The glyph table of the installed fonts; fails the test when there is none. */
const vga::GlyphTable &InstalledGlyphs();

} // namespace windowtest
