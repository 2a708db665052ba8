#pragma once
// Key scripts: the keys of a scenario as one string, in the KeyCodes the
// program reads. A byte stands for itself; a key with a name, or a byte by
// its number, stands in angle brackets:
//   <enter> <esc> <bs> <tab>                      bytes 13, 27, 8, 9
//   <ctrl-a> ... <ctrl-z>                          bytes 1-26
//   <up> <down> <left> <right> <home> <end>
//   <pgup> <pgdn> <ins> <del> <f1> <alt-a>         extended keys: 0, then the scan code
//   <130>                                          the byte of that number (<0>: half an extended key)
//   <<                                             a "<" typed as such
// "Vexa<enter>" is four letters and Enter; "<0><13>" an extended key whose
// scan code is 13.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/headless/headless.h"

namespace testsupport {

/* One key of a script. */
struct ScriptKey {
    std::string name;                /* As written in the brackets; empty for a byte typed as such. */
    std::vector<std::uint8_t> codes; /* The KeyCodes the program reads for it. */
};

/* The keys of a script, in order; throws std::invalid_argument on a name
   it does not know or an unclosed bracket. */
std::vector<ScriptKey> ParseScript(std::string_view script);
/* The KeyCodes of a script, one after the other. */
std::vector<std::uint8_t> KeyCodes(std::string_view script);

/* Text typed as it stands: the script of its bytes (a "<" in it is typed). */
std::string Typed(std::string_view text);
/* Each answer typed as it stands and ended by Enter. */
std::string Answers(std::initializer_list<std::string_view> answers);
/* A script count times over. */
std::string Repeat(std::string_view script, int count);

/* Queues the script's KeyCodes for the machine to read in order. */
void QueueKeys(headless::HeadlessMachine &machine, std::string_view script);
/* Queues them to arrive when the virtual clock reaches at. */
void QueueKeysAt(headless::HeadlessMachine &machine, headless::Micros at, std::string_view script);

} // namespace testsupport
