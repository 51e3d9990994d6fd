// Moments of the media for measuring from outside the program: when the
// synthetic camera made a picture, when a video tile painted it, when the
// file sound devices started their clocks. A benchmark that runs two programs
// on one machine meets these notes on one clock (the steady clock) and tells
// how long a picture took from the camera to the other program's screen.
//
// Inert unless the environment variable ZORVEX_TEST_MEDIA_TIMES names a
// file: then every note appends one line "KIND NUMBER NS WHO" to it (NS the
// steady clock in nanoseconds, WHO a user id or 0), written with a single
// write so that lines from several threads never interleave. Without the
// variable a note costs one environment look-up and writes nothing; callers
// that would compute something only for the note ask MediaTimesOn() first.
// A file that cannot be opened is told once on stderr and the notes are
// dropped.
//
// The synthetic camera stamps each picture's number into the picture's top
// left corner; ReadPictureStamp reads it back from a picture as drawn, so the
// painting side can note which picture it painted.
//
// Threads: any thread.
#pragma once

#include <cstdint>

namespace platform {

// The environment variable that names the notes' file.
inline constexpr const char* kMediaTimesVariable = "ZORVEX_TEST_MEDIA_TIMES";

// Whether notes are being written (the variable is set and not empty).
bool MediaTimesOn();
// Appends "KIND NUMBER NS WHO" when notes are on; nothing otherwise. `kind`
// is one word.
void NoteMediaTime(const char* kind, int64_t number, int64_t steady_ns, uint64_t who = 0);
// The steady clock now, in nanoseconds (the clock the notes are on).
int64_t SteadyNowNs();

// The picture number the synthetic camera stamped into a 32-bit picture
// (bytes blue, green, red, alpha; rows top first, `stride` bytes apart): 16
// squares along the top row, black for 0 and white for 1, lowest bit first,
// 8 pixels wide (2 in pictures under 64 rows), or 4 or 2 where the picture
// was sent at half or a quarter of the camera's size. -1 when no such row
// of clean black or white squares is there. A picture with a dark top-left
// corner and no stamp reads as 0.
int64_t ReadPictureStamp(const uint8_t* bgra, int width, int height, int stride);

}  // namespace platform
