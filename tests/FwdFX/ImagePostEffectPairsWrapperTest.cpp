/*
 * Runs seven post-process wrappers through the same checks, from what they declare down to a
 * project round trip. A table holds the expected names, registry row, default properties and
 * factory of each wrapper, and the table-driven tests loop over it. Values reach the engine in two
 * ways, each with its own helper: floats through key lists shared with envelopes, integers by a
 * copy made in OnPropertyChanged. The project fixture builds element text by hand, loads it, saves
 * it through a layer and loads the result again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdCropPostProcess.h"
#include "FwdFX/PostProcess/FwdMedianFilterPostProcess.h"
#include "FwdFX/PostProcess/FwdMorphologyPostProcess.h"
#include "FwdFX/PostProcess/FwdSegmentedSmoothPostProcessingNode.h"
#include "FwdFX/PostProcess/FwdUVAnimationPostProcess.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of dilate, erode, median, crop, the edge-aware blur and
// the UV-animation packing: what each wrapper declares, which properties
// share their keys with the engine's envelopes, which integers reach the
// engine on a change only, the registry rows that make them and a project
// round trip of each.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ImagePostEffectPairsWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// One wrapper under test, made fresh by `make`, with what it declares and
// binds.
struct Pair
{
    const char* classId;
    // Index of the row in the node type registry. The class id must resolve to exactly this index.
    int32_t row;
    const char* registryName;
    const char* description;
    // What GetNodeTypeName returns. It can differ from the node's name: the edge-aware blur has
    // the type name "Smooth With Colour Segmentation" but is called "Edge-Aware Blur".
    const char* typeName;
    const char* nodeName;
    // The properties in declaration order, written as "group / name = default". Order and the text
    // of the default both count, so 4.0 is not the same as 4.
    std::vector<std::string> declared;
    std::function<Core::Ref<FwdBaseVideoProcessingNode>()> make;
};

// Makes a wrapper and returns it as the common base, so that one function type in the table fits
// them all. Adopting takes over the reference the new object starts with.
template <typename Wrapper>
Core::Ref<FwdBaseVideoProcessingNode> Make()
{
    return Core::Ref<FwdBaseVideoProcessingNode>(new Wrapper, Core::AdoptRef);
}

const std::vector<Pair>& Pairs()
{
    // Built on first use and shared by the tests that loop over it. Wrappers are made through the
    // factory in each loop, so no test sees another's edits.
    static const std::vector<Pair> pairs = {
        {"E69869DE-0E48-4647-A7B3-15F6E422BCD8", 432, "Dilate", "Dilate Post Process", "Dilate", "Dilate",
         {"Attributes / Active = 1", "Attributes / Iterations (Effect Size) = 1", "Attributes / Mode = 0"},
         Make<FwdDilatePostProcessNode>},
        {"ECD26E35-AD5B-4D56-BA87-1367BA930E3B", 433, "Erode", "Erode Post Process", "Erode", "Erode",
         {"Attributes / Active = 1", "Attributes / Iterations (Effect Size) = 1", "Attributes / Mode = 0"},
         Make<FwdErodePostProcessNode>},
        {"573A461A-4053-4B11-8E36-E930660F302E", 437, "Median Filter", "Median Filter Post Process",
         "Median Filter", "Median Filter",
         {"Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
          "Attributes / Iterations (Effect Size) = 1"},
         Make<FwdMedianFilterPostProcessNode>},
        {"B9593827-CB45-4552-95B1-39E2CE12C863", 431, "Crop", "Crop Post Process", "Crop", "Crop",
         {"Attributes / Active = 1", "Crop / Crop Left = 0", "Crop / Crop Right = 1", "Crop / Crop Top = 0",
          "Crop / Crop Bottom = 1"},
         Make<FwdCropPostProcessNode>},
        {"203C4881-71F5-4939-B58C-528D4E382821", 388, "Edge-Aware Blur",
         "Smooth With Colour Segmentation Post Process", "Smooth With Colour Segmentation", "Edge-Aware Blur",
         {"Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
          "Attributes / Blend Mode (Alpha) = 1", "Attributes / Sharpness = 4.0", "Affected Channels / Red = 1",
          "Affected Channels / Green = 1", "Affected Channels / Blue = 1", "Affected Channels / Alpha = 0"},
         Make<FwdSegmentedSmoothPostProcessingNode>},
        {"413F19EB-8478-4AEE-9F99-2F326164E559", 452, "Compress UV Animation", "Compress UV Animation",
         "Compress UV Animation", "Compress UV Animation",
         {"Attributes / Active = 1", "Attributes / Mode = 1", "Attributes / Flip V = 0",
          "Attributes / Quantisation = 0"},
         Make<FwdCompressUVAnimationProcessNode>},
        {"81C89872-BEA5-4BCC-8AE9-7D1D1F3C8802", 453, "Decompress UV Animation", "Decompress UV Animation",
         "Decompress UV Animation", "Decompress UV Animation", {"Attributes / Active = 1", "Attributes / Mode = 1"},
         Make<FwdDecompressUVAnimationProcessNode>},
    };
    return pairs;
}

TEST(ImagePostEffectPairsWrapperTest, EachWrapperDeclaresItsPropertiesAndNames)
{
    for (const Pair& pair : Pairs())
    {
        SCOPED_TRACE(pair.typeName);
        Core::Ref<FwdBaseVideoProcessingNode> wrapper = pair.make();
        // Asked before Initialise, so the properties and their defaults must already exist after
        // construction.
        EXPECT_EQ(Testing::DeclaredProperties(*wrapper), pair.declared);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), pair.typeName);
        EXPECT_EQ(wrapper->GetName(), pair.nodeName);
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(wrapper->GetEngineNode()), nullptr);
    }
}

TEST(ImagePostEffectPairsWrapperTest, ListsAndSwitchesAnswerTheirOptions)
{
    Core::Ref<FwdDilatePostProcessNode> dilate = Core::MakeRefAdopted(new FwdDilatePostProcessNode);
    Core::Ref<FwdErodePostProcessNode> erode = Core::MakeRefAdopted(new FwdErodePostProcessNode);
    // The casts to the base give the braced list a single element type; two different wrapper
    // pointers would not deduce one.
    for (FwdBaseVideoProcessingNode* wrapper : {static_cast<FwdBaseVideoProcessingNode*>(dilate.Get()),
                                                static_cast<FwdBaseVideoProcessingNode*>(erode.Get())})
    {
        // The values skip from 2 to 4, so an option's value is not its position in the list. Cross
        // is the fourth option but is stored as 4.
        EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"),
                  "0:Horizontal+Vertical|1:Horizontal|2:Vertical|4:Cross");
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    }
    Core::Ref<FwdCompressUVAnimationProcessNode> compress = Core::MakeRefAdopted(new FwdCompressUVAnimationProcessNode);
    Core::Ref<FwdDecompressUVAnimationProcessNode> decompress =
        Core::MakeRefAdopted(new FwdDecompressUVAnimationProcessNode);
    EXPECT_EQ(Testing::Options(*compress, kAttributes, "Mode"), "0:RGBA (16 Bit)|1:RGB (12 Bit)");
    EXPECT_EQ(Testing::Options(*decompress, kAttributes, "Mode"), "0:RGBA (16 Bit)|1:RGB (12 Bit)");
    EXPECT_EQ(Ask(*compress, FXBase::kQueryWidget, kAttributes, "Flip V").m_widget, WrapperQueries::kWidgetSwitch);
    Core::Ref<FwdMedianFilterPostProcessNode> median = Core::MakeRefAdopted(new FwdMedianFilterPostProcessNode);
    // The median offers its iterations as a choice and copies them as an integer, while dilate and
    // erode bind a property of the same name to an envelope.
    EXPECT_EQ(Ask(*median, FXBase::kQueryWidget, kAttributes, "Iterations (Effect Size)").m_widget,
              FXBase::kWidgetChoice);
    // The base answers the blend-mode list.
    EXPECT_EQ(Ask(*median, FXBase::kQueryOptions, kAttributes, "Blend Mode (RGB)").m_options.size(), 10u);
}

// Without blend or channel properties the engine blends its own colour
// over the input's alpha: modes 1 and 1, red, green and blue.
TEST(ImagePostEffectPairsWrapperTest, WrappersWithoutBlendPropertiesSetBlendAndRedGreenBlue)
{
    // The loop also covers the median and the edge-aware blur, which do declare blend properties.
    // Their defaults lead to the same result: blend mode 1, amount 1, and for the blur red, green
    // and blue on with alpha off.
    for (const Pair& pair : Pairs())
    {
        SCOPED_TRACE(pair.typeName);
        Core::Ref<FwdBaseVideoProcessingNode> wrapper = pair.make();
        ASSERT_TRUE(wrapper->Initialise());
        auto* engine = dynamic_cast<Fwd::BasePostProcessNode*>(wrapper->GetEngineNode());
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->m_blendModeColour, Fwd::kBlendBlend);
        EXPECT_EQ(engine->m_blendModeAlpha, Fwd::kBlendBlend);
        // Red, green and blue are the bits 1, 2 and 4, which add up to 7. Alpha adds 8, as the
        // project test below shows with 15.
        EXPECT_EQ(engine->m_channelMask, 7u);
        EXPECT_FLOAT_EQ(engine->m_blendAmount.m_currentValue, 1.0f);
    }
}

// A property bound to an envelope hands over its keys: an edit reaches the
// engine, and so does a key added later without another update.
void ExpectBound(FwdBaseVideoProcessingNode& wrapper, const char* group, const char* name, Core::Envelope& envelope)
{
    SCOPED_TRACE(name);
    // First the plain value: an edit to 0.375 must arrive in the envelope. The wrapper must have
    // been initialised by the caller.
    Testing::ExpectEditsReachEnvelopes(wrapper, group, {{name, 0.375f, &envelope}});
    FXBase::PropertyNumber* property = Testing::Number(wrapper, group, name);
    ASSERT_NE(property, nullptr);
    // Gives the property a key list of its own. It stays keyed afterwards, so a default has to be
    // checked before this helper runs on the property.
    ASSERT_TRUE(property->CreateKeyframes(false));
    Core::KeyframeKey* first = property->GetKeyframes()->NewKey();
    first->SetTime(0.0f);
    first->SetValue(0, 0.25f);
    property->GetKeyframes()->AddKey(first);
    // The one notification in this sequence, sent while the list holds just the 0.25 key at time
    // 0.
    wrapper.OnPropertyChanged(property);
    Core::KeyframeKey* later = property->GetKeyframes()->NewKey();
    later->SetTime(10.0f);
    later->SetValue(0, 0.75f);
    // Added with no OnPropertyChanged after it. The envelope can see this key only if it reads the
    // property's own list.
    property->GetKeyframes()->AddKey(later);
    // At time 10 the shared list gives 0.75. A copy taken at the notification would hold just the
    // first key and give 0.25.
    envelope.Update(10.0f);
    EXPECT_FLOAT_EQ(envelope.GetCurrentValue(), 0.75f);
}

TEST(ImagePostEffectPairsWrapperTest, AnimatablePropertiesShareTheirKeysWithTheEngine)
{
    Core::Ref<FwdDilatePostProcessNode> dilate = Core::MakeRefAdopted(new FwdDilatePostProcessNode);
    ASSERT_TRUE(dilate->Initialise());
    ExpectBound(*dilate, kAttributes, "Iterations (Effect Size)", dilate->GetNode().m_iterations);
    ExpectBound(*dilate, kAttributes, "Active", dilate->GetNode().m_active);
    Core::Ref<FwdErodePostProcessNode> erode = Core::MakeRefAdopted(new FwdErodePostProcessNode);
    ASSERT_TRUE(erode->Initialise());
    ExpectBound(*erode, kAttributes, "Iterations (Effect Size)", erode->GetNode().m_iterations);

    Core::Ref<FwdCropPostProcessNode> crop = Core::MakeRefAdopted(new FwdCropPostProcessNode);
    ASSERT_TRUE(crop->Initialise());
    Fwd::CropPostProcessNode& cropEngine = crop->GetNode();
    ExpectBound(*crop, "Crop", "Crop Left", cropEngine.m_cropLeft);
    ExpectBound(*crop, "Crop", "Crop Right", cropEngine.m_cropRight);
    ExpectBound(*crop, "Crop", "Crop Top", cropEngine.m_cropTop);
    ExpectBound(*crop, "Crop", "Crop Bottom", cropEngine.m_cropBottom);

    Core::Ref<FwdSegmentedSmoothPostProcessingNode> blur =
        Core::MakeRefAdopted(new FwdSegmentedSmoothPostProcessingNode);
    ASSERT_TRUE(blur->Initialise());
    // Checks the declared default before the next line overwrites it with edits and keys.
    EXPECT_FLOAT_EQ(blur->GetNode().m_sharpness.GetValue(), 4.0f);
    ExpectBound(*blur, kAttributes, "Sharpness", blur->GetNode().m_sharpness);
    // Blend Amount is bound as well, in addition to the blur's own Sharpness.
    ExpectBound(*blur, kAttributes, "Blend Amount", blur->GetNode().m_blendAmount);

    Core::Ref<FwdCompressUVAnimationProcessNode> compress = Core::MakeRefAdopted(new FwdCompressUVAnimationProcessNode);
    ASSERT_TRUE(compress->Initialise());
    ExpectBound(*compress, kAttributes, "Quantisation", compress->GetNode().m_quantisation);
}

// An integer property reaches its engine member when it changes, never
// through the per-frame update.
template <typename Wrapper, typename Engine>
void ExpectCopiedOnChange(const char* name, const char* value, int32_t Engine::* member, int32_t initial,
                          int32_t want)
{
    // The engine type is a separate template argument because two wrappers can share one engine
    // class, as dilate and erode do. The wanted value must differ from the initial one, or the
    // checks before and after the notification could not be told apart.
    SCOPED_TRACE(name);
    Core::Ref<Wrapper> wrapper = Core::MakeRefAdopted(new Wrapper);
    ASSERT_TRUE(wrapper->Initialise());
    Engine& engine = wrapper->GetNode();
    // The value the engine holds after Initialise, before any edit.
    EXPECT_EQ(engine.*member, initial);
    FXBase::Property* property = wrapper->FindProperty(kAttributes, name);
    ASSERT_NE(property, nullptr);
    // Changes the property without telling the wrapper, so the engine must not know of it yet.
    property->SetValueString(value);
    property->Update(0.0f, true);
    FXBase::UpdateContext frame;
    // Runs a frame update with the new value already in the property. For dilate's Mode the
    // property now holds 4, and the engine must still read 0.
    wrapper->Update(frame);
    EXPECT_EQ(engine.*member, initial);
    // The notification makes the copy: in the same example the engine goes from 0 to 4 here.
    wrapper->OnPropertyChanged(property);
    EXPECT_EQ(engine.*member, want);
}

TEST(ImagePostEffectPairsWrapperTest, IntegersReachTheEngineOnlyWhenTheyChange)
{
    // Mode 4 is Cross in the option list, so the stored value must arrive as 4 and not as a list
    // position.
    ExpectCopiedOnChange<FwdDilatePostProcessNode, Fwd::MorphologyPostProcessNode>(
        "Mode", "4", &Fwd::MorphologyPostProcessNode::m_mode, 0, 4);
    ExpectCopiedOnChange<FwdErodePostProcessNode, Fwd::MorphologyPostProcessNode>(
        "Mode", "1", &Fwd::MorphologyPostProcessNode::m_mode, 0, 1);
    // The initial 1 is the default the median declares for its iterations.
    ExpectCopiedOnChange<FwdMedianFilterPostProcessNode, Fwd::MedianFilterPostProcessNode>(
        "Iterations (Effect Size)", "3", &Fwd::MedianFilterPostProcessNode::m_iterations, 1, 3);
    // The packing wrappers start their engines in "RGB (12 Bit)".
    ExpectCopiedOnChange<FwdCompressUVAnimationProcessNode, Fwd::CompressUVAnimationPostProcessNode>(
        "Mode", "0", &Fwd::CompressUVAnimationPostProcessNode::m_mode, 1, 0);
    ExpectCopiedOnChange<FwdCompressUVAnimationProcessNode, Fwd::CompressUVAnimationPostProcessNode>(
        "Flip V", "1", &Fwd::CompressUVAnimationPostProcessNode::m_flipV, 0, 1);
    ExpectCopiedOnChange<FwdDecompressUVAnimationProcessNode, Fwd::DecompressUVAnimationPostProcessNode>(
        "Mode", "0", &Fwd::DecompressUVAnimationPostProcessNode::m_mode, 1, 0);
    // The median's colour blend mode drives its composite.
    Core::Ref<FwdMedianFilterPostProcessNode> median = Core::MakeRefAdopted(new FwdMedianFilterPostProcessNode);
    ASSERT_TRUE(median->Initialise());
    // The list value 2 is the mode the engine calls kBlendAdditive.
    Testing::Load(*median, "Blend Mode (RGB)", "2");
    EXPECT_EQ(median->GetNode().m_blendModeColour, Fwd::kBlendAdditive);
}

TEST(ImagePostEffectPairsWrapperTest, RegistryRowsMakeTheWrappers)
{
    for (const Pair& pair : Pairs())
    {
        SCOPED_TRACE(pair.registryName);
        // An assertion, because the row is fetched by this index next. A class id that moved to
        // another row stops the test here.
        ASSERT_EQ(Testing::RowIndexOf(pair.classId), pair.row);
        const NodeTypeRow* row = GetNodeTypeRow(pair.row);
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, pair.registryName);
        EXPECT_STREQ(row->description, pair.description);
        // Creates the node from its class id alone, as a stored project does. The type name then
        // tells the wrappers apart, since the cast to the shared base would succeed for any of
        // them.
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(pair.classId);
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), pair.typeName);
    }
}

// Builds the text of a stored effect node from the inside out, with Prp inside Group inside
// Element, and saves nodes back to text through a temporary layer.
class ImagePostEffectPairsProjectTest : public Testing::ProjectFixture
{
protected:
    // Saves the node as part of a fresh layer, then takes it out again so that the caller's node
    // outlives the layer. When RemoveNode reports success the reference is released here; the
    // caller must hold one of its own.
    static std::string SaveInLayer(FXBase::Node* node)
    {
        auto layer = Core::MakeRefAdopted(new FXBase::Layer());
        layer->SetName("L");
        layer->GenerateGuid();
        layer->AddNode(node);
        const std::string text =
            FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer->Save(context); });
        if (layer->RemoveNode(node))
            node->Release();
        return text;
    }

    // One single-channel property. In the cases below type "0" goes with the values bound to
    // envelopes and type "1" with the integers.
    static std::string Prp(const char* name, const char* type, const char* value)
    {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"" + type +
               "\" numChannels=\"1\" value=\"" + value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    }
    // Wraps property lines in a named group. Groups can be joined one after another, as the
    // edge-aware blur's case does.
    static std::string Group(const char* name, const std::string& properties)
    {
        return std::string("<GRP name=\"") + name + "\" expand=\"1\">\n" + properties + "</GRP>";
    }
    // A complete effect element, with a time segment from 0 to 1000 around the given groups. The
    // text need not match the writer's own form, because the test compares two saves and not a
    // save with this input.
    static std::string Element(const char* classId, const std::string& groups)
    {
        return std::string("<Effect classId=\"") + classId +
               "\" name=\"N\" guid=\"E-1\" rect=\"0 0 130 22\">\n"
               "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
               "<PropertyManager>" +
               groups + "</PropertyManager>\n</Effect>\n";
    }
};

// A stored node of each pair reads back into its wrapper by class
// identifier with its values on the engine, and saves the same text again.
TEST_F(ImagePostEffectPairsProjectTest, EachPairLoadsAndSavesBackUnchanged)
{
    struct Case
    {
        const char* classId;
        // Holds just the properties the case sets; those left out must keep their declared
        // defaults.
        std::string groups;
        // Runs twice, on the node read from the hand-written text and on the one read from its
        // save. The casts to a reference inside throw if the class id made another wrapper.
        std::function<void(FXBase::Node&)> check;
    };
    const Case cases[] = {
        {"E69869DE-0E48-4647-A7B3-15F6E422BCD8",
         Group(kAttributes, Prp("Iterations (Effect Size)", "0", "3") + Prp("Mode", "1", "2")),
         [](FXBase::Node& node) {
             // The float iterations arrive through an envelope and the mode as a plain copy, so
             // this case covers both ways.
             auto& engine = dynamic_cast<FwdDilatePostProcessNode&>(node).GetNode();
             EXPECT_FLOAT_EQ(engine.m_iterations.GetValue(), 3.0f);
             EXPECT_EQ(engine.m_mode, 2);
         }},
        {"ECD26E35-AD5B-4D56-BA87-1367BA930E3B", Group(kAttributes, Prp("Mode", "1", "4")),
         [](FXBase::Node& node) { EXPECT_EQ(dynamic_cast<FwdErodePostProcessNode&>(node).GetNode().m_mode, 4); }},
        {"573A461A-4053-4B11-8E36-E930660F302E",
         Group(kAttributes, Prp("Iterations (Effect Size)", "1", "5") + Prp("Blend Mode (RGB)", "1", "2")),
         [](FXBase::Node& node) {
             auto& engine = dynamic_cast<FwdMedianFilterPostProcessNode&>(node).GetNode();
             EXPECT_EQ(engine.m_iterations, 5);
             EXPECT_EQ(engine.m_blendModeColour, 2);
         }},
        {"B9593827-CB45-4552-95B1-39E2CE12C863",
         Group("Crop", Prp("Crop Left", "0", "0.25") + Prp("Crop Bottom", "0", "0.5")),
         [](FXBase::Node& node) {
             auto& engine = dynamic_cast<FwdCropPostProcessNode&>(node).GetNode();
             EXPECT_FLOAT_EQ(engine.m_cropLeft.GetValue(), 0.25f);
             EXPECT_FLOAT_EQ(engine.m_cropBottom.GetValue(), 0.5f);
             // Crop Right is missing from the stored text, so it must still be the default of 1.
             EXPECT_FLOAT_EQ(engine.m_cropRight.GetValue(), 1.0f);
         }},
        {"203C4881-71F5-4939-B58C-528D4E382821",
         Group(kAttributes, Prp("Sharpness", "0", "2.5")) + Group("Affected Channels", Prp("Alpha", "1", "1")),
         [](FXBase::Node& node) {
             auto& engine = dynamic_cast<FwdSegmentedSmoothPostProcessingNode&>(node).GetNode();
             EXPECT_FLOAT_EQ(engine.m_sharpness.GetValue(), 2.5f);
             // The stored text turns alpha on and leaves red, green and blue at their defaults of
             // 1: 7 plus 8 is 15.
             EXPECT_EQ(engine.m_channelMask, 15u);
         }},
        {"413F19EB-8478-4AEE-9F99-2F326164E559",
         Group(kAttributes, Prp("Mode", "1", "0") + Prp("Flip V", "1", "1") + Prp("Quantisation", "0", "0.01")),
         [](FXBase::Node& node) {
             auto& engine = dynamic_cast<FwdCompressUVAnimationProcessNode&>(node).GetNode();
             // The default mode is 1, so a 0 here can only come from the stored value. The same
             // holds for the decompressor below.
             EXPECT_EQ(engine.m_mode, 0);
             EXPECT_EQ(engine.m_flipV, 1);
             EXPECT_FLOAT_EQ(engine.m_quantisation.GetValue(), 0.01f);
         }},
        {"81C89872-BEA5-4BCC-8AE9-7D1D1F3C8802", Group(kAttributes, Prp("Mode", "1", "0")),
         [](FXBase::Node& node) {
             EXPECT_EQ(dynamic_cast<FwdDecompressUVAnimationProcessNode&>(node).GetNode().m_mode, 0);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.classId);
        Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), Element(c.classId, c.groups));
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(loaded.Get());
        ASSERT_NE(wrapper, nullptr);
        ASSERT_TRUE(wrapper->Initialise());
        // Evaluates the envelopes at time 0, before the checks read the float values from them.
        wrapper->UpdateEnvelopes(0.0f, 0.0f);
        c.check(*wrapper);

        const std::string saved = SaveInLayer(wrapper);
        const size_t start = saved.find("<Effect ");
        const size_t end = saved.find("</Effect>");
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        Core::Ref<FXBase::Node> reloaded =
            FXBase::Testing::ReadNode(m_document.get(), saved.substr(start, end + 9 - start) + "\n");
        auto* again = dynamic_cast<FwdBaseVideoProcessingNode*>(reloaded.Get());
        ASSERT_NE(again, nullptr);
        ASSERT_TRUE(again->Initialise());
        again->UpdateEnvelopes(0.0f, 0.0f);
        c.check(*again);
        // The first save is the reference: what a node writes after a load must be the same once
        // it has been loaded again.
        const std::string resaved = SaveInLayer(again);
        // The layer's own guid differs between the two saves.
        EXPECT_EQ(resaved.substr(resaved.find("<Effect ")), saved.substr(start));
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ImagePostEffectPairsWrapperTests
