#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the level-set field.
const ProceduralShapeCode kFieldShapeCode{};

} // namespace Halvenmark::Fwd
