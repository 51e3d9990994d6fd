// Linked into the driver only in ThreadSanitizer builds (see CMakeLists.txt).
// With --show the driver opens Qt windows, and Qt starts its D-Bus
// connection thread ("QDBusConnection"). That thread hands events to the
// main thread through Qt's posted-event queue and frees them in
// QCoreApplicationPrivate::sendPostedEvents; Qt is not built with the
// sanitizer, so the queue's own locking is unseen and the free of an event
// the main thread allocated inside Qt reads as a race. Both accesses are
// Qt's own, with no frame of ours. The pattern is narrow: only a report
// whose access is made by sendPostedEvents itself matches, so our handlers
// (instrumented, on top of it) are still checked.
//
// Its windows draw through Mesa's software rasteriser, whose own worker
// threads ("llvmpipe-N") share the rasteriser's state with the drawing
// thread under Mesa's locks, equally unseen: reports with a frame inside
// swrast_dri.so are Mesa's.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QCoreApplicationPrivate::sendPostedEvents\n"
         "race:swrast_dri.so\n";
}
