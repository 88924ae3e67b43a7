#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// The operators below change the distance accumulated before them in their
// list in place instead of combining a shape of their own with it, so the
// CSG members of the base are not read for them. They have no GPU work:
// the nodes hold the values, the generated code does the work.

// Roughens the surface built before it with fractal noise, near the
// surface only, and tints the colour there between two colours by the
// noise value.
class MeshingFbmNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 709;

    // Which way the noise moves the surface.
    enum ApplyMode : int32_t
    {
        // Outwards only.
        kAdd = 0,
        // Inwards only.
        kSubtract = 1,
        // Both ways.
        kAddSigned = 2,
    };

    // The octave counts the code is written for.
    static constexpr int32_t kMaxOctaves = 16;

    MeshingFbmNode();
    ~MeshingFbmNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Written into the code as a literal: a change regenerates it.
    int32_t m_octaves = 4;
    float m_colour0[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_colour1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 1.0f};
    Scenegraph::Envelope m_amplitude{"Amplitude", 1.0f};
    Scenegraph::Envelope m_lacunarity{"Lacunarity", 2.0f};
    Scenegraph::Envelope m_gain{"Gain", 0.5f};
    int32_t m_applyMode = kAdd;
};

// Folds the distance built before it into nested shells, 1/scale apart and
// 0.5/scale thick, on both sides of the surface or only inside it.
class MeshingOnionNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2357;

    enum Mode : int32_t
    {
        kInnerAndOuter = 0,
        // Any other value keeps the shells inside the incoming shape.
        kInnerOnly = 1,
    };

    // The smallest scale the code divides by.
    static constexpr float kMinScale = 0.01f;

    MeshingOnionNode();
    ~MeshingOnionNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The scale as the code receives it: never below kMinScale, so the
    // shells never grow without bound nor divide by zero.
    float BoundScale() const;

    Scenegraph::Envelope m_scale{"Scale", 2.0f};
    int32_t m_mode = kInnerAndOuter;
};

} // namespace Halvenmark::Fwd
