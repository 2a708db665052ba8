#include "console/options.h"
#include "console/run/run.h"
#include "crewapp/crewapp.h"

namespace {
constexpr options::Program kCrewapp = {"crewapp", "The Kestrovan mod group's application generator.",
                                       "XX-art.app, XX-dist.app or XX-modd.app"};
} // namespace

int main(int argc, char **argv) {
    console::Run(options::ParseCommandLine(argc, argv, kCrewapp), crewapp::RunCrewapp);
}
