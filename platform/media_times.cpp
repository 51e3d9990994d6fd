#include "platform/media_times.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform {
namespace {

// The file the notes go to, opened once per path named.
struct NotesFile {
  std::mutex mutex;
  std::string path;
  int fd = -1;
  bool refused = false;  // the path named could not be opened (told once)
};

NotesFile& Notes() {
  static NotesFile* notes = new NotesFile();  // outlives every thread that notes
  return *notes;
}

const char* NotesPath() {
  const char* path = std::getenv(kMediaTimesVariable);
  return path != nullptr && *path != '\0' ? path : nullptr;
}

// Studio-range luma, as the video encoder's conversion makes it.
int Luma(const uint8_t* bgra) { return ((66 * bgra[2] + 129 * bgra[1] + 25 * bgra[0] + 128) >> 8) + 16; }

}  // namespace

bool MediaTimesOn() { return NotesPath() != nullptr; }

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NoteMediaTime(const char* kind, int64_t number, int64_t steady_ns, uint64_t who) {
  const char* path = NotesPath();
  if (path == nullptr || kind == nullptr) return;
  char line[160];
  const int n = std::snprintf(line, sizeof(line), "%.48s %" PRId64 " %" PRId64 " %" PRIu64 "\n", kind, number,
                              steady_ns, who);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(line)) return;
  NotesFile& notes = Notes();
  std::lock_guard<std::mutex> hold(notes.mutex);
  if (notes.path != path) {
    if (notes.fd >= 0) ::close(notes.fd);
    notes.path = path;
    notes.fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    notes.refused = notes.fd < 0;
    if (notes.refused) std::fprintf(stderr, "media times: cannot open \"%s\"; no notes are written\n", path);
  }
  if (notes.fd < 0) return;
  // One write per line: with O_APPEND a line lands whole at the end.
  if (::write(notes.fd, line, static_cast<size_t>(n)) != n && !notes.refused) {
    notes.refused = true;
    std::fprintf(stderr, "media times: cannot write to \"%s\"; later notes may be missing\n", path);
  }
}

namespace {

// The stamp read with squares `cell` pixels wide; -1 when a square is not
// clearly black or white all over.
int64_t ReadStampOfCell(const uint8_t* bgra, int stride, int cell) {
  // Each square is read along three rows inside it, kept off its edges where
  // the picture's compression and scaling blur it: every pixel read must be
  // clearly black or every one clearly white. Read with too large a square,
  // a smaller stamp's squares differ within it, or its rows meet the
  // background below the stamp.
  const int in = cell >= 4 ? 1 : 0;
  const int rows[] = {in, cell / 2, cell - 1 - in};
  int64_t number = 0;
  for (int bit = 0; bit < 16; ++bit) {
    int whites = 0, reads = 0;
    for (int y : rows)
      for (int x = bit * cell + in; x <= bit * cell + cell - 1 - in; ++x) {
        const int luma = Luma(bgra + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4);
        if (luma > 80 && luma < 170) return -1;
        whites += luma >= 170 ? 1 : 0;
        ++reads;
      }
    if (whites != 0 && whites != reads) return -1;
    if (whites != 0) number |= int64_t{1} << bit;
  }
  return number;
}

}  // namespace

int64_t ReadPictureStamp(const uint8_t* bgra, int width, int height, int stride) {
  if (bgra == nullptr || width <= 0 || height <= 0 || stride < width * 4) return -1;
  // The camera draws 8-pixel squares (2 under 64 rows); a picture sent
  // smaller than the camera made it carries them at half or a quarter of
  // that. Larger squares first: read with too large a square, a smaller
  // stamp's square holds the background too and does not read clean.
  for (int cell = height >= 64 ? 8 : 2; cell >= 2; cell /= 2) {
    if (16 * cell > width || cell > height) continue;
    const int64_t number = ReadStampOfCell(bgra, stride, cell);
    if (number >= 0) return number;
  }
  return -1;
}

}  // namespace platform
