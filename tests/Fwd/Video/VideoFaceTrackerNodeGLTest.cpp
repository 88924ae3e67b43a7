/*
 * Scripted answers go into the tracker node through a replaceable handler factory, and the tests
 * read back what the node asked of the handler and what it published. A script object is shared by
 * reference between a test and the handler the node makes, so counts and last arguments stay
 * readable after the handler is gone. The usual order is: install the factory, give the node a
 * landmark model, let one Process call take the handler, then call SynchroniseDetector to collect
 * faces. Tests of pure values use that collection alone, while the rendering tests push coloured
 * frames through Process and compare the returned texels. Handler, device and render targets are
 * shared state, so nodes are released before the fixtures shut down.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/DLibHandler.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/ProfiledFrames.h"
#include "Fwd/Video/VideoFaceTrackerNode.h"
#include "Fwd/Video/VideoNodeGLTest.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"

// The face tracker node with a face handler of the test's own: the output
// values from fitted landmarks, the shared handler, the cadence of its
// work, the frames it reads back and the image it outputs, on the software
// rasteriser.

namespace Halvenmark::Fwd {
namespace {

using TrackerFace = Core::DLibFaceRecord;

// What the test handler was asked and what it answers.
struct FaceHandlerScript
{
    // Answered by every collection.
    std::vector<TrackerFace> detected;
    // Handed over by every CollectTracking, whatever image or face was submitted before it, so a
    // test decides the fit on its own.
    TrackerFace tracked;
    bool failInitialise = false;

    // The counters below only ever grow; a test that starts after a fixture has already used the
    // handler has to compare against an earlier reading.
    int32_t made = 0;
    int32_t initialised = 0;
    int32_t detectionCollections = 0;
    int32_t detectionSubmissions = 0;
    // Sizes, pixel and face hold the arguments of the latest submission, each one overwriting the
    // one before.
    uint32_t detectionWidth = 0;
    uint32_t detectionHeight = 0;
    int32_t trackingSubmissions = 0;
    uint32_t trackingWidth = 0;
    // The first four bytes of the submitted image as one integer, enough to tell which
    // solid-coloured frame was sent.
    uint32_t trackingFirstPixel = 0;
    TrackerFace trackingFace;
};

// Answers from the script without looking at any image and notes each request in it. It keeps a
// reference, so the script must outlive every handler made from it.
class ScriptedFaceHandler : public Core::DLibHandler
{
public:
    explicit ScriptedFaceHandler(FaceHandlerScript& script) : m_script(script) { ++m_script.made; }
    bool Initialise(const Core::DLibModel&) override
    {
        // Counted before the answer, so failed attempts show up in the count too.
        ++m_script.initialised;
        return !m_script.failInitialise;
    }
    bool SubmitDetectionImage(uint32_t width, uint32_t height, uint32_t, const void*) override
    {
        ++m_script.detectionSubmissions;
        m_script.detectionWidth = width;
        m_script.detectionHeight = height;
        return true;
    }
    bool CollectDetections(bool) override
    {
        ++m_script.detectionCollections;
        // The list is emptied first, so a collection replaces the earlier faces; without this, two
        // collections of one scripted face would leave two.
        m_faces.Clear();
        for (const TrackerFace& face : m_script.detected)
            m_faces.Add(face);
        return true;
    }
    bool SubmitTrackingImage(uint32_t width, uint32_t, uint32_t, const void* pixels, const TrackerFace& face) override
    {
        ++m_script.trackingSubmissions;
        m_script.trackingWidth = width;
        // The pixel is copied during the call, so nothing depends on the image staying mapped
        // afterwards. The image must hold at least four bytes.
        std::memcpy(&m_script.trackingFirstPixel, pixels, sizeof(uint32_t));
        m_script.trackingFace = face;
        return true;
    }
    // Copies the scripted fit into the inherited result; a fit with m_valid at 0 is passed on just
    // the same.
    void CollectTracking() override { m_trackedFace = m_script.tracked; }

private:
    FaceHandlerScript& m_script;
};

// A face whose landmarks all sit at the origin, valid, with the given
// rectangle.
TrackerFace FaceAt(float left, float top, float right, float bottom)
{
    TrackerFace face;
    face.m_rectangle[0] = left;
    face.m_rectangle[1] = top;
    face.m_rectangle[2] = right;
    face.m_rectangle[3] = bottom;
    face.m_valid = 1;
    return face;
}

// Both ends are included: first 36 and last 41 set six landmarks, which matters where a test works
// out a mean.
void SetLandmarks(TrackerFace& face, int32_t first, int32_t last, Core::Vector2 at)
{
    for (int32_t i = first; i <= last; ++i)
        face.m_landmarks[i] = at;
}

// Installs the scripted handler as the one the nodes make, for the life of
// the object.
class ScriptedHandlerScope
{
public:
    explicit ScriptedHandlerScope(FaceHandlerScript& script)
    {
        // The lambda captures the script by reference and runs whenever a node needs a new
        // handler, so the script has to live longer than this scope.
        VideoFaceTrackerNode::SetHandlerFactory([&script] { return new ScriptedFaceHandler(script); });
    }
    // Clearing the factory keeps a later test from calling a lambda whose script no longer exists.
    ~ScriptedHandlerScope() { VideoFaceTrackerNode::SetHandlerFactory(nullptr); }
};

// Gives the node its handler: the first Process takes it, with nothing to
// track.
void TakeHandler(VideoFaceTrackerNode& node)
{
    RenderContext ctx;
    D3D11::RenderTarget* out = nullptr;
    node.Process(ctx, out, nullptr);
}

// The handler is shared through the device's services, so even the suites
// that draw nothing open a device.
using FaceHandlerDeviceTest = D3D11::Test::D3D11GLTest;

// A node with a model and a handler already taken, for tests that set a fit and read the outputs
// without drawing.
class VideoFaceTrackerNodeTest : public FaceHandlerDeviceTest
{
protected:
    void SetUp() override
    {
        FaceHandlerDeviceTest::SetUp();
        if (NoDevice())
            return;
        // One detection and a matching valid fit are the starting point, so a test that changes
        // just the landmarks still has a face.
        m_script.detected = {FaceAt(-0.5f, 0.5f, 0.5f, -0.5f)};
        m_script.tracked = FaceAt(-0.5f, 0.5f, 0.5f, -0.5f);
        // The model has to be set before the handler is taken; a node without one ends up with no
        // handler.
        m_node->m_landmarkModel = &m_model;
        TakeHandler(*m_node);
        // Stops here if the handler is missing, since the outputs would then say nothing about the
        // script.
        ASSERT_NE(m_node->m_handler.Get(), nullptr);
    }
    void TearDown() override
    {
        // The node's read-backs go before the device's leak check.
        m_node.reset();
        FaceHandlerDeviceTest::TearDown();
    }
    // The tracked face's values after a detector synchronisation.
    const VideoFaceTrackerNode& Track(const TrackerFace& face)
    {
        // The fit must be in the script before the synchronisation, because that call is what
        // collects it and updates the outputs.
        m_script.tracked = face;
        m_node->SynchroniseDetector();
        return *m_node;
    }
    float Value(VideoFaceTrackerNode::Output output) const { return m_node->GetOutput(output).m_currentValue; }

    // Declaration order matters: members are destroyed in reverse, so the scope clears the factory
    // while the script it refers to still exists.
    FaceHandlerScript m_script;
    ScriptedHandlerScope m_scope{m_script};
    Core::DLibModel m_model;
    std::unique_ptr<VideoFaceTrackerNode> m_node = std::make_unique<VideoFaceTrackerNode>();
};

// The eye values expected here fit (gap - 0.04) / 0.02 limited to 0..1: a gap of 0.05 gives 0.5,
// and 0.07 would give 1.5 and is held at 1.
TEST_F(VideoFaceTrackerNodeTest, EyeAndMouthOpenAmountsFollowTheLidAndLipGaps)
{
    struct Case
    {
        float gap;
        float open;
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.04f, 0.0f}, Case{0.05f, 0.5f}, Case{0.07f, 1.0f}, Case{0.3f, 1.0f}})
    {
        SCOPED_TRACE(c.gap);
        TrackerFace face = FaceAt(-0.5f, 0.5f, 0.5f, -0.5f);
        // The left lids have the first landmark above the second and the right lids the other way
        // round, so equal results show that the size of the gap counts and not its sign.
        face.m_landmarks[38].y = 0.1f;
        face.m_landmarks[40].y = 0.1f - c.gap;
        face.m_landmarks[45].y = -0.2f;
        face.m_landmarks[47].y = -0.2f + c.gap;
        // The lips open by the gap as a distance: (0.6, 0.8) times it.
        face.m_landmarks[63] = Core::Vector2(0.1f, 0.1f);
        // Since 0.6 and 0.8 are the sides of a triangle with hypotenuse 1, a gap of 0.05 moves the
        // lip by (0.03, 0.04), a distance of exactly the gap. A height difference alone would give
        // 0.04 and fail.
        face.m_landmarks[67] = Core::Vector2(0.1f + 0.6f * c.gap, 0.1f + 0.8f * c.gap);
        Track(face);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kLeftEyeOpenAmount), c.open, 1e-4f);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kRightEyeOpenAmount), c.open, 1e-4f);
        // The mouth has no dead zone like the eyes: 0.04 already gives 0.2, and 0.3 gives 1.5,
        // held at 1.
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kMouthOpenAmount), std::min(c.gap * 5.0f, 1.0f), 1e-4f);
        EXPECT_EQ(Value(VideoFaceTrackerNode::kFaceFound), 1.0f);
    }
}

TEST_F(VideoFaceTrackerNodeTest, FeaturePositionsSeparationAndBankComeFromTheLandmarkMeans)
{
    struct Case
    {
        Core::Vector2 leftEye;
        Core::Vector2 rightEye;
        float separation;
        float bank;
    };
    // In the third case the right eye lies to the left of the left eye. The arc sine gives -45
    // there, where an angle taken from both differences would give -135. The last case would
    // divide zero by zero if the distance went unchecked.
    const Case cases[] = {
        {{-0.2f, 0.0f}, {0.2f, 0.2f}, 0.4472136f, 26.56505f},
        {{-0.2f, 0.1f}, {0.2f, 0.1f}, 0.4f, 0.0f},
        {{0.3f, 0.0f}, {0.0f, -0.3f}, 0.4242641f, -45.0f},
        // Eyes in one place: the bank is the arc sine of the height gap.
        {{0.1f, 0.1f}, {0.1f, 0.1f}, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bank);
        TrackerFace face = FaceAt(-0.5f, 0.5f, 0.5f, -0.5f);
        SetLandmarks(face, 36, 41, c.leftEye);
        SetLandmarks(face, 42, 47, c.rightEye);
        SetLandmarks(face, 60, 67, {0.0f, -0.4f});
        SetLandmarks(face, 30, 34, {0.05f, -0.1f});
        SetLandmarks(face, 7, 9, {0.0f, -0.8f});
        // A landmark apart from the rest moves its mean by a share.
        face.m_landmarks[36].x += 0.6f;
        Track(face);
        // The left eye mean covers six landmarks, 36 to 41, so moving one of them by 0.6 moves the
        // mean by 0.6 / 6 = 0.1.
        const float leftX = c.leftEye.x + 0.1f;
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kLeftEyePositionX), leftX, 1e-5f);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kLeftEyePositionY), c.leftEye.y, 1e-5f);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kRightEyePositionX), c.rightEye.x, 1e-5f);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kRightEyePositionY), c.rightEye.y, 1e-5f);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kEyeCentrePositionX), (leftX + c.rightEye.x) * 0.5f, 1e-5f);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kEyeCentrePositionY), (c.leftEye.y + c.rightEye.y) * 0.5f, 1e-5f);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kMouthPositionY), -0.4f, 1e-6f);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kNosePositionX), 0.05f, 1e-6f);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kChinPositionY), -0.8f, 1e-6f);
        // Undo the shifted landmark for the separation and the bank.
        face.m_landmarks[36].x -= 0.6f;
        // The table's separation and bank belong to the unshifted eyes, so the fit has to be
        // tracked again before they are compared.
        Track(face);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kEyeSeparation), c.separation, 1e-5f);
        EXPECT_NEAR(Value(VideoFaceTrackerNode::kFaceRotationBank), c.bank, 1e-3f);
        // Default and current value alike.
        EXPECT_EQ(m_node->GetOutput(VideoFaceTrackerNode::kEyeSeparation).m_value,
                  Value(VideoFaceTrackerNode::kEyeSeparation));
    }
}

// Each case starts from a found face, so the expected values show an active reset and not just
// outputs that were never written.
TEST_F(VideoFaceTrackerNodeTest, WithoutAValidFaceTheSeparationIsOneAndEverythingElseZero)
{
    TrackerFace face = FaceAt(-0.5f, 0.5f, 0.5f, -0.5f);
    SetLandmarks(face, 0, 67, {0.3f, 0.4f});
    // Setting the right eye apart gives a separation of about 0.78 while the face is valid, so the
    // 1 expected later cannot be a leftover.
    SetLandmarks(face, 42, 47, {0.9f, 0.9f});
    struct Case
    {
        const char* name;
        bool valid;
        bool detected;
    };
    for (const Case c : {Case{"invalid fit", false, true}, Case{"no detection", true, false}})
    {
        SCOPED_TRACE(c.name);
        Track(face);
        // Confirms that the outputs were filled before the face is taken away; otherwise the
        // checks below could pass on their initial values.
        ASSERT_EQ(Value(VideoFaceTrackerNode::kFaceFound), 1.0f);
        TrackerFace tracked = face;
        // The two cases remove the face separately: one keeps the detection but marks the fit
        // invalid, the other keeps a valid fit but has no detection to go with it.
        tracked.m_valid = c.valid ? 1 : 0;
        if (!c.detected)
            m_script.detected.clear();
        Track(tracked);
        for (int32_t i = 0; i < VideoFaceTrackerNode::kOutputCount; ++i)
        {
            const auto output = VideoFaceTrackerNode::Output(i);
            const float expected = output == VideoFaceTrackerNode::kEyeSeparation ? 1.0f : 0.0f;
            EXPECT_EQ(Value(output), expected) << i;
            EXPECT_EQ(m_node->GetOutput(output).m_value, expected) << i;
        }
        // Puts a detection back, since the case above may have emptied the list and the next one
        // has to begin with a found face.
        m_script.detected = {face};
    }
}

// Six valid faces with left edges 0 to 5 alternate with invalid ones. Slot 0 must then hold 5,
// slot 1 must hold 4, and so on down; an invalid fit entering the history would show up as a
// repeated edge.
TEST_F(VideoFaceTrackerNodeTest, TheHistoryKeepsTheLastFourValidFacesNewestFirst)
{
    for (int32_t i = 0; i < 6; ++i)
    {
        TrackerFace face = FaceAt(float(i), 0.0f, 0.0f, 0.0f);
        // An invalid fit between them is not remembered.
        Track(face);
        face.m_valid = 0;
        Track(face);
    }
    for (int32_t k = 0; k < VideoFaceTrackerNode::kHistoryLength; ++k)
        EXPECT_EQ(m_node->m_history[k].m_rectangle[0], float(5 - k)) << k;
    // The last fit was invalid, so the current face and HasFace report none even though the
    // history still holds valid faces.
    EXPECT_EQ(m_node->m_currentFace.m_valid, 0);
    EXPECT_FALSE(m_node->HasFace());
}

// With low latency on, SynchroniseDetector still collects the detections, but the current face and
// the outputs stay as they were until Process runs.
TEST_F(VideoFaceTrackerNodeTest, LowLatencyLeavesTheFaceDataToTheProcessing)
{
    m_node->m_lowLatency = 1;
    // Read after SetUp has used the handler, so the check below counts just the collection made by
    // this synchronisation.
    const int32_t collections = m_script.detectionCollections;
    Track(FaceAt(-0.5f, 0.5f, 0.5f, -0.5f));
    EXPECT_EQ(m_script.detectionCollections, collections + 1);
    EXPECT_EQ(m_node->m_faces.GetCount(), 1);
    EXPECT_EQ(m_node->m_currentFace.m_valid, 0);
    EXPECT_EQ(Value(VideoFaceTrackerNode::kFaceFound), 0.0f);
}

// Needs no device, as OrderFaces is called on a plain array without a node.
TEST(VideoFaceTrackerNodeOrderTest, FacesSortByLeftEdgeOrBySizeKeepingTies)
{
    struct Case
    {
        int32_t order;
        std::vector<TrackerFace> faces;
        std::vector<float> lefts;
    };
    // The areas are 1.4 for wide, 0.01 for small and 0.16 for middle, and the left edges are -0.9,
    // 0.3 and -0.2, so sorting by size and sorting by left edge give different orders.
    const TrackerFace wide = FaceAt(-0.9f, 0.5f, 0.5f, -0.5f);
    const TrackerFace small = FaceAt(0.3f, 0.1f, 0.4f, 0.0f);
    const TrackerFace middle = FaceAt(-0.2f, 0.3f, 0.2f, -0.1f);
    // Shares its left edge with middle but has a top edge of 0.9 against 0.3, which is what tells
    // the two apart after sorting.
    TrackerFace sameLeft = FaceAt(-0.2f, 0.9f, 0.9f, -0.9f);
    const Case cases[] = {
        {VideoFaceTrackerNode::kDetectionOrder, {small, wide, middle}, {0.3f, -0.9f, -0.2f}},
        {VideoFaceTrackerNode::kLeftMostFirst, {small, wide, middle}, {-0.9f, -0.2f, 0.3f}},
        {VideoFaceTrackerNode::kSmallestFirst, {wide, middle, small}, {0.3f, -0.2f, -0.9f}},
        // Equal keys keep their order.
        {VideoFaceTrackerNode::kLeftMostFirst, {sameLeft, middle}, {-0.2f, -0.2f}},
        {VideoFaceTrackerNode::kLeftMostFirst, {small}, {0.3f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.order);
        Core::Array<TrackerFace> faces;
        for (const TrackerFace& face : c.faces)
            faces.Add(face);
        VideoFaceTrackerNode::OrderFaces(faces, c.order);
        ASSERT_EQ(faces.GetCount(), int32_t(c.lefts.size()));
        for (int32_t i = 0; i < faces.GetCount(); ++i)
            EXPECT_EQ(faces[i].m_rectangle[0], c.lefts[size_t(i)]) << i;
        // The left edges of the tie case are equal and cannot show a swap, so the top edge has to
        // prove that the first face stayed first.
        if (c.faces.size() == 2)
        {
            EXPECT_EQ(faces[0].m_rectangle[1], 0.9f);
        }
    }
}

using VideoFaceTrackerNodeHandlerTest = FaceHandlerDeviceTest;

TEST_F(VideoFaceTrackerNodeHandlerTest, TrackersShareOneHandlerWhileAnyHoldsIt)
{
    FaceHandlerScript script;
    ScriptedHandlerScope scope(script);
    Core::DLibModel model;
    {
        // Held by pointer so that it can be destroyed while the second node still uses the shared
        // handler.
        auto first = std::make_unique<VideoFaceTrackerNode>();
        VideoFaceTrackerNode second;
        VideoFaceTrackerNode withoutModel;
        first->m_landmarkModel = &model;
        second.m_landmarkModel = &model;
        for (VideoFaceTrackerNode* node : {first.get(), &second, &withoutModel})
            TakeHandler(*node);
        // Three nodes asked but one handler was made and initialised: the second node took the
        // existing one and the node without a model made none.
        EXPECT_EQ(script.made, 1);
        EXPECT_EQ(script.initialised, 1);
        EXPECT_NE(first->m_handler.Get(), nullptr);
        EXPECT_EQ(first->m_handler.Get(), second.m_handler.Get());
        EXPECT_EQ(VideoFaceTrackerNode::SharedHandler(), second.m_handler.Get());
        EXPECT_EQ(withoutModel.m_handler.Get(), nullptr);
        // Destroying the node that made the handler must not end it while another node still holds
        // it.
        first.reset();
        EXPECT_EQ(VideoFaceTrackerNode::SharedHandler(), second.m_handler.Get());
    }
    // The last holder left with the block, so the shared handler is gone and does not outlive its
    // users.
    EXPECT_EQ(VideoFaceTrackerNode::SharedHandler(), nullptr);

    // A handler that fails to initialise is dropped, and the next frame tries
    // again.
    script.failInitialise = true;
    VideoFaceTrackerNode node;
    node.m_landmarkModel = &model;
    TakeHandler(node);
    EXPECT_EQ(node.m_handler.Get(), nullptr);
    EXPECT_EQ(VideoFaceTrackerNode::SharedHandler(), nullptr);
    // The count includes the failed attempt: one from the block above and one here.
    EXPECT_EQ(script.made, 2);
    script.failInitialise = false;
    // A second Process on the same node is enough to recover, so a failed start is not remembered
    // as final.
    TakeHandler(node);
    EXPECT_NE(node.m_handler.Get(), nullptr);
}

// No factory is installed here, so the node makes its own default handler, which accepts images
// and reports nothing.
TEST_F(VideoFaceTrackerNodeHandlerTest, ThePlainHandlerFindsNoFace)
{
    Core::DLibModel model;
    VideoFaceTrackerNode node;
    node.m_landmarkModel = &model;
    TakeHandler(node);
    ASSERT_NE(node.m_handler.Get(), nullptr);
    node.SynchroniseDetector();
    EXPECT_EQ(node.m_faces.GetCount(), 0);
    EXPECT_FALSE(node.HasFace());
    EXPECT_EQ(node.GetOutput(VideoFaceTrackerNode::kEyeSeparation).m_currentValue, 1.0f);
    // One four-byte pixel is enough to back the 1 by 1 images submitted below.
    const uint32_t pixel = 0;
    EXPECT_TRUE(node.m_handler->SubmitDetectionImage(1, 1, 4, &pixel));
    EXPECT_TRUE(node.m_handler->SubmitTrackingImage(1, 1, 4, &pixel, TrackerFace()));
    EXPECT_TRUE(node.m_handler->CollectDetections(true));
    EXPECT_EQ(node.m_handler->m_faces.GetCount(), 0);
}

// The order is fixed: two sizes, four rectangle edges, then eighteen outputs, 24 in total.
TEST(VideoFaceTrackerNodeListTest, EnvelopesListSizesRectanglesThenTheOutputs)
{
    VideoFaceTrackerNode node;
    // Larger than the list, so the returned 24 is the number of envelopes and not the limit of the
    // array.
    Core::Envelope* envelopes[32] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 32), 24);
    const char* names[] = {"Image Width", "Image Height", "Tracking Rect Left", "Tracking Rect Top",
                           "Tracking Rect Right", "Tracking Rect Bottom", "Face Found", "Left Eye Open Amount",
                           "Right Eye Open Amount", "Mouth Open Amount", "Left Eye Position X", "Left Eye Position Y",
                           "Right Eye Position X", "Right Eye Position Y", "Mouth Position X", "Mouth Position Y",
                           "Nose Position X", "Nose Position Y", "Chin Position X", "Chin Position Y",
                           "Eye Centre Position X", "Eye Centre Position Y", "Eye Separation", "Face Rotation Bank"};
    for (int32_t i = 0; i < 24; ++i)
        EXPECT_STREQ(envelopes[i]->m_name, names[i]) << i;
    // Right and bottom start at 1.
    EXPECT_EQ(node.m_trackingRectRight.m_currentValue, 1.0f);
    EXPECT_EQ(node.m_trackingRectBottom.m_currentValue, 1.0f);
    // With room for fewer envelopes the call stops at the limit and returns the number written.
    EXPECT_EQ(node.GetEnvelopes(envelopes, 3), 3);
    EXPECT_TRUE(node.IsAKindOf(2141));
    EXPECT_TRUE(node.IsAKindOf(577));
    EXPECT_EQ(node.m_downsampleSteps, 1);
    EXPECT_EQ(node.m_outputImageMode, 0);
}

// ---- On the software rasteriser ----------------------------------------------------

class VideoFaceTrackerNodeGLTest : public VideoNodeGLTest
{
protected:
    void SetUp() override
    {
        VideoNodeGLTest::SetUp();
        if (!VideoNodeReady())
            return;
        m_node = std::make_unique<VideoFaceTrackerNode>();
        m_node->m_landmarkModel = &m_model;
        // Low latency is the default in this fixture, so the handler receives the frame of the
        // current call. Tests that build their own node have to set it again if they depend on it.
        m_node->m_lowLatency = 1;
    }
    void ReleaseKept() override
    {
        // The node goes first, then the frames it was fed.
        m_node.reset();
        m_frames.clear();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // An opaque RGBA8 frame of one colour, 0xAABBGGRR in memory order.
    D3D11::RenderTarget* Frame(uint32_t rgba, uint32_t width = 8, uint32_t height = 8)
    {
        // Adopting takes over the reference that new starts with, so no extra one is left behind
        // to keep the target alive.
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(width, height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1));
        std::vector<uint32_t> texels(size_t(width) * height, rgba);
        // The row pitch is four bytes per texel times the width; the depth pitch has no meaning
        // for a 2D texture and stays 0.
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), width * 4, 0);
        // The stored reference keeps the returned raw pointer valid until ReleaseKept clears the
        // list.
        m_frames.push_back(target);
        return target.Get();
    }
    // One frame through the node; the output's first texel, or 0 without
    // one (and the output goes back).
    struct TrackerOutput
    {
        bool produced = false;
        std::vector<uint32_t> texels;
    };
    TrackerOutput Run(D3D11::RenderTarget* frame)
    {
        // Must start as null, because a frame without output is recognised by the pointer still
        // being null after Process.
        D3D11::RenderTarget* out = nullptr;
        m_node->Process(m_ctx, out, frame);
        TrackerOutput result;
        if (!out)
            return result;
        result.produced = true;
        const std::vector<uint8_t> bytes = Read(*out->m_texture);
        result.texels.resize(bytes.size() / 4);
        std::memcpy(result.texels.data(), bytes.data(), bytes.size());
        // Given back only after the texels are read, since an unlocked target may be reused by the
        // cache. Without this the output would also be counted by LockedTargets.
        Cache().UnlockRenderTarget(out);
        return result;
    }
    // Counts the cache's targets still in use between frames, which exposes a target the node
    // forgot to give back.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }

    // As in the fixture above, the script comes before the scope so that it is destroyed after it.
    FaceHandlerScript m_script;
    ScriptedHandlerScope m_scope{m_script};
    Core::DLibModel m_model;
    std::unique_ptr<VideoFaceTrackerNode> m_node;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_frames;
};

// With n skips, one frame in n + 1 is worked on, starting with the first: two skips make frames 0,
// 3 and 6 due. A negative count acts like none.
TEST_F(VideoFaceTrackerNodeGLTest, FrameSkipsThinTheWorkOutToEveryFewFrames)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    struct Case
    {
        int32_t skips;
        std::vector<int32_t> due;
    };
    const Case cases[] = {
        {2, {0, 3, 6}},
        {-5, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {1, {0, 2, 4, 6}},
    };
    D3D11::RenderTarget* frame = Frame(0xff0000ffu);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.skips);
        // A new node for each case starts its frame counter at zero, which the expected frame
        // numbers rely on.
        m_node = std::make_unique<VideoFaceTrackerNode>();
        m_node->m_landmarkModel = &m_model;
        m_node->m_frameSkips = c.skips;
        std::vector<int32_t> due;
        for (int32_t i = 0; i < 8; ++i)
        {
            const int32_t before = m_node->m_readBackCounter;
            (void)Run(frame);
            // The read-back counter moves just on due frames, so a change across one Run marks
            // that frame as due.
            if (m_node->m_readBackCounter != before)
                due.push_back(i);
        }
        EXPECT_EQ(due, c.due);
        // Skipped frames are counted as well, otherwise the cadence would stall after the first
        // skipped one.
        EXPECT_EQ(m_node->m_frameCounter, 8);
    }
}

// Each step halves both sides: 1280 by 720 becomes 320 by 180 after two steps and stays as it is
// with none.
TEST_F(VideoFaceTrackerNodeGLTest, DownsampleStepsHalveTheDetectionImage)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    struct Case
    {
        int32_t steps;
        uint32_t width;
        uint32_t height;
    };
    D3D11::RenderTarget* frame = Frame(0xff00ff00u, 1280, 720);
    // The steps go 2, 0, 1 on one node, so the detection image has to grow and shrink between
    // frames.
    for (const Case c : {Case{2, 320, 180}, Case{0, 1280, 720}, Case{1, 640, 360}})
    {
        SCOPED_TRACE(c.steps);
        m_node->m_downsampleSteps = c.steps;
        (void)Run(frame);
        EXPECT_EQ(m_script.detectionWidth, c.width);
        EXPECT_EQ(m_script.detectionHeight, c.height);
    }
    EXPECT_EQ(m_script.detectionSubmissions, 3);
    // Without faces nothing is tracked.
    EXPECT_EQ(m_script.trackingSubmissions, 0);
    // Changing the detection size three times leaves just two targets locked, so none of the
    // differently sized images is still held.
    EXPECT_EQ(LockedTargets(), 2);
}

// The first two frames give no output; frame 2 then returns the colour of frame 0, frame 3 that of
// frame 1. The delay is the same with low latency on and off.
TEST_F(VideoFaceTrackerNodeGLTest, TheOutputIsTheInputOfTwoDueFramesEarlier)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    const uint32_t colours[] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xff808080u, 0xff102030u};
    for (const int32_t lowLatency : {1, 0})
    {
        SCOPED_TRACE(lowLatency);
        m_node = std::make_unique<VideoFaceTrackerNode>();
        m_node->m_landmarkModel = &m_model;
        m_node->m_lowLatency = lowLatency;
        for (int32_t i = 0; i < 5; ++i)
        {
            SCOPED_TRACE(i);
            const TrackerOutput out = Run(Frame(colours[i]));
            ASSERT_EQ(out.produced, i >= 2);
            if (out.produced)
            {
                // The default frame is 8 by 8, so 64 texels prove the output kept the input's
                // size.
                ASSERT_EQ(out.texels.size(), 64u);
                for (const uint32_t texel : out.texels)
                    ASSERT_EQ(texel, colours[i - 2]);
            }
        }
        // Only the two delayed copies stay locked between frames.
        EXPECT_EQ(LockedTargets(), 2);
    }
    // Without a handler the input passes through and nothing is kept.
    m_node = std::make_unique<VideoFaceTrackerNode>();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_FALSE(Run(Frame(colours[i])).produced);
    EXPECT_EQ(LockedTargets(), 0);
}

// The two mask modes give zero in all four channels. The alpha mask mode keeps the colour and
// clears just the alpha, turning 0xff336699 into 0x00336699.
TEST_F(VideoFaceTrackerNodeGLTest, FaceMaskModesWithoutAFaceGiveATransparentImage)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        uint32_t expected;
    };
    const uint32_t colour = 0xff336699u;
    for (const Case c : {Case{VideoFaceTrackerNode::kFaceMask, 0u}, Case{VideoFaceTrackerNode::kFaceMaskAndRGB, 0u},
                         Case{VideoFaceTrackerNode::kOriginalImageWithAlphaMask, colour & 0x00ffffffu},
                         Case{VideoFaceTrackerNode::kOriginalImage, colour}})
    {
        SCOPED_TRACE(c.mode);
        m_node = std::make_unique<VideoFaceTrackerNode>();
        m_node->m_landmarkModel = &m_model;
        m_node->m_outputImageMode = c.mode;
        // Rectangles are switched on to show that none is drawn without a face; the original image
        // has to come back untouched.
        m_node->m_showBoundingBoxes = 1;
        TrackerOutput out;
        // Three frames are needed because the first output appears on the third.
        for (int32_t i = 0; i < 3; ++i)
            out = Run(Frame(colour));
        ASSERT_TRUE(out.produced);
        for (const uint32_t texel : out.texels)
            ASSERT_EQ(texel, c.expected);
    }
}

// With a face the mask covers the face mesh in white (mode 1), and the
// rectangles are drawn over the image (mode 0).
TEST_F(VideoFaceTrackerNodeGLTest, AFoundFaceDrawsItsMaskAndRectangles)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    TrackerFace face = FaceAt(-0.5f, 0.5f, 0.5f, -0.5f);
    // Spreads the 68 landmarks over a grid of nine columns and eight rows from -1 to 1 on both
    // axes: landmark 0 lands at (-1, -1) and landmark 67, in column 4 of row 7, at (0, 1). A mesh
    // with its points in one place would cover no texels.
    for (int32_t i = 0; i < TrackerFace::kLandmarkCount; ++i)
        face.m_landmarks[i] = Core::Vector2(float(i % 9) / 4.0f - 1.0f, float(i / 9) / 3.5f - 1.0f);
    m_script.detected = {face};
    m_script.tracked = face;
    const uint32_t colour = 0xff204060u;
    struct Case
    {
        int32_t mode;
        int32_t boxes;
    };
    for (const Case c : {Case{VideoFaceTrackerNode::kFaceMask, 0}, Case{VideoFaceTrackerNode::kOriginalImage, 1}})
    {
        SCOPED_TRACE(c.mode);
        m_node = std::make_unique<VideoFaceTrackerNode>();
        m_node->m_landmarkModel = &m_model;
        m_node->m_lowLatency = 1;
        m_node->m_outputImageMode = c.mode;
        m_node->m_showBoundingBoxes = c.boxes;
        TrackerOutput out;
        for (int32_t i = 0; i < 3; ++i)
        {
            out = Run(Frame(colour, 16, 16));
            // The handler is taken in the first Run, so faces can be collected just from here on;
            // the later frames then have one to draw.
            m_node->SynchroniseDetector();
        }
        ASSERT_TRUE(out.produced);
        EXPECT_TRUE(m_node->HasFace());
        int32_t changed = 0;
        // A mask is compared with an empty image and the rectangles with the plain input colour,
        // so the count is of drawn texels in both modes.
        for (const uint32_t texel : out.texels)
            changed += texel != (c.mode == VideoFaceTrackerNode::kFaceMask ? 0u : colour);
        EXPECT_GT(changed, 0);
        // Drawing has to leave some texels alone; a mask or rectangle filling the whole image
        // would be wrong as well.
        EXPECT_LT(changed, int32_t(out.texels.size()));
    }
}

TEST_F(VideoFaceTrackerNodeGLTest, TheLeftMostFaceIsTrackedOnTheFullFrame)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    // The left-most face stands second, so tracking the first detection would be noticed.
    m_script.detected = {FaceAt(0.5f, 0.5f, 0.9f, 0.1f), FaceAt(-0.3f, 0.2f, 0.0f, -0.1f),
                         FaceAt(0.1f, 0.9f, 0.8f, -0.9f)};
    m_node->m_faceOrder = VideoFaceTrackerNode::kLeftMostFirst;
    m_node->m_downsampleSteps = 1;
    // The first Process takes the handler, the synchronisation the faces.
    (void)Run(Frame(0xff0000ffu, 16, 8));
    m_node->SynchroniseDetector();
    ASSERT_EQ(m_node->m_faces.GetCount(), 3);
    (void)Run(Frame(0xff123456u, 16, 8));
    // The first Run had no faces yet and submitted nothing, so the count of one belongs to the
    // second.
    EXPECT_EQ(m_script.trackingSubmissions, 1);
    EXPECT_EQ(m_script.trackingFace.m_rectangle[0], -0.3f);
    // The full width of 16, although one downsample step is set: tracking does not use the halved
    // detection image, which would be 8 wide.
    EXPECT_EQ(m_script.trackingWidth, 16u);
    EXPECT_EQ(m_script.trackingFirstPixel, 0xff123456u);
    // The list itself has been reordered to -0.3, 0.1, 0.5; in detection order, index 1 would be
    // the face at -0.3.
    EXPECT_EQ(m_node->m_faces[1].m_rectangle[0], 0.1f);
    EXPECT_EQ(m_node->m_submittedFace.m_rectangle[0], -0.3f);

    // Low latency off: the frames read back are last frame's.
    m_node->m_lowLatency = 0;
    (void)Run(Frame(0xff654321u, 16, 8));
    EXPECT_EQ(m_script.trackingFirstPixel, 0xff123456u);
    (void)Run(Frame(0xff000001u, 16, 8));
    // The delay is exactly one frame: this call submits the colour of the Run before it and not
    // its own.
    EXPECT_EQ(m_script.trackingFirstPixel, 0xff654321u);
}

TEST_F(VideoFaceTrackerNodeGLTest, FittedLandmarksReachTheBufferAsPoints)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    TrackerFace face = FaceAt(-0.5f, 0.5f, 0.5f, -0.5f);
    // Every landmark gets its own position, so a swapped index or axis shows up in the comparison.
    for (int32_t i = 0; i < TrackerFace::kLandmarkCount; ++i)
        face.m_landmarks[i] = Core::Vector2(float(i) / 68.0f, -float(i) / 100.0f);
    m_script.tracked = face;
    m_script.detected = {face};
    // With low latency off the synchronisation handles the fit itself, so no further Process is
    // needed to fill the buffer.
    m_node->m_lowLatency = 0;
    (void)Run(nullptr);
    EXPECT_EQ(m_node->m_landmarkBuffer.Get(), nullptr);
    m_node->SynchroniseDetector();
    ASSERT_NE(m_node->m_landmarkBuffer.Get(), nullptr);
    D3D11::StructuredBuffer& buffer = *m_node->m_landmarkBuffer;
    EXPECT_EQ(buffer.m_elementCount, 68u);
    // Four floats of four bytes, the x, y, 0, 1 checked below.
    EXPECT_EQ(buffer.m_elementSize, 16u);

    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(staging->CreateStaging(68, 16));
    // The copy goes through a staging buffer because the CPU can map that one for reading;
    // CopyResource needs both buffers to have the same size, here 68 times 16 bytes.
    D3D11::GpuContext()->CopyResource(staging->m_buffer.Get(), buffer.m_buffer.Get());
    const auto* points = static_cast<const float*>(staging->LockRead(true));
    ASSERT_NE(points, nullptr);
    for (int32_t i = 0; i < TrackerFace::kLandmarkCount; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[4 * i], face.m_landmarks[i].x);
        EXPECT_EQ(points[4 * i + 1], face.m_landmarks[i].y);
        EXPECT_EQ(points[4 * i + 2], 0.0f);
        EXPECT_EQ(points[4 * i + 3], 1.0f);
    }
    staging->Unlock();
    // The face geometry took the landmarks too.
    EXPECT_EQ(m_node->m_faceGeometry.GetLandmarks()[67].x, face.m_landmarks[67].x);
}

// A section is timed just when its work is done, so the run counts also tell how many frames were
// due.
TEST_F(VideoFaceTrackerNodeGLTest, DueFramesAndSynchronisationsAreTimed)
{
    if (!VideoNodeReady())
        GTEST_SKIP();
    D3D11::RenderTarget* frame = Frame(0xff0000ffu);
    struct Case
    {
        int32_t skips;
        int32_t tracked;
    };
    // Two node frames in each profiled frame: both due without skips, one
    // of them with one skip.
    for (const Case c : {Case{0, 2}, Case{1, 1}})
    {
        SCOPED_TRACE(c.skips);
        m_node = std::make_unique<VideoFaceTrackerNode>();
        m_node->m_landmarkModel = &m_model;
        m_node->m_frameSkips = c.skips;
        (void)Run(frame);
        // The Run before this already took the handler and used up frame 0. With one skip, any two
        // frames in a row then contain exactly one that is due.
        const std::map<std::string, int32_t> runs = Profiled::SectionRuns(*m_renderDevice, [&] {
            m_node->SynchroniseDetector();
            (void)Run(frame);
            (void)Run(frame);
        });
        EXPECT_EQ(Profiled::RunsOf(runs, "FaceTrackingSyncDetector"), 1);
        EXPECT_EQ(Profiled::RunsOf(runs, "FaceTracker"), c.tracked);
    }
    // Without a handler neither runs.
    m_node = std::make_unique<VideoFaceTrackerNode>();
    const std::map<std::string, int32_t> runs = Profiled::SectionRuns(*m_renderDevice, [&] {
        m_node->SynchroniseDetector();
        (void)Run(frame);
    });
    EXPECT_EQ(Profiled::RunsOf(runs, "FaceTrackingSyncDetector"), 0);
    EXPECT_EQ(Profiled::RunsOf(runs, "FaceTracker"), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
