#pragma once
// The ANSI music player: tempo, octave, length, articulation, notes and
// pauses played on the speaker. Settings carry over from one music text to
// the next for the whole run.

#include "console/short_text.h"

namespace ansi {

/* Plays a music text completely; returns with the speaker off. */
void PlayAnsiMusic(const console::ShortText &text);

} // namespace ansi
