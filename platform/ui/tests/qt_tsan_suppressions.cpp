// Linked into every test program that runs Qt or GLib's D-Bus threads.
// Qt, GLib (with GIO and libsecret), D-Bus, Mesa and fontconfig are not built with the thread
// sanitizer (fontconfig's locks are made on first use, by whichever of the
// threads drawing text gets there first): their
// own threads (the D-Bus connection, the GL driver's workers) and the X
// display lock synchronise in ways it cannot see. Our code's races are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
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
