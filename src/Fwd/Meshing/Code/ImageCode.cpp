#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the height image and the texture map.
const ProceduralShapeCode kHeightMapShapeCode{};
const ProceduralShapeCode kTextureMapShapeCode{};

} // namespace Halvenmark::Fwd
