/*
 * Loads the system maths library through WDynamicLibrary and checks the loaded state, symbol
 * lookup and release, including calls made with nothing loaded and loads that fail.
 */
#include "baselib/wdynamic_library.h"

#include <gtest/gtest.h>

namespace WBASELIB {
namespace {

TEST(WDynamicLibraryTest, HoldsAndFreesOneHandle) {
  WDynamicLibrary lib;
  EXPECT_FALSE(lib.IsLoaded());
  lib.FreeLibrary();  // nothing held: nothing happens
  EXPECT_EQ(lib.GetProcAddress("cos"), nullptr);

  ASSERT_TRUE(lib.LoadLibrary("libm.so.6"));
  EXPECT_TRUE(lib.IsLoaded());
  EXPECT_NE(lib.GetProcAddress("cos"), nullptr);
  EXPECT_EQ(lib.GetProcAddress("no_such_symbol_here"), nullptr);
  lib.FreeLibrary();
  EXPECT_FALSE(lib.IsLoaded());
  lib.FreeLibrary();

  // A failed load reports false and leaves the object empty, for a missing file as for a null
  // name.
  EXPECT_FALSE(lib.LoadLibrary("/nonexistent/libnothing.so"));
  EXPECT_FALSE(lib.LoadLibrary(nullptr));
  EXPECT_FALSE(lib.IsLoaded());
}

TEST(WDynamicLibraryTest, DerivedOwnerReleasesOnDestruction) {
  // Exposes the protected handle_ to show that a derived class can reach it.
  struct Module : WDynamicLibrary {
    void* handle() const { return handle_; }
  };
  auto module = std::make_unique<Module>();
  ASSERT_TRUE(module->LoadLibrary("libm.so.6"));
  EXPECT_NE(module->handle(), nullptr);
  module.reset();  // the destructor closes it; ASan reports a leak otherwise
}

}  // namespace
}  // namespace WBASELIB
