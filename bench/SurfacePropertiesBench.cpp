// A frame's material hand-over for many drawing blocks: each block fills its
// surface record from its envelopes' current values and registers the
// material record with the render manager, beside a plain loop that copies
// the same fields from flat values and registers the same records.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Resource/MaterialParameters.h"
#include "Resource/SurfaceProperties.h"
#include "Scenegraph/Render/RenderContext.h"

namespace {

using namespace Halvenmark;
using HalvenmarkResource::MaterialParameters;
using HalvenmarkResource::SurfaceProperties;

// The frame's block count; a second, cache-sized count shows the per-block
// work apart from the memory traffic of 10,000 blocks (each engine block
// spreads its envelopes over some 9 KB).
constexpr int64_t kBlocksPerFrame = 10000;
// At some 9 KB a block, 256 blocks span about 2.3 MB, against about 90 MB for the 10,000 of a full
// frame.
constexpr int64_t kCachedBlocks = 256;

// The values a block holds, as flat storage.
struct PlainBlock
{
    float colour[4];
    float specular[4];
    float rim[4];
    float brightness, alpha, metallicness, roughness, specularity, anisotropy;
    float emissiveness, density, glow, baked, sortBias, normalStrength, normalSmoothness;
    float displacement, displacementOffset, rimIntensity, rimFalloff;
    // Four pairs in the order PlainFill reads them: scale at 0 and 1, offset at 2 and 3, diffuse
    // scale at 4 and 5, diffuse offset at 6 and 7.
    float uv[8];
    float mipBias;
    int32_t filter, wrapU, wrapV, lit, shadows, subsurface, environment, normalMode, parallax, alphaMode, blendMode;
    int32_t reflections, refractions, invertBits, rimEnabled, rimUsesColour, cull, flip, wireframe, remap;
    int32_t diffuseAO, flatShade, usePolygonUVs, fixSeams;
};

// Block i's colour and roughness come from one of `distinct` materials.
PlainBlock MakePlain(int32_t i, int32_t distinct)
{
    // Shade repeats every `distinct` blocks and stays in 0 up to but not including 1. With 16
    // materials, block 17 gets 1/16 = 0.0625, so its red is 0.0625, its blue 0.9375 and its
    // roughness 0.13125. With one material every shade is 0. `distinct` must be at least 1, as it
    // is the divisor here.
    const float shade = static_cast<float>(i % distinct) / static_cast<float>(distinct);
    // The braces zero every field, so what is not assigned below is 0. MakeBlock passes on only
    // some of the fields: a value newly given here must be set there too, or the two benchmarks
    // stop working on the same material.
    PlainBlock b{};
    b.colour[0] = shade;
    b.colour[1] = 0.5f;
    b.colour[2] = 1.0f - shade;
    b.colour[3] = 1.0f;
    for (int c = 0; c < 3; ++c)
        b.specular[c] = 0.2f;
    b.specular[3] = 1.0f;
    std::fill(b.rim, b.rim + 4, 1.0f);
    b.brightness = b.alpha = 1.0f;
    b.roughness = 0.1f + shade * 0.5f;
    b.specularity = 0.4f;
    b.baked = b.normalStrength = b.normalSmoothness = b.glow = 1.0f;
    b.rimFalloff = 5.0f;
    // Only the scales become 1; the offsets at 2, 3, 6 and 7 keep their zeros.
    b.uv[0] = b.uv[1] = b.uv[4] = b.uv[5] = 1.0f;
    b.filter = 2;
    b.lit = b.shadows = 1;
    b.blendMode = 1;
    b.cull = 2;
    return b;
}

// Writes the value and the current value together, so an envelope holds its constant at once and
// needs no evaluation before the fill reads it.
void Set(Scenegraph::Envelope& envelope, float value)
{
    envelope.m_value = value;
    envelope.m_currentValue = value;
}

// Builds the engine-side twin of a flat block and hands its ownership to the caller. Float values
// go through Set into envelopes, while the integer options are plain members and are assigned
// directly.
std::unique_ptr<MaterialParameters> MakeBlock(const PlainBlock& b)
{
    auto block = std::make_unique<MaterialParameters>(false);
    // The pointers stand in R, G, B, A order to match the flat arrays, so one index c picks the
    // same channel on both sides in the loop below.
    Scenegraph::Envelope* colour[] = {&block->m_colourR, &block->m_colourG, &block->m_colourB, &block->m_colourA};
    Scenegraph::Envelope* specular[] = {&block->m_specularColourR, &block->m_specularColourG,
                                        &block->m_specularColourB, &block->m_specularColourA};
    Scenegraph::Envelope* rim[] = {&block->m_rimColourR, &block->m_rimColourG, &block->m_rimColourB,
                                   &block->m_rimColourA};
    for (int c = 0; c < 4; ++c)
    {
        Set(*colour[c], b.colour[c]);
        Set(*specular[c], b.specular[c]);
        Set(*rim[c], b.rim[c]);
    }
    Set(block->m_brightness, b.brightness);
    Set(block->m_alpha, b.alpha);
    Set(block->m_metallicness, b.metallicness);
    Set(block->m_roughness, b.roughness);
    Set(block->m_specularity, b.specularity);
    Set(block->m_specularAnisotrophy, b.anisotropy);
    Set(block->m_emissiveness, b.emissiveness);
    Set(block->m_density, b.density);
    Set(block->m_glowAmount, b.glow);
    Set(block->m_bakedDiffuseIntensity, b.baked);
    Set(block->m_normalMapStrength, b.normalStrength);
    Set(block->m_normalSmoothness, b.normalSmoothness);
    Set(block->m_rimLightingFalloff, b.rimFalloff);
    Set(block->m_uvScaleX, b.uv[0]);
    Set(block->m_uvScaleY, b.uv[1]);
    Set(block->m_diffuseUVScaleX, b.uv[4]);
    Set(block->m_diffuseUVScaleY, b.uv[5]);
    block->m_textureFilterMode = b.filter;
    block->m_lit = b.lit;
    block->m_castsShadows = b.shadows;
    block->m_blendMode = b.blendMode;
    block->m_backfaceCullMode = b.cull;
    return block;
}

// The same arithmetic and fields the block's fill writes, from flat values.
void PlainFill(SurfaceProperties& s, const PlainBlock& b)
{
    // Brightness scales only the three colour channels; the fourth is scaled by alpha instead. A
    // red of 0.5 with brightness 2 gives 1.0 and leaves the opacity as it was.
    s.m_colour = Core::Vector4(b.colour[0] * b.brightness, b.colour[1] * b.brightness, b.colour[2] * b.brightness,
                               b.colour[3] * b.alpha);
    s.m_specularColour = Core::Vector4(b.specular[0], b.specular[1], b.specular[2], b.specular[3]);
    s.m_rimColour = Core::Vector4(b.rim[0], b.rim[1], b.rim[2], b.rim[3]);
    s.m_metallicness = std::clamp(b.metallicness, 0.0f, 1.0f);
    // Roughness has a floor, so 0 becomes 0.0002; there is no upper limit, unlike metallicness,
    // which is held in 0 to 1.
    s.m_roughness = b.roughness > 0.0002f ? b.roughness : 0.0002f;
    // Negative values become 0 before the scaling; the 0.4 from MakePlain ends up as 0.04.
    s.m_specularity = (b.specularity > 0.0f ? b.specularity : 0.0f) * 0.1f;
    s.m_specularAnisotrophy = b.anisotropy > 0.0f ? b.anisotropy : 0.0f;
    s.m_emissiveness = b.emissiveness;
    s.m_density = b.density;
    s.m_glowAmount = b.glow;
    s.m_bakedDiffuseIntensity = b.baked;
    s.m_alphaSortBias = b.sortBias;
    s.m_normalMapStrength = b.normalStrength;
    s.m_normalSmoothness = b.normalSmoothness;
    s.m_displacement = b.displacement;
    s.m_displacementOffset = b.displacementOffset;
    s.m_rimLightingIntensity = b.rimIntensity;
    s.m_rimLightingFalloff = b.rimFalloff;
    s.m_uvScale = Core::Vector2(b.uv[0], b.uv[1]);
    s.m_uvOffset = Core::Vector2(b.uv[2], b.uv[3]);
    s.m_diffuseUvScale = Core::Vector2(b.uv[4], b.uv[5]);
    s.m_diffuseUvOffset = Core::Vector2(b.uv[6], b.uv[7]);
    s.m_textureMipBias = b.mipBias;
    s.m_textureFilterMode = b.filter;
    s.m_textureWrapModeU = b.wrapU;
    s.m_textureWrapModeV = b.wrapV;
    s.m_lit = b.lit;
    s.m_castsShadows = b.shadows;
    s.m_subsurfaceScattering = b.subsurface;
    s.m_environmentMapping = b.environment;
    s.m_normalMapMode = b.normalMode;
    s.m_parallaxMapping = b.parallax;
    s.m_alphaMode = b.alphaMode;
    s.m_blendMode = b.blendMode;
    s.m_reflections = b.reflections;
    s.m_refractions = b.refractions;
    s.m_invertNormalFlags = static_cast<uint32_t>(b.invertBits);
    s.m_rimLightingEnabled = b.rimEnabled;
    s.m_rimLightingUseMaterialColour = b.rimUsesColour;
    s.m_backfaceCullMode = b.cull;
    s.m_flipPolygons = b.flip;
    s.m_wireframe = b.wireframe;
    s.m_uvRemapFiltering = b.remap;
    s.m_useDiffuseMapAsAmbientOcclusion = b.diffuseAO;
    s.m_flatShadeColours = b.flatShade;
    // Packs two switches into one word, polygon UVs in bit 0 and seam fixing in bit 1. Both on
    // gives 3, and any non-zero setting counts as on.
    s.m_displacementFlags = (b.usePolygonUVs ? 1u : 0u) + (b.fixSeams ? 2u : 0u);
    // The mapping fields have no source in PlainBlock, so they get fixed values. They are still
    // written for each block, since the caller reuses one surface and the cost of these writes
    // belongs to the fill.
    s.m_mappingType = 0;
    s.m_mappingSourceChannel = 2;
    s.m_mappingPerPixel = 0;
    s.m_uvDerivatives = 0;
    s.m_mappingTransform = Core::Matrix();
}

// Takes the place of SetFromSurface in the plain benchmark. It reads just part of the surface: UV,
// filter, blend, cull and displacement settings are filled in but do not reach the record here.
void PlainRecord(Fwd::RenderMaterialRecord& r, const SurfaceProperties& s)
{
    r.m_colour = s.m_colour;
    r.m_specularColour = s.m_specularColour;
    r.m_rimColour = s.m_rimColour;
    r.m_metallicness = s.m_metallicness;
    r.m_roughness = s.m_roughness;
    r.m_specularity = s.m_specularity;
    r.m_specularAnisotropy = s.m_specularAnisotrophy;
    // Two fields change name on the way: emissiveness goes to luminosity, and the glow amount on
    // the next line to glowiness.
    r.m_luminosity = s.m_emissiveness;
    r.m_glowiness = s.m_glowAmount;
    r.m_density = s.m_density;
    r.m_rimLightingFalloff = s.m_rimLightingFalloff;
    r.m_rimLightingIntensity = s.m_rimLightingIntensity;
    r.m_bakedDiffuseIntensity = s.m_bakedDiffuseIntensity;
    // PlainFill writes neither this transform nor the textures, so both come from the surface as
    // it was constructed, the same for every block.
    r.m_proceduralTransform = s.m_proceduralTransform;
    r.m_colourTexture = s.m_textures[0].m_texture;
    r.m_lit = s.m_lit;
    r.m_subsurfaceScatter = s.m_subsurfaceScattering;
    r.m_reflections = s.m_reflections;
    r.m_refractions = s.m_refractions;
    r.m_environmentMaps = s.m_environmentMapping;
    r.m_rimLighting = s.m_rimLightingEnabled;
    r.m_useDiffuseMapAsAO = s.m_useDiffuseMapAsAmbientOcclusion;
    r.m_rimLightingUseMaterialColour = s.m_rimLightingUseMaterialColour;
    r.m_textureIndex = -1;
}

// Ranges: how many distinct materials the blocks share, and the blocks.
void BM_FillSurfacePropertiesAndRegister(benchmark::State& state)
{
    const int32_t distinct = static_cast<int32_t>(state.range(0));
    const int32_t count = static_cast<int32_t>(state.range(1));
    std::vector<std::unique_ptr<MaterialParameters>> blocks;
    // The blocks are built before the timed loop, so their allocation and setup stay out of the
    // measurement.
    for (int32_t i = 0; i < count; ++i)
        blocks.push_back(MakeBlock(MakePlain(i, distinct)));
    Scenegraph::RenderContext ctx;
    Fwd::RenderManager manager;
    SurfaceProperties surface;
    for (auto _ : state)
    {
        // Each iteration starts with no records, so every frame registers its materials anew
        // instead of meeting those of the frame before. Clearing at the start also leaves the last
        // frame's records in place for the counter read after the loop.
        manager.m_materialRecords.Clear();
        for (const auto& block : blocks)
        {
            block->FillSurfaceProperties(surface, ctx, false);
            Fwd::RenderMaterialRecord record;
            record.SetFromSurface(surface);
            // Keeps the compiler from dropping the registration, whose result is otherwise unused.
            benchmark::DoNotOptimize(manager.RegisterMaterial(record));
        }
    }
    // The number of records after the last frame, not a sum over iterations. Compare it with the
    // plain benchmark's count for the same arguments to see that both sides registered alike.
    state.counters["records"] = static_cast<double>(manager.m_materialRecords.GetCount());
    // Counting blocks as items gives a rate per block, so the runs of 10,000 and 256 can be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * count);
}
// The runs are one material over the full frame, 16 materials with 625 blocks each, and one
// material over the small set.
BENCHMARK(BM_FillSurfacePropertiesAndRegister)
    ->Args({1, kBlocksPerFrame})
    ->Args({16, kBlocksPerFrame})
    ->Args({1, kCachedBlocks})
    ->Unit(benchmark::kMicrosecond);

// The yardstick for the benchmark above: same block values, same manager calls and same loop, with
// PlainFill and PlainRecord in place of the engine's fill and record setup.
void BM_PlainFieldCopyAndRegister(benchmark::State& state)
{
    const int32_t distinct = static_cast<int32_t>(state.range(0));
    const int32_t count = static_cast<int32_t>(state.range(1));
    // Each flat block has its own heap allocation, so this side also follows a pointer per block.
    // A block is 62 four-byte values, 248 bytes, so 10,000 of them take about 2.5 MB, far less
    // than the engine's blocks.
    std::vector<std::unique_ptr<PlainBlock>> blocks;
    for (int32_t i = 0; i < count; ++i)
        blocks.push_back(std::make_unique<PlainBlock>(MakePlain(i, distinct)));
    Fwd::RenderManager manager;
    SurfaceProperties surface;
    for (auto _ : state)
    {
        manager.m_materialRecords.Clear();
        for (const auto& block : blocks)
        {
            PlainFill(surface, *block);
            Fwd::RenderMaterialRecord record;
            PlainRecord(record, surface);
            benchmark::DoNotOptimize(manager.RegisterMaterial(record));
        }
    }
    state.counters["records"] = static_cast<double>(manager.m_materialRecords.GetCount());
    state.SetItemsProcessed(state.iterations() * count);
}
// Keep these arguments equal to those of the engine benchmark, as the results are compared row by
// row.
BENCHMARK(BM_PlainFieldCopyAndRegister)
    ->Args({1, kBlocksPerFrame})
    ->Args({16, kBlocksPerFrame})
    ->Args({1, kCachedBlocks})
    ->Unit(benchmark::kMicrosecond);

} // namespace
