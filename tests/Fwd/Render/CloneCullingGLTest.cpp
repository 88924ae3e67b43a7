/*
 * Runs RenderManager::FrustumCullInstances on small and large sets of instances and checks which
 * ones come back. MakeSource spreads the records over one buffer per field, Cull dispatches and
 * gathers the output buffers into records again, and Visible gives the CPU answer for the large
 * random set. The small cases use hand-picked positions instead. An instance's id travels in its
 * first colour component, which is how a survivor is matched to its source whatever slot it lands
 * in. The fixture's context is passed to each dispatch, so a camera set there changes the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Cameras/PanoramaCameraNode.h"
#include "Fwd/Render/CloneInstanceBuffers.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

// Clone instances culled on the software rasteriser's compute path, read
// back and compared with the same box test done on the CPU.

namespace Halvenmark::Fwd {
namespace {

// One instance as the CPU side handles it. On the GPU side each field lives in its own buffer,
// with strides of 64 bytes for the matrices and 16 for the colour.
struct Instance
{
    Core::Matrix transform;
    Core::Matrix previous;
    Core::Matrix inverseTranspose;
    float colour[4];
};

// Minimum x, y, z, then maximum x, y, z. The cube has side 1, so an instance of scale s reaches s
// / 2 from its centre along each axis.
constexpr float kBounds[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};

// The CPU form of the kernel's test: the instance's world box, grown by
// `inflate`, is dropped when all eight of its corners lie beyond one plane.
bool Visible(const Instance& instance, const Core::Matrix& objectWorld, const Core::Matrix& cloneTransform,
             const Core::Matrix& culling, float inflate)
{
    // Starts inverted, so the first corner replaces both ends.
    Core::Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (int k = 0; k < 8; ++k)
    {
        Core::Vector3 p((k & 1) ? kBounds[3] : kBounds[0], (k & 2) ? kBounds[4] : kBounds[1],
                        (k & 4) ? kBounds[5] : kBounds[2]);
        // The order matters: object world first, then the instance, then the cloner. Each step
        // overwrites p with its own result.
        Core::Vector3TransformPoint(p, p, objectWorld);
        Core::Vector3TransformPoint(p, p, instance.transform);
        Core::Vector3TransformPoint(p, p, cloneTransform);
        lo = Core::Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Core::Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    // A negative `inflate` shrinks the box, which makes the test stricter.
    lo = Core::Vector3(lo.x - inflate, lo.y - inflate, lo.z - inflate);
    hi = Core::Vector3(hi.x + inflate, hi.y + inflate, hi.z + inflate);
    // One bit per clip plane, all six set. A plane's bit survives only if no corner is inside that
    // plane.
    uint32_t outside = 63;
    for (int k = 0; k < 8; ++k)
    {
        Core::Vector4 c((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z, 1.0f);
        Core::Vector4Transform(c, c, culling);
        // The comparisons are strict, so a corner exactly on a plane does not count as inside it.
        const uint32_t inside = (-c.w < c.x ? 1u : 0u) | (c.x < c.w ? 2u : 0u) | (-c.w < c.y ? 4u : 0u) |
                                (c.y < c.w ? 8u : 0u) | (0 < c.z ? 16u : 0u) | (c.z < c.w ? 32u : 0u);
        outside &= ~inside;
    }
    // A box outside the frustum but not wholly beyond any single plane still counts as visible,
    // just as in the usual conservative plane test.
    return outside == 0;
}

Instance MakeInstance(uint32_t id, float x, float y, float z, float scale)
{
    Instance instance;
    Core::MatrixScaling(instance.transform, scale, scale, scale);
    instance.transform.SetTranslation(x, y, z);
    instance.previous = instance.transform;
    // Shifted by 1 in x so that a mix-up of the current and previous transforms shows in the
    // comparison.
    instance.previous.SetTranslation(x + 1.0f, y, z);
    // For a uniform scale the inverse transpose is just the reciprocal scale, so `scale` must not
    // be 0.
    Core::MatrixScaling(instance.inverseTranspose, 1.0f / scale, 1.0f / scale, 1.0f / scale);
    // Floats hold whole numbers exactly up to 2^24, so the ids used here survive the round trip.
    instance.colour[0] = static_cast<float>(id);
    instance.colour[1] = 0.25f;
    instance.colour[2] = 0.5f;
    instance.colour[3] = 1.0f;
    return instance;
}

// Owns the manager, the context and the source buffers for one test. Without a device m_manager
// stays null, which is why each test checks NoDevice() before using it.
class CloneCullingGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        ASSERT_NE(m_manager->m_cullingShader, nullptr);
    }
    void TearDown() override
    {
        // Buffers and manager go before the base fixture is torn down.
        m_sourceBuffers.clear();
        m_manager.reset();
        D3D11GLTest::TearDown();
    }

    // The returned pointer is borrowed: m_sourceBuffers holds the reference until TearDown.
    D3D11::StructuredBuffer* MakeBuffer(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        m_sourceBuffers.push_back(buffer);
        return buffer.Get();
    }

    // Source buffers of the instances, with `claimed` as the count.
    CloneInstanceBuffers MakeSource(const std::vector<Instance>& instances, uint32_t claimed, bool withColour = true)
    {
        // At least one element, so that an empty list still gives buffers of non-zero size.
        const uint32_t n = static_cast<uint32_t>(std::max<size_t>(instances.size(), 1));
        std::vector<Core::Matrix> transforms(n), previous(n), inverse(n);
        std::vector<float> colours(n * 4, 0.0f);
        for (size_t i = 0; i < instances.size(); ++i)
        {
            transforms[i] = instances[i].transform;
            previous[i] = instances[i].previous;
            inverse[i] = instances[i].inverseTranspose;
            std::memcpy(&colours[i * 4], instances[i].colour, 16);
        }
        // The count sits in the first of four uints; Cull reads the output count from the same
        // place.
        const uint32_t count[4] = {claimed, 0, 0, 0};
        CloneInstanceBuffers source;
        source.m_transformBuffer = MakeBuffer(n, 64, transforms.data());
        source.m_previousTransformBuffer = MakeBuffer(n, 64, previous.data());
        source.m_inverseTransposeBuffer = MakeBuffer(n, 64, inverse.data());
        source.m_colourBuffer = withColour ? MakeBuffer(n, 16, colours.data()) : nullptr;
        source.m_countBuffer = MakeBuffer(4, 4, count);
        return source;
    }

    // Copies the whole buffer, not just the filled slots, and drops trailing bytes that do not
    // make up a full T.
    template <typename T> std::vector<T> ReadBack(D3D11::StructuredBuffer* buffer)
    {
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, buffer->m_buffer.Get());
        std::vector<T> out(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }

    // Culls and reads back the survivors' records in slot order.
    std::vector<Instance> Cull(const CloneInstanceBuffers& source, const Core::Matrix& objectWorld,
                               const Core::Matrix& cloneTransform, const Core::Matrix& culling)
    {
        CloneInstanceBuffers out;
        EXPECT_EQ(m_manager->FrustumCullInstances(out, m_ctx, source, kBounds, objectWorld, cloneTransform,
                                                  culling, culling),
                  1);
        std::vector<Instance> survivors;
        // With no count buffer there is nothing to read, so the result is empty.
        if (!out.m_countBuffer)
            return survivors;
        const uint32_t count = ReadBack<uint32_t>(out.m_countBuffer).at(0);
        const auto transforms = ReadBack<Core::Matrix>(out.m_transformBuffer);
        const auto inverse = ReadBack<Core::Matrix>(out.m_inverseTransposeBuffer);
        std::vector<Core::Matrix> previous;
        if (out.m_previousTransformBuffer)
            previous = ReadBack<Core::Matrix>(out.m_previousTransformBuffer);
        std::vector<float> colours;
        if (out.m_colourBuffer)
            colours = ReadBack<float>(out.m_colourBuffer);
        // A failed EXPECT does not stop the function, so the loop repeats the bound to keep its
        // reads inside the vectors.
        EXPECT_LE(count, transforms.size());
        for (uint32_t i = 0; i < count && i < transforms.size(); ++i)
        {
            // When there is no colour buffer the colour stays zero, and the id cannot be recovered
            // from it.
            Instance instance{};
            instance.transform = transforms[i];
            instance.inverseTranspose = inverse[i];
            if (!previous.empty())
                instance.previous = previous[i];
            if (!colours.empty())
                std::memcpy(instance.colour, &colours[i * 4], 16);
            survivors.push_back(instance);
        }
        out.Release();
        return survivors;
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_sourceBuffers;
};

Core::Matrix Ortho()
{
    // x and y in [-1, 1], z in [0, 10].
    Core::Matrix m;
    Core::MatrixOrthographic(m, 2.0f, 2.0f, 0.0f, 10.0f);
    return m;
}

TEST_F(CloneCullingGLTest, TenThousandRandomInstancesMatchTheCpuTest)
{
    if (NoDevice())
        GTEST_SKIP();
    // The seed fixes the engine's sequence, but the values drawn may still differ between standard
    // libraries. The checks therefore compare against Visible and never against fixed counts.
    std::mt19937 random(46);
    std::uniform_real_distribution<float> position(-30.0f, 30.0f), depth(-10.0f, 60.0f), scale(0.2f, 2.0f);
    std::vector<Instance> instances;
    for (uint32_t i = 0; i < 10000; ++i)
        instances.push_back(MakeInstance(i, position(random), position(random), depth(random), scale(random)));

    Core::Matrix objectWorld, cloneTransform, projection;
    Core::MatrixRotationY(objectWorld, 0.3f);
    objectWorld.SetTranslation(0.5f, 0.0f, 0.0f);
    Core::MatrixTranslation(cloneTransform, 0.0f, 1.0f, 5.0f);
    Core::MatrixPerspectiveFov(projection, 1.0f, 1.25f, 0.5f, 50.0f);

    const std::vector<Instance> survivors =
        Cull(MakeSource(instances, 10000), objectWorld, cloneTransform, projection);
    // The cloner transform handed in wins over the context's for the
    // dispatch, and the context keeps its own.
    const Core::Matrix identity;
    EXPECT_EQ(std::memcmp(&m_ctx.m_cloneInstance.m_transform, &identity, 64), 0);

    // A millimetre either way settles instances the two float paths could
    // round differently.
    std::set<uint32_t> sure, possible, culled;
    for (uint32_t i = 0; i < instances.size(); ++i)
    {
        if (Visible(instances[i], objectWorld, cloneTransform, projection, -1e-3f))
            sure.insert(i);
        if (Visible(instances[i], objectWorld, cloneTransform, projection, 1e-3f))
            possible.insert(i);
    }
    // Guards against an empty comparison: over 100 instances must clearly survive and over 100
    // must clearly be dropped.
    ASSERT_GT(sure.size(), 100u);
    ASSERT_LT(possible.size(), instances.size() - 100);
    for (const Instance& s : survivors)
    {
        const uint32_t id = static_cast<uint32_t>(s.colour[0]);
        // Must stop here on a bad id, since it indexes `instances` next.
        ASSERT_LT(id, instances.size());
        // `culled` gathers the ids that survived, not those dropped. A failed insert means the
        // same instance filled two slots.
        EXPECT_TRUE(culled.insert(id).second) << "instance " << id << " written twice";
        const Instance& source = instances[id];
        // Compared bit for bit: survivors must be copied unchanged, without the object or cloner
        // transform folded in.
        EXPECT_EQ(std::memcmp(&s.transform, &source.transform, 64), 0) << id;
        EXPECT_EQ(std::memcmp(&s.previous, &source.previous, 64), 0) << id;
        EXPECT_EQ(std::memcmp(&s.inverseTranspose, &source.inverseTranspose, 64), 0) << id;
        EXPECT_EQ(std::memcmp(s.colour, source.colour, 16), 0) << id;
    }
    // Together the two loops require sure to be within culled and culled within possible.
    // Instances in possible but not in sure may go either way.
    for (uint32_t id : sure)
        EXPECT_TRUE(culled.count(id)) << "visible instance " << id << " was dropped";
    for (uint32_t id : culled)
        EXPECT_TRUE(possible.count(id)) << "hidden instance " << id << " survived";
}

TEST_F(CloneCullingGLTest, StraddlingBoxesSurviveAndPanoramaSeparationGrowsBoxes)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Matrix identity;
    // Centred on the right plane; fully beyond it; 0.05 beyond it.
    const std::vector<Instance> instances = {MakeInstance(0, 1.0f, 0.0f, 5.0f, 1.0f),
                                             MakeInstance(1, 3.0f, 0.0f, 5.0f, 1.0f),
                                             MakeInstance(2, 1.55f, 0.0f, 5.0f, 1.0f)};
    auto ids = [](const std::vector<Instance>& survivors) {
        std::set<uint32_t> out;
        for (const Instance& s : survivors)
            out.insert(static_cast<uint32_t>(s.colour[0]));
        return out;
    };
    const CloneInstanceBuffers source = MakeSource(instances, 3);
    // In x the boxes span 0.5 to 1.5, 2.5 to 3.5 and 1.05 to 2.05, against a right plane at 1.
    // Only the first has corners inside it.
    EXPECT_EQ(ids(Cull(source, identity, identity, Ortho())), (std::set<uint32_t>{0}));

    PanoramaCameraNode panorama;
    // The value is negative, yet the box must grow. Grown by 0.065, instance 2 starts at 0.985 and
    // crosses the plane, while instance 1 starts at 2.435 and stays out; half that distance would
    // leave instance 2 at 1.0175, still outside.
    panorama.m_interoccularDistance.SetValue(-0.065f);
    panorama.m_interoccularDistance.Update(0.0f);
    m_ctx.m_camera = &panorama;
    EXPECT_EQ(ids(Cull(source, identity, identity, Ortho())), (std::set<uint32_t>{0, 2}));
    // The camera is a local, so the context must not keep pointing at it.
    m_ctx.m_camera = nullptr;
}

TEST_F(CloneCullingGLTest, CountsBeyondTheBuffersAndZeroCounts)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Matrix identity;
    const std::vector<Instance> instances = {MakeInstance(0, 0.0f, 0.0f, 5.0f, 0.5f),
                                             MakeInstance(1, 0.5f, 0.0f, 5.0f, 0.5f)};
    // A count that claims far more than the buffers hold stops at their end.
    std::vector<Instance> survivors = Cull(MakeSource(instances, 100000, false), identity, identity, Ortho());
    // Both boxes lie well inside the volume, so exactly two records are expected. The source also
    // has no colour buffer, which covers that optional input.
    EXPECT_EQ(survivors.size(), 2u);

    // A count of 0 culls nothing in and leaves a count of 0.
    survivors = Cull(MakeSource(instances, 0), identity, identity, Ortho());
    // The same instances survived above, so only the count can empty the result.
    EXPECT_TRUE(survivors.empty());
}

TEST_F(CloneCullingGLTest, SwitchedOffCullingAnswersZeroAndTakesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Instance> instances = {MakeInstance(0, 0.0f, 0.0f, 5.0f, 1.0f)};
    const CloneInstanceBuffers source = MakeSource(instances, 1);
    // Affects this test alone, as SetUp makes a new manager each time.
    m_manager->m_cullInstances = false;
    CloneInstanceBuffers out;
    const Core::Matrix identity;
    // Called directly because Cull expects a return of 1. The instance is in view, so the 0 comes
    // from the switch and not from its position.
    EXPECT_EQ(m_manager->FrustumCullInstances(out, m_ctx, source, kBounds, identity, identity, Ortho(), Ortho()), 0);
    EXPECT_EQ(out.m_transformBuffer, nullptr);
    EXPECT_EQ(out.m_countBuffer, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
