#include "tools/meeting_server/demo_data.h"

#include <tinyxml.h>

#include <cstdlib>

namespace {

std::string Attr(const TiXmlElement* e, const char* name, const char* fallback = "") {
  const char* value = e->Attribute(name);
  return value ? value : fallback;
}

bool Number(const TiXmlElement* e, const char* name, uint32_t* out, bool required) {
  const char* value = e->Attribute(name);
  if (!value) return !required;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(value, &end, 10);
  if (end == value || *end != '\0' || parsed > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

const DemoUser* DemoData::FindUser(const std::string& name) const {
  for (const DemoUser& user : users)
    if (user.name == name) return &user;
  return nullptr;
}

const DemoRoom* DemoData::FindRoom(uint32_t id) const {
  for (const DemoRoom& room : rooms)
    if (room.id == id) return &room;
  return nullptr;
}

bool LoadDemoData(const std::string& path, DemoData* data, std::string* error) {
  TiXmlDocument doc;
  if (!doc.LoadFile(path.c_str())) {
    *error = path + ": " + (doc.ErrorDesc() ? doc.ErrorDesc() : "cannot be read");
    return false;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root || std::string(root->Value()) != "meeting") {
    *error = path + ": the root element is not \"meeting\"";
    return false;
  }
  DemoData loaded;
  if (const TiXmlElement* platform = root->FirstChildElement("platform")) {
    loaded.platform_type = Attr(platform, "type");
    loaded.config_center = Attr(platform, "configcenter");
    for (const TiXmlElement* r = platform->FirstChildElement("resolve"); r; r = r->NextSiblingElement("resolve")) {
      uint32_t type = 0;
      if (!Number(r, "type", &type, true)) {
        *error = path + ": a resolve entry without a numeric type";
        return false;
      }
      loaded.resolves.push_back({static_cast<int>(type), Attr(r, "addr")});
    }
  }
  if (const TiXmlElement* front = root->FirstChildElement("front")) loaded.front_node = Attr(front, "node", "front-node");
  for (const TiXmlElement* u = root->FirstChildElement("user"); u; u = u->NextSiblingElement("user")) {
    DemoUser user;
    user.name = Attr(u, "name");
    user.password = Attr(u, "password");
    user.nick = Attr(u, "nick", user.name.c_str());
    if (user.name.empty() || !u->Attribute("password") || !Number(u, "id", &user.id, true) || user.id == 0) {
      *error = path + ": a user needs a name, a password and a non-zero id";
      return false;
    }
    loaded.users.push_back(user);
  }
  for (const TiXmlElement* r = root->FirstChildElement("room"); r; r = r->NextSiblingElement("room")) {
    DemoRoom room;
    uint32_t app = 11;
    if (!Number(r, "id", &room.id, true) || room.id == 0 || !Number(r, "app", &app, false) || app > 0xFFFF ||
        !Number(r, "max", &room.max_users, false) || !Number(r, "chair", &room.chair, false)) {
      *error = path + ": a room needs a non-zero id and numeric app, max and chair";
      return false;
    }
    room.app = static_cast<uint16_t>(app);
    room.name = Attr(r, "name");
    room.node = Attr(r, "node", "room-node");
    room.server_node = Attr(r, "srvnode", "room-srv");
    room.password = Attr(r, "password");
    const std::string speak = Attr(r, "speak");
    const std::string record = Attr(r, "record", "0");
    if ((!speak.empty() && speak != "free") || (record != "0" && record != "1")) {
      *error = path + ": room " + std::to_string(room.id) + ": speak is \"free\" or absent, record 0 or 1";
      return false;
    }
    room.free_speech = speak == "free";
    room.record = record == "1";
    loaded.rooms.push_back(room);
  }
  for (const TiXmlElement* s = root->FirstChildElement("server"); s; s = s->NextSiblingElement("server")) {
    loaded.servers.push_back({Attr(s, "addr"), Attr(s, "name")});
  }
  *data = std::move(loaded);
  return true;
}
