#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleBufferSet;

// Follows the bounds of a linked particle system: every frame a compute
// pass raises six integer maxima (thousandths of a unit) over the live
// particles into one of four rotating GPU buffers and copies it into a
// staging twin; the CPU reads the twin written three updates earlier, so
// the GPU has long finished it, and only its six words. The result,
// optionally smoothed, becomes the node's box: the cube -1..1 scaled to the
// half extents and moved to the centre in the parent's space. Render
// thread only.
class ParticleBoundingBoxNode : public BoundingBoxNode
{
public:
    static constexpr const char* kShaderName = "ParticleBoundingBoxShader";
    static constexpr const char* kBoundsTechnique = "GenerateBounds";
    static constexpr const char* kGizmoTechnique = "ColorNormal";
    static constexpr uint32_t kRingSize = 4;
    static constexpr uint32_t kBoundsElements = 8;
    static constexpr uint32_t kGroupSize = 1024;
    // -10,000,000 in every element before the pass: the shader only raises.
    static constexpr uint32_t kClearWord = 0xFF676980u;
    // The first read-back comes when more updates than this have run, the
    // smoothing when more than the second.
    static constexpr int32_t kReadbackAfter = 4;
    static constexpr int32_t kSmoothingAfter = 30;
    static constexpr float kMinHalfExtent = 0.1f;
    // A centre component moving this far or further is taken at once.
    static constexpr float kSmoothingJump = 5.0f;
    static constexpr float kUnitsPerValue = 0.001f;

    ParticleBoundingBoxNode();
    ~ParticleBoundingBoxNode() override;
    ParticleBoundingBoxNode(const ParticleBoundingBoxNode&) = delete;
    ParticleBoundingBoxNode& operator=(const ParticleBoundingBoxNode&) = delete;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Particle Node", then the transform node's own inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The transform envelopes, then "Smoothing Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The parent's transform under the box; the world position outputs
    // follow the box's centre.
    void UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent) override;

    // The buffers of the first linked system that is switched on, in its
    // time window at the context's time and holding a position buffer.
    ParticleBufferSet* FindMeasuredBuffers(const RenderContext& ctx) const;
    void UpdateParticleBoundBox(RenderContext& ctx, ParticleBufferSet& buffers);
    // Takes a read-back's first six values as the new box (smoothed once
    // more than kSmoothingAfter updates ran); false, with the box kept,
    // when its x range is empty.
    bool ApplyBounds(const int32_t (&values)[6]);
    // The box transform from the current half extents and centre.
    void FormBoxTransform();
    static uint32_t GroupCount(uint32_t slots) { return (slots + kGroupSize - 1) / kGroupSize; }

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    uint32_t GetDispatchCount() const { return m_dispatchCount; }
    uint32_t GetLastGroupCount() const { return m_lastGroupCount; }
    uint32_t GetReadbackCount() const { return m_readbackCount; }
    D3D11::StructuredBuffer* GetBoundsBuffer(uint32_t index) const { return m_boundsBuffers[index % kRingSize].Get(); }

    Scenegraph::NodeInput m_particleNodeInput{"Particle Node", Core::kManyLinkInput};
    Scenegraph::Envelope m_smoothingAmount{"Smoothing Amount", 0.0f};
    int32_t m_frameCounter = 0;
    bool m_smoothingEnabled = true;
    Core::Vector3 m_halfExtents;
    Core::Vector3 m_centre;
    Core::Matrix m_boxTransform;

private:
    void ReadBack(uint32_t index);

    Core::Ref<D3D11::StructuredBuffer> m_boundsBuffers[kRingSize];
    Core::Ref<D3D11::StructuredBuffer> m_readbackBuffers[kRingSize];
    SharedRef<BaseShader> m_defaultShader;
    uint32_t m_dispatchCount = 0;
    uint32_t m_lastGroupCount = 0;
    uint32_t m_readbackCount = 0;
};

} // namespace Halvenmark::Fwd
