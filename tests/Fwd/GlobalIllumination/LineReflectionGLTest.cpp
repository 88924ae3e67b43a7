#include "Fwd/GlobalIllumination/LineRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLayerGLTest.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/TestNodes.h"

// The reflections of photon lines on the software rasteriser: a deferred
// layer whose left half is a rough metallic mirror facing the camera and
// whose right half is plain, lines behind the camera, and the lit samples
// compared with the same rules worked on the CPU.

namespace Halvenmark::Fwd {
namespace {

using namespace Test;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 16;
constexpr uint32_t kTile = 8;
constexpr float kMirrorZ = 4.0f;
constexpr uint32_t kMirrorMaterial = 1;
constexpr uint32_t kPlainMaterial = 2;

bool Reflective(uint32_t x) { return x < kWidth / 2; }

// The mirror's world point at the centre of a pixel, seen from the camera
// at the origin looking down +z.
F3 MirrorPoint(uint32_t x, uint32_t y)
{
    const float nx = (float(x) + 0.5f) / float(kWidth) * 2.0f - 1.0f;
    const float ny = 1.0f - (float(y) + 0.5f) / float(kHeight) * 2.0f;
    return {nx * kMirrorZ / 1.2f, ny * kMirrorZ / 1.6f, kMirrorZ};
}

GBuffer MirrorGBuffer()
{
    GBuffer g;
    g.width = kWidth;
    g.height = kHeight;
    g.samples = 1;
    g.texels.assign(size_t(kWidth) * kHeight * 16, 0.0f);
    const float q = kFar / (kFar - kNear);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            float* t = g.At(x, y, 0);
            t[0] = t[1] = t[2] = t[3] = 1.0f;
            t[6] = -1.0f;
            t[7] = float(Reflective(x) ? kMirrorMaterial : kPlainMaterial);
            t[8] = t[9] = t[10] = 1.0f;
            t[11] = 1.0f;
            t[12] = Unorm24(q - kNear * q / kMirrorZ);
        }
    return g;
}

LineElement Segment(F3 a, F3 b, F3 colour)
{
    LineElement line{};
    const float ends[2][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}};
    std::memcpy(line.m_startPosition, ends[0], sizeof(ends[0]));
    std::memcpy(line.m_endPosition, ends[1], sizeof(ends[1]));
    const float c[4] = {colour.x, colour.y, colour.z, 1.0f};
    std::memcpy(line.m_startColour, c, sizeof(c));
    std::memcpy(line.m_endColour, c, sizeof(c));
    return line;
}

// Behind the camera, across its mirror image: reaches every mirror tile.
LineElement BehindTheCamera(F3 colour) { return Segment({-20.0f, 0.0f, -4.0f}, {20.0f, 0.0f, -4.0f}, colour); }
// In front of the mirror, where no mirror ray goes.
LineElement BeyondTheMirror(F3 colour) { return Segment({-20.0f, 0.0f, 10.0f}, {20.0f, 0.0f, 10.0f}, colour); }

F3 Start(const LineElement& l) { return {l.m_startPosition[0], l.m_startPosition[1], l.m_startPosition[2]}; }
F3 End(const LineElement& l) { return {l.m_endPosition[0], l.m_endPosition[1], l.m_endPosition[2]}; }
float Mean(const LineElement& l) { return (l.m_startColour[0] + l.m_startColour[1] + l.m_startColour[2]) * 0.3333f; }

struct Nearest
{
    F3 point;
    float den = 0.0f;
};

Nearest NearestOnLine(const LineElement& l, F3 p, F3 e)
{
    const F3 d = End(l) - Start(l), w = Start(l) - p;
    const float de = Dot(d, e), ee = Dot(e, e);
    Nearest n;
    n.den = Dot(d, d) * ee - de * de;
    const float s = n.den > 0.0f ? Saturate((de * Dot(e, w) - ee * Dot(d, w)) / n.den) : 0.0f;
    n.point = Start(l) + d * s;
    return n;
}

F3 Mirror(F3 p)
{
    const F3 v = Normalise(p);
    const F3 n{0.0f, 0.0f, -1.0f};
    return Normalise(v - n * (2.0f * Dot(v, n)));
}

float DistanceFalloff(float d) { return std::pow(1.0f - std::min(0.005f * d, 1.0f), 4.0f); }

bool ProbeAccepts(uint32_t x, uint32_t y, const LineElement& l)
{
    const F3 p = MirrorPoint(x, y), e = Mirror(p) * 1000.0f;
    const Nearest n = NearestOnLine(l, p, e);
    const F3 to = n.point - p;
    const float cosine = Saturate(Dot(Normalise(e), Normalise(to)));
    return std::pow(std::max(cosine - 0.5f, 0.0f) * 2.0f, 16.0f) * DistanceFalloff(Length(to)) > 0.001f &&
           n.den > 0.00001f;
}

// What one line adds to the red of a mirror sample (roughness 1, metallic
// white: the lobe is cos^16 and the tint 1).
float Contribution(uint32_t x, uint32_t y, const LineElement& l, float brightness)
{
    const F3 p = MirrorPoint(x, y), r = Mirror(p);
    const Nearest n = NearestOnLine(l, p, r * 1000.0f);
    if (n.den <= 0.00001f)
        return 0.0f;
    const F3 to = n.point - p;
    const float lobe = std::pow(Saturate(Dot(r, Normalise(to))), 16.0f);
    const float gate = Saturate((Mean(l) - 0.2f) * 5.0f);
    return std::max(l.m_startColour[0] * DistanceFalloff(Length(to)) * lobe * gate * brightness, 0.0f);
}

// The red a sample gains from an ordered list as the trace keeps it: the
// lines of the first 400 that a probe of the tile accepts, at most 128.
float Expected(uint32_t x, uint32_t y, const std::vector<LineElement>& lines, float brightness)
{
    if (!Reflective(x))
        return 0.0f;
    const uint32_t ox = x / kTile * kTile, oy = y / kTile * kTile;
    float sum = 0.0f;
    uint32_t kept = 0;
    for (uint32_t j = 0; j < std::min<uint32_t>(uint32_t(lines.size()), 400u) && kept < 128; ++j)
    {
        bool accepted = false;
        for (uint32_t k = 0; k < 4 && !accepted; ++k)
        {
            const uint32_t h = (j + k) * 5;
            accepted = ProbeAccepts(ox + h % 8, oy + (h / 8) % 8, lines[j]);
        }
        if (accepted)
        {
            sum += Contribution(x, y, lines[j], brightness);
            ++kept;
        }
    }
    return sum;
}

class LineReflectionGLTest : public DeferredLayerGLTest
{
protected:
    void SetUp() override
    {
        DeferredLayerGLTest::SetUp();
        if (NoDevice())
            return;
        m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
        m_node = std::make_unique<LineRenderNode>();
        m_source = std::make_unique<PhotonVisualiserNode>();
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(m_node.get()),
                                           static_cast<Scenegraph::BaseNode*>(m_source.get())})
        {
            node->SetActiveFlag(true);
            node->SetEndTime(kLongTime);
        }
        m_node->m_lineSourceInput.AddNode(m_source.get());
        m_node->m_visible.m_currentValue = 1.0f;
        m_node->m_alpha.m_currentValue = 1.0f;
        m_node->m_brightness.m_currentValue = 1.0f;
        m_node->m_reflectionBrightness.m_currentValue = kBrightness;
        m_node->m_reflections = 1;
        // A submission takes the built-in effect; the frame it begins ends
        // before the layer joins again.
        s_manager->m_renderLayers.Clear();
        m_node->SubmitRenderJobs(m_ctx, s_manager);
        s_manager->ResetFrame();
        s_manager->m_renderLayers.Add(&m_layer);
        ASSERT_NE(m_node->m_shader, nullptr);
        ShaderStructures::MaterialProperties materials[3] = {};
        materials[kMirrorMaterial].m_flag =
            ShaderStructures::MATERIAL_FLAG_LIT | ShaderStructures::MATERIAL_FLAG_REFLECTIONS;
        materials[kPlainMaterial].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
        for (uint32_t m : {kMirrorMaterial, kPlainMaterial})
        {
            materials[m].m_roughness = 1.0f;
            materials[m].m_metallicness = 1.0f;
        }
        m_materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_materials->Create(3, sizeof(ShaderStructures::MaterialProperties), false, false, materials));
        s_manager->m_materialBuffer = m_materials;
        BuildMirror();
    }

    void ReleaseNodes() override
    {
        if (m_node)
            m_node->m_lineSourceInput.ClearNodes();
        if (m_source)
            m_source->m_photonLineBuffer.Reset();
        m_node.reset();
        m_source.reset();
        s_manager->m_materialBuffer = nullptr;
        m_lines.Reset();
    }

    // The mirror layer with no light yet.
    void BuildMirror() { BuildLayer(MirrorGBuffer(), {0.0f, 0.0f, 0.0f, 0.0f}); }

    Core::Ref<D3D11::StructuredBuffer> MakeLines(const std::vector<LineElement>& lines)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(lines.size()), sizeof(LineElement), false, false, lines.data()));
        return buffer;
    }

    void HoldLines(const std::vector<LineElement>& lines)
    {
        m_lines = MakeLines(lines);
        m_source->m_photonLineBuffer = D3D11::StructuredBufferLease::Unpooled(m_lines.Get());
        m_source->m_maxNumPhotons = uint32_t(lines.size());
        m_source->m_maxNumBounces = 1;
    }

    template <typename T>
    static T Get(const std::vector<uint8_t>& bytes, size_t offset)
    {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    // The red and green every sample gained, checked against the CPU's
    // rules; the number of mirror samples that gained more than a trace.
    int32_t ExpectGains(const std::vector<LineElement>& lines)
    {
        int32_t lit = 0;
        ForEachLitSample([&](uint32_t x, uint32_t y, const float (&light)[4]) {
            const float expected = Expected(x, y, lines, kBrightness);
            EXPECT_NEAR(light[0], expected, 2e-3f + expected * 0.02f) << x << ", " << y;
            // The line is red: green and blue gain nothing.
            EXPECT_EQ(light[1], 0.0f) << x << ", " << y;
            lit += expected > 0.01f ? 1 : 0;
        });
        return lit;
    }

    static constexpr float kBrightness = 0.5f;

    Core::Ref<D3D11::StructuredBuffer> m_materials;
    std::unique_ptr<LineRenderNode> m_node;
    std::unique_ptr<PhotonVisualiserNode> m_source;
    Core::Ref<D3D11::StructuredBuffer> m_lines;
};

// Through the job: the bright line reaches the mirror samples and nothing
// else; a start colour of mean 0.2 or less gives nothing, 0.3 half, 0.4 all;
// short lines are dropped first. The node's own reflection brightness
// holds whatever another node left in the shared effect.
TEST_F(LineReflectionGLTest, BrightLinesReachReflectiveSamplesThroughTheGate)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float red;
        bool reaches;
    };
    const Case cases[] = {{0.6f, false}, {0.9f, true}, {1.2f, true}, {3.0f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.red);
        BuildMirror();
        const LineElement line = BehindTheCamera({c.red, 0.0f, 0.0f});
        // A bright line too short to reflect rides along.
        const LineElement shortLine = Segment({0.0f, 0.0f, -4.0f}, {0.005f, 0.0f, -4.0f}, {3.0f, 0.0f, 0.0f});
        HoldLines({line, shortLine});
        m_node->m_shader->SetFloatParam("REFLECTIONBRIGHTNESS", 40.0f);
        m_node->m_renderJob->Execute(m_ctx, s_manager);
        EXPECT_EQ(m_node->m_lastReflectedSources, 1);
        const int32_t lit = ExpectGains({line});
        if (c.reaches)
            EXPECT_GT(lit, int32_t(kWidth * kHeight / 8));
        else
            EXPECT_EQ(lit, 0);
    }
}

// The trace alone over ordered lists: a tile keeps at most 128 of the
// lines its probes accept and looks at no line past the 400th.
TEST_F(LineReflectionGLTest, ATileKeepsAtMost128CandidatesOfTheFirst400Lines)
{
    if (NoDevice())
        GTEST_SKIP();
    const LineElement bright = BehindTheCamera({1.2f, 0.0f, 0.0f});
    const LineElement unseen = BeyondTheMirror({1.2f, 0.0f, 0.0f});
    struct Case
    {
        const char* name;
        uint32_t unseenFirst;
        uint32_t brightAfter;
    };
    const Case cases[] = {
        {"200 reaching lines, 128 kept", 0, 200},
        {"the reaching line is the 400th", 399, 1},
        {"the reaching line is the 401st", 400, 1},
    };
    ASSERT_TRUE(m_node->BindReflectionParameters(*s_manager, m_layer));
    D3D11::RenderTargetCache* cache = s_renderDevice->m_renderTargetCache.Get();
    ASSERT_NE(cache, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuildMirror();
        std::vector<LineElement> lines(c.unseenFirst, unseen);
        lines.insert(lines.end(), c.brightAfter, bright);
        const Core::Ref<D3D11::StructuredBuffer> buffer = MakeLines(lines);
        D3D11::RawBufferLease count = cache->LeaseRawBuffer(LineRenderNode::kLineCountBytes);
        ASSERT_TRUE(count);
        const uint32_t words[4] = {uint32_t(lines.size()), 0, 0, 0};
        m_context->UpdateSubresource(count->m_buffer.Get(), 0, nullptr, words, 0, 0);
        ASSERT_TRUE(m_node->TraceLineReflections(m_ctx, m_layer, *buffer, *count));
        const int32_t lit = ExpectGains(lines);
        EXPECT_EQ(lit > 0, c.brightAfter > 0 && c.unseenFirst < 400);
    }
}

// The preprocessing keeps long bright lines whole and drops the rest.
TEST_F(LineReflectionGLTest, PreprocessingKeepsLongBrightLinesWhole)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<LineElement> lines = {
        BehindTheCamera({1.2f, 0.0f, 0.0f}),                                    // kept
        BehindTheCamera({0.6f, 0.0f, 0.0f}),                                    // mean 0.2: dropped
        Segment({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}),  // never written
        Segment({0.0f, 0.0f, 0.0f}, {0.009f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}), // too short
        Segment({1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.02f}, {0.0f, 0.0f, 0.9f}),  // kept
    };
    const Core::Ref<D3D11::StructuredBuffer> buffer = MakeLines(lines);
    D3D11::RenderTargetCache* cache = s_renderDevice->m_renderTargetCache.Get();
    D3D11::StructuredBufferLease kept = cache->LeaseStructuredBuffer(uint32_t(lines.size()), 56, true, false);
    D3D11::RawBufferLease count = cache->LeaseRawBuffer(LineRenderNode::kLineCountBytes);
    ASSERT_TRUE(kept && count);
    m_node->PreprocessLines(m_ctx, *buffer, *kept, *count);
    const auto words = ReadBuffer(count->m_buffer.Get());
    ASSERT_EQ(Get<uint32_t>(words, 0), 2u);
    const auto records = ReadBuffer(kept->m_buffer.Get());
    std::vector<uint32_t> found;
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t i : {0u, 4u})
            if (std::memcmp(records.data() + k * 56, &lines[i], 56) == 0)
                found.push_back(i);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<uint32_t>{0u, 4u}));
}

// No lit samples in the layer, or no source with lines: nothing traced.
TEST_F(LineReflectionGLTest, NothingIsTracedWithoutLightingOrLines)
{
    if (NoDevice())
        GTEST_SKIP();
    LineReflectionRaytraceRenderJob& job = *m_node->m_renderJob;
    job.Execute(m_ctx, s_manager);
    EXPECT_EQ(m_node->m_lastReflectedSources, 0) << "the source holds no lines";
    HoldLines({BehindTheCamera({1.2f, 0.0f, 0.0f})});
    m_source->SetActiveFlag(false);
    job.Execute(m_ctx, s_manager);
    EXPECT_EQ(m_node->m_lastReflectedSources, 0) << "an inactive source";
    m_source->SetActiveFlag(true);
    m_layer.m_lightingMsaaBuffer.Reset();
    job.Execute(m_ctx, s_manager);
    EXPECT_EQ(m_node->m_lastReflectedSources, 0) << "no lighting buffer";
}

} // namespace
} // namespace Halvenmark::Fwd
