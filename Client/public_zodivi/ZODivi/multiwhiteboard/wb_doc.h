// The shared whiteboard document: every whiteboard of the room is one
// "WBItem" of one XML document held by the room's document server, and each
// local change is one node message (insert, modify or delete) addressed by a
// path. XMLDocMsgProcessor turns local changes into node messages;
// XMLDocMsgParser applies the whole document and every received node message
// to the whiteboard set and its whiteboards.
//
// Paths: steps separated by "/", each an element name optionally followed
// by a blank and one selector key=value (further blanks before the key and
// after "=" are skipped):
//   "WBSel", "WBItem ID=%d", "WBItem ID=%d/FileList/File Guid={...}",
//   "WBItem ID=%d/Tool" (Indicator, Scroll, Action, Rotate, BkColor),
//   "WBItem ID=%d/Doc/Page Id=%d/Obj ID=%d".
// Ids are printed as signed 32-bit decimals and read back as 32 bits.
//
// Threads: the dispatcher thread only; no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_data.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_doc_msg.h"

class TiXmlElement;

namespace multiwhiteboard {

struct WBPathStep {
  std::string name;
  std::string key;    // empty without a selector
  std::string value;
};
// Splits a path; false for an empty path, an empty step or a selector
// without "=" or key.
bool ParseWBPath(const char* path, std::vector<WBPathStep>* steps);

// What the document applies to one whiteboard. OnNetAddObject takes the
// record; OnNetModifyObject only reads it.
class IWBDocWhiteboard {
 public:
  virtual ~IWBDocWhiteboard() = default;
  virtual void SetOpentMode(int32_t mode) = 0;
  virtual void SetDocType(int32_t type) = 0;
  virtual void SetName(const char* name) = 0;
  virtual WBData* GetWBData() = 0;
  virtual void OnNetOpen() = 0;
  virtual void OnNetClose() = 0;
  virtual void OnNetActive(int32_t active) = 0;
  virtual void OnNetSetCurPage(int32_t page) = 0;
  virtual void OnNetSetCurZoom(int32_t zoom) = 0;
  virtual void OnNetSetRotateAngle(int32_t angle) = 0;
  virtual void OnNetSetBkColorIndex(int32_t index) = 0;
  virtual void OnNetSetScroll(const tagPOINT& pt) = 0;
  virtual void OnNetSetIndicator(const tagPOINT& pt) = 0;
  virtual void OnNetAction(const char* name) = 0;
  virtual void OnNetAddObject(int32_t page, WBGraphicsObj* obj) = 0;
  virtual void OnNetModifyObject(int32_t page, const WBGraphicsObj* obj) = 0;
  virtual void OnNetDelObject(int32_t page, uint32_t id) = 0;
  virtual void OnNetRecvWBFile(const _GUID& guid, const char* link, uint16_t appId, uint32_t checkCode) = 0;
  virtual void OnNetRemoveWBFile(const _GUID& guid) = 0;
};

// The whiteboard set as the document sees it.
class IMultiWBContainer {
 public:
  virtual ~IMultiWBContainer() = default;
  virtual IWBDocWhiteboard* AllocWBContainer(uint32_t id) = 0;
  virtual void FreeWBContainer(IWBDocWhiteboard* wb) = 0;
  virtual IWBDocWhiteboard* GetWBContainer(uint32_t id) = 0;
  virtual void OnLoginRep(uint16_t result) = 0;
  virtual void OnBye() = 0;
  virtual void OnClearDoc() = 0;
  virtual void OnGetDocRep() = 0;
};

class XMLDocMsgProcessor {
 public:
  explicit XMLDocMsgProcessor(IXMLDocMsgWriter* writer) : m_writer(writer) {}
  IXMLDocMsgWriter* GetMsgWriter() const { return m_writer; }

  bool OnInitServerDoc(uint32_t sel);
  bool OnClearWB(const uint32_t* ids, uint32_t count);
  bool OnActiveWB(uint32_t id);
  bool OnCloseWB(uint32_t id);
  bool OnDocOpened(uint32_t id, uint8_t flag, const WBData* data);
  bool OnAddFileItem(uint32_t id, const _GUID& guid, uint32_t checkCode, uint16_t appId, const char* link);
  bool OnRemoveFile(uint32_t id, const _GUID& guid);
  bool OnAddObject(uint32_t id, int32_t page, WBGraphicsObj* obj);
  bool OnRemoveObject(uint32_t id, int32_t page, WBGraphicsObj* obj);
  bool OnModifyObject(uint32_t id, int32_t page, WBGraphicsObj* obj);
  bool OnModifyTool(uint32_t id, int32_t zoom, int32_t page);
  bool OnModifyIndicator(uint32_t id, int32_t x, int32_t y);
  bool OnModifyScroll(uint32_t id, int32_t page, const tagPOINT& pt);
  bool OnAction(uint32_t id, const char* name);
  bool OnRotateDoc(uint32_t id, int32_t angle);
  bool OnSetViewBkColor(uint32_t id, int32_t index);

  // The "WBItem" element of a whole whiteboard, as OnDocOpened sends it.
  static bool BuildWBItem(uint32_t id, const WBData* data, TiXmlElement* item);

 private:
  bool Modify(const std::string& path, const TiXmlElement& element);
  IXMLDocMsgWriter* m_writer;
};

class XMLDocMsgParser : public IXMLDocMsgParser {
 public:
  void Init(IMultiWBContainer* set) { m_set = set; }

  bool OnLoginRep(uint16_t result) override;
  bool OnBye() override;
  bool OnClearDoc() override;
  bool OnGetDocRep(const char* text, uint32_t length) override;
  bool OnInsertDocNode(uint8_t kind, uint8_t flag, char* path, char* name, char* xml) override;
  bool OnModifyDocNode(char* path, char* xml) override;
  bool OnDelDocNode(char* path) override;

 private:
  bool LoadWBItem(const TiXmlElement* item);
  bool ApplyElement(uint32_t id, const char* as, const TiXmlElement* element);
  bool ApplyFile(uint32_t id, const TiXmlElement* file);
  bool ApplySel(const TiXmlElement* sel);
  IMultiWBContainer* m_set = nullptr;
};

// Parses one element of XML text with the shape checks that keep TinyXML's
// recursion and attribute scans bounded; false for anything else.
bool ParseWBElement(const char* text, TiXmlElement* out);
// Parses a sequence of elements; stops at the first that does not parse and
// keeps those before it.
size_t ParseWBElements(const char* text, std::vector<TiXmlElement>* out);

}  // namespace multiwhiteboard
