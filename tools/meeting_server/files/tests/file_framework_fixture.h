// The framework with the file components registered, set up once per test
// suite and released after it: the file tests' fixtures derive from it and
// create their components from factory_ over sessions_. With the file
// manager, its component is registered too and the framework's logger,
// which the manager opens, is released with it.
#pragma once

#include <gtest/gtest.h>

#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace filetest {

enum class Components { kTransfer, kTransferAndManager };

template <Components kComponents>
class FileFrameworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FWAddComponentEntry(ZVDll_FileMP2);
    if constexpr (kComponents == Components::kTransferAndManager) FWAddComponentEntry(ZVDll_FileManager2);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
    ASSERT_EQ(factory_->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions_)), S_OK);
  }
  static void TearDownTestSuite() {
    if (sessions_ != nullptr) sessions_->Release();
    if (factory_ != nullptr) factory_->Release();
    filemp::CloseModuleLogger();
    if constexpr (kComponents == Components::kTransferAndManager) FWReleaseLogger();
    FWReleaseFrameWork();
    if constexpr (kComponents == Components::kTransferAndManager) FWRemoveComponentEntry(ZVDll_FileManager2);
    FWRemoveComponentEntry(ZVDll_FileMP2);
    sessions_ = nullptr;
    factory_ = nullptr;
  }

  inline static IComponentFactory* factory_ = nullptr;
  inline static ISessionManager2* sessions_ = nullptr;
};

}  // namespace filetest
