/*
 * Checks the video tracking wrappers against the engine nodes they drive. Each test makes its own
 * wrappers, by class id through the registry or directly, changes a property or runs an action,
 * then looks at the engine node behind the wrapper. Values travel by different routes: keyframed
 * numbers through OnPropertyChanged into an envelope, plain values through UpdateEngineNode, and
 * resource ids at the moment the property is loaded. The resource tests need the project fixture,
 * whose document holds the resources that the ids name. The bake tests fill the engine node's
 * point lists by hand, run the bake in a layer and read back the keys of the recorded tracks.
 */
#include "FwdFX/Video/FwdVideoTrackingNodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdMRDatabaseResource.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"
#include "VideoWrapperTables.h"

// The tracking wrappers: rows and tables, envelope names and bindings,
// copied values and their targets, the shader and database resources, and
// the bake of point tracks over a node's range inside its layer.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoTrackingWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;
using VideoWrapperTables::Text;

// Class ids as the registry knows them: CreateRowOf, MakeWrapper and RowIndexOf all find a
// wrapper's row by this text. The order of the constants carries no meaning.
constexpr const char* kTrackFeatures = "E98DBE57-36F4-4DF2-81EA-A3760DAE0166";
constexpr const char* kTrackPoints = "9315FEB2-49B4-414A-B112-1B2B5ECE55F7";
constexpr const char* kBlobTracker = "45A3B479-019A-44B4-957E-9DD90FF5F82E";
constexpr const char* kFaceTracker = "B1B33D27-03CC-442B-8205-ED479B23F5B9";
constexpr const char* kMatchMove = "7760B5DD-16B3-4A1E-8BCD-54E1FE6EE7AF";
constexpr const char* kFitToColourBounds = "17FD5346-E234-461A-89EA-ED5488361DED";
constexpr const char* kFindContourEdges = "CF53C8A9-6D08-4D18-A062-582D3A9174F3";
// Category shared by four of the rows: both point trackers, the blob tracker and the face tracker.
// The other three wrappers each sit in a category of their own.
constexpr const char* kFeatureTracking = "Video Processing::Feature Tracking";

// The cast is unchecked, so the caller must know the node's class. In the tables below, the class
// named in a reader has to be the engine class of the id in the same row; a mismatch would be
// undefined behaviour instead of a failed expectation.
template <typename Engine>
Engine& As(Scenegraph::BaseNode& node)
{
    return static_cast<Engine&>(node);
}

TEST(VideoTrackingWrappersTest, RowsAndDeclarations)
{
    // ExpectDeclaration puts the two preview properties in front of each list and compares the
    // whole in order. The lists therefore hold only what the wrapper adds, in declaration order,
    // and the empty list of Match Move still expects those two.
    const VideoWrapperTables::Declaration cases[] = {
        {kTrackFeatures, "Track Features", "Video Track Features", kFeatureTracking, "Video Track Features",
         "Video Track Features",
         {"Attributes / Tracking Distance Bias = 0", "Attributes / Tracking Max Error = 1",
          "Attributes / Tracking Max Distance Per Frame = 100", "Attributes / Match New Feature Points = 0"}},
        {kTrackPoints, "Track Points", "Video Track Points", kFeatureTracking, "Video Track Points",
         "Video Track Points",
         {"Attributes / Tracking Max Error = 1", "Attributes / Tracking Max Distance Per Frame = 100"}},
        {kBlobTracker, "Blob Tracker", "Video Blob Tracker", kFeatureTracking, "Video Blob Tracker",
         "Video Blob Tracker",
         {"Attributes / Threshold = 0.1", "Attributes / Max Radius = 1", "Attributes / Shader = 0"}},
        // The registry's description and the type name differ; the type
        // name is the default node name.
        {kFaceTracker, "Face Tracker", "Face Tracking", kFeatureTracking, "FaceTracker Face Tracking",
         "FaceTracker Face Tracking",
         {"Attributes / Downsample Steps = 2", "Attributes / Frame Skips = 0", "Attributes / Low Latency = 0",
          "Attributes / Output Image Mode = 2", "Attributes / Show Bounding Boxes = 0",
          "Attributes / Training Database = 0"}},
        {kMatchMove, "Match Move", "Video Match Move", "Test", "Video Match Move", "Video Match Move", {}},
        {kFitToColourBounds, "Fit To Colour Bounds", "Video Fit To Colour Bounds", "Video Processing::Segmentation",
         "Video Fit To Colour Bounds", "Video Fit To Colour Bounds",
         {"Attributes / Colour = 0,0,0,1", "Attributes / Threshold = 0.05"}},
        {kFindContourEdges, "Find Contour Edges", "Video Find Contour Edges", "Video Processing::Image Processing",
         "Video Find Contour Edges", "Video Find Contour Edges",
         {"Attributes / Threshold = 0.1", "Attributes / Feature Minimum Distance = 5"}},
    };
    for (const auto& c : cases)
        VideoWrapperTables::ExpectDeclaration(c);
    // The rows keep their places in the table.
    const std::pair<const char*, int32_t> places[] = {{kFindContourEdges, 489}, {kFitToColourBounds, 496},
                                                      {kTrackFeatures, 499},    {kMatchMove, 500},
                                                      {kTrackPoints, 507},      {kBlobTracker, 510},
                                                      {kFaceTracker, 516}};
    // The numbers are positions in the whole registry table, so a row inserted ahead of 489 would
    // shift all seven.
    for (const auto& [classId, index] : places)
        EXPECT_EQ(Testing::RowIndexOf(classId), index) << classId;
}

// Each keyframed property reaches the engine envelope registered under the
// engine's own name, which two properties do not share.
TEST(VideoTrackingWrappersTest, KeyedFloatsReachTheEnvelopesOfTheirEngineNames)
{
    struct Case
    {
        const char* classId;
        // Name the wrapper declares, used to find the property in its group.
        const char* property;
        // Name given to GetEnvelope on the engine node. For example, "Feature Minimum Distance" on
        // the wrapper is "Minimum Distance" in the engine.
        const char* envelope;
    };
    const Case cases[] = {
        {kTrackFeatures, "Tracking Distance Bias", "Tracking Distance Bias"},
        {kTrackFeatures, "Tracking Max Error", "Tracking Max Error"},
        {kTrackFeatures, "Tracking Max Distance Per Frame", "Tracking Max Movement Distance Per Frame"},
        {kTrackPoints, "Tracking Max Error", "Tracking Max Error"},
        {kTrackPoints, "Tracking Max Distance Per Frame", "Tracking Max Movement Distance Per Frame"},
        {kBlobTracker, "Threshold", "Threshold"},
        {kBlobTracker, "Max Radius", "Max Radius"},
        {kFitToColourBounds, "Threshold", "Threshold"},
        {kFindContourEdges, "Threshold", "Threshold"},
        {kFindContourEdges, "Feature Minimum Distance", "Minimum Distance"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.property) + " of " + c.classId);
        // A new wrapper for each case, so keys set for one property cannot colour the result of
        // the next.
        Core::Ref<FwdBaseVideoProcessingNode> wrapper = VideoWrapperTables::MakeWrapper(c.classId);
        ASSERT_TRUE(wrapper);
        FXBase::PropertyNumber* property = Testing::Number(*wrapper, kAttributes, c.property);
        ASSERT_NE(property, nullptr);
        // Must succeed before the loop below, which uses GetKeyframes without a check.
        ASSERT_TRUE(property->CreateKeyframes(false));
        // Two different values, so an envelope that merely holds a constant cannot pass both
        // reads.
        for (const auto& [time, value] : {std::pair{0.0f, 3.0f}, std::pair{2.0f, 7.0f}})
        {
            Core::KeyframeKey* key = property->GetKeyframes()->NewKey();
            key->SetTime(time);
            key->SetValue(0, value);
            property->GetKeyframes()->AddKey(key);
        }
        // The test reports the change itself, once, after both keys are in.
        wrapper->OnPropertyChanged(property);
        Core::Envelope* envelope = wrapper->GetEngineNode()->GetEnvelope(c.envelope);
        ASSERT_NE(envelope, nullptr);
        // Time runs backwards on purpose: 7 at 2 s, then 3 at 0 s. The wrapper is not called
        // between the reads, so the envelope has to work out each value from the keys and not keep
        // the last one it showed.
        envelope->Update(2.0f);
        EXPECT_FLOAT_EQ(envelope->GetCurrentValue(), 7.0f);
        envelope->Update(0.0f);
        EXPECT_FLOAT_EQ(envelope->GetCurrentValue(), 3.0f);
    }
    // The wrapper's property names are not engine envelopes.
    Core::Ref<FwdBaseVideoProcessingNode> contour = VideoWrapperTables::MakeWrapper(kFindContourEdges);
    // An unknown name gives null, so a binding made under the wrapper's own property name would
    // find no envelope here.
    EXPECT_EQ(contour->GetEngineNode()->GetEnvelope("Feature Minimum Distance"), nullptr);
    Core::Ref<FwdBaseVideoProcessingNode> points = VideoWrapperTables::MakeWrapper(kTrackPoints);
    EXPECT_EQ(points->GetEngineNode()->GetEnvelope("Tracking Max Distance Per Frame"), nullptr);
}

// Copied values reach the own node at UpdateEngineNode only, also when the
// given node is a video node of another class.
TEST(VideoTrackingWrappersTest, CopiedValuesReachTheOwnNodeAtUpdateEngineNodeOnly)
{
    using Node = Scenegraph::BaseNode;
    using Face = Fwd::VideoFaceTrackerNode;
    // Each row gives the text to set, a reader for the engine member and the text expected from
    // it. The readers capture nothing, as they must convert to plain function pointers. The text
    // set should differ from what Initialise leaves, such as 3 against the default 2 for
    // "Downsample Steps", or the check would pass without any copy.
    const VideoWrapperTables::CopiedBinding cases[] = {
        {kTrackFeatures, kAttributes, "Match New Feature Points", "1",
         [](Node& n) { return Text(int32_t(As<Fwd::VideoTrackFeaturesNode>(n).m_matchNewPoints)); }, "1"},
        {kFitToColourBounds, kAttributes, "Colour", "0.5,0.25,1,0.75",
         [](Node& n) { return Text(As<Fwd::VideoFitToColourBoundsNode>(n).m_boundsColour); }, "0.5,0.25,1,0.75"},
        {kFaceTracker, kAttributes, "Downsample Steps", "3", [](Node& n) { return Text(As<Face>(n).m_downsampleSteps); },
         "3"},
        {kFaceTracker, kAttributes, "Frame Skips", "2", [](Node& n) { return Text(As<Face>(n).m_frameSkips); }, "2"},
        {kFaceTracker, kAttributes, "Low Latency", "1", [](Node& n) { return Text(As<Face>(n).m_lowLatency); }, "1"},
        {kFaceTracker, kAttributes, "Output Image Mode", "3",
         [](Node& n) { return Text(As<Face>(n).m_outputImageMode); }, "3"},
        {kFaceTracker, kAttributes, "Show Bounding Boxes", "1",
         [](Node& n) { return Text(As<Face>(n).m_showBoundingBoxes); }, "1"},
    };
    // An instance of the base class is none of the engine classes in the table, so each wrapper
    // has to fall back to its own node.
    Fwd::VideoProcessingBaseNode foreign;
    for (const auto& c : cases)
    {
        // Both calls make their own wrapper, so the second does not start from values the first
        // has already copied.
        VideoWrapperTables::ExpectCopiedAtUpdateOnly(c, nullptr);
        VideoWrapperTables::ExpectCopiedAtUpdateOnly(c, &foreign);
    }
    // Initialisation replaces the engine's own defaults.
    EXPECT_EQ(Face().m_downsampleSteps, 1);
    Core::Ref<FwdBaseVideoProcessingNode> face = VideoWrapperTables::MakeWrapper(kFaceTracker);
    // The test has not called UpdateEngineNode here: the declared defaults, 2 for both properties,
    // are already in the engine node once MakeWrapper has initialised the wrapper. A bare engine
    // node starts with 1 downsample step.
    EXPECT_EQ(As<Face>(*face->GetEngineNode()).m_downsampleSteps, 2);
    EXPECT_EQ(As<Face>(*face->GetEngineNode()).m_outputImageMode, Face::kFaceMaskAndRGB);
}

// A given node of the wrapper's engine class takes the values; the face
// tracker alone always writes its own node, even when handed another face
// tracker.
TEST(VideoTrackingWrappersTest, TargetsOfTheEngineClassTakeTheValuesExceptForTheFaceTracker)
{
    Core::Ref<FwdBaseVideoProcessingNode> features = VideoWrapperTables::MakeWrapper(kTrackFeatures);
    Testing::Load(*features, "Match New Feature Points", "1");
    Fwd::VideoTrackFeaturesNode otherFeatures;
    // The wrapper's own engine node is of the same class, so the given node is used as the target
    // and no fallback takes place.
    features->UpdateEngineNode(&otherFeatures);
    EXPECT_EQ(otherFeatures.m_matchNewPoints, 1u);
    otherFeatures.m_forcedUpdate = false;

    Core::Ref<FwdBaseVideoProcessingNode> bounds = VideoWrapperTables::MakeWrapper(kFitToColourBounds);
    // Differs from the declared default 0,0,0,1, so the colour read back below must have come from
    // this property.
    Testing::Load(*bounds, "Colour", "1,0.5,0,1");
    Fwd::VideoFitToColourBoundsNode otherBounds;
    bounds->UpdateEngineNode(&otherBounds);
    EXPECT_EQ(Text(otherBounds.m_boundsColour), "1,0.5,0,1");

    Core::Ref<FwdBaseVideoProcessingNode> face = VideoWrapperTables::MakeWrapper(kFaceTracker);
    Testing::Load(*face, "Downsample Steps", "4");
    Testing::Load(*face, "Output Image Mode", "0");
    auto& own = As<Fwd::VideoFaceTrackerNode>(*face->GetEngineNode());
    // Cleared after the loads and just before the update, on both nodes, so a flag found set
    // afterwards can only come from UpdateEngineNode.
    own.m_forcedUpdate = false;
    Fwd::VideoFaceTrackerNode otherFace;
    otherFace.m_forcedUpdate = false;
    face->UpdateEngineNode(&otherFace);
    // 1 is what a new face tracker node starts with, so the 4 loaded above has not landed here.
    // The flag must stay down too: the node that was passed in is not even asked to process again.
    EXPECT_EQ(otherFace.m_downsampleSteps, 1);
    EXPECT_EQ(otherFace.m_outputImageMode, Fwd::VideoFaceTrackerNode::kOriginalImage);
    EXPECT_FALSE(otherFace.m_forcedUpdate);
    // The same call has written the wrapper's own node and raised its flag, although another node
    // was given.
    EXPECT_EQ(own.m_downsampleSteps, 4);
    EXPECT_TRUE(own.m_forcedUpdate);

    // Match move has nothing to copy: it only asks its target to process
    // again.
    Core::Ref<FwdBaseVideoProcessingNode> match = VideoWrapperTables::MakeWrapper(kMatchMove);
    Fwd::VideoMatchMoveNode otherMatch;
    otherMatch.m_forcedUpdate = false;
    // With a matching node given, the request goes to that node.
    match->UpdateEngineNode(&otherMatch);
    EXPECT_TRUE(otherMatch.m_forcedUpdate);
    auto& ownMatch = As<Fwd::VideoMatchMoveNode>(*match->GetEngineNode());
    ownMatch.m_forcedUpdate = false;
    // With no node given, the request falls back to the wrapper's own engine node. Its flag was
    // lowered just before, so a flag left up by initialisation cannot satisfy the check.
    match->UpdateEngineNode(nullptr);
    EXPECT_TRUE(ownMatch.m_forcedUpdate);
}

TEST(VideoTrackingWrappersTest, QueryAnswers)
{
    // The queries go to nodes straight from their registry row: the answers must not depend on
    // Initialise having run.
    Core::Ref<FXBase::Node> face = Testing::CreateRowOf(kFaceTracker);
    // The number before each colon is the value the property stores, so the declared default 2
    // shows as "Face Mask+RGB". Changing the numbers would change what stored values select.
    EXPECT_EQ(Testing::Options(*face, kAttributes, "Output Image Mode"),
              "0:Original Image|1:Face Mask|2:Face Mask+RGB|3:Original Image With Alpha Mask");
    EXPECT_EQ(Ask(*face, FXBase::kQueryWidget, kAttributes, "Output Image Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*face, FXBase::kQueryResourceClasses, kAttributes, "Training Database").m_resourceClassIds,
              std::vector<std::string>{"5AC5E4AB-5BCB-4474-8102-C34452C0952A"});
    Core::Ref<FXBase::Node> blob = Testing::CreateRowOf(kBlobTracker);
    EXPECT_EQ(Ask(*blob, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"});
    Core::Ref<FXBase::Node> bounds = Testing::CreateRowOf(kFitToColourBounds);
    EXPECT_EQ(Ask(*bounds, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);

    struct Switch
    {
        const char* classId;
        const char* name;
    };
    // Properties that hold 0 or 1 and are shown as a switch, unlike "Downsample Steps" below,
    // which is a number field.
    const Switch switches[] = {{kTrackFeatures, "Match New Feature Points"},
                               {kFaceTracker, "Low Latency"},
                               {kFaceTracker, "Show Bounding Boxes"}};
    for (const Switch& s : switches)
    {
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(s.classId);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, s.name).m_widget, WrapperQueries::kWidgetSwitch)
            << s.name;
    }
    // Plain numbers stay number fields.
    EXPECT_EQ(Ask(*face, FXBase::kQueryWidget, kAttributes, "Downsample Steps").m_widget, FXBase::kWidgetNumber);
    Core::Ref<FXBase::Node> points = Testing::CreateRowOf(kTrackPoints);
    EXPECT_EQ(Ask(*points, FXBase::kQueryWidget, kAttributes, "Tracking Max Error").m_widget, FXBase::kWidgetNumber);
}

using VideoTrackingProjectTest = Testing::ProjectFixture;

// "Shader" takes shader resources only: a loaded one hands its effect on;
// one of another class or none hands none on.
TEST_F(VideoTrackingProjectTest, BlobTrackerShaderTakesShaderResourcesOnly)
{
    Core::Ref<ShaderResource> shader = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> effect = Core::MakeRefAdopted(new Fwd::BaseShader());
    shader->SetShaderInstance(effect.Get());
    // The id is how a property refers to a resource: the text "3" below means this one.
    shader->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(shader.Get()));
    // A resource that does exist in the manager but is of another class. The null expected for "5"
    // is thus owed to its class, not to an id that leads nowhere.
    auto database = Core::MakeRefAdopted(new FwdMRDatabaseResource(nullptr));
    database->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(database.Get()));

    Core::Ref<FwdBaseVideoProcessingNode> node = VideoWrapperTables::MakeWrapper(kBlobTracker);
    const auto& engine = As<Fwd::VideoBlobTrackerNode>(*node->GetEngineNode());
    EXPECT_EQ(engine.m_shader.Get(), nullptr);
    // "3" comes before both "0" and "5", so each expected null starts from a node that holds the
    // effect and proves that it was taken away.
    const std::pair<const char*, Fwd::BaseShader*> cases[] = {
        {"3", effect.Get()}, {"0", nullptr}, {"3", effect.Get()}, {"5", nullptr}};
    for (const auto& [id, want] : cases)
    {
        SCOPED_TRACE(id);
        Testing::Load(*node, "Shader", id);
        // Read straight after the load, with no UpdateEngineNode in between: unlike the copied
        // values, a resource reaches the engine node as soon as its property is loaded.
        EXPECT_EQ(engine.m_shader.Get(), want);
    }
}

// Assigning a database sets "Training Database" and hands its model to the
// own engine node; clearing the property, or naming a resource of another
// class, leaves the node without one.
TEST_F(VideoTrackingProjectTest, FaceTrackerTakesTheDatabaseOfTheChosenResource)
{
    const std::string path = ::testing::TempDir() + "tracking_wrappers_model.dat";
    {
        std::ofstream file(path, std::ios::binary);
        file << "model";
    }
    auto database = Core::MakeRefAdopted(new FwdMRDatabaseResource(nullptr));
    // The short text is enough for Load to succeed and yield a database. The test only follows the
    // pointer and never runs a tracker on it.
    ASSERT_TRUE(database->Load(path, true));
    ASSERT_NE(database->GetDatabase(), nullptr);
    database->SetId(7);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(database.Get()));
    Core::Ref<ShaderResource> shader = Core::MakeRefAdopted(new ShaderResource());
    // Resource 8 is present but not a database, the counterpart of 7 for the last check.
    shader->SetId(8);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(shader.Get()));

    Core::Ref<FwdBaseVideoProcessingNode> node = VideoWrapperTables::MakeWrapper(kFaceTracker);
    const auto& engine = As<Fwd::VideoFaceTrackerNode>(*node->GetEngineNode());
    EXPECT_EQ(engine.m_landmarkModel, nullptr);
    database->AssignToNode(node.Get());
    EXPECT_EQ(node->FindProperty(kAttributes, "Training Database")->GetValueString(), "7");
    // Compares pointers: the engine node refers to the resource's own database, not to a copy of
    // it.
    EXPECT_EQ(engine.m_landmarkModel, database->GetDatabase());

    // Handed another node, the wrapper still clears its own.
    Testing::Load(*node, "Training Database", "0");
    EXPECT_EQ(engine.m_landmarkModel, nullptr);
    // Sets the model again, so that the null after "8" shows a model being removed and not one
    // that was already gone.
    Testing::Load(*node, "Training Database", "7");
    EXPECT_EQ(engine.m_landmarkModel, database->GetDatabase());
    Testing::Load(*node, "Training Database", "8");
    EXPECT_EQ(engine.m_landmarkModel, nullptr);
    std::remove(path.c_str());
}

TEST(VideoTrackingWrappersTest, TrackPointsOffersBakeTracksAlone)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kTrackPoints);
    std::vector<std::string> actions;
    node->GetActions(actions);
    EXPECT_EQ(actions, std::vector<std::string>{"Bake Tracks"});
    EXPECT_EQ(FwdVideoTrackPointsNode::GetActionFlags("Bake Tracks"), (std::array<uint8_t, 3>{1, 0, 1}));
    // The whole name has to match: the shorter "Bake" counts as unknown and gets three zeros.
    EXPECT_EQ(FwdVideoTrackPointsNode::GetActionFlags("Bake"), (std::array<uint8_t, 3>{0, 0, 0}));
    // The other tracking wrappers have no actions.
    for (const char* classId :
         {kTrackFeatures, kBlobTracker, kFaceTracker, kMatchMove, kFitToColourBounds, kFindContourEdges})
    {
        std::vector<std::string> none;
        Testing::CreateRowOf(classId)->GetActions(none);
        EXPECT_TRUE(none.empty()) << classId;
    }
}

// A scene node of the layer that keeps the time of every frame it renders.
class RenderRecorder : public Testing::TestWrapper<FwdBaseNode, Scenegraph::Node>
{
public:
    // Notes the frame first, then lets the base class render as usual. Time and delta come from
    // the context, while the step index comes from the node itself.
    void Render(const FXBase::RenderContext& context) override
    {
        m_times.push_back(context.time);
        m_deltas.push_back(context.deltaTime);
        m_steps.push_back(GetStepIndex());
        FwdBaseNode::Render(context);
    }
    // The three lists grow together, one entry per rendered frame, so the same index in each
    // describes the same frame. Times are in hundredths of a second.
    std::vector<double> m_times;
    // In seconds, unlike the times: a step of 4 hundredths is recorded as 0.04.
    std::vector<double> m_deltas;
    std::vector<int32_t> m_steps;
};

// Start and end are in hundredths of a second, so 0 to 100 covers one second.
void AddSegment(FXBase::Time& time, int32_t start, int32_t end)
{
    auto* segment = new FXBase::TimeSegment();
    segment->SetRange(start, end);
    time.AddSegment(segment);
}

// Follows the linked keys from first to last and returns their times in seconds. A null curve
// gives an empty list, so it shows up as a failed comparison and not as a crash.
std::vector<float> KeyTimes(const Core::Keyframe* keys)
{
    std::vector<float> out;
    for (const Core::KeyframeKey* key = keys ? keys->GetFirstKey() : nullptr; key; key = key->GetNext())
        out.push_back(key->GetFTime());
    return out;
}

// The bake renders the layer every 4 hundredths, as steps of 0.04 s counted
// from 0, from the node's start up to the earlier of its end and the
// layer's end, and after each frame records the tracked point as keys at
// that time in seconds. A range that ends before it starts only clears the
// old tracks.
TEST(VideoTrackingWrappersTest, BakeTracksCoversTheNodesRangeInsideItsLayer)
{
    struct Case
    {
        int32_t layerStart, layerEnd;
        int32_t nodeStart, nodeEnd;
        // In hundredths, like the ranges. It is not looked at when no frame is expected.
        int32_t firstRender;
        // The length from the node's start to the earlier end, divided by 4 and rounded up, as the
        // end itself is not rendered. For node 450-700 in layer 100-600 that is (600 - 450) / 4 =
        // 37.5, so 38 frames, the last at 450 + 37 * 4 = 598.
        size_t renders;
    };
    const Case cases[] = {
        {0, 500, 0, 100, 0, 25},
        // Past the layer's length less the node's start: all of it still
        // bakes.
        {0, 500, 300, 500, 300, 50},
        {0, 500, 200, 400, 200, 50},
        // A layer that starts late ends at its start plus its length.
        {100, 600, 450, 700, 450, 38},
        // Nothing of the node lies inside the layer.
        {0, 500, 500, 600, 0, 0},
        {0, 500, 600, 700, 0, 0},
    };
    // Unequal x and y, so curves with swapped axes would be noticed.
    const Core::Vector2 tracked(0.5f, -0.25f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "node " << c.nodeStart << "-" << c.nodeEnd << " in layer " << c.layerStart
                                        << "-" << c.layerEnd);
        auto layer = Core::MakeRefAdopted(new FXBase::Layer());
        AddSegment(layer->GetTime(), c.layerStart, c.layerEnd);
        Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kTrackPoints);
        auto* wrapper = dynamic_cast<FwdVideoTrackPointsNode*>(made.Get());
        ASSERT_NE(wrapper, nullptr);
        ASSERT_TRUE(wrapper->Initialise());
        AddSegment(wrapper->GetTime(), c.nodeStart, c.nodeEnd);
        auto recorder = Core::MakeRefAdopted(new RenderRecorder());
        // Longer than any range in the table, so the recorder is active in every baked frame and
        // its count equals the frames the layer rendered.
        AddSegment(recorder->GetTime(), 0, 1000);
        // The wrapper has to be in the layer before the action runs, since outside a layer the
        // bake only clears.
        ASSERT_TRUE(layer->AddNode(wrapper));
        ASSERT_TRUE(layer->AddNode(recorder.Get()));

        // One tracked point, as the engine holds it once its seeds are up,
        // and an older track that the bake replaces.
        Fwd::VideoTrackPointsNode& engine = wrapper->GetNode();
        engine.m_seedPoints = {tracked};
        // The seeds, their buffer and the points read back are set by hand, so the bake has a
        // point to record without any video being processed.
        engine.m_seedBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        engine.m_readBackPoints = {tracked};
        // The key at 9 s lies beyond every baked time, the latest being 5.98 s. If the bake kept
        // the old track, this key would turn up in the comparison below.
        engine.RecordTracks(9.0f);
        ASSERT_EQ(engine.m_tracks.size(), 1u);

        wrapper->RunAction("Bake Tracks", nullptr);

        // Stops here on a wrong count, as the loop below indexes the recorder's lists up to that
        // number.
        ASSERT_EQ(recorder->m_times.size(), c.renders);
        std::vector<float> wantKeys;
        for (size_t i = 0; i < c.renders; ++i)
        {
            // In the case that starts at 450, the third frame (i = 2) is at 458 and its key at
            // 4.58 s.
            const int32_t t = c.firstRender + 4 * int32_t(i);
            EXPECT_EQ(recorder->m_times[i], double(t));
            EXPECT_EQ(recorder->m_steps[i], int32_t(i));
            EXPECT_EQ(recorder->m_deltas[i], 0.04);
            // The lists are compared exactly, so the conversion matters: multiply by 0.01 in
            // double, then narrow to float. Another way of computing it could differ in the last
            // bit.
            wantKeys.push_back(float(double(t) * 0.01));
        }
        if (c.renders == 0)
        {
            // The track at 9 s is gone as well, though no frame was rendered: clearing does not
            // depend on there being anything to bake.
            EXPECT_TRUE(engine.m_tracks.empty());
            continue;
        }
        ASSERT_EQ(engine.m_tracks.size(), 1u);
        // x and y are separate curves, and each must have one key for every rendered frame.
        EXPECT_EQ(KeyTimes(engine.m_tracks[0].x.get()), wantKeys);
        EXPECT_EQ(KeyTimes(engine.m_tracks[0].y.get()), wantKeys);
        EXPECT_FLOAT_EQ(engine.m_tracks[0].x->GetFirstKey()->GetValue(0), tracked.x);
        EXPECT_FLOAT_EQ(engine.m_tracks[0].y->GetFirstKey()->GetValue(0), tracked.y);
    }
}

// The first case spelled out: keys from 0.00 to 0.96 s.
TEST(VideoTrackingWrappersTest, ABakeOfTheFirstHundredHundredthsKeysZeroToPointNineSix)
{
    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    AddSegment(layer->GetTime(), 0, 500);
    // Made directly, not through the registry, and baked through BakeTracks below, not by action
    // name. No other node is in the layer, so the bake does not need one.
    auto wrapper = Core::MakeRefAdopted(new FwdVideoTrackPointsNode());
    ASSERT_TRUE(wrapper->Initialise());
    AddSegment(wrapper->GetTime(), 0, 100);
    ASSERT_TRUE(layer->AddNode(wrapper.Get()));
    Fwd::VideoTrackPointsNode& engine = wrapper->GetNode();
    engine.m_seedPoints = {Core::Vector2(0.0f, 0.0f)};
    engine.m_seedBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    engine.m_readBackPoints = engine.m_seedPoints;
    wrapper->BakeTracks();
    ASSERT_EQ(engine.m_tracks.size(), 1u);
    const std::vector<float> times = KeyTimes(engine.m_tracks[0].x.get());
    // 100 / 4 gives 25 keys, the last at 24 * 4 = 96 hundredths. The end of the range, 1.00 s,
    // gets no key.
    ASSERT_EQ(times.size(), 25u);
    EXPECT_FLOAT_EQ(times.front(), 0.0f);
    EXPECT_FLOAT_EQ(times.back(), 0.96f);
}

// Outside a layer the bake only clears; another action name does nothing.
TEST(VideoTrackingWrappersTest, BakeOutsideALayerOnlyClearsAndOtherActionsDoNothing)
{
    auto wrapper = Core::MakeRefAdopted(new FwdVideoTrackPointsNode());
    ASSERT_TRUE(wrapper->Initialise());
    // The range is not empty, so it is the lack of a layer that keeps the bake from recording.
    AddSegment(wrapper->GetTime(), 0, 100);
    Fwd::VideoTrackPointsNode& engine = wrapper->GetNode();
    engine.m_seedPoints = {Core::Vector2(0.0f, 0.0f)};
    engine.m_seedBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    engine.m_readBackPoints = engine.m_seedPoints;
    // Gives the node a track, without which neither the keeping nor the clearing below could be
    // seen.
    engine.RecordTracks(1.0f);
    // Must run before the real bake: the track has to survive this name to show that it was
    // ignored.
    wrapper->RunAction("Optimise Kinect Sequence", nullptr);
    EXPECT_EQ(engine.m_tracks.size(), 1u);
    wrapper->RunAction("Bake Tracks", nullptr);
    EXPECT_TRUE(engine.m_tracks.empty());
}

TEST_F(VideoTrackingProjectTest, OneOfEachSavesAndReloadsUnchanged)
{
    // Each value is set on the wrappers that have the property and skipped for the rest: "Tracking
    // Max Distance Per Frame" goes to both point trackers, "Downsample Steps" to the face tracker
    // alone. The values all differ from the declared defaults, such as 42 against 100, so one that
    // is lost on saving would come back as its default and fail the comparison.
    VideoWrapperTables::ExpectRoundTrip(
        m_document.get(),
        {kTrackFeatures, kTrackPoints, kBlobTracker, kFaceTracker, kMatchMove, kFitToColourBounds, kFindContourEdges},
        {{kAttributes, "Tracking Max Distance Per Frame", "42"},
         {kAttributes, "Match New Feature Points", "1"},
         {kAttributes, "Max Radius", "3"},
         {kAttributes, "Downsample Steps", "3"},
         {kAttributes, "Output Image Mode", "1"},
         {kAttributes, "Colour", "1,0.5,0.25,1"},
         {kAttributes, "Feature Minimum Distance", "9"}});
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoTrackingWrapperTests
