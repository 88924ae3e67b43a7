#include "FwdFX/Particles/Renderers/FwdParticleGPUStochasticRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/VolumeTexture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUFlipAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUStochasticRenderNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/SceneFrameCamera.h"

// A project whose particles, born at a point and pushed along +z, drive a
// FLIP fluid affector, and whose stochastic renderer seeds its cloud where
// the particles pass: linked as the renderer's "Velocity Field", the
// fluid's grid velocity carries the cloud on along +z; unlinked, the cloud
// stays on the particles' path where it was seeded.

namespace Halvenmark::FwdFX {
namespace {

constexpr uint32_t kSize = 32;
constexpr uint32_t kGrid = 64;

std::string StochasticLayer(bool linked)
{
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    auto prp = [](const char* name, const char* type, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"" + type + "\" numChannels=\"1\" value=\"" +
               value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    const std::string link =
        linked ? "<InputLinks><InputLink guid=\"F-1\" inputName=\"Velocity Field\"/></InputLinks>\n" : "";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"System\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Deterministic", "1", "1") +
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/><ChildLink guid=\"A-1\" subNodeId=\"\"/>"
           "<ChildLink guid=\"F-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F9FDF181-E33C-442C-B90B-64F0DA4F4CC8\" name=\"Point\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Emitter Type", "1", "6") +
           "</GRP><GRP name=\"Emission\" expand=\"1\">\n" + prp("Max Particle Count", "0", "1024") +
           prp("Randomness", "0", "0") + prp("Life Randomness", "0", "0") + prp("Emission Rate", "0", "60") +
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"S-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"959E701E-C589-49E9-A339-920E46F0B14C\" name=\"Push\" guid=\"A-1\" rect=\"0 90 130 112\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Velocity Scale", "0", "0.2") +
           prp("Spread Angle", "0", "0") + prp("Radius", "0", "100") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "<Effect classId=\"3E39E1A4-B756-4f54-B74A-E6ECA8AC5C85\" name=\"Fluid\" guid=\"F-1\" rect=\"0 120 130 142\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Grid Width", "1", "16") +
           prp("Grid Height", "1", "16") + prp("Grid Depth", "1", "16") + prp("Radius", "0", "100") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "<Effect classId=\"2EFD0F51-C101-4EFA-A935-27D8DA90D312\" name=\"Cloud\" guid=\"S-1\" rect=\"0 150 130 172\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Emit From Particles", "1", "1") +
           prp("Decay Rate", "0", "0") + prp("Grid Width", "1", "64") + prp("Grid Height", "1", "64") +
           prp("Grid Depth", "1", "64") + "</GRP></PropertyManager>\n" + link + "</Effect>\n"
           "</Layer>\n";
}

// A field at rest whose density fills the whole grid: every cell of the
// cloud gets room for what the renderer's emission rate asks; the cloud's
// particles are seeded at the system's particles.
struct DenseSource
{
    explicit DenseSource(Fwd::ParticleGPUStochasticRenderNode& cloud) : m_cloud(cloud)
    {
        constexpr uint32_t kSide = 4;
        std::vector<float> dense(kSide * kSide * kSide * 4, 1.0f), still(kSide * kSide * kSide * 4, 0.0f);
        for (size_t i = 3; i < dense.size(); i += 4)
            dense[i] = 16.0f;
        m_density = MakeVolume(kSide, dense);
        m_velocity = MakeVolume(kSide, still);
        m_field.m_gridDepth = int32_t(kSide);
        m_field.m_colourVolume = D3D11::VolumeTextureLease::Unpooled(m_density.Get());
        m_field.m_velocityVolume = D3D11::VolumeTextureLease::Unpooled(m_velocity.Get());
        m_cloud.m_sourceField.AddNode(&m_field);
    }
    ~DenseSource() { m_cloud.m_sourceField.ClearNodes(); }

    static Core::Ref<D3D11::VolumeTexture> MakeVolume(uint32_t side, const std::vector<float>& texels)
    {
        using Platform::Gpu::Format;
        auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture);
        EXPECT_TRUE(volume->Create(side, side, side, 1, Format::R32G32B32A32_Float, texels.data(),
                                   side * 4 * sizeof(float), Format::R32G32B32A32_Float, false));
        return volume;
    }

    Fwd::ParticleGPUStochasticRenderNode& m_cloud;
    Core::Ref<D3D11::VolumeTexture> m_density;
    Core::Ref<D3D11::VolumeTexture> m_velocity;
    Fwd::FieldNode m_field;
};

class StochasticRendererProjectGLTest : public Testing::ProjectDrawingGLTest<kSize>
{
protected:
    struct Run
    {
        // The cloud's particles in each z layer of cells, the renderer's
        // composed velocity summed over its grid (z, and x and y by size),
        // and the frame's pixels.
        std::vector<double> m_layers;
        double m_velocityZ = 0.0;
        double m_velocityXY = 0.0;
        std::vector<uint8_t> m_pixels;
    };

    Run Play(bool linked)
    {
        Run run;
        Fwd::Scene* read = ReadScene(StochasticLayer(linked));
        EXPECT_NE(read, nullptr);
        if (!read)
            return run;
        Fwd::Scene& scene = *read;
        auto* system = FindInScene<Fwd::ParticleGPUNode>(scene);
        EXPECT_NE(system, nullptr);
        if (!system || system->GetNumChildren() < 3)
            return run;
        auto* fluid = dynamic_cast<Fwd::ParticleGPUFlipAffectorNode*>(system->GetChild(2));
        Scenegraph::BaseNode* emitter = system->GetChild(0);
        auto* cloud = emitter->GetNumChildren() > 0
                          ? dynamic_cast<Fwd::ParticleGPUStochasticRenderNode*>(emitter->GetChild(0))
                          : nullptr;
        EXPECT_NE(fluid, nullptr);
        EXPECT_NE(cloud, nullptr);
        if (!fluid || !cloud)
            return run;
        EXPECT_EQ(cloud->m_velocityField.GetNumNodes(), linked ? 1 : 0);
        EXPECT_EQ(cloud->m_gridDepth, kGrid);

        D3D11::RenderTarget* frame = m_target.Get();
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        Fwd::Test::FixedCamera camera(kSize, 8.0f);
        scene.m_root.AddChild(&camera);
        scene.RebuildTransformPaths();
        // The cloud gets its room from a dense source field standing in for
        // a field node (no field node has a document node in this build).
        DenseSource source(*cloud);
        Fwd::RenderContext ctx;
        ctx.m_outputWidth = kSize;
        ctx.m_outputHeight = kSize;
        for (int i = 0; i < 15; ++i)
        {
            ctx.m_time = 1.0f + float(i) / 30.0f;
            ctx.m_prevTime = ctx.m_time - 1.0f / 30.0f;
            ctx.m_timeStep = 1.0f / 30.0f;
            scene.RenderScene(ctx, false);
            scene.EndFrame(ctx);
        }
        ReadTarget();
        run.m_pixels = m_pixels;
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        scene.m_root.RemoveChild(&camera);

        EXPECT_GT(fluid->GetSolveCount(), 0u);
        // The velocity the renderer composed for its last update (four
        // 32-bit floats a cell).
        EXPECT_NE(cloud->m_velocity, nullptr);
        if (cloud->m_velocity)
        {
            const std::vector<uint8_t> bytes =
                Platform::Gpu::Test::ReadSubresource(m_device, m_context, cloud->m_velocity->m_texture.Get(), 0);
            std::vector<float> values(bytes.size() / sizeof(float));
            std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
            for (size_t i = 0; i + 3 < values.size(); i += 4)
            {
                run.m_velocityZ += values[i + 2];
                run.m_velocityXY += std::fabs(values[i]) + std::fabs(values[i + 1]);
            }
        }
        // A cell's particles: those written into it, no more than its block
        // holds (writes past the block are counted and lost).
        EXPECT_NE(cloud->m_cellCount, nullptr);
        EXPECT_NE(cloud->m_cellOffsetCount, nullptr);
        if (!cloud->m_cellCount || !cloud->m_cellOffsetCount)
            return run;
        const std::vector<uint32_t> counts = ReadVolume(*cloud->m_cellCount);
        const std::vector<uint32_t> blocks = ReadVolume(*cloud->m_cellOffsetCount);
        EXPECT_EQ(counts.size(), size_t(kGrid) * kGrid * kGrid);
        EXPECT_EQ(blocks.size(), counts.size() * 2);
        run.m_layers.assign(kGrid, 0.0);
        for (size_t i = 0; i < counts.size() && 2 * i + 1 < blocks.size(); ++i)
            run.m_layers[i / (kGrid * kGrid) % kGrid] += std::min(counts[i], blocks[2 * i + 1]);
        return run;
    }

    std::vector<uint32_t> ReadVolume(D3D11::VolumeTexture& volume)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), 0);
        std::vector<uint32_t> words(bytes.size() / sizeof(uint32_t));
        std::memcpy(words.data(), bytes.data(), words.size() * sizeof(uint32_t));
        return words;
    }

    static double Total(const Run& run)
    {
        double total = 0.0;
        for (double n : run.m_layers)
            total += n;
        return total;
    }
    static double MeanLayer(const Run& run)
    {
        double weighted = 0.0;
        for (size_t z = 0; z < run.m_layers.size(); ++z)
            weighted += double(z) * run.m_layers[z];
        const double total = Total(run);
        return total > 0.0 ? weighted / total : 0.0;
    }
};

TEST_F(StochasticRendererProjectGLTest, ALinkedFluidCarriesTheCloudAlongItsStream)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Run still = Play(false);
    const Run carried = Play(true);
    ASSERT_GT(Total(still), 0.0);
    ASSERT_GT(Total(carried), 0.0);
    // Unlinked, nothing adds to the renderer's velocity; linked, the
    // fluid's flow along +z, where the particles go, reaches it.
    EXPECT_EQ(still.m_velocityZ, 0.0);
    EXPECT_EQ(still.m_velocityXY, 0.0);
    EXPECT_GT(carried.m_velocityZ, 0.0);
    // The cloud moved with it: its particles lie further along +z than
    // those of the cloud that stays where it was seeded.
    EXPECT_GT(MeanLayer(carried), MeanLayer(still) + 0.5) << MeanLayer(carried) << " " << MeanLayer(still);
    // And the frame shows it.
    EXPECT_NE(carried.m_pixels, still.m_pixels);
}

} // namespace
} // namespace Halvenmark::FwdFX
