// A message to the person from the shell itself (a launch link that could
// not be read, a settings file that was kept aside): a free alert window
// with one OK button that blocks nothing, its text from the string table,
// kept above the window the person is looking at. The same message asked
// for again while it is open brings that one to the front instead of
// opening another.
// `detail` fills the text's "%1" as plain text between directional
// isolates, so a path or name cannot reorder the sentence around it.
//
// Threads: the GUI thread only.
#pragma once

#include <string>

class QMessageBox;

namespace zvshell {

// Shows the message (or the same one still open) and returns its box
// (owned by Qt, deleted once closed).
QMessageBox* ShowUserMessage(const std::string& key, const std::string& detail);

}  // namespace zvshell
