// Techniques of this effect are added by the stage that uses them; the
// deferred renderer skips every technique it does not find.
#include "DeferredLightingFunctions.h"
