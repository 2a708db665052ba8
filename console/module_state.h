#pragma once
// Every module keeps its state in one zero-initialised record. A program
// starts with them all cleared; a test that runs many scenarios in one
// process clears them again through the resets that modules register here.

namespace console {

/* Registers a function that sets one module's record back to zero. */
bool RegisterStateReset(void (*reset)());
/* Runs every registered reset. */
void ResetModuleStates();

} // namespace console

/* In a module's .cpp: CONSOLE_STATE_RESET(Record) registers Record = {}. */
#define CONSOLE_STATE_RESET_JOIN2(a, b) a##b
#define CONSOLE_STATE_RESET_JOIN(a, b) CONSOLE_STATE_RESET_JOIN2(a, b)
#define CONSOLE_STATE_RESET(record)                                                                          \
    [[maybe_unused]] static const bool CONSOLE_STATE_RESET_JOIN(stateResetRegistered, __LINE__) =            \
        ::console::RegisterStateReset([] { record = {}; })
