/*
 * Runs a full-screen pass that puts the image in the slot through the lookup table of
 * m_lookupTable. Render takes the assigned shader or falls back to the built-in effect, binds the
 * table's textures, derives a conversion power from the state of the frame and picks a technique
 * by the kind of table present. When something the pass needs is absent, the image in the slot
 * stays as it was.
 */
#include "Fwd/PostProcess/Colour/ColourLUTPostProcess.h"

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Objects/CubeLUTFile.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kColourLUTPostProcessShader;
extern const size_t kColourLUTPostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace ColourLUTDetail {

constexpr const char* kBuiltInShaderKey = "ColourLUTPostProcess/builtInShader";
constexpr float kDisplayGamma = 2.2f;

} // namespace ColourLUTDetail

ColourLUTPostProcess::ColourLUTPostProcess() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef) {}

ColourLUTPostProcess::~ColourLUTPostProcess()
{
    // m_shader is a plain pointer that may refer to the effect held by m_builtInShader, so it is
    // cleared before that reference goes. A shader assigned from elsewhere is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* ColourLUTPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(ColourLUTDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kColourLUTPostProcessShader,
                                                               EmbeddedEffectBlob::kColourLUTPostProcessShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* ColourLUTPostProcess::CreateClone()
{
    return new ColourLUTPostProcess();
}

// With a gamma of 2.2, a linear 0.5 needs the power 1/2.2 to become about 0.73 in gamma space, and
// 0.73 needs 2.2 to return to about 0.5. An image already in the working space gets 1, which
// changes nothing.
float ColourLUTPostProcess::ColourSpacePower(bool stillLinear, int32_t workingSpace)
{
    const bool gammaSpace = workingSpace == kWorkingSpaceGamma;
    if (stillLinear)
        return gammaSpace ? 1.0f / ColourLUTDetail::kDisplayGamma : 1.0f;
    return gammaSpace ? 1.0f : ColourLUTDetail::kDisplayGamma;
}

void ColourLUTPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void ColourLUTPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !m_lookupTable || !HasActiveFlag() || m_active.m_currentValue < 0.1f)
        return;
    if (!inOut || !inOut->m_texture)
        return;
    BaseShader& shader = *m_shader;
    D3D11::Texture* const table1D = m_lookupTable->Get1DTexture();
    D3D11::VolumeTexture* const table3D = m_lookupTable->Get3DTexture();
    shader.SetVolumeTextureParam("CUBELUT3DTEXTURE", table3D);
    shader.SetTextureParam("CUBELUT1DTEXTURE", &table1D);
    // Null when the resource has neither kind of table, which ends the method below once the
    // parameters are set.
    const char* const technique = table3D ? kTechnique3D : table1D ? kTechnique1D : nullptr;

    const RenderManager* const manager = ctx.m_renderManager;
    // Without a manager the image counts as already gamma-encoded.
    const bool stillLinear = manager && manager->m_linearSpaceLighting && manager->m_gammaConversionPending;
    shader.SetFloatParam("COLOURSPACEPOWER", ColourSpacePower(stillLinear, m_workingColourSpace));
    Core::Vector3 size(0.0f, 0.0f, 0.0f);
    if (table1D)
        size = Core::Vector3(float(table1D->m_desc.width), float(table1D->m_desc.width), float(table1D->m_desc.width));
    else if (table3D)
        size = Core::Vector3(float(table3D->m_desc.width), float(table3D->m_desc.height), float(table3D->m_desc.depth));
    shader.SetParam("LUTSIZE", size);
    if (!technique)
        return;
    (void)RenderSinglePass(inOut, ctx, technique, m_triangle.Get());
}

} // namespace Halvenmark::Fwd
