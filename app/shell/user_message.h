// A message to the person from the shell itself (a launch link that could
// not be read, a settings file that was kept aside): a free alert window
// with one OK button that blocks nothing, its text from the string table.
// `detail` fills the text's "%1" as plain text between directional
// isolates, so a path or name cannot reorder the sentence around it.
//
// Threads: the GUI thread only.
#pragma once

#include <string>

class QMessageBox;

namespace zvshell {

// Shows the message and returns its box (owned by Qt, deleted once closed).
QMessageBox* ShowUserMessage(const std::string& key, const std::string& detail);

}  // namespace zvshell
