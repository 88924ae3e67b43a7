#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the fractal and cellular noise solids.
const ProceduralShapeCode kFractalShapeCode{};
const ProceduralShapeCode kCellsShapeCode{};

} // namespace Halvenmark::Fwd
