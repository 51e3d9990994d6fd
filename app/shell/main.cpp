// The zorvex executable: see app/shell/shell_app.h.
#include "app/shell/shell_app.h"

int main(int argc, char** argv) { return zvshell::RunShell(argc, argv); }
