/*
 * Drives the select node through both of its targets and then through its two callers. Apply marks
 * the surfaces, runs the node on a render context or a sub-material and copies the result into one
 * Filled, so the same expectations serve both. A surface still holding kUntouched was not filled.
 * The node reports success only with two active materials but sets the blend values regardless,
 * and the caller tests show how a single material is handled on top of that. Every test skips
 * itself when there is no device.
 */
#include "Fwd/Materials/MultiMaterialSelectNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/LinkedMaterial.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/MaterialNode.h"
#include "Resource/SubMaterial.h"
#include "Resource/SurfaceProperties.h"
#include "Scenegraph/TestNodes.h"

// The multi-material select node on the software rasteriser's device (its
// shared white texture is a real texture): which linked materials become
// surfaces A and B, the blend values both targets receive, the white
// fallback of surface B, and the two callers that use it: the geometry
// nodes' material walk and the object node's overlays.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::MaterialNode;
using HalvenmarkResource::MaterialParameters;
using HalvenmarkResource::SubMaterial;
using HalvenmarkResource::SurfaceProperties;
using Scenegraph::Testing::kLongTime;
using Blend = MultiMaterialSelectNode::Blend;

using MultiMaterialSelectNodeGLTest = D3D11::Test::D3D11GLTest;

// A surface no fill writes: the colour tells whether one did.
constexpr float kUntouched = 9.0f;

// A material node whose red channel names it, active through the tests.
struct TestMaterial
{
    // The end time keeps the node's window open for the whole test. The red value goes straight
    // into the current value, so no update is needed before the node is used.
    explicit TestMaterial(float red)
    {
        node.m_endTime = kLongTime;
        node.m_parameters.m_colourR.m_currentValue = red;
    }
    MaterialNode node;
};

// Each call makes a separate texture with the same contents, so the tests tell textures apart by
// address. The caller's reference must outlive the nodes that are given the raw pointer.
Core::Ref<D3D11::Texture> MakeTexture()
{
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    const uint8_t texel[4] = {10, 20, 30, 40};
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(texture->Create(1, 1, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, texel, 4));
    return texture;
}

// The two targets of the node, read back the same way.
enum class Target
{
    Context,
    SubMaterial
};

// Copies of what one run left in its target. The sub-material is released when Apply returns, so
// nothing here may refer to it; the textures and inputs pointed to belong to the test's own
// objects.
struct Filled
{
    bool applied = false;
    Blend blend;
    SurfaceProperties a;
    SurfaceProperties b;
};

// Runs the node once on the chosen target and gathers the outcome. The marks are written anew on
// each call, so one context can serve several runs without an earlier fill passing for a new one.
Filled Apply(Target target, MultiMaterialSelectNode& node, RenderContext& ctx)
{
    Filled out;
    if (target == Target::Context)
    {
        ctx.m_surface.m_colour = Core::Vector4(kUntouched, kUntouched, kUntouched, kUntouched);
        ctx.m_surface2.m_colour = ctx.m_surface.m_colour;
        out.applied = node.ApplyToRenderContext(ctx);
        out.blend.m_texture = ctx.m_materialSelectTexture;
        // The context keeps these values as object state words: the sharpness is under kHardness
        // and the falloff switch under kFalloffMode. The sub-material has a field for each
        // instead.
        out.blend.m_threshold = ctx.GetObjectFloat(ObjectStateWord::kThreshold);
        out.blend.m_sharpness = ctx.GetObjectFloat(ObjectStateWord::kHardness);
        out.blend.m_falloffTransform = ctx.GetFalloffTransform();
        out.blend.m_falloffPower = ctx.GetObjectFloat(ObjectStateWord::kFalloffPower);
        out.blend.m_falloffEnabled = ctx.GetObjectInt(ObjectStateWord::kFalloffMode);
        out.a = ctx.m_surface;
        out.b = ctx.m_surface2;
        return out;
    }
    auto sub = Core::MakeRefAdopted(new SubMaterial());
    sub->m_surface.m_colour = Core::Vector4(kUntouched, kUntouched, kUntouched, kUntouched);
    sub->m_blendSurface.m_colour = sub->m_surface.m_colour;
    // The context is needed here too, to decide which materials are active; the results are read
    // from the sub-material alone.
    out.applied = node.ApplyToSurfacePair(*sub, ctx);
    out.blend.m_texture = sub->m_blendTexture;
    out.blend.m_threshold = sub->m_blendThreshold;
    out.blend.m_sharpness = sub->m_blendSharpness;
    out.blend.m_falloffTransform = sub->m_blendFalloffTransform;
    out.blend.m_falloffPower = sub->m_blendFalloffPower;
    out.blend.m_falloffEnabled = sub->m_blendFalloffEnabled;
    out.a = sub->m_surface;
    out.b = sub->m_blendSurface;
    return out;
}

// Walks the matrix row by row: element 13, for example, is m[3][1]. The small tolerance allows for
// rounding where the node has to compute an inverse.
void ExpectMatrix(const Core::Matrix& actual, const Core::Matrix& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-6f) << "element " << i;
}

TEST_F(MultiMaterialSelectNodeGLTest, OneActiveMaterialSetsTheBlendButLeavesTheSurfaces)
{
    if (NoDevice())
        GTEST_SKIP();
    auto image = MakeTexture();
    for (Target target : {Target::Context, Target::SubMaterial})
    {
        SCOPED_TRACE(target == Target::Context ? "render context" : "sub-material");
        TestMaterial only(0.25f);
        TestMaterial later(0.5f);
        // 500 is 5 s, later than the time a new context starts with, so this link exists but is
        // not active.
        later.node.m_startTime = 500;
        MultiMaterialSelectNode node;
        node.m_materialsInput.AddNode(&only.node);
        node.m_materialsInput.AddNode(&later.node);
        node.m_selectImageTexture = image.Get();
        node.m_selectThreshold.m_currentValue = 0.3f;
        node.m_blendSharpness.m_currentValue = 7.0f;
        RenderContext ctx;
        const Filled filled = Apply(target, node, ctx);
        // False means that no pair was made, not that nothing happened: the blend values below are
        // written all the same. A caller that needs the single surface has to fetch it through
        // GetActiveMaterial.
        EXPECT_FALSE(filled.applied);
        EXPECT_EQ(filled.blend.m_texture, image.Get());
        EXPECT_FLOAT_EQ(filled.blend.m_threshold, 0.3f);
        EXPECT_FLOAT_EQ(filled.blend.m_sharpness, 7.0f);
        EXPECT_EQ(filled.blend.m_falloffEnabled, 0);
        EXPECT_FLOAT_EQ(filled.blend.m_falloffPower, 1.0f);
        // Without a falloff link the switch is 0 and the transform is a default-constructed
        // matrix.
        ExpectMatrix(filled.blend.m_falloffTransform, Core::Matrix());
        EXPECT_FLOAT_EQ(filled.a.m_colour.x, kUntouched);
        EXPECT_FLOAT_EQ(filled.b.m_colour.x, kUntouched);
        EXPECT_EQ(node.GetActiveMaterial(&ctx), &only.node.m_parameters);
        // Without a context no material counts as active, although one is linked.
        EXPECT_EQ(node.GetActiveMaterial(nullptr), nullptr);
    }
}

// The first two links that are switched on and inside their windows are A
// and B; the rest are ignored.
TEST_F(MultiMaterialSelectNodeGLTest, TheFirstTwoActiveLinksBecomeAAndB)
{
    if (NoDevice())
        GTEST_SKIP();
    // Only the first link varies; the other two are active in every case. An end of 150 is 1.5 s
    // and a start of 300 is 3 s, so at 2 s each of them takes the first link out and the pair
    // moves on to 0.2 and 0.3.
    struct Case
    {
        const char* name;
        int32_t firstStart;
        int32_t firstEnd;
        int32_t firstEnabled;
        float expectedA;
        float expectedB;
    };
    // The context's time is 2 s; windows count hundredths of a second.
    const Case cases[] = {
        {"all three active: the third is ignored", 0, kLongTime, 1, 0.1f, 0.2f},
        {"the first ended before now", 0, 150, 1, 0.2f, 0.3f},
        {"the first starts later", 300, kLongTime, 1, 0.2f, 0.3f},
        {"the first is switched off", 0, kLongTime, 0, 0.2f, 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestMaterial first(0.1f), second(0.2f), third(0.3f);
        first.node.m_startTime = c.firstStart;
        first.node.m_endTime = c.firstEnd;
        first.node.m_enabled = c.firstEnabled;
        MultiMaterialSelectNode node;
        for (TestMaterial* m : {&first, &second, &third})
            node.m_materialsInput.AddNode(&m->node);
        RenderContext ctx;
        ctx.m_time = 2.0f;
        MaterialNode* a = nullptr;
        MaterialNode* b = nullptr;
        node.FindActiveMaterials(&ctx, a, b);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(a->m_parameters.m_colourR.m_currentValue, c.expectedA);
        EXPECT_FLOAT_EQ(b->m_parameters.m_colourR.m_currentValue, c.expectedB);
        // The single-material query gives the same node as surface A.
        EXPECT_EQ(node.GetActiveMaterial(&ctx), &a->m_parameters);
        for (Target target : {Target::Context, Target::SubMaterial})
        {
            const Filled filled = Apply(target, node, ctx);
            EXPECT_TRUE(filled.applied);
            EXPECT_FLOAT_EQ(filled.a.m_colour.x, c.expectedA);
            EXPECT_FLOAT_EQ(filled.b.m_colour.x, c.expectedB);
        }
    }
    MultiMaterialSelectNode empty;
    TestMaterial placeholder(0.0f);
    // Both start out non-null, to show that the search clears its outputs when it finds nothing
    // instead of leaving them as they were.
    MaterialNode* a = &placeholder.node;
    MaterialNode* b = a;
    empty.FindActiveMaterials(nullptr, a, b);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
}

// A linked texture wins over the document's image; with neither the blend
// has no texture.
TEST_F(MultiMaterialSelectNodeGLTest, TheBlendTextureIsTheLinkedOneElseTheImageElseNone)
{
    if (NoDevice())
        GTEST_SKIP();
    // Both textures are held outside the loop because the case table and the nodes keep only raw
    // pointers to them.
    auto linked = MakeTexture();
    auto image = MakeTexture();
    struct Case
    {
        bool link;
        bool withImage;
        D3D11::Texture* expected;
    };
    const Case cases[] = {{false, false, nullptr},
                          {false, true, image.Get()},
                          {true, false, linked.Get()},
                          {true, true, linked.Get()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "link " << c.link << ", image " << c.withImage);
        // Declared before the select node and so destroyed after it; the link never outlives its
        // target.
        ColourTextureRampNode ramp;
        // The ramp gets an open window so that it is active when the node asks it for a texture.
        ramp.m_endTime = kLongTime;
        ramp.m_colourImage = linked.Get();
        MultiMaterialSelectNode node;
        if (c.link)
            node.m_selectTextureInput.AddNode(&ramp);
        node.m_selectImageTexture = c.withImage ? image.Get() : nullptr;
        RenderContext ctx;
        for (Target target : {Target::Context, Target::SubMaterial})
            EXPECT_EQ(Apply(target, node, ctx).blend.m_texture, c.expected);
    }
}

TEST_F(MultiMaterialSelectNodeGLTest, AFalloffLinkPlacesTheBlendInTheLinkedNodesSpace)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node falloff;
    // The node must use the inverse of this world matrix: the world point (2, 3, 4) then maps to
    // the origin of the falloff node's space, hence the negated translation expected below.
    Core::MatrixTranslation(falloff.m_worldMatrix, 2.0f, 3.0f, 4.0f);
    Core::Matrix expected;
    Core::MatrixTranslation(expected, -2.0f, -3.0f, -4.0f);
    // No material is linked, so the falloff values must arrive even when there is no surface to
    // fill.
    MultiMaterialSelectNode node;
    node.m_falloffNodeInput.AddNode(&falloff);
    node.m_falloffPower.m_currentValue = 2.5f;
    RenderContext ctx;
    for (Target target : {Target::Context, Target::SubMaterial})
    {
        const Filled filled = Apply(target, node, ctx);
        EXPECT_EQ(filled.blend.m_falloffEnabled, 1);
        EXPECT_FLOAT_EQ(filled.blend.m_falloffPower, 2.5f);
        ExpectMatrix(filled.blend.m_falloffTransform, expected);
    }
}

// Only surface B takes the white texture, and only when its material has
// no colour texture of its own.
TEST_F(MultiMaterialSelectNodeGLTest, OnlySurfaceBFallsBackToTheWhiteTexture)
{
    if (NoDevice())
        GTEST_SKIP();
    auto own = MakeTexture();
    for (bool secondHasTexture : {false, true})
    {
        SCOPED_TRACE(secondHasTexture ? "B has a colour texture" : "B has none");
        TestMaterial first(0.1f), second(0.2f);
        // Default textures are indexed by texture index, not by slot, so the slot number goes
        // through TextureIndexOfSlot first.
        if (secondHasTexture)
            second.node.m_parameters.m_defaultTextures[MaterialParameters::TextureIndexOfSlot(0)] = own.Get();
        MultiMaterialSelectNode node;
        node.m_materialsInput.AddNode(&first.node);
        node.m_materialsInput.AddNode(&second.node);
        RenderContext ctx;
        for (Target target : {Target::Context, Target::SubMaterial})
        {
            const Filled filled = Apply(target, node, ctx);
            // The surfaces are filled only when a pair was found, so the slot checks below mean
            // something only after this.
            ASSERT_TRUE(filled.applied);
            const SurfaceProperties::TextureSlot& a = filled.a.m_textures[SurfaceProperties::kColourSlot];
            const SurfaceProperties::TextureSlot& b = filled.b.m_textures[SurfaceProperties::kColourSlot];
            // The first material has no colour texture in either round. Its slot stays null but
            // still names the input it came from.
            EXPECT_EQ(a.m_texture, nullptr);
            EXPECT_EQ(a.m_sourceInput, &first.node.m_parameters.m_textureInputs[0]);
            if (secondHasTexture)
            {
                EXPECT_EQ(b.m_texture, own.Get());
                EXPECT_EQ(b.m_sourceInput, &second.node.m_parameters.m_textureInputs[0]);
            }
            else
            {
                // With the white texture the slot names no source input, unlike A's empty slot
                // above.
                EXPECT_EQ(b.m_texture, node.GetWhiteTexture());
                EXPECT_EQ(b.m_sourceInput, nullptr);
            }
        }
    }
    MultiMaterialSelectNode node;
    D3D11::Texture* white = node.GetWhiteTexture();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->m_desc.width, 1u);
    EXPECT_EQ(white->m_desc.height, 1u);
    EXPECT_EQ(white->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
    // One texel of four bytes, all 0xFF: opaque white.
    EXPECT_EQ(Read(*white), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Every node holds the one white texture; the last one gone frees it, and
// a later node makes a new one.
TEST_F(MultiMaterialSelectNodeGLTest, TheWhiteTextureIsSharedAndCountedByItsHolders)
{
    if (NoDevice())
        GTEST_SKIP();
    // The count is shared by all nodes in the process, so this holds only if no select node from
    // another test is still alive.
    EXPECT_EQ(MultiMaterialSelectNode::SharedWhiteTextureUsers(), 0u);
    {
        auto first = std::make_unique<MultiMaterialSelectNode>();
        auto second = std::make_unique<MultiMaterialSelectNode>();
        // Both nodes ask for the texture before the count is read. The test therefore does not
        // settle whether a node counts from its construction or from its first request.
        EXPECT_EQ(first->GetWhiteTexture(), second->GetWhiteTexture());
        EXPECT_EQ(MultiMaterialSelectNode::SharedWhiteTextureUsers(), 2u);
        // The texture must survive this, because the second node still holds it.
        first.reset();
        EXPECT_EQ(MultiMaterialSelectNode::SharedWhiteTextureUsers(), 1u);
        EXPECT_NE(second->GetWhiteTexture(), nullptr);
    }
    EXPECT_EQ(MultiMaterialSelectNode::SharedWhiteTextureUsers(), 0u);
    // Made after the count fell to 0, so it cannot rely on a pointer left from the freed texture.
    MultiMaterialSelectNode later;
    EXPECT_NE(later.GetWhiteTexture(), nullptr);
    EXPECT_EQ(MultiMaterialSelectNode::SharedWhiteTextureUsers(), 1u);
}

TEST_F(MultiMaterialSelectNodeGLTest, InputsAndEnvelopesAreListedInOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    MultiMaterialSelectNode node;
    EXPECT_EQ(node.GetNodeTypeId() % 1871u, 0u);
    EXPECT_TRUE(node.IsAKindOf(MultiMaterialSelectNode::m_nodeTypeId));
    // The arrays are larger than the expected counts, so an input too many shows up in the count
    // instead of being cut off.
    Core::NodeInput* inputs[32] = {};
    const int32_t inputCount = node.GetInputs(inputs, 32);
    // Then the base's: one link input an envelope.
    ASSERT_EQ(inputCount, 6);
    EXPECT_EQ(inputs[0], &node.m_materialsInput);
    EXPECT_EQ(inputs[1], &node.m_selectTextureInput);
    EXPECT_EQ(inputs[2], &node.m_falloffNodeInput);
    EXPECT_EQ(inputs[3], &node.m_selectThreshold.GetInput());
    EXPECT_EQ(inputs[5], &node.m_falloffPower.GetInput());
    EXPECT_EQ(node.m_materialsInput.m_connectionLimit, 1000);
    EXPECT_EQ(node.m_selectTextureInput.m_connectionLimit, 1);
    EXPECT_EQ(node.m_falloffNodeInput.m_connectionLimit, 1);
    // A material input takes material nodes only.
    TestMaterial material(0.1f);
    ColourTextureRampNode ramp;
    EXPECT_TRUE(node.m_materialsInput.AllowsNodeType(material.node.GetNodeTypeId()));
    EXPECT_FALSE(node.m_materialsInput.AllowsNodeType(ramp.GetNodeTypeId()));
    Core::Envelope* envelopes[4] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 4), 3);
    EXPECT_EQ(envelopes[0], &node.m_selectThreshold);
    EXPECT_EQ(envelopes[1], &node.m_blendSharpness);
    EXPECT_EQ(envelopes[2], &node.m_falloffPower);
    // These are the defaults of a new node, since nothing has been set: threshold 0.5, sharpness
    // 10 and falloff power 1.
    EXPECT_FLOAT_EQ(node.m_selectThreshold.GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(node.m_blendSharpness.GetValue(), 10.0f);
    EXPECT_FLOAT_EQ(node.m_falloffPower.GetValue(), 1.0f);
    // With room for two of the three envelopes, the list stops at the limit and returns the number
    // written.
    EXPECT_EQ(node.GetEnvelopes(envelopes, 2), 2);
}

// ---- The geometry nodes' material walk -------------------------------------

TEST_F(MultiMaterialSelectNodeGLTest, TheMaterialWalkTakesTheFirstLinkThatGivesABlock)
{
    if (NoDevice())
        GTEST_SKIP();
    // Put into the context before each walk, as if left by an earlier draw. A walk that does not
    // blend must replace it with null, or the object would blend with another object's texture.
    auto stale = MakeTexture();
    auto image = MakeTexture();
    TestMaterial own(0.9f), plain(0.1f), a(0.2f), b(0.3f), ended(0.4f);
    // An end of 100 is 1 s, before the context's 2 s.
    ended.node.m_endTime = 100;
    MultiMaterialSelectNode pair, single, none;
    for (MultiMaterialSelectNode* select : {&pair, &single, &none})
    {
        select->m_endTime = kLongTime;
        // All three select nodes carry the image, also those that must not blend, so its absence
        // from the context comes from the walk and not from a missing image.
        select->m_selectImageTexture = image.Get();
    }
    pair.m_materialsInput.AddNode(&a.node);
    pair.m_materialsInput.AddNode(&b.node);
    single.m_materialsInput.AddNode(&a.node);

    // expectedColour is the red value naming the chosen material. The links are in walk order, and
    // the plain material after a select node shows whether the walk stopped there.
    struct Case
    {
        const char* name;
        std::vector<Core::BaseNode*> links;
        float expectedColour;
        bool blends;
    };
    const Case cases[] = {
        {"nothing linked: the node's own block", {}, 0.9f, false},
        {"a material node", {&plain.node}, 0.1f, false},
        {"a material outside its window is passed over", {&ended.node, &plain.node}, 0.1f, false},
        {"a select node with two materials blends", {&pair, &plain.node}, 0.2f, true},
        {"a select node with one material gives it without a blend", {&single}, 0.2f, false},
        {"a select node without materials: the walk goes on", {&none, &plain.node}, 0.1f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scenegraph::NodeInput input{"Material", Core::kManyLinkInput};
        for (Core::BaseNode* link : c.links)
            input.AddNode(link);
        RenderContext ctx;
        ctx.m_time = 2.0f;
        ctx.m_materialSelectTexture = stale.Get();
        ctx.m_surface2.m_colour.x = kUntouched;
        // The result is a reference to the chosen block, either the linked material's or the
        // node's own, and the context's first surface is filled from that same block.
        MaterialParameters& chosen = ResolveLinkedMaterial(input, own.node.m_parameters, ctx);
        EXPECT_FLOAT_EQ(chosen.m_colourR.m_currentValue, c.expectedColour);
        EXPECT_FLOAT_EQ(ctx.m_surface.m_colour.x, c.expectedColour);
        // Every slot is taken, linked or not.
        EXPECT_EQ(ctx.m_surface.m_textures[SurfaceProperties::kColourSlot].m_sourceInput,
                  &chosen.m_textureInputs[0]);
        // For a single material the texture must end up null, although the select node writes its
        // blend texture into the context even then.
        EXPECT_EQ(ctx.m_materialSelectTexture, c.blends ? image.Get() : nullptr);
        // Material b's 0.3 arrives only with a blend; in the other cases the second surface keeps
        // its mark.
        EXPECT_FLOAT_EQ(ctx.m_surface2.m_colour.x, c.blends ? 0.3f : kUntouched);
    }
}

// ---- The object node's overlays ---------------------------------------------

TEST_F(MultiMaterialSelectNodeGLTest, AnOverlayLinkedToASelectNodeGetsItsSurfacePair)
{
    if (NoDevice())
        GTEST_SKIP();
    auto image = MakeTexture();
    // Shared by all cases and declared outside the loop, so they outlive each select node linked
    // to them.
    TestMaterial a(0.2f), b(0.3f);
    // applies is the expected return value and also tells whether the first surface was written;
    // blends covers the second surface and the blend texture.
    struct Case
    {
        const char* name;
        int32_t materials;
        int32_t selectEnabled;
        bool applies;
        bool blends;
    };
    const Case cases[] = {
        {"two materials: the pair and the blend", 2, 1, true, true},
        {"one material: that surface, no blend", 1, 1, true, false},
        {"no material: not applied", 0, 1, false, false},
        {"a switched-off select node: not applied", 2, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MultiMaterialSelectNode select;
        select.m_endTime = kLongTime;
        // The switched-off case has two materials linked, so only this flag can keep the overlay
        // from being applied.
        select.m_enabled = c.selectEnabled;
        select.m_selectImageTexture = image.Get();
        if (c.materials > 0)
            select.m_materialsInput.AddNode(&a.node);
        if (c.materials > 1)
            select.m_materialsInput.AddNode(&b.node);
        ObjectNode object;
        // A new sub-material for each case, so its blend texture cannot come from the case before.
        auto sub = Core::MakeRefAdopted(new SubMaterial());
        sub->m_surface.m_colour.x = kUntouched;
        sub->m_blendSurface.m_colour.x = kUntouched;
        RenderContext ctx;
        // With one material ApplyToSurfacePair returns false and fills nothing, so
        // ApplyLinkedMaterial has to supply that surface itself and still return true.
        EXPECT_EQ(object.ApplyLinkedMaterial(&select, sub.Get(), ctx), c.applies);
        EXPECT_FLOAT_EQ(sub->m_surface.m_colour.x, c.applies ? 0.2f : kUntouched);
        EXPECT_FLOAT_EQ(sub->m_blendSurface.m_colour.x, c.blends ? 0.3f : kUntouched);
        // Null in the one-material case too, although the select node has an image: without a
        // second surface there is nothing to blend.
        EXPECT_EQ(sub->m_blendTexture, c.blends ? image.Get() : nullptr);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
