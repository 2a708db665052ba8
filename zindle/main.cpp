#include "console/options.h"
#include "console/run/run.h"
#include "zindle/zindle.h"

namespace {
constexpr options::Program kZindle = {"zindle", "The velmora network's application generator.",
                                      "XX-velm.app"};
} // namespace

int main(int argc, char **argv) {
    console::Run(options::ParseCommandLine(argc, argv, kZindle), zindle::RunZindle);
}
