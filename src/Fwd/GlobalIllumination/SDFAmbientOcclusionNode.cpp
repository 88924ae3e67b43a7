/*
 * While active, the node looks up or makes the distance field of the first linked object's layer
 * during job submission. That lookup is where the work happens; the queued job only follows from
 * its success.
 */
#include "Fwd/GlobalIllumination/SDFAmbientOcclusionNode.h"

#include <algorithm>
#include <cstdint>

#include "Core/System/NodeInput.h"
#include "Fwd/Meshing/ObjectSDFCache.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::Fwd {

namespace {

// Negative sizes become 0 before the conversion, since -1 would otherwise turn into 4294967295.
uint32_t FieldSide(int32_t side)
{
    return uint32_t(std::max(side, 0));
}

} // namespace

SDFAmbientOcclusionNode::SDFAmbientOcclusionNode()
{
    m_objectsInput.AddAllowedNodeType(kObjectNodePrime);
    m_postOperation->m_order = kJobOrder;
}

SDFAmbientOcclusionNode::~SDFAmbientOcclusionNode() = default;

int32_t SDFAmbientOcclusionNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectsInput);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

// Out-of-range counts are pulled to the nearest end: -5 gives 0 and 300 gives 256.
int32_t SDFAmbientOcclusionNode::HeldRayCount(int32_t rays)
{
    return std::clamp(rays, 0, kMaxRays);
}

ObjectSDFVolume* SDFAmbientOcclusionNode::FindDistanceField() const
{
    // 1.
    Core::BaseNode* first = m_objectsInput.GetNumNodes() > 0 ? m_objectsInput.GetNode(0) : nullptr;
    // Only the first link counts. If it is of another kind the result is null, even when object
    // nodes follow it.
    if (!first || !first->IsAKindOf(kObjectNodePrime))
        return nullptr;
    const auto* objectNode = dynamic_cast<const HalvenmarkResource::ObjectNode*>(first);
    // 2.
    auto* layer = objectNode ? dynamic_cast<ObjectLayer*>(objectNode->GetActiveLayer()) : nullptr;
    if (!layer)
        return nullptr;
    // 3. A field the layer has already is used whatever its size, so a
    // later change of the node's size does not make another.
    if (layer->m_storedSDF)
        return layer->m_storedSDF;
    if (ObjectSDFVolume* cached = ObjectSDFCache::FindAny(layer))
        return cached;
    return ObjectSDFCache::FindOrCreate(layer, FieldSide(m_sdfWidth), FieldSide(m_sdfHeight),
                                        FieldSide(m_sdfDepth));
}

void SDFAmbientOcclusionNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    // The lookup stands last because it may generate a field: an inactive node must not pay for
    // one. It does run before the pass is looked for, so a frame without that pass can still
    // create the field.
    if (!HasActiveFlag() || !renderManager || !m_postOperation || !FindDistanceField())
        return;
    if (RenderPass* pass = renderManager->FindRenderPass(kGBufferPassId))
    {
        m_postOperation->m_order = kJobOrder;
        pass->AddPostJob(m_postOperation.Get());
    }
}

} // namespace Halvenmark::Fwd
