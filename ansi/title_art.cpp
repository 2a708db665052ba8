#include "ansi/title_art.h"

#include "ansi/ansi.h"
#include "console/console.h"

namespace ansi {

namespace {

constexpr console::ShortText kStoredLines[] = {
#include "ansi/title_art_data.inc"
};

} // namespace

constexpr std::span<const console::ShortText> TitleArtLines{kStoredLines};

void DrawArtLine(const console::ShortText &text) {
    AnsiFeedText(text);
    console::WriteLineBreak();
}

void DrawTitleArt() {
    for (const console::ShortText &line : TitleArtLines)
        DrawArtLine(line);
}

} // namespace ansi
