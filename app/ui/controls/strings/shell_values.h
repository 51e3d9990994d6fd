// What the string tables and the global helpers need to know of the running
// application but cannot ask for themselves without reaching up a layer:
// the language the application has chosen, the client configuration, the
// kind of login and whether this is a test build. The shell fills it once
// at start-up, before the first window opens:
//
//   zvcontrols::ShellValues values;
//   values.appLanguageCode = [] {
//     return ConfDataContainerAdaptor::getInstance()->str_appLanCodeString;
//   };
//   values.readClientConfig = [] {
//     zvmodels::ClientConfigObj config;
//     if (auto adaptor = ConfDataContainerAdaptor::getInstance()->config()) adaptor->ReadClientConfig(&config);
//     return config;
//   };
//   values.isPublicLoginType = [] { return loginFront.isPublicLoginType(); };
//   zvcontrols::SetShellValues(std::move(values));
//
// (The adaptors sit below the controls but the controls do not reach into
// them: the windows' toolkit stays free of the core, and tests give values
// of their own.)
//
// An unset function reads as "nothing known": no chosen language, the
// default client configuration (standard edition, no version), a private
// login. isDevelopment unset means the build's own flag
// (ZORVEX_DEVELOPMENT_BUILD at configure time).
//
// Threads: set on the main thread before use; read on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/models/params/config_objs.h"

namespace zvcontrols {

struct ShellValues {
  std::function<std::string()> appLanguageCode;  // "" when none is chosen yet
  std::function<zvmodels::ClientConfigObj()> readClientConfig;
  std::function<bool()> isPublicLoginType;
  std::optional<bool> isDevelopment;
};

void SetShellValues(ShellValues values);
const ShellValues& GetShellValues();

}  // namespace zvcontrols
