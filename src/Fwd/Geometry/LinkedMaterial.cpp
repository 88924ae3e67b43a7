/*
 * Chooses the material block for a draw and fills the context's surface from it.
 * ResolveLinkedMaterial asks LinkedBlock about one link after another, falls back to the node's
 * own block, and resolves the chosen block's textures before that block fills the surface.
 */
#include "Fwd/Geometry/LinkedMaterial.h"

#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/MaterialNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

namespace {

// The block one link gives, or null; a select node sets up its blend first.
HalvenmarkResource::MaterialParameters* LinkedBlock(Core::BaseNode* node, RenderContext& ctx)
{
    if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_time))
        return nullptr;
    if (auto* material = AsKind<HalvenmarkResource::MaterialNode>(node))
        return &material->m_parameters;
    auto* select = AsKind<MultiMaterialSelectNode>(node);
    if (!select)
        return nullptr;
    const bool blends = select->ApplyToRenderContext(ctx);
    HalvenmarkResource::MaterialParameters* block = select->GetActiveMaterial(&ctx);
    if (!blends || !block)
        ctx.m_materialSelectTexture = nullptr;
    // A null block sends the caller's loop on to the next link, so the select texture must already
    // be cleared by then.
    return block;
}

} // namespace

HalvenmarkResource::MaterialParameters& ResolveLinkedMaterial(const Scenegraph::NodeInput& materialInput,
                                                              HalvenmarkResource::MaterialParameters& ownBlock,
                                                              RenderContext& ctx)
{
    ctx.m_materialSelectTexture = nullptr;
    HalvenmarkResource::MaterialParameters* block = nullptr;
    // The loop stops at the first block found, so later links are not asked and cannot change the
    // blend that the chosen link set up.
    for (int32_t i = 0; i < materialInput.GetNumNodes() && !block; ++i)
        block = LinkedBlock(materialInput.GetNode(i), ctx);
    if (!block)
        block = &ownBlock;
    ResolveMaterialTextures(nullptr, *block);
    block->FillSurfaceProperties(ctx.m_surface, ctx, true);
    return *block;
}

} // namespace Halvenmark::Fwd
