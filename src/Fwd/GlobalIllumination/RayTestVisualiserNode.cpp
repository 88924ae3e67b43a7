/*
 * Draws a fan of sampled ray directions as lines that the effect generates from vertex indices.
 * The constructor fetches the shared effect and makes a line geometry without streams; each frame
 * SubmitRenderJobs sets its counts and queues one element with the roughness and sample count as
 * parameters.
 */
#include "Fwd/GlobalIllumination/RayTestVisualiserNode.h"

#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kRayTestVisualiserShader;
extern const size_t kRayTestVisualiserShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

RayTestVisualiserNode::RayTestVisualiserNode()
    : m_sharedShader(RenderServices::CurrentBuiltInEffect(kEffectName, EmbeddedEffectBlob::kRayTestVisualiserShader,
                                                          EmbeddedEffectBlob::kRayTestVisualiserShaderSize))
    , m_lineGeometry(CreateStreamlessGeometry(GeometryTopology::kLineList))
{
    m_triangleOctreeInput.AddAllowedNodeType(TriangleOctreeNode::m_nodeTypeId);
}

RayTestVisualiserNode::~RayTestVisualiserNode()
{
    // m_shader is a plain pointer that may alias the shared effect, so it is cleared before that
    // reference goes. A shader set from elsewhere is left alone.
    if (m_shader == m_sharedShader.Get())
        m_shader = nullptr;
    if (m_sharedShader)
        BaseGeometry::UnbindAll();
    m_sharedShader.Reset();
}

int32_t RayTestVisualiserNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_triangleOctreeInput);
    // The base class writes behind this node's own input, into the room that remains.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t RayTestVisualiserNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_roughness);
    return count;
}

void RayTestVisualiserNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager)
        return;
    if (!m_shader)
        m_shader = m_sharedShader.Get();
    // Rejecting counts of 0 or less also keeps the unsigned conversion below from turning a
    // negative number into a huge one.
    if (!m_shader || m_sampleCount <= 0)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    const auto lines = uint32_t(m_sampleCount);
    // Two vertices per line: the default 16 samples give 16 primitives and 32 vertices.
    m_lineGeometry->m_primitiveCount = lines;
    m_lineGeometry->m_vertexCount = 2 * lines;
    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_lineGeometry.Get(), m_shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_techniqueName = kTechniqueName;
    element->m_frustumTest = 0;
    element->m_castsShadows = 0;
    const float roughness = m_roughness.m_currentValue;
    // The effect expects alpha, not the roughness itself: 0.5 is passed as 0.25.
    element->AddFloatParameter("ROUGHNESSVALUE", roughness * roughness);
    element->AddIntParameter("SAMPLECOUNT", m_sampleCount);
}

} // namespace Halvenmark::Fwd
