// The registry of module state resets.

#include "console/module_state.h"

namespace console {

namespace {

constexpr int kMaxModules = 32;

struct ResetRegistry {
    void (*resets[kMaxModules])(); /* Registered resets, in registration order. */
    int count;                     /* How many are registered. */
};

ResetRegistry &Registry() {
    static ResetRegistry registry{}; // Built on first use, before any static registration runs.
    return registry;
}

} // namespace

bool RegisterStateReset(void (*reset)()) {
    ResetRegistry &registry = Registry();
    if (registry.count >= kMaxModules) return false;
    registry.resets[registry.count++] = reset;
    return true;
}

void ResetModuleStates() {
    const ResetRegistry &registry = Registry();
    for (int k = 0; k < registry.count; ++k)
        registry.resets[k]();
}

} // namespace console
