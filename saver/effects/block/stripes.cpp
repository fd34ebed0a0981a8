// Stripes and blinds.
#include "saver/effects/effects.h"

int bOutPhase = 0;
