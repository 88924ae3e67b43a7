#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// A solid of fractal noise: octaves of 3D or 4D noise summed over the
// node's unit cube, whose level set is the surface. The noise itself is
// generated code; the node holds the octave count and mode that shape the
// code, the envelopes bound every frame, and the animation time the
// time-evolving mode reads as its fourth coordinate.
class MeshingFractalNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 457;

    enum FractalMode : int32_t
    {
        kFastNoise3D = 0,
        kNoise3D = 1,
        kNoise4D = 2,
    };
    static constexpr int32_t kMinOctaves = 1;
    static constexpr int32_t kMaxOctaves = 16;

    MeshingFractalNode();
    ~MeshingFractalNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // The animation time grows by the rate times a tenth of the frame's
    // time step at every traversal, whatever the mode.
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ResetAnimationTime() { m_animationTime = 0.0f; }
    // The octave count the generated code sums.
    int32_t OctaveCount() const;
    // The inverse world matrix of the node linked to "Transform
    // Controller", the identity when none is.
    Core::Matrix ControllerInverse() const;

    Scenegraph::NodeInput m_transformControllerInput{"Transform Controller", Core::kManyLinkInput};
    Scenegraph::Envelope m_distanceOffset{"Distance Offset", 0.0f};
    Scenegraph::Envelope m_lacunarity{"Lacunarity", 0.0f};
    Scenegraph::Envelope m_gain{"Gain", 0.0f};
    Scenegraph::Envelope m_animationRate{"Animation Rate", 0.0f};
    int32_t m_numIterations = 3;
    int32_t m_fractalMode = kFastNoise3D;
    float m_animationTime = 0.0f;
};

// The inverse world matrix of the first node linked to a transform
// controller input, the identity when nothing is linked; shared by the
// noise solids.
Core::Matrix TransformControllerInverse(const Scenegraph::NodeInput& input);

} // namespace Halvenmark::Fwd
