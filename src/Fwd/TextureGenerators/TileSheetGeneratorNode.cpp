/*
 * Draws every linked image into one target with one quad draw per image, moving the viewport to
 * that image's cell before each draw. Generate2D takes the class effect, sets technique and
 * parameters, pushes the target, walks the links, pops, and then runs the child effects on the
 * result. The cell size follows from GridSide and the target's size alone, not from the images.
 */
#include "Fwd/TextureGenerators/TileSheetGeneratorNode.h"

#include <cmath>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTileSheetGeneratorShader;
extern const size_t kTileSheetGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

TileSheetGeneratorNode::TileSheetGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

TileSheetGeneratorNode::~TileSheetGeneratorNode()
{
    // The base's pointer may still name this effect, so it is cleared before the reference behind
    // it is given up.
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* TileSheetGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kTileSheetGeneratorShader,
                             EmbeddedEffectBlob::kTileSheetGeneratorShaderSize);
}

int32_t TileSheetGeneratorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_tileImages);
    // The base writes behind this node's input, so it gets the shifted pointer and only the
    // capacity that is left.
    return count + BaseGeneratorNode::GetInputs(out + count, capacity - count);
}

uint32_t TileSheetGeneratorNode::GridSide(uint32_t count)
{
    // For 5 images the root is 2.236 and the side 3; for 0 it is 0 and neither loop runs.
    auto side = uint32_t(std::ceil(std::sqrt(double(count))));
    // The floating root may land one off for large counts.
    while (side > 0 && (side - 1) * (side - 1) >= count)
        --side;
    // The product is taken in 64 bits: at side 65536 a 32-bit one would wrap to 0 and the loop
    // would run on.
    while (uint64_t(side) * side < count)
        ++side;
    return side;
}

void TileSheetGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (m_currentShader)
        m_currentShader->SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
}

void TileSheetGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    // Called before the checks below, so a generation that returns early has still made this call.
    AdvanceGenerationTime(ctx);
    m_tilesDrawn = 0;
    if (!IsDrawing() || !target || !effect)
        return;
    D3D11::ShaderTechnique* technique = effect->GetTechniqueByName(kPass2D.technique);
    RenderServices* services = ctx.Services() ? ctx.Services() : RenderServices::Current();
    BaseGeometry* quad = GetQuadGeometry();
    if (!technique || !services || !quad)
        return;

    const ComputeProfileLabel label(kPass2D.label, this);
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    effect->SetTechnique(technique);
    SetShaderParams(ctx);
    ctx.m_worldMatrix = GetGeneratorTransform();
    ctx.UpdateWorldMatrices();

    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (stack.Push(targets, 1, nullptr, false))
    {
        // Cells without a texture and the pixels left by the division stay transparent black: 100
        // pixels at side 3 give cells of 33 and one spare column.
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        const auto count = uint32_t(m_tileImages.GetNumNodes());
        const uint32_t side = GridSide(count);
        const uint32_t cellWidth = side ? target->m_desc.width / side : 0;
        const uint32_t cellHeight = side ? target->m_desc.height / side : 0;
        for (uint32_t i = 0; side && i < count; ++i)
        {
            D3D11::Texture* texture = m_tileImages.GetLinkTexture(int32_t(i), ctx, nullptr, nullptr);
            // The index still moves on, so a link without a texture leaves its cell empty and
            // later images keep their places.
            if (!texture)
                continue;
            Platform::Gpu::Viewport cell;
            // With side 3, image 4 lands in column 1, row 1.
            cell.topLeftX = float((i % side) * cellWidth);
            cell.topLeftY = float((i / side) * cellHeight);
            cell.width = float(cellWidth);
            cell.height = float(cellHeight);
            (void)stack.SetViewport(cell);
            effect->SetTextureParam("TILEIMAGE", &texture);
            if (quad->Draw(ctx, effect))
                ++m_tilesDrawn;
        }
        // Unbinds the last image, which the effect would otherwise keep after the loop.
        D3D11::Texture* none = nullptr;
        effect->SetTextureParam("TILEIMAGE", &none);
        // Popping binds the target below again with its own viewport.
        (void)stack.Pop();
        if (m_tilesDrawn > 0)
            ++m_passesDrawn;
    }
    // Runs after the pop, and also when the push failed, with the generator's transform still in
    // the context.
    ApplyChildEffects(target, ctx);
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd
