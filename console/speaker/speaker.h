#pragma once
// The PC speaker on today's sound system: a square wave of the asked
// frequency until the next call. The sound libraries and the device are
// loaded and opened on the first tone that sounds; without them the speaker
// stays silent and says nothing.

namespace speaker {

/* Sounds a square wave of hz until the next call; 0 = silent. */
void SpeakerTone(int hz);
/* Silences the speaker and closes the sound device, if one was opened. */
void CloseSpeaker();
/* From now on the speaker stays silent and no sound device is ever opened. */
void DisableSpeaker();

} // namespace speaker
