#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"

#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"

namespace Halvenmark::Fwd::PathTracerOwnerLinks {

TriangleOctreeNode* FirstOctreeNode(const Core::NodeInput& input)
{
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
        if (auto* node = LinkedOfKind<TriangleOctreeNode>(input, i, kTriangleOctreeNodePrime))
            return node;
    return nullptr;
}

D3D11::TextureArray* LastSkyboxCube(const Core::NodeInput& input)
{
    D3D11::TextureArray* cube = nullptr;
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
        if (auto* skybox = LinkedOfKind<SkyboxNode>(input, i, kSkyboxPrime))
            cube = skybox->GetEnvironmentCubeMap();
    return cube;
}

void ReleaseSharedDrawing(D3D11::SharedRef<BaseGeometry>& quad, D3D11::SharedRef<BaseShader>& effect)
{
    if (quad)
        BaseGeometry::UnbindAll();
    quad.Reset();
    effect.Reset();
}

} // namespace Halvenmark::Fwd::PathTracerOwnerLinks
