// The registry of module state resets.

#include "console/module_state.h"

#include <vector>

namespace console {

namespace {

/* Registered resets, in registration order. */
std::vector<void (*)()> &Registry() {
    static std::vector<void (*)()> registry; // Built on first use, before any static registration runs.
    return registry;
}

} // namespace

bool RegisterStateReset(void (*reset)()) {
    Registry().push_back(reset);
    return true;
}

void ResetModuleStates() {
    for (void (*reset)() : Registry())
        reset();
}

} // namespace console
