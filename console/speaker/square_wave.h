#pragma once
// The speaker's sound on SDL audio, part of the SDL module: a square wave
// of the asked frequency until the next call. The sound device is opened on
// the first tone that sounds; without one the speaker stays silent and says
// nothing.

namespace speaker {

/* Sounds a square wave of hz until the next call; 0 = silent. */
void SquareWaveTone(int hz);
/* Silences the wave and closes the sound device, if one was opened; a later tone opens it again. */
void CloseSquareWave();

} // namespace speaker
