// Program entry of the screen saver; the screen-saver library layer
// (platform/window) selects the mode from the command line.
#include <cstdio>

int ScreenSaverMain(int argc, char** argv);

int main(int argc, char** argv) { return ScreenSaverMain(argc, argv); }
