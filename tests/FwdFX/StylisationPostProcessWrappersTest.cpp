/*
 * Checks three post-process wrappers, halftone, dot matrix and cross hatch, from the registry row
 * that creates them to the values that arrive in their engine nodes. The declaration tests compare
 * the property list in order with its defaults, then ask the wrapper the questions an editor asks:
 * widget, step, options, accepted resource classes and enabled state. The update tests call
 * Initialise first, change properties by name and read the fields of the engine node that GetNode
 * returns. The dot matrix update test also needs a current document, because its tile image is
 * named by a resource id.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/PostProcess/FwdCrossHatchPostProcess.h"
#include "FwdFX/PostProcess/FwdDotMatrixPostProcess.h"
#include "FwdFX/PostProcess/FwdHalftonePostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::StylisationWrapperTests {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Load;

// Expected answer for the image properties of all three effects. The dot matrix update test uses
// the same id for a resource that is not an image, so the two strings have to stay equal.
const std::vector<std::string> kImageClasses = {"D0A4CD06-9DB6-4a28-BF94-810233742698"};

// The properties of the blend-and-channels base, before every effect's own.
std::vector<std::string> WithBlendAndChannels(std::vector<std::string> own)
{
    // The result is compared element by element, so the order here is part of the expectation. An
    // effect's own entries land between these four and the four channels: the nine of the halftone
    // give 17 entries, the six of the cross hatch give 14.
    std::vector<std::string> all = {"Attributes / Active = 1", "Attributes / Blend Amount = 1",
                                    "Attributes / Blend Mode (RGB) = 1", "Attributes / Blend Mode (Alpha) = 1"};
    all.insert(all.end(), own.begin(), own.end());
    // Alpha is the one channel that is off by default, which is why the halftone's engine mask
    // comes out as 7, the three lowest bits.
    for (const char* channel : {"Red = 1", "Green = 1", "Blue = 1", "Alpha = 0"})
        all.push_back(std::string("Affected Channels / ") + channel);
    return all;
}

TEST(StylisationPostProcessWrappersTest, RegistryRowsCreateTheWrappers)
{
    // The name and the type name come from different places, the registry row and the created
    // node, so they are kept apart even though they match in all three rows. The description
    // follows no common pattern.
    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* typeName;
    };
    const Row rows[] = {
        {"7E686213-B616-46CF-A41B-4829E5AE89E2", "Halftone", "Halftone Post Process", "Halftone"},
        {"C1E73D05-430A-4E2B-923D-55A283433612", "Dot Matrix", "Dot Matrix", "Dot Matrix"},
        {"37F26132-FC44-475D-9F1B-AEE10E9010ED", "Cross Hatch", "Cross Hatch Node", "Cross Hatch"},
    };
    for (const Row& row : rows)
    {
        // Puts the effect's name into any failure message from this round of the loop.
        SCOPED_TRACE(row.name);
        // The row is found by its class id, so the test does not depend on where the row stands in
        // the registry.
        const int32_t index = Testing::RowIndexOf(row.classId);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        // The entry is dereferenced next, so a missing row has to end the test here. That also
        // leaves the rows after it unchecked.
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, "Post-FX::Stylisation");
        Core::Ref<FXBase::Node> node = Testing::CreateRow(index);
        ASSERT_NE(node, nullptr);
        // The type name is asked through the base class of the wrappers, so one loop can serve all
        // three effects.
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.typeName);
        // A node that has just been created carries its type name as its own name.
        EXPECT_EQ(node->GetName(), row.typeName);
        EXPECT_EQ(node->GetNodeShape(), 7);
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(node->GetEngineNode()), nullptr);
    }
}

TEST(StylisationPostProcessWrappersTest, HalftoneDeclaresAndAnswersItsProperties)
{
    auto wrapper = Core::MakeRefAdopted(new FwdHalftonePostProcess);
    // The test asks without calling Initialise first, so the declarations and their defaults must
    // already be there after construction.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              WithBlendAndChannels({"Attributes / Tint Colour = 1,1,1,1", "Attributes / Background Colour = 0,0,0,0",
                                    "Attributes / Max Point Size = 8", "Attributes / Point Scale = 1",
                                    "Attributes / Rotation Randomness = 0", "Attributes / Invert Colour = 0",
                                    "Attributes / Greyscale = 0", "Attributes / Halftone Texture = 0",
                                    "Attributes / Shader = 0"}));
    // The two resource properties accept different classes: a shader for one, an image for the
    // other.
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Halftone Texture").m_resourceClassIds,
              kImageClasses);
    for (const char* name : {"Tint Colour", "Background Colour"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetColour) << name;
    for (const char* name : {"Invert Colour", "Greyscale"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    EXPECT_FLOAT_EQ(Ask(*wrapper, FXBase::kQueryStep, kAttributes, "Point Scale").m_step, 0.01f);
}

TEST(StylisationPostProcessWrappersTest, HalftoneUpdateReachesTheEngine)
{
    auto wrapper = Core::MakeRefAdopted(new FwdHalftonePostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    // A reference into the wrapper's own engine node, so the edits below show up through it
    // without fetching it again.
    Fwd::HalftonePostProcess& engine = wrapper->GetNode();
    // Each entry names a property, the value to set and the envelope that must receive it. The
    // values differ from the declared defaults 8, 1 and 0, so an edit that gets lost cannot pass
    // by accident.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Max Point Size", 12.0f, &engine.m_maxPointSize},
                                        {"Point Scale", 0.7f, &engine.m_pointScale},
                                        {"Rotation Randomness", 0.25f, &engine.m_rotationRandomness}});
    // The switches and colours are plain engine fields, not envelopes, and are compared directly
    // after loading.
    Load(*wrapper, "Invert Colour", "1");
    Load(*wrapper, "Greyscale", "1");
    // Four different components, so that swapped or repeated channels would show.
    Load(*wrapper, "Tint Colour", "0.1,0.2,0.3,0.4");
    Load(*wrapper, "Background Colour", "0.5,0.6,0.7,0.8");
    EXPECT_EQ(engine.m_invertColour, 1);
    EXPECT_EQ(engine.m_greyscale, 1);
    EXPECT_EQ(engine.m_tintColour, Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(engine.m_backgroundColour, Core::Vector4(0.5f, 0.6f, 0.7f, 0.8f));
    // No resource was chosen, both properties still hold 0, and the engine gets null for each.
    EXPECT_EQ(engine.m_halftoneTexture, nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
    // The blend base's defaults: both modes "Blend", red, green and blue.
    EXPECT_EQ(engine.m_blendModeColour, Fwd::kBlendBlend);
    EXPECT_EQ(engine.m_blendModeAlpha, Fwd::kBlendBlend);
    EXPECT_EQ(engine.m_channelMask, 7u);

    // A halftone handed in (a player's copy) is the one written.
    Fwd::HalftonePostProcess copy;
    // Greyscale goes back to 0 while Invert Colour keeps the 1 loaded above. The copy must show
    // both, so it receives the wrapper's present values and not the declared defaults.
    Load(*wrapper, "Greyscale", "0");
    wrapper->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_greyscale, 0);
    EXPECT_EQ(copy.m_invertColour, 1);
}

TEST(StylisationPostProcessWrappersTest, DotMatrixDeclaresAndAnswersItsProperties)
{
    auto wrapper = Core::MakeRefAdopted(new FwdDotMatrixPostProcess);
    // Spelled out in full because the tile sheet group follows the channels, whereas
    // WithBlendAndChannels puts the channels last.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Active = 1", "Attributes / Blend Amount = 1",
                                        "Attributes / Blend Mode (RGB) = 1", "Attributes / Blend Mode (Alpha) = 1",
                                        "Attributes / Resolution = 128", "Attributes / Shader = 0",
                                        "Attributes / Tile Image = 0", "Attributes / Mode = 1",
                                        "Affected Channels / Red = 1", "Affected Channels / Green = 1",
                                        "Affected Channels / Blue = 1", "Affected Channels / Alpha = 0",
                                        "Tile Sheet / Use Tile Sheet = 0", "Tile Sheet / Num Tiles X = 1",
                                        "Tile Sheet / Num Tiles Y = 1", "Tile Sheet / Tile Layout = 0"}));
    // Options are written as value:label and joined by bars. The declared default of 1 is
    // therefore "Colour", and the 3 loaded in the update test is "Colour and Scale".
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"), "0:Flat|1:Colour|2:Scale|3:Colour and Scale");
    EXPECT_EQ(Testing::Options(*wrapper, "Tile Sheet", "Tile Layout"), "0:Random|1:By Colour|2:Like Sheet");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, "Tile Sheet", "Tile Layout").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, "Tile Sheet", "Use Tile Sheet").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Tile Image").m_resourceClassIds,
              kImageClasses);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    // The sheet's settings are enabled while the sheet is on.
    for (const char* name : {"Num Tiles X", "Num Tiles Y", "Tile Layout"})
        EXPECT_FALSE(Ask(*wrapper, FXBase::kQueryFlag12, "Tile Sheet", name).m_kind12Flag) << name;
    // The switch itself stays enabled while the sheet is off, otherwise nobody could turn it on.
    EXPECT_TRUE(Ask(*wrapper, FXBase::kQueryFlag12, "Tile Sheet", "Use Tile Sheet").m_kind12Flag);
    // The enabled answer follows the current value: the same three names change from false to true
    // after this one load.
    Load(*wrapper, "Tile Sheet", "Use Tile Sheet", "1");
    for (const char* name : {"Num Tiles X", "Num Tiles Y", "Tile Layout"})
        EXPECT_TRUE(Ask(*wrapper, FXBase::kQueryFlag12, "Tile Sheet", name).m_kind12Flag) << name;
}

// A resource of a class of choice, not an image object.
class OtherResource : public FXBase::Resource
{
public:
    // Keeps the pointer and does not copy the text, so the string must outlive the resource. The
    // test passes string literals.
    explicit OtherResource(const char* classId) : FXBase::Resource(nullptr), m_classId(classId) {}
    const char* GetClassId() const override { return m_classId; }
    std::string GetName() const override { return "other"; }
    std::string GetTypeName() const override { return "Other"; }

    const char* m_classId;
};

TEST(StylisationPostProcessWrappersTest, DotMatrixUpdateReachesTheEngine)
{
    auto document = std::make_unique<FXBase::Document>();
    // Resource ids are looked up in a document, so one has to be current before the wrapper
    // resolves its tile image.
    FXBase::Document::SetCurrent(document.get());
    {
        // Created in an inner scope, so that the wrapper is released before the document is
        // destroyed.
        auto wrapper = Core::MakeRefAdopted(new FwdDotMatrixPostProcess);
        ASSERT_TRUE(wrapper->Initialise());
        Fwd::DotMatrixPostProcess& engine = wrapper->GetNode();
        Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes, {{"Resolution", 64.0f, &engine.m_resolution}});
        EXPECT_EQ(engine.m_mode, 1);
        Load(*wrapper, "Mode", "3");
        EXPECT_EQ(engine.m_mode, 3);

        // The sheet's size and layout reach the engine only while it is on,
        // and stay when it is switched off.
        Load(*wrapper, "Tile Sheet", "Num Tiles X", "4");
        Load(*wrapper, "Tile Sheet", "Tile Layout", "2");
        // Still the engine's own initial 0: neither the loaded 4 nor the declared default of 1 has
        // been passed on while the sheet is off.
        EXPECT_EQ(engine.m_tilesAcross, 0);
        EXPECT_EQ(engine.m_tileLayout, 0);
        // Turning the sheet on passes all its settings at once: the 4 and the 2 loaded earlier,
        // and for Num Tiles Y, which was never edited, its default of 1.
        Load(*wrapper, "Tile Sheet", "Use Tile Sheet", "1");
        EXPECT_EQ(engine.m_useTileSheet, 1);
        EXPECT_EQ(engine.m_tilesAcross, 4);
        EXPECT_EQ(engine.m_tilesDown, 1);
        EXPECT_EQ(engine.m_tileLayout, 2);
        Load(*wrapper, "Tile Sheet", "Use Tile Sheet", "0");
        // The property now holds 2, but with the sheet off the engine keeps the 4 it had.
        Load(*wrapper, "Tile Sheet", "Num Tiles X", "2");
        EXPECT_EQ(engine.m_useTileSheet, 0);
        EXPECT_EQ(engine.m_tilesAcross, 4);

        // A resource that is no image gives no tile, even under the image
        // class's id.
        for (const char* classId : {"758CADC4-212C-43dc-BC58-25A46F00C252", "D0A4CD06-9DB6-4a28-BF94-810233742698"})
        {
            // The first id is not in kImageClasses and the second is its only entry, so the second
            // round shows that a matching class id does not make a resource an image.
            Core::Ref<OtherResource> other = Core::MakeRefAdopted(new OtherResource(classId));
            other->SetId(7);
            ASSERT_TRUE(document->GetResourceManager()->AddResource(other.Get()));
            // The address is a mere marker that the test compares and never follows. Starting from
            // a pointer that is not null proves that the load cleared the tile, not that it had
            // been empty all along.
            engine.SetTileImage(reinterpret_cast<D3D11::Texture*>(uintptr_t(0x10)));
            Load(*wrapper, "Tile Image", "7");
            EXPECT_EQ(engine.m_tileImage, nullptr) << classId;
            // Lets go of the id before the resource is removed. The next round then adds its own
            // resource under the same id and loads it as a real change from 0.
            Load(*wrapper, "Tile Image", "0");
            document->GetResourceManager()->RemoveResource(other.Get());
        }
    }
    document.reset();
    FXBase::Document::SetCurrent(nullptr);
}

TEST(StylisationPostProcessWrappersTest, CrossHatchDeclaresAndBindsItsProperties)
{
    auto wrapper = Core::MakeRefAdopted(new FwdCrossHatchPostProcess);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              WithBlendAndChannels({"Attributes / Hatch Texture = 0", "Attributes / Intensity = 1.5",
                                    "Attributes / Amount = 1", "Attributes / Hatch Texture Scale = 10",
                                    "Attributes / Animation Rate = 1", "Attributes / Shader = 0"}));
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Hatch Texture").m_resourceClassIds,
              kImageClasses);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    // The declarations were checked on the bare wrapper; the engine checks from here on need it
    // initialised.
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::CrossHatchPostProcess& engine = wrapper->GetNode();
    // An Animation Rate of 0 must arrive as a value like any other, replacing the default of 1.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Intensity", 0.5f, &engine.m_intensity},
                                        {"Amount", 0.25f, &engine.m_amount},
                                        {"Hatch Texture Scale", 4.0f, &engine.m_hatchTextureScale},
                                        {"Animation Rate", 0.0f, &engine.m_animationRate}});
    // A marker again: Hatch Texture holds 0, so the update has to replace this pointer with null.
    engine.m_hatchTexture = reinterpret_cast<D3D11::Texture*>(uintptr_t(0x10));
    // A null argument means the wrapper's own engine node, the one referenced by engine. The
    // halftone test passes a copy instead.
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_hatchTexture, nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX::StylisationWrapperTests
