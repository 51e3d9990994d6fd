// The tab strip as widgets: ZVWidgetButtonArrayBar lays out items
// (ZVWidgetButtonArrayItem subclasses that draw their own title, background
// and close control) by the rules of ButtonArrayStrip, and reports to its
// owner through ZVWidghtButtonArrayBarDelegate, which may refuse a change
// of selection or a close. The strip itself draws nothing but a focus ring
// around the selected item while it has the keyboard focus; Left and Right
// then step the selection as clicks would.
//
// Item subclasses report clicks with delegate_Item()->onItemClicked(this)
// and closes with onItemClosed(this). A removed item stays a hidden child
// of the strip until the strip goes. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

#include "app/ui/controls/button_array_strip.h"

namespace zvcontrols {

class ZVWidgetButtonArrayItem;

// Implemented by the strip, called by items.
class ZVWidghtButtonArrayItemDelegate {
 public:
  virtual ~ZVWidghtButtonArrayItemDelegate() = default;
  virtual bool onItemClicked(ZVWidgetButtonArrayItem* item) = 0;
  virtual bool onItemClosed(ZVWidgetButtonArrayItem* item) = 0;
};

// Implemented by the strip's owner.
class ZVWidghtButtonArrayBarDelegate {
 public:
  virtual ~ZVWidghtButtonArrayBarDelegate() = default;
  // Before a click changes the selection; false refuses.
  virtual bool onTabItemWillChanged(ZVWidgetButtonArrayItem* item) = 0;
  // After every change of selection; `old_id` is 0 when there was none.
  virtual void onTabItemDidChanged(int64_t new_id, int64_t old_id) = 0;
  // Before the user closes an item; false refuses.
  virtual bool onTabItemWillClosed(ZVWidgetButtonArrayItem* item) = 0;
  virtual void onTabItemDidClosed(int64_t item_id) = 0;
};

class ZVWidgetButtonArrayBar;

class ZVWidgetButtonArrayItem : public QWidget {
  Q_OBJECT

 public:
  explicit ZVWidgetButtonArrayItem(QWidget* parent = nullptr);

  bool isAllwaysShow() const { return allways_show_; }
  void setIsAllwaysShow(bool value);
  int64_t itemID() const { return item_id_; }
  int64_t userData() const { return user_data_; }
  void setUserData(int64_t value);
  int64_t dataType() const { return data_type_; }
  void setDataType(int64_t value);
  bool enable() const { return enable_; }
  // Stored only; subclasses test it before reacting to clicks.
  virtual void setEnable(bool value) { enable_ = value; }
  ZVWidghtButtonArrayItemDelegate* delegate_Item() const;

  // Hooks for subclasses, empty here.
  virtual void onNormalState() {}
  virtual void onChangedState() {}
  virtual void customOperate(int64_t code) {}

 private:
  friend class ZVWidgetButtonArrayBar;
  bool allways_show_ = false;
  int64_t item_id_ = 0;
  int64_t user_data_ = 0;
  int64_t data_type_ = 0;
  bool enable_ = true;
  QPointer<ZVWidgetButtonArrayBar> bar_;
};

class ZVWidgetButtonArrayBar : public QWidget,
                               public ZVWidghtButtonArrayItemDelegate,
                               private ButtonArrayStrip::Listener {
  Q_OBJECT

 public:
  explicit ZVWidgetButtonArrayBar(QWidget* parent = nullptr);
  ~ZVWidgetButtonArrayBar() override;

  void setDelegate_TabBar(ZVWidghtButtonArrayBarDelegate* delegate) { delegate_ = delegate; }

  // Appends `item` (taking it as a child, at its current width); false
  // when it is in the strip already or null.
  bool addButtonItem(ZVWidgetButtonArrayItem* item);
  void removeButtonItemByID(int64_t item_id);
  void removeButtonItemByUserData(int64_t user_data);
  bool changeButtonItem(ZVWidgetButtonArrayItem* item);
  bool changeButtonItemByID(int64_t item_id);
  bool changeButtonItemByUserData(int64_t user_data);
  ZVWidgetButtonArrayItem* canChangeLeft() const;
  ZVWidgetButtonArrayItem* canChangeRight() const;
  bool changeLeftItem();
  bool changeRightItem();
  ZVWidgetButtonArrayItem* getSelectItem() const;
  ZVWidgetButtonArrayItem* getLastItem() const;
  int64_t getItemsCount() const { return static_cast<int64_t>(strip_.Count()); }
  // INT64_MAX when nothing (in the list) is selected.
  int64_t selectIndex() const;
  int64_t selectedItemType() const { return strip_.SelectedType(); }
  ZVWidgetButtonArrayItem* findItemByUserData(int64_t user_data) const;
  void setEnable(bool enable);
  void loopOperateItems(int64_t code);
  uint8_t getTabAreaDataBlockListAndSelectItemPos(std::vector<TabDataBlock>& blocks) const {
    return strip_.DataBlocks(blocks);
  }
  uint64_t getAllItemWidht() const { return strip_.AllItemWidth(); }
  int64_t getAllShowingItemWidth() const { return strip_.AllShowingItemWidth(); }
  void reloadLayout(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t space);
  // An item's new width (its title changed); the strip lays out again.
  void setItemWidth(ZVWidgetButtonArrayItem* item, int width);

  bool onItemClicked(ZVWidgetButtonArrayItem* item) override;
  bool onItemClosed(ZVWidgetButtonArrayItem* item) override;

  const ButtonArrayStrip& strip() const { return strip_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class ZVWidgetButtonArrayItem;
  class FocusRing;

  bool WillChange(int item_id) override;
  void DidChange(int new_id, int old_id) override;
  bool WillClose(int item_id) override;
  void DidClose(int item_id) override;
  void SelectionLook(int lost_id, int gained_id) override;

  ZVWidgetButtonArrayItem* ItemById(int64_t id) const;
  void Measure();
  // Item geometry and visibility from the strip's slots.
  void Sync();

  ButtonArrayStrip strip_;
  ZVWidghtButtonArrayBarDelegate* delegate_ = nullptr;
  std::map<int, QPointer<ZVWidgetButtonArrayItem>> items_;
  FocusRing* focus_ring_ = nullptr;
};

}  // namespace zvcontrols
