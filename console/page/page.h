#pragma once
// The page's start: what console::Run calls in the web build.

#include "console/machine.h"

namespace page {

/* Makes the page machine, which lives as long as the page, and hands it
   the application files the program closes. */
console::Machine &StartPage();

} // namespace page
