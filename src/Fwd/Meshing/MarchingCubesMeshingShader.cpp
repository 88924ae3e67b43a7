/*
 * Supplies the effect text of the meshing root and the shared template effect built from it.
 * TakeShared gets its text through SourceText, so callers of either work from the same source.
 */
#include "Fwd/Meshing/MarchingCubesMeshingShader.h"

#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMarchingCubesMeshingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd::MarchingCubesMeshingShader {

const char* SourceText()
{
    return EmbeddedEffectText::kMarchingCubesMeshingShaderSource;
}

D3D11::SharedRef<BaseShader> TakeShared()
{
    return TakeSharedTemplateEffect("MarchingCubesMeshingShader/template", kEffectName, SourceText());
}

} // namespace Halvenmark::Fwd::MarchingCubesMeshingShader
