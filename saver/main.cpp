// Program entry of the screen saver; the screen-saver library layer
// (platform/window) selects the mode from the command line. The saver's
// hooks are registered before main runs (saver/core/platform_hooks.cpp).
#include "platform/saver_hooks.h"

int main(int argc, char** argv) { return ScreenSaverMain(argc, argv); }
