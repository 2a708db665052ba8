#pragma once
// The keyboard buffer of a machine whose keys arrive as events (a window, a
// web page): the PC's bytes of each key, whole or not at all, and a
// Ctrl+Break noted beside them, for the machine's key reads.

#include <cstdint>
#include <span>

namespace console {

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
