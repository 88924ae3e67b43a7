/*
 * Matches an object's weighted morph entries to the targets of its morph layer and applies them to
 * a position buffer with compute dispatches. UpdateMorphs has to run first, as it syncs the layer
 * and sets the object that the target and texture searches rely on. Apply then runs one dispatch
 * per entry that has enough weight and a fitting target, optionally scaled by a weight texture
 * from the connected controllers.
 */
#include "Fwd/Deformers/MorphNode.h"

#include <cmath>

#include "Core/Math/Matrix.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/Morph.h"
#include "Fwd/Render/BaseShader.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::Fwd {

MorphNode::MorphNode()
{
    for (uint32_t prime : {kWeightControllerPrime, kRenderToTexturePrime, kImagePlanePrime})
        m_weightControllers.AddAllowedNodeType(prime);
}

MorphNode::~MorphNode() = default;

int32_t MorphNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_weightControllers);
    // The base class writes after this node's own input and gets only the room left: with capacity
    // 8 and one input written, it gets 7.
    return count + HalvenmarkResource::MorphNode::GetInputs(out + count, capacity - count);
}

// The sync comes first because the object is kept only when there is a morph layer afterwards.
void MorphNode::UpdateMorphs(HalvenmarkResource::ObjectNode* parent)
{
    SyncWithObject(parent);
    m_object = m_morphLayer ? parent : nullptr;
}

bool MorphNode::HasNonZeroWeight() const
{
    // Compares magnitudes, so a weight of -0.5 counts as well as 0.5.
    for (const HalvenmarkResource::MorphEntry* entry : m_morphs)
        if (std::fabs(entry->m_weight.GetCurrentValue()) > kMinimumWeight)
            return true;
    return false;
}

// Returns the first target in layer order that has delta data, the entry's name and the same point
// count.
Morph* MorphNode::FindTarget(const HalvenmarkResource::MorphEntry& entry, uint32_t pointCount) const
{
    if (!m_morphLayer)
        return nullptr;
    for (HalvenmarkResource::BaseMorph* target : m_morphLayer->m_morphs)
    {
        auto* morph = dynamic_cast<Morph*>(target);
        const D3D11::StructuredBuffer* offsets = morph ? morph->GetDeltaBuffer() : nullptr;
        // A target made for another point count would be read past its end.
        if (offsets && morph->m_name == entry.m_name && offsets->m_elementCount == pointCount)
            return morph;
    }
    return nullptr;
}

D3D11::Texture* MorphNode::FindWeightTexture() const
{
    if (!m_object)
        return nullptr;
    // The first controller that yields a texture wins; later ones are not combined with it.
    for (int32_t i = 0; i < m_weightControllers.GetNumNodes(); ++i)
        if (D3D11::Texture* texture = m_object->GetTextureFromNode(m_weightControllers.GetNode(i)))
            return texture;
    return nullptr;
}

void MorphNode::Apply(RenderContext& ctx, D3D11::StructuredBuffer* positions, uint32_t pointCount,
                      BaseShader& shader, D3D11::StructuredBuffer* restPositions) const
{
    if (!positions || pointCount == 0)
        return;
    // The texture is placed by the rest positions, so without them the plain technique runs even
    // if a controller has a texture.
    D3D11::Texture* weightTexture = restPositions ? FindWeightTexture() : nullptr;
    const char* technique = weightTexture ? "ApplyMorphWeightTexture" : "ApplyMorph";
    if (weightTexture)
    {
        // The texture lies over the object's x-y plane as the positions give it.
        shader.SetTextureParam("WEIGHTTEXTURE", &weightTexture);
        shader.SetMatrixParam("WEIGHTTEXTURETRANSFORM", Core::Matrix());
        shader.SetStructuredBufferParam("VERTEXBUFFER", restPositions);
    }
    for (const HalvenmarkResource::MorphEntry* entry : m_morphs)
    {
        const float weight = entry->m_weight.GetCurrentValue();
        // Written as a negated greater-than so that a NaN weight is skipped too.
        if (!(std::fabs(weight) > kMinimumWeight))
            continue;
        Morph* target = FindTarget(*entry, pointCount);
        if (!target)
            continue;
        // Each entry gets the same buffer, so a dispatch works on the result of those before it
        // and the morphs add up in place.
        shader.SetStructuredBufferParam("RWVERTEXBUFFER", positions);
        shader.SetUIntParam("POINTCOUNT", pointCount);
        shader.SetStructuredBufferParam("MORPHPOINTBUFFER", target->GetDeltaBuffer());
        shader.SetFloatParam("MORPHWEIGHT", weight);
        shader.DispatchTechnique(ctx, technique, pointCount);
    }
    // Unbinds the positions and deltas so that later passes can bind these buffers in another
    // role.
    shader.SetStructuredBufferParam("RWVERTEXBUFFER", nullptr);
    shader.SetStructuredBufferParam("MORPHPOINTBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
