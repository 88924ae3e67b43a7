/*
 * Checks the wrappers of four colour effects from their declared properties to the values in their
 * engine nodes. Number edits travel through envelopes and are seen after evaluation, while stored
 * text is loaded into a property and the engine member is then read. Some values wait for a
 * particular call: the solid-geometry switch for Update, and a colour changed by channel for
 * UpdateEngineNode. Initialise comes before the engine checks in the wrapper tests. The
 * lookup-table test also needs a current document with resources in it, and takes both down again
 * at its end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Objects/CubeLUTFile.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdColourCorrectionPostProcess.h"
#include "FwdFX/PostProcess/FwdColourGradingPostProcess.h"
#include "FwdFX/PostProcess/FwdColourLUTPostProcess.h"
#include "FwdFX/PostProcess/FwdFilmGradingPostProcess.h"
#include "FwdFX/Resources/CubeLUTSource.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of colour correction, colour grading, the colour
// lookup table and film grading: what each wrapper declares and answers,
// what its updates hand the engine node, and the registry rows that make
// them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ColourEffectWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// The base's blend and channel settings, then the wrapper's own.
std::vector<std::string> WithBlend(std::vector<std::string> own)
{
    // The order matters, because comparing vectors compares them element by element. Three
    // settings of a wrapper's own give seven entries, with the four of the base in front.
    std::vector<std::string> all = {"Active = 1", "Blend Amount = 1", "Blend Mode (RGB) = 1",
                                    "Blend Mode (Alpha) = 1"};
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

TEST(ColourEffectWrappersTest, ColourCorrectionDeclaresItsGroupsRangesAndQueries)
{
    // The Ref holds the wrapper until the test returns, also when an ASSERT ends it early.
    Core::Ref<FwdColourCorrectionPostProcess> wrapper = Core::MakeRefAdopted(new FwdColourCorrectionPostProcess);
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              WithBlend({"Apply To Solid Geometry Only = 0", "Clamp Source Colour = 0", "Shader = 0"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Levels"),
              (std::vector<std::string>{"In Black = 0", "In White = 1", "Out Black = 0", "Out White = 1", "Gamma = 1",
                                        "Brightness = 1", "Contrast = 1", "Saturation = 1", "Hue = 0"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Colours"), (std::vector<std::string>{"Red = 1", "Green = 1", "Blue = 1"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Colours - Hilights"),
              (std::vector<std::string>{"Red Hi = 1", "Green Hi = 1", "Blue Hi = 1"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Colours - Midtones"),
              (std::vector<std::string>{"Red Mid = 0.5", "Green Mid = 0.5", "Blue Mid = 0.5"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Colours - Shadows"),
              (std::vector<std::string>{"Red Low = 0", "Green Low = 0", "Blue Low = 0"}));
    // Every number of the group starts its range at 0, and the upper end depends on the name:
    // Gamma gives 2 and Hue gives 6. The name is turned into a std::string so that its characters
    // are compared.
    for (const char* name : {"In Black", "In White", "Out Black", "Out White", "Gamma", "Brightness", "Contrast",
                             "Saturation", "Hue"})
    {
        FXBase::PropertyNumber* number = Testing::Number(*wrapper, "Levels", name);
        ASSERT_NE(number, nullptr) << name;
        EXPECT_FLOAT_EQ(number->GetRangeMax(), std::string(name) == "Hue" ? 6.0f : 2.0f) << name;
        EXPECT_FLOAT_EQ(number->GetRangeMin(), 0.0f) << name;
    }
    // This 7 is a node shape. The 7s further down are widget numbers from another query, so the
    // two must not be merged into one constant.
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Colour Correction");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Colour Correction");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Apply To Solid Geometry Only").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Clamp Source Colour").m_widget, 7);
    // The helper joins all choices into one string, each as its number, a colon and its label, so
    // a changed order or number fails as well as a changed label.
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Apply To Solid Geometry Only"), "0:No|1:Yes");
}

TEST(ColourEffectWrappersTest, ColourCorrectionBindsEveryEnvelopeAndTheSwitches)
{
    Core::Ref<FwdColourCorrectionPostProcess> wrapper = Core::MakeRefAdopted(new FwdColourCorrectionPostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::ColourCorrectionNode& engine = wrapper->GetNode();
    // The typed node and the one returned through the base call must be the same object; otherwise
    // the checks on engine would say nothing about the node the wrapper gives out.
    EXPECT_EQ(wrapper->GetEngineNode(), &engine);
    // The nine values differ from each other and from the declared defaults, so a property bound
    // to its neighbour's envelope shows up. In Black sends 0.1 and Out Black 0.2, for example,
    // although both start at 0.
    Testing::ExpectEditsReachEnvelopes(
        *wrapper, "Levels",
        {{"In Black", 0.1f, &engine.m_inBlack}, {"In White", 0.9f, &engine.m_inWhite},
         {"Out Black", 0.2f, &engine.m_outBlack}, {"Out White", 0.8f, &engine.m_outWhite},
         {"Gamma", 1.5f, &engine.m_gamma}, {"Brightness", 1.25f, &engine.m_brightness},
         {"Contrast", 0.75f, &engine.m_contrast}, {"Saturation", 0.5f, &engine.m_saturation},
         {"Hue", 3.0f, &engine.m_hue}});
    Testing::ExpectEditsReachEnvelopes(
        *wrapper, "Colours",
        {{"Red", 1.1f, &engine.m_redAll}, {"Green", 1.2f, &engine.m_greenAll}, {"Blue", 1.3f, &engine.m_blueAll}});
    // The three tone groups use the ranges 0.91 to 0.93, 0.41 to 0.43 and 0.01 to 0.03. A mix-up
    // between groups, such as Red Hi with Red Mid, is therefore as visible as one between
    // channels.
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Colours - Hilights",
                                       {{"Red Hi", 0.91f, &engine.m_redHi},
                                        {"Green Hi", 0.92f, &engine.m_greenHi},
                                        {"Blue Hi", 0.93f, &engine.m_blueHi}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Colours - Midtones",
                                       {{"Red Mid", 0.41f, &engine.m_redMid},
                                        {"Green Mid", 0.42f, &engine.m_greenMid},
                                        {"Blue Mid", 0.43f, &engine.m_blueMid}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Colours - Shadows",
                                       {{"Red Low", 0.01f, &engine.m_redLow},
                                        {"Green Low", 0.02f, &engine.m_greenLow},
                                        {"Blue Low", 0.03f, &engine.m_blueLow}});
    // Loading the stored text is enough for this switch: the engine member is read with no update
    // call in between.
    Testing::Load(*wrapper, "Clamp Source Colour", "1");
    EXPECT_EQ(engine.m_clampSourceColour, 1);
    // The solid-geometry switch is the per-frame update's.
    Testing::Load(*wrapper, "Apply To Solid Geometry Only", "1");
    // An empty context will do, since the switch is taken from the wrapper's own property.
    wrapper->Update(FXBase::UpdateContext{});
    EXPECT_TRUE(engine.m_opaqueOnly);
    // The address 0x10 is no object, so it may be overwritten or compared but not dereferenced. A
    // value other than null is needed first, or the check below would pass without any work by the
    // update.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    // With null as the argument the update works on the wrapper's own node. The Shader property is
    // still 0 here, so the slot is emptied.
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

TEST(ColourEffectWrappersTest, ColourGradingColoursReachTheEngineOnlyAtUpdateEngineNode)
{
    Core::Ref<FwdColourGradingPostProcess> wrapper = Core::MakeRefAdopted(new FwdColourGradingPostProcess);
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes), WithBlend({"Apply To Solid Geometry Only = 0", "Shader = 0"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Global"),
              (std::vector<std::string>{"Global Tint = 0.5,0.5,0.5,0", "Global Offset = 0.5,0.5,0.5,0"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Highlights"),
              (std::vector<std::string>{"Highlight Tint = 0.5,0.5,0.5,0", "Highlight Offset = 0.5,0.5,0.5,0",
                                        "Highlight Falloff = 2"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Midtones"),
              (std::vector<std::string>{"Midtone Tint = 0.5,0.5,0.5,0", "Midtone Offset = 0.5,0.5,0.5,0",
                                        "Midtone Falloff = 2", "Midtone Centre Point = 0.5,0.5,0.5,0"}));
    EXPECT_EQ(Testing::Declared(*wrapper, "Shadows"),
              (std::vector<std::string>{"Shadow Tint = 0.5,0.5,0.5,0", "Shadow Offset = 0.5,0.5,0.5,0",
                                        "Shadow Falloff = 2"}));
    EXPECT_EQ(wrapper->GetName(), "Colour Grading");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, "Shadows", "Shadow Tint").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, "Midtones", "Midtone Centre Point").m_widget,
              FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Apply To Solid Geometry Only").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::ColourGradingNode& engine = wrapper->GetNode();
    // Initialise has already copied the declared default, which makes this the old value for the
    // step further down.
    EXPECT_EQ(engine.m_shadowTint, Core::Colour(0.5f, 0.5f, 0.5f, 0.0f));
    // The falloffs are envelopes, unlike the colours beside them, and so follow an edit through
    // evaluation.
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Shadows", {{"Shadow Falloff", 3.0f, &engine.m_shadowFalloff}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Midtones", {{"Midtone Falloff", 4.0f, &engine.m_midtoneFalloff}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Highlights",
                                       {{"Highlight Falloff", 5.0f, &engine.m_highlightFalloff}});

    // A colour changed and evaluated, as animation changes it, is not an
    // envelope: the engine keeps the old one until the next update.
    FXBase::PropertyNumber* tint = Testing::Number(*wrapper, "Shadows", "Shadow Tint");
    // The pointer is used directly below, so a missing property must stop the test.
    ASSERT_NE(tint, nullptr);
    // The second argument is the channel. Red goes to 0 and green to 0.25, while blue and alpha
    // keep 0.5 and 0, which gives the colour expected after the update.
    tint->SetChannelValue(0.0f, 0);
    tint->SetChannelValue(0.25f, 1);
    // Evaluating envelopes must leave the colour alone. If it were copied here, the next check
    // would find red at 0 instead of 0.5.
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(engine.m_shadowTint, Core::Colour(0.5f, 0.5f, 0.5f, 0.0f));
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shadowTint, Core::Colour(0.0f, 0.25f, 0.5f, 0.0f));
    // Every colour goes to its own member.
    const struct
    {
        const char* group;
        const char* name;
        // A pointer to member lets one loop read eight different colours of the same node. Shadow
        // Tint is not in the table because the steps above cover it.
        Core::Colour Fwd::ColourGradingNode::*member;
    } colours[] = {{"Global", "Global Tint", &Fwd::ColourGradingNode::m_globalTint},
                   {"Global", "Global Offset", &Fwd::ColourGradingNode::m_globalOffset},
                   {"Highlights", "Highlight Tint", &Fwd::ColourGradingNode::m_highlightTint},
                   {"Highlights", "Highlight Offset", &Fwd::ColourGradingNode::m_highlightOffset},
                   {"Midtones", "Midtone Tint", &Fwd::ColourGradingNode::m_midtoneTint},
                   {"Midtones", "Midtone Offset", &Fwd::ColourGradingNode::m_midtoneOffset},
                   {"Midtones", "Midtone Centre Point", &Fwd::ColourGradingNode::m_midtonePoint},
                   {"Shadows", "Shadow Offset", &Fwd::ColourGradingNode::m_shadowOffset}};
    // The value grows by 0.1 per row, from 0.1 for Global Tint to 0.8 for Shadow Offset, so that
    // two crossed members would show different reds.
    float value = 0.1f;
    for (const auto& c : colours)
    {
        // Unlike the channel edit above, loading text brings the colour to the engine without a
        // further call in the test. The text has six decimals, such as 0.300000, and
        // EXPECT_FLOAT_EQ allows for the tiny difference from the summed float.
        Testing::Load(*wrapper, c.group, c.name, (std::to_string(value) + ",0,0,1").c_str());
        EXPECT_FLOAT_EQ((engine.*c.member).r, value) << c.name;
        // Alpha starts at 0 and is loaded as 1, so it also proves the change where red cannot: the
        // fifth row, Midtone Tint, loads 0.5, which was its default already.
        EXPECT_FLOAT_EQ((engine.*c.member).a, 1.0f) << c.name;
        value += 0.1f;
    }
    Testing::Load(*wrapper, "Apply To Solid Geometry Only", "1");
    wrapper->Update(FXBase::UpdateContext{});
    EXPECT_TRUE(engine.m_opaqueOnly);
}

// A cube lookup-table resource as the resource class will hold one: its
// loaded table, or none.
class TestCubeLUTResource : public FXBase::Resource, public CubeLUTSource
{
public:
    TestCubeLUTResource() : FXBase::Resource(nullptr) {}
    // The id is the one CubeLUTSource publishes, so the resource and the interface cannot drift
    // apart.
    const char* GetClassId() const override { return CubeLUTSource::kClassId; }
    std::string GetName() const override { return "lut"; }
    std::string GetTypeName() const override { return "Cube LUT"; }
    // The pointer is borrowed: m_table keeps the ownership, and the answer is null as long as no
    // table was set.
    Fwd::CubeLUTFile* GetCubeLUTFile() const override { return m_table.Get(); }

    // Left empty, it makes the resource look like one whose file could not be loaded.
    Core::Ref<Fwd::CubeLUTFile> m_table;
};

// A resource of another class.
class NotALUTResource : public FXBase::Resource
{
public:
    NotALUTResource() : FXBase::Resource(nullptr) {}
    // The class id is a different one and the class does not derive from CubeLUTSource, so there
    // is no way to a table from here.
    const char* GetClassId() const override { return "758CADC4-212C-43dc-BC58-25A46F00C252"; }
    std::string GetName() const override { return "shader"; }
    std::string GetTypeName() const override { return "Shader"; }
};

TEST(ColourEffectWrappersTest, ColourLUTTakesTheTableOfACubeLUTResourceOnly)
{
    auto document = std::make_unique<FXBase::Document>();
    // The wrapper is never handed the document, so it has to be current before the resource ids
    // are loaded.
    FXBase::Document::SetCurrent(document.get());
    {
        // The inner block ends the life of the wrapper and the resources before the document is
        // destroyed.
        Core::Ref<FwdColourLUTPostProcess> wrapper = Core::MakeRefAdopted(new FwdColourLUTPostProcess);
        EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
                  WithBlend({"Cube LUT = 0", "LUT Working Colour Space = 0", "Shader = 0"}));
        EXPECT_EQ(wrapper->GetName(), "Apply Colour LUT");
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Cube LUT").m_resourceClassIds,
                  (std::vector<std::string>{"14EA451C-E2F3-4D53-A794-8E96C4B54E98"}));
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  Testing::kShaderResourceClasses);
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "LUT Working Colour Space").m_widget, 3);
        EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "LUT Working Colour Space"), "0:Gamma 2.2|1:Linear");

        ASSERT_TRUE(wrapper->Initialise());
        Fwd::ColourLUTPostProcess& engine = wrapper->GetNode();
        Testing::Load(*wrapper, "LUT Working Colour Space", "1");
        EXPECT_EQ(engine.m_workingColourSpace, 1);

        Core::Ref<TestCubeLUTResource> loaded = Core::MakeRefAdopted(new TestCubeLUTResource);
        loaded->m_table = Core::MakeRefAdopted(new Fwd::CubeLUTFile);
        // The id is what the stored text names, so it is set before the resource is added to the
        // manager.
        loaded->SetId(5);
        Core::Ref<TestCubeLUTResource> failed = Core::MakeRefAdopted(new TestCubeLUTResource);
        failed->SetId(6);
        Core::Ref<NotALUTResource> other = Core::MakeRefAdopted(new NotALUTResource);
        other->SetId(7);
        // A braced list needs one element type, hence the casts of the two classes to their common
        // base.
        for (FXBase::Resource* resource : {static_cast<FXBase::Resource*>(loaded.Get()),
                                           static_cast<FXBase::Resource*>(failed.Get()),
                                           static_cast<FXBase::Resource*>(other.Get())})
            ASSERT_TRUE(document->GetResourceManager()->AddResource(resource));
        // The text 5 is looked up as a resource id, and the engine must end with the very table
        // that resource holds, not with an equal one.
        Testing::Load(*wrapper, "Cube LUT", "5");
        EXPECT_EQ(engine.m_lookupTable, loaded->m_table.Get());
        // A file that did not load, a resource of another class and none
        // at all leave the node without a table.
        for (const char* id : {"6", "7", "0"})
        {
            // The table is put back before each id. Without this, the null left by id 6 would let
            // ids 7 and 0 pass even if they changed nothing.
            engine.m_lookupTable = loaded->m_table.Get();
            Testing::Load(*wrapper, "Cube LUT", id);
            EXPECT_EQ(engine.m_lookupTable, nullptr) << id;
        }
        // The resources leave the manager while the Refs of this block still hold them, so none is
        // destroyed in the middle of its removal.
        for (FXBase::Resource* resource : {static_cast<FXBase::Resource*>(loaded.Get()),
                                           static_cast<FXBase::Resource*>(failed.Get()),
                                           static_cast<FXBase::Resource*>(other.Get())})
            document->GetResourceManager()->RemoveResource(resource);
    }
    document.reset();
    // Later tests in the same process must not find a pointer to the destroyed document.
    FXBase::Document::SetCurrent(nullptr);
}

TEST(ColourEffectWrappersTest, FilmGradingBindsItsEnvelopesAndCopiesTheTapSwitch)
{
    Core::Ref<FwdFilmGradingPostProcess> wrapper = Core::MakeRefAdopted(new FwdFilmGradingPostProcess);
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              WithBlend({"Blur Amount = 0.6", "Blur Scale = 1", "Chromatic Amount = 1", "Vignette Width = 0",
                         "Tone Map Gamma = 1", "Noise Amount = 0", "Centre X = 0", "Centre Y = 0",
                         "Normalise Blur Steps = 1", "Shader = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Film Grading");
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Normalise Blur Steps").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::FilmGradingPostProcess& engine = wrapper->GetNode();
    // Eight distinct values, none of them a default, tell the bindings apart. Centre Y takes a
    // negative one, which must arrive with its sign.
    Testing::ExpectEditsReachEnvelopes(
        *wrapper, kAttributes,
        {{"Blur Amount", 0.7f, &engine.m_blurAmount}, {"Blur Scale", 2.0f, &engine.m_blurScale},
         {"Chromatic Amount", 0.5f, &engine.m_chromaticAmount}, {"Vignette Width", 0.3f, &engine.m_vignetteWidth},
         {"Tone Map Gamma", 1.5f, &engine.m_toneMapGamma}, {"Noise Amount", 0.2f, &engine.m_noiseAmount},
         {"Centre X", 0.1f, &engine.m_centreX}, {"Centre Y", -0.2f, &engine.m_centreY}});
    // The declared default is 1, so 0 is the value that proves a copy.
    Testing::Load(*wrapper, "Normalise Blur Steps", "0");
    EXPECT_EQ(engine.m_normaliseBlurSteps, 0);
}

TEST(ColourEffectWrappersTest, RegistryRowsMakeTheColourEffectWrappers)
{
    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* category;
    };
    // The description is a text of its own: two rows add the word Node to the name and two repeat
    // it.
    const Row rows[] = {
        {"7A056790-29BF-446a-B14C-148C81D8741B", "Colour Correction", "Colour Correction",
         "Post-FX::Colour Processing"},
        {"E0907B20-FEF7-474E-8AC3-F16FE5F558F8", "Colour Grading", "Colour Grading Node",
         "Post-FX::Colour Processing"},
        {"70720BC2-5005-46EF-AA26-140A55961BA3", "Apply Colour LUT", "Apply Colour LUT Node",
         "Post-FX::Colour Processing"},
        {"72B736FD-BA10-4187-99D6-EF4C9EB425D1", "Film Grading", "Film Grading", "Post-FX::Stylisation"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The row is found by class id, not by a fixed index, so the table can be reordered
        // without touching the test.
        const NodeTypeRow* entry = GetNodeTypeRow(Testing::RowIndexOf(row.classId));
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, row.category);
        EXPECT_TRUE(entry->built);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_TRUE(node);
        // One name is expected in three places: the row, the new node's own name, and its type
        // name below. A renaming has to change them together.
        EXPECT_EQ(node->GetName(), row.name);
        // The cast goes to the shared base, so one loop serves four wrapper classes.
        auto* effect = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(effect, nullptr);
        EXPECT_STREQ(effect->GetNodeTypeName(), row.name);
        // The engine node is asked for without a call to Initialise here, so a wrapper must be
        // able to give it out as soon as it is made.
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(effect->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ColourEffectWrapperTests
