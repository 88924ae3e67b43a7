/*
 * Checks how RenderManager packs a frame's lights, environment maps and materials on the CPU, on a
 * plain fixture that sets up no device. Tests put elements into the manager and lights into the
 * render context, then Fill has the manager pack them into a struct whose fields are compared
 * directly. Elements have to be in place before the packing, because a light's object mask is
 * worked out from their nodes and object indices. Packing also writes to its input: each spot
 * light's shadow slice goes back into the context's light list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Shader.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

using namespace ShaderStructures;
using Scenegraph::LightDescription;
using Scenegraph::LightNode;

// Serves two purposes: the mask of a light that reaches every object, and the shadow slice of a
// light that has none. In the signed m_rendererIndex the same bits read as -1.
constexpr uint32_t kAll = 0xFFFFFFFFu;

// An element of the frame that draws for a node under an object index.
class ObjectElement : public RenderElement
{
public:
    // m_node belongs to the base class, so it can't go in the initialiser list and is assigned in
    // the body. The element doesn't own the node, which must outlive its use.
    ObjectElement(Scenegraph::BaseNode* node, int32_t objectIndex) : m_objectIndex(objectIndex) { m_node = node; }
    // The mask computation gets an element's bit number from this index.
    int32_t GetObjectIndex() const override { return m_objectIndex; }

private:
    int32_t m_objectIndex;
};

// The manager holds plain pointers to elements that m_elements owns. Each is allocated separately,
// so its address stays the same when the vector grows.
class ForwardLightingTest : public testing::Test
{
protected:
    void AddElement(Scenegraph::BaseNode* node, int32_t objectIndex)
    {
        m_elements.push_back(std::make_unique<ObjectElement>(node, objectIndex));
        m_manager.m_elements.Add(m_elements.back().get());
    }
    // Appends a light and returns a reference to the stored entry, not to the local one, so that a
    // test can go on to set fields. Adding another light may move the entries, so tests finish
    // with one reference before they ask for the next. Without a node the light reaches every
    // object.
    LightDescription& AddLight(int32_t type, LightNode* node = nullptr)
    {
        LightDescription light;
        light.m_lightType = type;
        light.m_lightNode = node;
        light.m_colour[0] = 1.0f;
        m_ctx.m_lightList.Add(light);
        return m_ctx.m_lightList[m_ctx.m_lightList.GetCount() - 1];
    }
    // make_unique zeroes the struct, so slots the manager doesn't fill read as 0. This packs into
    // a struct of the test's own; no constant buffer is involved and the frame's omission bits
    // stay as they are.
    ForwardLightingConstantBufferStruct Fill()
    {
        auto buffer = std::make_unique<ForwardLightingConstantBufferStruct>();
        m_manager.FillForwardLighting(m_ctx, *buffer);
        return *buffer;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    std::vector<std::unique_ptr<ObjectElement>> m_elements;
};

// An object's bit is its index mod 32, so objects 1 and 33 share one. An empty affected list
// starts from all bits, a filled one from the bits of its nodes' elements; the excluded nodes'
// bits are then cleared.
TEST_F(ForwardLightingTest, LightMasksFollowTheAffectedAndExcludedNodes)
{
    Scenegraph::Node a, b, generated;
    // Elements of a node made from another count as the source node's: index 7 has to show up in
    // the mask for a.
    generated.m_sourceNode = &a;
    AddElement(&a, 33);
    AddElement(&b, 4);
    AddElement(&generated, 7);
    // Neither -1 nor 256 may set a bit. If 256 were let in it would land on bit 0, which no
    // expected list of affected nodes contains, while 255 is the last index accepted and gives bit
    // 31.
    AddElement(&a, -1);
    AddElement(&b, 256);
    AddElement(&b, 255);

    struct Case
    {
        const char* name;
        std::vector<Scenegraph::BaseNode*> affected, excluded;
        uint32_t mask;
    };
    const Case cases[] = {
        {"no lists", {}, {}, kAll},
        // 33 mod 32 is bit 1; the generated node's element belongs to a.
        {"affects a", {&a}, {}, (1u << 1) | (1u << 7)},
        // Index 256 and above never get a bit; 255 is bit 31.
        {"affects b", {&b}, {}, (1u << 4) | (1u << 31)},
        {"excludes b", {}, {&b}, ~((1u << 4) | (1u << 31))},
        {"affects and excludes a", {&a}, {&a}, 0u},
        {"affects a and b, excludes b", {&a, &b}, {&b}, (1u << 1) | (1u << 7)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new light for each case, so that the node lists start empty.
        LightNode light;
        for (Scenegraph::BaseNode* node : c.affected)
            light.m_affectedNodes.AddNode(node);
        for (Scenegraph::BaseNode* node : c.excluded)
            light.m_excludedNodes.AddNode(node);
        EXPECT_EQ(m_manager.ComputeLightMask(&light), c.mask);
    }
    // A light without a node has no lists to narrow it down.
    EXPECT_EQ(m_manager.ComputeLightMask(nullptr), kAll);
}

// Splits ambient lights by their reach: those for every object go into one colour, the others are
// stored with a mask. The partial light has a red of 1 from AddLight, so x staying at 0.3 shows
// that it was kept out of the sum.
TEST_F(ForwardLightingTest, AmbientLightsForEveryObjectAreSummedAndNotCounted)
{
    const float colours[2][4] = {{0.1f, 0.1f, 0.1f, 1.0f}, {0.2f, 0.0f, 0.0f, 1.0f}};
    for (const auto& colour : colours)
        std::memcpy(AddLight(LightNode::OmniAmbient).m_colour, colour, sizeof(colour));
    // One that reaches only some objects takes a slot of its own.
    Scenegraph::Node object;
    AddElement(&object, 2);
    LightNode partial;
    partial.m_affectedNodes.AddNode(&object);
    AddLight(LightNode::OmniAmbient, &partial);

    const ForwardLightingConstantBufferStruct buffer = Fill();
    EXPECT_FLOAT_EQ(buffer.m_ambientColour.x, 0.3f);
    EXPECT_FLOAT_EQ(buffer.m_ambientColour.y, 0.1f);
    EXPECT_FLOAT_EQ(buffer.m_ambientColour.z, 0.1f);
    EXPECT_FLOAT_EQ(buffer.m_ambientColour.w, 2.0f);
    EXPECT_EQ(buffer.m_numAmbientLights, 1u);
    // The one object has index 2, hence bit 2.
    EXPECT_EQ(buffer.m_ambientLights[0].m_affectedObjectsMask, 1u << 2);
}

// Traces one spot light through the packing. Both cone angles of 1 become cos(0.5), because the
// light holds the full angle and the buffer the cosine of half of it.
TEST_F(ForwardLightingTest, SpotLightsGetConeCosinesAndTheBiasedShadowTransform)
{
    LightDescription& spot = AddLight(LightNode::Spot);
    spot.m_innerConeAngle = 1.0f;
    spot.m_coneAngle = 1.0f;
    spot.m_zBias = 3.0f;
    spot.m_farDistance = 42.0f;
    spot.m_penumbraFalloffPower = 2.5f;
    spot.m_falloffMode = 1;
    spot.m_innerAttenuation = 4.0f;
    spot.m_attenuation = 9.0f;
    // A light at (1, 2, 3) looking down z with a projection that doubles.
    spot.m_view.SetTranslation(1.0f, 2.0f, 3.0f);
    spot.m_projection.SetScaling(2.0f, 2.0f, 2.0f);

    const ForwardSpotLight& out = Fill().m_spotLights[0];
    EXPECT_FLOAT_EQ(out.m_spotAngleInner, std::cos(0.5f));
    EXPECT_FLOAT_EQ(out.m_spotAngleOuter, std::cos(0.5f));
    EXPECT_EQ(out.m_shadowMapFarPlane, 42.0f);
    EXPECT_EQ(out.m_penumbraPower, 2.5f);
    // Falloff mode 1 turns into the inverse-square flag.
    EXPECT_EQ(out.m_flags, LIGHTFLAGS_INVRSQRDATTENUATION);
    EXPECT_EQ(out.m_attenuationInner, 4.0f);
    EXPECT_EQ(out.m_attenuationOuter, 9.0f);
    EXPECT_EQ(out.m_shadowMapIndex, kAll);
    // Stored transposed: the light's origin lands in the fourth column,
    // half a texel of the 512-texel map off the centre.
    const Core::Matrix& m = out.m_shadowMapTransform;
    // Clip space is mapped to texture space by a factor of 0.5 in x and -0.5 in y, since texture
    // rows run downwards. With the projection's 2 that gives 1 and -1.
    EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[1][1], -1.0f);
    // The translation 1 is doubled by the projection and halved again, then offset by 0.5 + 0.5 /
    // 512 = 0.50097656. In y, 2 becomes 4 and then -2, and the offset is 0.5 - 0.5 / 512 =
    // 0.49902344.
    EXPECT_FLOAT_EQ(m.m[0][3], 2.0f * 0.5f + 0.50097656f);
    EXPECT_FLOAT_EQ(m.m[1][3], 4.0f * -0.5f + 0.49902344f);
    // Depth 3 is doubled to 6, and the bias of 3 is scaled by 0.00001, so only 0.00003 is taken
    // off.
    EXPECT_FLOAT_EQ(m.m[2][3], 6.0f - 3.0f * 0.00001f);
    EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
    // Without the transposition the x translation would stand here.
    EXPECT_FLOAT_EQ(m.m[3][0], 0.0f);
}

// A slice needs three things at once: a deferred frame, m_shadowed set, and a node whose shadow
// map kind is 1. Each of the two lights in the middle of the list lacks one of them.
TEST_F(ForwardLightingTest, OnlyDeferredFramesGiveShadowedSpotLightsASlice)
{
    LightNode arrayShadow;
    arrayShadow.m_shadowMapKind = 1;
    LightNode otherShadow;
    otherShadow.m_shadowMapKind = 0;
    struct Light
    {
        LightNode* node;
        int32_t shadowed;
    };
    // Lights 0 and 3 use the same node and still get a slice each, so slices go by light
    // description and not by node.
    const Light lights[] = {{&arrayShadow, 1}, {&otherShadow, 1}, {&arrayShadow, 0}, {&arrayShadow, 1}};
    for (const Light& light : lights)
        AddLight(LightNode::Spot, light.node).m_shadowed = light.shadowed;

    m_manager.m_deferredRendering = false;
    ForwardLightingConstantBufferStruct buffer = Fill();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(buffer.m_spotLights[i].m_shadowMapIndex, kAll) << i;
        // The packing writes the slice back into the light list, -1 where there is none.
        EXPECT_EQ(m_ctx.m_lightList[i].m_rendererIndex, -1) << i;
    }

    // The same lights are packed a second time, so the -1 from the first pass must be replaced
    // where a slice is given.
    m_manager.m_deferredRendering = true;
    buffer = Fill();
    // Slices are numbered over the lights that qualify, not by position: light 3 gets slice 1.
    const uint32_t slices[] = {0, kAll, kAll, 1};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(buffer.m_spotLights[i].m_shadowMapIndex, slices[i]) << i;
        EXPECT_EQ(m_ctx.m_lightList[i].m_rendererIndex, int32_t(slices[i])) << i;
    }
}

TEST_F(ForwardLightingTest, PointAreaAndDirectionalLightsAndEnvironmentMaps)
{
    LightDescription& omni = AddLight(LightNode::Omni);
    omni.m_position = Core::Vector3(1.0f, 2.0f, 3.0f);
    omni.m_falloffPower = 3.0f;
    LightDescription& area = AddLight(LightNode::Area);
    area.m_transform.SetTranslation(1.0f, 2.0f, 3.0f);
    area.m_scale = Core::Vector3(4.0f, 5.0f, 6.0f);
    area.m_singleSided = 1;
    area.m_falloffMode = 1;
    LightDescription& directional = AddLight(LightNode::Directional);
    directional.m_direction = Core::Vector3(0.0f, -1.0f, 0.0f);
    AddLight(7); // generates its own light list: not a forward light
    // One environment map more than the buffer holds. Brightness starts at 1, so that a slot left
    // at zero can't pass for the first map.
    for (int i = 0; i < 5; ++i)
    {
        EnvironmentMapRecord envmap;
        envmap.m_brightness = float(i + 1);
        envmap.m_refraction = i % 2;
        m_ctx.m_environmentMaps.Add(envmap);
    }

    const ForwardLightingConstantBufferStruct buffer = Fill();
    EXPECT_EQ(buffer.m_numPointLights, 1u);
    EXPECT_EQ(buffer.m_pointLights[0].m_position.z, 3.0f);
    EXPECT_EQ(buffer.m_pointLights[0].m_falloffPower, 3.0f);
    // The default falloff mode sets no flag, unlike mode 1 on the area light.
    EXPECT_EQ(buffer.m_pointLights[0].m_flags, 0u);
    EXPECT_EQ(buffer.m_pointLights[0].m_affectedObjectsMask, kAll);

    EXPECT_EQ(buffer.m_numAreaLights, 1u);
    const ForwardAreaLight& a = buffer.m_areaLights[0];
    // The falloff mode and the single-sided setting each add their own flag to the same word.
    EXPECT_EQ(a.m_flags, LIGHTFLAGS_INVRSQRDATTENUATION | LIGHTFLAGS_AREALIGHT_SINGLESIDED);
    EXPECT_EQ(a.m_areaLightScale.x, 4.0f);
    EXPECT_EQ(a.m_areaLightScale.y, 5.0f);
    // The inverse's translation, transposed into the fourth column.
    EXPECT_FLOAT_EQ(a.m_worldToLocal.m[0][3], -1.0f);
    // The light's scale goes out separately in m_areaLightScale and leaves this matrix alone, so
    // the inverse of the translation (1, 2, 3) is just its negative.
    EXPECT_FLOAT_EQ(a.m_worldToLocal.m[1][3], -2.0f);
    EXPECT_FLOAT_EQ(a.m_worldToLocal.m[2][3], -3.0f);

    EXPECT_EQ(buffer.m_numDirectionalLights, 1u);
    EXPECT_EQ(buffer.m_directionalLights[0].m_direction.y, -1.0f);
    EXPECT_EQ(buffer.m_directionalLights[0].m_colour.x, 1.0f);

    // The fifth map is dropped, and the four that remain keep the order in which they were added.
    EXPECT_EQ(buffer.m_numEnvmaps, 4u);
    for (uint32_t n = 0; n < 4; ++n)
    {
        EXPECT_EQ(buffer.m_envmaps[n].m_cubemapIndex, n);
        EXPECT_EQ(buffer.m_envmaps[n].m_mode, n % 2);
        EXPECT_EQ(buffer.m_envmaps[n].m_brightness, float(n + 1));
    }
}

// Adds 20 lights of each kind in turn, so a limit shared between kinds would cut some of them
// short. A count must stop at the length of its array, or a loop running up to it would read past
// the end.
TEST_F(ForwardLightingTest, EachKindStopsAtItsLimit)
{
    Scenegraph::Node object;
    AddElement(&object, 0);
    LightNode partial;
    partial.m_affectedNodes.AddNode(&object);
    for (int i = 0; i < 20; ++i)
    {
        AddLight(LightNode::Directional);
        AddLight(LightNode::Omni);
        AddLight(LightNode::Spot);
        AddLight(LightNode::Area);
        // The node limits the light to one object. Ambient light for every object would be summed
        // and never counted.
        AddLight(LightNode::OmniAmbient, &partial);
    }
    const ForwardLightingConstantBufferStruct buffer = Fill();
    EXPECT_EQ(buffer.m_numDirectionalLights, 4u);
    EXPECT_EQ(buffer.m_numPointLights, 16u);
    EXPECT_EQ(buffer.m_numSpotLights, 16u);
    EXPECT_EQ(buffer.m_numAreaLights, 16u);
    EXPECT_EQ(buffer.m_numAmbientLights, 8u);
}

// Registering looks for an equal record before it appends one. The two last calls find record 0
// although record 1 was added after it, so the search isn't limited to the latest record.
TEST_F(ForwardLightingTest, ASurfaceRegisteredTwiceIsOneRecord)
{
    RenderMaterialRecord first;
    first.m_luminosity = 0.5f;
    RenderMaterialRecord same = first;
    same.m_luminosity += 0.00001f; // within the comparison's tolerance
    RenderMaterialRecord other = first;
    other.m_roughness = 0.75f;

    EXPECT_EQ(m_manager.RegisterMaterial(first), 0u);
    EXPECT_EQ(m_manager.RegisterMaterial(other), 1u);
    EXPECT_EQ(m_manager.RegisterMaterial(same), 0u);
    EXPECT_EQ(m_manager.RegisterMaterial(first), 0u);
    EXPECT_EQ(m_manager.m_materialRecords.GetCount(), 2);
}

// Entry 0 stands for no texture, and each new texture gets the next entry the first time a record
// uses it.
TEST_F(ForwardLightingTest, RecordsShareTextureEntriesByTexture)
{
    // Only compared, never used.
    auto* a = reinterpret_cast<D3D11::Texture*>(uintptr_t(0x1000));
    auto* b = reinterpret_cast<D3D11::Texture*>(uintptr_t(0x2000));
    D3D11::Texture* textures[] = {nullptr, a, nullptr, b, a};
    // The differing luminosity prevents merging, so loop step i becomes record i and the indices
    // below line up.
    for (int i = 0; i < 5; ++i)
    {
        RenderMaterialRecord record;
        record.m_luminosity = float(i); // all distinct
        record.m_colourTexture = textures[i];
        m_manager.RegisterMaterial(record);
    }
    // Texture entries are given out by the upload, so the records' indices are checked after it.
    m_manager.UploadMaterialBuffer();
    // For null, a, null, b, a: null takes entry 0 both times, a gets 1, b gets 2, and the second a
    // finds 1 again.
    const int32_t indices[] = {0, 1, 0, 2, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_manager.m_materialRecords[i].m_textureIndex, indices[i]) << i;
    ASSERT_EQ(m_manager.m_materialTextures.GetCount(), 3);
    EXPECT_EQ(m_manager.m_materialTextures[0], nullptr);
    EXPECT_EQ(m_manager.m_materialTextures[1], a);
    EXPECT_EQ(m_manager.m_materialTextures[2], b);
}

// Each case starts from the mask with every kind missing and clears the bits of the kinds it adds,
// so a bit cleared by mistake fails just like one left set.
TEST_F(ForwardLightingTest, TheOmissionsNameEveryKindTheFrameHoldsNoneOf)
{
    using Key = ShaderVariantKey;
    constexpr uint32_t kEveryKind = Key::kForwardLightOmissionsMask;
    Scenegraph::Node object;
    AddElement(&object, 2);
    LightNode partial;
    partial.m_affectedNodes.AddNode(&object);
    LightNode arrayShadow;
    arrayShadow.m_shadowMapKind = 1;
    struct Case
    {
        const char* what;
        // Kept as a function because the lights can only be added once the loop has emptied the
        // lists of the case before.
        std::function<void()> add;
        bool deferred;
        uint32_t omissions;
    };
    const std::vector<Case> cases = {
        {"no lights", [] {}, false, kEveryKind},
        {"directional", [&] { AddLight(LightNode::Directional); }, false, kEveryKind & ~Key::kNoDirectionalLightsExtra},
        {"point", [&] { AddLight(LightNode::Omni); }, false, kEveryKind & ~Key::kNoPointLightsExtra},
        {"spot without a slice", [&] { AddLight(LightNode::Spot); }, false, kEveryKind & ~Key::kNoSpotLightsExtra},
        {"shadowed spot on a forward frame",
         [&] { AddLight(LightNode::Spot, &arrayShadow).m_shadowed = 1; }, false,
         kEveryKind & ~Key::kNoSpotLightsExtra},
        {"shadowed spot on a deferred frame",
         [&] { AddLight(LightNode::Spot, &arrayShadow).m_shadowed = 1; }, true,
         kEveryKind & ~(Key::kNoSpotLightsExtra | Key::kNoSpotShadowsExtra)},
        {"area", [&] { AddLight(LightNode::Area); }, false, kEveryKind & ~Key::kNoAreaLightsExtra},
        // Ambient light for every object is summed into one colour: no loop.
        {"ambient for all", [&] { AddLight(LightNode::OmniAmbient); }, false, kEveryKind},
        {"ambient for some", [&] { AddLight(LightNode::OmniAmbient, &partial); }, false,
         kEveryKind & ~Key::kNoMaskedAmbientLightsExtra},
        {"environment map", [&] { m_ctx.m_environmentMaps.Add(EnvironmentMapRecord{}); }, false,
         kEveryKind & ~Key::kNoEnvironmentMapsExtra},
        {"directional and area",
         [&] {
             AddLight(LightNode::Directional);
             AddLight(LightNode::Area);
         },
         false, kEveryKind & ~(Key::kNoDirectionalLightsExtra | Key::kNoAreaLightsExtra)},
    };
    // The object's element stays in the manager for all cases; lights and environment maps are
    // cleared each time, so nothing carries over.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_ctx.m_lightList.Clear();
        m_ctx.m_environmentMaps.Clear();
        // Has to be set before Fill, which gives out shadow slices on deferred frames only. The
        // shadow bit depends on that: the same shadowed spot light clears it here when deferred
        // and leaves it set otherwise.
        m_manager.m_deferredRendering = c.deferred;
        c.add();
        EXPECT_EQ(RenderManager::ForwardLightOmissions(Fill()), c.omissions);
    }
    // Filling a record of the caller's leaves the frame's omissions alone:
    // they describe the buffer the draws read.
    EXPECT_EQ(m_manager.m_forwardLightOmissions, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
