// The particle systems' update effect, one for every system. It carries the
// shared records and helpers; the simulation step's passes join it with the
// simulation. The buffer set clears its buffers through the device layer,
// so nothing here runs yet.

#include "ParticleShaderStructures.h"
