#pragma once
// The ANSI escape interpreter: text mixing CP437 characters with a small
// subset of ANSI sequences (cursor moves, positions, save and restore,
// colours, clearing, music), fed one byte at a time and drawn through the
// console. Its state lives for the whole run and carries over between texts.

#include <cstdint>

#include "console/colours.h"
#include "console/short_text.h"

namespace ansi {

struct AnsiStateRecord {
    bool collecting;                 /* An escape sequence is being collected. */
    bool afterEscape;                /* The last byte handled was ESC. */
    console::ShortText sequenceText; /* The sequence so far, from its ESC. */
    bool bold;                       /* SGR 1 in force. */
    bool blink;                      /* SGR 5 in force. */
    std::int16_t lastColour;         /* ANSI number of the last foreground. */
    bool resetSeen;                  /* SGR 0 in this sequence. */
    bool styleTouched;               /* SGR 0, 2, 5, 30-37 or 40-47 in this sequence. */
    bool foregroundGiven;            /* SGR 30-37 in this sequence. */
    bool backgroundGiven;            /* SGR 40-47 in this sequence. */
    std::int16_t savedColumn;        /* Position stored by ESC[s. */
    std::int16_t savedRow;           /* Row stored by ESC[s. */
};

extern AnsiStateRecord AnsiState;

/* PC colour numbers of the eight ANSI colours, in ANSI order (1 red, 4 blue),
   and of their bright forms. */
inline constexpr const std::uint8_t (&AnsiNormalColours)[8] = console::kPcColourOfAnsi;
inline constexpr std::uint8_t AnsiBrightColours[8] = {
    AnsiNormalColours[0] + 8, AnsiNormalColours[1] + 8, AnsiNormalColours[2] + 8, AnsiNormalColours[3] + 8,
    AnsiNormalColours[4] + 8, AnsiNormalColours[5] + 8, AnsiNormalColours[6] + 8, AnsiNormalColours[7] + 8};

/* SO ends a music sequence. */
inline constexpr std::uint8_t kShiftOut = 14;
inline constexpr std::uint8_t kEscape = 27;

/* Start-up: not inside an escape sequence. */
void ResetAnsi();
/* Interprets one byte. */
void AnsiFeedChar(std::uint8_t c);
/* AnsiFeedChar of each byte; no line break is added. */
void AnsiFeedText(const console::ShortText &text);
/* Carries out one collected sequence (called by AnsiFeedChar). */
void RunSequence(const console::ShortText &text);
/* Applies one graphic rendition number (called by RunSequence). */
void ApplyGraphicParameter(std::int16_t n);

} // namespace ansi
