/*
 * Exercises the handler against a real graphics device: texture caching, name resolution, mip
 * creation, object loading, and the GPU buffers of morphs, point caches and chunk animations. The
 * fixture makes a fresh handler for a test and, where names must resolve without a disk file,
 * mounts a zip archive through the global archive pointer. Textures go in through a name and are
 * checked by size, name and reference count. Resource objects are made through the handler's
 * Create calls, filled in by hand, uploaded, and read back from the GPU for comparison. The global
 * archive pointer outlives a single test, so teardown has to reset it.
 */
#include "Fwd/Objects/ObjectLoaderHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/BaseFileStream.h"
#include "Core/Image/PNGFile.h"
#include "Core/System/StringUtils.h"
#include "Core/Zip/ZipUtils.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/AnimationCaches/MDDChunkAnimation.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/Objects/BackslashedPath.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/Morph.h"
#include "Fwd/Objects/PointLevelAnimation.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/MeshGeometry.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubdivisionLevel.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Fwd {
namespace {

using D3D11::Texture;
using Test::Backslashed;
using TestSupport::ReportCapture;
using Format = Platform::Gpu::Format;

// A PNG file of a single colour.
std::string PngBytes(uint32_t width, uint32_t height, uint32_t rgba)
{
    // Each word is one pixel with red in its lowest byte on a little-endian machine, so 0xFF0000FF
    // is opaque red. The bytes are handed on as 8 bits for each of 4 channels.
    std::vector<uint32_t> pixels(size_t(width) * height, rgba);
    Core::PNGFile png;
    EXPECT_TRUE(png.SetImage(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, 8, 4));
    // Room for the raw pixels plus 4096 bytes, since tiny images can encode to more than their raw
    // size. For 8 by 8 pixels that is 4096 + 256 bytes.
    std::vector<uint8_t> buffer(4096 + pixels.size() * 4);
    // Goes into Encode as the capacity and comes back as the number of bytes written, which then
    // cuts off the unused tail of the buffer.
    size_t size = buffer.size();
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    EXPECT_TRUE(png.Encode(buffer.data(), size));
    return std::string(reinterpret_cast<const char*>(buffer.data()), size);
}

// Draws the position stream in red.
const char* kStreamEffect = R"(
RasterizerState BothSides { CullMode = NONE; };
float4 StreamVS(float3 pos : POSITION) : SV_Position { return float4(pos, 1); }
float4 RedPS() : SV_Target { return float4(1, 0, 0, 1); }
technique11 Streams
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, StreamVS()));
           SetPixelShader(CompileShader(ps_5_0, RedPS())); }
}
)";

// Side of the square render target in texels. The drawing test expects all 32 * 32 = 1024 of them
// to be lit.
constexpr uint32_t kSize = 32;
// The effect's float4(1, 0, 0, 1) as a texel read back: red in the low byte, alpha in the high
// byte, green and blue zero.
constexpr uint32_t kRed = 0xFF0000FFu;

// Owns the handler, a temporary folder and an optional archive for one test. Textures and handles
// obtained from the handler are released against this one instance, and the tests look into its
// cache through m_loadedTextures.
class ObjectLoaderHandlerGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // Leaves m_handler null when there is no device. Returning from here does not by itself
        // keep the test body from running, which is why the tests ask NoDevice() again before they
        // touch the handler.
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new ObjectLoaderHandler());
    }
    void TearDown() override
    {
        // Unbinds whatever a test left on the context, which would otherwise keep those resources
        // alive beyond their owners.
        if (m_context)
            m_context->ClearState();
        // The global pointer is only borrowed from m_archive, so it is cleared before the archive
        // is destroyed; otherwise the next lookup would go through a dangling pointer. Without an
        // archive both sides are normally null and nothing changes.
        if (Core::g_mountedArchive == m_archive.get())
            Core::g_mountedArchive = nullptr;
        m_archive.reset();
        // Drops the fixture's reference before the base class tears down its own part, so the
        // handler does not outlast the drawing setup.
        m_handler = nullptr;
        DrawingGLTest::TearDown();
    }

    // Takes pairs of entry name and content. Entry names are relative to the archive root and use
    // forward slashes. A failed ASSERT in here ends only this helper, not the calling test.
    void MountArchive(const std::vector<std::pair<std::string, std::string>>& files)
    {
        const std::string path = m_temp / "project.zip";
        {
            // The inner scope destroys the writer before the same path is opened for reading. A
            // zip file's directory stands at its end, so the file has to be finished first.
            std::unique_ptr<Core::ZipUtils::ZipFile> writer;
            ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(path, &writer, false));
            // The content is passed with its explicit size because image bytes may contain zeros.
            for (const auto& [name, bytes] : files)
                ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), bytes.data(), bytes.size(), name));
        }
        ASSERT_TRUE(Core::ZipUtils::OpenZipFile(path, &m_archive));
        Core::g_mountedArchive = m_archive.get();
    }

    // A texture of the cache made by hand, for shapes no file here gives.
    Texture* AddCachedTexture(const char* name, uint32_t side, uint32_t mips, Format format, bool uav = false)
    {
        // The local reference ends with this function, so the pointer returned stays valid only as
        // long as the cache entry holds the texture. Callers borrow it and must not release it.
        auto texture = Core::MakeRefAdopted(new Texture());
        EXPECT_TRUE(texture->Create(side, side, mips, format, false, nullptr, 0, Format::Unknown, uav)) << name;
        m_handler->m_loadedTextures.push_back(new ObjectLoaderHandler::LoadedTextureEntry(name, texture.Get()));
        return texture.Get();
    }

    // Reads the whole buffer as a flat run of floats, whatever its element size: two elements of
    // 16 bytes come back as eight floats.
    std::vector<float> ReadFloats(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, buffer->m_buffer.Get());
    }

    Core::Ref<ObjectLoaderHandler> m_handler;
    TestSupport::TempFolder m_temp;
    // Declared after m_temp, so it is destroyed first and the archive file is closed before its
    // folder goes.
    std::unique_ptr<Core::ZipUtils::ZipFile> m_archive;
};

TEST_F(ObjectLoaderHandlerGLTest, GeneratedTexturesAreMadeOnceAndHoldTheirTexel)
{
    if (NoDevice())
        GTEST_SKIP();
    // GetTexture hands its caller a reference. Adopting it avoids counting it twice, which the
    // exact reference count at the end of this test depends on.
    Core::Ref<Texture> normal(m_handler->GetTexture(ObjectLoaderHandler::kDefaultNormalMapName), Core::AdoptRef);
    Core::Ref<Texture> again(m_handler->GetDefaultNormalMap(), Core::AdoptRef);
    ASSERT_TRUE(normal);
    EXPECT_EQ(again.Get(), normal.Get());
    EXPECT_EQ(m_handler->GetNumLoadedTextures(), 1);
    EXPECT_EQ(normal->GetName(), "_generated_default_normalmap_");
    EXPECT_EQ(normal->m_desc.format, Format::B8G8R8A8_Unorm);
    EXPECT_EQ(normal->m_desc.width, 1u);
    EXPECT_EQ(normal->m_desc.mipLevels, 1u);
    // Green and alpha hold 0x80, red and blue 0xFF. Red and blue being equal, the expected bytes
    // are the same in BGRA and RGBA order.
    EXPECT_EQ(Read(*normal), (std::vector<uint8_t>{0xFF, 0x80, 0xFF, 0x80}));

    Core::Ref<Texture> white(m_handler->GetTexture(ObjectLoaderHandler::kDefaultTextureName), Core::AdoptRef);
    ASSERT_TRUE(white);
    EXPECT_NE(white.Get(), normal.Get());
    EXPECT_EQ(Read(*white), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(m_handler->GetNumLoadedTextures(), 2);
    // The cache keeps its own reference besides the two given out.
    EXPECT_EQ(normal->GetRefCount(), 3);
}

TEST_F(ObjectLoaderHandlerGLTest, MipPassSkipsSmallChainedBlockCompressedAndWritableTextures)
{
    if (NoDevice())
        GTEST_SKIP();
    // The one texture that qualifies. The others each carry a reason to be left alone: a side of
    // 4, a second mip level, a block-compressed format, or unordered access.
    Texture* plain = AddCachedTexture("plain", 8, 1, Format::R8G8B8A8_Unorm);
    Texture* small = AddCachedTexture("small", 4, 1, Format::R8G8B8A8_Unorm);
    Texture* chained = AddCachedTexture("chained", 16, 2, Format::R8G8B8A8_Unorm);
    Texture* compressed = AddCachedTexture("compressed", 8, 1, Format::BC7_Unorm);
    Texture* writable = AddCachedTexture("writable", 8, 1, Format::R8G8B8A8_Unorm, true);
    // What a texture looked like before the pass. Comparing the resource pointer as well as the
    // mip count also catches a texture that was rebuilt with the same shape.
    struct Before
    {
        Texture* texture;
        Platform::Gpu::Texture2D* resource;
        uint32_t mips;
    };
    std::vector<Before> untouched;
    for (Texture* texture : {small, chained, compressed, writable})
        untouched.push_back({texture, texture->m_texture.Get(), texture->m_desc.mipLevels});
    Platform::Gpu::Texture2D* plainBefore = plain->m_texture.Get();

    ReportCapture reports;
    m_handler->GenerateMipMaps();
    EXPECT_TRUE(reports.Contains("GenerateMipMaps: can't generate mips for textures with UAVs."));
    // A Direct3D texture's mip count is fixed at creation, so gaining mips means a new resource.
    // It is swapped inside the same Texture object, and pointers to that object stay usable.
    EXPECT_NE(plain->m_texture.Get(), plainBefore);
    EXPECT_GT(plain->m_desc.mipLevels, 1u);
    EXPECT_EQ(plain->m_desc.format, Format::R8G8B8A8_Unorm);
    for (const Before& b : untouched)
    {
        SCOPED_TRACE(b.texture->m_desc.width);
        EXPECT_EQ(b.texture->m_texture.Get(), b.resource);
        EXPECT_EQ(b.texture->m_desc.mipLevels, b.mips);
    }
}

TEST_F(ObjectLoaderHandlerGLTest, TextureNamesOfOtherMachinesResolveInTheArchiveAndAreShared)
{
    if (NoDevice())
        GTEST_SKIP();
    // A resolved name such as c:\maps\wood.png finds the entry maps/wood.png: the drive is dropped
    // and the slashes are turned for the lookup.
    MountArchive({{"maps/wood.png", PngBytes(8, 8, 0xFF336699u)}, {"located/Bark.png", PngBytes(8, 8, 0xFF000000u)}});
    // "c:maps\wood.png" names the drive's root folder here.
    Core::Ref<Texture> wood(m_handler->LoadObjectTexture("c:maps\\wood.png", false, "c:\\scene\\chair.lwo"),
                            Core::AdoptRef);
    ASSERT_TRUE(wood);
    EXPECT_EQ(wood->GetName(), "c:\\maps\\wood.png");
    EXPECT_EQ(wood->m_desc.width, 8u);
    // From the archive a found texture is shared, whatever slashes name it.
    Core::Ref<Texture> again(m_handler->LoadObjectTexture("c:/maps/wood.png", true, "c:\\scene\\chair.lwo"),
                             Core::AdoptRef);
    EXPECT_EQ(again.Get(), wood.Get());
    EXPECT_EQ(m_handler->GetNumLoadedTextures(), 1);

    // A file the user located stands for the name of the same file.
    HalvenmarkResource::ObjectImportProperties properties;
    // The match goes by file name alone and ignores case: x:\old\bark.PNG is answered by
    // c:\located\Bark.png although drive, folder and spelling differ.
    properties.m_resolvedFiles = {"c:\\located\\Bark.png"};
    m_handler->SetImportProperties(&properties);
    Core::Ref<Texture> bark(m_handler->LoadObjectTexture("x:\\old\\bark.PNG", false, "c:\\scene\\chair.lwo"),
                            Core::AdoptRef);
    // The properties live on this test's stack, so the handler's pointer to them is cleared here,
    // before the ASSERT below can leave the function early.
    m_handler->SetImportProperties(nullptr);
    ASSERT_TRUE(bark);
    EXPECT_EQ(bark->GetName(), "c:\\located\\Bark.png");
    EXPECT_TRUE(m_handler->GetMissingFiles().empty());
}

TEST_F(ObjectLoaderHandlerGLTest, AnOlderCompressedCopyLosesToItsSourceImage)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string png = m_temp.Write("scene/wood.png", PngBytes(8, 8, 0xFF0000FFu));
    // Sixteen pixels of four bytes. The copy is 4 wide and the source image 8 wide, so the width
    // of the loaded texture tells which file was read.
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x40);
    const std::string dds = m_temp / "scene/wood.dds";
    ASSERT_TRUE(D3D11::WriteDdsImage(dds, pixels.data(), 4, 4));
    const std::string referencing = Backslashed(m_temp / "scene/chair.lwo");
    const auto now = std::filesystem::file_time_type::clock::now();
    struct Case
    {
        const char* what;
        // Hours by which the compressed copy is older than the source image; a negative value
        // makes it newer.
        int ddsAgeHours;
        uint32_t width;
        const char* extension;
    } cases[] = {{"older copy", 2, 8, ".png"}, {"newer copy", -2, 4, ".dds"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::last_write_time(png, now - std::chrono::hours(1));
        // The source image is set to one hour ago. An age of 2 puts the copy at three hours ago,
        // so the PNG wins; an age of -2 puts it one hour into the future, so the DDS wins.
        std::filesystem::last_write_time(dds, now - std::chrono::hours(1 + c.ddsAgeHours));
        // The request names wood.png in both cases. The texture's own name then carries the
        // extension of the file really used.
        Core::Ref<Texture> texture(m_handler->LoadObjectTexture("wood.png", false, referencing), Core::AdoptRef);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->m_desc.width, c.width);
        EXPECT_EQ(Core::GetExtensionFromPath(texture->GetName()), c.extension);
    }
}

TEST_F(ObjectLoaderHandlerGLTest, FromTheDiskATextureIsReadAgainIntoItsEntry)
{
    if (NoDevice())
        GTEST_SKIP();
    m_temp.Write("scene/wood.png", PngBytes(8, 8, 0xFF0000FFu));
    const std::string referencing = Backslashed(m_temp / "scene/chair.lwo");
    Core::Ref<Texture> first(m_handler->LoadObjectTexture("wood.png", false, referencing), Core::AdoptRef);
    ASSERT_TRUE(first);
    // Replaces the file with a larger image under the same name, so that a stale cached result
    // would still be 8 wide.
    m_temp.Write("scene/wood.png", PngBytes(16, 16, 0xFF00FF00u));
    Core::Ref<Texture> second(m_handler->LoadObjectTexture("wood.png", false, referencing), Core::AdoptRef);
    ASSERT_TRUE(second);
    // The pointers can be compared because first still holds the old texture, so its address
    // cannot have been reused.
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_EQ(second->m_desc.width, 16u);
    ASSERT_EQ(m_handler->GetNumLoadedTextures(), 1);
    // Borrowed from the cache. The count of one checked above makes index 0 valid and shows that
    // the second load reused the entry instead of adding another.
    ObjectLoaderHandler::LoadedTextureEntry* entry = m_handler->m_loadedTextures[0];
    EXPECT_EQ(entry->m_texture, second.Get());
    // The old texture stays with those that hold it.
    EXPECT_EQ(first->GetRefCount(), 1);

    // An entry given no texture says so and holds none.
    ReportCapture reports;
    // The entry lets go of its old texture even though the call is reported, which leaves second
    // as the only holder.
    entry->SetTexture(nullptr);
    EXPECT_EQ(entry->m_texture, nullptr);
    std::vector<TestSupport::CapturedReport> taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].condition, "texture");
    EXPECT_EQ(second->GetRefCount(), 1);
}

TEST_F(ObjectLoaderHandlerGLTest, MissingAndUnreadableTexturesAreReportedAndListed)
{
    if (NoDevice())
        GTEST_SKIP();
    // The entry exists but its content is no PNG, which separates the two failures below: a name
    // that cannot be located and a located file that cannot be decoded.
    MountArchive({{"scene/broken.png", "not a png"}});
    ReportCapture reports;
    EXPECT_EQ(m_handler->LoadObjectTexture("C:\\gone\\stone.png", false, "C:\\scene\\chair.lwo"), nullptr);
    EXPECT_TRUE(reports.Contains("Error: while loading object C:\\scene\\chair.lwo:\n\tunable to find texture filename "
                                 "C:\\gone\\stone.png - failed to locate and resolve filename\n"));
    // A bare name is looked for in the folder of the referencing object, here C:\scene\broken.png.
    EXPECT_EQ(m_handler->LoadObjectTexture("broken.png", false, "C:\\scene\\chair.lwo"), nullptr);
    EXPECT_TRUE(reports.Contains("unable to load texture: C:\\scene\\broken.png"));
    EXPECT_TRUE(reports.Contains("Error: while loading object C:\\scene\\chair.lwo:\n\tunable to load texture "
                                 "filename broken.png (resolved to C:\\scene\\broken.png) - texture load failed\n"));
    // The list keeps names as the object file spelled them, in order of failure: broken.png
    // appears without the folder it was resolved to.
    EXPECT_EQ(m_handler->GetMissingFiles(), (std::vector<std::string>{"C:\\gone\\stone.png", "broken.png"}));
    EXPECT_EQ(m_handler->LoadObjectTexture("", false, "C:\\scene\\chair.lwo"), nullptr);
    // Failed loads leave no entry behind in the cache.
    EXPECT_EQ(m_handler->GetNumLoadedTextures(), 0);

    // A named texture that does not load stands in with the default one.
    Core::Ref<Texture> fallback(m_handler->GetTexture("C:\\scene\\missing.png"), Core::AdoptRef);
    EXPECT_TRUE(reports.Contains("unable to load texture: C:\\scene\\missing.png"));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->GetName(), "_generated_default_texture_");
}

// An object file holding one layer with one mesh whose one triangle covers
// the target.
std::string WriteCoveringObject(ObjectLoaderHandler& handler, const std::string& path)
{
    // The object is built top down through the handler's factory calls. Passing a parent to a
    // Create call does not replace the explicit Add calls further down.
    Core::Ref<HalvenmarkResource::Object> object(handler.CreateObject(), Core::AdoptRef);
    HalvenmarkResource::ObjectLayer* layer = object->AddLayer(handler.CreateObjectLayer(object.Get()));
    layer->m_name = "Layer1";
    HalvenmarkResource::Mesh* mesh = handler.CreateMesh(layer);
    HalvenmarkResource::SubdivisionLevel* level = handler.CreateSubdivisionLevel(mesh);
    HalvenmarkResource::MeshGeometry* geometry = handler.CreateMeshGeometry(mesh, level);
    // Clip-space corners (-1,-1), (-1,3) and (3,-1). The long edge runs along x + y = 2 and just
    // touches the corner (1,1), so the whole target lies inside. A depth of 0.5 is within the clip
    // range of 0 to 1.
    const float positions[] = {-1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f};
    auto positionData = std::make_unique<uint8_t[]>(sizeof(positions));
    std::memcpy(positionData.get(), positions, sizeof(positions));
    // Three vertices of 12 bytes, that is three floats each. The byte array moves into the buffer,
    // hence the heap copy of the local array.
    Core::Ref<Core::BaseVertexBuffer> stream(handler.CreateVertexBuffer(std::move(positionData), 3, 12),
                                             Core::AdoptRef);
    geometry->SetStream(stream.Get(), HalvenmarkResource::StreamPosition);
    const uint32_t indices[] = {0, 1, 2};
    auto indexData = std::make_unique<uint8_t[]>(sizeof(indices));
    std::memcpy(indexData.get(), indices, sizeof(indices));
    geometry->SetIndexBuffer(handler.CreateIndexBuffer(std::move(indexData), 3));
    // The counts are set by hand and must agree with the buffers: three indices make one triangle,
    // and 36 bytes of positions make three vertices.
    geometry->m_triangleCount = 1;
    geometry->m_vertexCount = 3;
    level->m_geometries.Add(geometry);
    mesh->m_levels.Add(level);
    layer->AddMesh(mesh);
    EXPECT_TRUE(object->SaveToFile(path));
    return path;
}

TEST_F(ObjectLoaderHandlerGLTest, AnObjectFileLoadedThroughTheHandlerDraws)
{
    if (NoDevice())
        GTEST_SKIP();
    std::filesystem::create_directories(m_temp / "objects");
    WriteCoveringObject(*m_handler, m_temp / "objects/chair.hob");
    // Only chair.hob is on disk. Asking for chair.lwo has to lead the handler to the .hob file
    // beside it.
    const std::string name = Backslashed(m_temp / "objects/chair.lwo");
    ObjectLoaderHandler::ObjectHandle handle = m_handler->LoadObject(name);
    ASSERT_NE(handle, nullptr);
    // A second load of the same name returns the same handle but counts as another use, which is
    // why the handle is released twice at the end.
    EXPECT_EQ(m_handler->LoadObject(name), handle);
    HalvenmarkResource::ObjectLayer* layer = (*handle)->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    // The cast succeeds only if the loader built the mesh through this handler's factory, giving
    // the type that can draw itself.
    auto* mesh = dynamic_cast<Mesh*>(layer->GetMesh(0));
    ASSERT_NE(mesh, nullptr);

    auto shader = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(shader->CreateFromMemory("stream.fx", kStreamEffect, std::strlen(kStreamEffect), nullptr, nullptr, 0))
        << shader->GetLastError();
    ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("Streams")));
    BindTarget(kSize, kSize);
    RenderContext ctx;
    // The vertex shader passes positions through unchanged and the effect turns culling off, so
    // neither a transform nor the winding order affects the coverage.
    mesh->RenderVertexStreams(shader.Get(), ctx);
    ReadTarget();
    EXPECT_EQ(LitCount(), kSize * kSize);
    EXPECT_EQ(Texel(0, 0), kRed);
    EXPECT_EQ(Texel(kSize - 1, kSize - 1), kRed);

    // A Direct3D context holds references to what is bound. Clearing it first lets the shader and
    // the mesh buffers really go when they are released below.
    m_context->ClearState();
    shader = nullptr;
    m_handler->ReleaseObject(handle);
    m_handler->ReleaseObject(handle);
    EXPECT_EQ(m_handler->GetNumLoadedObjects(), 0);
}

TEST_F(ObjectLoaderHandlerGLTest, MorphDeltasBecomeABufferAndEmptyMorphsHoldNone)
{
    if (NoDevice())
        GTEST_SKIP();
    std::unique_ptr<HalvenmarkResource::BaseMorph> created(m_handler->CreateMorph());
    // The handler returns the base type; the object behind it is the Morph of this namespace,
    // whose GPU side is tested here.
    auto* morph = static_cast<Morph*>(created.get());
    // Each delta is four floats, which gives the element size of 16 bytes. The count is a separate
    // field and has to be kept in step with the vector.
    morph->m_deltas = {{1, 2, 3, 1}, {-4, 5, -6, 0.5f}};
    morph->m_deltaCount = 2;
    morph->CreateGPUResources();
    ASSERT_NE(morph->GetDeltaBuffer(), nullptr);
    EXPECT_EQ(morph->GetDeltaBuffer()->m_elementSize, 16u);
    EXPECT_EQ(ReadFloats(morph->GetDeltaBuffer()), (std::vector<float>{1, 2, 3, 1, -4, 5, -6, 0.5f}));

    // A count the offsets do not cover is refused rather than read past.
    morph->m_deltaCount = 3;
    {
        ReportCapture reports;
        morph->CreateGPUResources();
    }
    // The buffer made earlier for two deltas is gone too, so a refused upload does not leave old
    // data in use.
    EXPECT_EQ(morph->GetDeltaBuffer(), nullptr);
    morph->m_deltas.clear();
    morph->m_deltaCount = 0;
    morph->CreateGPUResources();
    EXPECT_EQ(morph->GetDeltaBuffer(), nullptr);
}

TEST_F(ObjectLoaderHandlerGLTest, PointAnimationsAndCachesWithoutPointsKeepNoBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    std::unique_ptr<HalvenmarkResource::PointLevelAnimation> created(m_handler->CreatePointLevelAnimation());
    auto* animation = static_cast<PointLevelAnimation*>(created.get());
    animation->m_pointCount = 2;
    animation->m_frameCount = 2;
    // Two points in each of two frames make four elements of three floats, 12 bytes each.
    animation->m_pointData = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    animation->CreateGPUResources();
    ASSERT_NE(animation->GetPointBuffer(), nullptr);
    EXPECT_EQ(animation->GetPointBuffer()->m_elementSize, 12u);
    EXPECT_EQ(animation->GetPointBuffer()->m_elementCount, 4u);
    EXPECT_EQ(ReadFloats(animation->GetPointBuffer()), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // No points: the old buffer goes and none replaces it.
    animation->m_pointCount = 0;
    // m_pointData still holds its four entries; the point count alone decides that there is
    // nothing to upload.
    animation->CreateGPUResources();
    EXPECT_EQ(animation->GetPointBuffer(), nullptr);

    Core::Ref<HalvenmarkResource::MDDFile> file(m_handler->CreateMDDFile(), Core::AdoptRef);
    auto* cache = static_cast<MDDFile*>(file.Get());
    cache->m_numFrames = 2;
    cache->m_numPoints = 1;
    // Here the points are a flat float array: 2 frames * 1 point * 3 coordinates = 6 values.
    cache->m_points = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(cache->CreateGPUResources());
    ASSERT_NE(cache->GetPointBuffer(), nullptr);
    EXPECT_EQ(ReadFloats(cache->GetPointBuffer()), cache->m_points);
    cache->m_numPoints = 0;
    // Having no points counts as success: the call returns true and the buffer is null.
    EXPECT_TRUE(cache->CreateGPUResources());
    EXPECT_EQ(cache->GetPointBuffer(), nullptr);
}

// Per chunk and frame nine floats: the origin, a point along the first
// axis and one in the plane of the first two.
std::vector<float> ChunkFrame(float x, float y, float turn)
{
    // A turn of 0 puts the second point at y + 2, a turn of 1 at x + 2, and the third is always 3
    // along z. ChunkFrame(5, 1, 1) gives (5,1,0), (7,1,0) and (5,1,3).
    return {x, y, 0, x + 2 * turn, y + 2 * (1 - turn), 0, x, y, 3};
}

TEST_F(ObjectLoaderHandlerGLTest, ChunkMatricesAtTheEndWeightsAreTheFramesTransposed)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<HalvenmarkResource::MDDChunkAnimation> created(m_handler->CreateMDDChunkAnimation(), Core::AdoptRef);
    auto* animation = static_cast<MDDChunkAnimation*>(created.Get());
    animation->m_numFrames = 2;
    animation->m_numChunks = 2;
    animation->m_numPoints = 3;
    animation->m_bindPoints = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // One chunk number per point: the first point follows chunk 0, the other two chunk 1.
    animation->m_chunkIndices = {0, 1, 1};
    // Frame 0 then frame 1, chunk 0 then chunk 1 within each.
    for (const std::vector<float>& frame : {ChunkFrame(0, 0, 0), ChunkFrame(5, 1, 1), ChunkFrame(2, 3, 1),
                                            ChunkFrame(-1, 4, 0)})
        animation->m_chunkPoints.insert(animation->m_chunkPoints.end(), frame.begin(), frame.end());
    animation->m_frameTimes = {0, 1};
    EXPECT_TRUE(animation->CreateGPUResources());
    ASSERT_NE(animation->m_chunkMatrixBuffer, nullptr);
    // 2 frames * 2 chunks * 3 points = 12 elements of three floats, matching the 36 floats in
    // m_chunkPoints.
    EXPECT_EQ(animation->m_frameBuffer->m_elementCount, 12u);
    EXPECT_EQ(ReadFloats(animation->m_frameBuffer.Get()), animation->m_chunkPoints);
    EXPECT_EQ(ReadFloats(animation->m_pointPositionBuffer.Get()), animation->m_bindPoints);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                          animation->m_pointChunkBuffer->m_buffer.Get()),
              animation->m_chunkIndices);

    // Weight 0 must give the first frame passed and weight 1 the second. The comparison below is
    // exact, so blending may leave no rounding residue at either end.
    for (const auto& [weight, frame] : {std::pair<float, int>{0.0f, 0}, std::pair<float, int>{1.0f, 1}})
    {
        SCOPED_TRACE(weight);
        animation->UpdateChunkMatrices(weight, 0, 1);
        const std::vector<float> matrices = ReadFloats(animation->m_chunkMatrixBuffer.Get());
        // Two chunks with one 4 by 4 matrix of 16 floats each.
        ASSERT_EQ(matrices.size(), 32u);
        for (int chunk = 0; chunk < 2; ++chunk)
        {
            // Skips whole frames, then chunks, nine floats at a time. Frame 1, chunk 1 starts at
            // (1 * 2 + 1) * 9 = 27.
            const float* points = animation->m_chunkPoints.data() + (frame * 2 + chunk) * 9;
            Core::Matrix expected;
            HalvenmarkResource::MatrixFromThreePoints(expected, points);
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    EXPECT_EQ(matrices[size_t(chunk) * 16 + size_t(column) * 4 + size_t(row)],
                              expected.m[row][column])
                        << "chunk " << chunk << " row " << row << " column " << column;
        }
    }
    // The chunk's origin is its matrix's translation: the transposed element
    // lies in the last column.
    const std::vector<float> matrices = ReadFloats(animation->m_chunkMatrixBuffer.Get());
    EXPECT_EQ(matrices[3], 2.0f);
    EXPECT_EQ(matrices[7], 3.0f);
    EXPECT_EQ(matrices[15], 1.0f);

    // Frames outside the cache write nothing.
    ReportCapture reports;
    // With two frames the valid indices are 0 and 1. The second index is refused even though a
    // weight of 0 would give it no influence.
    animation->UpdateChunkMatrices(0.0f, 0, 2);
    EXPECT_TRUE(reports.Contains("lie outside the 2 frames"));
}

} // namespace
} // namespace Halvenmark::Fwd
