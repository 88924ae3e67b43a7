/*
 * Registers the shared record header's text, linked in as a character array, so effects can
 * include it by name.
 */
#include "Fwd/Render/ShaderStructures.h"

#include "Platform/Effects/Preprocessor.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kShaderSharedStructuresSource[];
}

namespace Halvenmark::Fwd {

void AddSharedShaderHeaders(Platform::Effects::MemoryIncludeSource& includes)
{
    includes.Add(kShaderSharedStructuresName, EmbeddedEffectText::kShaderSharedStructuresSource);
}

} // namespace Halvenmark::Fwd
