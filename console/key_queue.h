#pragma once
// The keyboard buffer of a machine whose keys arrive as events (a window, a
// web page): the PC's bytes of each key, whole or not at all, and a
// Ctrl+Break noted beside them, for the machine's key reads.

#include <cstdint>
#include <span>

#include "console/console.h"

namespace console {

/* The PC scan codes of the letter keys A to Z with Alt, and of Alt+1 ...
   Alt+9, Alt+0, for machines that see physical keys. */
inline constexpr std::uint8_t kAltLetterScanCodes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, // N-Z
};
static_assert(kAltLetterScanCodes[0] == kScanAltA);
inline constexpr std::uint8_t kAltDigitScanCodes[10] = {0x78, 0x79, 0x7A, 0x7B, 0x7C,
                                                        0x7D, 0x7E, 0x7F, 0x80, 0x81};

class KeyQueue {
  public:
    /* Adds one key's bytes; a key that does not fit whole is dropped, as a
       full PC buffer drops it, so an extended key never loses its scan code. */
    void Push(std::span<const std::uint8_t> codes) {
        if (count_ + static_cast<int>(codes.size()) > kRoom) return;
        for (std::uint8_t code : codes)
            bytes_[(head_ + count_++) % kRoom] = code;
    }
    bool Empty() const { return count_ == 0; }
    /* The oldest byte; only when not Empty(). */
    std::uint8_t Pop() {
        const std::uint8_t code = bytes_[head_];
        head_ = (head_ + 1) % kRoom;
        --count_;
        return code;
    }
    void NoteBreak() { breakPending_ = true; }
    bool BreakPending() const { return breakPending_; }
    /* True once for each Ctrl+Break noted. */
    bool TakeBreak() {
        const bool pending = breakPending_;
        breakPending_ = false;
        return pending;
    }
    /* Forgets every key and a pending break. */
    void Clear() { *this = KeyQueue{}; }

  private:
    static constexpr int kRoom = 64;
    std::uint8_t bytes_[kRoom] = {};
    int head_ = 0, count_ = 0;
    bool breakPending_ = false;
};

} // namespace console
