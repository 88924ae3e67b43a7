#pragma once

#include <cstdint>

#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ObjectSDFVolume;

// Makes sure that the linked object's active layer has a signed distance
// field, so that the field is ready for the cache's other users; the node
// itself draws nothing. While a field can be had it queues its job among
// the G-buffer pass's post-jobs every frame, and the job does no work. The
// shader and the ray count are kept for an occlusion pass and read by
// nothing yet. Render thread only.
class SDFAmbientOcclusionNode : public BasePostProcessNode
{
public:
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr int32_t kManyConnections = 1000;
    static constexpr int32_t kGBufferPassId = -5;
    static constexpr int32_t kJobOrder = 25000;
    static constexpr int32_t kMaxRays = 256;
    static constexpr int32_t kDefaultFieldSize = 64;

    SDFAmbientOcclusionNode();
    ~SDFAmbientOcclusionNode() override;
    SDFAmbientOcclusionNode(const SDFAmbientOcclusionNode&) = delete;
    SDFAmbientOcclusionNode& operator=(const SDFAmbientOcclusionNode&) = delete;

    // Queues the job at 25000 among pass -5's post-jobs while the node is
    // active, a field can be had and the frame has that pass.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Objects", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void Execute(RenderContext&, RenderManager*) override {}
    bool IsImageProcessor() const override { return false; }

    // "Num Rays" as the node keeps it: 0..256.
    static int32_t HeldRayCount(int32_t rays);
    // The field of the first linked object's active layer: the one the
    // layer stores, else one the cache already holds of it at any size,
    // else the cache's at the node's size, generated now. Null without an
    // object node or a layer.
    ObjectSDFVolume* FindDistanceField() const;

    Scenegraph::NodeInput m_objectsInput{"Objects", kManyConnections};
    int32_t m_numRays = 0;
    int32_t m_sdfWidth = kDefaultFieldSize;
    int32_t m_sdfHeight = kDefaultFieldSize;
    int32_t m_sdfDepth = kDefaultFieldSize;
};

} // namespace Halvenmark::Fwd
