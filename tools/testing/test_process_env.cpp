// Every test program gets a home of its own before main() runs: HOME, the
// XDG folders, the data folder and TMPDIR all point into one fresh folder,
// removed again when the program exits. What the libraries under test and
// the servers a test starts write there (PulseAudio's cookie and runtime
// folder, Mesa's and Qt's shader caches, Qt's runtime folder, recordings in
// Documents, the user-defaults file) then never reaches the user's home or
// a shared /tmp, and two test programs running side by side never share a
// configuration file.
//
// The folder is made below $ZORVEX_TEST_ROOT when the test command set it
// (the run's own temporary folder, removed with the run however it ends,
// so a program killed by its time limit leaves nothing behind either), else
// below $TMPDIR or /tmp. Children the tests start inherit the environment
// (a test program started by another, such as a death test's child, keeps
// its parent's folder); only the process that made the folder removes it.
#include <errno.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Plain storage: a std::string's destructor, registered after our exit
// handler, would run before it.
char g_folder[PATH_MAX];
pid_t g_owner = 0;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void RemoveFolder() {
  if (g_folder[0] == '\0' || getpid() != g_owner) return;
  nftw(g_folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool MakeFolder(const std::string& path, mode_t mode) { return mkdir(path.c_str(), mode) == 0 || errno == EEXIST; }

// Set in the environment once a folder is made, so that test programs
// started by a test program keep their parent's.
constexpr const char* kMarker = "ZORVEX_TEST_PROCESS_HOME";

// Runs before the default-priority static initialisers of every file, so
// before GoogleTest's main() and before any test's globals read the
// environment.
__attribute__((constructor(101))) void SetUpTestProcessEnv() {
  if (getenv(kMarker) != nullptr) return;
  const char* root = getenv("ZORVEX_TEST_ROOT");
  if (root == nullptr || *root == '\0') root = getenv("TMPDIR");
  if (root == nullptr || *root == '\0') root = "/tmp";
  std::string pattern = std::string(root) + "/zorvex-test.XXXXXX";
  if (pattern.size() >= sizeof g_folder) return;
  if (mkdtemp(pattern.data()) == nullptr) {
    fprintf(stderr, "test environment: cannot make a folder below %s; using the caller's HOME\n", root);
    return;
  }
  memcpy(g_folder, pattern.c_str(), pattern.size() + 1);
  // Open to others as /tmp is: servers that tests start may drop root for
  // their own user (squid runs as "proxy") and must reach their folders.
  chmod(g_folder, 0755);
  g_owner = getpid();
  atexit(RemoveFolder);
  struct Folder {
    const char* variable;
    const char* name;
    mode_t mode;
  };
  // XDG_RUNTIME_DIR must be private to its user, or libraries refuse it;
  // TMPDIR is shared like /tmp (the umask would narrow these at mkdir).
  static constexpr Folder kFolders[] = {
      {"HOME", "home", 0755},
      {"XDG_RUNTIME_DIR", "runtime", 0700},
      {"XDG_CACHE_HOME", "cache", 0755},
      {"XDG_CONFIG_HOME", "config", 0755},
      {"XDG_DATA_HOME", "share", 0755},
      {"ZORVEX_DATA_DIR", "data", 0755},
      {"TMPDIR", "tmp", 01777},
  };
  for (const Folder& f : kFolders) {
    const std::string path = std::string(g_folder) + "/" + f.name;
    if (!MakeFolder(path, f.mode) || chmod(path.c_str(), f.mode) != 0) {
      fprintf(stderr, "test environment: cannot make %s\n", path.c_str());
      continue;
    }
    setenv(f.variable, path.c_str(), 1);
  }
  setenv(kMarker, g_folder, 1);
}

}  // namespace
