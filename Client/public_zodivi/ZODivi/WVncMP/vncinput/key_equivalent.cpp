/*
 * Keeps named sets of keyboard shortcuts for a menu tree and switches between them as windows gain
 * focus. A scenario maps key combinations to menu items; the manager loads scenarios from the user
 * defaults or else from a resource file, and puts the shortcuts of the current one on the items.
 * Key presses are looked up in the current scenario alone. Scenarios hold plain pointers into the
 * menu, so the items must outlive them, and current_ points into scenarios_, so it has to be reset
 * or renewed whenever that container is cleared.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/key_equivalent.h"

#include <fstream>
#include <sstream>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/pref_controller.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "platform/user_defaults.h"

namespace vncinput {

using vncmp::VncMPLog;

const char kConnectionWindowFrontmostScenario[] = "ConnectionWindowFrontmostScenario";
const char kConnectionFullscreenScenario[] = "ConnectionFullscreenScenario";
const char kNonConnectionWindowFrontmostScenario[] = "NonConnectionWindowFrontmostScenario";

namespace {

const char kCharactersKey[] = "Characters";
const char kModifiersKey[] = "Modifiers";
const char kTitleKey[] = "Title";

// Writes the combination to the item, or blanks it, and then tells the item's observer, if there
// is one, after both fields are set.
void Activate(KeyMenuItem* item, const KeyEquivalent& key, bool active) {
  if (!item) return;  // its title named no menu item
  item->keyEquivalent = active ? key.characters() : std::u16string();
  item->keyEquivalentModifierMask = active ? key.modifiers() : 0;
  if (item->changed) item->changed(*item);
}

void CollectFromMenu(KeyMenuItem* menu, KeyEquivalentScenario* scenario) {
  for (auto& item : menu->submenu) {
    if (!item->keyEquivalent.empty()) {
      scenario->setEntry(item.get(), KeyEquivalent(item->keyEquivalent, item->keyEquivalentModifierMask));
    }
    // Outside the test above, so a submenu is searched even when the item that opens it has no
    // shortcut.
    CollectFromMenu(item.get(), scenario);
  }
}

}  // namespace

// Searches depth first and returns the first match, so with equal titles the earlier branch wins.
// The item's own title is not compared, only those below it.
KeyMenuItem* KeyMenuItem::itemWithTitle(const std::string& wanted) {
  for (auto& item : submenu) {
    if (item->title == wanted) return item.get();
    if (KeyMenuItem* found = item->itemWithTitle(wanted)) return found;
  }
  return nullptr;
}

// Builds the text shown for a shortcut, with the modifiers in the order Shift, Control, Option,
// Command. A capital letter implies Shift: "W" with Command shows the Shift and Command signs and
// W, while "w" with Command shows only the Command sign and W.
std::string KeyEquivalent::userString() const {
  if (characters_.empty()) return "";
  std::string out;
  bool upper = false;
  for (char16_t c : characters_) upper |= (c >= u'A' && c <= u'Z');
  if (upper || (modifiers_ & kShiftKeyMask)) out += "\u21E7";
  if (modifiers_ & kControlKeyMask) out += "\u2303";
  if (modifiers_ & kAlternateKeyMask) out += "\u2325";
  if (modifiers_ & kCommandKeyMask) out += "\u2318";
  for (char16_t c : characters_) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    switch (c) {
      case 3: out += "\u2305"; break;
      case 8: out += "\u232B"; break;
      case 9: out += "\u21E5"; break;
      case 13: out += "\u21A9"; break;
      case 27: out += "\u238B"; break;
      case 32: out += "\u2423"; break;
      case 127: out += "\u2326"; break;
      case 0xF700: out += "\u2191"; break;
      case 0xF701: out += "\u2193"; break;
      case 0xF702: out += "\u2190"; break;
      case 0xF703: out += "\u2192"; break;
      case 0xF729: out += "\u2196"; break;
      case 0xF72B: out += "\u2198"; break;
      case 0xF72C: out += "\u21DE"; break;
      case 0xF72D: out += "\u21DF"; break;
      // Returns from the whole method, so modifier signs already collected are thrown away too.
      case 0xF728: return "";  // forward delete is never shown
      default:
        // Function keys are consecutive: 0xF704 gives F1, 0xF70F gives 11 + 1 = F12, and 0xF712,
        // the last one accepted, gives F15.
        if (c >= 0xF704 && c <= 0xF712) {
          out += "F" + std::to_string(c - 0xF704 + 1);
        } else {
          out += Utf8FromUtf16(std::u16string(1, c));
        }
    }
  }
  return out;
}

// Reads a stored list leniently. An entry without text for both characters and title is skipped,
// and a missing or unsuitable modifier value counts as 0. Titles are resolved to items here, once,
// so the menu must already be built. If two entries have the same combination, the later one wins.
KeyEquivalentScenario::KeyEquivalentScenario(const rapidjson::Value& list, KeyMenuItem* menu) {
  if (!list.IsArray()) return;
  for (const rapidjson::Value& entry : list.GetArray()) {
    if (!entry.IsObject()) continue;
    auto chars = entry.FindMember(kCharactersKey);
    auto title = entry.FindMember(kTitleKey);
    if (chars == entry.MemberEnd() || !chars->value.IsString() || title == entry.MemberEnd() ||
        !title->value.IsString()) {
      continue;
    }
    auto mods = entry.FindMember(kModifiersKey);
    uint32_t modifiers = (mods != entry.MemberEnd() && mods->value.IsUint()) ? mods->value.GetUint() : 0;
    KeyMenuItem* item = menu ? menu->itemWithTitle(title->value.GetString()) : nullptr;
    mapping_[KeyEquivalent(Utf16FromUtf8(chars->value.GetString()), modifiers)] = item;
  }
}

void KeyEquivalentScenario::propertyList(rapidjson::Value* out, rapidjson::Document::AllocatorType& a) const {
  out->SetArray();
  for (const auto& [key, item] : mapping_) {
    rapidjson::Value entry(rapidjson::kObjectType);
    std::string chars = Utf8FromUtf16(key.characters());
    // Passing the allocator copies the text into the document, which is needed because chars ends
    // with each turn of the loop.
    entry.AddMember(rapidjson::Value(kCharactersKey, a), rapidjson::Value(chars.c_str(), a), a);
    entry.AddMember(rapidjson::Value(kModifiersKey, a), rapidjson::Value(key.modifiers()), a);
    // An entry whose item was not found keeps no title and is dropped at
    // the next read.
    if (item) entry.AddMember(rapidjson::Value(kTitleKey, a), rapidjson::Value(item->title.c_str(), a), a);
    out->PushBack(entry, a);
  }
}

// Null means either an unknown combination or a known one whose title matched no item; the caller
// treats both alike.
KeyMenuItem* KeyEquivalentScenario::menuItemForKeyEquivalent(const KeyEquivalent& key) const {
  auto it = mapping_.find(key);
  return it == mapping_.end() ? nullptr : it->second;
}

void KeyEquivalentScenario::makeActive(bool active) {
  // Asking for the state it already has does nothing, so inactive scenarios do not blank items
  // that another scenario has set.
  if (active == active_) return;
  active_ = active;
  for (const auto& [key, item] : mapping_) Activate(item, key, active);
}

KeyEquivalentManager::KeyEquivalentManager(KeyMenuItem* menu, platform::UserDefaults* defaults,
                                           std::string resourcePath)
    : menu_(menu), defaults_(defaults), resourcePath_(std::move(resourcePath)) {}

void KeyEquivalentManager::loadScenarios() {
  // The second test is needed because loading from preferences reports true for any stored value,
  // even one that held no scenario.
  if (!loadScenariosFromPreferences() || scenarios_.empty()) loadScenariosFromDefaults();
}

bool KeyEquivalentManager::loadScenariosFromPreferences() {
  if (!defaults_) return false;
  const rapidjson::Value* stored = defaults_->ObjectForKey(kKeyEquivalentScenariosKey);
  if (!stored) return false;
  takeScenariosFromPropertyList(*stored);
  return true;
}

void KeyEquivalentManager::loadScenariosFromDefaults() {
  std::ifstream in(resourcePath_, std::ios::binary);
  // A resource file that cannot be opened is passed over silently, while one that does not parse
  // to an object is logged. In both cases the scenarios stay as they were.
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse(text.str().c_str());
  if (doc.HasParseError() || !doc.IsObject()) {
    VncMPLog("Key equivalents: %s is not a scenario dictionary", resourcePath_.c_str());
    return;
  }
  takeScenariosFromPropertyList(doc);
}

void KeyEquivalentManager::takeScenariosFromPropertyList(const rapidjson::Value& dict) {
  if (!dict.IsObject()) return;
  for (auto it = dict.MemberBegin(); it != dict.MemberEnd(); ++it) {
    std::string name = it->name.GetString();
    bool was_current = current_ && name == currentName_;
    // The old shortcuts must come off the menu before the scenario is overwritten, because only
    // its mapping knows which items carry them. The new one is then put in force, so a reload
    // keeps the current scenario working.
    if (was_current) current_->makeActive(false);
    scenarios_[name] = KeyEquivalentScenario(it->value, menu_);
    if (was_current) {
      current_ = &scenarios_[name];
      current_->makeActive(true);
    }
  }
}

void KeyEquivalentManager::makeScenariosPersistant() {
  if (!defaults_) return;
  rapidjson::Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  for (const auto& [name, scenario] : scenarios_) {
    rapidjson::Value list;
    scenario.propertyList(&list, a);
    doc.AddMember(rapidjson::Value(name.c_str(), a), list, a);
  }
  defaults_->SetObject(kKeyEquivalentScenariosKey, doc);
  defaults_->Synchronize();
}

// The stored value is removed first, so that loadScenarios falls through to the resource file.
// Shortcuts come off the menu before the scenarios are cleared, and current_ is reset because it
// points into them.
void KeyEquivalentManager::restoreDefaults() {
  if (defaults_) {
    defaults_->RemoveObject(kKeyEquivalentScenariosKey);
    defaults_->Synchronize();
  }
  makeAllScenariosInactive();
  scenarios_.clear();
  current_ = nullptr;
  loadScenarios();
  // The name is emptied before it is selected again; otherwise setCurrentScenarioToName would see
  // the same name and return without activating the reloaded scenario.
  std::string name = std::exchange(currentName_, std::string());
  if (!name.empty()) setCurrentScenarioToName(name);
}

void KeyEquivalentManager::loadFromMainMenuIntoScenarioNamed(const std::string& name) {
  KeyEquivalentScenario scenario;
  if (menu_) CollectFromMenu(menu_, &scenario);
  if (current_ && name == currentName_) current_ = nullptr;
  scenarios_[name] = std::move(scenario);
}

void KeyEquivalentManager::makeAllScenariosInactive() {
  for (auto& [name, scenario] : scenarios_) scenario.makeActive(false);
}

// An unknown name is still remembered but leaves no scenario current, so no shortcut is active.
void KeyEquivalentManager::setCurrentScenarioToName(const std::string& name) {
  if (name == currentName_ && !name.empty()) return;
  auto it = scenarios_.find(name);
  current_ = it == scenarios_.end() ? nullptr : &it->second;
  // Everything is switched off before the new scenario is switched on. Two scenarios may name the
  // same item, and the reverse order would blank the shortcut just set on it.
  makeAllScenariosInactive();
  if (current_) current_->makeActive(true);
  currentName_ = name;
}

void KeyEquivalentManager::rfbViewDidBecomeKey(bool fullscreen) {
  setCurrentScenarioToName(fullscreen ? kConnectionFullscreenScenario : kConnectionWindowFrontmostScenario);
}

void KeyEquivalentManager::otherWindowDidBecomeKey() { setCurrentScenarioToName(kNonConnectionWindowFrontmostScenario); }

void KeyEquivalentManager::lastWindowWillClose() { setCurrentScenarioToName(kNonConnectionWindowFrontmostScenario); }

bool KeyEquivalentManager::performEquivalentWithCharacters(const std::u16string& characters, uint32_t modifiers) {
  // With no current scenario the key is not claimed and remains for the caller to handle.
  if (!current_) return false;
  // The event's flags carry device-dependent low bits (which Shift key, for
  // one); a stored combination never does.
  KeyMenuItem* item = current_->menuItemForKeyEquivalent(KeyEquivalent(characters, modifiers));
  if (!item) return false;
  if (item->action) item->action();
  return true;
}

}  // namespace vncinput
