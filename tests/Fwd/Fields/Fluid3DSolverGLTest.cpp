/*
 * Builds small velocity and density volumes on the CPU, runs a solver pass over them on the
 * device, reads the result back and compares it cell by cell with a plain C++ version of the same
 * arithmetic. Field is the common currency: Upload turns one into a leased volume, the solver
 * replaces or edits that lease, and Download turns it back for ExpectNear. Calling FindActiveCells
 * before an operation switches the solver from whole slices to listed blocks, and ReleaseVolumes
 * switches it back. Bound shader parameters are read after the operation that set them, so the
 * order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Core/Math/FlowNoise.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/Fluid3DSolver.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectBlob.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::EmbeddedEffectBlob {
// A const object at namespace scope has internal linkage by default, so extern is needed here for
// the names to refer to the definitions in another translation unit.
extern const uint8_t* const kFluid3DSolverShader;
extern const size_t kFluid3DSolverShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

// The 3D grid fluid solver on the software rasteriser, 8 to 16 cells a
// side: every pass against a CPU reference of its kernel, the block mode
// against the slice mode, the parameters the operations bind, and the
// shared effect's lifetime.

namespace Halvenmark::Fwd {
namespace {

using AffectorTesting::Float4;
using Format = Platform::Gpu::Format;
using Test::HalfToFloat;
using Test::ReadParam;

// Time step in seconds that SetUp gives the context. Flows are written as cells / (n * kStep) and
// follow a change, but literals such as the 0.8 and 0.75 fades and the 0.4096 diffusion weight are
// worked out for 0.1.
constexpr float kStep = 0.1f;

// A volume of float4 cells, x fastest.
struct Field
{
    // Must stay declared before cells: members initialise in declaration order, and the
    // constructor sizes cells from w, h and d.
    uint32_t w = 0, h = 0, d = 0;
    // Uploaded as raw bytes, so the layout has to stay 16 bytes per cell without padding. The
    // tests also use a freshly sized Field as an all-zero volume.
    std::vector<Float4> cells;

    Field() = default;
    Field(uint32_t width, uint32_t height, uint32_t depth) : w(width), h(height), d(depth), cells(size_t(w) * h * d) {}
    bool Inside(int x, int y, int z) const
    {
        return x >= 0 && y >= 0 && z >= 0 && x < int(w) && y < int(h) && z < int(d);
    }
    // Does no bounds check; callers outside the grid go through Clamped or Open. In an 8 x 8 x 8
    // field, cell (1, 2, 3) is at 1 + 8 * (2 + 8 * 3) = 209.
    Float4& At(int x, int y, int z) { return cells[size_t(x) + size_t(w) * (size_t(y) + size_t(h) * size_t(z))]; }
    const Float4& At(int x, int y, int z) const
    {
        return cells[size_t(x) + size_t(w) * (size_t(y) + size_t(h) * size_t(z))];
    }
    // Reads outside the grid return the nearest border cell, so a central difference at a border
    // becomes one-sided but keeps its factor of one half. Needs at least one cell on each axis,
    // because std::clamp is undefined when its upper bound is -1.
    const Float4& Clamped(int x, int y, int z) const
    {
        return At(std::clamp(x, 0, int(w) - 1), std::clamp(y, 0, int(h) - 1), std::clamp(z, 0, int(d) - 1));
    }
    // The other border rule: outside the grid all four channels read 0. It returns by value
    // because an outside cell has no storage to refer to.
    Float4 Open(int x, int y, int z) const { return Inside(x, y, z) ? At(x, y, z) : Float4{0, 0, 0, 0}; }
    // Visits in storage order and lets the callback write to the same field. Such writes are seen
    // by later visits, so kernels that read neighbours must write into a separate field.
    void ForEach(const std::function<void(int, int, int)>& visit) const
    {
        for (int z = 0; z < int(d); ++z)
            for (int y = 0; y < int(h); ++y)
                for (int x = 0; x < int(w); ++x)
                    visit(x, y, z);
    }
};

// Indices 0 to 2 select x, y and z; every other index falls through to w.
float Component(const Float4& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : axis == 2 ? v.z : v.w;
}

// A smooth field with divergence and curl everywhere.
Field Swirl(uint32_t n)
{
    // The values depend on the cell's coordinates and not on n, so Swirl(8) can also fill a
    // smaller grid of another shape. The constant 1 in w shows whether a pass keeps, fades or
    // clears that channel. Cell (0, 0, 0) is (0, 1, 0, 1).
    Field f(n, n, n);
    f.ForEach([&](int x, int y, int z) {
        f.At(x, y, z) = Float4{std::sin(0.7f * float(x) + 0.3f * float(z)), std::cos(0.5f * float(y) - 0.2f * float(x)),
                               0.4f * std::sin(0.6f * float(z) + 0.4f * float(y)), 1.0f};
    });
    return f;
}

// ---- CPU references of the kernels ------------------------------------------------

Field Divergence(const Field& v)
{
    Field out(v.w, v.h, v.d);
    out.ForEach([&](int x, int y, int z) {
        // Central differences with clamped neighbours. For v.x = x, an inner cell gives 0.5 * 2 =
        // 1, while the cell at x = 0 reads itself on one side and gives 0.5 * 1 = 0.5.
        const float div = 0.5f * ((v.Clamped(x + 1, y, z).x - v.Clamped(x - 1, y, z).x) +
                                  (v.Clamped(x, y + 1, z).y - v.Clamped(x, y - 1, z).y) +
                                  (v.Clamped(x, y, z + 1).z - v.Clamped(x, y, z - 1).z));
        out.At(x, y, z) = Float4{div, div, div, div};
    });
    return out;
}

// The projection of the built-in kernels; cells outside `mask` (when
// given) keep 0 in every volume, as the block passes leave them.
Field Projected(const Field& v, const std::function<bool(int, int, int)>& mask)
{
    // An empty std::function counts as "every cell", which is how callers ask for the slice mode.
    const auto inMask = [&](int x, int y, int z) { return !mask || mask(x, y, z); };
    Field div = Divergence(v);
    // Divergence is first computed over the full field, so a listed cell at the edge of the mask
    // still sees the velocity of its unlisted neighbours. Only afterwards are the unlisted results
    // cleared.
    div.ForEach([&](int x, int y, int z) {
        if (!inMask(x, y, z))
            div.At(x, y, z) = Float4{0, 0, 0, 0};
    });
    // The first pressure guess is the divergence itself, not 0. With a fixed number of iterations
    // the start value still shows in the result, so it has to agree with the kernel.
    Field p = div;
    for (uint32_t i = 0; i < Fluid3DSolver::kJacobiIterations; ++i)
    {
        // Starts at zero and is written only inside the mask, so unlisted cells contribute a
        // pressure of 0 to their listed neighbours in each iteration.
        Field next(v.w, v.h, v.d);
        next.ForEach([&](int x, int y, int z) {
            if (!inMask(x, y, z))
                return;
            const float sum = p.Clamped(x + 1, y, z).x + p.Clamped(x - 1, y, z).x + p.Clamped(x, y + 1, z).x +
                              p.Clamped(x, y - 1, z).x + p.Clamped(x, y, z + 1).x + p.Clamped(x, y, z - 1).x;
            // One Jacobi step for "sum of six neighbours - 6p = divergence". With neighbours
            // adding up to 0 and a divergence of 6 the new pressure is -1; with no divergence it
            // is the neighbours' mean.
            const float value = (sum - div.At(x, y, z).x) / 6.0f;
            next.At(x, y, z) = Float4{value, value, value, value};
        });
        // Swapped in after the whole sweep. Updating p in place would let later cells read new
        // values and converge along a different path from the parallel pass.
        p = next;
    }
    Field out(v.w, v.h, v.d);
    out.ForEach([&](int x, int y, int z) {
        if (!inMask(x, y, z))
            return;
        const Float4& c = v.At(x, y, z);
        // Subtracts the pressure gradient from x, y and z; w is carried through unchanged.
        // Clamping makes the gradient one-sided at the grid's border.
        out.At(x, y, z) = Float4{c.x - 0.5f * (p.Clamped(x + 1, y, z).x - p.Clamped(x - 1, y, z).x),
                                 c.y - 0.5f * (p.Clamped(x, y + 1, z).x - p.Clamped(x, y - 1, z).x),
                                 c.z - 0.5f * (p.Clamped(x, y, z + 1).x - p.Clamped(x, y, z - 1).x), c.w};
    });
    return out;
}

// The wall projection with no pressure iteration: the pressure is the
// wall divergence itself.
Field ProjectedInWalls(const Field& v)
{
    const int size[3] = {int(v.w), int(v.h), int(v.d)};
    Field div(v.w, v.h, v.d);
    // A neighbour in the outermost layer counts as wall and contributes no velocity. With 8 cells,
    // cell 6 has its upper neighbour at 7, so hi is 0 while lo reads cell 5; cell 1 likewise gets
    // lo = 0.
    div.ForEach([&](int x, int y, int z) {
        float sum = 0.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            int up[3] = {x, y, z}, down[3] = {x, y, z};
            up[axis] = std::min(up[axis] + 1, size[axis] - 1);
            down[axis] = std::max(down[axis] - 1, 0);
            const float hi = up[axis] >= size[axis] - 1 ? 0.0f : Component(v.At(up[0], up[1], up[2]), axis);
            const float lo = down[axis] <= 0 ? 0.0f : Component(v.At(down[0], down[1], down[2]), axis);
            sum += hi - lo;
        }
        // The gradient step below reads x alone, so the other channels can stay 0.
        div.At(x, y, z) = Float4{0.5f * sum, 0, 0, 0};
    });
    Field out(v.w, v.h, v.d);
    out.ForEach([&](int x, int y, int z) {
        const int c[3] = {x, y, z};
        float result[4] = {v.At(x, y, z).x, v.At(x, y, z).y, v.At(x, y, z).z, v.At(x, y, z).w};
        for (int axis = 0; axis < 3; ++axis)
        {
            // Both neighbours start at the cell itself and move only if they land on a non-wall
            // cell. With 8 cells, cell 6 keeps its own pressure in place of cell 7's, which means
            // no pressure difference across the wall.
            int up[3] = {x, y, z}, down[3] = {x, y, z};
            if (c[axis] + 1 < size[axis] - 1)
                up[axis] = c[axis] + 1;
            if (c[axis] - 1 > 0)
                down[axis] = c[axis] - 1;
            result[axis] -= 0.5f * (div.Clamped(up[0], up[1], up[2]).x - div.Clamped(down[0], down[1], down[2]).x);
            // Has to come after the subtraction, which would otherwise put a velocity back across
            // the wall. Just the component along this axis is cleared: at x = 1 in an 8-cell grid
            // x becomes 0, while y and z keep their corrected values.
            if (c[axis] == 1 || c[axis] == size[axis] - 2)
                result[axis] = 0.0f;
        }
        out.At(x, y, z) = Float4{result[0], result[1], result[2], result[3]};
    });
    return out;
}

std::array<float, 3> Cross(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Vorticity confinement: takes the curl of the velocity, finds the direction in which its length
// grows, and pushes the velocity along the cross product of the two. Neighbours outside the grid
// read as 0 in both stages, so the border itself produces curl wherever the fluid moves there.
Field Confined(const Field& v, float dt, float scale)
{
    Field w(v.w, v.h, v.d);
    w.ForEach([&](int x, int y, int z) {
        // Differences across two cells, left undivided; the factor 0.5 is applied once when the
        // curl is put together. dx.y is the change of the y velocity along x.
        const Float4 dx{v.Open(x + 1, y, z).x - v.Open(x - 1, y, z).x, v.Open(x + 1, y, z).y - v.Open(x - 1, y, z).y,
                        v.Open(x + 1, y, z).z - v.Open(x - 1, y, z).z, 0};
        const Float4 dy{v.Open(x, y + 1, z).x - v.Open(x, y - 1, z).x, v.Open(x, y + 1, z).y - v.Open(x, y - 1, z).y,
                        v.Open(x, y + 1, z).z - v.Open(x, y - 1, z).z, 0};
        const Float4 dz{v.Open(x, y, z + 1).x - v.Open(x, y, z - 1).x, v.Open(x, y, z + 1).y - v.Open(x, y, z - 1).y,
                        v.Open(x, y, z + 1).z - v.Open(x, y, z - 1).z, 0};
        w.At(x, y, z) = Float4{0.5f * (dy.z - dz.y), 0.5f * (dz.x - dx.z), 0.5f * (dx.y - dy.x), 0};
    });
    // Goes through Open because the gradient below asks for cells one step outside the grid.
    const auto length = [&](int x, int y, int z) {
        const Float4 c = w.Open(x, y, z);
        return std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    };
    // Begins as a copy of the velocity, so the force is added on top and w stays as it was. The
    // curl is read from w, never from out, so editing in place is harmless.
    Field out = v;
    out.ForEach([&](int x, int y, int z) {
        std::array<float, 3> e = {0.5f * (length(x + 1, y, z) - length(x - 1, y, z)),
                                  0.5f * (length(x, y + 1, z) - length(x, y - 1, z)),
                                  0.5f * (length(x, y, z + 1) - length(x, y, z - 1))};
        const float len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        // Guards the division where the curl's length is flat. A shorter gradient is used as it
        // is, which leaves a force close to 0 instead of a NaN.
        if (len > 0.00001f)
            e = {e[0] / len, e[1] / len, e[2] / len};
        const Float4& c = w.At(x, y, z);
        const std::array<float, 3> force = Cross(e, {c.x, c.y, c.z});
        Float4& o = out.At(x, y, z);
        o.x += force[0] * dt * scale;
        o.y += force[1] * dt * scale;
        o.z += force[2] * dt * scale;
    });
    return out;
}

// One column of the flow-noise table, as the curl noise reads it.
struct NoiseTable
{
    // Indexed by column first and row second: rows[2][200] is the gradient in column 2 of row 200.
    std::array<std::array<float, 3>, 256> rows[3];
};

NoiseTable FlowNoiseTable(float time)
{
    // Seed, spin and time scale come from the solver's own constants, so the gradients can be
    // compared with the solver's texture for exact equality.
    Core::FlowNoise noise(Fluid3DSolver::kFlowNoiseSeed, Fluid3DSolver::kFlowNoiseSpinVariation);
    noise.UpdateGradients(time * Fluid3DSolver::kFlowNoiseTimeScale);
    const Core::Vector3* g = noise.GetGradients();
    NoiseTable table;
    for (int i = 0; i < 256; ++i)
    {
        const Core::Vector3& a = g[i];
        // Columns 1 and 2 reuse the gradients of column 0, shifted and with their components
        // rotated, so the three noises differ at the same point. The shift wraps: row 250 takes
        // gradients 31 and 63.
        const Core::Vector3& b = g[(i + 37) % 256];
        const Core::Vector3& c = g[(i + 69) % 256];
        table.rows[0][i] = {a.x, a.y, a.z};
        table.rows[1][i] = {b.y, b.z, b.x};
        table.rows[2][i] = {c.z, c.x, c.y};
    }
    return table;
}

// Smooth interpolation weight with zero slope at both ends, so the noise has no creases at lattice
// planes. It maps 0 to 0, 1 to 1, and 0.5 to 0.125 * (0.5 * -12 + 10) = 0.5.
float Fade(float f)
{
    return f * f * f * (f * (f * 6.0f - 15.0f) + 10.0f);
}

// Gradient noise from one table column: locate the lattice cell, dot the eight corner gradients
// with the offsets from their corners, then blend along x, y and z.
float Noise(const NoiseTable& table, int column, const std::array<float, 3>& p, float noiseScale)
{
    float t[3], f[3];
    int corner = 0;
    for (int k = 0; k < 3; ++k)
    {
        // Wraps the coordinate into 0 to 1024, negatives included. A scaled coordinate of -0.5
        // becomes 1023.5, which gives lattice index 1023 and fraction 0.5.
        const float scaled = p[k] * noiseScale / 1024.0f;
        t[k] = (scaled - std::floor(scaled)) * 1024.0f;
        const float whole = std::floor(t[k]);
        f[k] = t[k] - whole;
        // The lattice point is hashed by the plain sum of its coordinates, so (1, 2, 3) and (3, 2,
        // 1) share row 6.
        corner += int(whole);
    }
    float values[8];
    for (int k = 0; k < 8; ++k)
    {
        // The bits of k name the corner: k = 5 is one step along x and z and none along y. The
        // blending below depends on this numbering.
        const int a = k & 1, b = (k >> 1) & 1, c = (k >> 2) & 1;
        // The mask keeps the row within the 256 entries. As 1024 is a multiple of 256, the wrap
        // above does not disturb the row sequence.
        const auto& g = table.rows[column][size_t((corner + a + b + c) & 255)];
        values[k] = g[0] * (f[0] - a) + g[1] * (f[1] - b) + g[2] * (f[2] - c);
    }
    const float s[3] = {Fade(f[0]), Fade(f[1]), Fade(f[2])};
    const auto lerp = [](float a, float b, float w) { return a + (b - a) * w; };
    // Neighbouring values differ in the x bit and are blended first; then y joins x0 with x1 and
    // x2 with x3, and z joins the two halves.
    const float x0 = lerp(values[0], values[1], s[0]), x1 = lerp(values[2], values[3], s[0]);
    const float x2 = lerp(values[4], values[5], s[0]), x3 = lerp(values[6], values[7], s[0]);
    return lerp(lerp(x0, x1, s[1]), lerp(x2, x3, s[1]), s[2]);
}

// ---- Fixture -----------------------------------------------------------------------

class Fluid3DSolverGLTest : public AffectorTesting::AffectorGLTest
{
protected:
    void SetUp() override
    {
        AffectorGLTest::SetUp();
        // The curl noise test builds its reference table from this same member, while the
        // flow-noise table test sets its own time before updating.
        m_ctx.m_time = 1.0f;
        m_ctx.m_timeStep = kStep;
    }

    // A float volume holding the field, lent by the cache.
    D3D11::VolumeTextureLease Upload(const Field& field, Format format = Format::R32G32B32A32_Float)
    {
        D3D11::VolumeTextureLease volume =
            RenderCache()->LeaseVolumeTexture(field.w, field.h, field.d, format, format, 1, false);
        EXPECT_TRUE(volume && volume->m_renderTarget);
        // Cells are copied only for the 32-bit float format, whose texels match Float4 byte for
        // byte. Another format would return a volume without the field's contents. The pitches are
        // in bytes: an 8 x 8 slice has rows of 128 and a slice size of 1024.
        if (volume && format == Format::R32G32B32A32_Float)
            m_context->UpdateSubresource(volume->m_texture.Get(), 0, nullptr, field.cells.data(), field.w * 16,
                                         field.w * field.h * 16);
        return volume;
    }

    // A volume read back as float4 cells, whatever its format of floats.
    Field Download(D3D11::VolumeTexture* volume)
    {
        // The grid size is taken from the volume's description, so a result of the wrong size
        // shows up in ExpectNear's count check.
        Field field(volume->m_desc.width, volume->m_desc.height, volume->m_desc.depth);
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        const size_t count = field.cells.size();
        if (volume->m_desc.format == Format::R32G32B32A32_Float)
        {
            EXPECT_EQ(bytes.size(), count * 16);
            // The size check above does not stop the test, so the copy is limited to the bytes
            // that were really read.
            std::memcpy(field.cells.data(), bytes.data(), std::min(bytes.size(), count * 16));
        }
        else if (volume->m_desc.format == Format::R16G16B16A16_Float)
        {
            EXPECT_EQ(bytes.size(), count * 8);
            for (size_t i = 0; i < count && i * 8 + 8 <= bytes.size(); ++i)
            {
                // Four 16-bit floats per cell, widened one by one. The loop condition ends it
                // early if the readback is shorter than expected.
                uint16_t half[4];
                std::memcpy(half, bytes.data() + i * 8, 8);
                field.cells[i] = Float4{HalfToFloat(half[0]), HalfToFloat(half[1]), HalfToFloat(half[2]),
                                        HalfToFloat(half[3])};
            }
        }
        else
            ADD_FAILURE() << "no reader for format " << int(volume->m_desc.format);
        // After an unsupported format has been reported, the caller gets the zero field and the
        // test runs on.
        return field;
    }

    // Compares all four channels within an absolute tolerance; a tolerance of 0 demands equal
    // values. A size mismatch leaves this helper at once but not the test that called it.
    static void ExpectNear(const Field& got, const Field& want, float tolerance, const char* what)
    {
        ASSERT_EQ(got.cells.size(), want.cells.size()) << what;
        uint32_t wrong = 0;
        for (size_t i = 0; i < got.cells.size(); ++i)
        {
            const Float4& a = got.cells[i];
            const Float4& b = want.cells[i];
            // Written as "not within tolerance" so that a NaN counts as wrong, since comparisons
            // with NaN are false. wrong goes up on each mismatch, but only the first eight are
            // printed.
            for (int k = 0; k < 4; ++k)
                if (!(std::fabs(Component(a, k) - Component(b, k)) <= tolerance) && wrong++ < 8)
                    ADD_FAILURE() << what << ": cell " << i << " channel " << k << " is " << Component(a, k)
                                  << ", expected " << Component(b, k);
        }
        EXPECT_EQ(wrong, 0u) << what;
    }

    // Scale for relative tolerances. It leaves w out, because Swirl's constant 1 there says
    // nothing about the speed.
    static float Largest(const Field& field)
    {
        float largest = 0.0f;
        for (const Float4& c : field.cells)
            largest = std::max({largest, std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
        return largest;
    }

    // The listed blocks' packed words, in any order.
    std::multiset<uint32_t> ListedBlocks(Fluid3DSolver& solver)
    {
        // A multiset, so a block listed twice differs from one listed once.
        std::multiset<uint32_t> listed;
        if (!solver.m_quadBuffer || !solver.m_drawArguments)
            return listed;
        const std::vector<uint8_t> args =
            Platform::Gpu::Test::ReadBuffer(m_device, m_context, solver.m_drawArguments->GetArgumentBuffer());
        const std::vector<uint8_t> words =
            Platform::Gpu::Test::ReadBuffer(m_device, m_context, solver.m_quadBuffer->m_buffer.Get());
        // The first word of the draw arguments is read as the number of listed blocks; entries
        // beyond it in the word buffer are ignored, as they need not belong to this list.
        uint32_t count = 0;
        EXPECT_GE(args.size(), 16u);
        std::memcpy(&count, args.data(), 4);
        EXPECT_LE(size_t(count) * 4, words.size());
        for (uint32_t i = 0; i < count && size_t(i) * 4 + 4 <= words.size(); ++i)
        {
            uint32_t word = 0;
            std::memcpy(&word, words.data() + size_t(i) * 4, 4);
            listed.insert(word);
        }
        return listed;
    }

    // Eight bits per axis, so x and y must stay below 256 or they spill into the next axis. Block
    // (1, 1, 1) is 1 + 256 + 65536 = 65793.
    static uint32_t Packed(uint32_t x, uint32_t y, uint32_t z) { return x | (y << 8) | (z << 16); }

    // Returns what the solver's current shader holds at this moment, which is the value bound by
    // the latest operation that set it.
    float Param(Fluid3DSolver& solver, const char* semantic)
    {
        return ReadParam<float>(*solver.GetShader(), semantic);
    }
};

// ---- The effect --------------------------------------------------------------------

TEST_F(Fluid3DSolverGLTest, TheBuiltInEffectHasEveryTechniqueAndTheGlobalsLayout)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Fluid3DSolver solver;
    AffectorTesting::ExpectEffectWith(
        solver.GetDefaultShader(),
        {"ProjectPass0", "ProjectPass0Instanced", "ProjectPass0Boundary", "DiffuseSolveVelocities",
         "DiffuseSolveVelocitiesInstanced", "ProjectPass1", "ProjectPass1Instanced", "ProjectPass1Boundary", "Advect",
         "AdvectPositionBuffer", "AdvectSimple", "AdvectMaccormack", "DampenVelocities", "ComputeVorticity",
         "ComputeVorticityInstanced", "ApplyVorticity", "ApplyVorticityInstanced", "DiffuseSolveDensities",
         "NormaliseTarget", "GetVelocityDifference", "VisualiseTarget", "VisualiseTargetInstanced",
         "GeneratePositionBuffer", "AddUpdraftVelocity", "AddUpdraftVelocityFiltered", "RenderCurlNoise",
         "FindActiveCells", "GenerateActiveCellGeometry"});

    // Parses the embedded blob directly, apart from the shader the solver created, because the
    // byte offsets of the variables are in its description.
    Platform::Effects::CompiledEffect effect;
    std::string errors;
    ASSERT_TRUE(Platform::Effects::EffectBlob::Read(EmbeddedEffectBlob::kFluid3DSolverShader,
                                                    EmbeddedEffectBlob::kFluid3DSolverShaderSize, effect, errors))
        << errors;
    // Byte offsets in a constant buffer with 16 bytes to a register. Offset 44, for example, is
    // the last float of the register that starts at 32, right behind the three floats of
    // INVGRIDSIZE.
    const std::pair<const char*, uint32_t> offsets[] = {
        {"CURRENTTIME", 0},  {"TIMEDELTA", 4},    {"DIFFUSEA", 8},    {"DIFFUSEINVC", 12},
        {"VORTICITYCONFINEMENTSCALE", 16},        {"GRIDSIZE", 20},   {"INVGRIDSIZE", 32},
        {"DAMPENING", 44},   {"DAMPENING4", 48},  {"GRIDDIMENSIONS", 64},
        {"VELOCITYDIRECTION", 96},                {"CURLNOISEAMOUNT", 112}, {"NOISESCALE", 116}};
    for (const auto& [semantic, offset] : offsets)
    {
        const int index = effect.FindVariableBySemantic(semantic);
        // A missing semantic gives a negative index. This has to stop the test before the cast to
        // size_t turns it into a huge subscript.
        ASSERT_GE(index, 0) << semantic;
        EXPECT_EQ(effect.description.variables[size_t(index)].offset, offset) << semantic;
    }
}

TEST_F(Fluid3DSolverGLTest, TheSharedEffectLivesAsLongAsASolverHoldsIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Kept for comparing addresses only; after the outer block the effect it pointed to is gone.
    BaseShader* first = nullptr;
    {
        Fluid3DSolver a;
        first = Fluid3DSolver::SharedEffect();
        ASSERT_NE(first, nullptr);
        {
            Fluid3DSolver b;
            EXPECT_EQ(b.GetDefaultShader(), first);
        }
        // The inner solver has been destroyed here, and the effect must survive because the outer
        // one still holds it.
        EXPECT_EQ(Fluid3DSolver::SharedEffect(), first);
    }
    EXPECT_EQ(Fluid3DSolver::SharedEffect(), nullptr);
    Fluid3DSolver again;
    // Checks only that an effect exists again, not that it differs from the first: a new
    // allocation may land on the old address.
    EXPECT_NE(Fluid3DSolver::SharedEffect(), nullptr);
    EXPECT_EQ(again.GetDefaultShader(), Fluid3DSolver::SharedEffect());
}

TEST_F(Fluid3DSolverGLTest, ASubstituteEffectIsUsedUntilClearedAndOneWithoutTechniquesDoesNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Fluid3DSolver solver;
    solver.SetGridSize(8, 8, 8);
    // Compiles properly but has just a technique named "Other", so each operation below fails to
    // find the one it needs.
    BaseShader* empty = Probe("NoFluidTechniques",
                              "float TimeDelta : TIMEDELTA;\n"
                              "float4 PS() : SV_Target { return TimeDelta; }\n"
                              "technique11 Other { pass P0 { SetPixelShader(CompileShader(ps_5_0, PS())); } }\n");
    D3D11::VolumeTextureLease velocity = Upload(Swirl(8));
    // Many operations put their result in a new volume and swap the lease, so an unchanged pointer
    // shows that no such swap happened.
    D3D11::VolumeTexture* const before = velocity.Get();
    {
        TestSupport::ReportCapture reports;
        solver.m_shader = empty;
        const float rates[4] = {0, 0, 0, 0};
        solver.Project(velocity, m_ctx);
        solver.ProjectWithBoundary(velocity, nullptr, m_ctx, 3);
        solver.Advect(velocity, nullptr, m_ctx, false);
        solver.AdvectMacCormack(velocity, velocity, m_ctx, rates);
        solver.DampenVelocities(velocity, m_ctx, 1.0f);
        solver.ApplyVorticityConfinement(velocity, m_ctx);
        solver.DiffuseDensities(velocity, m_ctx, 1.0f);
        solver.GetVelocityDifference(m_ctx, velocity, velocity);
        solver.ApplyCurlNoise(velocity, m_ctx, 1.0f, 1.0f);
        solver.FindActiveCells(m_ctx, velocity);
        EXPECT_EQ(solver.NormaliseVelocities(velocity, m_ctx).Get(), nullptr);
        EXPECT_EQ(velocity.Get(), before);
        EXPECT_FALSE(solver.HasActiveBlocks());
        // Doing nothing must also be silent: a missing technique is not reported as an error.
        EXPECT_TRUE(reports.Take().empty());
    }
    // The pointer check cannot notice an operation that writes in place, so the contents are
    // compared as well, exactly.
    ExpectNear(Download(velocity), Swirl(8), 0.0f, "untouched");
    // The forwarding name is the member itself.
    EXPECT_EQ(solver.m_activeShader, empty);
    // Null means "use the default". The next operation stores the default effect in m_shader, as
    // the check after it shows. A rate of 0 fades nothing but still swaps the volume.
    solver.m_activeShader = nullptr;
    solver.DampenVelocities(velocity, m_ctx, 0.0f);
    EXPECT_EQ(solver.m_shader, solver.GetDefaultShader());
    EXPECT_NE(velocity.Get(), before);
    solver.m_vorticityScale = 2.5f;
    EXPECT_EQ(solver.m_vorticityConfinementScale, 2.5f);
}

// ---- Grid and step -----------------------------------------------------------------

TEST_F(Fluid3DSolverGLTest, SetGridSizeFillsTheDensityGridAndKeepsTheSliceQuadsOfTheSameDepth)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Fluid3DSolver solver;
    solver.SetGridSize(8, 6, 4);
    EXPECT_EQ(solver.m_densityWidth, 8u);
    EXPECT_EQ(solver.m_densityHeight, 6u);
    EXPECT_EQ(solver.m_densityDepth, 4u);
    ASSERT_NE(solver.m_sliceQuads, nullptr);
    ASSERT_NE(solver.m_densitySliceQuads, nullptr);
    // Each slice is a quad of two triangles with unshared vertices: 4 slices * 6 = 24 vertices and
    // 4 * 2 = 8 primitives.
    EXPECT_EQ(solver.m_sliceTriangles->m_vertexCount, 24u);
    EXPECT_EQ(solver.m_sliceTriangles->m_primitiveCount, 8u);
    // Raw pointers to see whether a later call rebuilds the quads. Their geometry depends on the
    // depth, so a new width or height is no reason to rebuild them.
    BaseGeometry* const quads = solver.m_sliceQuads.Get();
    BaseGeometry* const densityQuads = solver.m_densitySliceQuads.Get();
    solver.SetGridSize(16, 16, 4, 0, 0, 4);
    EXPECT_EQ(solver.m_sliceQuads.Get(), quads);
    EXPECT_EQ(solver.m_densitySliceQuads.Get(), densityQuads);
    // Only the density depth changes, from 4 to 8, so one set of quads is replaced and the other
    // kept.
    solver.SetGridSize(16, 16, 4, 32, 32, 8);
    EXPECT_EQ(solver.m_sliceQuads.Get(), quads);
    EXPECT_NE(solver.m_densitySliceQuads.Get(), densityQuads);
    EXPECT_EQ(solver.m_densityWidth, 32u);
    // With no density size given, the density grid follows the velocity grid again, from depth 8
    // to 5. Five slices give 5 * 6 = 30 vertices.
    solver.SetGridSize(16, 16, 5);
    EXPECT_NE(solver.m_sliceQuads.Get(), quads);
    EXPECT_EQ(solver.m_densityDepth, 5u);
    EXPECT_EQ(solver.m_sliceTriangles->m_vertexCount, 30u);
}

TEST_F(Fluid3DSolverGLTest, AStepWithoutAVelocityMakesAZeroVelocityAndProjectsNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetCache& cache = *RenderCache();
    // Empties the cache of volumes left by earlier work, since the scan below takes any R16_Float
    // volume as a sign that a projection ran.
    cache.ReleaseUnlocked();
    Fluid3DSolver solver;
    solver.SetGridSize(8, 8, 8);
    solver.Step(m_ctx);
    ASSERT_NE(solver.m_velocity, nullptr);
    EXPECT_EQ(solver.m_velocity->m_desc.format, Format::R16G16B16A16_Float);
    EXPECT_EQ(solver.m_velocity->m_desc.width, 8u);
    EXPECT_EQ(solver.m_velocity->m_desc.depth, 8u);
    ExpectNear(Download(solver.m_velocity), Field(8, 8, 8), 0.0f, "zero velocity");
    // The projection's half-float temporaries were never taken.
    for (int32_t i = 0; i < cache.m_volumeTextures.GetCount(); ++i)
    {
        auto* volume = static_cast<D3D11::VolumeTexture*>(cache.m_volumeTextures[i]->resource);
        EXPECT_NE(volume->m_desc.format, Format::R16_Float);
    }
    // The next step projects the velocity it kept.
    solver.Step(m_ctx);
    bool projected = false;
    // A returned volume stays in the cache's list, so the temporaries can still be found after the
    // step has finished with them.
    for (int32_t i = 0; i < cache.m_volumeTextures.GetCount(); ++i)
    {
        auto* volume = static_cast<D3D11::VolumeTexture*>(cache.m_volumeTextures[i]->resource);
        projected = projected || volume->m_desc.format == Format::R16_Float;
    }
    EXPECT_TRUE(projected);
    solver.ReleaseVolumes();
    EXPECT_EQ(solver.m_velocity, nullptr);
}

// ---- Projection --------------------------------------------------------------------

TEST_F(Fluid3DSolverGLTest, ProjectMatchesTheReferenceInSliceMode)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    for (uint32_t n : {8u, 16u})
    {
        SCOPED_TRACE(n);
        Fluid3DSolver solver;
        solver.SetGridSize(n, n, n);
        const Field input = Swirl(n);
        D3D11::VolumeTextureLease velocity = Upload(input);
        solver.Project(velocity, m_ctx);
        const Field want = Projected(input, nullptr);
        // The tolerance is one percent of the largest velocity component, because the projection's
        // temporaries are half floats and their rounding adds up over the iterations.
        ExpectNear(Download(velocity), want, 0.01f * Largest(want), "projected");
        EXPECT_EQ(Param(solver, "DIFFUSEA"), 1.0f);
        EXPECT_EQ(Param(solver, "DIFFUSEINVC"), 0.25f);
        // The forwarding name runs the same projection.
        D3D11::VolumeTextureLease again = Upload(input);
        solver.DiffuseAndProject(again, m_ctx);
        // Same kernel and same input, so the two results must agree exactly and not merely within
        // the rounding allowance.
        ExpectNear(Download(again), Download(velocity), 0.0f, "forwarded");
    }
}

TEST_F(Fluid3DSolverGLTest, ASingleMovingCellListsEveryBlockOfAnEightCubedGrid)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t w, h, d;
        int x, y, z;
        float speed;
        std::multiset<uint32_t> blocks;
    };
    // Blocks are 4 cells wide. Cell (2, 5, 3) is in block (0, 1, 0), and with two blocks an axis
    // all the others touch it. In the 6-cubed grid 6 / 4 leaves one block, so cell 5 falls into
    // block 0. In the 16-cell row, cell 15 is in block 3, and its one neighbour is block 2.
    const Case cases[] = {
        // Dilated by its neighbours, one moving cell reaches all 8 blocks;
        // the dispatch's spare threads list none.
        {8, 8, 8, 2, 5, 3, 0.1f, {Packed(0, 0, 0), Packed(1, 0, 0), Packed(0, 1, 0), Packed(1, 1, 0),
                                  Packed(0, 0, 1), Packed(1, 0, 1), Packed(0, 1, 1), Packed(1, 1, 1)}},
        // |v|^2 = 0.0009 is still.
        {8, 8, 8, 2, 5, 3, 0.03f, {}},
        // An axis of 3 cells still has its one block.
        {3, 8, 8, 1, 1, 1, 1.0f, {Packed(0, 0, 0), Packed(0, 1, 0), Packed(0, 0, 1), Packed(0, 1, 1)}},
        // A cell past the last whole block belongs to it.
        {6, 6, 6, 5, 5, 5, 1.0f, {Packed(0, 0, 0)}},
        // Far apart in 16 x 4 x 4: its own block and the one beside it.
        {16, 4, 4, 15, 0, 0, 1.0f, {Packed(2, 0, 0), Packed(3, 0, 0)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.d << " speed " << c.speed);
        Field field(c.w, c.h, c.d);
        field.At(c.x, c.y, c.z) = Float4{c.speed, 0, 0, 1};
        D3D11::VolumeTextureLease velocity = Upload(field);
        Fluid3DSolver solver;
        solver.SetGridSize(c.w, c.h, c.d);
        solver.FindActiveCells(m_ctx, velocity);
        // True for the still case as well: it says that a list was built, not that the list has
        // entries. An empty list therefore still means block mode.
        EXPECT_TRUE(solver.HasActiveBlocks());
        EXPECT_EQ(ListedBlocks(solver), c.blocks);
        solver.ReleaseVolumes();
        EXPECT_FALSE(solver.HasActiveBlocks());
    }
}

TEST_F(Fluid3DSolverGLTest, TheBlockModeProjectsOnlyTheListedBlocks)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Fluid moving around cell (3, 3, 3) of 16 cubed: blocks 0 and 1 of
    // each axis move, so blocks 0 to 2 are listed (cells 0 to 11).
    constexpr uint32_t n = 16;
    Field input(n, n, n);
    const Field swirl = Swirl(n);
    // Distance 2 around cell 3 covers cells 1 to 5, which reaches into block 1 (cells 4 to 7).
    // Block 2 is listed only as a neighbour and block 3 not at all.
    input.ForEach([&](int x, int y, int z) {
        if (std::abs(x - 3) <= 2 && std::abs(y - 3) <= 2 && std::abs(z - 3) <= 2)
            input.At(x, y, z) = swirl.At(x, y, z);
    });
    const auto listed = [](int x, int y, int z) { return x < 12 && y < 12 && z < 12; };
    Fluid3DSolver solver;
    solver.SetGridSize(n, n, n);
    D3D11::VolumeTextureLease velocity = Upload(input);
    solver.FindActiveCells(m_ctx, velocity);
    // Three blocks on each axis: 3 * 3 * 3 = 27.
    EXPECT_EQ(ListedBlocks(solver).size(), 27u);
    solver.Project(velocity, m_ctx);
    const Field got = Download(velocity);
    // The mask gives the reference the same limit as the block passes: pressure and result stay 0
    // in the unlisted cells.
    const Field want = Projected(input, listed);
    ExpectNear(got, want, 0.01f * Largest(want), "projected blocks");
    uint32_t outside = 0, nonZero = 0;
    // Unlisted cells must be exactly 0 in all channels, which is stricter than the tolerance above
    // and would reveal stale contents of a reused volume.
    got.ForEach([&](int x, int y, int z) {
        if (listed(x, y, z))
            return;
        ++outside;
        const Float4& c = got.At(x, y, z);
        nonZero += (c.x != 0.0f || c.y != 0.0f || c.z != 0.0f || c.w != 0.0f) ? 1u : 0u;
    });
    // Makes sure the loop really looked at the cells in question: 4096 - 1728 = 2368.
    EXPECT_EQ(outside, n * n * n - 12 * 12 * 12);
    EXPECT_EQ(nonZero, 0u);
}

TEST_F(Fluid3DSolverGLTest, TheLastBlockReachesTheGridsEdgeWhenASizeIsNoMultipleOfFour)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // One block of 6 x 5 x 7 cells: the block passes must cover it all,
    // seven slices of it, as the slice passes do.
    Field input(6, 5, 7);
    // A swirl of 8 cells covers the largest index needed here, which is 6 along z.
    const Field swirl = Swirl(8);
    input.ForEach([&](int x, int y, int z) { input.At(x, y, z) = swirl.At(x, y, z); });
    const Field want = Projected(input, nullptr);
    for (bool blocks : {false, true})
    {
        SCOPED_TRACE(blocks ? "blocks" : "slices");
        Fluid3DSolver solver;
        solver.SetGridSize(6, 5, 7);
        D3D11::VolumeTextureLease velocity = Upload(input);
        // Block mode is entered only by this call; without it the same Project call runs over
        // slices. Both must meet one reference.
        if (blocks)
        {
            solver.FindActiveCells(m_ctx, velocity);
            EXPECT_EQ(ListedBlocks(solver), (std::multiset<uint32_t>{Packed(0, 0, 0)}));
        }
        solver.Project(velocity, m_ctx);
        ExpectNear(Download(velocity), want, 0.01f * Largest(want), "projected");
    }
}

TEST_F(Fluid3DSolverGLTest, ProjectWithBoundaryAtNoIterationsSubtractsHalfTheWallDivergenceGradient)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 8;
    Fluid3DSolver solver;
    solver.SetGridSize(n, n, n);
    const Field input = Swirl(n);
    const Field want = ProjectedInWalls(input);
    Field results[2];
    // A negative count has to behave like zero iterations, and the exact comparison after the loop
    // holds the two results against each other.
    const int iterations[2] = {-4, 0};
    for (int i = 0; i < 2; ++i)
    {
        D3D11::VolumeTextureLease velocity = Upload(input);
        solver.ProjectWithBoundary(velocity, nullptr, m_ctx, iterations[i]);
        results[i] = Download(velocity);
        ExpectNear(results[i], want, 0.002f, "walls");
    }
    ExpectNear(results[0], results[1], 0.0f, "negative as none");
    // The component across each wall is 0 in the layers next to the walls
    // (indices 1 and 6) and nowhere else.
    uint32_t zeroed = 0;
    results[0].ForEach([&](int x, int y, int z) {
        const int c[3] = {x, y, z};
        for (int axis = 0; axis < 3; ++axis)
        {
            const bool wall = c[axis] == 1 || c[axis] == int(n) - 2;
            const float value = Component(results[0].At(x, y, z), axis);
            if (wall)
            {
                EXPECT_EQ(value, 0.0f) << x << " " << y << " " << z << " axis " << axis;
            }
            // Counts zeros everywhere, not just beside the walls, so a stray zero elsewhere pushes
            // the total past the expected one.
            zeroed += value == 0.0f ? 1u : 0u;
        }
    });
    // Three axes, two layers each, 8 * 8 cells a layer: 384 components.
    EXPECT_EQ(zeroed, 3u * 2 * n * n);
    // More iterations change the result.
    D3D11::VolumeTextureLease velocity = Upload(input);
    solver.ProjectWithBoundary(velocity, nullptr, m_ctx, 5);
    const Field iterated = Download(velocity);
    float change = 0.0f;
    for (size_t i = 0; i < iterated.cells.size(); ++i)
        change += std::fabs(iterated.cells[i].x - results[0].cells[i].x);
    // Guards against an iteration count that is accepted but has no effect.
    EXPECT_GT(change, 0.1f);
}

// ---- Advection ---------------------------------------------------------------------

TEST_F(Fluid3DSolverGLTest, AdvectCarriesTheTargetAlongTheVelocityAndFadesIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 8;
    Fluid3DSolver solver;
    solver.SetGridSize(n, n, n);
    solver.m_velocityDampening = 2.0f; // fade 1 - 2 x 0.1
    Field target(n, n, n), flow(n, n, n);
    target.ForEach([&](int x, int y, int z) { target.At(x, y, z) = Float4{float(x), float(y), float(z), 1.0f}; });
    // One cell a step along +x.
    flow.ForEach([&](int x, int y, int z) { flow.At(x, y, z) = Float4{1.0f / (n * kStep), 0, 0, 0}; });
    D3D11::VolumeTextureLease flowVolume = Upload(flow);
    D3D11::VolumeTextureLease advected = Upload(target);
    solver.Advect(advected, flowVolume, m_ctx, false);
    Field want(n, n, n);
    want.ForEach([&](int x, int y, int z) {
        // Advection looks upstream, so each cell takes the value one cell to its left and fades
        // it: x = 3 gets 2 * 0.8 = 1.6. The clamp lets cell 0 read itself.
        const Float4& from = target.Clamped(x - 1, y, z);
        want.At(x, y, z) = Float4{from.x * 0.8f, from.y * 0.8f, from.z * 0.8f, from.w * 0.8f};
    });
    ExpectNear(Download(advected), want, 0.01f, "shifted");
    EXPECT_NEAR(Param(solver, "DAMPENING"), 0.8f, 1e-6f);

    // A null velocity is the solver's own; without either nothing runs.
    D3D11::VolumeTextureLease unmoved = Upload(target);
    D3D11::VolumeTexture* const before = unmoved.Get();
    solver.Advect(unmoved, nullptr, m_ctx, false);
    EXPECT_EQ(unmoved.Get(), before);
    // A zero flow of the solver's own. Together with a dampening of 0 the pass must reproduce the
    // target, yet in a new volume, which proves that it ran.
    solver.m_velocity = Upload(Field(n, n, n));
    solver.m_velocityDampening = 0.0f;
    solver.Advect(unmoved, nullptr, m_ctx, false);
    EXPECT_NE(unmoved.Get(), before);
    ExpectNear(Download(unmoved), target, 1e-4f, "still");
    solver.ReleaseVolumes();
}

TEST_F(Fluid3DSolverGLTest, PositionBuffersStartAtTheCellCornersAndStayWithoutFlow)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 8;
    Fluid3DSolver solver;
    solver.SetGridSize(n, n, n);
    D3D11::VolumeTextureLease positions = Upload(Field(n, n, n));
    D3D11::VolumeTexture* const volume = positions.Get();
    solver.GeneratePositionBuffer(positions, m_ctx);
    // Generation fills the given volume in place, unlike the advection further down, which swaps
    // it.
    EXPECT_EQ(positions.Get(), volume);
    Field corners(n, n, n);
    corners.ForEach([&](int x, int y, int z) {
        // A position is the cell's lower corner, not its centre: x = 4 of 8 is stored as 0.5
        // rather than 0.5625.
        corners.At(x, y, z) = Float4{float(x) / n, float(y) / n, float(z) / n, 1.0f};
    });
    ExpectNear(Download(positions), corners, 1e-6f, "corners");
    // Without flow the departure point is the corner: it samples the
    // cell's own position.
    D3D11::VolumeTextureLease still = Upload(Field(n, n, n));
    solver.Advect(positions, still, m_ctx, true);
    EXPECT_NE(positions.Get(), volume);
    ExpectNear(Download(positions), corners, 1e-4f, "advected");
}

TEST_F(Fluid3DSolverGLTest, APositionBufferMovesAtMostSixCellsAStep)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 16;
    Fluid3DSolver solver;
    solver.SetGridSize(n, n, n);
    D3D11::VolumeTextureLease positions = Upload(Field(n, n, n));
    solver.GeneratePositionBuffer(positions, m_ctx);
    // Ten cells a step along +x, shortened to six.
    Field flow(n, n, n);
    for (Float4& c : flow.cells)
        c = Float4{10.0f / (n * kStep), 0, 0, 0};
    D3D11::VolumeTextureLease fast = Upload(flow);
    solver.Advect(positions, fast, m_ctx, true);
    const Field got = Download(positions);
    got.ForEach([&](int x, int y, int z) {
        // These cells would depart from outside the grid, where the simple formula below does not
        // hold.
        if (x < 6)
            return;
        // The result is the departure point pulled 0.1 % back towards the cell's own corner. For x
        // = 10 that is 0.25 + (0.625 - 0.25) * 0.001 = 0.250375.
        const float from = float(x - 6) / n, p0 = float(x) / n;
        EXPECT_NEAR(got.At(x, y, z).x, from + (p0 - from) * 0.001f, 1e-4f) << x << " " << y << " " << z;
        EXPECT_NEAR(got.At(x, y, z).y, float(y) / n, 1e-4f);
        EXPECT_EQ(got.At(x, y, z).w, 1.0f);
    });
}

TEST_F(Fluid3DSolverGLTest, MacCormackFadesEachChannelAndLeavesTheForwardTimeStep)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 12;
    Fluid3DSolver solver;
    // The density grid gets its own size of 12 against 8 for the velocity, so a pass that used the
    // wrong one would be noticed in GRIDSIZE and in the distances.
    solver.SetGridSize(8, 8, 8, n, n, n);
    Field density(n, n, n);
    density.ForEach([&](int x, int y, int z) {
        density.At(x, y, z) = Float4{1.0f + 0.1f * float(x), 2.0f, 0.5f * float(y), float(z)};
    });
    D3D11::VolumeTextureLease still = Upload(Field(8, 8, 8));
    D3D11::VolumeTextureLease target = Upload(density);
    // rate x dt: 0 keeps, 1 clears, 5 clears, a negative rate keeps.
    const float rates[4] = {0.0f, 10.0f, 50.0f, -3.0f};
    solver.AdvectMacCormack(target, still, m_ctx, rates);
    Field want(n, n, n);
    // The fade is 1 - rate * dt, limited to 0 to 1: the four rates give 1, 0, -4 cut to 0, and 1.3
    // cut to 1. So x and w survive while y and z vanish.
    want.ForEach([&](int x, int y, int z) { want.At(x, y, z) = Float4{density.At(x, y, z).x, 0, 0, density.At(x, y, z).w}; });
    ExpectNear(Download(target), want, 1e-4f, "faded");
    // MacCormack advection also runs backwards in time. The positive step must be the one left
    // bound, because later operations can rely on it.
    EXPECT_EQ(Param(solver, "TIMEDELTA"), kStep);
    const std::array<float, 4> factors = ReadParam<std::array<float, 4>>(*solver.GetShader(), "DAMPENING4");
    EXPECT_EQ(factors, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Param(solver, "GRIDSIZE"), float(n));

    // Moving fluid: the corrected result stays inside the range of the
    // texels around the departure point (a ramp stays a ramp).
    Field flow(8, 8, 8);
    // Half a cell of the 12-cell density grid per step: 0.5 / (12 * 0.1) is about 0.417 grid
    // lengths a second.
    flow.ForEach([&](int x, int y, int z) { flow.At(x, y, z) = Float4{0.5f / (n * kStep), 0, 0, 0}; });
    D3D11::VolumeTextureLease moving = Upload(flow);
    D3D11::VolumeTextureLease ramp = Upload(density);
    const float keep[4] = {0, 0, 0, 0};
    solver.AdvectMacCormack(ramp, moving, m_ctx, keep);
    const Field moved = Download(ramp);
    moved.ForEach([&](int x, int y, int z) {
        // The departure point of the first column is outside the grid, where the ramp does not
        // continue.
        if (x == 0)
            return;
        // Inside the face band the plain advection (half a cell); past it the
        // forward result read at the departure point, clamped into the
        // texels around it.
        const bool band = std::min({x, y, z}) <= 4 || std::max({x, y, z}) >= int(n) - 5;
        // With n = 12, only cells whose three coordinates are all 5 or 6 are past the band. Cell
        // (6, 6, 6) expects 1 + 0.1 * 5 = 1.5, while (6, 0, 0) in the band expects 1 + 0.1 * 5.5 =
        // 1.55.
        const float want = 1.0f + 0.1f * (float(x) - (band ? 0.5f : 1.0f));
        EXPECT_NEAR(moved.At(x, y, z).x, want, 0.002f) << x << " " << y << " " << z;
    });

    // Without "AdvectSimple" nothing is touched, not even the time step.
    BaseShader* partial = Probe("MaccormackOnly",
                                "float TimeDelta : TIMEDELTA;\n"
                                "float4 PS() : SV_Target { return TimeDelta; }\n"
                                "technique11 AdvectMaccormack { pass P0 { SetPixelShader(CompileShader(ps_5_0, PS())); } }\n");
    solver.m_shader = partial;
    D3D11::VolumeTexture* const before = target.Get();
    // A new step makes a premature bind visible: the probe's TIMEDELTA would then be nonzero
    // instead of its initial 0.
    m_ctx.m_timeStep = 0.25f;
    solver.AdvectMacCormack(target, still, m_ctx, rates);
    EXPECT_EQ(target.Get(), before);
    EXPECT_EQ(ReadParam<float>(*partial, "TIMEDELTA"), 0.0f);
}

// ---- Per-cell passes ---------------------------------------------------------------

TEST_F(Fluid3DSolverGLTest, DampeningClampsItsFadeFactor)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float rate, factor;
    };
    // The factor is 1 - rate * 0.1 limited to 0 to 1. A rate of 40 gives -3 and becomes 0, so the
    // flow never reverses; a rate of -5 gives 1.5 and becomes 1, so it never grows.
    const Case cases[] = {{0.0f, 1.0f}, {2.5f, 0.75f}, {10.0f, 0.0f}, {40.0f, 0.0f}, {-5.0f, 1.0f}};
    Fluid3DSolver solver;
    solver.SetGridSize(8, 8, 8);
    const Field input = Swirl(8);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        D3D11::VolumeTextureLease velocity = Upload(input);
        solver.DampenVelocities(velocity, m_ctx, c.rate);
        Field want = input;
        for (Float4& v : want.cells)
            v = Float4{v.x * c.factor, v.y * c.factor, v.z * c.factor, v.w * c.factor};
        ExpectNear(Download(velocity), want, 1e-5f, "dampened");
        EXPECT_EQ(Param(solver, "DAMPENING"), c.factor);
    }
}

TEST_F(Fluid3DSolverGLTest, VorticityConfinementAddsTheReferenceForceInBothModes)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 8;
    const Field input = Swirl(n);
    // One reference serves both modes, since the swirl moves in each block of this small grid and
    // the list therefore covers it all.
    const Field want = Confined(input, kStep, 3.0f);
    for (bool blocks : {false, true})
    {
        SCOPED_TRACE(blocks ? "blocks" : "slices");
        Fluid3DSolver solver;
        solver.SetGridSize(n, n, n);
        solver.m_vorticityConfinementScale = 3.0f;
        D3D11::VolumeTextureLease velocity = Upload(input);
        if (blocks)
            solver.FindActiveCells(m_ctx, velocity);
        // The time step is the one the operation before left.
        solver.DampenVelocities(velocity, m_ctx, 0.0f);
        // Taken after the dampening, because that call swaps the volume even at a rate of 0. From
        // here on the pointer must stay the same.
        D3D11::VolumeTexture* const target = velocity.Get();
        solver.ApplyVorticityConfinement(velocity, m_ctx);
        EXPECT_EQ(velocity.Get(), target) << "in place";
        ExpectNear(Download(velocity), want, 1e-4f, "confined");
        EXPECT_EQ(Param(solver, "VORTICITYCONFINEMENTSCALE"), 3.0f);
    }
}

TEST_F(Fluid3DSolverGLTest, DiffusionBindsItsWeightsAndCopiesWithoutDiffusion)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Fluid3DSolver solver;
    solver.SetGridSize(16, 16, 16, 8, 8, 8);
    Field density(8, 8, 8);
    density.ForEach([&](int x, int y, int z) {
        // The third channel is a single spike, which shows the spread in all six directions, next
        // to smooth ramps and a constant.
        density.At(x, y, z) = Float4{float(x + y), float(z), (x == 4 && y == 4 && z == 4) ? 10.0f : 0.0f, 1.0f};
    });
    D3D11::VolumeTextureLease copy = Upload(density);
    D3D11::VolumeTexture* const before = copy.Get();
    solver.DiffuseDensities(copy, m_ctx, 0.0f);
    EXPECT_NE(copy.Get(), before);
    EXPECT_EQ(Param(solver, "DIFFUSEA"), 0.0f);
    // The normalising factor is 1 / (1 + 6a), so a weight of 0 gives 1 and the passes reduce to an
    // exact copy into a new volume.
    EXPECT_EQ(Param(solver, "DIFFUSEINVC"), 1.0f);
    ExpectNear(Download(copy), density, 0.0f, "copied");

    // The weight counts the velocity grid's cells: 0.1 x 1 x 4096 x 0.001.
    D3D11::VolumeTextureLease diffused = Upload(density);
    solver.DiffuseDensities(diffused, m_ctx, 1.0f);
    // 4096 is 16 cubed. Counting the 8-cubed density grid instead would give 0.0512, which is why
    // the two grids differ in size here.
    EXPECT_NEAR(Param(solver, "DIFFUSEA"), 0.4096f, 1e-6f);
    EXPECT_NEAR(Param(solver, "DIFFUSEINVC"), 0.2892180f, 1e-6f);
    // Ten Jacobi steps of the density grid, neighbours outside reading 0.
    const float a = 0.4096f, inv = 1.0f / (1.0f + 6.0f * a);
    Field x = density;
    for (int i = 0; i < 10; ++i)
    {
        Field next(8, 8, 8);
        next.ForEach([&](int cx, int cy, int cz) {
            const Float4 s[6] = {x.Open(cx + 1, cy, cz), x.Open(cx - 1, cy, cz), x.Open(cx, cy + 1, cz),
                                 x.Open(cx, cy - 1, cz), x.Open(cx, cy, cz + 1), x.Open(cx, cy, cz - 1)};
            // Each iteration starts from the original density, not from the previous estimate x.
            // Only the neighbour terms come from x, which is what makes this an implicit diffusion
            // step.
            Float4 o = density.At(cx, cy, cz);
            for (const Float4& v : s)
            {
                o.x += a * v.x;
                o.y += a * v.y;
                o.z += a * v.z;
                o.w += a * v.w;
            }
            next.At(cx, cy, cz) = Float4{o.x * inv, o.y * inv, o.z * inv, o.w * inv};
        });
        x = next;
    }
    ExpectNear(Download(diffused), x, 1e-3f, "diffused");
}

TEST_F(Fluid3DSolverGLTest, NormaliseAndDifferenceDivideByTheWeight)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 8;
    Fluid3DSolver solver;
    solver.SetGridSize(n, n, n);
    Field splat(n, n, n), velocity(n, n, n);
    splat.ForEach([&](int x, int y, int z) {
        // Every cell whose coordinates add up to a multiple of 3 gets no weight, to exercise the
        // division guard; the others weigh 0.5, 1.5 or 2.5.
        const float weight = (x + y + z) % 3 == 0 ? 0.0f : float(x % 3) + 0.5f;
        splat.At(x, y, z) = Float4{float(x) * weight, -float(y) * weight, 0.5f * weight, weight};
        velocity.At(x, y, z) = Float4{1.0f, 2.0f, float(z), 0.25f};
    });
    D3D11::VolumeTextureLease splatVolume = Upload(splat);
    D3D11::VolumeTextureLease normalised = solver.NormaliseVelocities(splatVolume, m_ctx);
    ASSERT_NE(normalised, nullptr);
    Field want(n, n, n), difference(n, n, n);
    splat.ForEach([&](int x, int y, int z) {
        const Float4& s = splat.At(x, y, z);
        // Below the threshold the cell counts as empty and becomes 0. The resulting w is a flag, 1
        // for filled and 0 for empty, and no longer a weight.
        const Float4 w = s.w > 0.0001f ? Float4{s.x / s.w, s.y / s.w, s.z / s.w, 1.0f} : Float4{0, 0, 0, 0};
        want.At(x, y, z) = w;
        const Float4& v = velocity.At(x, y, z);
        // Cell (1, 0, 0) has velocity (1, 2, 0) and normalised value (1, 0, 0.5), so the
        // difference is (0, 2, -0.5) with w = 1. An empty cell keeps its velocity but gets w = 0;
        // the velocity's own w is dropped.
        difference.At(x, y, z) = Float4{v.x - w.x, v.y - w.y, v.z - w.z, w.w};
    });
    ExpectNear(Download(normalised), want, 1e-5f, "normalised");
    ExpectNear(Download(splatVolume), splat, 0.0f, "input kept");
    D3D11::VolumeTextureLease moved = Upload(velocity);
    // Takes the raw weighted volume, not the normalised one: the division by the weight happens
    // inside the pass.
    solver.GetVelocityDifference(m_ctx, moved, splatVolume);
    ExpectNear(Download(moved), difference, 1e-5f, "difference");
}

TEST_F(Fluid3DSolverGLTest, TheUpdraftAddsTheTemperatureAlongTheDirection)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 8;
    Fluid3DSolver solver;
    solver.SetGridSize(n, n, n);
    const Field input = Swirl(n);
    Field density(n, n, n);
    // The temperature is in y. The other channels hold unrelated values, so reading the wrong one
    // changes the result clearly.
    density.ForEach([&](int x, int y, int z) { density.At(x, y, z) = Float4{9.0f, float(x + 2 * y + z) * 0.1f, 5.0f, 7.0f}; });
    // A density volume of another size cannot be read cell for cell and has to be sampled. Its
    // uniform value keeps the filtering out of the expected result.
    Field wide(4, 4, 4);
    for (Float4& c : wide.cells)
        c = Float4{9.0f, 0.5f, 5.0f, 7.0f};
    struct Case
    {
        const Field* density;
        const char* what;
    };
    for (const Case& c : {Case{&density, "loaded"}, Case{&wide, "sampled"}})
    {
        SCOPED_TRACE(c.what);
        D3D11::VolumeTextureLease velocity = Upload(input);
        D3D11::VolumeTextureLease temperature = Upload(*c.density);
        D3D11::VolumeTexture* const target = velocity.Get();
        solver.AddUpdraftVelocity(m_ctx, Core::Vector3(0.0f, 2.0f, 0.0f), temperature, velocity);
        EXPECT_EQ(velocity.Get(), target);
        Field want = input;
        want.ForEach([&](int x, int y, int z) {
            const float t = c.density == &density ? density.At(x, y, z).y : 0.5f;
            // The push is direction times temperature and is not multiplied by the time step. Cell
            // (1, 1, 1) has temperature 0.4, so its y velocity grows by 0.8.
            want.At(x, y, z).y += 2.0f * t;
        });
        ExpectNear(Download(velocity), want, 1e-4f, "updraft");
    }
}

// ---- Curl noise --------------------------------------------------------------------

TEST_F(Fluid3DSolverGLTest, TheFlowNoiseTableHoldsThreeTurnedColumnsOfTheGradients)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Fluid3DSolver solver;
    m_ctx.m_time = 2.0f;
    solver.UpdateFlowNoiseTexture(m_ctx);
    ASSERT_NE(solver.m_flowNoiseTexture, nullptr);
    EXPECT_EQ(solver.m_flowNoiseTexture->m_desc.width, 4u);
    EXPECT_EQ(solver.m_flowNoiseTexture->m_desc.height, 256u);
    const std::vector<uint8_t> bytes = Read(*solver.m_flowNoiseTexture);
    ASSERT_EQ(bytes.size(), 4u * 256 * 16);
    const NoiseTable table = FlowNoiseTable(2.0f);
    // Row 0 is unshifted, while 200 and 255 cover the wrap of the shifted columns: row 200 takes
    // gradient 13 in column 2, and row 255 takes 36 and 68.
    for (uint32_t row : {0u, 1u, 200u, 255u})
    {
        float texels[16];
        // A row is 4 texels of 16 bytes, hence the step of 64.
        std::memcpy(texels, bytes.data() + row * 64, 64);
        for (int column = 0; column < 3; ++column)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(texels[column * 4 + k], table.rows[column][row][size_t(k)])
                    << "row " << row << " column " << column;
        // Indices 3, 7 and 11 are the unused fourth channels of the three columns, and 12 to 15
        // are the empty fourth column.
        for (int k : {3, 7, 11, 12, 13, 14, 15})
            EXPECT_EQ(texels[k], 0.0f) << row;
    }
}

TEST_F(Fluid3DSolverGLTest, CurlNoiseMovesTheInsideAsTheReferenceAndKeepsTheBorder)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 16;
    Fluid3DSolver solver;
    solver.SetGridSize(n, n, n);
    D3D11::VolumeTextureLease positions = Upload(Field(n, n, n));
    solver.GeneratePositionBuffer(positions, m_ctx);
    solver.ApplyCurlNoise(positions, m_ctx, 10.0f, 1.0f);
    EXPECT_NEAR(Param(solver, "CURLNOISEAMOUNT"), 0.078125f, 1e-7f);
    EXPECT_NEAR(Param(solver, "NOISESCALE"), 7.142857f, 1e-6f);
    const Field got = Download(positions);
    const NoiseTable table = FlowNoiseTable(m_ctx.m_time);
    const float amount = 10.0f * Fluid3DSolver::kCurlNoiseAmountFactor, scale = Fluid3DSolver::kNoiseScaleFactor;
    float largest = 0.0f;
    got.ForEach([&](int x, int y, int z) {
        const std::array<float, 3> p0 = {float(x) / n, float(y) / n, float(z) / n};
        const Float4& c = got.At(x, y, z);
        // The two outermost layers on each side, here 0, 1, 14 and 15, must keep their undeformed
        // positions.
        const bool border = std::min({x, y, z}) <= 1 || std::max({x, y, z}) >= int(n) - 2;
        if (border)
        {
            EXPECT_NEAR(c.x, p0[0], 1e-5f) << x << " " << y << " " << z;
            EXPECT_NEAR(c.y, p0[1], 1e-5f) << x << " " << y << " " << z;
            EXPECT_NEAR(c.z, p0[2], 1e-5f) << x << " " << y << " " << z;
            return;
        }
        // Central difference with a distance of 0.0001 to each side; dividing by 0.0002 is the
        // factor 5000. The helper gives the slope of one noise column along one axis.
        const auto derivative = [&](int column, int axis) {
            std::array<float, 3> up = p0, down = p0;
            up[size_t(axis)] += 0.0001f;
            down[size_t(axis)] -= 0.0001f;
            return (Noise(table, column, up, scale) - Noise(table, column, down, scale)) * 5000.0f;
        };
        // Curl of the vector whose components are the three noise columns. A curl has no
        // divergence, so the noise swirls the positions without drawing them together.
        const float curl[3] = {derivative(2, 1) - derivative(1, 2), derivative(0, 2) - derivative(2, 0),
                               derivative(1, 0) - derivative(0, 1)};
        float d[3];
        // The y component gets a constant extra 0.5 before scaling, so the noise also drifts along
        // that axis on average.
        for (int k = 0; k < 3; ++k)
            d[k] = (curl[k] + (k == 1 ? 0.5f : 0.0f)) * amount * 0.03f;
        // The undeformed buffer is linear: the sample is p0 - d, pulled back
        // by 2 % towards p0.
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(Component(c, k), p0[size_t(k)] - 0.98f * d[k], 1e-3f) << x << " " << y << " " << z << " " << k;
            largest = std::max(largest, std::fabs(d[k]));
        }
        EXPECT_EQ(c.w, 1.0f);
    });
    // Shows that the noise really moved something: the largest shift must be well above the 0.001
    // tolerance, or an untouched buffer could pass.
    EXPECT_GT(largest, 0.003f);
}

// ---- Editor drawing ----------------------------------------------------------------

TEST_F(Fluid3DSolverGLTest, VisualiseLaysTheSlicesOutAsTilesFromTheBottomLeft)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 8;
    Field uniform(n, n, n);
    // The speed is 0.05 and the expected pixel is 0.5, ten times that. Its square, 0.0025, is also
    // large enough for block mode to list the blocks.
    for (Float4& c : uniform.cells)
        c = Float4{0.03f, 0.04f, 0.0f, 0.0f};
    D3D11::VolumeTextureLease volume = Upload(uniform);
    // Slice mode: 16 x 8 tiles, 4 x 4 pixels each on 64 x 32. Block mode
    // (every block moves): 16 x 16 tiles, 4 x 4 pixels each on 64 x 64.
    for (bool blocks : {false, true})
    {
        SCOPED_TRACE(blocks ? "blocks" : "slices");
        Fluid3DSolver solver;
        solver.SetGridSize(n, n, n);
        if (blocks)
            solver.FindActiveCells(m_ctx, volume);
        const uint32_t height = blocks ? 64 : 32;
        // Cleared to -1, a value the drawing does not produce here, so untouched pixels can be
        // told from drawn ones.
        D3D11::RenderTarget* target = MakeTarget(64, height, -1.0f);
        ASSERT_NE(target, nullptr);
        D3D11::RenderTarget* const targets[1] = {target};
        ASSERT_TRUE(PushAffectorTargets(targets, 1, 64, height));
        solver.Visualise(m_ctx, volume);
        PopAffectorTarget();
        const std::vector<float> pixels = ReadTarget(target);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < 64; ++x)
            {
                // Slices 0 to 7: the first 8 tiles of the bottom row.
                const bool tile = y >= height - 4 && x < 32;
                // Rows count from the top, so the bottom tiles are in the last 4 rows; 8 tiles of
                // 4 pixels reach x = 32. Only the first of the four channels is compared.
                const float value = pixels[(y * 64 + x) * 4];
                if (std::fabs(value - (tile ? 0.5f : -1.0f)) > 1e-3f && wrong++ < 8)
                    ADD_FAILURE() << x << ", " << y << " is " << value;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(Fluid3DSolverGLTest, WithoutACacheVolumeTheCallerKeepsItsOwn)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // No grid: the cache is asked for nothing, and nothing is stored.
    Fluid3DSolver solver;
    D3D11::VolumeTextureLease velocity = Upload(Swirl(8));
    D3D11::VolumeTexture* const before = velocity.Get();
    const float rates[4] = {0, 0, 0, 0};
    solver.Project(velocity, m_ctx);
    solver.Advect(velocity, velocity, m_ctx, false);
    solver.AdvectMacCormack(velocity, velocity, m_ctx, rates);
    solver.DampenVelocities(velocity, m_ctx, 1.0f);
    solver.ApplyVorticityConfinement(velocity, m_ctx);
    solver.DiffuseDensities(velocity, m_ctx, 1.0f);
    solver.ApplyCurlNoise(velocity, m_ctx, 1.0f, 1.0f);
    solver.Step(m_ctx);
    EXPECT_EQ(velocity.Get(), before);
    EXPECT_EQ(solver.m_velocity, nullptr);
    EXPECT_EQ(solver.NormaliseVelocities(velocity, m_ctx).Get(), nullptr);
    ExpectNear(Download(velocity), Swirl(8), 0.0f, "kept");
}

TEST_F(Fluid3DSolverGLTest, ReleaseVolumesGivesEveryVolumeAndTheBlockListBack)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetCache& cache = *RenderCache();
    // Counts the cache entries in use, over both the volumes and the structured buffers, since the
    // block list is one of the latter.
    const auto locked = [&] {
        uint32_t count = 0;
        for (const D3D11::RenderTargetCache::CacheEntryList* pool : {&cache.m_volumeTextures, &cache.m_structuredBuffers})
            for (int32_t i = 0; i < pool->GetCount(); ++i)
                count += (*pool)[i]->IsLocked() ? 1u : 0u;
        return count;
    };
    // A baseline rather than 0, because the fixture may hold entries of its own.
    const uint32_t before = locked();
    {
        Fluid3DSolver solver;
        solver.SetGridSize(8, 8, 8);
        solver.m_velocity = Upload(Swirl(8));
        solver.m_density = Upload(Swirl(8));
        solver.m_obstacles = Upload(Field(8, 8, 8));
        solver.m_obstacleVelocities = Upload(Field(8, 8, 8));
        solver.FindActiveCells(m_ctx, solver.m_velocity);
        EXPECT_TRUE(solver.HasActiveBlocks());
        // Four volumes and the block list make five.
        EXPECT_EQ(locked(), before + 5);
        solver.Step(m_ctx);
        // The step swaps the velocity through several temporaries; an unchanged count shows that
        // each of them went back to the cache.
        EXPECT_EQ(locked(), before + 5) << "one velocity between operations";
        solver.ReleaseVolumes();
        EXPECT_EQ(locked(), before);
        EXPECT_EQ(solver.m_velocity, nullptr);
        EXPECT_EQ(solver.m_quadBuffer, nullptr);
        EXPECT_FALSE(solver.HasActiveBlocks());
        // The draw arguments stay for the solver's lifetime.
        EXPECT_NE(solver.m_drawArguments, nullptr);
        // Held again on purpose, so that the solver goes out of scope with a lease it has not been
        // told to release.
        solver.m_obstacles = Upload(Field(8, 8, 8));
    }
    // The destructor gives the obstacles back.
    EXPECT_EQ(locked(), before);
}

} // namespace
} // namespace Halvenmark::Fwd
