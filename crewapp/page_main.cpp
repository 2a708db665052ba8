// crewapp on a web page: the web build's main.
#include "console/console.h"
#include "console/page/page.h"
#include "crewapp/crewapp.h"

int main() {
    page::StartPage();
    console::EndProgram(crewapp::RunCrewapp());
}
