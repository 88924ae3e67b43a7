#include "Scenegraph/Mocap/MocapSensorNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/System/MocapSensorSource.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/TempFolder.h"

// The sensor node turns only with its sensor: without a source (as in the
// player) its transform is its own position and scale, whatever its
// rotation envelopes hold; the source records its initial pose and frames.

namespace Halvenmark::Scenegraph {
namespace {

using Testing::kLongTime;

// Its own namespace keeps these names apart from the files batched with it.
namespace MocapSensorTests {

void ExpectMatrixNear(const Core::Matrix& actual, const Core::Matrix& expected)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << r << "," << c;
}

bool SameMatrix(const Core::Matrix& a, const Core::Matrix& b)
{
    return std::memcmp(&a, &b, sizeof(Core::Matrix)) == 0;
}

// Scaling then translation: the matrix a rotation-free sensor node must
// show.
Core::Matrix ScaleThenMove(float sx, float sy, float sz, float px, float py, float pz)
{
    Core::Matrix m;
    m.SetScaling(sx, sy, sz);
    m.m[3][0] = px;
    m.m[3][1] = py;
    m.m[3][2] = pz;
    return m;
}

struct SensorNodeFixture
{
    MocapSensorNode node;
    RenderContext ctx;

    SensorNodeFixture() { node.SetEndTime(kLongTime); }

    // One evaluation as the render walk makes it (envelopes, then the
    // world transform), then the frame's hierarchy update.
    const Core::Matrix& Evaluate(BaseNode* parent = nullptr)
    {
        node.Evaluate(parent, ctx);
        node.UpdateHierarchy(parent, ctx, nullptr);
        return node.m_worldMatrix;
    }
};

TEST(MocapSensorNodeTest, RotationEnvelopesHaveNoEffectWhilePositionAndScaleDo)
{
    struct Case
    {
        const char* name;
        Node::TransformEnvelope envelope;
        float value;
        Core::Matrix expected;
    };
    const Case cases[] = {
        {"Rotation Heading", Node::RotationHeading, 1.2f, ScaleThenMove(1, 1, 1, 0, 0, 0)},
        {"Rotation Pitch", Node::RotationPitch, -0.7f, ScaleThenMove(1, 1, 1, 0, 0, 0)},
        {"Rotation Bank", Node::RotationBank, 2.5f, ScaleThenMove(1, 1, 1, 0, 0, 0)},
        {"Position X", Node::PositionX, 3.0f, ScaleThenMove(1, 1, 1, 3, 0, 0)},
        {"Position Z", Node::PositionZ, -2.0f, ScaleThenMove(1, 1, 1, 0, 0, -2)},
        {"Scale Y", Node::ScaleY, 4.0f, ScaleThenMove(1, 4, 1, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SensorNodeFixture f;
        f.node.m_transform[c.envelope].m_value = c.value;
        ExpectMatrixNear(f.Evaluate(), c.expected);
        ExpectMatrixNear(f.node.m_localTransform, c.expected);
        EXPECT_TRUE(SameMatrix(f.node.m_prevWorldMatrix, f.node.m_worldMatrix));
    }
}

TEST(MocapSensorNodeTest, EverySensorIdGivesTheSameTransform)
{
    SensorNodeFixture reference;
    reference.node.m_transform[Node::PositionY].m_value = 1.5f;
    reference.node.m_transform[Node::ScaleX].m_value = 2.0f;
    reference.node.m_transform[Node::RotationHeading].m_value = 0.9f;
    const Core::Matrix expected = reference.Evaluate();
    for (const int32_t id : {1, 15, 16, -1, 100000})
    {
        SCOPED_TRACE(id);
        SensorNodeFixture f;
        f.node.m_sensorId = id;
        f.node.m_transform[Node::PositionY].m_value = 1.5f;
        f.node.m_transform[Node::ScaleX].m_value = 2.0f;
        f.node.m_transform[Node::RotationHeading].m_value = 0.9f;
        EXPECT_TRUE(SameMatrix(f.Evaluate(), expected));
    }
}

TEST(MocapSensorNodeTest, WithAParentItFollowsTheParentsWholeWorldTransform)
{
    Node parent;
    parent.m_worldMatrix.SetRotationZ(0.5f);
    parent.m_worldMatrix.m[3][0] = 10.0f;
    parent.m_worldMatrix.m[3][1] = -3.0f;
    parent.m_worldMatrix.m[0][0] *= 2.0f;

    SensorNodeFixture f;
    f.node.m_transform[Node::PositionX].m_value = 1.0f;
    f.node.m_transform[Node::ScaleZ].m_value = 3.0f;
    f.node.m_transform[Node::RotationBank].m_value = 1.0f;
    // Partial inheritance is the plain node's rule; this node takes the
    // parent's matrix whole.
    f.node.m_inheritMask = 0;
    const Core::Matrix local = ScaleThenMove(1, 1, 3, 1, 0, 0);
    ExpectMatrixNear(f.Evaluate(&parent), local * parent.m_worldMatrix);

    // The frame's update without a parent puts it back on its own.
    f.node.Update(f.ctx, nullptr);
    ExpectMatrixNear(f.node.m_worldMatrix, local);
}

TEST(MocapSensorNodeTest, ListsItsFilterEnvelopesAfterTheTransform)
{
    MocapSensorNode node;
    Core::Envelope* listed[64] = {};
    const int32_t count = node.GetEnvelopes(listed, 64);
    Node plain;
    Core::Envelope* plainListed[64] = {};
    const int32_t plainCount = plain.GetEnvelopes(plainListed, 64);
    ASSERT_EQ(count, plainCount + 3);
    EXPECT_EQ(listed[plainCount], &node.m_predictAmount);
    EXPECT_EQ(listed[plainCount + 1], &node.m_smoothing);
    EXPECT_EQ(listed[plainCount + 2], &node.m_maxStepDistance);
    EXPECT_STREQ(node.m_predictAmount.m_name, "Predict Amount");
    EXPECT_FLOAT_EQ(node.m_predictAmount.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(node.m_smoothing.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(node.m_maxStepDistance.GetValue(), 1.0f);
    EXPECT_EQ(node.GetNodeTypeId(), Node::m_nodeTypeId);
}

// The recording as 32-bit words.
std::vector<uint32_t> Words(const std::string& bytes)
{
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The recording of a header and then `blocks` blocks of 16 identity
// quaternions.
std::vector<uint32_t> IdentityRecording(int blocks)
{
    std::vector<uint32_t> words = {1, 16, 0, 0};
    for (int i = 0; i < blocks * 16; ++i)
        words.insert(words.end(), {FloatBits(0.0f), FloatBits(0.0f), FloatBits(0.0f), FloatBits(1.0f)});
    return words;
}

TEST(MocapSensorSourceTest, TheProcessHasASourceExactlyWhileOneLives)
{
    EXPECT_EQ(Core::MocapSensorSource::GetInstance(), nullptr);
    {
        Core::MocapSensorSource source;
        EXPECT_EQ(Core::MocapSensorSource::GetInstance(), &source);
        Core::Quaternion q(0.5f, 0.5f, 0.5f, 0.5f);
        EXPECT_FALSE(source.GetSensorOrientation(3, q));
        EXPECT_EQ(q, Core::Quaternion(0, 0, 0, 1));

        // A source that answers nothing leaves the node's orientation.
        SensorNodeFixture f;
        f.node.m_orientation = Core::Quaternion(0, 0, 0, 1);
        f.node.m_transform[Node::PositionX].m_value = 2.0f;
        ExpectMatrixNear(f.Evaluate(), ScaleThenMove(1, 1, 1, 2, 0, 0));
        EXPECT_EQ(f.node.m_orientation, Core::Quaternion(0, 0, 0, 1));
    }
    EXPECT_EQ(Core::MocapSensorSource::GetInstance(), nullptr);
}

TEST(MocapSensorSourceTest, ARecordingStartsWithItsHeaderAndTheInitialPoseAndAppendsFrames)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string path = folder / "sensors.rec";
    Core::MocapSensorSource source;

    // Inactive: nothing is recorded, and that is no failure.
    EXPECT_TRUE(source.StartRecording(path));
    EXPECT_FALSE(source.IsRecording());
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(source.Activate(7));
    EXPECT_FALSE(source.Activate(8));
    source.SetInitialPose();
    ASSERT_TRUE(source.StartRecording(path));
    EXPECT_TRUE(source.IsRecording());
    source.WriteFrame();
    source.WriteFrame();
    EXPECT_TRUE(source.StopRecording());
    EXPECT_FALSE(source.IsRecording());
    EXPECT_EQ(Words(TestSupport::TempFolder::Read(path)), IdentityRecording(3));

    // A new recording replaces the file; starting again stops the running
    // one first.
    ASSERT_TRUE(source.StartRecording(path));
    ASSERT_TRUE(source.StartRecording(path));
    source.WriteFrame();
    source.StopRecording();
    EXPECT_EQ(Words(TestSupport::TempFolder::Read(path)), IdentityRecording(2));

    // Frames outside a recording go nowhere.
    source.WriteFrame();
    EXPECT_EQ(Words(TestSupport::TempFolder::Read(path)), IdentityRecording(2));
}

TEST(MocapSensorSourceTest, AFileThatCannotBeCreatedFailsTheStart)
{
    TestSupport::TempFolder folder;
    Core::MocapSensorSource source;
    ASSERT_TRUE(source.Activate(0));
    EXPECT_FALSE(source.StartRecording(folder / "missing/folder/sensors.rec"));
    EXPECT_FALSE(source.IsRecording());
    source.WriteFrame();
}

} // namespace MocapSensorTests
} // namespace
} // namespace Halvenmark::Scenegraph
