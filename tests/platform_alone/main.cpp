// The platform layer without the saver: built (not run) to show that the
// platform needs nothing of the saver to link.
#include "platform/saver_hooks.h"

int main(int argc, char** argv) { return ScreenSaverMain(argc, argv); }
