// A 1,000,000-point cache on the software rasteriser, every frame: the
// two-level counting sort into its 64^3 and 256^3 cells, the six-level
// aggregate hierarchy over the sorted, lit points, and a sky light splatting
// every point into 256 imperfect shadow maps (128 x 128 each). The points
// lie on a sphere of radius 0.8 in the grid; the surface count is put back
// at the start of each frame, as a new generation would leave it. Each
// iteration ends by reading one word back, so the time includes the GPU's
// work.
// Counters: the points held after the hierarchy (surface points and
// aggregates), and how many resources the render-target cache made after
// the third frame (the cache must stop growing).
// Beside the engine's frame, a plain GL program runs the same passes (the
// two effects' compiled stages with the constants the engine's passes left,
// on buffers and volumes made once; its sample positions are the engine's,
// copied once, where the engine derives them from its one-texel white sky
// each frame), the two taking turns within each iteration; both must end
// with the same point count.
// Figures (llvmpipe, Release, shared machine, three runs):
//   engine frame                 3.2 - 3.5 s, cache growth 0 after frame 3,
//                                1,231,440 points held (231,440 aggregates)
//   paired: engine 2.64 - 3.75 s, plain 2.27 - 3.62 s, ratio median
//   1.00 - 1.11 (best-frame 0.91 - 1.13), the same points held each side

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CacheEntryCount.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "DirectGl.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/GlobalIllumination/SkyLightNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "PairedContexts.h"
#include "PointCacheSpherePoints.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"

namespace {

using namespace Halvenmark;

// This is the count put back at the start of each frame and the number of points both the sort and
// the splat are dispatched for; the aggregates beyond it are counted only in the buffers on the
// GPU.
constexpr uint32_t kSurfacePoints = 1000000;
// Room for the aggregates of every level after the surface points.
constexpr uint32_t kCapacity = 1310720;
// Both grid sides come from the engine's node, so the plain program's volumes and dispatches
// follow if the node's grids change.
constexpr uint32_t kFine = Fwd::PointCacheNode::kFineGridResolution;
constexpr uint32_t kCoarse = Fwd::PointCacheNode::kCoarseGridResolution;
// One number sizes the sample buffers, the atlas layers and the renders per frame, so the three
// cannot drift apart.
constexpr uint32_t kDirections = 256;
constexpr uint32_t kShadowMapSize = 128;
constexpr float kSphereRadius = 0.8f;

// The sphere's points, each with its outward normal.
std::vector<Fwd::PBGIPoint> SpherePoints()
{
    // Both the engine's scene and the plain program call this with the same arguments, so they
    // start from identical points.
    return Bench::FibonacciSpherePoints(kSurfacePoints, kCapacity, kSphereRadius, false, 3u);
}

// White light at alpha 1 in the renderer's packing (halves of 1.0).
std::vector<uint32_t> WhiteLight()
{
    // Each point takes two words, that is four halves or 8 bytes, which matches the 8-byte element
    // size the light buffers are made with. The slots kept for aggregates are filled too.
    return std::vector<uint32_t>(size_t(kCapacity) * 2, 0x3C003C00u);
}

// Gives a null reference when the buffer cannot be made, so a caller can make several and test
// them together.
Core::Ref<D3D11::StructuredBuffer> MakeBuffer(uint32_t count, uint32_t size, const void* data)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(count, size, false, true, data))
        return nullptr;
    return buffer;
}

// The parameter takes three floats although the resolution is a whole number. An effect without
// this semantic is left as it is, without an error.
void SetGridResolution(Fwd::BaseShader& shader, uint32_t resolution)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDRESOLUTION"))
        param->Set(Core::Vector3(float(resolution), float(resolution), float(resolution)));
}

// The engine's side of the comparison. The buffers are declared after the nodes and so are
// destroyed before them, which is why the destructor's body has to clear the nodes' links and
// state first.
struct PointCacheScene
{
    Fwd::PointCacheNode cache;
    Fwd::SkyLightNode sky;
    Fwd::RenderContext ctx;
    Fwd::RenderManager manager;
    Core::Ref<D3D11::StructuredBuffer> points, light, count, surfaceCount;
    // One word long, and shared by the wait that ends every frame and by HeldPoints.
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);

    // Ends by running a whole frame, so true means that the sort, the hierarchy and the shadow
    // maps have each produced their output once.
    bool Create()
    {
        const std::vector<Fwd::PBGIPoint> records = SpherePoints();
        const std::vector<uint32_t> white = WhiteLight();
        // Only the first word carries the point count. The same four words start both the running
        // count and the surface count that later restores it.
        const uint32_t counts[4] = {kSurfacePoints, 0, 0, 0};
        points = MakeBuffer(kCapacity, sizeof(Fwd::PBGIPoint), records.data());
        light = MakeBuffer(kCapacity, 8, white.data());
        count = MakeBuffer(4, 4, counts);
        surfaceCount = MakeBuffer(4, 4, counts);
        if (!points || !light || !count || !surfaceCount || !staging->CreateStaging(1, 4))
            return false;
        cache.m_endTime = 100000;
        sky.m_endTime = 100000;
        // The shader is stored by hand because the light buffer is bound through it below, and
        // SnapshotConstants later reads the constants from the same object.
        cache.m_shader = cache.GetShader();
        if (!cache.m_shader)
            return false;
        // The points as a finished generation leaves them, lit.
        cache.m_pointBuffer = points.Get();
        cache.m_lightResultBuffer = light.Get();
        cache.m_pointCountBuffer = count.Get();
        cache.m_surfacePointCountBuffer = surfaceCount.Get();
        // The light buffer is given twice, as the node's field and as an effect parameter; a
        // change of buffer has to reach both.
        cache.m_shader->SetStructuredBufferParam("LIGHTRESULTBUFFER", light.Get());
        sky.SubmitRenderJobs(ctx, &manager);
        sky.SetNumSampleDirections(kDirections);
        sky.SetShadowMapSize(kShadowMapSize);
        // Equal to the number of directions, so that one frame's allowance covers all 256 maps.
        sky.m_rendersPerFrame = kDirections;
        sky.m_pointCacheInput.AddNode(&cache);
        ctx.m_time = 1.0f;
        // The test of the sky light's shader comes first and stops the frame from running without
        // one.
        return sky.m_shader && Frame();
    }
    // The sky light's input points at the cache, so that link is cut before the cache's state is
    // reset.
    ~PointCacheScene()
    {
        sky.m_pointCacheInput.ClearNodes();
        cache.ResetState();
    }
    // One frame; false when a stage made nothing.
    bool Frame()
    {
        Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
        // The destination comes first here. The hierarchy raises the count as it appends
        // aggregates, to 1,231,440 in the figures above; without this copy the next sort would
        // take the last frame's aggregates for surface points.
        context->CopyResource(count->m_buffer.Get(), surfaceCount->m_buffer.Get());
        // The order is fixed: the hierarchy needs the points in cell order with their offsets, and
        // the sky light reads the cache that the earlier steps filled.
        cache.UpdatePointDispatch();
        cache.SortPointsIntoCells(ctx);
        cache.AccumulateCellPointsOctree(ctx);
        sky.RenderSkyLightShadowMaps(ctx, &manager);
        if (!cache.m_hierarchyTexture || !cache.m_cellOffsetCount || !sky.m_imperfectShadowMapAtlas)
            return false;
        // Without this wait the timing would cover little more than queueing the work.
        Bench::WaitForGpu(count->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    }
    // Gives 0 if the read fails, since the result of the read is dropped and the starting value
    // stands.
    uint32_t HeldPoints()
    {
        uint32_t held = 0;
        (void)Bench::ReadLeadingBytes(staging->m_buffer.Get(), count->m_buffer.Get(), 4,
                                      [&](const void* data) { held = *static_cast<const uint32_t*>(data); });
        return held;
    }
};

// The constants of each pass as the engine's own passes set them: the
// coarse and fine sorts, each hierarchy level, and the sky light's splat.
struct PassConstants
{
    // These are copies taken once, so the plain program can upload them again every frame without
    // touching the engine's effects.
    Bench::ConstantBlocks coarse, fine, sky;
    std::vector<Bench::ConstantBlocks> levels;
};

// Call this after at least one engine frame, because everything except the two values set here is
// taken as the engine's passes left it. It changes the cache's shader as it goes.
PassConstants SnapshotConstants(PointCacheScene& scene)
{
    PassConstants constants;
    Fwd::BaseShader& shader = *scene.cache.m_shader;
    SetGridResolution(shader, kCoarse);
    constants.coarse = Bench::SnapshotBlocks(shader);
    // The order matters: the fine resolution set here stays in place for all the hierarchy
    // snapshots below, which change only the level's side.
    SetGridResolution(shader, kFine);
    constants.fine = Bench::SnapshotBlocks(shader);
    for (uint32_t level = 0; level < Fwd::PointCacheNode::HierarchyLevelCount(kFine); ++level)
    {
        // With a fine side of 256 and six levels the sides are 256, 128, 64, 32, 16 and 8.
        shader.SetUIntParam("HIERARCHYLEVELSIDE", kFine >> level);
        constants.levels.push_back(Bench::SnapshotBlocks(shader));
    }
    constants.sky = Bench::SnapshotBlocks(*scene.sky.m_shader);
    return constants;
}

// The same frame made by hand in a context of its own: the stages the
// effect compiler made for the two effects' techniques, bound by semantic.
class PlainPointCacheFrame
{
public:
    using Stage = Platform::Effects::StageKind;

    // The effects and the constants are kept by reference, so the caller must keep all three alive
    // as long as this object. The bindings start from one snapshot each, and Frame uploads the
    // right one before every group of passes.
    PlainPointCacheFrame(const Platform::Effects::CompiledEffect& cacheEffect,
                         const Platform::Effects::CompiledEffect& skyEffect, const PassConstants& constants)
        : m_cacheEffect(cacheEffect), m_skyEffect(skyEffect), m_constants(constants),
          m_cacheBindings(cacheEffect, constants.fine), m_skyBindings(skyEffect, constants.sky)
    {
    }
    ~PlainPointCacheFrame()
    {
        // OpenGL ignores the name 0 in these deletes, so a program that was never made needs no
        // test.
        for (GLuint program : {m_count, m_offsets, m_offsets2, m_assign, m_level0, m_level, m_hold, m_transforms,
                               m_rasterise})
            glDeleteProgram(program);
        for (GLuint buffer : {m_points, m_sorted, m_light, m_pointCount, m_surfaceCount, m_counter, m_spare,
                              m_samplePositions, m_sampleColours, m_sampleTransforms})
            glDeleteBuffers(1, &buffer);
        for (GLuint texture : {m_coarseCounts, m_coarseOffsets, m_fineCounts, m_fineOffsets, m_coarseCounter,
                               m_hierarchy, m_atlas})
            glDeleteTextures(1, &texture);
        for (GLuint texture : m_levelViews)
            glDeleteTextures(1, &texture);
        for (GLuint texture : m_scratch)
            glDeleteTextures(1, &texture);
    }
    PlainPointCacheFrame(const PlainPointCacheFrame&) = delete;
    PlainPointCacheFrame& operator=(const PlainPointCacheFrame&) = delete;

    // Expects four floats for every direction, 1,024 in all, because the upload below reads 16
    // bytes for each of the 256. Returns false when any of the nine programs is missing.
    bool Create(const std::vector<float>& samplePositions)
    {
        const std::vector<Fwd::PBGIPoint> records = SpherePoints();
        const std::vector<uint32_t> white = WhiteLight();
        const uint32_t counts[4] = {kSurfacePoints, 0, 0, 0};
        // The 16 has to equal the size of Fwd::PBGIPoint, as the upload reads that many bytes for
        // every record up to the capacity.
        m_points = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 16, records.data());
        m_sorted = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 16);
        m_light = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 8, white.data());
        m_pointCount = Bench::StorageBuffer(16, counts);
        m_surfaceCount = Bench::StorageBuffer(16, counts);
        m_counter = Bench::StorageBuffer(16);
        m_spare = Bench::StorageBuffer(16);
        m_samplePositions = Bench::StorageBuffer(GLsizeiptr(kDirections) * 16, samplePositions.data());
        m_sampleColours = Bench::StorageBuffer(GLsizeiptr(kDirections) * 16);
        m_sampleTransforms = Bench::StorageBuffer(GLsizeiptr(kDirections) * 64);
        // A count takes one word in each cell, while the offset volumes take two. At 256 cells a
        // side that is 64 MiB for the fine counts and 128 MiB for the fine offsets.
        m_coarseCounts = Volume(kCoarse, GL_R32UI, 1);
        m_coarseOffsets = Volume(kCoarse, GL_RG32UI, 1);
        m_coarseCounter = Volume(kCoarse, GL_R32UI, 1);
        m_fineCounts = Volume(kFine, GL_R32UI, 1);
        m_fineOffsets = Volume(kFine, GL_RG32UI, 1);
        const uint32_t levels = Fwd::PointCacheNode::HierarchyLevelCount(kFine);
        m_hierarchy = Volume(kFine, GL_R32UI, levels);
        for (uint32_t level = 0; level < levels; ++level)
        {
            // Each level is computed into a volume of its own and then copied into the matching
            // mip, so a pass never writes the texture whose previous level it is reading.
            m_scratch.push_back(Volume(kFine >> level, GL_R32UI, 1));
            GLuint view = 0;
            // The name must come from glGenTextures: glTextureView refuses a name that already has
            // a texture behind it, as one from glCreateTextures would.
            glGenTextures(1, &view);
            glTextureView(view, GL_TEXTURE_3D, m_hierarchy, GL_R32UI, level, 1, 0, 1);
            // An integer view is complete only with nearest filtering.
            glTextureParameteri(view, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(view, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            m_levelViews.push_back(view);
        }
        glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &m_atlas);
        // The texels are unsigned integers that carry the bits of floats, which is why Frame
        // clears the atlas with the bit pattern of 1.0.
        glTextureStorage3D(m_atlas, 1, GL_R32UI, kShadowMapSize, kShadowMapSize, kDirections);
        // Each call also fills in the stage pointer, which the binding step needs later to learn
        // which semantics the program reads.
        m_count = Program(m_cacheEffect, "CountPointsInCells", m_countStage);
        m_offsets = Program(m_cacheEffect, "GenerateCellOffsets", m_offsetsStage);
        m_offsets2 = Program(m_cacheEffect, "GenerateCellOffsets2", m_offsets2Stage);
        m_assign = Program(m_cacheEffect, "AssignPointsToCells", m_assignStage);
        m_level0 = Program(m_cacheEffect, "GenerateHierarchyLevel0", m_level0Stage);
        m_level = Program(m_cacheEffect, "GenerateHierarchyLevel", m_levelStage);
        m_hold = Program(m_cacheEffect, "HoldPointCount", m_holdStage);
        m_transforms = Program(m_skyEffect, "GenerateImperfectShadowMapTransforms", m_transformsStage);
        m_rasterise = Program(m_skyEffect, "RasteriseImperfectShadowMap", m_rasteriseStage);
        return m_count && m_offsets && m_offsets2 && m_assign && m_level0 && m_level && m_hold && m_transforms &&
               m_rasterise;
    }

    void Frame()
    {
        const uint32_t zero = 0;
        // The source comes first here, unlike CopyResource in the engine's frame. The effect is
        // the same: the count returns to 1,000,000 before anything is sorted.
        glCopyNamedBufferSubData(m_surfaceCount, m_pointCount, 0, 0, 16);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        // Rounded up so the last partial group is not lost: 3,906 groups of 256 reach only 999,936
        // points, so 3,907 are dispatched.
        const GLuint pointGroups = (kSurfacePoints + 255) / 256;

        // Coarse sort: m_points into m_sorted.
        m_cacheBindings.Upload(m_constants.coarse);
        // The coarse sort must come first, because the fine one reads the offsets it leaves in
        // m_coarseOffsets. Two sorts also bring the result back into m_points, where the hierarchy
        // and the splat expect it.
        SortPass(kCoarse, m_coarseCounts, m_coarseOffsets, m_points, m_sorted, false, pointGroups);
        // Fine sort: m_sorted back into m_points.
        m_cacheBindings.Upload(m_constants.fine);
        SortPass(kFine, m_fineCounts, m_fineOffsets, m_sorted, m_points, true, pointGroups);

        // The hierarchy, level by level into the mips.
        for (size_t level = 0; level < m_scratch.size(); ++level)
        {
            const GLuint side = kFine >> level;
            m_cacheBindings.Upload(m_constants.levels[level]);
            // The lowest level is built from the sorted points and their cells and has no level
            // beneath it, so it gets texture 0; the others read the mip just finished through its
            // single-level view.
            const bool first = level == 0;
            // The point, light and count buffers are bound for reading and writing at once, since
            // the aggregates go into the same buffers as the points they summarise.
            UseCache(first ? m_level0 : m_level, first ? m_level0Stage : m_levelStage,
                     {{"POINTBUFFER", m_points},
                      {"RWPOINTBUFFER", m_points},
                      {"LIGHTRESULTBUFFER", m_light},
                      {"RWLIGHTRESULTBUFFER", m_light},
                      {"RWPOINTCOUNTBUFFER", m_pointCount},
                      {"POINTCOUNTBUFFER", m_pointCount},
                      {"CELLOFFSETCOUNTBUFFER", m_fineOffsets},
                      {"HIERARCHYTEXTURE", first ? 0u : m_levelViews[level - 1]}},
                     {{"RWHIERARCHYTEXTURE", {m_scratch[level], GL_R32UI}}});
            // Groups cover 4 cells along each axis, rounded up: 64 groups a side for the 256 level
            // and 2 for the 8 level.
            glDispatchCompute((side + 3) / 4, (side + 3) / 4, (side + 3) / 4);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            // The next level reads this mip, so the copy has to sit between two barriers: the
            // first makes the shader's writes visible to it, the second orders it before the next
            // dispatch.
            glCopyImageSubData(m_scratch[level], GL_TEXTURE_3D, 0, 0, 0, 0, m_hierarchy, GL_TEXTURE_3D,
                               GLint(level), 0, 0, 0, GLsizei(side), GLsizei(side), GLsizei(side));
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
        }
        UseCache(m_hold, m_holdStage, {{"RWPOINTCOUNTBUFFER", m_pointCount}}, {});
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // The sky light: the maps' transforms, the whole atlas cleared to
        // 1.0, every point splatted into every map.
        m_skyBindings.Upload(m_constants.sky);
        const float one = 1.0f;
        uint32_t oneBits = 0;
        // Copying the bytes gives the integer with the same bits as the float, 0x3F800000, without
        // breaking the aliasing rules.
        std::memcpy(&oneBits, &one, 4);
        UseSky(m_transforms, m_transformsStage,
               {{"SAMPLEPOSITIONBUFFER", m_samplePositions},
                {"SAMPLECOLOURBUFFER", m_sampleColours},
                {"RWSAMPLETRANSFORMBUFFER", m_sampleTransforms}});
        // 256 directions in groups of 64 make 4 groups. The barrier after it is needed because the
        // splat reads the transforms written here.
        glDispatchCompute((kDirections + 63) / 64, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        glClearTexImage(m_atlas, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &oneBits);
        // The count bound here is the surface count, not the running one, so the splat sees the
        // 1,000,000 surface points and leaves out the aggregates stored after them.
        UseSky(m_rasterise, m_rasteriseStage,
               {{"POINTBUFFER", m_points},
                {"POINTCOUNTBUFFER", m_surfaceCount},
                {"SAMPLETRANSFORMBUFFER", m_sampleTransforms}});
        glDispatchCompute(pointGroups, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        (void)zero;
    }

    // One word read back, which returns once the GPU's work queued before
    // is done; the points held after the hierarchy.
    uint32_t Finish() const
    {
        uint32_t held = 0;
        // The count is the last thing the hierarchy passes change, so the word that forces the
        // wait also serves as the result to compare with the engine's.
        glGetNamedBufferSubData(m_pointCount, 0, 4, &held);
        benchmark::DoNotOptimize(held);
        return held;
    }

private:
    struct Image
    {
        GLuint texture;
        GLenum format;
    };
    using Objects = std::map<std::string, GLuint>;
    using Images = std::map<std::string, Image>;

    // The storage is immutable, which glTextureView requires of the hierarchy volume.
    static GLuint Volume(uint32_t side, GLenum format, uint32_t levels)
    {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, GLsizei(levels), format, GLsizei(side), GLsizei(side), GLsizei(side));
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return texture;
    }

    static GLuint Program(const Platform::Effects::CompiledEffect& effect, const char* technique,
                          const Platform::Effects::CompiledShader*& stage)
    {
        // Takes the compute stage of the technique's first pass. A missing stage gives 0, the
        // value Create tests for.
        stage = effect.PassShader(effect.FindTechnique(technique), 0, Stage::Compute);
        if (!stage)
            return 0;
        return Bench::LinkOrDelete(Bench::DirectProgram(stage->module, GL_COMPUTE_SHADER));
    }

    void Use(const Bench::PlainEffectBindings& bindings, GLuint program,
             const Platform::Effects::CompiledShader* stage, const Objects& objects, const Images& images) const
    {
        glUseProgram(program);
        const auto find = [&](const std::string& semantic) {
            const auto found = objects.find(semantic);
            return found != objects.end() ? found->second : 0u;
        };
        // A semantic the first lookup cannot find gets the 16-byte spare buffer in place of name
        // 0, while the second lookup passes 0 on. A table may therefore list only what matters to
        // its pass.
        bindings.Bind(
            *stage, [&](const std::string& semantic) { return find(semantic) ? find(semantic) : m_spare; },
            [&](const std::string& semantic) { return find(semantic); },
            [&](const std::string& semantic, GLuint unit) {
                // Images are bound layered, so a shader reaches the whole volume or array, and at
                // mip 0, which suits the single-level scratch volumes. A semantic with no image
                // has its unit cleared, so nothing from an earlier pass stays bound.
                const auto found = images.find(semantic);
                if (found == images.end())
                    glBindImageTexture(unit, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
                else
                    glBindImageTexture(unit, found->second.texture, 0, GL_TRUE, 0, GL_READ_WRITE,
                                       found->second.format);
            });
    }
    void UseCache(GLuint program, const Platform::Effects::CompiledShader* stage, const Objects& objects,
                  const Images& images) const
    {
        Use(m_cacheBindings, program, stage, objects, images);
    }
    void UseSky(GLuint program, const Platform::Effects::CompiledShader* stage, const Objects& objects) const
    {
        // The atlas is offered to both sky light stages so that neither caller has to name it.
        Use(m_skyBindings, program, stage, objects, {{"RWIMPERFECTSHADOWMAPATLAS", {m_atlas, GL_R32UI}}});
    }

    // One counting sort of `from` into `to` over r^3 cells.
    void SortPass(uint32_t r, GLuint counts, GLuint offsets, GLuint from, GLuint to, bool fine, GLuint pointGroups)
    {
        // Three passes: count the points of each cell, give each cell a run of places, then write
        // each point into its cell's run. Cells holding 2, 0 and 3 points get runs of 2, 0 and 3
        // places. The two point buffers must differ, since the last pass reads one while writing
        // the other.
        const uint32_t zero = 0;
        const GLuint cellGroups = (r + 3) / 4;
        // The volume still holds the tallies of the previous frame's last pass, which would
        // otherwise be added to.
        glClearTexImage(counts, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        UseCache(m_count, m_countStage, {{"POINTBUFFER", from}, {"POINTCOUNTBUFFER", m_pointCount}},
                 {{"RWCELLCOUNTBUFFER", {counts, GL_R32UI}}});
        glDispatchCompute(pointGroups, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // The running counters must start from zero in every sort; the fine sort has one more for
        // each coarse cell, cleared just below.
        glClearNamedBufferData(m_counter, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        if (fine)
            glClearTexImage(m_coarseCounter, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        UseCache(fine ? m_offsets2 : m_offsets, fine ? m_offsets2Stage : m_offsetsStage,
                 {{"CELLCOUNTBUFFER", counts},
                  {"RWCOUNTERBUFFER", m_counter},
                  {"COARSECELLOFFSETCOUNTBUFFER", m_coarseOffsets}},
                 {{"RWCELLOFFSETCOUNTBUFFER", {offsets, GL_RG32UI}},
                  {"RWCOARSECOUNTERBUFFER", {m_coarseCounter, GL_R32UI}}});
        // Dispatched over cells rather than points: 16 groups a side for the coarse grid and 64
        // for the fine one.
        glDispatchCompute(cellGroups, cellGroups, cellGroups);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // The totals have been turned into offsets by now, so the volume is reused and the
        // assigning pass tallies from zero again.
        glClearTexImage(counts, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        UseCache(m_assign, m_assignStage,
                 {{"POINTBUFFER", from},
                  {"POINTCOUNTBUFFER", m_pointCount},
                  {"CELLOFFSETCOUNTBUFFER", offsets},
                  {"RWPOINTBUFFER", to}},
                 {{"RWCELLCOUNTBUFFER", {counts, GL_R32UI}}});
        glDispatchCompute(pointGroups, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    const Platform::Effects::CompiledEffect& m_cacheEffect;
    const Platform::Effects::CompiledEffect& m_skyEffect;
    const PassConstants& m_constants;
    Bench::PlainEffectBindings m_cacheBindings;
    Bench::PlainEffectBindings m_skyBindings;
    GLuint m_points = 0, m_sorted = 0, m_light = 0, m_pointCount = 0, m_surfaceCount = 0, m_counter = 0,
           m_spare = 0, m_samplePositions = 0, m_sampleColours = 0, m_sampleTransforms = 0;
    GLuint m_coarseCounts = 0, m_coarseOffsets = 0, m_fineCounts = 0, m_fineOffsets = 0, m_coarseCounter = 0,
           m_hierarchy = 0, m_atlas = 0;
    // Both are indexed by hierarchy level. The scratch volumes own their storage, while the views
    // share that of m_hierarchy.
    std::vector<GLuint> m_scratch, m_levelViews;
    GLuint m_count = 0, m_offsets = 0, m_offsets2 = 0, m_assign = 0, m_level0 = 0, m_level = 0, m_hold = 0,
           m_transforms = 0, m_rasterise = 0;
    // These point into the compiled effects and are not owned, so the destructor leaves them
    // alone.
    const Platform::Effects::CompiledShader *m_countStage = nullptr, *m_offsetsStage = nullptr,
                                            *m_offsets2Stage = nullptr, *m_assignStage = nullptr,
                                            *m_level0Stage = nullptr, *m_levelStage = nullptr,
                                            *m_holdStage = nullptr, *m_transformsStage = nullptr,
                                            *m_rasteriseStage = nullptr;
};

void BM_PointCacheHierarchyAndSkySplat(benchmark::State& state)
{
    PointCacheScene* scene = Bench::SharedScene<PointCacheScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    if (!Bench::RunSettledFrames(state, [&] { return scene->Frame(); }, "a pass made nothing"))
        return;
    state.counters["held_points"] = double(scene->HeldPoints());
    // The rate counts surface points only: five iterations give 5,000,000 items, however many
    // aggregates were made.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSurfacePoints);
}
// Wall-clock time is used because the rasteriser's work runs outside the benchmark's own thread.
BENCHMARK(BM_PointCacheHierarchyAndSkySplat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The engine's frame and the plain program's taking turns within each
// iteration (PairedTurn); the counters give the per-turn ratio's median,
// each side's median frame and the points each side held.
void BM_PairedPointCacheHierarchyAndSkySplat(benchmark::State& state)
{
    PointCacheScene* scene = Bench::SharedScene<PointCacheScene>();
    // A frame is run here so that the constants and sample positions copied below are those of a
    // complete frame, even when this benchmark is the only one selected.
    if (!scene || !scene->Frame())
        return state.SkipWithError("no GPU device or effect");
    const PassConstants constants = SnapshotConstants(*scene);
    // Four floats for each direction, packed without gaps, so the 4,096 bytes read back can be
    // copied straight in.
    std::vector<float> samplePositions(size_t(kDirections) * 4, 0.0f);
    {
        auto sample = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!sample->CreateStaging(kDirections, 16) || !scene->sky.m_samplePositionBuffer)
            return state.SkipWithError("no sample positions");
        (void)Bench::ReadLeadingBytes(sample->m_buffer.Get(), scene->sky.m_samplePositionBuffer->m_buffer.Get(),
                                      kDirections * 16, [&](const void* data) {
                                          std::memcpy(samplePositions.data(), data, kDirections * 16);
                                      });
    }
    const Platform::Effects::CompiledEffect& cacheEffect = scene->cache.m_shader->GetEffect()->GetEffect();
    const Platform::Effects::CompiledEffect& skyEffect = scene->sky.m_shader->GetEffect()->GetEffect();

    Bench::DirectContext direct;
    // Opening also leaves the new context current, which is why the plain program can be created
    // below without a switch.
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    bool framed = true;
    uint32_t plainHeld = 0;
    {
        // Lives in a scope of its own so that its GL objects are deleted before the engine's
        // context is made current again.
        PlainPointCacheFrame plain(cacheEffect, skyEffect, constants);
        if (!plain.Create(samplePositions))
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        // One frame outside the timing, waited for, so that first-use costs do not fall on the
        // plain side's first turn.
        plain.Frame();
        (void)plain.Finish();
        // The engine's call stands before the flag in its expression, so its frame still runs
        // after an earlier one has failed and the turns stay comparable.
        for (auto _ : state)
            Bench::PairedContextTurn(
                state, ours, peers, direct, [&] { framed = scene->Frame() && framed; },
                [&] {
                    plain.Frame();
                    // The wait is part of the timed work, matching the read that ends the engine's
                    // frame.
                    plainHeld = plain.Finish();
                });
        // The plain program's objects are deleted at the closing brace, and their names mean
        // something only in the context that made them.
        direct.MakeOwnCurrent();
    }
    // HeldPoints below reads through the engine, so its context has to be current again first.
    direct.MakeEngineCurrent();
    // A failed frame is reported only after the loop, and in place of a ratio that would compare
    // unequal work.
    if (!framed)
        return state.SkipWithError("a pass made nothing");
    // No turn was recorded, so there is no median to report.
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    // The two counters should agree; a difference means the sides did not build the same hierarchy
    // and the ratio says nothing.
    state.counters["engine_held_points"] = double(scene->HeldPoints());
    state.counters["plain_held_points"] = double(plainHeld);
}
// Manual time, because one iteration holds both sides' frames and the turn itself has to say what
// to count.
BENCHMARK(BM_PairedPointCacheHierarchyAndSkySplat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

} // namespace
