/*
 * Shades particles with a linked image by building one matrix from particle position to image
 * frame and handing it to a compute effect with the texture and blend settings. The checks come
 * first: a wrong pass, no texture, a matrix that cannot be inverted or no effect ends the call
 * before anything is bound. Whatever passes them is dispatched once and the image is then released
 * from the effect.
 */
#include "Fwd/Particles/Shading/ParticleGPUImageShadingNode.h"

#include <cmath>

#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleImageShadingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ParticleGPUImageShadingNode::ParticleGPUImageShadingNode()
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    m_defaultShader = services->SharedEffect("ParticleGPUImageShadingNode/imageShadingShader", kShaderName,
                                              EmbeddedEffectText::kParticleImageShadingShaderSource);
}

ParticleGPUImageShadingNode::~ParticleGPUImageShadingNode()
{
    // The active pointer is cleared before the default is released, so it does not outlast this
    // node's reference; a user's effect is not touched.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    m_defaultShader.Reset();
}

int32_t ParticleGPUImageShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_imageNode);
    return count + ParticleGPUShadingNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUImageShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    return count;
}

// The result equals local^-1 x uv^-1 x world, so the node's placement is undone first. With
// identity world and UV matrices and a node moved to x = 2, a particle at x = 3 lands at x = 1.
Core::Matrix ParticleGPUImageShadingNode::ImageTransform(const Core::Matrix& world, const Core::Matrix& uvTransform,
                                                         const Core::Matrix& local)
{
    Core::Matrix worldInverse;
    worldInverse.Invert(world, false);
    const Core::Matrix placed = worldInverse * uvTransform * local;
    Core::Matrix inverse;
    inverse.Invert(placed, false);
    return inverse;
}

void ParticleGPUImageShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    if (pass != 1)
        return;
    Core::Matrix uvTransform;
    // The same call supplies the image's UV transform, which the inverse checks and ImageTransform
    // both need.
    D3D11::Texture* texture = m_imageNode.GetTexture(ctx, &uvTransform, nullptr);
    if (!texture)
        return;
    // The context holds the system's world matrix while its shading nodes
    // run; the local matrix is the one the scene's transform step formed.
    if (!HasUsableInverse(ctx.m_worldMatrix) || !HasUsableInverse(uvTransform * m_localTransform))
        return;
    // ImageTransform inverts the world matrix and then the whole product, which is why both
    // factors are tested beforehand; a node scaled to zero on one axis has no inverse.
    const Core::Matrix imageTransform = ImageTransform(ctx.m_worldMatrix, uvTransform, m_localTransform);
    BaseShader* shader = ChooseShader(m_defaultShader.Get());
    if (!shader)
        return;
    BindStandardViews(buffers, *shader);
    SetTexture(*shader, "IMAGETEXTURE", texture);
    SetUint(*shader, "COLOURBLENDMODE", m_colourBlendMode);
    SetFloat(*shader, "COLOURBLENDAMOUNT", m_blendAmount.m_currentValue);
    SetUint(*shader, "WRAPMODEX", m_wrapModeX);
    SetUint(*shader, "WRAPMODEY", m_wrapModeY);
    shader->SetMatrixBySemantic("IMAGETRANSFORM", imageTransform);
    // Counts only the passes that report success, not each call.
    if (RunShadingPass(buffers, ctx, *shader))
        ++m_dispatchCount;
    // The default effect is shared between nodes, so the image is not left set on it for a later
    // user.
    SetTexture(*shader, "IMAGETEXTURE", nullptr);
}

} // namespace Halvenmark::Fwd
