#pragma once
// ShortText: the one string type of both programs. A byte string of at most
// 255 code page 437 characters held by value, as a length byte and a fixed
// array: nothing is allocated, copies are plain copies.

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

constexpr int kShortTextCapacity = 255;

struct ShortText {
    std::uint8_t length = 0;                      /* Bytes in use. */
    unsigned char bytes[kShortTextCapacity] = {}; /* The characters; past length unused. */

    constexpr ShortText() = default;
    /* A text from a literal or view; bytes past 255 are dropped. */
    constexpr ShortText(std::string_view text) { Append(text); }
    constexpr ShortText(const char *text) : ShortText(std::string_view(text)) {}
    ShortText(const std::string &text) : ShortText(std::string_view(text)) {}

    constexpr int size() const { return length; }
    constexpr bool empty() const { return length == 0; }
    /* 0-based access, as in the standard library. */
    constexpr unsigned char &operator[](int i) { return bytes[i]; }
    constexpr unsigned char operator[](int i) const { return bytes[i]; }

    /* Appends one byte; false (and nothing stored) when the text is full. */
    constexpr bool Append(unsigned char c) {
        if (length >= kShortTextCapacity) return false;
        bytes[length++] = c;
        return true;
    }
    /* Appends bytes until the text is full. */
    constexpr void Append(std::string_view text) {
        for (char c : text)
            if (!Append(static_cast<unsigned char>(c))) break;
    }
    constexpr void Append(const ShortText &text) {
        for (int i = 0; i < text.length; ++i)
            if (!Append(text.bytes[i])) break;
    }
    constexpr void Clear() { length = 0; }

    std::string_view View() const { return {reinterpret_cast<const char *>(bytes), length}; }
    std::string Str() const { return std::string(View()); }
    /* A text reads as its bytes wherever a view is taken. */
    operator std::string_view() const { return View(); }

    friend bool operator==(const ShortText &a, const ShortText &b) { return a.View() == b.View(); }
};

/* Concatenation, cut at 255 bytes. */
inline ShortText operator+(ShortText a, const ShortText &b) {
    a.Append(b);
    return a;
}

} // namespace console
