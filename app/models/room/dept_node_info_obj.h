// One node of the department tree of the user list, filled field by field
// by the user manager adaptor from the core's DeptNodeInfo records.
//
// Threads: a value; whoever holds a copy owns it.
#pragma once

#include <cstdint>
#include <string>

namespace zvmodels {

struct DeptNodeInfoObj {
  int32_t nNodeType = 0;
  std::string strNodeID;
  std::string strNodeName;
  std::string strParentID;
  int32_t nLevel = 0;  // depth in the tree
  bool operator==(const DeptNodeInfoObj&) const = default;
};

}  // namespace zvmodels
