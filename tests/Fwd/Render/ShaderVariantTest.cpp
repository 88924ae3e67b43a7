/*
 * Checks, without a graphics device, how a draw becomes a shader variant. BuildSelectKey turns
 * draw flags, RenderContext and RenderManager into a key of feature mask, custom-define value,
 * extra word and procedural code. BuildDefines turns a key into the macro list for the compiler,
 * using the names found in the effect's CompileSwitches annotation. CanServe and GetVariant then
 * decide whether an existing variant can stand in for a key that has none of its own. Most checks
 * are tables of cases compared for exact equality, so a stray bit or define fails as surely as a
 * missing one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Cameras/PanoramaCameraNode.h"
#include "Fwd/Cameras/UVCameraNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Shader.h"

namespace Halvenmark::Fwd {
namespace {

using Surface = HalvenmarkResource::SurfaceProperties;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Returns the name and definition pairs BuildDefines wrote, without the closing entry. The count
// includes that entry, so an empty key gives a count of 1 and no pairs.
Pairs Defines(const Shader& shader, const ShaderVariantKey& key)
{
    D3D11::ShaderMacro macros[kMaxShaderDefines];
    const int count = shader.BuildDefines(key, macros);
    Pairs pairs;
    for (int i = 0; i + 1 < count; ++i)
        pairs.emplace_back(macros[i].name, macros[i].definition);
    // The shader compiler takes no count and finds the end of the macro array by this null entry.
    EXPECT_EQ(macros[count - 1].name, nullptr);
    EXPECT_EQ(macros[count - 1].definition, nullptr);
    return pairs;
}

TEST(ShaderVariantTest, FeatureAndPassTechniqueNames)
{
    // The argument is the mask bit itself, not its index: 0x8000 is bit 15 and 0x80000000 is bit
    // 31, the highest.
    EXPECT_STREQ(GetFeatureDefineName(0x1), "RENDER_TO_VOXELS_ENABLED");
    EXPECT_STREQ(GetFeatureDefineName(0x8000), "USE_OBJECT_SPACE_NORMALMAPS");
    EXPECT_STREQ(GetFeatureDefineName(0x80000), "INSTANCED_COLOUR");
    EXPECT_STREQ(GetFeatureDefineName(0x100000), "INSTANCED_TRANSFORM");
    EXPECT_STREQ(GetFeatureDefineName(0x80000000u), "UV_CROP_ENABLED");
    // Anything but a single bit has no name.
    EXPECT_STREQ(GetFeatureDefineName(0), "");
    EXPECT_STREQ(GetFeatureDefineName(0x3), "");

    // Here the argument is an index, valid from 0 to 21. Both neighbours of that range give an
    // empty string and not null, which EXPECT_STREQ tells apart.
    EXPECT_STREQ(GetPassTechniqueName(0), "ColorNormal");
    EXPECT_STREQ(GetPassTechniqueName(5), "RenderToVolume");
    EXPECT_STREQ(GetPassTechniqueName(21), "RenderVoxelConeGeometry");
    EXPECT_STREQ(GetPassTechniqueName(-1), "");
    EXPECT_STREQ(GetPassTechniqueName(22), "");
}

TEST(ShaderVariantTest, KeysDifferingInAnyPartAreDifferent)
{
    const ShaderVariantKey base{0x1000, 2, 0, "float f;"};
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(base, (ShaderVariantKey{0x1000, 2, 0, "float f;"}));
    EXPECT_FALSE(base == (ShaderVariantKey{0x1000, 2, 0, "float g;"}));
    // One trailing space makes another key: the code text is compared as it stands, without
    // trimming.
    EXPECT_FALSE(base == (ShaderVariantKey{0x1000, 2, 0, "float f; "}));
    EXPECT_FALSE(base == (ShaderVariantKey{0x1001, 2, 0, "float f;"}));
    EXPECT_FALSE(base == (ShaderVariantKey{0x1000, 3, 0, "float f;"}));
    EXPECT_FALSE(base == (ShaderVariantKey{0x1000, 2, 1, "float f;"}));
}

TEST(ShaderVariantTest, BuildDefinesListsBitsThenViewportsThenCustomDefines)
{
    auto owned = Core::MakeRefAdopted(new Shader("x", 1));
    Shader& shader = *owned;
    // Replaces the names directly, as the source "x" declares none. FIRST, SECOND and THIRD then
    // own value bits 0, 1 and 2.
    shader.SetCustomDefines({"FIRST", "SECOND", "THIRD"});
    struct Case
    {
        const char* what;
        ShaderVariantKey key;
        Pairs expected;
    };
    // The mask 0x80001001 holds bits 0, 12 and 31, listed in that order. The low bits of the extra
    // word carry the viewport count, up to 15 here, and a count of 0 writes no define. The clip
    // box, omissions and lightmap are flags above it, so kClipBoxExtra | 4 yields both a count of
    // 4 and the clip box. A value bit without a name, such as bit 5 with three names, is dropped.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"bits in ascending order",
         {0x80001001u, 0, 0, {}},
         {{"RENDER_TO_VOXELS_ENABLED", "1"}, {"USE_LIGHTING", "1"}, {"UV_CROP_ENABLED", "1"}}},
        {"extra 3", {0, 0, 3, {}}, {{"NUM_MULTI_VIEWPORTS", "3"}}},
        {"extra 15", {0, 0, 15, {}}, {{"NUM_MULTI_VIEWPORTS", "15"}}},
        {"clip box", {0, 0, ShaderVariantKey::kClipBoxExtra, {}}, {{"CLIP_BOX_ENABLED", "1"}}},
        {"clip box after the viewports",
         {0, 0, ShaderVariantKey::kClipBoxExtra | 4, {}},
         {{"NUM_MULTI_VIEWPORTS", "4"}, {"CLIP_BOX_ENABLED", "1"}}},
        {"every forward-light omission after the clip box",
         {0, 0, ShaderVariantKey::kForwardLightOmissionsMask | ShaderVariantKey::kClipBoxExtra, {}},
         {{"CLIP_BOX_ENABLED", "1"},
          {"FORWARD_NO_DIRECTIONAL_LIGHTS", "1"},
          {"FORWARD_NO_POINT_LIGHTS", "1"},
          {"FORWARD_NO_SPOT_LIGHTS", "1"},
          {"FORWARD_NO_AREA_LIGHTS", "1"},
          {"FORWARD_NO_MASKED_AMBIENT_LIGHTS", "1"},
          {"FORWARD_NO_ENVIRONMENT_MAPS", "1"},
          {"FORWARD_NO_SPOT_SHADOWS", "1"}}},
        {"the baked lightmap after the omissions, before the custom defines",
         {0, 0x1, ShaderVariantKey::kBakedLightmapExtra | ShaderVariantKey::kNoSpotShadowsExtra, {}},
         {{"FORWARD_NO_SPOT_SHADOWS", "1"}, {"BAKED_LIGHTMAP", "1"}, {"FIRST", "1"}}},
        {"point and environment omissions before the custom defines",
         {0, 0x1, ShaderVariantKey::kNoPointLightsExtra | ShaderVariantKey::kNoEnvironmentMapsExtra, {}},
         {{"FORWARD_NO_POINT_LIGHTS", "1"}, {"FORWARD_NO_ENVIRONMENT_MAPS", "1"}, {"FIRST", "1"}}},
        {"value bit 5 with three custom defines", {0, 1u << 5, 0, {}}, {}},
        {"value bits 0 and 2", {0, 0x5, 0, {}}, {{"FIRST", "1"}, {"THIRD", "1"}}},
        {"all three kinds",
         {0x40, 0x2, 2, {}},
         {{"TESSELLATION_ENABLED", "1"}, {"NUM_MULTI_VIEWPORTS", "2"}, {"SECOND", "1"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Defines(shader, c.key), c.expected);
    }

    // Every bit, the viewport count, the clip box, the seven forward-light
    // omissions, the baked lightmap and 32 custom defines fill the array.
    std::vector<std::string> names;
    // One name more than the value word has bits: D32 can't be asked for, so D31 must be the last
    // define written.
    for (int j = 0; j < 33; ++j)
        names.push_back("D" + std::to_string(j));
    shader.SetCustomDefines(names);
    D3D11::ShaderMacro macros[kMaxShaderDefines];
    constexpr uint32_t kOmissions = ShaderVariantKey::kForwardLightOmissionsMask;
    constexpr uint32_t kLightmap = ShaderVariantKey::kBakedLightmapExtra;
    // The fullest key uses the whole array: 32 feature bits, 1 viewport count, 1 clip box, 7
    // omissions, 1 lightmap, 32 custom defines and the null entry make 75. A new define kind must
    // raise kMaxShaderDefines as well, or this key would write past the end.
    EXPECT_EQ(shader.BuildDefines({0xFFFFFFFFu, 0xFFFFFFFFu,
                                   7 | ShaderVariantKey::kClipBoxExtra | kOmissions | kLightmap, {}},
                                  macros),
              kMaxShaderDefines);
    // Feature bits take entries 0 to 31 and the viewport count 32, so the clip box lands at 33,
    // the omissions at 34 to 40, the lightmap at 41 and the custom defines at 42 to 73.
    EXPECT_STREQ(macros[33].name, "CLIP_BOX_ENABLED");
    EXPECT_STREQ(macros[40].name, "FORWARD_NO_SPOT_SHADOWS");
    EXPECT_STREQ(macros[41].name, "BAKED_LIGHTMAP");
    EXPECT_STREQ(macros[73].name, "D31");
    // Without the lightmap the later entries move down by one, so D31 goes from 73 to 72 and no
    // gap is left.
    EXPECT_EQ(shader.BuildDefines({0xFFFFFFFFu, 0xFFFFFFFFu, 7 | ShaderVariantKey::kClipBoxExtra | kOmissions, {}},
                                  macros),
              kMaxShaderDefines - 1);
    EXPECT_STREQ(macros[72].name, "D31");
    // Dropping the seven omissions too removes eight entries in all, which puts D31 at 65.
    EXPECT_EQ(shader.BuildDefines({0xFFFFFFFFu, 0xFFFFFFFFu, 7 | ShaderVariantKey::kClipBoxExtra, {}}, macros),
              kMaxShaderDefines - 8);
    EXPECT_STREQ(macros[65].name, "D31");
    // With the clip box gone as well, the 32 custom defines directly follow the viewport count, at
    // 33 to 64.
    EXPECT_EQ(shader.BuildDefines({0xFFFFFFFFu, 0xFFFFFFFFu, 7, {}}, macros), kMaxShaderDefines - 9);
    EXPECT_STREQ(macros[64].name, "D31");
}

TEST(ShaderVariantTest, CustomDefineBitsMatchNamesExactly)
{
    auto ownedEmpty = Core::MakeRefAdopted(new Shader("x", 1));
    const Shader& empty = *ownedEmpty;
    // Zero means "no such define". Being no bit at all, it can be passed on as a value and
    // switches nothing on.
    EXPECT_EQ(empty.GetCustomDefineBit("FIRST"), 0u);
    EXPECT_EQ(empty.GetCustomDefineBit(""), 0u);

    auto owned = Core::MakeRefAdopted(new Shader("x", 1));
    Shader& shader = *owned;
    shader.SetCustomDefines({"FIRST", "SECOND", "SECOND"});
    EXPECT_EQ(shader.GetCustomDefineBit("FIRST"), 1u);
    // The first of equal names wins.
    EXPECT_EQ(shader.GetCustomDefineBit("SECOND"), 2u);
    EXPECT_EQ(shader.GetCustomDefineBit("first"), 0u);
    EXPECT_EQ(shader.GetCustomDefineBit("FIRS"), 0u);
    EXPECT_EQ(shader.GetCustomDefineBit("FIRSTS"), 0u);
    // The view is six characters long and includes the zero. A comparison that stopped at the zero
    // would wrongly match FIRST.
    EXPECT_EQ(shader.GetCustomDefineBit(std::string_view("FIRST\0", 6)), 0u);
}

TEST(ShaderVariantTest, CustomDefinesComeFromTheCompileSwitchesAnnotations)
{
    const std::string source = "float4 colour;\n"
                               "bool CompileSwitches < string Switch0 = \"OUTLINE\"; string Switch1 = \"DASHED\";\n"
                               "  string Switch2 = \"ROUNDED\"; > = false;\n"
                               "float4 main() : SV_Target { return colour; }\n";
    auto owned = Core::MakeRefAdopted(new Shader(source.c_str(), source.size()));
    const Shader& shader = *owned;
    // The names are there right after construction, before any variant is asked for, because the
    // constructor reads them from the source text.
    ASSERT_EQ(shader.GetCustomDefines().GetCount(), 3);
    EXPECT_EQ(shader.GetCustomDefineBit("OUTLINE"), 1u);
    EXPECT_EQ(shader.GetCustomDefineBit("DASHED"), 2u);
    EXPECT_EQ(shader.GetCustomDefineBit("ROUNDED"), 4u);
    // 0x6 is bits 1 and 2, so Switch0's OUTLINE stays out and the other two follow in annotation
    // order.
    EXPECT_EQ(Defines(shader, {0, 0x6, 0, {}}), (Pairs{{"DASHED", "1"}, {"ROUNDED", "1"}}));

    // The length 39 leaves out the literal's closing zero, and a source without the annotation
    // simply has no custom defines.
    auto ownedPlain = Core::MakeRefAdopted(new Shader("float4 main() : SV_Target { return 0; }", 39));
    const Shader& plain = *ownedPlain;
    EXPECT_EQ(plain.GetCustomDefines().GetCount(), 0);
    EXPECT_EQ(plain.GetSource(), "float4 main() : SV_Target { return 0; }");
    EXPECT_EQ(plain.GetSourceLength(), 39);
}

// What a draw's flags, its context and its manager turn into.
class SelectKeyTest : public ::testing::Test
{
protected:
    // The defaults describe a draw that asks for nothing, so a case needs to change just the flag
    // it is about.
    struct Flags
    {
        bool deformers = false, fertilizer = false, useLighting = false;
        int normalMode = 0, alphaMode = 0, instancing = 0;
        uint32_t value = 0;
        bool tessellation = false, specular = false, diffuse = false, displacement = false, roughness = false,
             voxels = false;
    };
    // Passes the flags on in BuildSelectKey's order. Bools and ints convert into each other
    // silently, so a swapped pair would still compile; the one-flag cases below are what would
    // catch it.
    ShaderVariantKey Key(const Flags& f)
    {
        return Shader::BuildSelectKey(m_ctx, m_manager, f.deformers, f.fertilizer, f.useLighting, f.normalMode,
                                      f.alphaMode, f.instancing, f.value, f.tessellation, f.specular, f.diffuse,
                                      f.displacement, f.roughness, f.voxels);
    }
    // Gives each test a surface that adds no feature bits, so whatever appears in a key comes from
    // the flag under test. Reset comes first, as it would otherwise undo the mapping fields.
    void SetUp() override
    {
        m_ctx.m_surface.Reset();
        // The plain surface maps nothing: channel 2, type 0.
        m_ctx.m_surface.m_mappingSourceChannel = 2;
        m_ctx.m_surface.m_mappingType = 0;
    }

    RenderContext m_ctx;
    RenderManager m_manager;
};

TEST_F(SelectKeyTest, DrawFlagsSetTheirBits)
{
    struct Case
    {
        const char* what;
        std::function<void(Flags&)> set;
        uint32_t mask;
    };
    // The integer modes are matched by value, not treated as on or off: normal mode 3 and alpha
    // mode 2 set nothing. Instancing 1 asks for the transform alone, while -1 asks for transform
    // and colour.
    const std::vector<Case> cases = {
        {"none", [](Flags&) {}, 0},
        {"deformers", [](Flags& f) { f.deformers = true; }, kFeatureDeformers},
        {"fertilizer", [](Flags& f) { f.fertilizer = true; }, kFeatureFertilizer},
        {"lighting", [](Flags& f) { f.useLighting = true; }, kFeatureUseLighting},
        {"normal mode 1", [](Flags& f) { f.normalMode = 1; }, kFeatureNormalMapping},
        {"normal mode 2", [](Flags& f) { f.normalMode = 2; }, kFeatureObjectSpaceNormalMaps},
        {"normal mode 3", [](Flags& f) { f.normalMode = 3; }, 0},
        {"alpha dither", [](Flags& f) { f.alphaMode = 1; }, kFeatureAlphaDither},
        {"alpha mode 2", [](Flags& f) { f.alphaMode = 2; }, 0},
        {"instancing 1", [](Flags& f) { f.instancing = 1; }, kFeatureInstancedTransform},
        {"instancing -1", [](Flags& f) { f.instancing = -1; }, kFeatureInstancedTransform | kFeatureInstancedColour},
        {"tessellation", [](Flags& f) { f.tessellation = true; }, kFeatureTessellation},
        {"specular", [](Flags& f) { f.specular = true; }, kFeatureSpecularMap},
        {"diffuse", [](Flags& f) { f.diffuse = true; }, kFeatureDiffuseMap},
        {"displacement", [](Flags& f) { f.displacement = true; }, kFeatureDisplacementMapping},
        {"roughness", [](Flags& f) { f.roughness = true; }, kFeatureRoughnessTexture},
        {"voxels", [](Flags& f) { f.voxels = true; }, kFeatureRenderToVoxels},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Fresh flags for each case, so no setting carries over from the one before.
        Flags flags;
        c.set(flags);
        const ShaderVariantKey key = Key(flags);
        EXPECT_EQ(key.m_featureMask, c.mask);
        EXPECT_EQ(key.m_value, 0u);
        EXPECT_EQ(key.m_extra, 0u);
        EXPECT_TRUE(key.m_proceduralCode.empty());
    }
    Flags valued;
    valued.value = 0x24;
    // The custom-define bits go through unchanged: 0x24 comes out as 0x24, even though no shader
    // has names for them here.
    EXPECT_EQ(Key(valued).m_value, 0x24u);
}

TEST_F(SelectKeyTest, ContextAndManagerSetTheirBits)
{
    // The cases store plain pointers to these objects in their contexts, so they are declared
    // outside the loop and outlive every key built from them.
    auto textureRef = Core::MakeRefAdopted(new D3D11::Texture());
    auto coloursRef = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    MDDNode animation;
    UVCameraNode uvCamera;
    PanoramaCameraNode panorama;
    D3D11::Texture& texture = *textureRef;
    D3D11::StructuredBuffer& colours = *coloursRef;
    const char* code = "float3 ProceduralColour(float2 uv) { return float3(uv, 0); }";
    struct Case
    {
        const char* what;
        std::function<void(RenderContext&, RenderManager&)> set;
        uint32_t mask;
    };
    // Some inputs count only in combination. A texture in the normal map slot sets nothing, since
    // normal mapping follows the draw's normalMode. Per-pixel mapping matters only once mapping is
    // on: with channel 2 and type 0 it is ignored, with type 1 both bits are set. A camera counts
    // only if it is a UV camera, so the panorama camera gives 0.
    const std::vector<Case> cases = {
        {"colour texture", [&](RenderContext& c, RenderManager&) { c.m_surface.m_textures[Surface::kColourSlot].m_texture = &texture; }, kFeatureColourTexture},
        {"alpha texture", [&](RenderContext& c, RenderManager&) { c.m_surface.m_textures[Surface::kAlphaSlot].m_texture = &texture; }, kFeatureAlphaTexture},
        {"uv remap texture", [&](RenderContext& c, RenderManager&) { c.m_surface.m_textures[Surface::kUvRemapSlot].m_texture = &texture; }, kFeatureUvRemapTexture},
        {"metallicness texture", [&](RenderContext& c, RenderManager&) { c.m_surface.m_textures[Surface::kMetallicnessSlot].m_texture = &texture; }, kFeatureMetallicnessTexture},
        {"emissiveness map", [&](RenderContext& c, RenderManager&) { c.m_surface.m_textures[Surface::kEmissivenessSlot].m_texture = &texture; }, kFeatureEmissivenessMap},
        {"normal map slot alone", [&](RenderContext& c, RenderManager&) { c.m_surface.m_textures[Surface::kNormalMapSlot].m_texture = &texture; }, 0},
        {"parallax", [](RenderContext& c, RenderManager&) { c.m_surface.m_parallaxMapping = 1; }, kFeatureParallaxMapping},
        {"uv crop", [](RenderContext& c, RenderManager&) { c.m_surface.m_uvCrop.y = 0.5f; }, kFeatureUvCrop},
        {"channel 2 type 0 per pixel", [](RenderContext& c, RenderManager&) { c.m_surface.m_mappingPerPixel = 1; }, 0},
        {"channel 0", [](RenderContext& c, RenderManager&) { c.m_surface.m_mappingSourceChannel = 0; }, kFeatureMappingEnabled},
        {"type 1 per pixel", [](RenderContext& c, RenderManager&) { c.m_surface.m_mappingType = 1; c.m_surface.m_mappingPerPixel = 1; }, kFeatureMappingEnabled | kFeatureMappingPerPixel},
        {"viewport shading", [](RenderContext&, RenderManager& m) { m.m_viewportShadingMode = 2; }, kFeatureViewportShadingMode},
        {"motion blur", [](RenderContext&, RenderManager& m) { m.m_motionBlur = true; }, kFeatureMotionBlur},
        {"linear lighting", [](RenderContext&, RenderManager& m) { m.m_linearSpaceLighting = true; }, kFeatureLinearSpaceLighting},
        {"uv camera", [&](RenderContext& c, RenderManager&) { c.m_camera = &uvCamera; }, kFeatureUvCamera},
        {"other camera", [&](RenderContext& c, RenderManager&) { c.m_camera = &panorama; }, 0},
        {"vertex animation", [&](RenderContext& c, RenderManager&) { c.m_vertexAnimation = &animation; }, kFeatureMddVertexAnimation},
        {"material select", [&](RenderContext& c, RenderManager&) { c.m_materialSelectTexture = &texture; }, kFeatureSelectMultipleMaterials},
        {"deformer colours", [&](RenderContext& c, RenderManager&) { c.m_objectDeformContext.m_colours = &colours; }, kFeatureDeformerVertexColours},
        {"shading code", [&](RenderContext& c, RenderManager&) { c.m_surface.m_shadingCode = code; }, kFeatureShadingNodes},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new context and manager for each case, since the setters change them and a leftover
        // texture or camera would add its bit to later masks.
        RenderContext ctx;
        ctx.m_surface.Reset();
        ctx.m_surface.m_mappingSourceChannel = 2;
        RenderManager manager;
        c.set(ctx, manager);
        const ShaderVariantKey key =
            Shader::BuildSelectKey(ctx, manager, false, false, false, 0, 0, 0, 0, false, false, false, false, false, false);
        EXPECT_EQ(key.m_featureMask, c.mask);
        // The text enters the key only with the shading-nodes bit, so draws without procedural
        // code are not split into variants by it.
        EXPECT_EQ(key.m_proceduralCode, c.mask == kFeatureShadingNodes ? code : "");
        EXPECT_EQ(key.m_featureMask & kFeatureVoxelsOutputSdf, 0u);
    }
}

} // namespace
TEST(ShaderVariantTest, TheClipBoxSwitchAsksForTheClipBoxVariant)
{
    RenderManager manager;
    for (int32_t on : {0, 1})
    {
        RenderContext ctx;
        ctx.m_surface.Reset();
        ctx.m_surface.m_mappingSourceChannel = 2;
        ctx.m_clipBoxWord = on;
        const ShaderVariantKey key =
            Shader::BuildSelectKey(ctx, manager, false, false, false, 0, 0, 0, 0, false, false, false, false, false, false);
        // The switch travels in the extra word and leaves the feature mask at 0, where all 32 bits
        // already have defines of their own.
        EXPECT_EQ(key.m_extra, on ? ShaderVariantKey::kClipBoxExtra : 0u);
        EXPECT_EQ(key.m_featureMask, 0u);
    }
}

TEST(ShaderVariantTest, OnlyLitVariantsTakeTheFramesForwardLightOmissions)
{
    RenderManager manager;
    // The 0x1 is a deliberate stray: in the extra word it lies in the viewport count, so letting
    // it through would ask for a variant with NUM_MULTI_VIEWPORTS set to 1.
    manager.m_forwardLightOmissions =
        ShaderVariantKey::kNoPointLightsExtra | ShaderVariantKey::kNoSpotShadowsExtra | 0x1u;
    RenderContext ctx;
    ctx.m_surface.Reset();
    ctx.m_surface.m_mappingSourceChannel = 2;
    for (bool lit : {false, true})
    {
        SCOPED_TRACE(lit);
        const ShaderVariantKey key =
            Shader::BuildSelectKey(ctx, manager, false, false, lit, 0, 0, 0, 0, false, false, false, false, false, false);
        // Bits outside the omissions never reach the key from the manager.
        EXPECT_EQ(key.m_extra,
                  lit ? ShaderVariantKey::kNoPointLightsExtra | ShaderVariantKey::kNoSpotShadowsExtra : 0u);
    }
}

} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// Which draws a variant can serve with the same pixels: the words and text
// equal, no light kind left out that the draw's frame has, the clip-box
// test and the lightmap read wherever the draw needs them.
TEST(ShaderVariantTest, AVariantServesTheDrawsItsCodeCovers)
{
    using Key = ShaderVariantKey;
    // The cases below use this as code with both the clip-box test and the lightmap read in it.
    // Omission flags can be added to it, as in kWhole | kNoPoint.
    constexpr uint32_t kWhole = Key::kWholeVariantExtra;
    constexpr uint32_t kNoPoint = Key::kNoPointLightsExtra;
    constexpr uint32_t kNoArea = Key::kNoAreaLightsExtra;
    const struct
    {
        const char* name;
        // The two keys are not interchangeable: variant is what was compiled, draw is what the
        // frame asks for, and extra code in the variant does no harm while missing code does.
        Key variant;
        Key draw;
        bool serves;
    } cases[] = {
        {"its own key", {0x1000, 2, kNoPoint, ""}, {0x1000, 2, kNoPoint, ""}, true},
        {"the whole code, any frame", {0x1000, 0, kWhole, ""}, {0x1000, 0, kNoPoint | kNoArea, ""}, true},
        {"the whole code, a clip box and a lightmap", {0x1000, 0, kWhole, ""},
         {0x1000, 0, Key::kClipBoxExtra | Key::kBakedLightmapExtra, ""}, true},
        {"fewer omissions than the frame", {0x1000, 0, kWhole | kNoPoint, ""}, {0x1000, 0, kNoPoint | kNoArea, ""},
         true},
        {"a light kind the frame has left out", {0x1000, 0, kWhole | kNoArea, ""}, {0x1000, 0, kNoPoint, ""}, false},
        {"no clip-box test for a clipped draw", {0x1000, 0, Key::kBakedLightmapExtra, ""},
         {0x1000, 0, Key::kClipBoxExtra, ""}, false},
        {"no lightmap read for a draw with one", {0x1000, 0, Key::kClipBoxExtra, ""},
         {0x1000, 0, Key::kBakedLightmapExtra, ""}, false},
        {"other viewports", {0x1000, 0, kWhole | 2, ""}, {0x1000, 0, 3, ""}, false},
        {"another mask", {0x1000, 0, kWhole, ""}, {0x1001, 0, 0, ""}, false},
        {"another value", {0x1000, 0, kWhole, ""}, {0x1000, 1, 0, ""}, false},
        {"another code text", {0x1000, 0, kWhole, "a"}, {0x1000, 0, 0, "b"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // For omissions the variant's set must lie within the draw's. Leaving out point lights
        // suits a draw that leaves out point and area lights, but leaving out area lights fails a
        // draw that leaves out only point lights, as its area lights would go unlit. Viewport
        // count, mask, value and text must match exactly, so 2 viewports can't serve 3.
        EXPECT_EQ(c.variant.CanServe(c.draw), c.serves);
    }
}

// A draw without a variant of its very key takes the leanest listed or
// stored variant that serves it; a variant another draw asked for serves
// only its own key.
TEST(ShaderVariantTest, ADrawTakesTheLeanestListedVariantThatServesIt)
{
    Shader shader("technique11 T {}", 17);
    using Key = ShaderVariantKey;
    // Adds a variant without a compiled effect, which is enough here because only the choice is
    // tested and nothing is drawn. The listed flag decides whether it may serve keys other than
    // its own.
    const auto add = [&shader](const Key& key, bool listed) {
        auto* variant = new ShaderVariant(nullptr, key);
        variant->m_standsForItsDraws = listed;
        shader.AddVariant(variant);
        return variant;
    };
    ShaderVariant* whole = add({0x1000, 0, Key::kWholeVariantExtra, ""}, true);
    ShaderVariant* noPoint = add({0x1000, 0, Key::kWholeVariantExtra | Key::kNoPointLightsExtra, ""}, true);
    ShaderVariant* drawn = add({0x1000, 0, Key::kNoAreaLightsExtra, ""}, false);
    // The counter belongs to the class and not to this shader, so the test compares it before and
    // after instead of expecting a fixed number.
    const uint64_t compiles = Shader::GetNumCompiles();
    // Both listed variants could serve this draw; noPoint wins because it leaves out more code.
    EXPECT_EQ(shader.GetVariant({0x1000, 0, Key::kNoPointLightsExtra | Key::kNoSpotLightsExtra, ""}), noPoint);
    // This frame has point lights, which noPoint lacks, so only the whole variant is left.
    EXPECT_EQ(shader.GetVariant({0x1000, 0, Key::kNoSpotLightsExtra, ""}), whole);
    // An exact key comes first, even though this variant is not listed and the whole one could
    // serve too.
    EXPECT_EQ(shader.GetVariant({0x1000, 0, Key::kNoAreaLightsExtra, ""}), drawn);
    // The unlisted variant leaves out only area lights and would cover this draw, but it serves
    // just its own key, so the listed noPoint is taken.
    EXPECT_EQ(shader.GetVariant({0x1000, 0, Key::kNoAreaLightsExtra | Key::kNoPointLightsExtra, ""}), noPoint);
    EXPECT_EQ(Shader::GetNumCompiles(), compiles);
    // A draw served by another variant adds no entry under its own key, so the count stays at the
    // three added above.
    EXPECT_EQ(shader.GetNumVariants(), 3);
}

} // namespace
} // namespace Halvenmark::Fwd
