// The text-entry controls: plain fields (ZVTextField, ZVWidgetTextField),
// a rounded field with a coloured border (ZVTextEdit), a password field of
// the same look (ZVPsdTextEdit), a multi-line view that reports Return and
// Shift+Return to its owner (ZVTextView), and a number field with an upper
// bound (BRNumberField). Main thread only.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QRect>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include "app/ui/controls/text_field_rules.h"
#include "app/ui/controls/weak_delegate.h"

class QValidator;

namespace zvcontrols {

class ZVTextField : public QLineEdit {
 public:
  explicit ZVTextField(QWidget* parent = nullptr) : QLineEdit(parent) {}
};

// Its text may use the whole field.
class ZVWidgetTextFieldCell {
 public:
  static QRect titleRectForBounds(const QRect& bounds) { return bounds; }
};

class ZVWidgetTextField : public QLineEdit {
 public:
  explicit ZVWidgetTextField(QWidget* parent = nullptr);
};

// A field drawn as a rounded rectangle (radius 5) with a 2-pixel border
// in the border colour (blue until the owner sets one); a field that is
// not bezeled draws no border.
class ZVTextEdit : public ZVTextField {
 public:
  explicit ZVTextEdit(QWidget* parent = nullptr);
  void setBorderColor(const QColor& colour);
  QColor borderColor() const { return border_; }
  void setBezeled(bool bezeled);
  bool isBezeled() const { return bezeled_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QColor border_;
  bool bezeled_ = true;
};

// A password field in a rounded border; text calls go to the inner field,
// which also takes the keyboard focus.
class ZVPsdTextEdit : public QWidget {
 public:
  explicit ZVPsdTextEdit(QWidget* parent = nullptr);
  void setBorderColor(const QColor& colour);
  QColor borderColor() const { return border_; }
  void setPlaceholderString(const QString& text);
  void setStringValue(const QString& text);
  QString stringValue() const;
  QLineEdit* innerField() const { return inner_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLineEdit* inner_;
  QColor border_;
};

class ZVTextViewDelegate : public zvcontrols::WeakTarget {
 public:
  virtual void onEnterKeyPress() = 0;
  virtual void onShiftAndEnterKeyPress() = 0;
};

// Return sends the text (the owner decides); Shift+Return is the owner's
// to handle too (usually a new line). Tab and Ctrl+Tab move on to the next
// control (with Shift, back), never insert a tab. While an input method
// composes text the keys belong to it.
class ZVTextView : public QTextEdit {
 public:
  explicit ZVTextView(QWidget* parent = nullptr);
  void setTextViewDelegate(ZVTextViewDelegate* delegate) { delegate_.reset(delegate); }
  // Whether an input method is composing text at the cursor now.
  bool isComposing() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  zvcontrols::WeakDelegate<ZVTextViewDelegate> delegate_;
};

// A field that takes only digits up to max(). Its formatter is its own:
// setFormatter refuses any other and logs "Can't change formatter".
class BRNumberField : public ZVTextField {
 public:
  explicit BRNumberField(QWidget* parent = nullptr);
  ~BRNumberField() override;
  void setMax(uint64_t max) { formatter_.setMax(max); }
  uint64_t max() const { return formatter_.max(); }
  void setFormatter(QValidator* other);
  const zvcontrols::BRNumberFormatter& formatter() const { return formatter_; }

 private:
  class Validator;
  zvcontrols::BRNumberFormatter formatter_;
  QString accepted_;  // the text before the edit being validated
  Validator* validator_;
};

}  // namespace zvcontrols
