#pragma once
// Asking the terminal for its colours at start: the queries for its 16
// indexed colours (OSC 4) and its default foreground and background (OSC
// 10, OSC 11), closed by a Primary Device Attributes request that every
// terminal answers, and the reader of what comes back. Whatever has not
// answered when the device attributes arrive is taken as unsupported; bytes
// that are no answer (keys typed meanwhile) are kept for the key decoder.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/terminal/screen_encoder.h"

namespace terminal {

/* The bytes that ask for the 16 colours and the default colours, then the device attributes. */
std::string_view ColourQueries();

/* Reads a terminal's answers to ColourQueries, in pieces as they come. */
class ColourAnswerReader {
  public:
    ColourAnswerReader();
    void Feed(const std::uint8_t *bytes, std::size_t length);
    /* The device attributes have answered: every other answer is in. */
    bool Done() const { return done_; }
    /* The terminal answered a colour query. */
    bool AnyColourAnswered() const;
    const ReportedColours &Colours() const { return colours_; }
    /* Bytes that were no answer, in order, for the key decoder. */
    std::string_view Other() const { return {other_, otherLength_}; }

  private:
    void Answer(std::string_view osc);
    ReportedColours colours_{};
    char pending_[256];           /* An answer that is not complete yet. */
    std::size_t pendingLength_ = 0;
    char other_[512];
    std::size_t otherLength_ = 0;
    bool done_ = false;
};

/* "rgb:h/h/h" with 1 to 4 hex digits a component as 16-bit components; false when it is not that form. */
bool ParseColourSpec(std::string_view text, ColourSpec &colour);

/* A colour scaled by numerator / denominator, written with two digits a component. */
ColourSpec ScaleColour(const ColourSpec &colour, long numerator, long denominator);

} // namespace terminal
