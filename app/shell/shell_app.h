// The zorvex program: one client per user, launched from a menu or a link.
// RunShell makes the user interface (Qt's offscreen platform when there is
// no display), becomes the running instance or hands its link to the one
// that runs, starts the conference core and runs the launch sequence, and
// stops cleanly on Quit, SIGINT or SIGTERM (the core released, exit 0).
//
// Output a person or a script reads: "zorvex: running; SIGINT or SIGTERM
// stops it" once launched, "zorvex: first window painted after N ms" once
// the first window is on screen, "zorvex: services started and stopped"
// at the end.
//
// Threads: call from main() on the process's main thread.
#pragma once

namespace zvshell {

inline constexpr const char* kShellVersion = "0.1";

int RunShell(int argc, char** argv);

// Before this client opens its own microphone in a meeting, the meeting
// room adaptor asks the process's permission manager, which warns when the
// microphone cannot be opened (the command goes either way). RunShell
// installs it at launch and takes it out (false) before its manager goes.
void InstallMicrophoneCheck(bool install);

}  // namespace zvshell
