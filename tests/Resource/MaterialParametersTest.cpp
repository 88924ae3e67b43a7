/*
 * Checks how a MaterialParameters block turns its envelopes, switches, textures and input links
 * into a SurfaceProperties, and how that surface becomes the record handed to the GPU. The order
 * is the same throughout: set values on the block, bring the envelopes' current values up to date,
 * then call FillSurfaceProperties. The first fixture does the middle step by hand in Fill, the
 * second runs Update in Frame. The second group fills one block repeatedly, because the fill keeps
 * values between calls and a change made after an earlier fill must still show. Other tests cover
 * list order, caller capacity, copying and the reuse of a destroyed block's storage.
 */
#include "Resource/MaterialParameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Fwd/Render/ShaderStructures.h"
#include "Resource/SurfaceProperties.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"
#include "Scenegraph/Objects/MappingNode.h"

// The material block of surface-drawing nodes: its envelope list, textures,
// copies and the surface record it fills for the render core.

namespace Halvenmark::HalvenmarkResource {
namespace {

class MaterialParametersTest : public testing::Test
{
protected:
    // Fills a surface from the block at its envelopes' constants.
    SurfaceProperties Fill(MaterialParameters& block, bool keepAll = false)
    {
        // The count includes the channels of exposed shader parameters, so it is asked from the
        // block and not taken from kOwnEnvelopeCount.
        std::vector<Core::Envelope*> envelopes(size_t(block.GetNumEnvelopes()));
        block.GetEnvelopes(envelopes.data(), int32_t(envelopes.size()));
        // Writing the current value directly stands in for an Update. The fill reads current
        // values, so a constant that was only set would not arrive without this.
        for (Core::Envelope* envelope : envelopes)
            envelope->m_currentValue = envelope->m_value;
        SurfaceProperties surface;
        surface.Reset();
        block.FillSurfaceProperties(surface, m_ctx, keepAll);
        return surface;
    }

    // The channel count decides how many of the parameter's values join the block's envelope list:
    // one with 3 channels makes the list 3 longer. Values beyond that count still exist but are
    // not listed.
    static void AddParameter(MaterialParameters& block, int32_t channels)
    {
        auto parameter = std::make_unique<Scenegraph::ExposedShader::Parameter>();
        parameter->m_channelCount = channels;
        block.m_exposedShader.m_parameters.push_back(std::move(parameter));
    }

    Fwd::RenderContext m_ctx;
};

// The table shows where limits apply. Roughness has a floor of 0.0002 and so never reaches 0,
// specularity is cut at 0 and then scaled by 0.1, so 2 becomes 0.2, metallicness stays within 0 to
// 1, and anisotropy is cut at 0. Density goes through unchanged even when negative; it is limited
// only later, on the way to the GPU record.
TEST_F(MaterialParametersTest, ShadingValuesAreHeldToTheirUsableRanges)
{
    struct Case
    {
        // Pointers to members let a row name the envelope it sets and the surface field it
        // reaches, so another range is tested by adding a row.
        Scenegraph::Envelope MaterialParameters::Envelopes::*envelope;
        float value;
        float SurfaceProperties::*field;
        float expected;
    };
    const Case cases[] = {
        {&MaterialParameters::Envelopes::m_roughness, 0.0f, &SurfaceProperties::m_roughness, 0.0002f},
        {&MaterialParameters::Envelopes::m_roughness, -1.0f, &SurfaceProperties::m_roughness, 0.0002f},
        {&MaterialParameters::Envelopes::m_roughness, 0.3f, &SurfaceProperties::m_roughness, 0.3f},
        {&MaterialParameters::Envelopes::m_specularity, -1.0f, &SurfaceProperties::m_specularity, 0.0f},
        {&MaterialParameters::Envelopes::m_specularity, 2.0f, &SurfaceProperties::m_specularity, 0.2f},
        {&MaterialParameters::Envelopes::m_metallicness, 1.5f, &SurfaceProperties::m_metallicness, 1.0f},
        {&MaterialParameters::Envelopes::m_metallicness, -0.5f, &SurfaceProperties::m_metallicness, 0.0f},
        {&MaterialParameters::Envelopes::m_specularAnisotrophy, -2.0f, &SurfaceProperties::m_specularAnisotrophy, 0.0f},
        {&MaterialParameters::Envelopes::m_density, -2.0f, &SurfaceProperties::m_density, -2.0f},
    };
    for (const Case& c : cases)
    {
        // A new block for each row keeps one row's value from leaking into the next.
        MaterialParameters block(false);
        (block.m_envelopes.*c.envelope).SetValue(c.value);
        EXPECT_FLOAT_EQ(Fill(block).*c.field, c.expected) << (block.m_envelopes.*c.envelope).m_name << " " << c.value;
    }
}

TEST_F(MaterialParametersTest, BrightnessScalesColourAndAlphaScalesOpacity)
{
    MaterialParameters block(false);
    for (Scenegraph::Envelope* channel : {&block.m_colourR, &block.m_colourG, &block.m_colourB, &block.m_colourA})
        channel->SetValue(0.5f);
    block.m_brightness.SetValue(2.0f);
    block.m_alpha.SetValue(0.5f);
    block.m_specularColourG.SetValue(0.25f);
    const SurfaceProperties surface = Fill(block);
    // Colour is 0.5 * 2 = 1 in the three colour channels. The fourth takes alpha and not
    // brightness: 0.5 * 0.5 = 0.25.
    EXPECT_EQ(surface.m_colour, Core::Vector4(1.0f, 1.0f, 1.0f, 0.25f));
    // Only green was set; the other channels show the default of 1, and neither brightness nor
    // alpha touches the specular colour.
    EXPECT_EQ(surface.m_specularColour, Core::Vector4(1.0f, 0.25f, 1.0f, 1.0f));
}

TEST_F(MaterialParametersTest, MappingComesFromTheLastUsableLinkThroughInputSelectors)
{
    Scenegraph::MappingNode first;
    first.m_mappingType = 3;
    first.m_sourceChannel = 1;
    first.m_uvScaleX.m_currentValue = 4.0f;
    Scenegraph::MappingNode second;
    second.m_mappingType = 5;
    second.m_generatePerPixel = 1;

    struct Case
    {
        float selected;
        int32_t mappingType; // 0: nothing selected, the reset values stay
    };
    // The selected value is cut down to an index with a little slack: 0.9995 counts as 1, while
    // 0.5 stays at 0. Negative values take the first input, and 2 lies past the two inputs, so no
    // mapping is chosen.
    for (const Case& c : {Case{0.9995f, 5}, Case{-3.0f, 3}, Case{2.0f, 0}, Case{0.5f, 3}})
    {
        Scenegraph::InputSelectorModifierNode selector;
        selector.m_inputs.AddNode(&first);
        selector.m_inputs.AddNode(&second);
        selector.m_selectedIndex.m_currentValue = c.selected;
        MaterialParameters block(true);
        // A scale that neither mapping node has, so the checks below can tell whether the block's
        // own UVs or the node's were used.
        block.m_uvScaleX.SetValue(7.0f);
        block.m_mappingInput.AddNode(&selector);
        const SurfaceProperties surface = Fill(block);
        EXPECT_EQ(surface.m_mappingType, c.mappingType) << "selector at " << c.selected;
        if (c.mappingType == 0)
        {
            EXPECT_EQ(surface.m_mappingSourceChannel, 2);
            EXPECT_EQ(surface.m_uvScale.x, 7.0f);
        }
        if (c.mappingType == 3)
        {
            // A usable mapping node replaces the block's UV scale of 7 with its own 4.
            EXPECT_EQ(surface.m_uvScale.x, 4.0f);
        }
        if (c.mappingType == 5)
        {
            EXPECT_EQ(surface.m_mappingPerPixel, 1);
        }
    }

    // A disabled mapping node is passed over.
    first.m_enabled = 0;
    MaterialParameters block(true);
    block.m_mappingInput.AddNode(&first);
    EXPECT_EQ(Fill(block).m_mappingType, 0);
}

TEST_F(MaterialParametersTest, WithoutMappingTheSurfaceTakesTheResetMappingAndTheBlocksUVs)
{
    MaterialParameters block(false);
    block.m_uvScaleY.SetValue(3.0f);
    block.m_uvOffsetX.SetValue(0.25f);
    // This surface is filled without a Reset and starts with stale mapping values. The expected
    // defaults can then only come from FillSurfaceProperties itself, which Fill would hide by
    // resetting first.
    SurfaceProperties surface;
    surface.m_mappingType = 4;
    surface.m_mappingSourceChannel = 0;
    surface.m_mappingTransform.m[3][0] = 9.0f;
    std::vector<Core::Envelope*> envelopes(MaterialParameters::kOwnEnvelopeCount);
    block.GetEnvelopes(envelopes.data(), int32_t(envelopes.size()));
    for (Core::Envelope* envelope : envelopes)
        envelope->m_currentValue = envelope->m_value;
    block.FillSurfaceProperties(surface, m_ctx, false);
    EXPECT_EQ(surface.m_mappingType, 0);
    EXPECT_EQ(surface.m_mappingSourceChannel, 2);
    EXPECT_EQ(surface.m_mappingTransform.m[3][0], 0.0f);
    EXPECT_EQ(surface.m_mappingTransform.m[0][0], 1.0f);
    EXPECT_EQ(surface.m_uvScale, Core::Vector2(1.0f, 3.0f));
    EXPECT_EQ(surface.m_uvOffset, Core::Vector2(0.25f, 0.0f));
}

TEST_F(MaterialParametersTest, TexturesReachTheSurfaceOnlyWhenSetLinkedOrAllAreKept)
{
    const auto normalMapTexture = Core::MakeRefAdopted(new D3D11::Texture);
    D3D11::Texture* normalMap = normalMapTexture.Get();
    const auto importedTexture = Core::MakeRefAdopted(new D3D11::Texture);
    D3D11::Texture* imported = importedTexture.Get();
    Scenegraph::MappingNode linked;
    MaterialParameters block(false);
    block.SetTexture(2, normalMap);  // "Normal Map"
    block.m_textureInputs[6].AddNode(&linked); // "Alpha Map", linked but without a texture yet

    SurfaceProperties surface;
    // Filling each slot with the same imported texture makes it visible which slots the block
    // overwrites and which it leaves alone.
    for (auto& slot : surface.m_textures)
        slot.m_texture = imported;
    std::vector<Core::Envelope*> envelopes(MaterialParameters::kOwnEnvelopeCount);
    block.GetEnvelopes(envelopes.data(), int32_t(envelopes.size()));
    block.FillSurfaceProperties(surface, m_ctx, false);
    EXPECT_EQ(surface.m_textures[SurfaceProperties::kNormalMapSlot].m_texture, normalMap);
    EXPECT_EQ(surface.m_textures[SurfaceProperties::kNormalMapSlot].m_sourceInput, &block.m_textureInputs[2]);
    // A link counts even before it has a texture: the slot is taken over and set to null, so the
    // imported texture does not show through.
    EXPECT_EQ(surface.m_textures[SurfaceProperties::kAlphaSlot].m_texture, nullptr);
    EXPECT_EQ(surface.m_textures[SurfaceProperties::kColourSlot].m_texture, imported);
    EXPECT_EQ(surface.m_textures[SurfaceProperties::kDiffuseSlot].m_texture, imported);

    block.FillSurfaceProperties(surface, m_ctx, true);
    // With keepAll the block claims its whole set of slots, linked or not, and each records the
    // input it came from. Block slots and surface slots are numbered differently, hence the
    // lookup.
    for (int32_t slot = 0; slot < MaterialParameters::kTextureSlotCount; ++slot)
        EXPECT_EQ(surface.m_textures[MaterialParameters::SurfaceSlotOfSlot(slot)].m_sourceInput,
                  &block.m_textureInputs[slot]);
    // The UV remap slot belongs to the image nodes.
    EXPECT_EQ(surface.m_textures[SurfaceProperties::kUvRemapSlot].m_texture, imported);
    EXPECT_EQ(surface.m_textures[SurfaceProperties::kUvRemapSlot].m_sourceInput, nullptr);
}

TEST_F(MaterialParametersTest, ANullTextureRestoresTheSlotsDefault)
{
    const auto ownTexture = Core::MakeRefAdopted(new D3D11::Texture);
    D3D11::Texture* own = ownTexture.Get();
    const auto importedDiffuseTexture = Core::MakeRefAdopted(new D3D11::Texture);
    D3D11::Texture* importedDiffuse = importedDiffuseTexture.Get();
    MaterialParameters block(false);
    block.SetTexture(1, own);
    block.SetTexture(1, nullptr);
    // No defaults have been taken from a surface yet, so the slot falls back to null.
    EXPECT_EQ(block.GetTexture(1), nullptr);

    SurfaceProperties surface;
    surface.m_textures[SurfaceProperties::kDiffuseSlot].m_texture = importedDiffuse;
    block.SetDefaultsFromSurface(surface);
    block.SetTexture(1, own);
    EXPECT_EQ(block.GetTexture(1), own);
    EXPECT_EQ(block.m_textures[2], own); // the diffuse slot's place in the array
    block.SetTexture(1, nullptr);
    // The slot now returns to the texture remembered from the surface, not to null. SetTexture
    // with null means restoring the default, so it cannot empty a slot whose default is set.
    EXPECT_EQ(block.GetTexture(1), importedDiffuse);
    // Slot numbers just past either end must be ignored; the loop then checks that no valid slot
    // picked up the texture.
    block.SetTexture(9, own);
    block.SetTexture(-1, own);
    for (int32_t slot = 0; slot < MaterialParameters::kTextureSlotCount; ++slot)
        EXPECT_NE(block.GetTexture(slot), own) << slot;
}

TEST_F(MaterialParametersTest, GetEnvelopesWritesNothingPastTheCallersCapacity)
{
    MaterialParameters block(false);
    AddParameter(block, 3);
    AddParameter(block, 1);
    // 42 envelopes of the block itself, up to index 41, then 3 + 1 parameter channels in the order
    // the parameters were added.
    EXPECT_EQ(block.GetNumEnvelopes(), 46);

    std::vector<Core::Envelope*> all(46);
    EXPECT_EQ(block.GetEnvelopes(all.data(), 46), 46);
    EXPECT_EQ(all[0], &block.m_colourR);
    EXPECT_EQ(all[4], &block.m_colour);
    EXPECT_EQ(all[17], &block.m_metallicness);
    EXPECT_EQ(all[18], &block.m_roughness);
    EXPECT_EQ(all[41], &block.m_textureMipBias);
    EXPECT_EQ(all[44], &block.m_exposedShader.m_parameters[0]->m_values[2]);
    EXPECT_EQ(all[45], &block.m_exposedShader.m_parameters[1]->m_values[0]);

    Core::Envelope sentinel;
    // The array is larger than the capacity passed in, so a write past the tenth entry would
    // replace a sentinel instead of running out of the vector.
    std::vector<Core::Envelope*> few(12, &sentinel);
    EXPECT_EQ(block.GetEnvelopes(few.data(), 10), 10);
    EXPECT_EQ(few[9], all[9]);
    EXPECT_EQ(few[10], &sentinel);
    EXPECT_EQ(few[11], &sentinel);

    std::vector<Core::NodeInput*> inputs(11, nullptr);
    // The texture inputs come first and the mapping input last. The return value is the number
    // written, so the eleventh entry stays null.
    EXPECT_EQ(block.GetInputs(inputs.data(), 11), 10);
    EXPECT_STREQ(inputs[0]->GetName(), "Colour Texture");
    EXPECT_STREQ(inputs[9]->GetName(), "Mapping");
    EXPECT_EQ(inputs[9]->m_flag, 0);
    EXPECT_EQ(inputs[10], nullptr);

    MaterialParameters materialNodeBlock(true);
    // The constructor argument sets the flag on the texture inputs: 0 for a block made with false,
    // 1 for one made with true.
    EXPECT_EQ(materialNodeBlock.m_textureInputs[0].m_flag, 1);
}

TEST_F(MaterialParametersTest, CopyFromPairsTheCommonEnvelopePrefixAndCopiesSwitchesAndTextures)
{
    const auto colourTexture = Core::MakeRefAdopted(new D3D11::Texture);
    D3D11::Texture* colour = colourTexture.Get();
    MaterialParameters source(false);
    AddParameter(source, 2);
    source.m_exposedShader.m_parameters[0]->m_values[1].SetValue(6.0f);
    source.m_roughness.SetValue(0.9f);
    source.m_lit = 1;
    source.m_flatShadeColours = 1;
    source.m_rimLightingEnabled = 1;
    source.m_textureFilterMode = 0;
    source.SetTexture(0, colour);

    // The source lists 42 + 2 envelopes and the target 42 + 1. Pairing by position stops after 43,
    // so the source's value of 6 has no partner.
    MaterialParameters target(false);
    AddParameter(target, 1);
    target.m_exposedShader.m_parameters[0]->m_values[1].SetValue(-1.0f);
    target.CopyFrom(source);
    EXPECT_EQ(target.m_roughness.GetValue(), 0.9f);
    EXPECT_EQ(target.m_exposedShader.m_parameters[0]->m_values[0].GetValue(),
              source.m_exposedShader.m_parameters[0]->m_values[0].GetValue());
    // Past the shorter list nothing is paired.
    EXPECT_EQ(target.m_exposedShader.m_parameters[0]->m_values[1].GetValue(), -1.0f);
    EXPECT_EQ(target.m_lit, 1);
    EXPECT_EQ(target.m_flatShadeColours, 1);
    // Lit and flat shading are copied, but rim lighting and the filter mode are not: the target
    // keeps its defaults of 0 and 2 although the source holds 1 and 0.
    EXPECT_EQ(target.m_rimLightingEnabled, 0);
    EXPECT_EQ(target.m_textureFilterMode, 2);
    EXPECT_EQ(target.GetTexture(0), colour);
    target.SetTexture(0, nullptr);
    // The copy also made this texture the slot's default, so setting null brings it back instead
    // of clearing the slot.
    EXPECT_EQ(target.GetTexture(0), colour);
}

TEST_F(MaterialParametersTest, TheSurfaceReachesTheGPURecordWithSquaredSpecularityAndFlags)
{
    MaterialParameters block(false);
    block.m_specularity.SetValue(3.0f);
    block.m_density.SetValue(-1.0f);
    block.m_lit = 1;
    block.m_reflections = 1;
    block.m_rimLightingEnabled = 1;
    block.m_useDiffuseMapAsAmbientOcclusion = 1;
    const SurfaceProperties surface = Fill(block);

    Fwd::RenderMaterialRecord record;
    record.SetFromSurface(surface);
    Fwd::ShaderStructures::MaterialProperties properties;
    Fwd::ConvertMaterialRecord(properties, record);
    // 3 is scaled to 0.3 on the surface and squared in the conversion, giving 0.09. The negative
    // density that the surface still carries becomes 0 here.
    EXPECT_FLOAT_EQ(properties.m_specularity, 0.09f);
    EXPECT_EQ(properties.m_density, 0.0f);
    // The comparison covers the whole word, so a stray bit from a switch that was not set fails as
    // surely as a missing one.
    EXPECT_EQ(properties.m_flag, 0x1u | 0x4u | 0x20u | 0x40u);
}

TEST(LineParametersTest, EnvelopesComeInTheirListingOrderWithinTheCapacity)
{
    LineParameters lines;
    std::vector<Core::Envelope*> out(11);
    EXPECT_EQ(lines.GetEnvelopes(out.data(), 11), 11);
    EXPECT_EQ(out[6], &lines.m_unsharedLinesWeight);
    EXPECT_EQ(out[10], &lines.m_lineSilhouetteFadeSharpness);
    // The returned count is what was written, not the full eleven, so a caller can use it as the
    // length of its list.
    EXPECT_EQ(lines.GetEnvelopes(out.data(), 3), 3);
}

// The fill keeps the values of still envelopes between frames; every way a
// value can change must still reach the surface on the frame it takes effect.
class MaterialParametersKeptValuesTest : public MaterialParametersTest
{
protected:
    // One frame: the envelope pass over the block, then the fill.
    SurfaceProperties Frame(MaterialParameters& block, float time = 0.0f)
    {
        std::vector<Core::Envelope*> envelopes(size_t(block.GetNumEnvelopes()));
        block.GetEnvelopes(envelopes.data(), int32_t(envelopes.size()));
        for (Core::Envelope* envelope : envelopes)
            envelope->Update(time);
        // Each frame starts from a reset surface, so a value seen in the result was written by
        // this fill and not left over from an earlier one.
        SurfaceProperties surface;
        surface.Reset();
        block.FillSurfaceProperties(surface, m_ctx, false);
        return surface;
    }
};

TEST_F(MaterialParametersKeptValuesTest, ANewConstantReachesTheSurfaceWithTheFrameThatTakesIt)
{
    MaterialParameters block(false);
    block.m_roughness.SetValue(0.25f);
    EXPECT_EQ(Frame(block).m_roughness, 0.25f);
    // The second frame has no change to pick up and must give the same value from what the block
    // kept.
    EXPECT_EQ(Frame(block).m_roughness, 0.25f);

    block.m_roughness.SetValue(0.5f);
    // Before the pass the envelope still holds the last frame's value, as a
    // fill between the edit and the pass has always seen it.
    SurfaceProperties between;
    block.FillSurfaceProperties(between, m_ctx, false);
    EXPECT_EQ(between.m_roughness, 0.25f);
    EXPECT_EQ(Frame(block).m_roughness, 0.5f);
    // Settled again: later frames keep the new value.
    EXPECT_EQ(Frame(block).m_roughness, 0.5f);

    // A copy and a brightness edit reach the derived fields too.
    MaterialParameters other(false);
    other.m_colourR.SetValue(0.5f);
    other.m_brightness.SetValue(2.0f);
    block.CopyFrom(other);
    // Red is 0.5 * 2 = 1, while green and blue are the default 1 * 2 = 2. The colour is a product
    // of several envelopes, so a change to either factor has to refresh it.
    EXPECT_EQ(Frame(block).m_colour, Core::Vector4(1.0f, 2.0f, 2.0f, 1.0f));
}

TEST_F(MaterialParametersKeptValuesTest, KeyedAndDrivenValuesAreTakenEveryFrame)
{
    MaterialParameters block(false);
    // This first frame settles the block on constants, so that the keys added next have to undo
    // that state.
    EXPECT_EQ(Frame(block).m_metallicness, 0.0f);

    // Keys added after the block was filled: the value follows the time.
    block.m_metallicness.CreateKeyframes();
    Core::Keyframe* keys = block.m_metallicness.GetKeyframes();
    for (int32_t frame : {0, 100})
    {
        Core::KeyframeKey* key = keys->NewKey();
        key->SetFrame(frame);
        key->SetValue(0, float(frame) / 100.0f);
        key->SetInterpolation(Core::kInterpolationLinear);
        keys->AddKey(key);
    }
    // The keys are worth 0 at frame 0 and 1 at frame 100, so a quarter of the way gives 0.25. Two
    // different times show that the first result was not kept.
    EXPECT_FLOAT_EQ(Frame(block, 25.0f).m_metallicness, 0.25f);
    EXPECT_FLOAT_EQ(Frame(block, 75.0f).m_metallicness, 0.75f);

    // A connected envelope is written by the pass through its input (here by
    // hand, as a modifier would): each frame's value arrives.
    Scenegraph::MappingNode source;
    Scenegraph::Envelope driver{"Driver", 0.0f};
    // The connection alone makes the fill read this envelope again each time. No Update runs in
    // the loop below, so nothing else announces the new values.
    block.m_density.GetInput().AddNode(&source, &driver);
    for (float value : {0.125f, 0.375f})
    {
        block.m_density.m_currentValue = value;
        SurfaceProperties surface;
        block.FillSurfaceProperties(surface, m_ctx, false);
        EXPECT_EQ(surface.m_density, value);
    }

    // A colour driven through its colour envelope writes the channels.
    Scenegraph::MappingNode colourSource;
    // The link sits on the colour envelope, while the value is written to its green channel, which
    // has no link of its own. The fill has to treat the channels as changing because of their
    // parent.
    block.m_specularColour.GetInput().AddNode(&colourSource, &driver);
    block.m_specularColourG.m_currentValue = 0.5f;
    SurfaceProperties surface;
    block.FillSurfaceProperties(surface, m_ctx, false);
    EXPECT_EQ(surface.m_specularColour, Core::Vector4(1.0f, 0.5f, 1.0f, 1.0f));
    block.m_specularColourG.m_currentValue = 0.25f;
    block.FillSurfaceProperties(surface, m_ctx, false);
    EXPECT_EQ(surface.m_specularColour, Core::Vector4(1.0f, 0.25f, 1.0f, 1.0f));

    // Disconnected, the envelope's constant is back with the next pass.
    block.m_density.GetInput().ClearNodes();
    EXPECT_EQ(Frame(block).m_density, 0.0f);
}

TEST_F(MaterialParametersKeptValuesTest, LinksMadeOrRemovedAfterAFillReachTheSurface)
{
    MaterialParameters block(false);
    const auto importedTexture = Core::MakeRefAdopted(new D3D11::Texture);
    SurfaceProperties surface;
    surface.Reset();
    surface.m_textures[SurfaceProperties::kAlphaSlot].m_texture = importedTexture.Get();
    block.FillSurfaceProperties(surface, m_ctx, false);
    // Neither a texture nor a link yet, so the imported texture stays. This fill also sets the
    // kept state that the link below must invalidate.
    EXPECT_EQ(surface.m_textures[SurfaceProperties::kAlphaSlot].m_texture, importedTexture.Get());

    Scenegraph::MappingNode linked;
    block.m_textureInputs[6].AddNode(&linked); // "Alpha Map"
    block.FillSurfaceProperties(surface, m_ctx, false);
    EXPECT_EQ(surface.m_textures[SurfaceProperties::kAlphaSlot].m_texture, nullptr);
    EXPECT_EQ(surface.m_textures[SurfaceProperties::kAlphaSlot].m_sourceInput, &block.m_textureInputs[6]);

    Scenegraph::MappingNode mapping;
    mapping.m_mappingType = 3;
    block.m_mappingInput.AddNode(&mapping);
    block.FillSurfaceProperties(surface, m_ctx, false);
    EXPECT_EQ(surface.m_mappingType, 3);
    // The mapping's values are read every frame.
    mapping.m_mappingType = 4;
    block.FillSurfaceProperties(surface, m_ctx, false);
    EXPECT_EQ(surface.m_mappingType, 4);
    // Removing the last link has to be noticed like adding one: the mapping type falls back to the
    // reset value 0 and does not stay at 4.
    block.m_mappingInput.RemoveNode(&mapping);
    block.FillSurfaceProperties(surface, m_ctx, false);
    EXPECT_EQ(surface.m_mappingType, 0);
}

// Every switch, in the surface field it reaches.
struct SwitchCase
{
    int32_t MaterialParameters::Switches::*block;
    // A function instead of a pointer to member, because the surface fields need not share one
    // type; each is converted to int32_t for comparison. The lambdas capture nothing and so
    // convert to plain function pointers.
    int32_t (*surface)(const SurfaceProperties&);
};

// Block and surface names are given separately because they can differ, as m_invertNormalBits and
// m_invertNormalFlags do. The macro serves this table only and is undefined after it.
#define HM_SWITCH_CASE(blockField, surfaceField)                                                                 \
    SwitchCase                                                                                                 \
    {                                                                                                          \
        &MaterialParameters::Switches::blockField,                                                             \
            [](const SurfaceProperties& s) { return static_cast<int32_t>(s.surfaceField); }                    \
    }

const SwitchCase kSwitchCases[] = {
    HM_SWITCH_CASE(m_lit, m_lit),
    HM_SWITCH_CASE(m_castsShadows, m_castsShadows),
    HM_SWITCH_CASE(m_subsurfaceScattering, m_subsurfaceScattering),
    HM_SWITCH_CASE(m_environmentMapping, m_environmentMapping),
    HM_SWITCH_CASE(m_normalMapMode, m_normalMapMode),
    HM_SWITCH_CASE(m_parallaxMapping, m_parallaxMapping),
    HM_SWITCH_CASE(m_alphaMode, m_alphaMode),
    HM_SWITCH_CASE(m_blendMode, m_blendMode),
    HM_SWITCH_CASE(m_reflections, m_reflections),
    HM_SWITCH_CASE(m_refractions, m_refractions),
    HM_SWITCH_CASE(m_invertNormalBits, m_invertNormalFlags),
    HM_SWITCH_CASE(m_backfaceCullMode, m_backfaceCullMode),
    HM_SWITCH_CASE(m_flipPolygons, m_flipPolygons),
    HM_SWITCH_CASE(m_wireframe, m_wireframe),
    HM_SWITCH_CASE(m_rimLightingEnabled, m_rimLightingEnabled),
    HM_SWITCH_CASE(m_rimLightingUseMaterialColour, m_rimLightingUseMaterialColour),
    HM_SWITCH_CASE(m_textureFilterMode, m_textureFilterMode),
    HM_SWITCH_CASE(m_textureWrapModeU, m_textureWrapModeU),
    HM_SWITCH_CASE(m_textureWrapModeV, m_textureWrapModeV),
    HM_SWITCH_CASE(m_uvRemapFiltering, m_uvRemapFiltering),
    HM_SWITCH_CASE(m_useDiffuseMapAsAmbientOcclusion, m_useDiffuseMapAsAmbientOcclusion),
    HM_SWITCH_CASE(m_flatShadeColours, m_flatShadeColours),
};
#undef HM_SWITCH_CASE

TEST_F(MaterialParametersKeptValuesTest, SwitchesWrittenAfterAFillReachTheNextFillEachInItsOwnField)
{
    // Once with settled constants, once with a keyed envelope (the fill then
    // reads values again every frame): the switches are read either way.
    for (const bool keyed : {false, true})
    {
        MaterialParameters block(false);
        // Creating the key list is enough to make the envelope count as keyed; no key is added.
        if (keyed)
            block.m_roughness.CreateKeyframes();
        const SurfaceProperties before = Frame(block);
        // Each row gets its own number, counting up from 3, so two fields swapped in the fill
        // cannot both pass.
        int32_t value = 3;
        for (const SwitchCase& c : kSwitchCases)
        {
            block.m_switches.*c.block = value++;
            const SurfaceProperties after = Frame(block);
            int32_t expected = 3;
            for (const SwitchCase& other : kSwitchCases)
            {
                // Rows up to the current one hold their new numbers, and later rows must still
                // read as before the first write. At the third row the first three are expected to
                // be 3, 4 and 5. The address comparison is valid because both rows lie in the same
                // array.
                const int32_t want = &other <= &c ? expected : other.surface(before);
                EXPECT_EQ(other.surface(after), want) << keyed << " " << (&c - kSwitchCases) << " "
                                                      << (&other - kSwitchCases);
                ++expected;
            }
        }
        // Written by name, as the loader and the nodes do.
        block.m_lit = 0;
        block.m_displacementUsePolygonUVs = 1;
        block.m_displacementFixTessellationSeams = 1;
        EXPECT_EQ(Frame(block).m_lit, 0);
        // Two switches share one field: the polygon UV switch is bit 0 and the seam switch bit 1,
        // so both give 1 | 2 = 3, and clearing the first leaves 2.
        EXPECT_EQ(Frame(block).m_displacementFlags, 3u);
        block.m_displacementUsePolygonUVs = 0;
        EXPECT_EQ(Frame(block).m_displacementFlags, 2u);
    }
}

TEST_F(MaterialParametersKeptValuesTest, EveryValueReachesItsOwnSurfaceField)
{
    // Distinct values in every fill envelope: a value put in its neighbour's
    // place shows.
    MaterialParameters block(false);
    Core::Envelope* envelopes[MaterialParameters::kOwnEnvelopeCount];
    block.GetEnvelopes(envelopes, MaterialParameters::kOwnEnvelopeCount);
    // The values run from 0.01 to 0.42. Metallicness and roughness, at 0.18 and 0.19, lie inside
    // their limits, so clamping does not alter what is compared.
    for (int32_t i = 0; i < MaterialParameters::kOwnEnvelopeCount; ++i)
        envelopes[i]->SetValue(0.01f * float(i + 1));
    // Brightness and alpha get values that are exact in binary and easy to follow, since they
    // multiply the colour channels below.
    block.m_brightness.SetValue(2.0f);
    block.m_alpha.SetValue(0.5f);
    const SurfaceProperties s = Frame(block);
    const auto value = [](const Scenegraph::Envelope& e) { return e.GetValue(); };
    EXPECT_EQ(s.m_colour, Core::Vector4(value(block.m_colourR) * 2.0f, value(block.m_colourG) * 2.0f,
                                        value(block.m_colourB) * 2.0f, value(block.m_colourA) * 0.5f));
    EXPECT_EQ(s.m_specularColour, Core::Vector4(value(block.m_specularColourR), value(block.m_specularColourG),
                                                value(block.m_specularColourB), value(block.m_specularColourA)));
    EXPECT_EQ(s.m_rimColour, Core::Vector4(value(block.m_rimColourR), value(block.m_rimColourG),
                                           value(block.m_rimColourB), value(block.m_rimColourA)));
    // These envelopes reach the surface unscaled, so field and constant are compared exactly.
    // Specularity is left out and checked afterwards, because the fill multiplies it by 0.1.
    const std::pair<float, const Scenegraph::Envelope*> fields[] = {
        {s.m_roughness, &block.m_roughness},
        {s.m_metallicness, &block.m_metallicness},
        {s.m_specularAnisotrophy, &block.m_specularAnisotrophy},
        {s.m_displacement, &block.m_displacement},
        {s.m_displacementOffset, &block.m_displacementOffset},
        {s.m_emissiveness, &block.m_emissiveness},
        {s.m_density, &block.m_density},
        {s.m_glowAmount, &block.m_glowAmount},
        {s.m_bakedDiffuseIntensity, &block.m_bakedDiffuseIntensity},
        {s.m_normalSmoothness, &block.m_normalSmoothness},
        {s.m_normalMapStrength, &block.m_normalMapStrength},
        {s.m_alphaSortBias, &block.m_alphaSortBias},
        {s.m_rimLightingFalloff, &block.m_rimLightingFalloff},
        {s.m_rimLightingIntensity, &block.m_rimLightingIntensity},
        {s.m_uvScale.x, &block.m_uvScaleX},
        {s.m_uvScale.y, &block.m_uvScaleY},
        {s.m_uvOffset.x, &block.m_uvOffsetX},
        {s.m_uvOffset.y, &block.m_uvOffsetY},
        {s.m_diffuseUvScale.x, &block.m_diffuseUVScaleX},
        {s.m_diffuseUvScale.y, &block.m_diffuseUVScaleY},
        {s.m_diffuseUvOffset.x, &block.m_diffuseUVOffsetX},
        {s.m_diffuseUvOffset.y, &block.m_diffuseUVOffsetY},
        {s.m_textureMipBias, &block.m_textureMipBias},
    };
    for (const auto& [field, envelope] : fields)
        EXPECT_EQ(field, envelope->GetValue()) << envelope->m_name;
    EXPECT_EQ(s.m_specularity, block.m_specularity.GetValue() * 0.1f);
}

TEST_F(MaterialParametersKeptValuesTest, TexturesAndShadingCodeChangedAfterAFillReachTheNextFill)
{
    const auto firstTexture = Core::MakeRefAdopted(new D3D11::Texture);
    const auto secondTexture = Core::MakeRefAdopted(new D3D11::Texture);
    D3D11::Texture* first = firstTexture.Get();
    D3D11::Texture* second = secondTexture.Get();
    MaterialParameters block(false);
    // Each call runs a whole frame on the block, so the texture seen is the one a new fill
    // delivers after the preceding change.
    const auto colourOf = [&] { return Frame(block).m_textures[SurfaceProperties::kColourSlot].m_texture; };
    EXPECT_EQ(colourOf(), nullptr);

    block.SetTexture(0, first);
    EXPECT_EQ(colourOf(), first);
    // Written in place, as the material texture resolution does.
    block.m_textures[MaterialParameters::TextureIndexOfSlot(0)] = second;
    EXPECT_EQ(colourOf(), second);
    block.SetTexture(0, nullptr);
    EXPECT_EQ(colourOf(), nullptr);

    // An imported surface's defaults and a copy from another block.
    SurfaceProperties imported;
    imported.Reset();
    imported.m_textures[SurfaceProperties::kColourSlot].m_texture = first;
    imported.m_lit = 1;
    block.SetDefaultsFromSurface(imported);
    // Taking defaults from a surface changes the current texture and the switches at once, not
    // only what a later null restores.
    EXPECT_EQ(colourOf(), first);
    EXPECT_EQ(Frame(block).m_lit, 1);
    MaterialParameters other(false);
    other.SetTexture(0, second);
    other.m_wireframe = 1;
    block.CopyFrom(other);
    EXPECT_EQ(colourOf(), second);
    // The copy brings the other block's 0 over the 1 taken from the imported surface: switches are
    // copied when they are off as well.
    EXPECT_EQ(Frame(block).m_lit, 0);
    EXPECT_EQ(Frame(block).m_wireframe, 1);

    static const char kCode[] = "float4 Shade() { return 1; }";
    Scenegraph::MappingNode shadingNode;
    block.m_shadingCode = kCode;
    block.m_shadingNode = &shadingNode;
    // The pointers themselves are compared, not the text, so the fill is expected to pass on the
    // same string without making its own.
    EXPECT_EQ(Frame(block).m_shadingCode, kCode);
    EXPECT_EQ(Frame(block).m_shadingNode, &shadingNode);
    block.m_shadingCode = nullptr;
    EXPECT_EQ(Frame(block).m_shadingCode, nullptr);
}

TEST_F(MaterialParametersKeptValuesTest, ABlockMadeAfterAnotherWasDestroyedStartsFromItsOwnDefaults)
{
    // The kept state and the store (envelopes, inputs) of a destroyed block
    // are handed to the next one made.
    const auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    // The temporary block lives until the end of this statement, long enough for the frame, and is
    // then destroyed. Its surface is the reference for an unused block's defaults.
    const SurfaceProperties fresh = Frame(*std::make_unique<MaterialParameters>(false));
    Scenegraph::MappingNode source;
    Scenegraph::Envelope driver{"Driver", 0.0f};
    for (int32_t round = 0; round < 3; ++round)
    {
        // Made with true, so its texture inputs carry flag 1. The block after it is made with
        // false and must show 0, which proves that the flag is written again on reuse.
        auto used = std::make_unique<MaterialParameters>(true);
        used->m_textureInputs[6].AddNode(&source);
        used->m_mappingInput.AddNode(&source);
        used->m_roughness.SetValue(0.75f);
        used->m_metallicness.CreateKeyframes();
        used->m_density.GetInput().AddNode(&source, &driver);
        // Breaks the link from the colour envelope to its red channel, so a later block only
        // passes if its constructor joins the two again.
        used->m_colour.m_channelEnvelopes[0] = nullptr;
        used->m_lit = 1;
        used->m_textureFilterMode = 0;
        used->SetTexture(0, texture.Get());
        used->m_shadingCode = "x";
        EXPECT_EQ(Frame(*used).m_roughness, 0.75f);
        // Kept for its address alone; after the reset it is compared but never followed.
        const Scenegraph::Envelope* usedRoughness = &used->m_roughness;
        // The block has to be gone before the next one is made, or that one would be given a
        // different store and the test would show nothing about reuse.
        used.reset();

        MaterialParameters next(false);
        // The lowest free slot goes first, so the store just given back is
        // the one taken.
        EXPECT_EQ(&next.m_roughness, usedRoughness);
        EXPECT_EQ(next.m_roughness.GetValue(), 0.5f);
        EXPECT_STREQ(next.m_roughness.m_name, "Roughness");
        EXPECT_EQ(next.m_metallicness.GetKeyframes(), nullptr);
        EXPECT_EQ(next.m_density.GetInput().GetNumNodes(), 0);
        EXPECT_EQ(next.m_colour.m_channelEnvelopes[0], &next.m_colourR);
        EXPECT_EQ(next.m_textureInputs[6].GetNumNodes(), 0);
        EXPECT_EQ(next.m_textureInputs[6].m_flag, 0);
        EXPECT_EQ(next.m_mappingInput.GetNumNodes(), 0);
        EXPECT_EQ(next.m_mappingInput.m_flag, 0);
        const SurfaceProperties s = Frame(next);
        // Compared with the surface of the untouched block, not with 0.75, which the destroyed
        // block had both set and filled from.
        EXPECT_EQ(s.m_roughness, fresh.m_roughness);
        EXPECT_EQ(s.m_lit, 0);
        EXPECT_EQ(s.m_textureFilterMode, 2);
        EXPECT_EQ(s.m_backfaceCullMode, 2);
        EXPECT_EQ(s.m_textures[SurfaceProperties::kColourSlot].m_texture, nullptr);
        EXPECT_EQ(s.m_shadingCode, nullptr);
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
