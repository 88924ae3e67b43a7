/*
 * Turns one shader source into many compiled effects, one per key, and finds the effect a draw
 * should use. BuildSelectKey folds a draw's settings into a key. GetVariant then looks for a
 * variant of exactly that key, next for a listed or stored one that can stand in, and last has
 * CreateVariant build one from the source or the blob cache. ResolveTechniques must fill a
 * variant's technique table before GetTechniqueForPass can answer from it. The variant and
 * failed-key lists carry the state between draws until ClearVariants empties them. The
 * stored-variant reader and writer at the end share one binary layout and must change together.
 */
#include "Fwd/Shader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderCache.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Effects/Preprocessor.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Fwd {

namespace {

// Indexed by bit position, so the order has to follow ShaderFeature: kFeatureNormalMapping is
// 0x80, bit 7, and entry 7 is "NORMAL_MAPPING". A name moved here without its enum value would
// compile variants with the wrong feature switched on.
constexpr const char* kFeatureNames[32] = {
    "RENDER_TO_VOXELS_ENABLED",   "MAPPING_PERPIXEL",          "MDD_VERTEX_ANIMATION_ENABLED",
    "VIEWPORT_SHADING_MODE",      "DEFORMERS_ENABLED",         "FERTILIZER",
    "TESSELLATION_ENABLED",       "NORMAL_MAPPING",            "PARALLAX_MAPPING",
    "DEFORMER_VERTEX_COLOURS",    "MAPPING_ENABLED",           "VOXELS_OUTPUT_SDF",
    "USE_LIGHTING",               "SELECT_MULTIPLE_MATERIALS", "MOTION_BLUR",
    "USE_OBJECT_SPACE_NORMALMAPS", "USE_METALLICNESS_TEXTURE", "SPECULAR_MAP",
    "DISPLACEMENT_MAPPING",       "INSTANCED_COLOUR",          "INSTANCED_TRANSFORM",
    "DIFFUSE_MAP",                "ALPHA_DITHER",              "LINEAR_SPACE_LIGHTING",
    "USE_EMISSIVENESS_MAP",       "USE_UV_CAMERA",             "USE_SHADING_NODES",
    "USE_COLOUR_TEXTURE",         "USE_ALPHA_TEXTURE",         "USE_UV_REMAP_TEXTURE",
    "USE_ROUGHNESS_TEXTURE",      "UV_CROP_ENABLED",
};

// The names are looked up in the effect as written, and their order has to match PassTechnique
// below, since ResolveTechniques stores by this index and GetTechniqueForPass reads by the enum.
constexpr const char* kPassTechniqueNames[kNumPassTechniques] = {
    "ColorNormal",
    "Alpha",
    "Shadow",
    "DeferredGBufferPass",
    "OpacityShadow",
    "RenderToVolume",
    "RenderUvsPass",
    "RenderPixelCountsPass",
    "RenderPixelSamplesPass",
    "RenderNormalDepthSamplesPass",
    "CaptureTriangleOctreeGeometry",
    "CopyTriangleOctreeGeometry",
    "PointShadow",
    "ForwardZPrePass",
    "DeferredZPrePass",
    "RenderVoxelGeometry",
    "RenderVoxelGeometryWireframe",
    "DeepOpaqueShadow",
    "AlphaOIT",
    "RenderGeneratePoints",
    "PickingMain",
    "RenderVoxelConeGeometry",
};

enum PassTechnique
{
    kColorNormal = 0,
    kAlpha,
    kShadow,
    kDeferredGBufferPass,
    kOpacityShadow,
    kRenderToVolume,
    kRenderUvsPass,
    kRenderPixelCountsPass,
    kRenderPixelSamplesPass,
    kRenderNormalDepthSamplesPass,
    kCaptureTriangleOctreeGeometry,
    kCopyTriangleOctreeGeometry,
    kPointShadow,
    kForwardZPrePass,
    kDeferredZPrePass,
    kRenderVoxelGeometry,
    kRenderVoxelGeometryWireframe,
    kDeepOpaqueShadow,
    kAlphaOIT,
    kRenderGeneratePoints,
    kPickingMain,
    kRenderVoxelConeGeometry,
};

// A macro's value is passed as text, and these literals outlive any define array that points to
// them. The four-bit viewport mask keeps the index within 0 to 15.
constexpr const char* kViewportCounts[16] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                             "8", "9", "10", "11", "12", "13", "14", "15"};

// The defines of the forward-light omission bits, lowest bit first.
constexpr const char* kForwardLightOmissionNames[ShaderVariantKey::kForwardLightOmissionCount] = {
    "FORWARD_NO_DIRECTIONAL_LIGHTS", "FORWARD_NO_POINT_LIGHTS",          "FORWARD_NO_SPOT_LIGHTS",
    "FORWARD_NO_AREA_LIGHTS",        "FORWARD_NO_MASKED_AMBIENT_LIGHTS", "FORWARD_NO_ENVIRONMENT_MAPS",
    "FORWARD_NO_SPOT_SHADOWS",
};
// The name table is walked by shifting kNoDirectionalLightsExtra left, so the omission bits must
// be contiguous from there: seven bits, 0x7F, times 0x1000 give 0x7F000. A new light kind has to
// change the count, the mask and the names together.
static_assert(ShaderVariantKey::kForwardLightOmissionsMask ==
              (((1u << ShaderVariantKey::kForwardLightOmissionCount) - 1u) * ShaderVariantKey::kNoDirectionalLightsExtra));

constexpr const char* kShaderName = "UnknownShader";

// A UV crop that lets every coordinate through is no crop.
bool HasUvCrop(const HalvenmarkResource::SurfaceProperties& surface)
{
    // x and z are lower bounds, y and w upper ones. A bound at or beyond the open range cuts
    // nothing off, so (-open, open, -open, open) is no crop, while raising x to 0 makes it one.
    constexpr float open = HalvenmarkResource::SurfaceProperties::kOpenUvRange;
    const Core::Vector4& crop = surface.m_uvCrop;
    return crop.x > -open || crop.y < open || crop.z > -open || crop.w < open;
}

// Reads the names of the "CompileSwitches" annotations, "Switch0" first:
//   bool CompileSwitches < string Switch0 = "A"; string Switch1 = "B"; > = false;
std::vector<std::string> ReadCompileSwitches(std::string_view source)
{
    // A name's position in the result becomes its bit in a key's m_value: in the example above "A"
    // is bit 0 and "B" is bit 1, value 2. Reordering the switches in a source therefore changes
    // what existing values mean.
    std::vector<std::string> names;
    const size_t at = source.find("CompileSwitches");
    if (at == std::string_view::npos)
        return names;
    const size_t open = source.find('<', at);
    // The annotation block runs to the first '>' after the '<'. Without both brackets the source
    // counts as having no switches.
    const size_t close = open == std::string_view::npos ? open : source.find('>', open);
    if (close == std::string_view::npos)
        return names;
    const std::string_view block = source.substr(open + 1, close - open - 1);
    // Stops at 32 because m_value has 32 bits, one per switch.
    for (int index = 0; index < 32; ++index)
    {
        const std::string label = "Switch" + std::to_string(index);
        size_t found = block.find(label);
        // "Switch1" must not be found inside "Switch10".
        while (found != std::string_view::npos && found + label.size() < block.size() &&
               std::isdigit(static_cast<unsigned char>(block[found + label.size()])))
            found = block.find(label, found + 1);
        // A gap ends the list: with Switch0 and Switch2 but no Switch1 only the first is kept.
        // Skipping the gap instead would give Switch2 the bit of Switch1.
        if (found == std::string_view::npos)
            break;
        const size_t first = block.find('"', found);
        const size_t last = first == std::string_view::npos ? first : block.find('"', first + 1);
        if (last == std::string_view::npos)
            break;
        names.emplace_back(block.substr(first + 1, last - first - 1));
    }
    return names;
}

uint32_t ReadWord(const uint8_t* bytes)
{
    // Copied with memcpy because the words sit in a plain byte array that promises no alignment
    // for a uint32_t. The byte order is the machine's own, here and in WriteWord.
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void WriteWord(uint8_t* bytes, uint32_t value)
{
    std::memcpy(bytes, &value, sizeof value);
}

} // namespace

const char* GetFeatureDefineName(uint32_t bit)
{
    // Zero has to be refused as well as several bits: countr_zero(0) is 32, one past the end of
    // the table. For 0x80 it is 7, which gives "NORMAL_MAPPING".
    if (!std::has_single_bit(bit))
        return "";
    return kFeatureNames[std::countr_zero(bit)];
}

const char* GetPassTechniqueName(int index)
{
    return index >= 0 && index < kNumPassTechniques ? kPassTechniqueNames[index] : "";
}

// ---- ShaderVariant ---------------------------------------------------------------------

ShaderVariant::ShaderVariant(Core::Ref<BaseShader> shader, ShaderVariantKey key)
    : m_shader(std::move(shader)), m_key(std::move(key))
{
}

// Defined here, where BaseShader.h is included, so that releasing m_shader sees the complete type.
ShaderVariant::~ShaderVariant() = default;

// Maps a pass id to a slot of the resolved table. Ids without a case of their own, such as 0 or 2,
// draw with ColorNormal.
D3D11::ShaderTechnique* ShaderVariant::GetTechniqueForPass(int passId) const
{
    if (!m_shader)
        return nullptr;
    switch (passId)
    {
    // Alpha is the one pass with a fallback: an effect without an "Alpha" technique draws it with
    // ColorNormal. The other named passes return null when their technique is absent, so callers
    // must check.
    case 1: return m_techniques[kAlpha] ? m_techniques[kAlpha] : m_techniques[kColorNormal];
    case 3: return m_techniques[kShadow];
    case 4: return m_techniques[kPointShadow];
    case -5: return m_techniques[kDeferredGBufferPass];
    case -7: return m_techniques[kOpacityShadow];
    case -8: return m_techniques[kRenderUvsPass];
    case -9: return m_techniques[kRenderPixelCountsPass];
    case -10: return m_techniques[kRenderPixelSamplesPass];
    case -11: return m_techniques[kRenderNormalDepthSamplesPass];
    case -12:
    case -14: return m_techniques[kCaptureTriangleOctreeGeometry];
    case -15: return m_techniques[kCopyTriangleOctreeGeometry];
    case -18: return m_techniques[kForwardZPrePass];
    case -19: return m_techniques[kDeferredZPrePass];
    case -20: return m_techniques[kRenderVoxelGeometry];
    case -21: return m_techniques[kRenderVoxelGeometryWireframe];
    case -22: return m_techniques[kDeepOpaqueShadow];
    case -23: return m_techniques[kAlphaOIT];
    case -24: return m_techniques[kRenderGeneratePoints];
    case -25: return m_techniques[kPickingMain];
    case -26: return m_techniques[kRenderVoxelConeGeometry];
    default: return m_techniques[kColorNormal];
    }
}

// ---- Shader ----------------------------------------------------------------------------

Shader::Shader(const char* source, uint64_t length) : m_cache(ShaderCache::AddRefInstance())
{
    // The length is the caller's; the copy stops there and is zero-terminated.
    if (source && length)
        m_source.assign(source, static_cast<size_t>(length));
    // Capped so that the 64-bit length fits the int. It records the caller's length even when the
    // source is null and m_source stays empty; GetSource reports the text really held.
    m_sourceLength = static_cast<int>(std::min<uint64_t>(length, INT32_MAX));
    // Needs m_source filled first, as the switch names are parsed out of it.
    SetCustomDefines(ReadCompileSwitches(m_source));
}

// The delegated constructor finishes first, so the source, the custom defines and the cache
// reference are in place before variants are added. The built-from-stream flag is set even when
// the stream yields no usable entry.
Shader::Shader(const char* source, uint64_t length, Core::Stream& stream) : Shader(source, length)
{
    m_builtFromStream = true;
    ReadStoredVariants(stream);
}

Shader::~Shader()
{
    // The shader owns its variants, including those handed over through AddVariant, as well as its
    // stored images and options. Nobody else may delete them.
    ClearVariants();
    for (int32_t i = 0; i < m_storedVariants.GetCount(); ++i)
        delete m_storedVariants[i];
    for (int32_t i = 0; i < m_options.GetCount(); ++i)
        delete m_options[i];
    // Balances the AddRefInstance of the constructor.
    m_cache->Release();
}

// Replaces the whole list. Variants already made are left alone, so their m_value bits keep the
// meaning of the list they were compiled with; change the names only before building keys or after
// ClearVariants.
void Shader::SetCustomDefines(const std::vector<std::string>& names)
{
    m_customDefines.Clear();
    for (const std::string& name : names)
        m_customDefines.Add(name);
}

void Shader::ResolveTechniques(ShaderVariant& variant)
{
    for (int i = 0; i < kNumPassTechniques; ++i)
        variant.m_techniques[i] = variant.m_shader ? variant.m_shader->GetTechniqueByName(kPassTechniqueNames[i])
                                                   : nullptr;
}

// Depends only on its arguments, so equal draw settings give equal keys and find the same variant.
// It leaves the viewport count at 0 and does not set kFeatureVoxelsOutputSdf; a key that needs
// either must be made by other means.
ShaderVariantKey Shader::BuildSelectKey(const RenderContext& ctx, const RenderManager& manager, bool deformers,
                                        bool fertilizer, bool useLighting, int normalMappingMode, int alphaMode,
                                        int instancingMode, uint32_t value, bool tessellation, bool specularMap,
                                        bool diffuseMap, bool displacementMapping, bool roughnessTexture,
                                        bool renderToVoxels)
{
    using Surface = HalvenmarkResource::SurfaceProperties;
    const Surface& surface = ctx.m_surface;
    uint32_t mask = 0;
    // Only ever adds bits, so the order of the calls below does not matter.
    const auto set = [&mask](bool condition, uint32_t bit) {
        if (condition)
            mask |= bit;
    };
    set(deformers, kFeatureDeformers);
    set(fertilizer, kFeatureFertilizer);
    set(useLighting, kFeatureUseLighting);
    set(tessellation, kFeatureTessellation);
    set(specularMap, kFeatureSpecularMap);
    set(diffuseMap, kFeatureDiffuseMap);
    set(displacementMapping, kFeatureDisplacementMapping);
    set(roughnessTexture, kFeatureRoughnessTexture);
    set(renderToVoxels, kFeatureRenderToVoxels);
    set(normalMappingMode == 1, kFeatureNormalMapping);
    set(normalMappingMode == 2, kFeatureObjectSpaceNormalMaps);
    set(alphaMode == 1, kFeatureAlphaDither);
    set(instancingMode != 0, kFeatureInstancedTransform);
    set(instancingMode < 0, kFeatureInstancedColour);
    set(surface.GetTexture(Surface::kColourSlot) != nullptr, kFeatureColourTexture);
    set(surface.GetTexture(Surface::kAlphaSlot) != nullptr, kFeatureAlphaTexture);
    set(surface.GetTexture(Surface::kUvRemapSlot) != nullptr, kFeatureUvRemapTexture);
    set(surface.GetTexture(Surface::kMetallicnessSlot) != nullptr, kFeatureMetallicnessTexture);
    set(surface.GetTexture(Surface::kEmissivenessSlot) != nullptr, kFeatureEmissivenessMap);
    set(surface.m_parallaxMapping != 0, kFeatureParallaxMapping);
    set(HasUvCrop(surface), kFeatureUvCrop);
    // Source channel 2 together with mapping type 0 is the one combination that needs no mapping
    // code. Per-pixel mapping counts only when mapping is on, which spares a second variant with
    // identical behaviour.
    const bool mapping = surface.m_mappingSourceChannel != 2 || surface.m_mappingType != 0;
    set(mapping, kFeatureMappingEnabled);
    set(mapping && surface.m_mappingPerPixel != 0, kFeatureMappingPerPixel);
    set(surface.m_shadingCode != nullptr, kFeatureShadingNodes);
    set(manager.m_viewportShadingMode != 0, kFeatureViewportShadingMode);
    set(manager.m_motionBlur, kFeatureMotionBlur);
    set(manager.m_linearSpaceLighting, kFeatureLinearSpaceLighting);
    set(ctx.m_camera && ctx.m_camera->IsAKindOf(Scenegraph::kUVCameraPrime), kFeatureUvCamera);
    set(ctx.m_vertexAnimation != nullptr, kFeatureMddVertexAnimation);
    set(ctx.m_materialSelectTexture != nullptr, kFeatureSelectMultipleMaterials);
    set(ctx.m_objectDeformContext.m_colours != nullptr, kFeatureDeformerVertexColours);

    // The instancing mode was folded into two bits above: 0 sets neither, a positive mode sets the
    // transform bit, and a negative one sets both transform and colour.
    ShaderVariantKey key;
    key.m_featureMask = mask;
    key.m_value = value;
    key.m_extra = ctx.m_clipBoxWord != 0 ? ShaderVariantKey::kClipBoxExtra : 0u;
    // The draw binds the context's lightmap and a vertex bake's colours
    // (BindRenderState); without them the variant reads neither.
    if (ctx.m_lightmapTexture || ctx.m_objectDeformContext.m_bakeColours)
        key.m_extra |= ShaderVariantKey::kBakedLightmapExtra;
    // Only a lit variant reads the lights; an unlit one stays one variant.
    if (useLighting)
        key.m_extra |= manager.m_forwardLightOmissions & ShaderVariantKey::kForwardLightOmissionsMask;
    // A std::string must not be assigned from a null pointer. The key keeps its own copy of the
    // text, so it stays valid when the surface changes.
    if (surface.m_shadingCode)
        key.m_proceduralCode = surface.m_shadingCode;
    return key;
}

// Null when the variant cannot be built, as with GetVariant.
ShaderVariant* Shader::SelectVariant(const RenderContext& ctx, const RenderManager& manager, bool deformers,
                                     bool fertilizer, bool useLighting, int normalMappingMode, int alphaMode,
                                     int instancingMode, uint32_t value, bool tessellation, bool specularMap,
                                     bool diffuseMap, bool displacementMapping, bool roughnessTexture,
                                     bool renderToVoxels)
{
    return GetVariant(BuildSelectKey(ctx, manager, deformers, fertilizer, useLighting, normalMappingMode, alphaMode,
                                     instancingMode, value, tessellation, specularMap, diffuseMap,
                                     displacementMapping, roughnessTexture, renderToVoxels));
}

ShaderVariant* Shader::GetVariant(const ShaderVariantKey& key)
{
    for (int32_t i = 0; i < m_variants.GetCount(); ++i)
        if (m_variants[i]->m_key == key)
            return m_variants[i];
    // The leanest listed or stored variant that draws the same pixels.
    ShaderVariant* standIn = nullptr;
    // Scores can be negative, so the search starts below any possible one.
    int standInLeftOut = INT_MIN;
    for (int32_t i = 0; i < m_variants.GetCount(); ++i)
    {
        ShaderVariant* variant = m_variants[i];
        if (!variant->m_standsForItsDraws || !variant->m_key.CanServe(key))
            continue;
        const uint32_t extra = variant->m_key.m_extra;
        // Score: light kinds left out, minus the clip-box test and lightmap read the draw does not
        // need. For a draw with extra 0x7000, a candidate with 0x83100 omits two kinds but carries
        // both unneeded reads, 2 - 2 = 0; one with 0x80100 omits none, 0 - 2 = -2. The first wins.
        const int leftOut = std::popcount(extra & ShaderVariantKey::kForwardLightOmissionsMask) -
                            std::popcount(extra & ShaderVariantKey::kWholeVariantExtra & ~key.m_extra);
        // Strictly greater, so on a tie the variant added earlier stays.
        if (leftOut > standInLeftOut)
        {
            standIn = variant;
            standInLeftOut = leftOut;
        }
    }
    if (standIn)
        return standIn;
    if (std::find(m_failedKeys.begin(), m_failedKeys.end(), key) != m_failedKeys.end())
        return nullptr;
    ShaderVariant* variant = CreateVariant(key);
    if (variant)
        m_variants.Add(variant);
    else
        m_failedKeys.push_back(key);
    return variant;
}

// For mask 0x1080 and extra 0x102, with no custom bits, this writes NORMAL_MAPPING, USE_LIGHTING,
// NUM_MULTI_VIEWPORTS as "2", CLIP_BOX_ENABLED and the terminator, and returns 5. A new kind of
// define must also be counted in kMaxShaderDefines, since nothing here checks the array's size.
int Shader::BuildDefines(const ShaderVariantKey& key, D3D11::ShaderMacro* defines) const
{
    int count = 0;
    for (int bit = 0; bit < 32; ++bit)
    {
        const uint32_t flag = 1u << bit;
        if ((key.m_featureMask & flag) && kFeatureNames[bit][0] != '\0')
            defines[count++] = {kFeatureNames[bit], "1"};
    }
    const uint32_t viewports = key.m_extra & ShaderVariantKey::kViewportCountMask;
    if (viewports != 0)
        defines[count++] = {"NUM_MULTI_VIEWPORTS", kViewportCounts[viewports]};
    if (key.m_extra & ShaderVariantKey::kClipBoxExtra)
        defines[count++] = {"CLIP_BOX_ENABLED", "1"};
    for (int kind = 0; kind < ShaderVariantKey::kForwardLightOmissionCount; ++kind)
        if (key.m_extra & (ShaderVariantKey::kNoDirectionalLightsExtra << kind))
            defines[count++] = {kForwardLightOmissionNames[kind], "1"};
    if (key.m_extra & ShaderVariantKey::kBakedLightmapExtra)
        defines[count++] = {"BAKED_LIGHTMAP", "1"};
    // The value word has 32 bits, and a shift by 32 or more would be undefined.
    const int custom = std::min(m_customDefines.GetCount(), 32);
    for (int j = 0; j < custom; ++j)
        if (key.m_value & (1u << j))
            defines[count++] = {m_customDefines[j].c_str(), "1"};
    defines[count++] = {nullptr, nullptr};
    return count;
}

// For the first 32 names this is the bit BuildDefines tests: the name at index 3 gives 8. If a
// name is listed twice, the first position answers.
uint32_t Shader::GetCustomDefineBit(std::string_view name) const
{
    for (int32_t j = 0; j < m_customDefines.GetCount(); ++j)
        if (m_customDefines[j] == name)
            return 1u << (j % 32);
    return 0;
}

// The new variant is not added to m_variants: the caller owns it until it passes it to AddVariant
// or, as GetVariant does, adds it itself.
ShaderVariant* Shader::CreateVariant(const ShaderVariantKey& key)
{
    D3D11::ShaderMacro defines[kMaxShaderDefines];
    BuildDefines(key, defines);
    HM_INFO() << "Creating shader";

    // The engine's shared headers and the generated procedural code.
    auto includes =
        std::make_unique<ShaderInclude>(key.m_proceduralCode.empty() ? nullptr : key.m_proceduralCode.c_str());

    auto shader = Core::MakeRefAdopted(new BaseShader());
    // Set before Preprocess so that the flag is in place for both preprocessing and compiling.
    shader->SetSourceFromOutside(m_sourceFromOutside);
    if (!shader->Preprocess(kShaderName, m_source.c_str(), m_source.size() + 1, includes.get(), defines))
    {
        HM_WARNING() << "shader error";
        return nullptr;
    }
    includes.reset();
    // This text is the cache key. Defines and includes are already expanded in it, so a change in
    // a shared header or in the procedural code leads to another entry instead of a stale effect.
    const std::string& preprocessed = shader->GetPreprocessedSource();
    // A variant made before, by this process or an earlier one, is created
    // from its compiled bytes; the compiler is the slow step.
    const ShaderCache::Entry* cached = m_useDiskCache ? m_cache->Load(preprocessed) : nullptr;
    // Cached bytes that do not yield an effect are treated like a miss: the source is compiled and
    // the result stored under the same text.
    if (!cached || !shader->Create(cached->m_data.data(), cached->m_size, 0))
    {
        // Counted before the outcome is known, so a failed compile counts too, while a
        // preprocessing failure does not.
        CountCompile();
        if (!shader->Compile(kShaderName, preprocessed.data(), preprocessed.size(), 0))
        {
            HM_WARNING() << "shader error";
            return nullptr;
        }
        const std::vector<uint8_t>* blob = shader->GetCompiledEffect();
        if (m_useDiskCache && blob)
            m_cache->Store(preprocessed, blob->data(), static_cast<uint32_t>(blob->size()));
    }
    auto* variant = new ShaderVariant(std::move(shader), key);
    ResolveTechniques(*variant);
    return variant;
}

// Every pointer obtained from GetVariant or GetVariants dangles afterwards. Variants that came
// from a stream are dropped too and not read again, so their keys compile from source or load from
// the cache on the next request.
void Shader::ClearVariants()
{
    for (int32_t i = 0; i < m_variants.GetCount(); ++i)
        delete m_variants[i];
    m_variants.Clear();
    m_failedKeys.clear();
    m_listedWithoutCode.clear();
}

// ---- Stored-variant stream -------------------------------------------------------------
// A 32-bit count, then per entry a 40-byte header (mask, value, extra, 16
// text bytes, text length, text capacity, blob size) and the blob.

void Shader::ReadStoredVariants(Core::Stream& stream)
{
    // The count is not trusted for any allocation; each pass of the loop either consumes at least
    // a 40-byte header or returns. Entries read before a truncated one stay usable.
    uint32_t count = 0;
    if (stream.Read(&count, sizeof count) != sizeof count)
        return;
    for (uint32_t entry = 0; entry < count; ++entry)
    {
        const uint64_t size = stream.GetSize();
        const uint64_t position = stream.GetPosition();
        const uint64_t left = size > position ? size - position : 0;
        uint8_t header[kStoredHeaderSize];
        if (left < kStoredHeaderSize || stream.Read(header, kStoredHeaderSize) != kStoredHeaderSize)
        {
            HM_WARNING() << "stored shader variants end after " << entry << " of " << count << " entries";
            return;
        }
        const uint32_t blobSize = ReadWord(header + 36);
        // The subtraction cannot wrap, because left is at least a header here. With 100 bytes left
        // a blob may take 60; the test comes before the allocation, so a false size cannot ask for
        // gigabytes.
        if (blobSize > left - kStoredHeaderSize)
        {
            HM_WARNING() << "stored shader variant " << entry << " claims " << blobSize << " bytes the stream lacks";
            return;
        }
        // The blob is read before the entry is judged, so that each later skip leaves the stream
        // at the next header.
        std::vector<uint8_t> blob(blobSize);
        if (blobSize && stream.Read(blob.data(), blobSize) != blobSize)
            return;
        if (blobSize == 0)
            continue;
        const uint32_t textLength = ReadWord(header + 28);
        const uint32_t capacity = ReadWord(header + 32);
        // Text too long for the 16-byte field never reached the stream.
        if (textLength > kStoredTextCapacity || capacity > kStoredTextCapacity)
        {
            HM_WARNING() << "stored shader variant " << entry << " has no room for its code text; skipped";
            continue;
        }
        ShaderVariantKey key;
        key.m_featureMask = ReadWord(header);
        key.m_value = ReadWord(header + 4);
        key.m_extra = ReadWord(header + 8);
        // The length is at most 15 here, so the scan stays inside the 16-byte field at offset 12;
        // a zero byte ends the text sooner.
        key.m_proceduralCode.assign(reinterpret_cast<const char*>(header + 12),
                                    strnlen(reinterpret_cast<const char*>(header + 12), textLength));

        auto shader = Core::MakeRefAdopted(new BaseShader());
        if (!shader->Create(blob.data(), blob.size(), 0))
        {
            // Without its effect the key compiles from source when asked.
            HM_WARNING() << "shader error";
            continue;
        }
        auto* variant = new ShaderVariant(std::move(shader), std::move(key));
        ResolveTechniques(*variant);
        // Lets GetVariant use the variant for other keys that CanServe accepts. Variants made by
        // CreateVariant keep this false.
        variant->m_standsForItsDraws = true;
        m_variants.Add(variant);
    }
}

bool Shader::WriteVariantList(Core::Stream& stream) const
{
    // Filtered first because the count precedes the entries and must match what is written. The
    // source is m_storedVariants, the images given to AddStoredVariant, not the variants compiled
    // for draws.
    std::vector<const StoredVariant*> kept;
    for (int32_t i = 0; i < m_storedVariants.GetCount(); ++i)
    {
        const StoredVariant* stored = m_storedVariants[i];
        if (stored->m_key.m_proceduralCode.size() > kStoredTextCapacity)
            HM_WARNING() << "a shader variant's code text does not fit the stored form; not written";
        else
            kept.push_back(stored);
    }
    const auto count = static_cast<uint32_t>(kept.size());
    if (stream.Write(&count, sizeof count) != sizeof count)
        return false;
    for (const StoredVariant* stored : kept)
    {
        // Zeroed so that the text bytes past a short text are written as zeros.
        uint8_t header[kStoredHeaderSize] = {};
        const ShaderVariantKey& key = stored->m_key;
        WriteWord(header, key.m_featureMask);
        WriteWord(header + 4, key.m_value);
        WriteWord(header + 8, key.m_extra);
        // Fits because longer texts were filtered out above: at most 15 of the 16 bytes are
        // filled.
        std::memcpy(header + 12, key.m_proceduralCode.data(), key.m_proceduralCode.size());
        WriteWord(header + 28, static_cast<uint32_t>(key.m_proceduralCode.size()));
        // The reader skips entries whose capacity exceeds kStoredTextCapacity, so this constant is
        // written whatever the text's length.
        WriteWord(header + 32, kStoredTextCapacity);
        WriteWord(header + 36, static_cast<uint32_t>(stored->m_blob.size()));
        if (stream.Write(header, kStoredHeaderSize) != kStoredHeaderSize)
            return false;
        // An entry with an empty blob is written as a bare header, which the reader passes over.
        if (!stored->m_blob.empty() &&
            stream.Write(stored->m_blob.data(), stored->m_blob.size()) != stored->m_blob.size())
            return false;
    }
    return true;
}

void Shader::SaveVariantList(Core::Stream& stream)
{
    // The override returns nothing, so a failure shows only in the log. Bytes written before it
    // remain in the stream.
    if (!WriteVariantList(stream))
        HM_WARNING() << "the shader's variant list was not written";
}

} // namespace Halvenmark::Fwd
