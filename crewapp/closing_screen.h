#pragma once
// The closing screen: where to send the application files, a "press a key"
// prompt whose white highlight walks to and fro, and the credit line, which
// the program holds only scrambled.

#include <cstdint>
#include <string_view>

#include "console/short_text.h"

namespace crewapp {

/* A white highlight walking along "press a key", light grey either side. */
// clang-format off
inline constexpr std::string_view KeyPromptFrames[9] = {
    "|15p|07r|08ess a key",
    "|07p|15r|07e|08ss a key",
    "|08p|07r|15e|07s|08s a key",
    "|08pr|07e|15s|07s |08a key",
    "|08pre|07s|15s|07 a |08key",
    "|08pres|07s |15a |07k|08ey",
    "|08press |07a |15k|07e|08y",
    "|08press a |07k|15e|07y",
    "|08press a k|07e|15y",
};
// clang-format on

constexpr int kPromptFrameLimit = 100;
constexpr int kPromptFrameMs = 200;

/* Where to send the application files: rows 15 to 17, then 19 to 22 (row
   18 stays empty). No colour codes: they show in the attribute in force. */
inline constexpr std::string_view ClosingTextsAbove[3] = {
    "                            Kestrovan Mod Group",
    "    Moding the hell of of door games, iNiQUiTY, Renegade and other's!",
    "           Send us a demo of what you have made with your app(s)..",
};
inline constexpr std::string_view ClosingTextsBelow[4] = {
    "               Send This Appilcation To Me On The Ineternet at:",
    "                                apply@kestrovan.example",
    "  Or Send It To Me <Corvalline> On My BBS <Hollowmere (Hlwm)> at:",
    "                                 (212) 555-0147",
};

/* The credit line is kept with every byte combined with this constant by
   exclusive-or, so the program file never holds it as plain text. */
constexpr std::uint8_t kCreditKey = 0xA7;

/* Scrambles a text at compile time; UnscrambleLine undoes it. */
consteval console::ShortText ScrambleLine(std::string_view plain) {
    console::ShortText scrambled;
    for (char c : plain)
        scrambled.Append(static_cast<unsigned char>(static_cast<unsigned char>(c) ^ kCreditKey));
    return scrambled;
}

/* Shown from column 24 of row 24 at the very end; 57 columns fit. */
inline constexpr console::ShortText CreditLine =
    ScrambleLine("|08[|07crewapp|08] |07coded for the |15Kestrovan|07 mod group");

/* Every byte combined with kCreditKey by exclusive-or; same length. */
console::ShortText UnscrambleLine(console::ShortText scrambled);

/* Where to send the files, the animated key prompt (until a key or 100
   frames), then the credit line; the cursor ends shown at column 1 of
   row 25. */
void ShowClosingScreen();

} // namespace crewapp
