/*
 * The tests place particles in arrays on the CPU, upload them into the buffers of a real particle
 * system, run the node's passes and read thin slabs of the volume back. The same arrays, filtered
 * and normalised as the gather does it, feed a CPU model that refines cells over three levels and
 * predicts the value of a voxel. A test sizes the system first, then places particles and sets
 * envelopes, then prepares, and reads last. Some tests also check the field against plain
 * geometry, so that agreement with the model is not the sole evidence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/DistanceProbeSupport.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingParticleNode2.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

// The particle blob volume on the software rasteriser: a system's buffers
// made by its own simulation job and filled with known particles, the
// node's passes run, slabs of the 256-a-side result read back and compared
// with the same refinement worked on the CPU, and the generated code
// sampling the volume.

namespace Halvenmark::Fwd {
namespace ParticleBlobGLTesting {

using BlobGLFormat = Platform::Gpu::Format;

constexpr uint32_t kVolume = MeshingParticleNode2::kVolumeSize;
// This is the default grid for Prepare, and the CPU conversions are built on it. A test that
// prepares with another grid cannot use those conversions.
constexpr int32_t kRootGrid = 64;
constexpr int32_t kBlobGLEndTime = 100000;
// The untouched level-0 value, 2147483647 millionths, as a half float.
constexpr float kUntouchedVoxel = 2148.0f;

// The fourth value has two meanings: in the fixture's own array it is the remaining life, and in
// the model it is the radius. The array is uploaded as raw memory, so the four floats must stay
// contiguous and in this order.
struct BlobParticle
{
    float x, y, z, w;
};

// Normalised volume coordinates of the centre of voxel i.
float VoxelCentre(uint32_t i)
{
    // Voxel 128 has its centre at 128.5 / 256 = 0.50195, so the coordinate 0.5 is the face between
    // voxels 127 and 128 and not a voxel centre.
    return (float(i) + 0.5f) / float(kVolume);
}

// The world position that the node's grid (64 a side, placed by the
// identity) maps to normalised coordinate n.
float WorldOfNormalised(float n)
{
    // The grid is widened by two cells and moved by one: 0 maps to -1.046875, 0.5 to -0.015625 and
    // 1 to 1.015625. Gathered holds the inverse of this formula, so the two have to change
    // together.
    const float inverse = 1.0f / float(kRootGrid);
    return (2.0f * n - 1.0f) * (1.0f + 2.0f * inverse) - inverse;
}

// The world length of each whole axis of the volume (normalised 0..1).
constexpr float kAxisScale = 2.0f * (1.0f + 2.0f / float(kRootGrid));

// The refinement worked on the CPU as the passes do it: each level's cells
// near a surface get the list of their parent's particles near them, the
// rest keep their coarse distance, and the finest listed cells hold the
// exact (or smooth) minimum.
class BlobModel
{
public:
    struct Settings
    {
        // One world-space band per level. A cell whose distance lies strictly within plus or minus
        // this value is refined.
        float thresholds[3];
        bool smooth = false;
        float particleSize = 1.0f;
        float blobAmount = 0.5f;
    };

    // All the refinement is done during construction; afterwards Voxel and Distance merely read.
    // The model copies the particles, so later edits to the fixture do not reach it.
    BlobModel(std::vector<BlobParticle> particles, const Settings& settings)
        : m_particles(std::move(particles)), m_settings(settings)
    {
        // Root cells have no parent, so each starts from the full list of particle indices.
        std::vector<uint32_t> all(m_particles.size());
        for (uint32_t i = 0; i < all.size(); ++i)
            all[i] = i;
        // The levels have 4, 16 and 64 cells a side. Allocating them in full now leaves the cells
        // under an unrefined parent untouched, and keeps references to cells valid during the
        // recursion.
        m_levels[0].assign(64, Cell{});
        m_levels[1].assign(16 * 16 * 16, Cell{});
        m_levels[2].assign(64 * 64 * 64, Cell{});
        for (uint32_t z = 0; z < 4; ++z)
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    Refine(0, x, y, z, all);
    }

    // Signed distance in world units, negative inside. The difference is scaled before the root is
    // taken: a gap of 0.1 along one axis becomes 0.20625, and a radius of 0.1 leaves 0.10625.
    float Distance(uint32_t k, float qx, float qy, float qz) const
    {
        const BlobParticle& p = m_particles[k];
        const float dx = (qx - p.x) * kAxisScale, dy = (qy - p.y) * kAxisScale, dz = (qz - p.z) * kAxisScale;
        return std::sqrt(dx * dx + dy * dy + dz * dz) - p.w;
    }

    float Voxel(uint32_t x, uint32_t y, uint32_t z) const
    {
        // The finest level with a real distance wins. Refined cells report 100000 and untouched
        // ones about 2147, so the test against 100 passes over both and keeps the value from the
        // level above.
        float value = Coarse(0, x / 64, y / 64, z / 64);
        const float level1 = Coarse(1, x / 16, y / 16, z / 16);
        if (level1 < 100.0f)
            value = level1;
        const float level2 = Coarse(2, x / 4, y / 4, z / 4);
        if (level2 < 100.0f)
            value = level2;
        const Cell& last = At(2, x / 4, y / 4, z / 4);
        // Outside the listed cells the coarse value is the answer. If a refined chain ends with an
        // empty list, the 100000 from the root remains, which the slab comparison accepts as far.
        if (!last.refined || last.list.empty())
            return value;
        // The loop keeps the two nearest distances with the radii belonging to them. When a nearer
        // particle appears, the former nearest has to move to second place before it is
        // overwritten.
        float a = 10000.0f, b = 10000.0f, ra = 0.0f, rb = 0.0f;
        for (uint32_t k : last.list)
        {
            const float d = Distance(k, VoxelCentre(x), VoxelCentre(y), VoxelCentre(z));
            if (d < a)
            {
                b = a;
                rb = ra;
                a = d;
                ra = m_particles[k].w;
            }
            else if (d < b)
            {
                b = d;
                rb = m_particles[k].w;
            }
        }
        // Plain spheres need the nearest distance alone; the second place serves the blend below.
        if (!m_settings.smooth)
            return a;
        // The blend width grows with the larger radius. With radii and particle size of 0.05 and
        // an amount of 0.5 it is 0.025, so two equal distances are lowered by 0.025 * 0.025 / 0.1
        // = 0.00625. With a single particle the second distance stays at 10000, the overlap is 0
        // and the nearest distance comes out unchanged.
        const float kk = std::sqrt(std::max(ra, rb) * m_settings.particleSize) * m_settings.blobAmount;
        const float h = std::max(kk - std::abs(a - b), 0.0f);
        return std::min(a, b) - h * h / (4.0f * kk);
    }

    // The condition is the one under which Voxel returns an exact distance, so tests use it to
    // select the voxels that can be compared with geometry.
    bool ListedAtLastLevel(uint32_t x, uint32_t y, uint32_t z) const
    {
        const Cell& cell = At(2, x / 4, y / 4, z / 4);
        return cell.refined && !cell.list.empty();
    }

private:
    struct Cell
    {
        // Stays false for cells whose parent was not refined, which separates them from cells that
        // were visited and kept a coarse value.
        bool touched = false;
        bool refined = false;
        float coarse = 0.0f;
        std::vector<uint32_t> list;
    };
    // Each level is four times finer than the one before, and a cell of the last level covers 4
    // voxels a side of the 256.
    static constexpr uint32_t kSizes[3] = {4, 16, 64};

    const Cell& At(int level, uint32_t x, uint32_t y, uint32_t z) const
    {
        const uint32_t s = kSizes[level];
        // The order is x fastest, then y, then z, as in the slabs read back.
        return m_levels[level][(size_t(z) * s + y) * s + x];
    }
    Cell& At(int level, uint32_t x, uint32_t y, uint32_t z)
    {
        const uint32_t s = kSizes[level];
        return m_levels[level][(size_t(z) * s + y) * s + x];
    }
    float Coarse(int level, uint32_t x, uint32_t y, uint32_t z) const
    {
        const Cell& cell = At(level, x, y, z);
        if (!cell.touched)
            return 2147.483647f;
        // A refined cell hands over to its children, so it reports a value too large to be taken
        // for a distance.
        return cell.refined ? 100000.0f : cell.coarse;
    }

    void Refine(int level, uint32_t x, uint32_t y, uint32_t z, const std::vector<uint32_t>& parentList)
    {
        const uint32_t s = kSizes[level];
        const float t = m_settings.thresholds[level];
        const float qx = (float(x) + 0.5f) / float(s), qy = (float(y) + 0.5f) / float(s),
                    qz = (float(z) + 0.5f) / float(s);
        // Holding this reference across the recursion is sound because the level arrays never grow
        // after construction.
        Cell& cell = At(level, x, y, z);
        cell.touched = true;
        float minD = 10000.0f;
        std::vector<uint32_t> near;
        // Looking at the parent's list alone means that a particle dropped by one level cannot
        // return at a finer one.
        for (uint32_t k : parentList)
        {
            const float d = Distance(k, qx, qy, qz);
            minD = std::min(minD, d);
            // The test has no lower limit, so particles that contain the cell's centre deep inside
            // them are listed as well.
            if (d < t)
                near.push_back(k);
        }
        // The distance passes through whole millionths and is cut towards zero: 0.1234567 becomes
        // 0.123456. The limits are the largest floats that fit a signed 32-bit integer, so with no
        // particle the initial 10000 ends at about 2147.48, the same as an untouched cell.
        const float v = float(int64_t(std::clamp(minD * 1000000.0f, -2147483520.0f, 2147483520.0f))) * 0.000001f;
        cell.refined = -t < v && v < t;
        // A cell deep inside gets half its own diagonal added: about 0.447 at the root, 0.112 at
        // the next level and 0.028 at the last. Positive distances are kept as they are.
        cell.coarse = v < 0.0f ? v + std::sqrt(3.0f) * kAxisScale / float(s) * 0.5f : v;
        if (!cell.refined)
            return;
        cell.list = near;
        // The last level has a list but no child cells; Voxel evaluates that list for each voxel.
        if (level == 2)
            return;
        // Cell 3 has the children 12 to 15 on that axis. They receive the shortened list, not the
        // one this cell was given.
        for (uint32_t cz = 0; cz < 4; ++cz)
            for (uint32_t cy = 0; cy < 4; ++cy)
                for (uint32_t cx = 0; cx < 4; ++cx)
                    Refine(level + 1, x * 4 + cx, y * 4 + cy, z * 4 + cz, near);
    }

    std::vector<BlobParticle> m_particles;
    Settings m_settings;
    std::vector<Cell> m_levels[3];
};

void SetBlobGLEnvelope(Core::Envelope& envelope, float value)
{
    // The tests here do not evaluate the node, so the envelope is updated by hand to make its
    // current value follow the one just set.
    envelope.SetValue(value);
    envelope.Update(0.0f);
}

// The shrink factor the gather gives particle slot i at randomness r.
float SizeFactor(uint32_t i, float randomness)
{
    // The hash depends on unsigned 32-bit wrap-around, so the types must not be widened. Its
    // result is masked to 31 bits and scaled to 0..1, which puts the factor between 1 - r and 1: a
    // hash of 0.4 at randomness 0.5 gives 0.7. It takes the slot number and not the position in
    // the gathered list.
    uint32_t n = 3 * i + 123181;
    n = (n << 13) ^ n;
    const uint32_t u = (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
    return 1.0f + randomness * (float(u) * (1.0f / 2147483648.0f) - 1.0f);
}

class MeshingParticleNode2GLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device the node and the system stay null, which is why the tests check for a
        // device before they touch either.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<MeshingParticleNode2>();
        m_node->SetEndTime(kBlobGLEndTime);
        m_system = std::make_unique<ParticleGPUNode>();
        m_system->SetEndTime(kBlobGLEndTime);
        m_node->m_particleInput.AddNode(m_system.get());
    }
    void TearDown() override
    {
        // Clearing the context first unbinds the resources that are released next. The node goes
        // before the system it refers to, and the base class shuts down last.
        if (m_renderDevice)
            m_context->ClearState();
        m_slab = nullptr;
        m_node.reset();
        m_system.reset();
        D3D11GLTest::TearDown();
    }

    // The system's buffers for `capacity` slots, made by its simulation
    // job, every slot dead; material 1 has size 1.
    void MakeSystem(uint32_t capacity)
    {
        // The job has to exist before its buffers can be created. The CPU arrays get the same
        // capacity, so this call must come before any slot is filled.
        m_system->CreateRenderJobs(capacity);
        ASSERT_TRUE(m_system->m_preRenderJob->m_buffers.Create(capacity));
        m_positions.assign(capacity, BlobParticle{0, 0, 0, 0});
        m_alpha.assign(capacity, 1.0f);
        m_material.assign(capacity, 1);
    }
    Fwd::ParticleBufferSet& Buffers() { return m_system->m_preRenderJob->m_buffers; }

    // A live particle at normalised volume coordinates (x, y, z).
    void PlaceNormalised(uint32_t slot, float x, float y, float z)
    {
        // The 0.5 is life, not size: anything above 0 makes the slot count as live.
        m_positions[slot] = {WorldOfNormalised(x), WorldOfNormalised(y), WorldOfNormalised(z), 0.5f};
    }

    void Upload()
    {
        const size_t n = m_positions.size();
        std::vector<ShaderStructures::ParticlePropertiesElement> properties(n, {0, 0, 0, 0});
        // Four half floats per particle fill two 32-bit words. The alpha among them is the value
        // that scales the radius.
        std::vector<uint32_t> shaded(n * 2);
        for (size_t i = 0; i < n; ++i)
        {
            properties[i].m_materialIndex = m_material[i];
            const float colour[4] = {1.0f, 1.0f, 1.0f, m_alpha[i]};
            ShaderStructures::PackHalf4(colour, &shaded[i * 2]);
        }
        ParticleBufferSet& buffers = Buffers();
        for (uint32_t m = 1; m < ParticleBufferSet::kMaxMaterials; ++m)
            buffers.m_materials[m] = ParticleMaterialRecord{};
        // Material 2 exists to give particles no size; changing its records must happen before the
        // upload at the end.
        buffers.m_materials[2].m_particleSize = 0.0f;
        buffers.m_materialCount = ParticleBufferSet::kMaxMaterials;
        // Without a box the update covers the entire buffer, so the arrays must hold as many
        // elements as the system has slots.
        m_context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, m_positions.data(), 0, 0);
        m_context->UpdateSubresource(buffers.m_property->m_buffer.Get(), 0, nullptr, properties.data(), 0, 0);
        m_context->UpdateSubresource(buffers.m_shadedColour->m_buffer.Get(), 0, nullptr, shaded.data(), 0, 0);
        ASSERT_TRUE(buffers.UploadMaterials());
    }

    void Prepare(int32_t w = kRootGrid, int32_t h = kRootGrid, int32_t d = kRootGrid)
    {
        ASSERT_NE(m_node->GetDefaultShader(), nullptr);
        // Looking up one technique first turns a shader that did not build into a failure carrying
        // its error text, before any pass runs.
        ASSERT_NE(m_node->GetDefaultShader()->GetTechniqueByName("GenerateMinDistances"), nullptr)
            << m_node->GetDefaultShader()->GetLastError();
        Upload();
        // The upload comes before this call because the passes read the particle buffers. The
        // identity matrix matches the placement that the CPU conversions assume.
        m_node->PrepareGPUData(m_ctx, Core::Matrix(), w, h, d, 0, 1);
    }

    // `depth` slices of the result from slice z0, x fastest.
    std::vector<float> ReadSlab(uint32_t z0, uint32_t depth)
    {
        // A function that returns a value cannot use the fatal assertions, so failure is reported
        // here and an empty slab returned, which callers have to expect.
        EXPECT_TRUE(m_node->m_distanceVolume);
        if (!m_node->m_distanceVolume)
            return {};
        m_slab = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        EXPECT_TRUE(m_slab->Create(kVolume, kVolume, depth, 1, BlobGLFormat::R16_Float, nullptr, kVolume * 2,
                                   BlobGLFormat::R16_Float, true));
        // The far sides of the box are exclusive. With z0 = 127 and a depth of 2, volume slices
        // 127 and 128 arrive as slab slices 0 and 1.
        Platform::Gpu::Box box;
        box.left = 0;
        box.top = 0;
        box.front = z0;
        box.right = kVolume;
        box.bottom = kVolume;
        box.back = z0 + depth;
        m_context->CopySubresourceRegion(m_slab->m_texture.Get(), 0, 0, 0, 0,
                                         m_node->m_distanceVolume->m_texture.Get(), 0, &box);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(m_device, m_context,
                                                                                m_slab->m_texture.Get(), 0);
        std::vector<float> voxels(bytes.size() / 2);
        for (size_t i = 0; i < voxels.size(); ++i)
        {
            uint16_t half = 0;
            // Copying the two bytes avoids reading a byte array through a pointer of another type.
            std::memcpy(&half, &bytes[i * 2], 2);
            voxels[i] = Fwd::Test::HalfToFloat(half);
        }
        m_slab = nullptr;
        EXPECT_EQ(voxels.size(), size_t(kVolume) * kVolume * depth);
        return voxels;
    }
    static float SlabVoxel(const std::vector<float>& slab, uint32_t x, uint32_t y, uint32_t slice)
    {
        // The slice counts from the beginning of the slab, not from the beginning of the volume.
        return slab[(size_t(slice) * kVolume + y) * kVolume + x];
    }

    // The particles as the gather lists them: normalised position and radius.
    std::vector<BlobParticle> Gathered(float randomness = 0.0f) const
    {
        // The result is compacted, so an index in the model equals a slot number only when no
        // earlier slot was dropped.
        std::vector<BlobParticle> out;
        const float size = m_node->m_particleSize.GetCurrentValue();
        for (uint32_t i = 0; i < m_positions.size(); ++i)
        {
            const BlobParticle& p = m_positions[i];
            const float m = m_material[i] == 1 ? 1.0f : 0.0f;
            // At 0.001 or less the randomness is ignored and the factor is exactly 1.
            const float k = randomness > 0.001f ? SizeFactor(i, randomness) : 1.0f;
            const float r = std::max(m * size * m_alpha[i] * k, 0.0f);
            if (p.w <= 0.0f || m_alpha[i] <= 0.0f || r <= 0.0f)
                continue;
            const float inverse = 1.0f / float(kRootGrid);
            // Undoes WorldOfNormalised: the world position -0.015625 returns to 0.5.
            auto normalised = [&](float world) { return ((world + inverse) / (1.0f + 2.0f * inverse)) * 0.5f + 0.5f; };
            out.push_back({normalised(p.x), normalised(p.y), normalised(p.z), r});
        }
        return out;
    }
    // Thresholds and blob amount come from the node itself, so the model checks what the passes do
    // with them, not the numbers themselves.
    BlobModel::Settings ModelSettings() const
    {
        BlobModel::Settings settings{};
        for (int level = 0; level < 3; ++level)
            settings.thresholds[level] =
                m_node->LevelThreshold(MeshingParticleNode2::kLevelSizes[level], m_node->AxisLengths());
        settings.smooth = m_node->m_fieldMode != MeshingParticleNode2::kSpheres;
        settings.particleSize = m_node->m_particleSize.GetCurrentValue();
        settings.blobAmount = m_node->BlobAmount();
        return settings;
    }
    // Every voxel of the slab against the model, within half precision.
    void ExpectSlabMatches(const std::vector<float>& slab, uint32_t z0, uint32_t depth, const BlobModel& model)
    {
        // The loops index without a bounds check, so an empty or short slab has to end the
        // comparison here.
        ASSERT_EQ(slab.size(), size_t(kVolume) * kVolume * depth);
        int32_t wrong = 0;
        for (uint32_t slice = 0; slice < depth; ++slice)
            for (uint32_t y = 0; y < kVolume; ++y)
                for (uint32_t x = 0; x < kVolume; ++x)
                {
                    const float want = model.Voxel(x, y, z0 + slice);
                    const float got = SlabVoxel(slab, x, y, slice);
                    // The largest finite half float is 65504, so a wanted 100000 reads back as
                    // infinity and cannot be compared by difference.
                    const bool far = want > 60000.0f;
                    // The tolerance is 0.002 up to a magnitude of 1 and 0.2 percent beyond it. At
                    // 2147 that allows about 4.3, enough for the spacing of 2 between half floats
                    // there.
                    const bool ok = far ? std::isinf(got) || got > 60000.0f
                                        : std::abs(got - want) <= std::max(2e-3f, std::abs(want) * 2e-3f);
                    // All mismatches are counted but the first five alone are printed, since one
                    // fault could otherwise report many thousands of voxels.
                    if (!ok && ++wrong <= 5)
                        ADD_FAILURE() << "voxel " << x << ", " << y << ", " << z0 + slice << ": " << got
                                      << " want " << want;
                }
        EXPECT_EQ(wrong, 0);
    }

    RenderContext m_ctx;
    std::unique_ptr<MeshingParticleNode2> m_node;
    std::unique_ptr<ParticleGPUNode> m_system;
    std::vector<BlobParticle> m_positions;
    std::vector<float> m_alpha;
    std::vector<uint32_t> m_material;
    Core::Ref<D3D11::VolumeTexture> m_slab;
};

TEST_F(MeshingParticleNode2GLTest, NoGatheredParticleLeavesEveryVoxelAtTheUntouchedValue)
{
    if (NoDevice())
        GTEST_SKIP();
    // Dead, transparent or sizeless particles are not gathered.
    MakeSystem(64);
    // Slot 1 is live but transparent, slot 2 is live but without size, and the other slots are
    // dead. These are the three reasons for which the gather drops a particle.
    PlaceNormalised(1, 0.5f, 0.5f, 0.5f);
    m_alpha[1] = 0.0f;
    PlaceNormalised(2, 0.5f, 0.5f, 0.5f);
    m_material[2] = 2;
    SetBlobGLEnvelope(m_node->m_particleSize, 0.1f);
    Prepare();
    ASSERT_NO_FATAL_FAILURE();
    // The slabs are the first, the middle and the last four slices of the volume.
    for (uint32_t z0 : {0u, 126u, 252u})
    {
        const std::vector<float> slab = ReadSlab(z0, 4);
        ASSERT_FALSE(slab.empty());
        // Exact equality is possible because half floats near 2147.48 lie 2 apart, and the nearest
        // is 2148.
        EXPECT_TRUE(std::all_of(slab.begin(), slab.end(), [](float v) { return v == kUntouchedVoxel; }))
            << "slab at " << z0 << " first " << slab[0];
    }
}

TEST_F(MeshingParticleNode2GLTest, OneSphereHoldsItsScaledDistanceInTheBandAndCoarseValuesElsewhere)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSystem(64);
    PlaceNormalised(5, 0.5f, 0.5f, 0.5f);
    SetBlobGLEnvelope(m_node->m_particleSize, 0.1f);
    Prepare();
    ASSERT_NO_FATAL_FAILURE();
    const BlobModel model(Gathered(), ModelSettings());
    // The particle's centre lies on the face between these two slices, so the slab holds the
    // sphere's widest part from both sides.
    const std::vector<float> slab = ReadSlab(127, 2);
    ExpectSlabMatches(slab, 127, 2, model);

    // Next to the surface the voxel holds the distance along the grid's
    // world axes, less the radius; one voxel's width is the tolerance.
    int32_t banded = 0;
    for (uint32_t y = 0; y < kVolume; ++y)
        for (uint32_t x = 0; x < kVolume; ++x)
        {
            if (!model.ListedAtLastLevel(x, y, 128))
                continue;
            ++banded;
            const float dx = VoxelCentre(x) - 0.5f, dy = VoxelCentre(y) - 0.5f, dz = VoxelCentre(128) - 0.5f;
            const float want = std::sqrt(dx * dx + dy * dy + dz * dz) * kAxisScale - 0.1f;
            ASSERT_NEAR(SlabVoxel(slab, x, y, 1), want, kAxisScale / float(kVolume)) << x << ", " << y;
        }
    // Guards against a band so thin that the loop above would have compared almost nothing.
    EXPECT_GT(banded, 100);
    // The surface lies at the particle's radius in the world: along x the
    // value changes sign where the voxel's world position is 0.1 from the
    // particle's.
    const float particleWorld = WorldOfNormalised(0.5f);
    // The scan leaves from beside the centre, where the field is negative, and judges the first
    // voxel that is not. Two voxel widths, about 0.016, are allowed.
    for (uint32_t x = 128; x < kVolume; ++x)
    {
        if (SlabVoxel(slab, x, 128, 1) < 0.0f)
            continue;
        EXPECT_NEAR(WorldOfNormalised(VoxelCentre(x)) - particleWorld, 0.1f, 2.0f * kAxisScale / float(kVolume));
        break;
    }
    // Far corners keep the root level's distance.
    const float corner = model.Voxel(0, 0, 127);
    // This voxel belongs to root cell (0, 0, 1), whose centre is about 1.124 from the particle, so
    // less the radius the distance is about 1.02.
    EXPECT_GT(corner, 0.5f);
    EXPECT_NEAR(SlabVoxel(slab, 0, 0, 0), corner, 2e-3f);
}

TEST_F(MeshingParticleNode2GLTest, SizeRandomnessShrinksEachRadiusToBetweenHalfAndAll)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSystem(64);
    constexpr float kRandomness = 0.5f;
    const uint32_t slots[] = {0, 7, 21, 40};
    const uint32_t columns[] = {40, 90, 150, 210};
    // Placing the particles on voxel centres of one row lets the scan below run straight through
    // their middles.
    for (int i = 0; i < 4; ++i)
        PlaceNormalised(slots[i], VoxelCentre(columns[i]), VoxelCentre(128), VoxelCentre(128));
    SetBlobGLEnvelope(m_node->m_particleSize, 0.08f);
    SetBlobGLEnvelope(m_node->m_sizeRandomness, kRandomness);
    Prepare();
    ASSERT_NO_FATAL_FAILURE();
    const std::vector<float> slab = ReadSlab(128, 1);
    ASSERT_FALSE(slab.empty());
    ExpectSlabMatches(slab, 128, 1, BlobModel(Gathered(kRandomness), ModelSettings()));
    float smallest = 1.0f, largest = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        // The radius from the voxel nearest the surface on the +x side.
        float best = 1e9f, radius = 0.0f;
        // Thirty voxels are about 0.24 in the world, well past the largest possible radius of
        // 0.08, and end before the next particle's column.
        for (uint32_t x = columns[i]; x < columns[i] + 30; ++x)
        {
            const float value = SlabVoxel(slab, x, 128, 0);
            if (std::abs(value) < best)
            {
                best = std::abs(value);
                // On this row the field is the distance to the centre less the radius, so taking
                // the field away from the distance leaves the radius, finer than the voxel
                // spacing.
                radius = (VoxelCentre(x) - VoxelCentre(columns[i])) * kAxisScale - value;
            }
        }
        const float factor = radius / 0.08f;
        SCOPED_TRACE(slots[i]);
        EXPECT_NEAR(factor, SizeFactor(slots[i], kRandomness), 0.02f);
        EXPECT_GE(factor, 0.5f - 0.02f);
        EXPECT_LE(factor, 1.0f + 0.02f);
        smallest = std::min(smallest, factor);
        largest = std::max(largest, factor);
    }
    // Differing factors rule out one common shrink, which the range checks alone would let
    // through.
    EXPECT_GT(largest - smallest, 0.05f);
}

TEST_F(MeshingParticleNode2GLTest, BlobsMeltNeighboursWithTheSmoothMinimumOfTheBlobAmount)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSystem(64);
    // Ten voxels apart, about 0.08 in the world: the two spheres of radius
    // 0.05 overlap a little.
    PlaceNormalised(0, VoxelCentre(123), VoxelCentre(128), VoxelCentre(128));
    PlaceNormalised(1, VoxelCentre(133), VoxelCentre(128), VoxelCentre(128));
    SetBlobGLEnvelope(m_node->m_particleSize, 0.05f);
    SetBlobGLEnvelope(m_node->m_blobSoftness, 0.45f);
    m_node->m_fieldMode = MeshingParticleNode2::kBlobs;
    // A softness of 0.45 has to come out as 0.5, the amount on which the melting limit below
    // rests.
    ASSERT_FLOAT_EQ(m_node->BlobAmount(), 0.5f);
    Prepare();
    ASSERT_NO_FATAL_FAILURE();
    const std::vector<float> slab = ReadSlab(128, 1);
    const BlobModel model(Gathered(), ModelSettings());
    ExpectSlabMatches(slab, 128, 1, model);
    // Near the plane between the two, where both lie within the last
    // level's band, the surfaces melt: the field lies below the nearer
    // sphere's own distance.
    int32_t melted = 0;
    for (uint32_t y = 0; y < kVolume; ++y)
        for (uint32_t x = 120; x < 137; ++x)
        {
            if (!model.ListedAtLastLevel(x, y, 128))
                continue;
            const float a = model.Distance(0, VoxelCentre(x), VoxelCentre(y), VoxelCentre(128));
            const float b = model.Distance(1, VoxelCentre(x), VoxelCentre(y), VoxelCentre(128));
            // Beyond a difference of 0.01 the blend is too weak to test. At exactly 0.01 the
            // overlap is 0.015 and the field drops by 0.00225, just over the 0.002 demanded below.
            if (std::abs(a - b) > 0.01f || a > 0.02f || b > 0.02f)
                continue;
            ++melted;
            EXPECT_LT(SlabVoxel(slab, x, y, 0), std::min(a, b) - 0.002f) << x << ", " << y;
        }
    EXPECT_GT(melted, 4);
}

TEST_F(MeshingParticleNode2GLTest, ErrorDistancesFiveAndOneRefineTheSameBand)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSystem(64);
    PlaceNormalised(3, 0.5f, 0.5f, 0.5f);
    SetBlobGLEnvelope(m_node->m_particleSize, 0.1f);
    std::vector<float> slabs[2];
    const float errors[2] = {5.0f, 1.0f};
    for (int i = 0; i < 2; ++i)
    {
        SetBlobGLEnvelope(m_node->m_errorDistance, errors[i]);
        // The same node prepares twice, so the second round also shows that values left by the
        // first do not leak into the new result.
        Prepare();
        ASSERT_NO_FATAL_FAILURE();
        slabs[i] = ReadSlab(128, 1);
        ExpectSlabMatches(slabs[i], 128, 1, BlobModel(Gathered(), ModelSettings()));
    }
    // The values are compared exactly, coarse ones included, so a band that moved by one cell
    // would show.
    EXPECT_EQ(slabs[0], slabs[1]);
}

TEST_F(MeshingParticleNode2GLTest, AHundredSlotCapacityGathersEveryParticle)
{
    if (NoDevice())
        GTEST_SKIP();
    // 100 is no multiple of the gather's 64: the last group is partly full.
    MakeSystem(100);
    // The slots form four layers of 5 by 5, with columns and rows at 28, 78, 128, 178 and 228 and
    // layers at 40, 90, 140 and 190. Slots 64 to 99 fall into the partly filled group.
    for (uint32_t i = 0; i < 100; ++i)
        PlaceNormalised(i, VoxelCentre(28 + 50 * (i % 5)), VoxelCentre(28 + 50 * ((i / 5) % 5)),
                        VoxelCentre(40 + 50 * (i / 25)));
    SetBlobGLEnvelope(m_node->m_particleSize, 0.02f);
    Prepare();
    ASSERT_NO_FATAL_FAILURE();
    for (uint32_t layer = 0; layer < 4; ++layer)
    {
        const std::vector<float> slab = ReadSlab(40 + 50 * layer, 1);
        ASSERT_FALSE(slab.empty());
        // The voxel at each particle's centre should hold about -0.02, so a slot that was skipped
        // shows up as a value that is not negative.
        for (uint32_t i = layer * 25; i < layer * 25 + 25; ++i)
            EXPECT_LT(SlabVoxel(slab, 28 + 50 * (i % 5), 28 + 50 * ((i / 5) % 5), 0), 0.0f) << "particle " << i;
    }
}

TEST_F(MeshingParticleNode2GLTest, GridTransformWidensTheRootGridBeforeTheBoundingNode)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSystem(64);
    Scenegraph::Node box;
    box.m_worldMatrix.SetScaling(2.0f, 3.0f, 4.0f);
    box.m_worldMatrix.m[3][0] = 1.0f;
    m_node->m_boundingBoxInput.AddNode(&box);
    // Three different sizes tell the axes apart: the widening is 1 + 2 / size and the shift -1 /
    // size, for example 1.125 and -0.0625 at 16.
    Prepare(64, 32, 16);
    ASSERT_NO_FATAL_FAILURE();
    EXPECT_EQ(m_node->m_gridWidth, 64u);
    EXPECT_EQ(m_node->m_gridHeight, 32u);
    EXPECT_EQ(m_node->m_gridDepth, 16u);
    const Core::Matrix grid = m_node->GetGridTransform();
    const float scales[3] = {1.03125f, 1.0625f, 1.125f};
    const float shifts[3] = {-0.015625f, -0.03125f, -0.0625f};
    const float box_scales[3] = {2.0f, 3.0f, 4.0f};
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_FLOAT_EQ(grid.m[axis][axis], scales[axis] * box_scales[axis]);
        // The shift is scaled by the box because the widening comes first. On x that gives
        // -0.015625 * 2 + 1 = 0.96875; the opposite order would leave the shift unscaled.
        EXPECT_FLOAT_EQ(grid.m[3][axis], shifts[axis] * box_scales[axis] + (axis == 0 ? 1.0f : 0.0f));
    }
    // Normalised 0 and 1 reach grid -1 and 1.
    Core::Vector3 low, high;
    Core::Vector3TransformPoint(low, Core::Vector3(0, 0, 0), m_node->GetTextureToWorldTransform());
    Core::Vector3TransformPoint(high, Core::Vector3(1, 1, 1), m_node->GetTextureToWorldTransform());
    EXPECT_FLOAT_EQ(low.x, (-1.03125f - 0.015625f) * 2.0f + 1.0f);
    EXPECT_FLOAT_EQ(high.z, (1.125f - 0.0625f) * 4.0f);
}

TEST_F(MeshingParticleNode2GLTest, AFailedPreparationKeepsTheVolumeUntilItIsReleased)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSystem(64);
    PlaceNormalised(0, 0.5f, 0.5f, 0.5f);
    SetBlobGLEnvelope(m_node->m_particleSize, 0.1f);
    Prepare();
    ASSERT_NO_FATAL_FAILURE();
    D3D11::VolumeTexture* volume = m_node->m_distanceVolume.Get();
    ASSERT_NE(volume, nullptr);
    // Without the system's state nothing runs and the volume stays.
    Core::Ref<ParticleGPUPreRender> job = m_system->m_preRenderJob;
    m_system->m_preRenderJob = nullptr;
    m_node->PrepareGPUData(m_ctx, Core::Matrix(), kRootGrid, kRootGrid, kRootGrid, 0, 1);
    EXPECT_EQ(m_node->m_distanceVolume.Get(), volume);
    m_system->m_preRenderJob = job;
    m_node->ReleaseGPUData();
    EXPECT_EQ(m_node->m_distanceVolume.Get(), nullptr);
}

TEST_F(MeshingParticleNode2GLTest, GeneratedCodeSamplesTheVolumeAroundAKnownParticle)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSystem(64);
    PlaceNormalised(9, 0.5f, 0.5f, 0.5f);
    SetBlobGLEnvelope(m_node->m_particleSize, 0.1f);
    m_node->m_csgMode = MeshingBaseNode::kUnion;
    Scenegraph::Node root;
    root.AddChild(m_node.get());
    // The volume has to be filled before the probe is set up, since the generated code samples it.
    Prepare();
    ASSERT_NO_FATAL_FAILURE();
    Fwd::Test::DistanceProbe probe;
    ASSERT_TRUE(probe.Create());
    GeneratedProceduralShader generated;
    std::string error;
    ASSERT_TRUE(probe.Prepare(generated, root, m_ctx, &error)) << error;
    const BlobModel model(Gathered(), ModelSettings());
    const Core::Matrix textureToWorld = m_node->GetTextureToWorldTransform();
    // At voxel centres the linear filter returns the voxel itself.
    for (uint32_t x : {100u, 128u, 140u, 150u, 160u})
    {
        Core::Vector3 point;
        Core::Vector3TransformPoint(point, Core::Vector3(VoxelCentre(x), VoxelCentre(128), VoxelCentre(128)),
                                    textureToWorld);
        SCOPED_TRACE(x);
        EXPECT_NEAR(probe.At(generated, m_ctx, point).distance, model.Voxel(x, 128, 128), 2e-3f);
    }
    // Outside the volume the border stands for a far distance.
    EXPECT_FLOAT_EQ(probe.At(generated, m_ctx, Core::Vector3(5.0f, 0.0f, 0.0f)).distance, 1000.0f);
    probe.Release();
    // The node belongs to the fixture and outlives this local root, so it is detached before the
    // root is destroyed.
    root.RemoveChild(m_node.get());
}

} // namespace ParticleBlobGLTesting
} // namespace Halvenmark::Fwd
