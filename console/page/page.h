#pragma once
// The page's start: what a program's main calls in the web build.

namespace page {

/* Installs the page machine and starts the console. */
void StartPage();

} // namespace page
