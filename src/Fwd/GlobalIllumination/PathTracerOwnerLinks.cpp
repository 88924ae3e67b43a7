/*
 * Helpers that nodes driving a path tracer call from their own overrides, so that link lookup,
 * submission checks and list filling behave alike. They keep no state: whatever changes is passed
 * in by reference. When several links match, the octree lookup stops at the first and the skybox
 * lookup runs on to the last.
 */
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"

#include "Core/System/Envelope.h"
#include "Core/System/NodeInput.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/BaseNode.h"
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
    // No early exit: a later skybox overwrites the cube of an earlier one, even with null when its
    // own cube does not exist yet.
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
        if (auto* skybox = LinkedOfKind<SkyboxNode>(input, i, kSkyboxPrime))
            cube = skybox->GetEnvironmentCubeMap();
    return cube;
}

RenderManager* SubmissionManager(Scenegraph::BaseNode& node, Scenegraph::RenderContext& ctx,
                                 Scenegraph::BaseRenderManager* rm, const RenderJob& job, BaseShader*& shader,
                                 BaseShader* builtIn)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !node.HasActiveFlag() || !node.IsActiveNow(ctx) || job.m_usageRefCount != 0)
        return nullptr;
    // `shader` is the owner's own pointer, so the fallback outlasts this call. A node that failed
    // the tests above keeps its pointer unchanged.
    if (!shader)
        shader = builtIn;
    return shader ? renderManager : nullptr;
}

int32_t AppendInputs(Core::NodeInput** out, int32_t capacity, std::initializer_list<Core::NodeInput*> inputs)
{
    int32_t count = 0;
    for (Core::NodeInput* input : inputs)
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count;
}

int32_t AppendEnvelopes(Core::Envelope** out, int32_t capacity, std::initializer_list<Core::Envelope*> envelopes)
{
    int32_t count = 0;
    for (Core::Envelope* envelope : envelopes)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ReleaseSharedDrawing(D3D11::SharedRef<BaseGeometry>& quad, D3D11::SharedRef<BaseShader>& effect)
{
    // An empty quad means there is nothing of this owner's to unbind, so a repeated call leaves
    // the bindings alone.
    if (quad)
        BaseGeometry::UnbindAll();
    quad.Reset();
    effect.Reset();
}

} // namespace Halvenmark::Fwd::PathTracerOwnerLinks
