#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Meshing/DistanceProbeSupport.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingDisplacementOperatorNodes.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingPyroclasticNode.h"
#include "Fwd/Meshing/MeshingTextureMapNode.h"
#include "Fwd/Meshing/MeshingVoronoiNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Scenegraph/Graph/Node.h"

// The displacement, texture-map and Voronoi blocks compiled by the generator
// and evaluated on the software device: over a unit sphere, the running
// distance and colour they leave behind.

namespace Halvenmark::Fwd {
namespace DisplacementCodeGLTesting {

constexpr int32_t kDisplacementLongTime = std::numeric_limits<int32_t>::max();

template <typename T>
struct LiveNode : T
{
    LiveNode() { this->m_endTime = kDisplacementLongTime; }
};

void SetEnvelopeNow(Scenegraph::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.Update(0.0f);
}

// Keeps a test's own node under the graph root for as long as the node
// lives.
struct AttachedToRoot
{
    AttachedToRoot(Scenegraph::Node& root, Scenegraph::BaseNode& node) : m_root(root), m_node(node)
    {
        m_root.AddChild(&m_node);
    }
    ~AttachedToRoot() { m_root.RemoveChild(&m_node); }
    Scenegraph::Node& m_root;
    Scenegraph::BaseNode& m_node;
};

class DisplacementCodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        ASSERT_TRUE(m_probe.Create());
        m_sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
        m_sphere.m_affectColour = 1;
        const float colour[4] = {0.8f, 0.6f, 0.4f, 1.0f};
        std::memcpy(m_sphere.m_materialColour, colour, sizeof(colour));
        m_root.AddChild(&m_sphere);
    }
    void TearDown() override
    {
        if (m_root.IsChild(&m_sphere))
            m_root.RemoveChild(&m_sphere);
        m_probe.Release();
        D3D11GLTest::TearDown();
    }

    // The graph's distance and colour at points along +x; each is the unit
    // sphere's distance plus one.
    std::vector<Fwd::Test::DistanceSample> Samples(const std::vector<float>& xs)
    {
        GeneratedProceduralShader generated;
        std::string error;
        std::vector<Fwd::Test::DistanceSample> samples;
        EXPECT_TRUE(m_probe.Prepare(generated, m_root, m_ctx, &error)) << error;
        for (float x : xs)
            samples.push_back(m_probe.At(generated, m_ctx, Core::Vector3(x, 0.0f, 0.0f)));
        return samples;
    }

    RenderContext m_ctx;
    Fwd::Test::DistanceProbe m_probe;
    Scenegraph::Node m_root;
    LiveNode<MeshingPrimitiveNode> m_sphere;
};

// Scale 1 folds the distance into shells 0.5 thick, 1 apart: an incoming
// 0.75 lies 0.25 inside the next shell, 0.25 is 0.25 outside; "Inner Only"
// keeps the outside as it was.
TEST_F(DisplacementCodeGLTest, OnionFoldsTheSpheresDistanceIntoShells)
{
    if (NoDevice())
        GTEST_SKIP();
    LiveNode<MeshingOnionNode> onion;
    SetEnvelopeNow(onion.m_scale, 1.0f);
    AttachedToRoot attached(m_root, onion);
    struct Case
    {
        int32_t mode;
        float at175, at125, inside;
    };
    // Inside, 0.5 from the surface, lies on a shell wall.
    const Case cases[] = {
        {MeshingOnionNode::kInnerAndOuter, -0.25f, 0.25f, 0.0f},
        {MeshingOnionNode::kInnerOnly, 0.75f, 0.25f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        onion.m_mode = c.mode;
        const auto samples = Samples({1.75f, 1.25f, 0.5f});
        ASSERT_EQ(samples.size(), 3u);
        EXPECT_NEAR(samples[0].distance, c.at175, 1e-5f);
        EXPECT_NEAR(samples[1].distance, c.at125, 1e-5f);
        EXPECT_NEAR(samples[2].distance, c.inside, 1e-5f);
    }
}

// With no amplitude the displacements leave the distance alone; with both
// colours at half grey the closest colour is halved wherever the block runs
// (near the surface), whatever the noise, and kept beyond the band.
TEST_F(DisplacementCodeGLTest, DisplacementsWithoutAmplitudeKeepTheDistanceAndHalveTheColourNearTheSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    LiveNode<MeshingFbmNode> fbm;
    SetEnvelopeNow(fbm.m_amplitude, 0.0f);
    SetEnvelopeNow(fbm.m_noiseScale, 3.0f);
    LiveNode<MeshingPyroclasticNode> pyro;
    SetEnvelopeNow(pyro.m_amplitude, 0.0f);
    SetEnvelopeNow(pyro.m_noiseScale, 3.0f);
    std::memcpy(fbm.m_colour0, grey, sizeof(grey));
    std::memcpy(fbm.m_colour1, grey, sizeof(grey));
    std::memcpy(pyro.m_colour0, grey, sizeof(grey));
    std::memcpy(pyro.m_colour1, grey, sizeof(grey));
    struct Case
    {
        const char* what;
        MeshingBaseNode* node;
        int32_t octaves;
    };
    const Case cases[] = {{"fbm", &fbm, 4}, {"pyroclastic, one octave", &pyro, 1}, {"pyroclastic", &pyro, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fbm.m_octaves = c.octaves;
        pyro.m_numOctaves = c.octaves;
        AttachedToRoot attached(m_root, *c.node);
        // The pyroclastic cell field is made as a root prepares its children.
        c.node->PrepareGPUData(m_ctx, Core::Matrix(), 16, 16, 16, 0, 0);
        const auto samples = Samples({1.25f, 0.5f, 2.5f});
        c.node->ReleaseGPUData();
        ASSERT_EQ(samples.size(), 3u);
        const float distances[] = {0.25f, -0.5f, 1.5f};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(samples[i].distance, distances[i], 1e-5f) << i;
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_NEAR(samples[i].colour.x, 0.4f, 1e-5f) << i;
            EXPECT_NEAR(samples[i].colour.y, 0.3f, 1e-5f) << i;
            EXPECT_NEAR(samples[i].colour.z, 0.2f, 1e-5f) << i;
        }
        // Beyond the band of 1 around the surface the block does not run.
        EXPECT_NEAR(samples[2].colour.x, 0.8f, 1e-5f);
        EXPECT_NEAR(samples[2].colour.z, 0.4f, 1e-5f);
    }
}

// Without a colour texture the map binds nothing and leaves the distance
// and the colour of what came before it.
TEST_F(DisplacementCodeGLTest, ATextureMapWithoutTextureContributesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    LiveNode<MeshingTextureMapNode> textureMap;
    AttachedToRoot attached(m_root, textureMap);
    const auto samples = Samples({1.25f, 0.5f, 0.0f});
    ASSERT_EQ(samples.size(), 3u);
    const float distances[] = {0.25f, -0.5f, -1.0f};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(samples[i].distance, distances[i], 1e-5f);
        EXPECT_NEAR(samples[i].colour.x, 0.8f, 1e-5f);
        EXPECT_NEAR(samples[i].colour.y, 0.6f, 1e-5f);
        EXPECT_NEAR(samples[i].colour.z, 0.4f, 1e-5f);
    }
}

// Over its point volume the Voronoi gives a finite signed distance at every
// point, positive in solid cells and negative in the others; blended into
// the sphere by a mode that reads the blend weight the text still compiles
// and the weight is bound from the node.
TEST_F(DisplacementCodeGLTest, AVoronoiOverItsPointVolumeGivesFiniteSignedDistances)
{
    if (NoDevice())
        GTEST_SKIP();
    LiveNode<MeshingVoronoiNode> voronoi;
    voronoi.PrepareGPUData(m_ctx, Core::Matrix(), 16, 16, 16, 0, 1);
    ASSERT_NE(voronoi.m_pointVolume.Get(), nullptr);
    int positive = 0, negative = 0;
    {
        Scenegraph::Node alone;
        AttachedToRoot attached(alone, voronoi);
        GeneratedProceduralShader generated;
        std::string error;
        ASSERT_TRUE(m_probe.Prepare(generated, alone, m_ctx, &error)) << error;
        ASSERT_EQ(generated.GetParams().GetCount(), 1);
        // The kept volume keeps the text: later frames do not regenerate.
        const int32_t compiles = generated.GetCompileCount();
        ASSERT_TRUE(m_probe.Prepare(generated, alone, m_ctx, &error)) << error;
        EXPECT_EQ(generated.GetCompileCount(), compiles);
        for (int i = 0; i < 24; ++i)
        {
            const Core::Vector3 point(0.031f * float(i), 0.017f * float(i % 5), 0.043f * float(i % 7));
            const float d = m_probe.At(generated, m_ctx, point).distance;
            ASSERT_TRUE(std::isfinite(d)) << i;
            EXPECT_LE(std::fabs(d), 1000.0f) << i;
            positive += d > 0.0f;
            negative += d < 0.0f;
        }
    }
    EXPECT_GT(positive, 0);
    EXPECT_GT(negative, 0);

    AttachedToRoot attached(m_root, voronoi);
    std::string error;
    voronoi.m_csgMode = MeshingBaseNode::kSmoothUnion;
    SetEnvelopeNow(voronoi.m_csgBlendWeight, 0.375f);
    const float cellColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::copy(cellColour, cellColour + 4, voronoi.m_materialColour);
    GeneratedProceduralShader blended;
    ASSERT_TRUE(m_probe.Prepare(blended, m_root, m_ctx, &error)) << error;
    ASSERT_EQ(blended.GetParams().GetCount(), 2);
    BaseShader* shader = blended.GetCompiledShader();
    D3D11::ShaderParam* weight = shader->GetParamByName("Voronoi0CSGBlendWeight");
    ASSERT_NE(weight, nullptr);
    float bound = 0.0f;
    ASSERT_TRUE(shader->GetEffect()->GetValue(weight->GetIndex(), &bound, sizeof(bound)));
    EXPECT_EQ(bound, 0.375f);
    // The cells take the node's colour where they are the closest shape.
    D3D11::ShaderParam* colour = shader->GetParamByName("Voronoi0Colour");
    ASSERT_NE(colour, nullptr);
    float boundColour[4] = {};
    ASSERT_TRUE(shader->GetEffect()->GetValue(colour->GetIndex(), boundColour, sizeof(boundColour)));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(boundColour[c], voronoi.m_materialColour[c]) << c;
    EXPECT_TRUE(std::isfinite(m_probe.At(blended, m_ctx, Core::Vector3(0.5f, 0.0f, 0.0f)).distance));
    voronoi.ReleaseGPUData();
}

} // namespace DisplacementCodeGLTesting
} // namespace Halvenmark::Fwd
