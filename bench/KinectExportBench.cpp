// The Kinect stream exporter writing 300 frames of 512 x 424 colour and
// depth (10 s at 30 fps), colour stream on: through the wrapper's export
// (the node's layer rendered a frame at a time, both read-back images
// mapped, masked, quantised, LZF-packed and appended to a file that is
// renamed into place at the end), against a plain loop on the same mapped
// images that masks and quantises them with straightforward loops, calls
// lzf_compress on both planes and fwrites the blocks behind the same
// header and index. The two take turns inside each iteration; the engine
// side also counts heap blocks taken per frame.
#include <benchmark/benchmark.h>
#include <lzf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "BenchRenderDevice.h"
#include "Core/System/DepthRecording.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"
#include "FwdFX/Video/FwdVideoKinectSaverNode.h"
#include "HeapAccounting.h"
#include "PairedRatios.h"

namespace Halvenmark::Bench {
namespace {

// Compares two exporters fed from the same pair of staging textures. ExportScene builds a
// document, scene, layer and saver node, and places synthetic colour and depth images in the
// node's read-back slots. PlainExport locks those same textures for each frame, masks and packs
// them into its own buffers, and writes a recording with the index in front of the data. The
// benchmark runs one unmeasured export of each, then alternates timed ones, and a failure on
// either side stops the run. kSide is the image width and kRows its height; the plain frame count
// and the scene's time range must keep agreeing.
constexpr uint32_t kSide = 512;
constexpr uint32_t kRows = 424;
constexpr uint32_t kFrames = 300;
constexpr int32_t kFrameRate = 30;
// 300 frames at 30 a second: 1000 hundredths.
constexpr int32_t kRangeEnd = 1000;

std::string OutputPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A person-sized opaque blob on a transparent ground, over depth that
// slopes away: about a third of each plane survives the masks.
std::vector<uint32_t> BenchColour()
{
    std::vector<uint32_t> colour(size_t(kSide) * kRows);
    for (uint32_t y = 0; y < kRows; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            const int dx = int(x) - int(kSide / 2), dy = int(y) - int(kRows / 2);
            // A disc of radius 150 around (256, 212), about 70,700 of 217,088 pixels.
            const bool inside = dx * dx + dy * dy < 150 * 150;
            const uint32_t rgb = ((x / 4) & 0xFF) | (((y / 4) & 0xFF) << 8) | (((x + y) & 0xFF) << 16);
            // Pixels outside keep their colour with zero alpha, so the mask has real data to
            // clear. The centre pixel is 0xFFD43540.
            colour[size_t(y) * kSide + x] = inside ? (0xFF000000u | rgb) : rgb;
        }
    return colour;
}

std::vector<float> BenchDepth()
{
    std::vector<float> depth(size_t(kSide) * kRows);
    for (uint32_t y = 0; y < kRows; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            depth[size_t(y) * kSide + x] = 0.2f + 0.6f * float(y) / float(kRows) + 0.001f * float(x % 16);
    return depth;
}

// Makes a staging texture and fills it from tightly packed texels of four bytes, which both
// formats used here have. Returns an empty reference if creation or mapping fails, which Create
// checks for at its end.
Core::Ref<D3D11::Texture> StagingOf(D3D11::Texture::Format format, const void* texels)
{
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    D3D11::TextureMapping mapping;
    if (!texture->CreateStaging(kSide, kRows, format) || !texture->Lock(0, mapping))
        return {};
    for (uint32_t y = 0; y < kRows; ++y)
        std::memcpy(static_cast<uint8_t*>(mapping.data) + size_t(y) * mapping.rowPitch,
                    static_cast<const uint8_t*>(texels) + size_t(y) * kSide * 4, kSide * 4);
    texture->Unlock(0);
    return texture;
}

// The exporter in a layer of its own, its engine node holding the images.
struct ExportScene
{
    // Returns false as soon as a step fails, and the destructor copes with a half-built scene. The
    // checks at the end make sure that both images exist and that the node exports at 30 frames a
    // second; at another rate the same time range would give a different number of frames from the
    // plain side's 300.
    bool Create()
    {
        document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(document.get());
        scene = Core::MakeRefAdopted(new FXBase::Scene());
        document->AddScene(scene.Get());
        layer = new FXBase::Layer();
        layer->SetName("Depth");
        layer->GenerateGuid();
        scene->AddLayer(layer);
        exporter = Core::MakeRefAdopted(new FwdFX::FwdVideoKinectSaverNode());
        exporter->GenerateNewGuid();
        layer->AddNode(exporter.Get());
        layer->RebuildNodeMaps();
        // The layer and the node get the same range, so the node is active for the whole of the
        // layer's ten seconds.
        for (FXBase::Time* time : {&layer->GetTime(), &exporter->GetTime()})
        {
            auto* segment = new FXBase::TimeSegment();
            segment->SetRange(0, kRangeEnd);
            time->AddSegment(segment);
        }
        if (!exporter->Initialise())
            return false;
        FXBase::Property* colourStream = exporter->FindProperty("Attributes", "Export Colour Stream");
        // The property is looked up by name, so a renamed one ends the setup here instead of
        // timing an export without colour.
        if (!colourStream)
            return false;
        colourStream->SetValueString("1");
        colourStream->Update(0.0f, true);
        const std::vector<uint32_t> colour = BenchColour();
        const std::vector<float> depth = BenchDepth();
        exporter->GetNode().m_colourReadBack = StagingOf(D3D11::Texture::Format::R8G8B8A8_Unorm, colour.data());
        exporter->GetNode().m_depthReadBack = StagingOf(D3D11::Texture::Format::R32_Float, depth.data());
        return exporter->GetNode().m_colourReadBack && exporter->GetNode().m_depthReadBack &&
               exporter->ExportFrameRate(false) == kFrameRate;
    }
    ~ExportScene()
    {
        // The references to the node and scene are dropped before the document goes, and the
        // current document is cleared last, once it has been destroyed.
        exporter = nullptr;
        scene = nullptr;
        document.reset();
        FXBase::Document::SetCurrent(nullptr);
    }

    std::unique_ptr<FXBase::Document> document;
    Core::Ref<FXBase::Scene> scene;
    FXBase::Layer* layer = nullptr;
    Core::Ref<FwdFX::FwdVideoKinectSaverNode> exporter;
};

// The plain program: the same reads, masks and packing, written the
// obvious way, into a file written in place.
struct PlainExport
{
    // Each block buffer holds 1,736,704 bytes, twice the colour plane and four times the depth
    // plane. That leaves room for data that grows when packed, where lzf_compress would return 0
    // if its output did not fit. The zeros cover the full index, not just the entries this run
    // uses.
    PlainExport()
        : colourPlane(size_t(kSide) * kRows), depthPlane(size_t(kSide) * kRows),
          colourBlock(size_t(kSide) * kRows * 8), depthBlock(size_t(kSide) * kRows * 8),
          zeros(kDepthRecordingIndexEntries * sizeof(DepthRecordingIndexEntry), 0)
    {
        entries.reserve(kFrames);
    }

    bool Frame(D3D11::Texture& colour, D3D11::Texture& depth, std::FILE* file)
    {
        D3D11::TextureMapping c, d;
        if (!colour.LockRead(0, c, true))
            return false;
        if (!depth.LockRead(0, d, true))
        {
            // The colour texture is already mapped at this point and must not stay so when the
            // depth lock fails.
            colour.Unlock(0);
            return false;
        }
        for (uint32_t y = 0; y < kRows; ++y)
        {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(c.data) + size_t(y) * c.rowPitch);
            // A pixel with zero alpha becomes 0 altogether, so nonzero in this plane means
            // visible. The depth pass depends on that.
            for (uint32_t x = 0; x < kSide; ++x)
                colourPlane[size_t(y) * kSide + x] = (row[x] >> 24) ? row[x] : 0;
        }
        // Runs only once the whole colour plane is masked, because row y also reads row y + 1.
        // Merging the two loops would test against the previous frame's pixels.
        for (uint32_t y = 0; y < kRows; ++y)
        {
            const auto* row = reinterpret_cast<const float*>(static_cast<const uint8_t*>(d.data) + size_t(y) * d.rowPitch);
            for (uint32_t x = 0; x < kSide; ++x)
            {
                bool seen = false;
                // Depth is kept if any pixel in the surrounding 3 by 3 block is visible, so it
                // reaches one pixel past the colour's edge. The bounds are tested before the plane
                // is indexed, and the search ends at the first visible neighbour.
                for (int ny = int(y) - 1; ny <= int(y) + 1 && !seen; ++ny)
                    for (int nx = int(x) - 1; nx <= int(x) + 1 && !seen; ++nx)
                        seen = ny >= 0 && nx >= 0 && ny < int(kRows) && nx < int(kSide) &&
                               colourPlane[size_t(ny) * kSide + size_t(nx)] != 0;
                const float v = seen ? std::clamp(row[x], 0.0f, 1.0f) : 0.0f;
                // Scales 0 to 1 onto 0 to 32767 and drops the fraction: at (257, 212) the depth
                // 0.501 becomes 16416.
                depthPlane[size_t(y) * kSide + x] = uint16_t(v * 32767.0f);
            }
        }
        // Both planes are copies by now, so the textures need not stay mapped during packing and
        // writing.
        depth.Unlock(0);
        colour.Unlock(0);
        DepthRecordingIndexEntry entry;
        // Taken before either block is written, so it is where the colour block starts. The depth
        // block follows directly, at m_offset + m_colourSize, which is why the two writes must
        // keep this order.
        entry.m_offset = uint64_t(std::ftell(file));
        entry.m_colourSize = lzf_compress(colourPlane.data(), unsigned(colourPlane.size() * 4), colourBlock.data(),
                                          unsigned(colourBlock.size()));
        entry.m_depthSize = lzf_compress(depthPlane.data(), unsigned(depthPlane.size() * 2), depthBlock.data(),
                                         unsigned(depthBlock.size()));
        std::fwrite(colourBlock.data(), 1, entry.m_colourSize, file);
        std::fwrite(depthBlock.data(), 1, entry.m_depthSize, file);
        entries.push_back(entry);
        return true;
    }

    // Reserves space for the header and index, appends the frames, then seeks back to fill in
    // both. A frame that fails ends the loop, but the file is still completed with the frames
    // written so far and the result is false.
    bool Export(D3D11::Texture& colour, D3D11::Texture& depth, const std::string& path)
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return false;
        DepthRecordingHeader header;
        header.m_colourWidth = header.m_depthWidth = kSide;
        header.m_colourHeight = header.m_depthHeight = kRows;
        std::fwrite(&header, sizeof(header), 1, file);
        // Holds the index's place so that the frame blocks start after it. The number of frames
        // must stay within kDepthRecordingIndexEntries, or the final index would run over the
        // first blocks.
        std::fwrite(zeros.data(), 1, zeros.size(), file);
        // Keeps the capacity reserved in the constructor, so repeated exports do not allocate for
        // entries.
        entries.clear();
        bool ok = true;
        for (uint32_t i = 0; i < kFrames && ok; ++i)
            ok = Frame(colour, depth, file);
        // Known only after the loop, hence the second write of the header. Index slots beyond this
        // count remain zero.
        header.m_frameCount = uint32_t(entries.size());
        std::fseek(file, 0, SEEK_SET);
        std::fwrite(&header, sizeof(header), 1, file);
        std::fwrite(entries.data(), sizeof(DepthRecordingIndexEntry), entries.size(), file);
        // fclose stands first so that the file is closed even when a frame has failed; its result
        // also reports a failed final flush.
        return std::fclose(file) == 0 && ok;
    }

    std::vector<uint32_t> colourPlane;
    std::vector<uint16_t> depthPlane;
    std::vector<uint8_t> colourBlock;
    std::vector<uint8_t> depthBlock;
    std::vector<char> zeros;
    std::vector<DepthRecordingIndexEntry> entries;
};

void BM_PairedKinectExport300Frames512x424(benchmark::State& state)
{
    RenderDeviceSetup& setup = SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    ExportScene scene;
    if (!scene.Create())
        return state.SkipWithError("the exporter's scene could not be made");
    PlainExport plain;
    const std::string ours = OutputPath("kinect_export_bench.kinect");
    const std::string theirs = OutputPath("kinect_export_bench_plain.kinect");
    Fwd::VideoKinectSaverNode& engine = scene.exporter->GetNode();
    // A first export of each warms the files, the buffers and the driver.
    bool ok = scene.exporter->OptimiseKinectSequence(ours) &&
              plain.Export(*engine.m_colourReadBack, *engine.m_depthReadBack, theirs);
    std::vector<double> engineTimes, plainTimes;
    int64_t allocations = 0;
    for (auto _ : state)
    {
        // Catches a failure from the first exports or from an earlier turn. Leaving by break still
        // reaches the removal of both files.
        if (!ok)
        {
            state.SkipWithError("an export failed");
            break;
        }
        PairedTurn(
            state, engineTimes, plainTimes,
            [&] {
                // The heap count is read outside the timed span, so reading it adds nothing to the
                // engine's time.
                const int64_t before = HeapAllocationCount();
                const auto start = std::chrono::steady_clock::now();
                // The export comes before ok in the expression, so it runs and is timed even after
                // a failure, and ok can never turn true again.
                ok = scene.exporter->OptimiseKinectSequence(ours) && ok;
                const double seconds = Seconds(start);
                allocations += HeapAllocationCount() - before;
                return seconds;
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                ok = plain.Export(*engine.m_colourReadBack, *engine.m_depthReadBack, theirs) && ok;
                return Seconds(start);
            });
    }
    // With no completed turn there is nothing to divide by and no ratio to report.
    if (!engineTimes.empty())
    {
        ReportPairedRatios(state, engineTimes, plainTimes);
        state.counters["allocations_per_frame"] = double(allocations) / double(engineTimes.size() * kFrames);
        std::error_code ignored;
        // The error_code overload returns a huge value for a file that cannot be read instead of
        // throwing.
        state.counters["engine_file_bytes"] = double(std::filesystem::file_size(ours, ignored));
        state.counters["plain_file_bytes"] = double(std::filesystem::file_size(theirs, ignored));
    }
    std::error_code ignored;
    std::filesystem::remove(ours, ignored);
    std::filesystem::remove(theirs, ignored);
}
BENCHMARK(BM_PairedKinectExport300Frames512x424)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseManualTime();

} // namespace
} // namespace Halvenmark::Bench
