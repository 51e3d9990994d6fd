// The program's file dialogs (Qt's own, not the desktop's) in the program's
// language all through. Qt's tables for Chinese lack the file list's type
// of a folder, so every folder was listed as "Folder" under Chinese
// captions; the dialog's own table has the word, and it is taken from there.
// Every column of the detail list (types, dates) shows whole.
//
//   auto* dialog = new QFileDialog(parent);
//   zvcontrols::UseProgramFileTexts(dialog);
//
// Threads: main thread only.
#pragma once

class QFileDialog;
class QFileInfo;
class QString;

namespace zvcontrols {

void UseProgramFileTexts(QFileDialog* dialog);

// The type the file list shows for `info`.
QString FileTypeText(const QFileInfo& info);

}  // namespace zvcontrols
