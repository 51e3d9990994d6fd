// The users, rooms and platform settings the loopback meeting service
// answers from, read from a small XML file at start (demo.xml).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DemoUser {
  std::string name;
  std::string password;
  std::string nick;
  uint32_t id = 0;
};

struct DemoRoom {
  uint32_t id = 0;
  std::string name;
  uint16_t app = 11;
  uint32_t max_users = 0;
  std::string node;
  std::string server_node;
  std::string password;  // empty: none
  uint32_t chair = 0;    // user id of the chair, 0: none
  // speak="free": an application to speak is granted at once (nobody in
  // such a room has to hand the floor out).
  bool free_speech = false;
  // record="1": attendees may record (the room info's EnableRecord).
  bool record = false;
};

struct DemoResolve {
  int type = 0;
  std::string addresses;  // comma-separated
};

struct DemoServer {
  std::string addr;
  std::string name;
};

struct DemoData {
  std::string platform_type;
  std::string config_center;
  std::vector<DemoResolve> resolves;
  std::string front_node = "front-node";
  std::vector<DemoUser> users;
  std::vector<DemoRoom> rooms;
  std::vector<DemoServer> servers;

  const DemoUser* FindUser(const std::string& name) const;
  const DemoRoom* FindRoom(uint32_t id) const;
};

// Reads the file; false with a reason in `error` when it cannot be read or
// is not a demo file (root "meeting", users with a name, a password and a
// non-zero id, rooms with a non-zero id).
bool LoadDemoData(const std::string& path, DemoData* data, std::string* error);
