#pragma once
// Code page 437, the PC character set, and its Unicode glyphs: for showing
// cells on a UTF-8 terminal, for reading typed characters back, and for the
// names of files on a UTF-8 file system.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

/* The glyph of every code, as a Unicode code point. */
extern const char32_t kCp437Glyphs[256];

/* UTF-8 bytes of a code point below 0x10000; returns how many. */
std::size_t EncodeUtf8(char32_t codePoint, char (&out)[4]);
/* The code of a typed character: ASCII 32-126 as itself, others by glyph
   from 128 to 255; -1 when the code page has none. */
int Cp437FromUnicode(char32_t codePoint);

/* The one reader of UTF-8 text, a byte at a time, so that a character
   split across reads is read as one read whole: the terminal's typed bytes,
   the window's typed text, the page's keys. Overlong forms, surrogates and
   code points past U+10FFFF are no characters (C0 A9 is not a ')'); their
   bytes are dropped, as are bytes that start nothing and a character cut
   off by a byte that cannot go on with it. */
class Utf8Reader {
  public:
    enum class Step : std::uint8_t {
        Character, /* A character is complete: CodePoint(). */
        More,      /* A character is under way. */
        Dropped,   /* The bytes so far are no character. */
        Again,     /* The character under way was cut off by this byte, which
                      was not taken: it is to be read again, on its own. */
    };
    Step Byte(std::uint8_t byte);
    char32_t CodePoint() const { return codePoint_; }
    /* A character is under way. */
    bool Pending() const { return left_ > 0; }
    /* Forgets a character under way. */
    void Reset() { left_ = 0; }

  private:
    Step Lead(std::uint8_t byte);

    char32_t codePoint_ = 0;
    char32_t least_ = 0; /* The smallest code point the character's length may carry. */
    int left_ = 0;       /* Continuation bytes still to come. */
};

/* Reads a whole text: take(codePoint) for each character, in order. False
   when any of its bytes were no character (a character cut off at the end
   too). */
template <class Take> bool ReadUtf8(std::string_view text, Take &&take) {
    Utf8Reader reader;
    bool whole = true;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Reader::Step step = reader.Byte(static_cast<std::uint8_t>(text[at]));
        if (step != Utf8Reader::Step::Again) ++at;
        if (step == Utf8Reader::Step::Character)
            take(reader.CodePoint());
        else if (step != Utf8Reader::Step::More)
            whole = false;
    }
    return whole && !reader.Pending();
}

/* A CP437 text as UTF-8 glyphs. */
std::string Cp437ToUtf8(std::string_view cp437);

} // namespace console
