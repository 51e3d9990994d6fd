// Key equivalents: named sets ("scenarios") of key combinations that run a
// local menu command instead of going to the remote desktop, one set per
// situation (a viewer window in front, a viewer in full screen, any other
// window in front). The current scenario writes its combinations into the
// menu items (and clears those of the others); the input filter asks
// performEquivalentWithCharacters() for every key press.
//
// Menus are plain KeyMenuItem trees so this stays free of any toolkit; the
// UI layer mirrors an item's keyEquivalent/modifier mask into its shortcut.
//
// Threads: main thread only.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/input_event.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/utf16_text.h"

namespace platform {
class UserDefaults;
}

namespace vncinput {

extern const char kConnectionWindowFrontmostScenario[];
extern const char kConnectionFullscreenScenario[];
extern const char kNonConnectionWindowFrontmostScenario[];

struct KeyMenuItem {
  std::string title;
  std::u16string keyEquivalent;
  uint32_t keyEquivalentModifierMask = 0;
  std::function<void()> action;
  std::vector<std::unique_ptr<KeyMenuItem>> submenu;
  // Told when the key equivalent changes (the UI layer's shortcut).
  std::function<void(const KeyMenuItem&)> changed;

  // Depth first, in order; null when no item has that title.
  KeyMenuItem* itemWithTitle(const std::string& wanted);
};

// One key combination. Only the device-independent modifier bits count:
// the low 16 bits tell left from right keys, which a menu shortcut ignores.
class KeyEquivalent {
 public:
  KeyEquivalent(std::u16string characters, uint32_t modifiers)
      : characters_(std::move(characters)), modifiers_(modifiers & kDeviceIndependentModifierFlagsMask) {}
  const std::u16string& characters() const { return characters_; }
  uint32_t modifiers() const { return modifiers_; }
  bool operator==(const KeyEquivalent& o) const { return modifiers_ == o.modifiers_ && characters_ == o.characters_; }
  bool operator<(const KeyEquivalent& o) const {
    return modifiers_ != o.modifiers_ ? modifiers_ < o.modifiers_ : characters_ < o.characters_;
  }
  // How a menu shows it, as UTF-8 ("⇧⌘A"); empty for forward delete.
  std::string userString() const;

 private:
  std::u16string characters_;
  uint32_t modifiers_;
};

class KeyEquivalentScenario {
 public:
  KeyEquivalentScenario() = default;
  // An array of {"Characters", "Modifiers", "Title"}; entries lacking
  // characters or a title are skipped. Titles are looked up in `menu`.
  KeyEquivalentScenario(const rapidjson::Value& list, KeyMenuItem* menu);
  void propertyList(rapidjson::Value* out, rapidjson::Document::AllocatorType& alloc) const;

  KeyMenuItem* menuItemForKeyEquivalent(const KeyEquivalent& key) const;
  void setEntry(KeyMenuItem* item, const KeyEquivalent& key) { mapping_[key] = item; }
  void makeActive(bool active);
  bool isActive() const { return active_; }

 private:
  std::map<KeyEquivalent, KeyMenuItem*> mapping_;
  bool active_ = false;
};

class KeyEquivalentManager : public KeyEquivalentHandler {
 public:
  // menu: the application's main menu (may be null); defaults: the
  // user-defaults store; resourcePath: the default scenarios file.
  KeyEquivalentManager(KeyMenuItem* menu, platform::UserDefaults* defaults, std::string resourcePath);

  void loadScenarios();
  bool loadScenariosFromPreferences();
  void loadScenariosFromDefaults();
  void takeScenariosFromPropertyList(const rapidjson::Value& dict);
  void makeScenariosPersistant();
  void restoreDefaults();
  void loadFromMainMenuIntoScenarioNamed(const std::string& name);

  void setCurrentScenarioToName(const std::string& name);
  const std::string& currentScenarioName() const { return currentName_; }
  size_t scenarioCount() const { return scenarios_.size(); }

  // A viewer window (full screen or not) or another window became key.
  void rfbViewDidBecomeKey(bool fullscreen);
  void otherWindowDidBecomeKey();
  // The last visible window is closing.
  void lastWindowWillClose();

  bool performEquivalentWithCharacters(const std::u16string& characters, uint32_t modifiers) override;

 private:
  void makeAllScenariosInactive();

  KeyMenuItem* menu_;
  platform::UserDefaults* defaults_;
  std::string resourcePath_;
  std::map<std::string, KeyEquivalentScenario> scenarios_;
  std::string currentName_;
  KeyEquivalentScenario* current_ = nullptr;
};

}  // namespace vncinput
