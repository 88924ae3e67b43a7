/*
 * Runs the video filter wrappers through tables of expected values and then through tests for the
 * filters that behave differently. A wrapper comes either from its registry row by class id or
 * straight from its type, and edits go in through the wrapper's properties while results are read
 * from the engine node behind it. The flag m_forcedUpdate on that node tells whether the wrapper
 * asked for a new result, so tests clear it before the step they want to observe. The resource
 * tests add a document whose resource manager turns chosen ids into shaders and images.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Video/VideoFilterNodes.h"
#include "Fwd/Video/VideoFrameChangeNodes.h"
#include "Fwd/Video/VideoKeyNodes.h"
#include "Fwd/Video/VideoSimpleFilterNodes.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Video/FwdVideoFilterNodes.h"
#include "FwdFX/Video/FwdVideoValueFilterNodes.h"
#include "FwdFX/WrapperTestSupport.h"

// The wrappers of the simple video filters: what each declares, where each
// value lands in its engine node, the lists they offer and the resources
// they take.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoFilterWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// The one resource class that the Colour Image property of the recolour filter accepts.
constexpr const char* kImageClass = "D0A4CD06-9DB6-4a28-BF94-810233742698";

// What one registry row and its wrapper must show. The class id finds the row, and the other
// fields are compared with it.
struct FilterRow
{
    const char* classId;
    // Compared with the row's description and with the wrapper's name and type name, while uiName
    // is compared with the row's name.
    const char* typeName;
    const char* uiName;
    const char* category;
    // The wrapper's own properties after the two preview properties.
    std::vector<std::string> own;
};

// The table is built on the first call and shared afterwards. An own entry is written as "name =
// default" without its group, and an empty list, as for Video Luminance, means that the wrapper
// declares the two preview properties and nothing else.
const std::vector<FilterRow>& FilterRows()
{
    static const std::vector<FilterRow> rows = {
        {"12A99DAE-E5DD-4d8d-B9FD-F577CA20C99D", "Video Erode", "Erode", "Deprecated",
         {"Iterations (Effect Size) = 1"}},
        {"9E3E52F6-8315-4ef0-B10C-4B5023D64813", "Video Dilate", "Dilate", "Deprecated",
         {"Iterations (Effect Size) = 1"}},
        {"6E8D83B7-960D-4793-BD65-E59E02F1EFA9", "Video Blur", "Blur", "Deprecated", {"Iterations (Effect Size) = 1"}},
        {"7E48B915-6947-4E59-8E3C-83BC2905A762", "Video Median Filter", "Median Filter", "Deprecated",
         {"Iterations (Effect Size) = 1"}},
        {"48C56CF0-E43B-4d62-8529-ED4066823C33", "Video Downsample", "Downsample",
         "Video Processing::Image Processing", {"Iterations = 1", "Mode = 0"}},
        {"95B5F4A2-B1DF-48d1-BB34-091599DF3F29", "Video Upsample", "Upsample", "Video Processing::Image Processing",
         {"Iterations = 1"}},
        {"BAFECAF0-38D1-4FC1-BC61-485EE8E56415", "Video Temporal Filter", "Temporal Filter",
         "Video Processing::Motion Processing", {"Mode = 0", "Num Frames = 4"}},
        {"B233F5A8-7F74-47ac-828D-9748D0588F0A", "Video Luminance", "Luminance", "Deprecated", {}},
        {"C2140676-4C11-4878-956B-E40E64CB82F4", "Video Edge Detect", "Edge Detect", "Deprecated",
         {"Mode = 0", "Threshold = 0.05", "Scale = 10.0", "Width = 1"}},
        {"8FB1F4CE-AB1D-4ab8-9F0D-9AE7D54C742A", "Video Bit Crush", "Bit Crush", "Deprecated", {"Level Count = 8"}},
        {"9F12AE89-B6D1-4F96-B586-A53FBFD13A52", "Video Recolour", "Recolour", "Deprecated",
         {"Colour Image = 0", "Input Scale = 1", "Input Offset = 0"}},
        {"A7F049F0-6ECB-43A7-935B-3350F4D7777C", "Video Histogram Normalise", "Histogram Normalise", "Deprecated",
         {"Min Level = 0", "Max Level = 1"}},
        {"BA9AF62D-E197-4EBB-A937-B1FD9D75DD41", "Video Extract Detail", "Extract Detail",
         "Video Processing::Image Processing", {"Detail Blur Level = 1", "Difference Scale = 1"}},
        {"1E589C48-9ECA-4937-B492-47985295E46F", "Video DXT Compress", "DXT Compress", "Deprecated", {"Shader = 0"}},
        {"7D5E31D7-9C08-4A2C-8DBF-005C3FF1B33D", "Video Frequency Filter", "Frequency Filter",
         "Video Processing::Image Processing", {"Shader = 0"}},
    };
    return rows;
}

// The wrapper a row makes, initialised as a loaded node is.
Core::Ref<FXBase::Node> Make(const char* classId)
{
    // A class id without a wrapper gives a null reference, which is returned as it is so that the
    // caller's ASSERT_TRUE can stop the test.
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(classId);
    if (node)
    {
        EXPECT_TRUE(node->Initialise());
    }
    return node;
}

// A wrapper of the test's own, held as the registry's are.
template <typename Wrapper>
Core::Ref<Wrapper> New()
{
    // The reference takes over the object from new and deletes it when the last holder lets go.
    // Initialise is not called here, so tests that need the engine values call it themselves.
    return Core::MakeRefAdopted(new Wrapper);
}

// Gives null when the node's engine object is of another class. The table entries below use the
// result at once, so the class id and the Engine type of an entry have to belong together.
template <typename Engine>
Engine* EngineOf(FXBase::Node& node)
{
    return dynamic_cast<Engine*>(node.GetEngineNode());
}

TEST(VideoFilterWrappersTest, RowsMakeWrappersThatDeclareThePreviewsThenTheirOwn)
{
    for (const FilterRow& want : FilterRows())
    {
        SCOPED_TRACE(want.typeName);
        const int32_t index = Testing::RowIndexOf(want.classId);
        // A missing row ends the test before the index is used.
        ASSERT_GE(index, 0);
        const NodeTypeRow* row = GetNodeTypeRow(index);
        EXPECT_STREQ(row->name, want.uiName);
        EXPECT_STREQ(row->description, want.typeName);
        EXPECT_STREQ(row->category, want.category);
        EXPECT_EQ(row->colour, 0xD5CA97u);
        EXPECT_TRUE(row->built);
        // The node is deliberately not initialised: its properties, names, colours and engine node
        // have to be there from construction.
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(want.classId);
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        // The lists are compared in order, so the previews must be declared first. For Video
        // Upsample the expected list has three entries and ends with "Attributes / Iterations =
        // 1".
        std::vector<std::string> declared = {"Attributes / Preview In Viewport = 0",
                                             "Attributes / Preview Alpha In Viewport = 0"};
        for (const std::string& own : want.own)
            declared.push_back("Attributes / " + own);
        EXPECT_EQ(Testing::DeclaredProperties(*wrapper), declared);
        EXPECT_EQ(wrapper->GetName(), want.typeName);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), want.typeName);
        EXPECT_EQ(wrapper->GetColour(), 0xD5CA97u);
        EXPECT_EQ(wrapper->GetFurtherColour(0), 0xB4AA78u);
        ASSERT_NE(wrapper->GetEngineNode(), nullptr);
        // The kind is asked of the engine's own type ids, so the engine class must derive from the
        // video processing base there too.
        EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(Fwd::VideoProcessingBaseNode::m_nodeTypeId));
    }
}

// A plain value: its engine member after initialisation (the wrapper's
// default) and after an edit, which also forces the engine node.
struct PlainCase
{
    const char* classId;
    const char* property;
    int32_t initial;
    // Text as a project stores it. It is also parsed with std::stoi for the expected value, so it
    // has to be a whole number.
    const char* edited;
    // Reads the engine member from the wrapper's node at the time of the call, so one entry serves
    // both before and after the edit.
    std::function<int32_t(FXBase::Node&)> member;
};

TEST(VideoFilterWrappersTest, PlainValuesReachTheEngineOnInitialiseAndEdits)
{
    const PlainCase cases[] = {
        {"12A99DAE-E5DD-4d8d-B9FD-F577CA20C99D", "Iterations (Effect Size)", 1, "3",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoErodeNode>(n)->m_iterations; }},
        {"9E3E52F6-8315-4ef0-B10C-4B5023D64813", "Iterations (Effect Size)", 1, "4",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoDilateNode>(n)->m_iterations; }},
        {"6E8D83B7-960D-4793-BD65-E59E02F1EFA9", "Iterations (Effect Size)", 1, "5",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoBlurNode>(n)->m_iterations; }},
        {"7E48B915-6947-4E59-8E3C-83BC2905A762", "Iterations (Effect Size)", 1, "2",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoMedianFilterNode>(n)->m_iterations; }},
        {"48C56CF0-E43B-4d62-8529-ED4066823C33", "Iterations", 1, "2",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoDownsampleNode>(n)->m_iterations; }},
        {"48C56CF0-E43B-4d62-8529-ED4066823C33", "Mode", 0, "4",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoDownsampleNode>(n)->m_mode; }},
        {"95B5F4A2-B1DF-48d1-BB34-091599DF3F29", "Iterations", 1, "3",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoUpsampleNode>(n)->m_iterations; }},
        {"BAFECAF0-38D1-4FC1-BC61-485EE8E56415", "Num Frames", 4, "2",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoTemporalFilterNode>(n)->m_frameCount; }},
        {"BAFECAF0-38D1-4FC1-BC61-485EE8E56415", "Mode", Fwd::VideoTemporalFilterNode::kFilterMinimum, "2",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoTemporalFilterNode>(n)->m_filterKind; }},
        {"C2140676-4C11-4878-956B-E40E64CB82F4", "Mode", 0, "2",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoEdgeDetectNode>(n)->m_mode; }},
        {"C2140676-4C11-4878-956B-E40E64CB82F4", "Width", 1, "3",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoEdgeDetectNode>(n)->m_kernelWidth; }},
        {"BA9AF62D-E197-4EBB-A937-B1FD9D75DD41", "Detail Blur Level", 1, "6",
         [](FXBase::Node& n) { return EngineOf<Fwd::VideoExtractDetailNode>(n)->m_levels; }},
    };
    for (const PlainCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.classId) + " " + c.property);
        Core::Ref<FXBase::Node> node = Make(c.classId);
        ASSERT_TRUE(node);
        // Initialise alone has to bring the default into the engine, for example 4 frames for the
        // temporal filter.
        EXPECT_EQ(c.member(*node), c.initial);
        auto* video = dynamic_cast<Fwd::VideoProcessingBaseNode*>(node->GetEngineNode());
        // Initialising already forces the node, so the flag is cleared by hand before going on.
        EXPECT_TRUE(video->m_forcedUpdate);
        video->m_forcedUpdate = false;
        // A frame with an unchanged segment neither copies nor forces.
        FXBase::UpdateContext frame;
        node->Update(frame);
        // Cleared again after the frame, so that the last check sees only what Load sets.
        video->m_forcedUpdate = false;
        Testing::Load(*node, c.property, c.edited);
        // For the "Mode" of the downsampler, "4" is loaded and the engine member must then be 4.
        EXPECT_EQ(c.member(*node), std::stoi(c.edited));
        EXPECT_TRUE(video->m_forcedUpdate);
    }
}

// A float value shares its keys with the named engine envelope, which
// starts at the wrapper's default.
struct EnvelopeCase
{
    const char* classId;
    const char* property;
    float initial;
    // Returns the address of the envelope inside the engine node, which is valid only as long as
    // the wrapper is held.
    std::function<Core::Envelope*(FXBase::Node&)> envelope;
    // The engine's name for the envelope, which can differ from the property's: Level Count is
    // bound to "Crush Level Count".
    const char* envelopeName;
};

TEST(VideoFilterWrappersTest, FloatValuesAreBoundToTheirEnvelopes)
{
    // The starting values are the defaults that FilterRows lists as text, so a changed default has
    // to be changed in both tables.
    const EnvelopeCase cases[] = {
        {"C2140676-4C11-4878-956B-E40E64CB82F4", "Threshold", 0.05f,
         [](FXBase::Node& n) { return &EngineOf<Fwd::VideoEdgeDetectNode>(n)->m_threshold; }, "Threshold"},
        {"C2140676-4C11-4878-956B-E40E64CB82F4", "Scale", 10.0f,
         [](FXBase::Node& n) { return &EngineOf<Fwd::VideoEdgeDetectNode>(n)->m_scale; }, "Scale"},
        {"8FB1F4CE-AB1D-4ab8-9F0D-9AE7D54C742A", "Level Count", 8.0f,
         [](FXBase::Node& n) { return &EngineOf<Fwd::VideoBitCrushNode>(n)->m_crushLevelCount; }, "Crush Level Count"},
        {"9F12AE89-B6D1-4F96-B586-A53FBFD13A52", "Input Scale", 1.0f,
         [](FXBase::Node& n) { return &EngineOf<Fwd::VideoRecolourNode>(n)->m_inputScale; }, "Input Scale"},
        {"9F12AE89-B6D1-4F96-B586-A53FBFD13A52", "Input Offset", 0.0f,
         [](FXBase::Node& n) { return &EngineOf<Fwd::VideoRecolourNode>(n)->m_inputOffset; }, "Input Offset"},
        {"A7F049F0-6ECB-43A7-935B-3350F4D7777C", "Min Level", 0.0f,
         [](FXBase::Node& n) { return &EngineOf<Fwd::VideoHistogramNormaliseNode>(n)->m_minLevel; }, "Min Level"},
        {"A7F049F0-6ECB-43A7-935B-3350F4D7777C", "Max Level", 1.0f,
         [](FXBase::Node& n) { return &EngineOf<Fwd::VideoHistogramNormaliseNode>(n)->m_maxLevel; }, "Max Level"},
        {"BA9AF62D-E197-4EBB-A937-B1FD9D75DD41", "Difference Scale", 1.0f,
         [](FXBase::Node& n) { return &EngineOf<Fwd::VideoExtractDetailNode>(n)->m_differenceScale; },
         "Difference Scale"},
    };
    for (const EnvelopeCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.classId) + " " + c.property);
        Core::Ref<FXBase::Node> node = Make(c.classId);
        ASSERT_TRUE(node);
        // Points into the engine node that node keeps alive, so it is used only within this pass
        // of the loop.
        Core::Envelope* envelope = c.envelope(*node);
        EXPECT_STREQ(envelope->m_name, c.envelopeName);
        EXPECT_FLOAT_EQ(envelope->GetValue(), c.initial);
        // Adding 0.25 makes the edit differ from the default whatever that is: Threshold goes from
        // 0.05 to 0.3. The cast to a reference throws if the wrapper is not an Effect.
        Testing::ExpectEditsReachEnvelopes(dynamic_cast<FXBase::Effect&>(*node), kAttributes, {{c.property, c.initial + 0.25f, envelope}});
    }
}

TEST(VideoFilterWrappersTest, ResamplersWriteOnlyTheirOwnNodeWhateverTargetIsGiven)
{
    Core::Ref<FwdVideoDownsampleNode> downRef = New<FwdVideoDownsampleNode>();
    FwdVideoDownsampleNode& down = *downRef;
    ASSERT_TRUE(down.Initialise());
    Testing::Load(down, "Iterations", "3");
    Testing::Load(down, "Mode", "2");
    // Set so that the base class has something to hand over, which separates its part from the
    // resampler's own.
    Testing::Load(down, "Preview In Viewport", "1");
    Fwd::VideoDownsampleNode foreign;
    down.UpdateEngineNode(&foreign);
    // 1 and 0 are what a new engine node starts with, while the wrapper holds 3 and 2, so a copy
    // into the given node would show.
    EXPECT_EQ(foreign.m_iterations, 1);
    EXPECT_EQ(foreign.m_mode, 0);
    EXPECT_FALSE(foreign.m_forcedUpdate);
    // The base's part still reaches the given video node.
    EXPECT_TRUE(foreign.m_preview);
    EXPECT_EQ(down.GetNode().m_iterations, 3);
    EXPECT_EQ(down.GetNode().m_mode, 2);

    Core::Ref<FwdVideoUpsampleNode> upRef = New<FwdVideoUpsampleNode>();
    FwdVideoUpsampleNode& up = *upRef;
    ASSERT_TRUE(up.Initialise());
    Testing::Load(up, "Iterations", "4");
    Fwd::VideoUpsampleNode other;
    up.UpdateEngineNode(&other);
    // The upsampler keeps to the same rule: the given node stays at its starting 1 although the
    // wrapper holds 4.
    EXPECT_EQ(other.m_iterations, 1);
    EXPECT_FALSE(other.m_forcedUpdate);
    EXPECT_EQ(up.GetNode().m_iterations, 4);

    // The other filters write the node they are given when it is of their
    // engine class, and their own otherwise.
    Core::Ref<FwdVideoErodeNode> erodeRef = New<FwdVideoErodeNode>();
    FwdVideoErodeNode& erode = *erodeRef;
    ASSERT_TRUE(erode.Initialise());
    Testing::Load(erode, "Iterations (Effect Size)", "6");
    Fwd::VideoErodeNode given;
    erode.UpdateEngineNode(&given);
    EXPECT_EQ(given.m_iterations, 6);
    EXPECT_TRUE(given.m_forcedUpdate);
    // A dilate node also has m_iterations, so a write to it would show, but it is not the erode
    // wrapper's engine class.
    Fwd::VideoDilateNode unrelated;
    // Zeroed by hand so that the 6 found below can only come from the call that follows and not
    // from the earlier Load.
    erode.GetNode().m_iterations = 0;
    erode.UpdateEngineNode(&unrelated);
    EXPECT_EQ(unrelated.m_iterations, 1);
    EXPECT_EQ(erode.GetNode().m_iterations, 6);
}

TEST(VideoFilterWrappersTest, ListsOfferTheirItemsAndNumbersStayNumbers)
{
    Core::Ref<FwdVideoTemporalFilterNode> temporalRef = New<FwdVideoTemporalFilterNode>();
    FwdVideoTemporalFilterNode& temporal = *temporalRef;
    // Options joins the list as value:label pairs. It is asked before Initialise, so the list
    // cannot depend on it.
    EXPECT_EQ(Testing::Options(temporal, kAttributes, "Mode"), "0:Min|1:Max|2:Average");
    EXPECT_EQ(Ask(temporal, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_NE(Ask(temporal, FXBase::kQueryWidget, kAttributes, "Num Frames").m_widget, FXBase::kWidgetChoice);
    ASSERT_TRUE(temporal.Initialise());
    Testing::Load(temporal, "Mode", "2");
    // Item 2, shown as "Average", has to be the engine's mean filter, which ties the order of the
    // list to the engine's constants.
    EXPECT_EQ(temporal.GetNode().m_filterKind, Fwd::VideoTemporalFilterNode::kFilterMean);

    Core::Ref<FwdVideoEdgeDetectNode> edgesRef = New<FwdVideoEdgeDetectNode>();
    FwdVideoEdgeDetectNode& edges = *edgesRef;
    EXPECT_EQ(Testing::Options(edges, kAttributes, "Mode"), "0:Simple|1:Sobel|2:Canny");
    EXPECT_EQ(Ask(edges, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    // Width and the other plain numbers must not turn into lists, although they share a wrapper
    // with one.
    EXPECT_NE(Ask(edges, FXBase::kQueryWidget, kAttributes, "Width").m_widget, FXBase::kWidgetChoice);

    Core::Ref<FwdVideoDownsampleNode> downRef = New<FwdVideoDownsampleNode>();
    FwdVideoDownsampleNode& down = *downRef;
    // The values run from 0 to 4 in the order of the labels, and the chosen value goes to the
    // engine's m_mode unchanged.
    EXPECT_EQ(Testing::Options(down, kAttributes, "Mode"),
              "0:Filtered|1:Point Sampled|2:Min Of Samples|3:Max Of Samples|4:Bilinear Filtered");
    EXPECT_EQ(Ask(down, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_NE(Ask(down, FXBase::kQueryWidget, kAttributes, "Iterations").m_widget, FXBase::kWidgetChoice);

    Core::Ref<FwdVideoBlurNode> blurRef = New<FwdVideoBlurNode>();
    FwdVideoBlurNode& blur = *blurRef;
    EXPECT_NE(Ask(blur, FXBase::kQueryWidget, kAttributes, "Iterations (Effect Size)").m_widget,
              FXBase::kWidgetChoice);
    // A number gives an empty option list, and not only a different widget.
    EXPECT_TRUE(Ask(blur, FXBase::kQueryOptions, kAttributes, "Iterations (Effect Size)").m_options.empty());
}

TEST(VideoFilterWrappersTest, LuminanceIsNeverForcedByTheWrapper)
{
    Core::Ref<FwdVideoLuminanceNode> luminanceRef = New<FwdVideoLuminanceNode>();
    FwdVideoLuminanceNode& luminance = *luminanceRef;
    ASSERT_TRUE(luminance.Initialise());
    // The plain filters above come out of Initialise with this flag set, but this one must not.
    EXPECT_FALSE(luminance.GetNode().m_forcedUpdate);
    // The edit has to arrive as m_previewAlpha without setting the flag, which shows that the
    // wrapper did its update and still did not force.
    Testing::Load(luminance, "Preview Alpha In Viewport", "1");
    EXPECT_TRUE(luminance.GetNode().m_previewAlpha);
    EXPECT_FALSE(luminance.GetNode().m_forcedUpdate);
}

// An image that never loaded: it holds no texture.
class UnloadedImage : public FXBase::Image
{
public:
    UnloadedImage() : FXBase::Image(nullptr) {}
    // Does nothing, as there is no texture to draw a thumbnail from.
    void UpdateThumbnail() override {}
};

// Adds a shader resource under id 5 to the project fixture's document, so that tests can choose it
// by id. The tests use id 0 for no resource.
class VideoFilterResourceTest : public Testing::ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        m_shader = Core::MakeRefAdopted(new ShaderResource());
        m_instance = Core::MakeRefAdopted(new Fwd::BaseShader());
        m_shader->SetShaderInstance(m_instance.Get());
        // The id is given before the resource is added, and the tests choose the shader by this
        // number.
        m_shader->SetId(5);
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on the
        // shader being there.
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(m_shader.Get()));
    }
    // The document deletes what its resource manager still holds, so the
    // test lets go of its own references first.
    void TearDown() override
    {
        m_shader = nullptr;
        m_instance = nullptr;
        ProjectFixture::TearDown();
    }

    // Acts as an edit in the property panel: it stores the id and then tells the node about the
    // change, which is the step that makes it fetch the resource. A failing ASSERT here leaves
    // only this helper, and the calling test goes on.
    static void Choose(FXBase::Node& node, const char* name, int32_t id)
    {
        auto* property = dynamic_cast<FXBase::PropertyResource*>(node.FindProperty(kAttributes, name));
        ASSERT_NE(property, nullptr) << name;
        property->SetResourceId(uint32_t(id));
        node.OnPropertyChanged(property);
    }

    Core::Ref<ShaderResource> m_shader;
    Core::Ref<Fwd::BaseShader> m_instance;
};

TEST_F(VideoFilterResourceTest, ClearingTheShaderGivesTheEngineItsOwnEffectBack)
{
    Core::Ref<FwdVideoDXTCompressNode> dxtRef = New<FwdVideoDXTCompressNode>();
    FwdVideoDXTCompressNode& dxt = *dxtRef;
    Core::Ref<FwdVideoFrequencyFilterNode> frequencyRef = New<FwdVideoFrequencyFilterNode>();
    FwdVideoFrequencyFilterNode& frequency = *frequencyRef;
    ASSERT_TRUE(dxt.Initialise());
    ASSERT_TRUE(frequency.Initialise());
    // Both wrappers are cast to their base so that the list has one element type and the loop can
    // ask them the same question.
    for (FwdBaseVideoProcessingNode* node : {static_cast<FwdBaseVideoProcessingNode*>(&dxt),
                                             static_cast<FwdBaseVideoProcessingNode*>(&frequency)})
    {
        SCOPED_TRACE(node->GetName());
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  Testing::kShaderResourceClasses);
    }
    // Null stands for the engine's own effect, so this start is also the state that clearing has
    // to restore.
    EXPECT_EQ(dxt.GetNode().m_replacementShader, nullptr);
    Choose(dxt, "Shader", 5);
    Choose(frequency, "Shader", 5);
    EXPECT_EQ(dxt.GetNode().m_replacementShader, m_instance.Get());
    EXPECT_EQ(frequency.GetNode().m_replacementShader, m_instance.Get());
    // ActiveEffect is the effect the engine node would use, so the chosen shader has to take
    // effect and not just be stored.
    EXPECT_EQ(frequency.GetNode().ActiveEffect(), m_instance.Get());
    // Id 0 chooses nothing, which has to remove the earlier shader and not leave it in place.
    Choose(dxt, "Shader", 0);
    Choose(frequency, "Shader", 0);
    EXPECT_EQ(dxt.GetNode().m_replacementShader, nullptr);
    EXPECT_EQ(frequency.GetNode().m_replacementShader, nullptr);
    // Checked only as being different from the chosen shader, so the test does not depend on which
    // effect the engine falls back to.
    EXPECT_NE(frequency.GetNode().ActiveEffect(), m_instance.Get());
}

TEST_F(VideoFilterResourceTest, ColourImageGivesItsTextureOnlyWhenLoadedAndAnImage)
{
    Core::Ref<FwdVideoRecolourNode> recolourRef = New<FwdVideoRecolourNode>();
    FwdVideoRecolourNode& recolour = *recolourRef;
    ASSERT_TRUE(recolour.Initialise());
    EXPECT_EQ(Ask(recolour, FXBase::kQueryResourceClasses, kAttributes, "Colour Image").m_resourceClassIds,
              (std::vector<std::string>{kImageClass}));
    Core::Ref<UnloadedImage> unloaded = Core::MakeRefAdopted(new UnloadedImage());
    // 7 is kept apart from the shader's 5, since both are found through the same resource manager.
    unloaded->SetId(7);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(unloaded.Get()));
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    // The test does not add this image to the manager itself and chooses it by the id it came
    // with.
    Core::Ref<FXBase::Image> loaded = FXBase::Image::CreateFromTexture("palette", texture.Get());
    ASSERT_TRUE(loaded);

    struct Case
    {
        const char* what;
        int32_t id;
        // The texture the engine must hold after the choice, or null when the resource cannot give
        // one.
        D3D11::Texture* want;
    };
    // The loaded image comes first on purpose. The unloaded one then has to take the texture away
    // again, where a test that started from null could not tell clearing from doing nothing.
    const Case cases[] = {{"loaded image", loaded->GetId(), texture.Get()},
                          {"unloaded image", 7, nullptr},
                          {"shader in an image's place", 5, nullptr},
                          {"none", 0, nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared for every case, so each choice has to force the node by itself, even when the
        // texture was null before and stays null.
        recolour.GetNode().m_forcedUpdate = false;
        Choose(recolour, "Colour Image", c.id);
        // Id 5 is a shader and not an image, so the lookup finds a resource but the palette must
        // still be null.
        EXPECT_EQ(recolour.GetNode().m_paletteTexture, c.want);
        EXPECT_TRUE(recolour.GetNode().m_forcedUpdate);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoFilterWrapperTests
