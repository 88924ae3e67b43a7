/*
 * Runs the emitter through the particle system's pre-render job, reads the GPU buffers back and
 * compares them with values worked out on the CPU. The fixture writes a box into vertex and index
 * buffers, links it to the emitter and hangs the emitter under a root node; Reset and Step then
 * execute the job, and Alive and EmissionTotal read the outcome. CpuField predicts which cells
 * emit. Rebuild replaces the emitter, so grid size and envelope values must be set after it. The
 * last three tests check the emitter node without a device.
 */
#include "Fwd/Particles/Emitters/ParticleGPUSDFEmitterNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"

// The SDF emitter inside a particle system's step on the software
// rasteriser, filling a box mesh the test writes into GPU buffers: the
// distance volume against the box's exact distance, which cells of the walk
// turn into particles against a CPU evaluation of the sampled volume, and
// where the particles land.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Float4;

// The signed distance of the box of half side `half` around the origin.
float BoxDistance(float x, float y, float z, float half)
{
    // Each entry is the distance past one pair of faces, negative between them. Outside, the
    // positive entries combine as a length; inside, the entry nearest zero counts. With half 0.5,
    // the point (0.8, 0.9, 0) gives 0.3, 0.4 and -0.5, hence a distance of 0.5, while the origin
    // gives -0.5.
    const float q[3] = {std::fabs(x) - half, std::fabs(y) - half, std::fabs(z) - half};
    float outside = 0.0f;
    for (float v : q)
        outside += std::max(v, 0.0f) * std::max(v, 0.0f);
    return std::sqrt(outside) + std::min(std::max(q[0], std::max(q[1], q[2])), 0.0f);
}

// Half side of the cube the generator puts around a box of half side e.
float CubeHalf(float e)
{
    // The padding is constant, so the share of the cube a box fills depends on its size: half side
    // 0.5 gives a cube of 0.625 and a share of 0.8, and smaller boxes fill less.
    return e * ObjectDistanceFieldGenerator::kExtentScale + ObjectDistanceFieldGenerator::kExtentPadding;
}

// The voxel grid of the box's distances at the voxels' corners, in units of
// the volume's cube -1..1, and its trilinear value at cell corner (x, y, z)
// with clamped addressing: a corner lies between texels x - 1 and x on every
// axis.
struct CpuField
{
    // e is in the mesh's own units. half / cube, 0.8 for a half side of 0.5, is the box as the
    // volume sees it.
    CpuField(uint32_t w, uint32_t h, uint32_t d, float e) : size{w, h, d}, half(e), cube(CubeHalf(e)) {}

    float Texel(uint32_t x, uint32_t y, uint32_t z) const
    {
        const uint32_t c[3] = {x, y, z};
        float p[3];
        // Index 0 maps to -1 and the last index stays one step short of 1: with 16 voxels, 8 gives
        // 0 and 15 gives 0.875. Each axis spans the whole cube whatever its count, so voxels need
        // not be cubic.
        for (int a = 0; a < 3; ++a)
            p[a] = float(c[a]) / float(size[a]) * 2.0f - 1.0f;
        return BoxDistance(p[0], p[1], p[2], half / cube);
    }

    float Corner(uint32_t x, uint32_t y, uint32_t z) const
    {
        // A sampler puts the centre of texel i at (i + 0.5) / size, so coordinate x / size falls
        // halfway between texels x - 1 and x and the eight neighbours weigh an eighth each. At x =
        // 0 both picks are texel 0, which then counts twice, and the weights still add up to 1.
        float sum = 0.0f;
        for (uint32_t i : {x > 0 ? x - 1 : 0u, x})
            for (uint32_t j : {y > 0 ? y - 1 : 0u, y})
                for (uint32_t k : {z > 0 ? z - 1 : 0u, z})
                    sum += Texel(i, j, k) * 0.125f;
        return sum;
    }

    // Whether emission number k of the walk makes a particle.
    bool Emits(uint32_t k) const
    {
        // Splits k into a cell with x running fastest. On a 16 cube, k = 1000 gives x = 1000 & 15
        // = 8, y = 62 & 15 = 14 and z = 3. The masks equal a modulo only for powers of two, and
        // numbers past the last cell wrap to the start. A value of exactly zero counts as inside.
        return Corner(k & (size[0] - 1), (k / size[0]) & (size[1] - 1), (k / (size[0] * size[1])) & (size[2] - 1)) <=
               0.0f;
    }

    uint32_t size[3];
    float half;
    float cube;
};

// Owns the nodes, the shape and the mesh buffers. The root and the emitter's object link refer to
// these without owning them, so teardown has to undo the links before anything is destroyed.
class ParticleSDFEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void Build(uint32_t capacity)
    {
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUSDFEmitterNode>();
        m_root->SetEndTime(kLongTime);
        m_emitter->SetEndTime(kLongTime);
        m_root->AddChild(m_emitter.get());
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(capacity);
        // The job exists only after CreateRenderJobs, so its shader can't be set any earlier.
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        m_emitter->m_maxParticleCount.m_currentValue = float(capacity);
        // Rate times time step is the share of the grid walked per step: 10 x 0.1 is one full
        // sweep, so a single step visits each cell once.
        m_emitter->m_emissionRate.m_currentValue = 10.0f;
        // Without the two random terms, positions and lives can be compared exactly. Tests that
        // want randomness set it after Build.
        m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
        m_emitter->m_randomness.m_currentValue = 0.0f;
        m_emitter->m_objectNode.AddNode(&m_shape);
        m_ctx.m_timeStep = 0.1f;
        m_ctx.m_time = 1.0f;
    }

    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_shape.m_endTime = kLongTime;
        SetBox(0.5f);
        // 4096 is 16 cubed, enough for a full sweep of a 16 grid even if each cell emitted.
        Build(4096);
    }

    void TearDown() override
    {
        // SetUp returns before Build when there is no device, so there may be nothing to unlink.
        if (m_root)
        {
            m_emitter->m_objectNode.ClearNodes();
            m_root->RemoveChild(m_emitter.get());
        }
        m_emitter.reset();
        m_root.reset();
        // The shape's geometry points at the two buffers, so it is emptied before they are
        // released, and both go before the base class tears down.
        m_shape.m_geometry = GeometryBuffers();
        m_positions = m_indices = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Swaps in a new root and emitter with Build's settings; grid size, rate and randomness set on
    // the old emitter are lost. The shape and its mesh stay as they are.
    void Rebuild(uint32_t capacity)
    {
        TearDownSystem();
        Build(capacity);
    }

    void TearDownSystem()
    {
        m_emitter->m_objectNode.ClearNodes();
        m_root->RemoveChild(m_emitter.get());
        m_emitter.reset();
        m_root.reset();
    }

    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    // The closed box of half side e around the origin, two triangles a face,
    // wound outwards.
    void SetBox(float e)
    {
        // Kept so that tests can compute their expected values from the box actually in the
        // buffers.
        m_half = e;
        std::vector<Float4> positions;
        // Bit 0 of the index picks the sign of x, bit 1 that of y and bit 2 that of z: corner 5 is
        // (e, -e, e).
        for (int i = 0; i < 8; ++i)
            positions.push_back({(i & 1) ? e : -e, (i & 2) ? e : -e, (i & 4) ? e : -e, 1.0f});
        // Corners go round each face so that the cross product of its first two edges points
        // outwards. For 0, 2, 3, 1, the face at z = -e, the edges 0-2 and 0-3 give -z. A flipped
        // face would upset the sign of the distance.
        const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                      {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        std::vector<uint32_t> indices;
        // Splits corners a, b, c, d along the diagonal a-c into abc and acd, which keeps the
        // winding; six faces make 36 indices.
        for (const auto& f : faces)
            indices.insert(indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
        m_positions = Make(uint32_t(positions.size()), 16, positions.data());
        m_indices = Make(uint32_t(indices.size()), 4, indices.data());
        m_shape.m_geometry = GeometryBuffers();
        m_shape.m_geometry.m_vertexBuffers[0] = m_positions.Get();
        m_shape.m_geometry.m_indexBuffer = m_indices.Get();
        m_shape.m_geometry.m_vertexCount = uint32_t(positions.size());
        m_shape.m_geometry.m_primitiveCount = uint32_t(indices.size());
        m_shape.m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(-e, -e, -e), Core::Vector3(e, e, e));
    }

    // Acts on the current emitter only. A new one starts at 64 on each axis, as the defaults test
    // shows.
    void SetGrid(int32_t w, int32_t h, int32_t d)
    {
        m_emitter->m_sdfWidth = w;
        m_emitter->m_sdfHeight = h;
        m_emitter->m_sdfDepth = d;
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // The reference points into the current root's job, so it must not be kept across a Rebuild.
    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    // Executing the job after the request both clears the system and emits the first batch, so
    // particles can be read straight after this call. Local time does not advance.
    void Reset()
    {
        m_root->RequestReset();
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    // Moves local time on by the same 0.1 that Build puts into m_timeStep; the two have to agree.
    void Step()
    {
        m_root->m_preRenderJob->m_localTime += 0.1f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    // w holds the remaining life, and slots at zero or below are free. The result follows slot
    // order, not cell order, so tests compare counts or sets.
    std::vector<Float4> Alive()
    {
        std::vector<Float4> alive;
        for (const Float4& p : Read<Float4>(Buffers().m_positionLife))
            if (p.w > 0.0f)
                alive.push_back(p);
        return alive;
    }

    // Counts the cells the walk has visited since the reset, including those that made no
    // particle.
    uint32_t EmissionTotal() { return Read<uint32_t>(m_emitter->m_emissionCounter)[0]; }

    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUSDFEmitterNode> m_emitter;
    Primitive3DNode m_shape;
    Core::Ref<D3D11::StructuredBuffer> m_positions, m_indices;
    RenderContext m_ctx;
    float m_half = 0.5f;
};

TEST_F(ParticleSDFEmitterGLTest, TheEffectsHaveTheirTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetDefaultShader();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* name : {"IncrementEmissionCounter", "EmitParticles"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
    ObjectDistanceFieldGenerator generator;
    ASSERT_NE(generator.GetEffect(), nullptr);
    EXPECT_EQ(generator.GetEffect()->GetLastError(), "");
    EXPECT_NE(generator.GetEffect()->GetTechniqueByName("RenderTriangles"), nullptr);
}

TEST_F(ParticleSDFEmitterGLTest, TheVolumeHoldsTheBoxDistanceInsideACubeAroundItsBounds)
{
    if (NoDevice())
        GTEST_SKIP();
    ObjectGeometryDesc desc;
    ASSERT_TRUE(m_emitter->m_objectNode.ResolveGeometry(desc, m_ctx, true, 0));
    Core::Matrix placed;
    placed.SetTranslation(1.0f, 2.0f, 3.0f);
    // Replaces the world matrix in the description alone, leaving the shape where it is, so the
    // field's matrix has to take its placement from the description.
    desc.m_worldMatrix = placed;
    ObjectDistanceFieldGenerator generator;
    ObjectDistanceField field;
    // Three different sizes, so that swapped axes would show in the size checks and in the voxel
    // order below.
    const uint32_t w = 8, h = 4, d = 16;
    ASSERT_TRUE(generator.Generate(field, desc, m_ctx, w, h, d, true, nullptr, false, false));
    ASSERT_NE(field.m_distance, nullptr);
    EXPECT_EQ(field.m_distance->m_desc.width, w);
    EXPECT_EQ(field.m_distance->m_desc.depth, d);
    // Half side 0.5 x 1.05 + 0.1 around the bounds' centre, then placed.
    const float cube = CubeHalf(m_half);
    EXPECT_NEAR(field.m_matrix.m[0][0], cube, 1e-6f);
    EXPECT_NEAR(field.m_matrix.m[2][2], cube, 1e-6f);
    EXPECT_NEAR(field.m_matrix.m[3][0], 1.0f, 1e-6f);
    EXPECT_NEAR(field.m_matrix.m[3][2], 3.0f, 1e-6f);

    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(
        m_device, m_context, field.m_distance->m_texture.Get(), 0);
    ASSERT_EQ(bytes.size(), size_t(w) * h * d * 4);
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    // Four voxels high is too small for the pyramid: each voxel holds the
    // distance to the triangle the rasterisation found nearest, which is
    // the box's own distance (within a quantisation step) next to the
    // surface, is never shorter than it anywhere, and is the far value
    // where no triangle reached.
    const CpuField cpu(w, h, d, m_half);
    // One voxel step along z, the finest axis, where 16 voxels span a length of 2: 0.125. Voxel
    // (1, 2, 8) sits at (-0.75, 0, 0), a distance of -0.05 from the face at -0.8, and so gets the
    // tight comparison.
    const float nearSurface = 2.0f / float(d);
    int inside = 0, near = 0;
    for (uint32_t z = 0; z < d; ++z)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const float expected = cpu.Texel(x, y, z);
                // x runs fastest, then y, then z. Stored distances are in units of the cube, like
                // Texel's, so no scaling is needed.
                const float got = values[(z * h + y) * w + x];
                if (got == 1000.0f)
                    continue;
                inside += got < 0.0f ? 1 : 0;
                EXPECT_GE(std::fabs(got), std::fabs(expected) - 1e-4f) << x << "," << y << "," << z;
                if (std::fabs(expected) > nearSurface)
                    continue;
                ++near;
                EXPECT_NEAR(got, expected, 2e-3f) << x << "," << y << "," << z;
            }
    // Without these two counts, a volume holding nothing but the far value would skip each
    // comparison and pass.
    EXPECT_GT(near, 0);
    EXPECT_GT(inside, 0);
    field.Release();
    EXPECT_EQ(field.m_distance, nullptr);

    // Unsigned, the inside reads positive.
    ASSERT_TRUE(generator.Generate(field, desc, m_ctx, 4, 4, 4, false, nullptr, false, false));
    const std::vector<uint8_t> plain =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, field.m_distance->m_texture.Get(), 0);
    for (size_t i = 0; i < plain.size(); i += 4)
    {
        float v;
        std::memcpy(&v, plain.data() + i, 4);
        EXPECT_GE(v, 0.0f);
    }
    field.Release();
}

TEST_F(ParticleSDFEmitterGLTest, GeometryWithoutTrianglesMakesNoField)
{
    if (NoDevice())
        GTEST_SKIP();
    ObjectGeometryDesc desc;
    ObjectDistanceFieldGenerator generator;
    ObjectDistanceField field;
    // Three separate reasons to refuse: a description with no geometry, a zero width with valid
    // geometry, and valid buffers with a triangle count of zero. The count is cleared last so that
    // the other calls are not affected by it.
    EXPECT_FALSE(generator.Generate(field, desc, m_ctx, 4, 4, 4, true, nullptr, false, false));
    ASSERT_TRUE(m_emitter->m_objectNode.ResolveGeometry(desc, m_ctx, true, 0));
    EXPECT_FALSE(generator.Generate(field, desc, m_ctx, 0, 4, 4, true, nullptr, false, false));
    desc.m_triangleCount = 0;
    EXPECT_FALSE(generator.Generate(field, desc, m_ctx, 4, 4, 4, true, nullptr, false, false));
    EXPECT_TRUE(field.IsEmpty());
}

// A box whose inside corners fill about an eighth of the cube around it,
// with no corner near its surface: half side e with e = 0.49 x cube half.
constexpr float kEighthBox = 0.049f / (1.0f - 0.49f * 1.05f);

TEST_F(ParticleSDFEmitterGLTest, AFullSweepTurnsTheFilledFractionOfEmissionsIntoParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t n = 64;
    SetBox(kEighthBox);
    // 64 cubed is 262144 cells, far more than the 4096 slots SetUp asked for. SetGrid has to
    // follow, because this creates a new emitter.
    Rebuild(n * n * n);
    SetGrid(int32_t(n), int32_t(n), int32_t(n));
    const CpuField cpu(n, n, n, m_half);
    // Two half sweeps: the walk carries on where the first frame stopped.
    m_emitter->m_emissionRate.m_currentValue = 5.0f;
    Reset();
    // Rate 5 x 0.1 covers half the grid, 131072 cells. The counter includes cells outside the box,
    // while Alive below counts only those that emitted.
    ASSERT_EQ(EmissionTotal(), n * n * n / 2);
    uint32_t firstHalf = 0;
    uint32_t all = 0;
    for (uint32_t k = 0; k < n * n * n; ++k)
        if (cpu.Emits(k))
        {
            ++all;
            firstHalf += k < n * n * n / 2 ? 1 : 0;
        }
    EXPECT_EQ(Alive().size(), firstHalf);
    Step();
    EXPECT_EQ(EmissionTotal(), n * n * n);
    // Lives start at 5 and a step takes 0.1, so the first half's particles are still alive and the
    // total is that of both halves.
    const size_t alive = Alive().size();
    EXPECT_EQ(alive, all);
    // Checks the box itself: the prediction must lie between 0.1125 and 0.1375, or the test would
    // not be measuring an eighth.
    EXPECT_NEAR(double(alive) / double(n * n * n), 0.125, 0.125 * 0.1);
}

TEST_F(ParticleSDFEmitterGLTest, WithoutRandomnessParticlesSitOnInsideCornersThroughTheTransform)
{
    if (NoDevice())
        GTEST_SKIP();
    // 16 cubed matches the capacity from SetUp, so no Rebuild is needed and one Reset sweeps the
    // whole grid.
    const uint32_t n = 16;
    SetGrid(int32_t(n), int32_t(n), int32_t(n));
    m_shape.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    const CpuField cpu(n, n, n, m_half);
    std::set<std::tuple<int, int, int>> expected;
    for (uint32_t k = 0; k < n * n * n; ++k)
        if (cpu.Emits(k))
            expected.insert({int(k % n), int(k / n % n), int(k / (n * n))});

    // Reset starts the system afresh, so the second pass sees only particles placed with the
    // lifted transform.
    for (const float lift : {0.0f, 5.0f})
    {
        SCOPED_TRACE(lift);
        // The emitter's own placement applies after the volume's.
        m_emitter->m_localTransform.SetTranslation(0.0f, lift, 0.0f);
        Reset();
        const std::vector<Float4> alive = Alive();
        ASSERT_EQ(alive.size(), expected.size());
        std::set<std::tuple<int, int, int>> found;
        const float cube = cpu.cube;
        for (const Float4& p : alive)
        {
            // Takes off the shape's translation and the emitter's lift, leaving a position
            // relative to the centre of the cube.
            const float at[3] = {p.x - 1.0f, p.y - 2.0f - lift, p.z - 3.0f};
            int cell[3];
            for (int a = 0; a < 3; ++a)
            {
                // Inverts the placement of corner i at i / n x 2 - 1: position 0 gives 8 on this
                // grid. The value must be a whole number to within 1e-3, so a particle in the
                // middle of a cell, at 8.5, would fail.
                const float u = (at[a] / cube + 1.0f) * 0.5f * float(n);
                cell[a] = int(std::lround(u));
                EXPECT_NEAR(u, float(cell[a]), 1e-3f);
            }
            found.insert({cell[0], cell[1], cell[2]});
            EXPECT_FLOAT_EQ(p.w, m_emitter->m_life.m_currentValue);
        }
        // Together with the equal counts above, this also rules out two particles in the same
        // cell, since a duplicate would leave the set short.
        EXPECT_EQ(found, expected);
    }
}

TEST_F(ParticleSDFEmitterGLTest, SizesThatAreNotPowersOfTwoSkipRowsOfTheGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    // 6 - 1 = 0b101: x takes 0, 1, 4 and 5 only.
    SetGrid(6, 8, 8);
    const float cube = CubeHalf(m_half);
    Reset();
    const std::vector<Float4> alive = Alive();
    ASSERT_FALSE(alive.empty());
    // Masking with 5 sends 2 to 0 and 3 to 1, so those columns stay empty; a modulo would have
    // reached them. The 8-sized axes keep all their rows.
    std::set<int> columns;
    for (const Float4& p : alive)
        columns.insert(int(std::lround((p.x / cube + 1.0f) * 0.5f * 6.0f)));
    for (int x : columns)
        EXPECT_TRUE(x == 0 || x == 1 || x == 4 || x == 5) << x;
    EXPECT_TRUE(columns.count(1) || columns.count(4));
}

TEST_F(ParticleSDFEmitterGLTest, RandomnessJittersAndLifeRandomnessSpreadsTheLife)
{
    if (NoDevice())
        GTEST_SKIP();
    SetGrid(16, 16, 16);
    m_emitter->m_randomness.m_currentValue = 0.1f;
    m_emitter->m_lifeRandomness.m_currentValue = 0.5f;
    Reset();
    const std::vector<Float4> alive = Alive();
    ASSERT_FALSE(alive.empty());
    const float cube = CubeHalf(m_half);
    const float life = m_emitter->m_life.m_currentValue;
    bool offCorner = false;
    for (const Float4& p : alive)
    {
        const float u = (p.x / cube + 1.0f) * 8.0f;
        // One particle clearly off its corner is enough, as a random offset may happen to be close
        // to zero. The 8 above is half the 16 cells.
        offCorner = offCorner || std::fabs(u - std::round(u)) > 1e-2f;
        // Inside the jitter of a corner inside the box.
        EXPECT_LE(std::fabs(p.x), m_half + 0.1f + 1e-4f);
        // Life randomness 0.5 may take away up to half the life and never adds any: with the
        // default of 5, lives run from 2.5 to 5.
        EXPECT_GE(p.w, life * 0.5f - 1e-4f);
        EXPECT_LE(p.w, life + 1e-4f);
    }
    EXPECT_TRUE(offCorner);
}

TEST_F(ParticleSDFEmitterGLTest, EmissionMatricesAndTheContextWorldMatrix)
{
    if (NoDevice())
        GTEST_SKIP();
    SetGrid(4, 4, 4);
    Core::Matrix first;
    first.SetTranslation(1.0f, 0.0f, 0.0f);
    Core::Matrix second;
    second.SetTranslation(2.0f, 0.0f, 0.0f);
    m_emitter->m_localTransform = first;
    m_ctx.m_time = 0.005f;
    Reset();
    // After a reset there is no earlier placement, so the previous matrix equals the current one
    // and no movement is implied.
    EXPECT_EQ(m_emitter->m_previousEmissionMatrix, first);
    EXPECT_EQ(m_emitter->m_lastEmissionMatrix, first);
    m_emitter->m_localTransform = second;
    m_ctx.m_time = 1.0f;
    Step();
    // The second emission moves the last matrix into the previous one before storing the new one,
    // so the pair spans exactly one step.
    EXPECT_EQ(m_emitter->m_previousEmissionMatrix, first);
    EXPECT_EQ(m_emitter->m_lastEmissionMatrix, second);
    // The volume goes back at the end of the frame.
    EXPECT_TRUE(m_emitter->GetField().IsEmpty());
}

TEST_F(ParticleSDFEmitterGLTest, NoGeometryEmitsNothingAndLeavesTheContextAsFound)
{
    if (NoDevice())
        GTEST_SKIP();
    // The link to the shape stays in place; only its geometry is empty, so the emitter has to give
    // up once it has looked at the mesh.
    m_shape.m_geometry = GeometryBuffers();
    Core::Matrix world;
    world.SetTranslation(0.0f, 7.0f, 0.0f);
    ParticleBufferSet& buffers = Buffers();
    Reset();
    // Set after Reset, so that the direct call below is what has to hand this matrix back, even
    // though it emits nothing.
    m_ctx.m_worldMatrix = world;
    m_emitter->EmitParticles(m_ctx, buffers);
    EXPECT_EQ(m_ctx.m_worldMatrix, world);
    EXPECT_TRUE(Alive().empty());
}

TEST(ParticleSDFEmitterNodeTest, InputsEnvelopesAndDefaults)
{
    ParticleGPUSDFEmitterNode emitter;
    EXPECT_TRUE(emitter.IsAKindOf(ParticleGPUEmitterNode::m_nodeTypeId));
    // The type id is the base emitter's own, so it can't tell the two classes apart.
    EXPECT_EQ(emitter.GetNodeTypeId(), ParticleGPUEmitterNode().GetNodeTypeId());
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = emitter.GetInputs(inputs, 16);
    ASSERT_GE(inputCount, 2);
    EXPECT_EQ(inputs[0], &emitter.m_objectNode);
    EXPECT_EQ(inputs[1], &emitter.m_colourControlNodes);

    Core::Envelope* envelopes[64] = {};
    const int32_t count = emitter.GetEnvelopes(envelopes, 64);
    // Measuring against a base emitter's count lets the base gain envelopes without breaking this
    // test; the five own ones must follow them.
    ParticleGPUEmitterNode base;
    Core::Envelope* baseEnvelopes[64] = {};
    const int32_t baseCount = base.GetEnvelopes(baseEnvelopes, 64);
    ASSERT_EQ(count, baseCount + 5);
    const Scenegraph::Envelope* own[] = {&emitter.m_life, &emitter.m_randomness, &emitter.m_emissionRate,
                                         &emitter.m_lifeRandomness, &emitter.m_particleRadius};
    const float defaults[] = {5.0f, 0.5f, 1.0f, 0.9f, 0.1f};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(envelopes[baseCount + i], own[i]) << i;
        EXPECT_FLOAT_EQ(own[i]->m_currentValue, defaults[i]) << i;
    }
    EXPECT_EQ(emitter.m_sdfWidth, 64);
    EXPECT_EQ(emitter.m_sdfHeight, 64);
    EXPECT_EQ(emitter.m_sdfDepth, 64);
}

TEST(ParticleSDFEmitterNodeTest, OnlyObjectTextAndPrimitiveLinksAreReadyToEmit)
{
    ParticleGPUSDFEmitterNode emitter;
    RenderContext ctx;
    ctx.m_time = 1.0f;
    EXPECT_FALSE(emitter.IsReadyToEmit(ctx));
    KinectMeshNode kinect;
    kinect.m_endTime = kLongTime;
    emitter.m_objectNode.AddNode(&kinect);
    // Makes sure the link was accepted, so that the refusal below comes from the kind of node and
    // not from an empty input.
    ASSERT_EQ(emitter.m_objectNode.GetNumNodes(), 1);
    EXPECT_FALSE(emitter.IsReadyToEmit(ctx));
    emitter.m_objectNode.ClearNodes();

    Primitive3DNode shape;
    shape.m_endTime = kLongTime;
    emitter.m_objectNode.AddNode(&shape);
    EXPECT_TRUE(emitter.IsReadyToEmit(ctx));
    shape.m_enabled = false;
    EXPECT_FALSE(emitter.IsReadyToEmit(ctx));
    shape.m_enabled = true;
    // Outside the linked node's time range.
    shape.m_startTime = 200;
    EXPECT_FALSE(emitter.IsReadyToEmit(ctx));
    // shape is destroyed before emitter, being declared later, so the link is removed first.
    emitter.m_objectNode.ClearNodes();
}

TEST(ParticleSDFEmitterNodeTest, AddMaterialsWritesTheLifeAndItsRandomness)
{
    ParticleGPUSDFEmitterNode emitter;
    emitter.m_life.m_currentValue = 3.0f;
    emitter.m_lifeRandomness.m_currentValue = 0.25f;
    ParticleBufferSet buffers;
    // m_materialIndex is read only after this call, which adds the record it refers to.
    ASSERT_TRUE(emitter.AddMaterials(buffers));
    const ParticleMaterialRecord& record = buffers.m_materials[emitter.m_materialIndex];
    EXPECT_FLOAT_EQ(record.m_emitterLife, 3.0f);
    // The record's general m_value field carries the life randomness for this emitter.
    EXPECT_FLOAT_EQ(record.m_value, 0.25f);
}

} // namespace
} // namespace Halvenmark::Fwd
