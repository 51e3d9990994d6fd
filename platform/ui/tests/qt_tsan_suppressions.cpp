// Linked into every test program that runs Qt or GLib's D-Bus threads.
// Qt, GLib (with GIO and libsecret), D-Bus, Mesa and fontconfig are not built with the thread
// sanitizer (fontconfig's locks are made on first use, by whichever of the
// threads drawing text gets there first): their
// own threads (the D-Bus connection, the GL driver's workers) and the X
// display lock synchronise in ways it cannot see. Our code's races are still reported.
//
// The sanitizer follows each file descriptor from its opening to its close,
// and reports a close or a new socket racing with an earlier use of the
// same number. But with the calls of Qt and GLib ignored (called_from_lib),
// their opens and closes go unseen: a number they closed and the kernel
// then gave to another thread still looks, to the sanitizer, like the old
// descriptor in use ("previous write" with no stack). Seen in these
// programs as a close of a file we had just made (the settings writer) and
// as a new datagram socket (the network probe); the programs without Qt
// keep the check.
extern "C" const char* __tsan_default_suppressions() {
  // (GCC's runtime names its interceptors as the calls, clang's older ones
  // with a prefix.)
  return "race:^close$\n"
         "race:^socket$\n"
         "race:^__interceptor_close$\n"
         "race:^__interceptor_socket$\n"
         "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6DBus.so.6\n"
         "called_from_lib:libQt6XcbQpa.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libdbus-1.so.3\n"
         "called_from_lib:swrast_dri.so\n"
         "called_from_lib:libGLX_mesa.so.0\n"
         "race:libQt6Core.so.6\n"
         "race:libQt6Gui.so.6\n"
         "race:libQt6DBus.so.6\n"
         "race:libglib-2.0.so.0\n"
         "race:libgio-2.0.so.0\n"
         "race:libgobject-2.0.so.0\n"
         "race:libsecret-1.so.0\n"
         "race:swrast_dri.so\n"
         "race:libGLX_mesa.so.0\n"
         "deadlock:libX11.so.6\n"
         "deadlock:libGLX.so.0\n"
         "deadlock:libGLX_mesa.so.0\n"
         "deadlock:swrast_dri.so\n"
         "mutex:libqxcb-glx-integration.so\n"
         "mutex:libQt6Gui.so.6\n"
         "mutex:libQt6Core.so.6\n"
         "mutex:swrast_dri.so\n"
         "mutex:libGLX_mesa.so.0\n"
         "mutex:libxcb.so.1\n"
         "mutex:libX11.so.6\n"
         "deadlock:libxcb.so.1\n"
         "race:libxcb.so.1\n"
         "race:libX11.so.6\n"
         "called_from_lib:libfontconfig.so.1\n"
         "race:libfontconfig.so.1\n";
}
