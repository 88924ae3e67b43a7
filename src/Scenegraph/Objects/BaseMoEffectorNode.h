#pragma once

#include <cstdint>

#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class StructuredBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Scenegraph {

class RenderContext;

// Stand-in of the effector family's base node: the blend, space and falloff
// settings its document wrapper writes and the envelopes it binds, with the
// effector's own transform. The family's own work completes it with the
// pass over the clones.
class BaseMoEffectorNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1753;

    // Values of m_falloffMode that the effectors know.
    static constexpr int32_t kFalloffInfinite = 0;
    static constexpr int32_t kFalloffBox = 1;
    static constexpr int32_t kFalloffLinear = 5;
    static constexpr int32_t kFalloffSphere = 6;
    static constexpr int32_t kFalloffProcedural = 9;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }

    // The node's own envelopes follow those of a transformable node.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = Node::GetEnvelopes(out, capacity);
        for (Envelope* envelope : {&m_falloff, &m_innerFalloff, &m_falloffPower, &m_blendAmount})
            AppendBounded<Core::Envelope>(out, capacity, count, envelope);
        for (Envelope& envelope : m_effectorTransform)
            AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
        return count;
    }

    // Runs the effector's pass over clone records on the GPU: the clones, a
    // buffer whose first element is their count, instanced-draw arguments
    // made from it, and the cloning node's world matrix. The family's own
    // effectors override it; the base leaves the clones as they are.
    virtual void ApplyToClones(RenderContext& /*ctx*/, D3D11::StructuredBuffer* /*clones*/,
                               D3D11::StructuredBuffer* /*count*/, D3D11::DrawIndirectArgumentBuffer* /*arguments*/,
                               const Core::Matrix& /*world*/)
    {
    }

    // The cloning node hands over the nodes it clones, in its own order; a
    // clone's object index selects among them. Effectors that use them
    // keep them.
    virtual void SetClonedNodes(BaseNode* const* /*nodes*/, int32_t /*count*/) {}

    // Runs every active effector child after this one over the same clones.
    void ApplyChildEffectors(RenderContext& ctx, D3D11::StructuredBuffer* clones, D3D11::StructuredBuffer* count,
                             D3D11::DrawIndirectArgumentBuffer* arguments, const Core::Matrix& world)
    {
        for (int32_t i = 0; i < GetNumChildren(); ++i)
        {
            BaseNode* child = GetChild(i);
            if (!child || !child->IsAKindOf(m_nodeTypeId) || !child->HasActiveFlag() ||
                !child->IsActiveAt(child->m_localTime))
                continue;
            if (auto* effector = dynamic_cast<BaseMoEffectorNode*>(child))
                effector->ApplyToClones(ctx, clones, count, arguments, world);
        }
    }

    // Bits of m_applyMask.
    static constexpr int32_t kApplyPosition = 1;
    static constexpr int32_t kApplyRotation = 2;
    static constexpr int32_t kApplyScale = 4;

    // The envelopes go by name with the node's; the falloff and mask
    // settings follow.
    void CopyTo(BaseNode* target) override
    {
        Node::CopyTo(target);
        auto* effector = dynamic_cast<BaseMoEffectorNode*>(target);
        if (!effector)
            return;
        effector->m_applyMask = m_applyMask;
        for (int32_t i = 0; i < 3; ++i)
            effector->m_falloffSize[i] = m_falloffSize[i];
        effector->m_falloffMode = m_falloffMode;
        effector->m_linearFalloffAxis = m_linearFalloffAxis;
        effector->m_invertFalloff = m_invertFalloff;
        effector->m_space = m_space;
    }

    // The procedural nodes that shape a "Procedural" falloff.
    NodeInput m_proceduralFalloff{"Procedural Falloff", Core::kManyLinkInput};
    // Set by the document side from "Apply To Position" and "Apply To
    // Rotation", and by an import with the scale bit too.
    int32_t m_applyMask = kApplyPosition | kApplyRotation;
    float m_falloffSize[3] = {1.0f, 1.0f, 1.0f};
    int32_t m_falloffMode = kFalloffSphere;
    int32_t m_linearFalloffAxis = 0;
    int32_t m_invertFalloff = 0;
    // 0 the effector's world space, 1 the cloner's.
    int32_t m_space = 0;

    Envelope m_falloff{"Falloff", 10.0f};
    Envelope m_innerFalloff{"Inner Falloff", 0.0f};
    Envelope m_falloffPower{"Falloff Power", 1.0f};
    Envelope m_blendAmount{"Blend Amount", 1.0f};
    // Where the effect is applied, apart from where the node stands:
    // position, rotation (heading, pitch, bank) and scale.
    Envelope m_effectorTransform[9] = {
        {"Effector Position X", 0.0f}, {"Effector Position Y", 0.0f}, {"Effector Position Z", 0.0f},
        {"Effector Rotation H", 0.0f}, {"Effector Rotation P", 0.0f}, {"Effector Rotation B", 0.0f},
        {"Effector Scale X", 1.0f},    {"Effector Scale Y", 1.0f},    {"Effector Scale Z", 1.0f},
    };
};

} // namespace Halvenmark::Scenegraph
