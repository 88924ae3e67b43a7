#pragma once

#include <cstdint>
#include <memory>

#include "Core/Math/Matrix.h"
#include "Fwd/Particles/Shading/ParticleGPUFalloffShadingNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EditorObjectRenderer;

// Colours particles by their distance from a point, a line or a plane of
// the placing node (the first node on "Position Node", else this node):
// full colour inside the inner radius, none beyond "Radius", a power curve
// between them, optionally inverted, blended in one of five ways.
class ParticleGPUDistanceShadingNode : public ParticleGPUFalloffShadingNode
{
public:
    static constexpr const char* kShaderName = "ParticleDistanceShadingShader";

    enum DistanceMode : uint32_t
    {
        kPoint = 0,
        kLine = 1,
        kPlane = 2,
    };

    ParticleGPUDistanceShadingNode();
    ~ParticleGPUDistanceShadingNode() override;

    // The falloff sphere at this node, and the point, line or plane.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override;

    // The inverse world matrix of the first node on the input, else of
    // `own`: it takes the world into the placing node's space.
    static Core::Matrix PositionTransform(const Scenegraph::NodeInput& positionNode, const Core::Matrix& own);
    // "POSITIONTRANSFORM" = `placement`, and "PARTICLETOPOSITIONTRANSFORM",
    // the context's world matrix (the system's, while shading runs) then
    // `placement`, so that the effect takes a particle to the placing
    // node's space in one product.
    static void BindPlacement(BaseShader& shader, const RenderContext& ctx, const Core::Matrix& placement);

    Scenegraph::NodeInput m_positionNode{"Position Node", Core::kManyLinkInput};
    float m_distanceColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_colourBlendMode = kMultiply;
    uint32_t m_distanceMode = kPoint;
    uint32_t m_invertDistance = 0;

private:
    std::unique_ptr<EditorObjectRenderer> m_editorRenderer;
};

} // namespace Halvenmark::Fwd
