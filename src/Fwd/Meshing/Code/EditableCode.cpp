#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the editable code node.
const ProceduralShapeCode kEditableShapeCode{};

} // namespace Halvenmark::Fwd
