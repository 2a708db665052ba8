// zindle on a web page: the web build's main.
#include "console/console.h"
#include "console/page/page.h"
#include "zindle/zindle.h"

int main() {
    page::StartPage();
    console::EndProgram(zindle::RunZindle());
}
