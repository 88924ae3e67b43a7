// Contour points and contour edges of VisionProcessingUtils: the pixels of
// an outline become a GPU point list, each point links to one neighbour, and
// straight runs are shortened; the point count never leaves the GPU.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <cstdint>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kContourIndexFormat = 42; // R32_UINT
// A point takes two 32-bit words; links and link counts take one word each.
constexpr uint32_t kContourPointBytes = 8;
constexpr uint32_t kContourWordBytes = 4;
constexpr uint32_t kContourCountBytes = 16;
constexpr uint32_t kContourPointListTopology = 1;

} // namespace

// Finds the points, links them and then shortens the links in place. On success the caller owns
// the locks on all three buffers. On failure the result is null and `edges` and `edgeCounts` keep
// their old values.
D3D11::StructuredBuffer* VisionProcessingUtils::ConnectPointsOnContours(D3D11::StructuredBuffer*& edges,
                                                                        D3D11::StructuredBuffer*& edgeCounts,
                                                                        D3D11::Texture* image, float threshold,
                                                                        RenderContext& ctx)
{
    m_contourSimplifyPasses.clear();
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::DrawIndirectArgumentBuffer* arguments = m_arguments.Get();
    if (!shader || !image || !cache || !arguments || !arguments->GetWritableBuffer())
        return nullptr;
    const uint32_t width = image->m_desc.width;
    const uint32_t height = image->m_desc.height;
    SetTexture("INPUTTEXTURE", image);
    shader->SetParam("THRESHOLD", threshold);

    // Each resource from here on is requested only if the one before it was granted, so the single
    // test of `links` covers all five. Whatever was granted goes back through its lease.
    D3D11::StructuredBufferLease points =
        HoldVisionBuffer(*cache, cache->GetStructuredBuffer(kContourPointCapacity, kContourPointBytes, false, true));
    const D3D11::RenderTargetLease index =
        HoldVisionTarget(*cache, points ? NewTarget(ctx, width, height, kContourIndexFormat) : nullptr);
    const D3D11::RawBufferLease count = index ? cache->LeaseRawBuffer(kContourCountBytes) : D3D11::RawBufferLease();
    D3D11::StructuredBufferLease counts;
    if (count)
        counts = HoldVisionBuffer(
            *cache, cache->GetStructuredBuffer(kContourPointCapacity, kContourWordBytes, false, false));
    D3D11::StructuredBufferLease links;
    // Room for kContourEdgeSlots links for every point the list can hold.
    if (counts)
        links = HoldVisionBuffer(*cache, cache->GetStructuredBuffer(kContourPointCapacity * kContourEdgeSlots,
                                                                    kContourWordBytes, false, false));
    if (!links)
        return nullptr;

    // Entries past the last found point stay all ones, which a reader can tell from a pixel
    // position.
    points->ClearUAVUint(0xFFFFFFFFu);
    // The append counter is separate from the contents and is not touched by the clear. Left
    // alone, new points would be added after those of an earlier use.
    points->ResetCounter();
    SetWritable(*shader, "RWCORNERBUFFER", points);
    DrawInto(index, "GetAllPoints", ctx);
    // The list must leave the write slot before the linking pass reads it as CORNERBUFFER.
    SetWritable(*shader, "RWCORNERBUFFER", nullptr);

    // The count becomes the edge passes' dispatch arguments on the GPU.
    points->CopyCountTo(count);
    SetRaw(*shader, "COUNTERBUFFER", count);
    SetWritable(*shader, "RWDISPATCHBUFFER", arguments->GetWritableBuffer());
    // One group is enough, as it only turns the single count into dispatch arguments.
    if (SelectTechnique(*shader, "GenerateDispatchCall"))
        shader->Dispatch(ctx, 1, 1, 1);
    // The argument buffer cannot stay bound for writing while the indirect dispatches below read
    // it.
    SetWritable(*shader, "RWDISPATCHBUFFER", nullptr);
    arguments->UpdateCountBuffer(nullptr);

    // Every point starts with no links: its count is 0 and its link slots are all ones, since 0
    // would be a valid point index.
    counts->ClearUAVUint(0);
    links->ClearUAVUint(0xFFFFFFFFu);
    SetReadable(*shader, "CORNERBUFFER", points);
    SetTexture("SEGMENTATIONINDEXTEXTURE", index->m_texture.Get());
    SetWritable(*shader, "RWEDGECOUNTBUFFER", counts);
    SetWritable(*shader, "RWEDGEBUFFER", links);
    {
        ComputeProfileLabel label("ConnectPointsOnContours");
        if (SelectTechnique(*shader, "ConnectPointsOnContours"))
            shader->DispatchIndirect(ctx, *arguments);
    }
    if (SelectTechnique(*shader, "SimplifyEdgesOnContours"))
    {
        ComputeProfileLabel label("SimplifyEdgesOnContours");
        // Every pass rewrites the same counts and links, so each continues from the result of the
        // last. The arguments are reused because the number of points does not change.
        for (uint32_t pass = 0; pass < kContourSimplifyPasses; ++pass)
        {
            // The pass number is the seed, so passes differ from each other while equal input gets
            // the same seeds on each call.
            shader->SetParam("BASERANDOMVALUE", int32_t(pass));
            m_contourSimplifyPasses.push_back(int32_t(pass));
            shader->DispatchIndirect(ctx, *arguments);
        }
    }
    // All slots are emptied before the buffers change hands, so that the caller can bind them
    // anywhere.
    SetWritable(*shader, "RWEDGECOUNTBUFFER", nullptr);
    SetWritable(*shader, "RWEDGEBUFFER", nullptr);
    SetReadable(*shader, "CORNERBUFFER", nullptr);
    SetRaw(*shader, "COUNTERBUFFER", nullptr);
    SetTexture("SEGMENTATIONINDEXTEXTURE", nullptr);
    UnbindInputs();

    edges = links.Detach();
    edgeCounts = counts.Detach();
    return points.Detach();
}

// Draws into whatever target is bound at the time, and does nothing if the technique or an input
// is missing.
void VisionProcessingUtils::VisualiseContourEdges(RenderContext& ctx, D3D11::StructuredBuffer* points,
                                                  D3D11::StructuredBuffer* edges,
                                                  D3D11::StructuredBuffer* edgeCounts, D3D11::Texture* image,
                                                  const Core::Colour& pointColour)
{
    BaseShader* shader = GetShader();
    BaseGeometry* geometry = m_emptyGeometry.Get();
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName("VisualiseContourEdges") : nullptr;
    if (!technique || !points || !edges || !edgeCounts || !image || !geometry)
        return;
    shader->SetTechnique(technique);
    SetReadable(*shader, "CORNERBUFFER", points);
    SetReadable(*shader, "EDGEBUFFER", edges);
    SetReadable(*shader, "EDGECOUNTBUFFER", edgeCounts);
    SetTexture("INPUTTEXTURE", image);
    shader->SetParam("POINTCOLOUR", pointColour);
    // One point for every element of the buffer, found or not, because the CPU does not know the
    // real count. The empty geometry is shared with VisualiseFeaturePoints, so counts and topology
    // are set again for each draw.
    geometry->m_vertexCount = points->m_elementCount;
    geometry->m_primitiveCount = points->m_elementCount;
    geometry->m_topology = kContourPointListTopology;
    (void)geometry->Draw(ctx, shader);
    SetReadable(*shader, "CORNERBUFFER", nullptr);
    SetReadable(*shader, "EDGEBUFFER", nullptr);
    SetReadable(*shader, "EDGECOUNTBUFFER", nullptr);
    UnbindInputs();
}

} // namespace Halvenmark::Fwd
