#include "Fwd/PostProcess/Stylisation/VoronoiPostProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Resource/HalfToFloat.h"
#include "Core/Math/Matrix.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshEmitterNode.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/LwoWriter.h"
#include "TestSupport/TempFolder.h"

// The Voronoi post process on the software rasteriser, its sites made the
// way a project makes them: the vertices of an object read from a LightWave
// file, and the particles a system's mesh emitter puts on those vertices.
// The search is checked against the same tile rules worked out on the CPU,
// the image against the pixel rules applied to the search's records.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::VoronoiPostProcessGLTests {
namespace {

using Scenegraph::Testing::kLongTime;
using StylisationTesting::Image;
using StylisationTesting::Texel;
using Record = VoronoiPostProcess::ClosestRecord;

constexpr uint32_t kVoronoiWidth = 320;
constexpr uint32_t kVoronoiHeight = 240;
constexpr float kNoSite = VoronoiPostProcess::kNoSiteDistance;

struct Site
{
    float u = 0.0f;
    float v = 0.0f;
};

// The quadrant centres, in image coordinates, and the quadrants' colours
// (top left, top right, bottom left, bottom right), low enough that the
// rim's brightening stays measurable.
const Site kQuadrantCentres[4] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
const Texel kQuadrantColours[4] = {
    {0.8f, 0.2f, 0.1f, 1.0f}, {0.1f, 0.7f, 0.2f, 1.0f}, {0.2f, 0.1f, 0.75f, 1.0f}, {0.6f, 0.6f, 0.1f, 1.0f}};

int QuadrantOf(double u, double v)
{
    return (u < 0.5 ? 0 : 1) + (v < 0.5 ? 0 : 2);
}

Image QuadrantImage()
{
    Image image(kVoronoiWidth, kVoronoiHeight, {0, 0, 0, 0});
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            image.Set(x, y, kQuadrantColours[QuadrantOf((x + 0.5) / image.width, (y + 0.5) / image.height)]);
    return image;
}

// The image under linear filtering with clamped edges.
Texel Sample(const Image& image, double u, double v)
{
    const double tx = u * image.width - 0.5;
    const double ty = v * image.height - 0.5;
    const double fx = std::floor(tx);
    const double fy = std::floor(ty);
    const double wx = tx - fx;
    const double wy = ty - fy;
    auto at = [&](double x, double y) {
        const uint32_t cx = uint32_t(std::clamp(x, 0.0, double(image.width - 1)));
        const uint32_t cy = uint32_t(std::clamp(y, 0.0, double(image.height - 1)));
        return image.At(cx, cy);
    };
    const Texel a = at(fx, fy), b = at(fx + 1, fy), c = at(fx, fy + 1), d = at(fx + 1, fy + 1);
    Texel out;
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = float((1 - wy) * ((1 - wx) * a[ch] + wx * b[ch]) + wy * ((1 - wx) * c[ch] + wx * d[ch]));
    return out;
}

Texel Scaled(const Texel& t, double s)
{
    return {float(t[0] * s), float(t[1] * s), float(t[2] * s), float(t[3] * s)};
}

// The lattice hash and the per-site random vector in [-1, 1)^2.
uint32_t LatticeHash(uint32_t k)
{
    k = (k << 13) ^ k;
    return (k * (k * k * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
}

Site RandomVector(uint32_t i)
{
    return {float(double(LatticeHash(2 * i)) / 1073741824.0 - 1.0),
            float(double(LatticeHash(2 * i + 1)) / 1073741824.0 - 1.0)};
}

// The search of one image, tile by tile, from the sites as the GPU made
// them (no noise distortion, unit scales).
std::vector<Record> ReferenceSearch(const std::vector<Site>& sites, uint32_t count, uint32_t width, uint32_t height)
{
    std::vector<Record> records(size_t(width) * height);
    const double diagonal = std::sqrt(1.0 / (double(width) * width) + 1.0 / (double(height) * height));
    auto distance = [&](uint32_t j, double u, double v) { return std::hypot(sites[j].u - u, sites[j].v - v); };
    for (uint32_t gy = 0; gy < VoronoiPostProcess::SearchGroups(height); ++gy)
        for (uint32_t gx = 0; gx < VoronoiPostProcess::SearchGroups(width); ++gx)
        {
            const double cu = (8.0 * gx + 4.0) / width, cv = (8.0 * gy + 4.0) / height;
            double nearest = 1.0, beyond = 1.0;
            for (uint32_t j = 0; j < count; ++j)
                nearest = std::min(nearest, std::min(0.1 * distance(j, cu, cv), 1.0));
            for (uint32_t j = 0; j < count; ++j)
                if (distance(j, cu, cv) > 10.0 * nearest + 0.001)
                    beyond = std::min(beyond, std::min(0.1 * distance(j, cu, cv), 1.0));
            std::vector<uint32_t> candidates;
            for (uint32_t j = 0; j < count; ++j)
                if (distance(j, cu, cv) < 10.0 * beyond + diagonal)
                    candidates.push_back(j);
            for (uint32_t y = gy * 8; y < std::min(gy * 8 + 8, height); ++y)
                for (uint32_t x = gx * 8; x < std::min(gx * 8 + 8, width); ++x)
                {
                    Record r{0, kNoSite, 0, kNoSite};
                    for (uint32_t j : candidates)
                        if (distance(j, double(x) / width, double(y) / height) < r.m_nearestDistance)
                            r = {j, float(distance(j, double(x) / width, double(y) / height)), 0, kNoSite};
                    r.m_second = r.m_nearest;
                    for (uint32_t j : candidates)
                    {
                        const double d = distance(j, double(x) / width, double(y) / height);
                        if (j != r.m_nearest && d < r.m_secondDistance)
                        {
                            r.m_second = j;
                            r.m_secondDistance = float(d);
                        }
                    }
                    records[size_t(y) * width + x] = r;
                }
        }
    return records;
}

// The neighbourhood share in other cells, rows held to the image and the
// index to the records.
double EdgeFactor(const std::vector<Record>& records, uint32_t width, uint32_t height, int x, int y)
{
    const uint32_t k = records[size_t(y) * width + x].m_nearest;
    int others = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
        {
            const int row = std::clamp(y + j, 0, int(height) - 1);
            const int index = std::clamp(row * int(width) + x + i, 0, int(width * height) - 1);
            others += records[size_t(index)].m_nearest != k ? 1 : 0;
        }
    return std::min(0.1 * others, 1.0);
}

class VoronoiPostProcessGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        Fresh();
    }

    // A new effect at full "Amount" under the test camera, at 1 s.
    void Fresh()
    {
        m_ctx.m_worldMatrix = Core::Matrix();
        // A camera that moves the world origin off the image centre: a dead
        // particle left where it died would take a cell at (0.625, 0.5625).
        Core::MatrixTranslation(m_ctx.m_view, 0.5f, -0.25f, 0.0f);
        m_ctx.m_projection.SetScaling(0.5f, 0.5f, 0.5f);
        m_ctx.UpdateViewProjection();
        m_ctx.m_time = 1.0f;
        m_ctx.m_sceneTime = 1.0f;
        m_voronoi = std::make_unique<VoronoiPostProcess>();
        m_voronoi->m_endTime = kLongTime;
        m_voronoi->m_amount.m_currentValue = 1.0f;
    }

    // A new effect with new sources, in a loop over cases. The context lets
    // go of what the last draw bound before the effect goes.
    void Restart()
    {
        m_context->ClearState();
        ReleaseEffects();
        Fresh();
    }

    void ReleaseEffects() override
    {
        if (m_voronoi)
            m_voronoi->m_particleNode.ClearNodes();
        m_voronoi.reset();
        if (m_root && m_emitter)
        {
            m_emitter->m_objectNodes.ClearNodes();
            m_root->RemoveChild(m_emitter.get());
        }
        m_emitter.reset();
        m_root.reset();
        for (std::unique_ptr<Loaded>& loaded : m_objects)
        {
            loaded->node->SetObject(nullptr);
            loaded->slot = nullptr;
            loaded->object = nullptr;
            loaded->handler->SetImportProperties(nullptr);
        }
        m_objects.clear();
    }

    // An object whose only layer has a vertex at each site, in site order,
    // shown by a node with the given world translation.
    ObjectNode& LoadObject(const std::vector<Site>& sites, Core::Vector3 offset = Core::Vector3(0, 0, 0))
    {
        std::vector<TestSupport::LwoWriter::Point> points;
        for (const Site& s : sites)
            points.push_back({4.0f * s.u - 2.5f - offset.x, 2.25f - 4.0f * s.v - offset.y, -offset.z});
        // One polygon through every point; four go round as a quad.
        std::vector<uint32_t> polygon;
        for (uint32_t p = 0; p < points.size(); ++p)
            polygon.push_back(p);
        if (polygon.size() == 4)
            std::swap(polygon[2], polygon[3]);
        TestSupport::LwoWriter w;
        w.Tags({"Paint"}).Layer(0, "Sites");
        w.Points(points);
        w.Polygons("FACE", {polygon}).PolygonTags("SURF", {{0, 0}});
        const std::vector<uint8_t> bytes = w.Finish();

        // The node keeps the address of the object slot: each load has its
        // own record that never moves.
        m_objects.push_back(std::make_unique<Loaded>());
        Loaded& loaded = *m_objects.back();
        loaded.handler = Core::MakeRefAdopted(new ObjectLoaderHandler);
        loaded.handler->SetImportProperties(&loaded.properties);
        loaded.object = Core::Ref<HalvenmarkResource::Object>(loaded.handler->CreateObject(), Core::AdoptRef);
        const std::string name = "sites" + std::to_string(m_objects.size()) + ".lwo";
        EXPECT_TRUE(loaded.object->LoadLightwave(m_folder.Write(name, std::string(bytes.begin(), bytes.end())),
                                                 *loaded.handler));
        loaded.slot = loaded.object.Get();
        loaded.node = std::make_unique<ObjectNode>();
        loaded.node->m_endTime = kLongTime;
        Loaded& kept = loaded;
        kept.node->SetObject(&kept.slot);
        kept.node->SetLayerIndex(1);
        Core::MatrixTranslation(kept.node->m_worldMatrix, offset.x, offset.y, offset.z);
        EXPECT_NE(kept.node->GetRenderLayer(), nullptr);
        return *kept.node;
    }

    // A system of `capacity` slots whose mesh emitter puts one particle on
    // each vertex of the object, once, in order; stepped once from a reset.
    ParticleGPUNode& EmitOnVertices(ObjectNode* object, uint32_t capacity)
    {
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUMeshEmitterNode>();
        m_root->SetEndTime(kLongTime);
        m_emitter->SetEndTime(kLongTime);
        m_root->AddChild(m_emitter.get());
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(capacity);
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        m_emitter->m_maxParticleCount.m_currentValue = float(capacity);
        m_emitter->m_emissionRate.m_currentValue = object ? 1000.0f : 0.0f;
        m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
        m_emitter->m_randomness.m_currentValue = 0.0f;
        m_emitter->m_spawnMode = ParticleGPUMeshEmitterNode::kVertices;
        m_emitter->m_randomiseOrder = false;
        m_emitter->m_respawnEnabled = 0;
        if (object)
            m_emitter->m_objectNodes.AddNode(object);
        RenderContext step;
        step.m_timeStep = 0.1f;
        m_root->RequestReset();
        m_root->m_preRenderJob->Execute(step, nullptr);
        // Newborn particles are faded out entirely; a few steps later they
        // show (they have no velocity, so they stay on their vertices).
        for (int frame = 0; frame < 6; ++frame)
        {
            m_root->m_preRenderJob->m_localTime += 0.1f;
            m_root->m_preRenderJob->Execute(step, nullptr);
        }
        return *m_root;
    }

    template <typename T>
    std::vector<T> ReadBuffer(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // The sites and the records the search makes for the layer's size.
    struct SearchResult
    {
        std::vector<Site> sites;
        std::vector<Site> warps;
        std::vector<Record> records;
        uint32_t count = 0;
        uint32_t entries = 0;
    };
    SearchResult RunSearch(uint32_t width = kVoronoiWidth, uint32_t height = kVoronoiHeight)
    {
        SearchResult result;
        const VoronoiPostProcess::Source source = m_voronoi->FindSource(m_ctx);
        VoronoiPostProcess::Buffers buffers;
        EXPECT_TRUE(m_voronoi->Search(source, width, height, m_ctx, buffers));
        if (!buffers.m_positions || !buffers.m_closest)
            return result;
        result.count = source.m_count;
        result.entries = buffers.m_positions->m_elementCount;
        result.sites = ReadBuffer<Site>(buffers.m_positions);
        result.warps = ReadBuffer<Site>(buffers.m_warpOffsets);
        result.records = ReadBuffer<Record>(buffers.m_closest);
        return result;
    }

    // The chain's Execute on `image`; the layer's image after it.
    Image Apply(const Image& image)
    {
        FillLayer(image);
        m_voronoi->Execute(m_ctx, &m_manager);
        return ReadLayer();
    }

    int32_t LockedBuffers() const
    {
        const D3D11::RenderTargetCache::CacheEntryList& pool =
            m_renderDevice->m_renderTargetCache->m_structuredBuffers;
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    struct Loaded
    {
        HalvenmarkResource::ObjectImportProperties properties;
        Core::Ref<ObjectLoaderHandler> handler;
        Core::Ref<HalvenmarkResource::Object> object;
        HalvenmarkResource::Object* slot = nullptr;
        std::unique_ptr<ObjectNode> node;
    };

    TestSupport::TempFolder m_folder;
    std::vector<std::unique_ptr<Loaded>> m_objects;
    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUMeshEmitterNode> m_emitter;
    std::unique_ptr<VoronoiPostProcess> m_voronoi;
};

std::vector<Site> Quadrants()
{
    return std::vector<Site>(std::begin(kQuadrantCentres), std::end(kQuadrantCentres));
}

// Both sources put four sites on the quadrant centres of a four-colour
// image; "Cell Colour" at full "Amount" fills each quadrant with its own
// colour and changes pixels only within 1% of the width of x = W / 2 and
// of the height of y = H / 2, darkened by the line and brightened by the
// rim as the records say. Dead particle slots never own a pixel.
TEST_F(VoronoiPostProcessGLTest, CellColourFillsEachQuadrantWithTheColourAtItsSite)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Image input = QuadrantImage();
    for (const bool particles : {false, true})
    {
        SCOPED_TRACE(particles ? "particle source" : "object source");
        Restart();
        // The object's own world matrix reaches the vertices; the emitter's
        // particles are compared at an unmoved object.
        const Core::Vector3 offset = particles ? Core::Vector3(0, 0, 0) : Core::Vector3(-0.3f, 0.2f, 0.0f);
        ObjectNode& object = LoadObject(Quadrants(), offset);
        if (particles)
            m_voronoi->m_particleNode.AddNode(&EmitOnVertices(&object, 64));
        else
            m_voronoi->m_particleNode.AddNode(&object);
        m_voronoi->m_mode = VoronoiPostProcess::kCellColour;
        m_voronoi->m_warpAmount.m_currentValue = 0.5f;

        const SearchResult search = RunSearch();
        ASSERT_EQ(search.count, particles ? 64u : 4u);
        // The warp offsets: a particle's by its share of life left and its
        // alpha, a vertex's by a phase running slowly with the time.
        std::vector<std::array<float, 4>> lives;
        std::vector<std::array<float, 4>> totals;
        std::vector<std::array<uint32_t, 2>> shaded;
        if (particles)
        {
            const ParticleBufferSet& state = m_root->m_preRenderJob->m_buffers;
            lives = ReadBuffer<std::array<float, 4>>(state.m_positionLife);
            totals = ReadBuffer<std::array<float, 4>>(state.m_velocityTime);
            shaded = ReadBuffer<std::array<uint32_t, 2>>(state.m_shadedColour);
        }
        for (uint32_t j = 0; j < search.count; ++j)
        {
            double scale = 0.0;
            if (particles)
            {
                const float alpha = std::clamp(HalvenmarkResource::HalfToFloat(uint16_t(shaded[j][1] >> 16)), 0.0f, 1.0f);
                scale = totals[j][3] > 0.0f ? double(lives[j][3]) / totals[j][3] * alpha : 0.0;
            }
            else
            {
                const double phase = 0.01 * m_ctx.m_time * (0.5 + LatticeHash(13 * j + 17) / 2147483648.0) +
                                     LatticeHash(93 * j + 1337) / 4294967296.0;
                scale = std::fabs(std::sin(phase));
            }
            const Site r = RandomVector(j);
            EXPECT_NEAR(search.warps[j].u, 0.5 * scale * r.u, 1e-5) << "site " << j;
            EXPECT_NEAR(search.warps[j].v, 0.5 * scale * r.v, 1e-5) << "site " << j;
        }
        std::set<uint32_t> live;
        for (uint32_t j = 0; j < search.count; ++j)
        {
            if (search.sites[j].u > 2.0f)
                continue;
            live.insert(j);
            bool atACentre = false;
            for (const Site& c : kQuadrantCentres)
                atACentre |= std::fabs(search.sites[j].u - c.u) < 1e-4f && std::fabs(search.sites[j].v - c.v) < 1e-4f;
            EXPECT_TRUE(atACentre) << "site " << j << " at " << search.sites[j].u << ", " << search.sites[j].v;
        }
        ASSERT_EQ(live.size(), 4u);
        if (!particles)
        {
            Core::Matrix world;
            Core::MatrixTranslation(world, offset.x, offset.y, offset.z);
            EXPECT_EQ(m_ctx.m_worldMatrix.GetTranslation().x, world.GetTranslation().x);
            EXPECT_EQ(m_ctx.m_worldMatrix.GetTranslation().y, world.GetTranslation().y);
        }

        const std::vector<Record> expected = ReferenceSearch(search.sites, search.count, kVoronoiWidth, kVoronoiHeight);
        int mismatches = 0;
        for (size_t p = 0; p < expected.size(); ++p)
        {
            const Record& got = search.records[p];
            const Record& want = expected[p];
            EXPECT_TRUE(live.count(got.m_nearest)) << "pixel " << p;
            // Where two sites are as near, either may be taken: the index
            // must be one at the distance the search found.
            const double px = double(p % kVoronoiWidth) / kVoronoiWidth, py = double(p / kVoronoiWidth) / kVoronoiHeight;
            auto at = [&](uint32_t j) { return std::hypot(search.sites[j].u - px, search.sites[j].v - py); };
            const bool hasSecond = want.m_secondDistance < kNoSite;
            if (std::fabs(got.m_nearestDistance - want.m_nearestDistance) > 1e-5f ||
                std::fabs(at(got.m_nearest) - want.m_nearestDistance) > 1e-5 ||
                std::fabs(got.m_secondDistance - want.m_secondDistance) > 1e-5f ||
                (hasSecond && (got.m_second == got.m_nearest || std::fabs(at(got.m_second) - want.m_secondDistance) > 1e-5)))
            {
                if (mismatches++ < 8)
                    ADD_FAILURE() << "pixel " << p % kVoronoiWidth << ", " << p / kVoronoiWidth << ": got "
                                  << got.m_nearest << " " << got.m_nearestDistance << " " << got.m_second << " "
                                  << got.m_secondDistance << ", want " << want.m_nearest << " "
                                  << want.m_nearestDistance << " " << want.m_second << " " << want.m_secondDistance;
            }
        }

        const int32_t lockedBefore = LockedBuffers();
        const Image output = Apply(input);
        EXPECT_EQ(LockedBuffers(), lockedBefore);
        int darkened = 0, brightened = 0;
        for (uint32_t y = 0; y < kVoronoiHeight; ++y)
            for (uint32_t x = 0; x < kVoronoiWidth; ++x)
            {
                const double u = double(x) / kVoronoiWidth, v = double(y) / kVoronoiHeight;
                const Texel& colour = kQuadrantColours[QuadrantOf(u + 0.5 / kVoronoiWidth, v + 0.5 / kVoronoiHeight)];
                const Record& r = search.records[size_t(y) * kVoronoiWidth + x];
                const double delta = std::fabs(double(r.m_secondDistance) - r.m_nearestDistance);
                const double border = std::max(1.0 - 300.0 * delta, 0.0);
                const double glow = std::max(1.0 - 100.0 * delta, 0.0);
                const Site& s = search.sites[r.m_nearest];
                const Texel want = Scaled(Sample(input, s.u, s.v), (1.0 - border) * (1.0 + 0.2 * glow));
                const Texel got = output.At(x, y);
                if (!StylisationTesting::TexelsNear(got, want, 2e-3f) && mismatches++ < 8)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": got " << got[0] << " " << got[1] << " "
                                  << got[2] << ", want " << want[0] << " " << want[1] << " " << want[2];
                const bool nearBorder = std::fabs(u - 0.5) < 0.01 || std::fabs(v - 0.5) < 0.01;
                if (!nearBorder && !StylisationTesting::TexelsNear(got, colour, 2e-3f) && mismatches++ < 8)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " away from the borders is not its quadrant's";
                darkened += got[0] < 0.5f * colour[0] ? 1 : 0;
                brightened += got[0] > 1.02f * colour[0] ? 1 : 0;
            }
        EXPECT_GT(darkened, int(kVoronoiHeight));
        EXPECT_GT(brightened, int(kVoronoiHeight));
    }
}

// "Reflection Warping" without warp: each pixel is the input at its corner,
// darkened by the crack term times the 5 x 5 edge factor. The edge factor's
// neighbourhood is held to the image: the first and last rows count the
// nearest row inside, never a record outside the buffer. "Crack Amount" 0
// darkens nothing, and an object's "Visible" 0 takes warp and cracks away.
TEST_F(VoronoiPostProcessGLTest, ReflectionWarpingDarkensTheCracksByTheNeighbourhoodInsideTheImage)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float crackAmount;
        float warpAmount;
        float visible;
        bool white;
        bool cracks;
    };
    const Case cases[] = {
        {"wide cracks on white", 100.0f, 0.0f, 1.0f, true, true},
        {"no crack amount", 0.0f, 0.0f, 1.0f, false, false},
        {"invisible object", 100.0f, 1.0f, 0.0f, false, false},
    };
    const Image quadrants = QuadrantImage();
    const Image white(kVoronoiWidth, kVoronoiHeight, {1, 1, 1, 1});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restart();
        ObjectNode& object = LoadObject(Quadrants());
        object.m_visible.m_currentValue = c.visible;
        m_voronoi->m_particleNode.AddNode(&object);
        m_voronoi->m_mode = VoronoiPostProcess::kReflectionWarping;
        m_voronoi->m_crackAmount.m_currentValue = c.crackAmount;
        m_voronoi->m_warpAmount.m_currentValue = c.warpAmount;
        const Image& input = c.white ? white : quadrants;
        const SearchResult search = RunSearch();
        ASSERT_EQ(search.records.size(), size_t(kVoronoiWidth) * kVoronoiHeight);
        const Image output = Apply(input);
        int mismatches = 0;
        double firstRowDarkening = 0.0;
        for (uint32_t y = 0; y < kVoronoiHeight; ++y)
            for (uint32_t x = 0; x < kVoronoiWidth; ++x)
            {
                const Texel corner = Sample(input, double(x) / kVoronoiWidth, double(y) / kVoronoiHeight);
                double darkening = 0.0;
                if (c.cracks)
                {
                    const Record& r = search.records[size_t(y) * kVoronoiWidth + x];
                    const double delta = std::fabs(double(r.m_secondDistance) - r.m_nearestDistance);
                    const double crack = std::max(1.0 - 500.0 * delta / std::max(c.crackAmount, 0.01f), 0.0);
                    const double e = EdgeFactor(search.records, kVoronoiWidth, kVoronoiHeight, int(x), int(y));
                    darkening = std::clamp(5.0 * (crack * c.crackAmount - 0.5) + 0.5, 0.0, 1.0) *
                                std::min(e * e + 0.1, 1.0);
                    if (y == 0)
                        firstRowDarkening += darkening;
                }
                const Texel want = Scaled(corner, 1.0 - darkening);
                const Texel got = output.At(x, y);
                if (!StylisationTesting::TexelsNear(got, want, 2e-3f) && mismatches++ < 8)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": got " << got[0] << " " << got[1] << " "
                                  << got[2] << " " << got[3] << ", want " << want[0] << " " << want[1] << " "
                                  << want[2] << " " << want[3];
            }
        if (c.cracks)
        {
            EXPECT_GT(firstRowDarkening, 1.0);
        }
    }
}

// A system with state but no live particle gives every tile an empty
// candidate list: each pixel holds site 0 at 10000 as nearest and second,
// and the warp of that never-born slot is 0, not 0 / 0, so the image stays
// finite. The buffers of 100 sites are whole groups of 64: 128 entries.
TEST_F(VoronoiPostProcessGLTest, EmptyTilesFallBackToSiteZeroAtTenThousand)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_voronoi->m_particleNode.AddNode(&EmitOnVertices(nullptr, 100));
    m_voronoi->m_mode = VoronoiPostProcess::kReflectionWarping;
    m_voronoi->m_crackAmount.m_currentValue = 1.0f;
    m_voronoi->m_warpAmount.m_currentValue = 1.0f;
    m_voronoi->m_chromaticAberration.m_currentValue = 1.0f;
    const SearchResult search = RunSearch(40, 24);
    EXPECT_EQ(search.count, 100u);
    EXPECT_EQ(search.entries, 128u);
    ASSERT_EQ(search.records.size(), 40u * 24u);
    for (const Record& r : search.records)
    {
        EXPECT_EQ(r.m_nearest, 0u);
        EXPECT_EQ(r.m_second, 0u);
        EXPECT_EQ(r.m_nearestDistance, kNoSite);
        EXPECT_EQ(r.m_secondDistance, kNoSite);
    }
    for (uint32_t j = 0; j < search.entries; ++j)
        EXPECT_GT(search.sites[j].u, 1000.0f) << "site " << j;

    // No offset, a full crack and an empty neighbourhood: 0.9 of the input.
    Image input(40, 24, {0, 0, 0, 0});
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
            input.Set(x, y, {float(x) / 40.0f, float(y) / 24.0f, 0.5f, 1.0f});
    const Image output = Apply(input);
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
        {
            const Texel want = Scaled(Sample(input, x / 40.0, y / 24.0), 0.9);
            ASSERT_TRUE(StylisationTesting::TexelsNear(output.At(x, y), want, 1e-3f))
                << x << ", " << y << ": " << output.At(x, y)[0] << " " << output.At(x, y)[1];
        }
}

// Without a source that counts, or with one that has nothing to give, the
// layer's image stays as it was and nothing is left locked.
TEST_F(VoronoiPostProcessGLTest, NoActiveSourceLeavesTheImage)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    enum class Link
    {
        kNone,
        kObjectOutsideItsTime,
        kDisabledObject,
        kObjectWithoutThatLayer,
        kSystemBeforeItsFirstStep,
        kDisabledSystem,
    };
    const struct
    {
        const char* name;
        Link link;
    } cases[] = {
        {"no link", Link::kNone},
        {"object outside its time", Link::kObjectOutsideItsTime},
        {"disabled object", Link::kDisabledObject},
        {"object without the layer", Link::kObjectWithoutThatLayer},
        {"system before its first step", Link::kSystemBeforeItsFirstStep},
        {"disabled system", Link::kDisabledSystem},
    };
    const Image input = QuadrantImage();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restart();
        m_voronoi->m_mode = VoronoiPostProcess::kCellColour;
        ObjectNode& object = LoadObject(Quadrants());
        switch (c.link)
        {
        case Link::kNone:
            break;
        case Link::kObjectOutsideItsTime:
            object.m_startTime = 200;
            m_voronoi->m_particleNode.AddNode(&object);
            break;
        case Link::kDisabledObject:
            object.m_enabled = 0;
            m_voronoi->m_particleNode.AddNode(&object);
            break;
        case Link::kObjectWithoutThatLayer:
            object.SetLayerIndex(2);
            m_voronoi->m_particleNode.AddNode(&object);
            break;
        case Link::kSystemBeforeItsFirstStep:
            m_root = std::make_unique<ParticleGPUNode>();
            m_root->SetEndTime(kLongTime);
            m_voronoi->m_particleNode.AddNode(m_root.get());
            break;
        case Link::kDisabledSystem:
            m_voronoi->m_particleNode.AddNode(&EmitOnVertices(&object, 64));
            m_root->m_enabled = 0;
            break;
        }
        EXPECT_EQ(m_voronoi->FindSource(m_ctx).m_count, 0u);
        FillLayer(input);
        const int32_t targets = LockedTargets();
        const int32_t buffers = LockedBuffers();
        m_voronoi->Execute(m_ctx, &m_manager);
        StylisationTesting::ExpectImagesNear(ReadLayer(), input, 0.0f);
        EXPECT_EQ(LockedTargets(), targets);
        EXPECT_EQ(LockedBuffers(), buffers);
    }
}

// A particle system and an object linked together: the particles give the
// sites, whichever is linked first. The system's three particles all lie
// in the top-left quadrant, so its cells carry that colour everywhere; the
// object's would give each quadrant its own.
TEST_F(VoronoiPostProcessGLTest, LinkedParticlesWinOverALinkedObject)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Image input = QuadrantImage();
    for (const bool objectFirst : {true, false})
    {
        SCOPED_TRACE(objectFirst ? "object linked first" : "system linked first");
        Restart();
        m_voronoi->m_mode = VoronoiPostProcess::kCellColour;
        ObjectNode& quadrants = LoadObject(Quadrants());
        ObjectNode& corner = LoadObject({{0.1f, 0.1f}, {0.3f, 0.15f}, {0.2f, 0.35f}});
        ParticleGPUNode& system = EmitOnVertices(&corner, 64);
        if (objectFirst)
            m_voronoi->m_particleNode.AddNode(&quadrants);
        m_voronoi->m_particleNode.AddNode(&system);
        if (!objectFirst)
            m_voronoi->m_particleNode.AddNode(&quadrants);
        EXPECT_EQ(m_voronoi->FindSource(m_ctx).m_particles, &system);
        const Image output = Apply(input);
        for (uint32_t y : {10u, kVoronoiHeight - 10})
            for (uint32_t x : {10u, kVoronoiWidth - 10})
            {
                EXPECT_TRUE(StylisationTesting::TexelsNear(output.At(x, y), kQuadrantColours[0], 2e-3f))
                    << x << ", " << y << ": " << output.At(x, y)[0] << " " << output.At(x, y)[1];
            }
    }
}

} // namespace
} // namespace Halvenmark::Fwd::VoronoiPostProcessGLTests
