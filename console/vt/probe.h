#pragma once
// The start-up exchange with the terminal: the queries written once before
// the first paint, closed by Primary Device Attributes (CSI c), which every
// terminal answers; a reader of the answers that fills the capability
// record and keeps every other byte (keys typed meanwhile) for the key
// decoder; and the choice of encoding, colours and keyboard protocol made
// from the record, with what the person forced on top. Pure: no terminal.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/vt/capabilities.h"
#include "console/vt/colour.h"
#include "console/vt/key_decoder.h"
#include "console/vt/lexer.h"
#include "console/vt/screen_encoder.h"

namespace vt {

/* How long the start waits for the closing answer, once. */
constexpr int kProbeWaitMs = 150;
/* How long the end waits for a terminal that answered at start to answer
   again: room for a slow link, short enough that a stalled one does not
   keep a board's node. */
constexpr int kEndAnswerWaitMs = 3000;

/* One query of the exchange: the bytes that ask, and the reader of its
   answer, which fills its fields and says whether the reply was its answer.
   A reply is the lexer's token of a control sequence or of an operating
   system command or device control string, its numbers and marker read by
   the lexer. A new query is one more entry in the table of probe.cpp and
   its field in the capability record. */
struct Query {
    std::string_view bytes;
    bool (*take)(const Token &reply, TerminalCapabilities &capabilities);
    bool onLinuxConsole; /* False: the Linux console would act on the bytes otherwise. */
};

/* Everything written at start for TERM: the measuring character at column
   1 of the cursor's row and the cursor position query, the other queries,
   the row erased again (with whatever a terminal that does not know a
   query printed), and the closing query last. */
std::string ProbeBytes(const char *term);

/* Reads what the terminal sends during the exchange. */
class AnswerReader {
  public:
    /* ctermCloses: a CTerm answer to the device attributes (SyncTERM:
       CSI = 67;84;... c) closes the exchange as the usual answer does. */
    explicit AnswerReader(bool ctermCloses = false) : ctermCloses_(ctermCloses) {}
    void Feed(const std::uint8_t *bytes, std::size_t count);
    /* The closing answer came: everything the queries ask has answered or
       is unsupported. */
    bool Done() const { return capabilities_.answered; }
    /* The wait is over: an unfinished sequence goes to the typed bytes. */
    void Finish();
    const TerminalCapabilities &Capabilities() const { return capabilities_; }
    TerminalCapabilities &Capabilities() { return capabilities_; }
    /* Bytes that were no answer, in the order they came. */
    const std::string &Typed() const { return typed_; }

  private:
    friend class Lexer;
    // What the lexer hands on: everything that is no answer is kept as typed.
    void Text(std::uint8_t byte) { typed_ += static_cast<char>(byte); }
    void Sequence(const Token &token);
    void Cut(const Token &token) { typed_ += token.raw; }
    void LoneEscape() { typed_ += '\x1b'; }

    bool ctermCloses_;
    Lexer lexer_;
    std::string typed_;
    TerminalCapabilities capabilities_;
};

/* Fills the terminfo fields for TERM, from the system's terminfo library. */
void ReadTerminfo(const char *term, TerminalCapabilities &capabilities);

/* What the person forced on the command line; unset: as detected. */
struct Overrides {
    std::optional<bool> utf8;
    std::optional<ColourMode> colours;
    std::optional<bool>
        palette; /* Palette mode on or off; unset: where the terminal answered a colour query. */
};

/* How the program talks to the terminal. */
struct TerminalSetup {
    EncoderSettings encoder;
    KeyProtocol keys = KeyProtocol::Legacy;
    bool setMetaSendsEscape = false; /* Mode 1036 is set at start and reset at the end. */
};

/* The environment the choice falls back on. */
struct Surroundings {
    const char *term = nullptr;
    const char *colorterm = nullptr;
    bool localeUtf8 = false;
};

/* Encoding: forced, else measured, else the locale. Colours: forced, else
   24-bit where a 24-bit colour was reported back as set (else terminfo's
   256, else 16, where the terminal reported its pen), else COLORTERM's
   24-bit or terminfo's, else 256 where colour 255 was reported, else
   terminfo, else what TERM's name says. Repeating: where a
   letter's repeat was measured to move the cursor, else as terminfo says;
   any glyph only where a box-drawing character's did too. Erasing: as
   terminfo says. Palette mode: forced, else where the
   terminal answered a colour query. Keys: the kitty protocol, else
   modifyOtherKeys, else the legacy forms. */
TerminalSetup ChooseSetup(const TerminalCapabilities &capabilities, const Surroundings &surroundings,
                          const Overrides &overrides);

/* Whether colour changes take effect, asked where the terminal answered
   the colour queries, once those answers are in (Alacritty answers with
   colours set later in the same write): colour 13 set alone, 14 and 15 in
   one command, asked back, and the closing query. TakeColourCheck reads the
   answers to it into capabilities. */
std::string ColourCheckBytes();
void TakeColourCheck(const TerminalCapabilities &answers, TerminalCapabilities &capabilities);

/* The colours the colour-change check set, given back as the terminal
   reported them, one a command; reset (OSC 104) those it did not report.
   Nothing on the Linux console, which was not asked. */
std::string UndoColourCheck(const char *term, const TerminalCapabilities &capabilities);

/* The bytes that switch on the modes of a setup, and those that hand them
   back (part of every restore). */
std::string ModesOn(const TerminalSetup &setup);
std::string ModesOff(const TerminalSetup &setup);

} // namespace vt
