#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// A diagnostic fan of importance-sampled ray directions: one line per
// Hammersley sample from the node's origin to a unit direction spread
// around its local +Z axis by the GGX distribution of the "Roughness",
// white at the origin and the distribution's value at the tip, so that the
// density and the weighting of the samples can be judged in the view.
class RayTestVisualiserNode : public Scenegraph::Node
{
public:
    static constexpr const char* kEffectName = "RayTestVisualiserShader";
    static constexpr const char* kTechniqueName = "RenderLines";
    static constexpr int32_t kDefaultSampleCount = 16;
    static constexpr int32_t kMaxSampleCount = 4096;

    RayTestVisualiserNode();
    ~RayTestVisualiserNode() override;
    RayTestVisualiserNode(const RayTestVisualiserNode&) = delete;
    RayTestVisualiserNode& operator=(const RayTestVisualiserNode&) = delete;

    // Adds the fan's element for the frame: N lines of the effect's
    // "RenderLines" with the distribution's alpha (roughness squared) and
    // the sample count.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Triangle Octree", then the inputs of the transform node.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Roughness" only.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Held for effects that trace against an octree; the built-in fan does
    // not read it.
    Scenegraph::NodeInput m_triangleOctreeInput{"Triangle Octree", Core::kSingleLinkInput};
    Scenegraph::Envelope m_roughness{"Roughness", 0.5f};
    // The effect drawn with: a "Shader" resource's, else the shared one.
    BaseShader* m_shader = nullptr;
    SharedRef<BaseShader> m_sharedShader;
    // A line list without vertex streams: the effect builds each line from
    // its vertex index.
    Core::Ref<BaseGeometry> m_lineGeometry;
    int32_t m_sampleCount = kDefaultSampleCount;
};

} // namespace Halvenmark::Fwd
