/*
 * Exercises SkyboxNode's per-frame decisions with made-up texture addresses and no rendering.
 * DecideFrame is given the image, an input-updated flag and a source cube, compares them and the
 * node's settings with what earlier calls recorded, and reports whether the cube must be rebuilt.
 * Because that record carries over, the order of calls within a test matters. IsInputUpdated is
 * tested separately for the flag and cube it derives from linked nodes. The remaining tests pin
 * down the node's type, inputs, envelopes, job orders and defaults.
 */
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Core/System/BaseNode.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

// Change detection compares texture addresses only, never reads them.
D3D11::Texture* FakeTexture(int index)
{
    // Static, so an index gives the same address on each call and different indices give different
    // ones. The index must be 0 to 3.
    static char storage[4];
    return reinterpret_cast<D3D11::Texture*>(&storage[index]);
}

D3D11::TextureArray* FakeCube(int index)
{
    static char storage[4];
    return reinterpret_cast<D3D11::TextureArray*>(&storage[index]);
}

// A node that lends a cube as an environment map does.
class FakeEnvironmentMap : public Scenegraph::Node, public EnvironmentMapSource
{
public:
    D3D11::TextureArray* GetEnvironmentCubemap() const override { return m_cube; }
    D3D11::TextureArray* m_cube = nullptr;
};

void Set(Scenegraph::Envelope& envelope, float value)
{
    // Both values are written because no evaluation step runs between a change and the next
    // DecideFrame.
    envelope.m_value = value;
    envelope.m_currentValue = value;
}

TEST(SkyboxNodeTest, TypeInputsEnvelopesAndJobs)
{
    SkyboxNode skybox;
    EXPECT_TRUE(skybox.IsAKindOf(631));
    EXPECT_TRUE(skybox.IsAKindOf(Scenegraph::Node::m_nodeTypeId));
    EXPECT_EQ(skybox.GetNodeTypeId() % 631, 0u);

    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = skybox.GetInputs(inputs, 16);
    Scenegraph::Node plain;
    Core::NodeInput* plainInputs[16] = {};
    // Measured against a plain node, so inputs added to the base class do not break the count.
    EXPECT_EQ(inputCount, plain.GetInputs(plainInputs, 16) + 1);
    EXPECT_STREQ(inputs[0]->GetName(), "Skybox Image");
    // The id is three times the prime, not the prime itself, so a plain equality check on ids
    // would fail here.
    EXPECT_TRUE(inputs[0]->AllowsNodeType(SkyboxNode::kEnvironmentMapPrime * 3));

    Core::Envelope* envelopes[64] = {};
    const int32_t count = skybox.GetEnvelopes(envelopes, 64);
    Core::Envelope* plainEnvelopes[64] = {};
    const int32_t base = plain.GetEnvelopes(plainEnvelopes, 64);
    // Stops the test on a mismatch, since the loop below dereferences seven entries starting at
    // base, after the inherited envelopes.
    ASSERT_EQ(count, base + 7);
    struct Expected
    {
        const char* name;
        float value;
    };
    const Expected expected[] = {{"Brightness", 1.0f},  {"Dual Paraboloid Brightness", 1.0f},
                                 {"Size", 500.0f},      {"Blur Amount", 0.0f},
                                 {"Dual Paraboloid Blur Amount", 0.0f}, {"Source Scale X", 1.0f},
                                 {"Source Scale Y", 1.0f}};
    for (int i = 0; i < 7; ++i)
    {
        auto* envelope = static_cast<Scenegraph::Envelope*>(envelopes[base + i]);
        EXPECT_STREQ(envelope->m_name, expected[i].name);
        EXPECT_FLOAT_EQ(envelope->m_currentValue, expected[i].value) << expected[i].name;
    }

    EXPECT_EQ(skybox.GetCubeMapJob()->GetOrder(), 5000);
    EXPECT_EQ(skybox.GetEnvironmentJob()->GetOrder(), 24500);
    EXPECT_EQ(skybox.GetCubeMapJob()->m_node, &skybox);
    EXPECT_EQ(skybox.m_imageSourceMapping, SkyboxNode::Spherical);
    EXPECT_EQ(skybox.m_skyboxResolution, 1024);
    // Dynamic is on by default, so tests that expect a cube to be kept must switch it off first.
    EXPECT_TRUE(skybox.m_dynamic);
    EXPECT_TRUE(skybox.m_renderSkybox);
    EXPECT_FALSE(skybox.m_applyAsEnvironmentMap);
    EXPECT_FALSE(skybox.m_stereoscopic);
}

// One still image, dynamic off: after the first frame only a change that
// the cube is made of rebuilds it, and only once.
TEST(SkyboxNodeTest, ChangeTestsDecideTheRebuild)
{
    struct Case
    {
        const char* what;
        std::function<void(SkyboxNode&)> change;
        bool rebuilds;
    };
    // The small steps bracket a tolerance of 0.001 around the defaults: blur goes from 0 to 0.0011
    // or 0.0009, brightness from 1 to 1.0011 or 1.0009. Skybox brightness and size change by far
    // more yet must not rebuild, because they affect how the box is drawn and not what the cube
    // holds.
    const std::vector<Case> cases = {
        {"nothing", [](SkyboxNode&) {}, false},
        {"resolution", [](SkyboxNode& s) { s.m_skyboxResolution = 512; }, true},
        {"mapping", [](SkyboxNode& s) { s.m_imageSourceMapping = SkyboxNode::Equirectangular; }, true},
        {"blur +0.0011", [](SkyboxNode& s) { Set(s.m_blurAmount, 0.0011f); }, true},
        {"blur +0.0009", [](SkyboxNode& s) { Set(s.m_blurAmount, 0.0009f); }, false},
        {"dual-paraboloid blur +0.0011", [](SkyboxNode& s) { Set(s.m_dualParaboloidBlurAmount, 0.0011f); }, true},
        {"dual-paraboloid blur +0.0009", [](SkyboxNode& s) { Set(s.m_dualParaboloidBlurAmount, 0.0009f); }, false},
        {"dual-paraboloid brightness +0.0011",
         [](SkyboxNode& s) { Set(s.m_dualParaboloidBrightness, 1.0011f); }, true},
        {"dual-paraboloid brightness +0.0009",
         [](SkyboxNode& s) { Set(s.m_dualParaboloidBrightness, 1.0009f); }, false},
        {"skybox brightness", [](SkyboxNode& s) { Set(s.m_brightness, 3.0f); }, false},
        {"size", [](SkyboxNode& s) { Set(s.m_size, 20.0f); }, false},
    };
    for (const Case& c : cases)
    {
        // A new node for each case keeps one case's change out of the next.
        SkyboxNode skybox;
        skybox.m_dynamic = false;
        EXPECT_TRUE(skybox.DecideFrame(FakeTexture(0), false, nullptr).rebuild) << c.what;
        // Without this quiet frame, a rebuild after the change could not be put down to the
        // change.
        EXPECT_FALSE(skybox.DecideFrame(FakeTexture(0), false, nullptr).rebuild) << c.what;
        c.change(skybox);
        EXPECT_EQ(skybox.DecideFrame(FakeTexture(0), false, nullptr).rebuild, c.rebuilds) << c.what;
        // The changed value must have been recorded by the rebuild; otherwise the node would
        // rebuild on each later frame.
        EXPECT_FALSE(skybox.DecideFrame(FakeTexture(0), false, nullptr).rebuild) << c.what;
    }
}

TEST(SkyboxNodeTest, SourcesThatRebuild)
{
    SkyboxNode skybox;
    skybox.m_dynamic = false;
    // Uses up the first-frame rebuild, so the next one can come only from the new image.
    skybox.DecideFrame(FakeTexture(0), false, nullptr);
    EXPECT_TRUE(skybox.DecideFrame(FakeTexture(1), false, nullptr).rebuild) << "a new image";
    EXPECT_TRUE(skybox.DecideFrame(FakeTexture(1), true, nullptr).rebuild) << "an updated input";
    EXPECT_TRUE(skybox.DecideFrame(FakeTexture(1), false, FakeCube(2)).rebuild) << "a new source cube";
    // Repeating the call shows that the cube is now remembered and that the earlier updated flag
    // did not stick.
    EXPECT_FALSE(skybox.DecideFrame(FakeTexture(1), false, FakeCube(2)).rebuild);
    skybox.m_dynamic = true;
    for (int frame = 0; frame < 3; ++frame)
    {
        const SkyboxNode::FrameDecision decision = skybox.DecideFrame(FakeTexture(1), false, FakeCube(2));
        EXPECT_TRUE(decision.rebuild);
        EXPECT_TRUE(decision.due);
    }
    // A reset forgets the image, so the next frame rebuilds.
    skybox.m_dynamic = false;
    // Records this image and cube with dynamic off, so the rebuild after ResetState is due to the
    // reset alone.
    skybox.DecideFrame(FakeTexture(1), false, FakeCube(2));
    skybox.ResetState();
    EXPECT_TRUE(skybox.DecideFrame(FakeTexture(1), false, FakeCube(2)).rebuild);
}

TEST(SkyboxNodeTest, LinkedNodesThatAskForANewCube)
{
    SkyboxNode skybox;
    D3D11::TextureArray* cube = nullptr;
    EXPECT_FALSE(skybox.IsInputUpdated(cube)) << "no link";

    Scenegraph::Node other;
    other.SetActiveFlag(true);
    skybox.m_skyboxImage.AddNode(&other);
    // Asked repeatedly because a node that reported the link once and then treated it as unchanged
    // would pass a single call.
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_TRUE(skybox.IsInputUpdated(cube)) << "an unrecognised node, every frame";
        EXPECT_EQ(cube, nullptr);
    }
    skybox.m_skyboxImage.ClearNodes();

    FakeEnvironmentMap environment;
    environment.SetActiveFlag(true);
    environment.m_cube = FakeCube(3);
    skybox.m_skyboxImage.AddNode(&environment);
    EXPECT_TRUE(skybox.IsInputUpdated(cube));
    EXPECT_EQ(cube, FakeCube(3)) << "an environment map lends its cube";
    environment.SetActiveFlag(false);
    // The variable still holds the cube from the previous call, so the null below proves that the
    // call clears it.
    EXPECT_TRUE(skybox.IsInputUpdated(cube));
    EXPECT_EQ(cube, nullptr) << "an inactive one does not";
    // Locals are destroyed in reverse order, so the environment goes before the skybox and is
    // unlinked first.
    skybox.m_skyboxImage.ClearNodes();
}

TEST(SkyboxNodeTest, SourceTextureChangesOnlyOnADifferentTexture)
{
    SkyboxNode skybox;
    skybox.SetSourceTexture(FakeTexture(0));
    EXPECT_EQ(skybox.GetSourceTexture(), FakeTexture(0));
    skybox.SetSourceTexture(FakeTexture(0));
    EXPECT_EQ(skybox.GetSourceTexture(), FakeTexture(0));
    // Null is a valid source and replaces the previous one, which also leaves the node without a
    // made-up address when it is destroyed.
    skybox.SetSourceTexture(nullptr);
    EXPECT_EQ(skybox.GetSourceTexture(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
