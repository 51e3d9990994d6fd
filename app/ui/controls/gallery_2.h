// A widget showing the buttons, title bars, tool bar, recording item and
// text fields in each of their states side by side, for the screenshot
// tool and for looking at the controls by eye. Its texts come from the
// string table's current language.
#pragma once

class QWidget;

QWidget* MakeControlsGallery2(QWidget* parent = nullptr);
