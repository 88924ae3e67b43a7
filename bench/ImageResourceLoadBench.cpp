// Loading a project of 100 image resources, each a 1024 x 1024 RGBA PNG file,
// through the image importer (texture and 64 x 64 thumbnail, as a document
// load makes them), beside a plain loop that reads the same files, decodes
// them with the engine's PNG reader straight into one buffer and uploads each
// once. The files are written once per run into a temporary folder.
//
// The load also reports what it keeps per resource on the heap beyond the
// thumbnail's two 64 x 64 pixel blocks, and the device objects per resource
// (a texture and its view are expected), counted through the global
// allocation functions of this program and the device's live objects.
//
// The plain and loader-only loops read one texel of their last texture back
// at the end of each pass, so that their uploads are finished work too, as
// the thumbnails' read backs make them in the load.
//
// Figures (Release, llvmpipe, shared 15-core machine under load, 100 files
// of 100.4 MB in all, median of three repetitions):
//   BM_LoadProjectImages       917 ms   1.12x the plain loop
//     kept per image 35.0 kB on the heap, of which 32.8 kB are the thumbnail
//     (2.2 kB beyond: the resource, its importer and their properties; no
//     pixel copy), peak 9.1 MB over the whole load, 1.99 device objects per
//     image (its texture and view)
//   BM_UpdateThumbnail         0.33 ms  one thumbnail copy and read back
//   BM_LoadTextureFiles        854 ms   the texture loader alone, 1.04x
//   BM_DecodeAndUploadPlain    822 ms
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "HeapAccounting.h"
#include "Base/Ref.h"
#include "Core/File/FileStream.h"
#include "Core/File/MemStream.h"
#include "Core/Image/PNGFile.h"
#include "Core/Image/PNGLoader.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FwdFX/FwdFXClasses.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kImages = 100;
constexpr uint32_t kSide = 1024;
// The thumbnail's pixels and its bottom-up bitmap.
constexpr int64_t kThumbnailBytes = int64_t(FXBase::Image::kThumbnailSize) * FXBase::Image::kThumbnailSize * 4 * 2;

struct Fixture
{
    std::filesystem::path folder;
    std::vector<std::string> paths;
    uint64_t fileBytes = 0;
    bool ready = false;

    ~Fixture()
    {
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
};

// Smooth gradients with a little per-pixel grain, different for every file,
// so that the files compress about as photographs and renders do.
std::vector<uint8_t> MakePixels(uint32_t index)
{
    std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
    uint32_t seed = 0x9E3779B9u * (index + 1);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t grain = (seed >> 28) & 7;
            uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
            p[0] = uint8_t((x / 4 + index * 3) + grain);
            p[1] = uint8_t((y / 4 + index * 5) + grain);
            p[2] = uint8_t(((x + y) / 8 + index * 7) + grain);
            p[3] = uint8_t(255 - ((x ^ y) >> 5));
        }
    return rgba;
}

const Fixture& SharedFixture()
{
    static Fixture fixture = [] {
        Fixture f;
        if (!Bench::SharedRenderDevice().device)
            return f;
        f.folder = std::filesystem::temp_directory_path() / "hm_image_resource_load_bench";
        std::error_code error;
        std::filesystem::remove_all(f.folder, error);
        if (!std::filesystem::create_directories(f.folder, error))
            return f;
        std::vector<uint8_t> buffer(size_t(kSide) * kSide * 8 + 4096);
        for (uint32_t i = 0; i < kImages; ++i)
        {
            const std::vector<uint8_t> rgba = MakePixels(i);
            Core::PNGFile png;
            size_t size = buffer.size();
            if (!png.SetImage(rgba.data(), kSide, kSide, 8, 4) || !png.Encode(buffer.data(), size))
                return f;
            const std::string path = (f.folder / ("image" + std::to_string(i) + ".png")).string();
            Core::FileStream file;
            if (!file.OpenForWrite(path) || file.Write(buffer.data(), size) != size)
                return f;
            file.Close();
            f.paths.push_back(path);
            f.fileBytes += size;
        }
        f.ready = true;
        return f;
    }();
    return fixture;
}

// The document layer's classes and the plug-in's, as the player registers
// them, and a current document for the importers.
struct Project
{
    Project()
    {
        FXBase::FactoryManager::ResetInstance();
        factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* own = new FXBase::Factory();
        FXBase::RegisterFXBaseClasses(own);
        factories->AddFactory(own);
        auto* plugin = new FXBase::Factory();
        FwdFX::RegisterFwdFXClasses(plugin);
        factories->AddFactory(plugin);
        document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(document.get());
    }
    ~Project()
    {
        FXBase::Document::SetCurrent(nullptr);
        document.reset();
        factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
    }
    Core::Ref<FXBase::FactoryManager> factories;
    std::unique_ptr<FXBase::Document> document;
};

// One image resource as a project load makes it: an importer of the registry
// with its "Filename", imported into the texture and its thumbnail.
bool ImportImage(const std::string& path, Core::Ref<FXBase::Resource>& out)
{
    Core::Ref<FXBase::ResourceImporter> importer = FXBase::ResourceImporter::Create(FXBase::Image::kImporterClassId);
    if (!importer)
        return false;
    FXBase::Property* filename = importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName);
    if (!filename)
        return false;
    filename->SetValueString(path);
    return importer->Import(out);
}

void BM_LoadProjectImages(benchmark::State& state)
{
    const Fixture& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device or no image files");
        return;
    }
    Platform::Gpu::Device* device = Bench::SharedRenderDevice().device.Get();
    Project project;
    int64_t keptBytes = 0;
    int64_t peakBytes = 0;
    int64_t keptObjects = 0;
    // One image first, so that the device's shared objects of the thumbnail
    // copy are made before anything is counted.
    {
        Core::Ref<FXBase::Resource> warm;
        if (!ImportImage(fixture.paths[0], warm))
        {
            state.SkipWithError("an image did not import");
            return;
        }
    }
    for (auto _ : state)
    {
        std::vector<Core::Ref<FXBase::Resource>> images(kImages);
        const int64_t before = Bench::LiveHeapBytes();
        const int64_t objectsBefore = device->GetLiveObjectCount();
        Bench::ResetPeakHeapBytes();
        for (uint32_t i = 0; i < kImages; ++i)
            if (!ImportImage(fixture.paths[i], images[i]))
            {
                state.SkipWithError("an image did not import");
                return;
            }
        keptBytes = Bench::LiveHeapBytes() - before;
        peakBytes = Bench::PeakHeapBytes() - before;
        keptObjects = int64_t(device->GetLiveObjectCount()) - objectsBefore;
        benchmark::DoNotOptimize(images.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.fileBytes));
    state.counters["files_MB"] = double(fixture.fileBytes) / 1e6;
    state.counters["kept_B_per_image"] = double(keptBytes) / kImages;
    state.counters["kept_beyond_thumbnail_B"] = double(keptBytes) / kImages - double(kThumbnailBytes);
    state.counters["peak_MB"] = double(peakBytes) / 1e6;
    state.counters["objects_per_image"] = double(keptObjects) / kImages;
}
BENCHMARK(BM_LoadProjectImages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Waits until the device has done the work recorded so far: a texel of the
// last texture read back, which in order follows every upload before it.
bool WaitForUploads(D3D11::Texture* last)
{
    auto staging = Core::MakeRefAdopted(new D3D11::Texture);
    D3D11::TextureMapping mapping;
    if (!staging->CreateStaging(1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm) || !staging->LoadFromTexture(last) ||
        !staging->LockRead(0, mapping, true) || !mapping.data)
        return false;
    (void)staging->Unlock(0);
    return true;
}

// One image's thumbnail made again from its loaded texture: the device's
// scaling copy into a 64 x 64 staging texture and its read back.
void BM_UpdateThumbnail(benchmark::State& state)
{
    const Fixture& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device or no image files");
        return;
    }
    Project project;
    Core::Ref<FXBase::Resource> resource;
    auto* image = ImportImage(fixture.paths[0], resource) ? dynamic_cast<FXBase::Image*>(resource.Get()) : nullptr;
    if (!image)
    {
        state.SkipWithError("the image did not import");
        return;
    }
    for (auto _ : state)
    {
        image->UpdateThumbnail();
        benchmark::DoNotOptimize(image->GetThumbnail()->GetPixels());
    }
}
BENCHMARK(BM_UpdateThumbnail)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The texture loader alone on the same files: the part of the load without
// the resource, its importer and the thumbnail.
void BM_LoadTextureFiles(benchmark::State& state)
{
    const Fixture& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device or no image files");
        return;
    }
    for (auto _ : state)
    {
        std::vector<Core::Ref<D3D11::Texture>> textures;
        textures.reserve(kImages);
        for (const std::string& path : fixture.paths)
        {
            textures.push_back(Core::MakeRefAdopted(new D3D11::Texture));
            if (!textures.back()->LoadFromFile(path))
            {
                state.SkipWithError("a texture did not load");
                return;
            }
        }
        if (!WaitForUploads(textures.back().Get()))
        {
            state.SkipWithError("the device was not waited on");
            return;
        }
        benchmark::DoNotOptimize(textures.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.fileBytes));
}
BENCHMARK(BM_LoadTextureFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: each file read with one read, decoded by the engine's PNG reader
// straight into one reused buffer and uploaded once into its texture.
void BM_DecodeAndUploadPlain(benchmark::State& state)
{
    const Fixture& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device or no image files");
        return;
    }
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    for (auto _ : state)
    {
        std::vector<Core::Ref<D3D11::Texture>> textures;
        textures.reserve(kImages);
        for (const std::string& path : fixture.paths)
        {
            Core::FileStream file;
            std::vector<uint8_t> storage;
            std::span<const uint8_t> bytes;
            if (!file.Open(path) || !file.ReadRemaining(storage, bytes, uint64_t(1) << 30))
            {
                state.SkipWithError("an image file did not read");
                return;
            }
            Core::MemStream stream;
            (void)stream.Open(const_cast<uint8_t*>(bytes.data()), bytes.size(), 0);
            Core::PNGLoader loader;
            if (!loader.Load(stream, pixels.data(), size_t(kSide) * 4) || loader.GetWidth() != kSide ||
                loader.GetHeight() != kSide || loader.GetBitsPerPixel() != 32)
            {
                state.SkipWithError("an image did not decode");
                return;
            }
            textures.push_back(Core::MakeRefAdopted(new D3D11::Texture));
            if (!textures.back()->Create(kSide, kSide, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false,
                                         pixels.data(), kSide * 4))
            {
                state.SkipWithError("a texture was not made");
                return;
            }
        }
        if (!WaitForUploads(textures.back().Get()))
        {
            state.SkipWithError("the device was not waited on");
            return;
        }
        benchmark::DoNotOptimize(textures.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.fileBytes));
}
BENCHMARK(BM_DecodeAndUploadPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
