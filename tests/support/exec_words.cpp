#include "tests/support/exec_words.h"

#include <unistd.h>

namespace testsupport {

void ExecWords(const std::vector<std::string> &words) {
    std::vector<std::string> copies = words;
    std::vector<char *> argv;
    for (std::string &word : copies)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

} // namespace testsupport
