#pragma once

#include "Fwd/Render/ShaderSharedStructures.h"

namespace Halvenmark::Platform::Effects {
class MemoryIncludeSource;
}

namespace Halvenmark::Fwd {

// The name under which effects include the shared record header.
inline constexpr const char* kShaderSharedStructuresName = "ShaderSharedStructures.h";

// Serves the headers the engine shares with its effects (the text of
// "ShaderSharedStructures.h" that the C++ code includes too) to an effect
// compilation.
void AddSharedShaderHeaders(Platform::Effects::MemoryIncludeSource& includes);

} // namespace Halvenmark::Fwd
