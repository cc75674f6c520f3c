#pragma once

// What the program's windows give a screen reader and a keyboard user beyond Qt's defaults.

namespace zevra {

// Installs, once per application: accessible objects for the item views and tab bars that tell
// the truth about the focus, the focus frame in the highlight colour, and Shift+F10 as the key
// that opens a context menu. Needs a QApplication.
void InstallAccessibilitySupport();

} // namespace zevra
