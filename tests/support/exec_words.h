#pragma once
// A command given as words, run in place of the process (after a fork).

#include <string>
#include <vector>

namespace testsupport {

/* Runs words[0] with the words as its arguments in place of this process,
   found on PATH when it names no folder; ends the process with 127 when it
   cannot. */
[[noreturn]] void ExecWords(const std::vector<std::string> &words);

} // namespace testsupport
