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
extern "C" const char* __tsan_default_suppressions() {
  return "race:QCoreApplicationPrivate::sendPostedEvents\n";
}
