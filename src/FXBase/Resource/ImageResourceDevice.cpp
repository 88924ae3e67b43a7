/*
 * Gives images their work on the render device: previews, drawing, mip maps, block compression and
 * taking over GPU objects made elsewhere. The texture wrapper and the GPU texture inside it are
 * separate, and an image may hold the first without the second, so most methods test both.
 * Compression writes the new file before it changes the image, so a failed step leaves the old
 * texture in use. Whatever replaces the texture must also see to the thumbnail, which is a copy in
 * main memory.
 */
#include "FXBase/Resource/ImageResourceDevice.h"

#include <cstring>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/FileUtils.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "Core/System/StringUtils.h"
#include "D3D11/DrawTexturedQuad.h"
#include "D3D11/Files/TextureCompressor.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/PackagedResourceFile.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FwdFX {

namespace {

using Platform::Gpu::Format;

// The suffix and extension of a compressed image's file.
constexpr const char* kCompressedSuffix = "_dxt";
constexpr const char* kCompressedExtension = ".dds";

// Bits and not bytes per pixel, because block formats can need less than one byte: DXT1 stores 16
// pixels in 8 bytes, which makes 4 bits each.
struct FormatName
{
    const char* name;
    uint32_t bitsPerPixel;
};

// How the information line names a texture format: the formats images are
// commonly loaded or compressed in, every other one counted as RGBA8.
FormatName NameOf(Format format)
{
    switch (uint32_t(format))
    {
    case 2: case 3: return {"RGBA32", 128};
    case 10: case 12: return {"RGBA16", 64};
    case 34: return {"RG16", 32};
    case 54: return {"R16", 16};
    case 61: return {"R8", 8};
    case 71: return {"DXT1", 4};
    case 77: return {"DXT5", 8};
    case 80: return {"BC4", 4};
    case 83: return {"BC5", 8};
    case 98: return {"BC7", 8};
    default: return {"RGBA8", 32};
    }
}

// BC1 to BC5 in all their variants: images in them offer no compression.
bool IsClassicBlockFormat(Format format)
{
    const uint32_t f = uint32_t(format);
    return f >= 70 && f <= 84;
}

// The formats the compression actions write: an image in one of them is
// left as it is.
bool IsCompressionResult(Format format)
{
    switch (uint32_t(format))
    {
    case 71: case 74: case 77: case 80: case 83: case 98: return true;
    default: return false;
    }
}

// The format an action name asks for; Unknown for other names.
Format TargetFormatOf(const std::string& action)
{
    if (action == Image::kCompressDxt5)
        return Format::BC3_Unorm;
    if (action == Image::kCompressBc4)
        return Format::BC4_Unorm;
    if (action == Image::kCompressBc7)
        return Format::BC7_Unorm;
    if (action == Image::kCompressDxt1)
        return Format::BC1_Unorm;
    return Format::Unknown;
}

// Block formats store 4 x 4 pixel blocks, so both sides must be multiples of 4. A side of 5
// becomes (5 + 3) / 4 * 4 = 8, while 8 stays 8 because the division drops the remainder.
uint32_t RoundUpToBlock(uint32_t side)
{
    return (side + 3) / 4 * 4;
}

// Single-channel textures sample as red only; their previews are grey.
bool IsSingleChannel(Format format)
{
    switch (format)
    {
    case Format::R8_Unorm: case Format::R16_Unorm: case Format::R16_Float: case Format::R32_Float:
    case Format::BC4_Unorm:
        return true;
    default:
        return false;
    }
}

// True when `path` lies inside `folder`, both resolved to absolute form.
bool IsInsideFolder(const std::string& path, const std::string& folder)
{
    // Resolving both first makes relative and absolute forms comparable. If either cannot be
    // resolved the answer is false, which makes CompressedPaths refuse to write.
    std::string fullPath, fullFolder;
    if (!Core::FileUtils::GetFullPath(path, fullPath) || !Core::FileUtils::GetFullPath(folder, fullFolder))
        return false;
    fullFolder = Core::FileUtils::NormaliseFolder(fullFolder);
    // The path must be longer than the folder, so the folder itself does not count as inside. Case
    // is ignored in the comparison.
    return fullPath.size() > fullFolder.size() &&
           Core::CompareNoCase(fullPath.substr(0, fullFolder.size()), fullFolder) == 0;
}

} // namespace

// ---- Image -----------------------------------------------------------------------------

Image::Image(FXBase::ResourceImporter* importer) : FXBase::Image(importer) {}

Image::~Image() = default;

std::string Image::GetInfoText() const
{
    D3D11::Texture* texture = GetTexture();
    if (!texture || !texture->m_texture)
        return {};
    const FormatName format = NameOf(texture->m_desc.format);
    static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB"};
    // Widened to 64 bits first, since 16384 x 16384 x 32 bits no longer fits into 32. Only the
    // full-size level is counted, not its mip maps.
    uint64_t size = uint64_t(texture->m_desc.width) * texture->m_desc.height * format.bitsPerPixel / 8;
    uint64_t remainder = 0;
    int unit = 0;
    while (size >= 1024 && unit < 3)
    {
        // Keeps only the last remainder, which is enough for one decimal. For 1024 x 640 in RGBA8
        // the size is 2621440 bytes, then 2560 kB, then 2 MB with remainder 512, shown as 2.5 MB.
        remainder = size % 1024;
        size /= 1024;
        ++unit;
    }
    const double value = double(size) + double(remainder) / 1024.0;
    std::string text;
    FXBase::ProjectText::AppendInt(text, texture->m_desc.width);
    text += " x ";
    FXBase::ProjectText::AppendInt(text, texture->m_desc.height);
    text += std::string(", ") + format.name + ";\t ";
    FXBase::ProjectText::AppendFixed(text, value, 1);
    text += std::string(" ") + kUnits[unit];
    return text;
}

// Answers true even when there is nothing to draw with, so a missing texture or device does not
// count as a failure.
bool Image::Apply(FXBase::Node*)
{
    D3D11::Texture* texture = GetTexture();
    D3D11::RenderDevice* device = D3D11::g_renderDevice;
    if (!texture || !texture->m_textureView || !device || !device->m_drawTexturedQuad)
        return true;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    if (width == 0 || height == 0)
        return true;
    // The quad is scaled by the texture's share of the viewport, which shows the image at its own
    // pixel size: 512 pixels in a viewport 1024 wide give 0.5. The zero test above protects this
    // division.
    const Core::Vector2 scale(float(texture->m_desc.width) / float(width), float(texture->m_desc.height) / float(height));
    device->m_drawTexturedQuad->Draw(texture, scale, Core::Vector2(0.0f, 0.0f), false,
                                     Core::Colour(0.0f, 0.0f, 0.0f, 0.0f));
    return true;
}

void Image::GenerateMipMaps()
{
    // -1 as the count: every level the size allows.
    if (D3D11::Texture* texture = GetTexture())
        texture->GenerateMipMaps(uint32_t(-1));
}

void Image::GetActions(std::vector<FXBase::NodeAction>& actions) const
{
    const D3D11::Texture* texture = GetTexture();
    // Without a GPU texture, or when it is already block compressed, the list is left as it came
    // in.
    if (!texture || !texture->m_texture || IsClassicBlockFormat(texture->m_desc.format))
        return;
    for (const char* name : {kCompressDxt1, kCompressDxt5, kCompressBc4})
    {
        // RunAction gets this same name back and finds the format by it, so the name is a key as
        // well as a label.
        FXBase::NodeAction action(name);
        action.flags = {1, 0, 1, 1};
        actions.push_back(action);
    }
}

bool Image::CompressedPaths(const std::string& textureName, const std::string& exportFolder, std::string& newName,
                            std::string& writtenPath)
{
    // Tested on the whole name before it is split, because a parent-folder step in the directory
    // part could lead out of the export folder once joined to it.
    if (FXBase::PackagedResourceFile::HasDotDotComponent(textureName))
    {
        HM_ERROR() << "Image: refusing to compress " << textureName << ": its name leaves its folder";
        return false;
    }
    std::string drive, directory, name, extension;
    Core::SplitPath(textureName, drive, directory, name, extension);
    const std::string fileName = name + kCompressedSuffix + kCompressedExtension;
    // The new name stays beside the original, even when the file is written elsewhere:
    // Images\sky.png becomes Images\sky_dxt.dds.
    newName = drive + directory + fileName;
    const std::string root =
        exportFolder.empty() ? drive + directory : Core::FileUtils::NormaliseFolder(exportFolder);
    // With an export folder the drive is dropped and the directories are appended to that folder.
    // Without one, the file goes next to the original and the two results are equal.
    writtenPath = (exportFolder.empty() ? drive + directory : root + directory) + fileName;
    // A second check on the finished path, after joining. An empty root means the current folder,
    // hence the dot.
    if (!IsInsideFolder(writtenPath, root.empty() ? std::string(".") : root))
    {
        HM_ERROR() << "Image: refusing to write " << writtenPath << " outside " << (root.empty() ? "." : root);
        return false;
    }
    return true;
}

// Works out the paths, compresses into a new texture, saves it, and only then switches the image
// over. Unknown action names and images already in a result format are ignored without a report.
void Image::RunAction(const std::string& action, void*)
{
    D3D11::Texture* texture = GetTexture();
    const FXBase::Document* document = FXBase::Document::GetCurrent();
    const Format target = TargetFormatOf(action);
    if (!texture || !texture->m_texture || !document || target == Format::Unknown ||
        IsCompressionResult(texture->m_desc.format))
        return;
    std::string newName, writtenPath;
    if (!CompressedPaths(texture->GetName(), document->m_exportFolder, newName, writtenPath))
        return;

    auto compressed = Core::MakeRefAdopted(new D3D11::Texture);
    std::string error;
    // The target may be up to 3 pixels larger per side than the source, as 1022 x 510 becomes 1024
    // x 512.
    if (!compressed->Create(RoundUpToBlock(texture->m_desc.width), RoundUpToBlock(texture->m_desc.height), 1, target,
                            false, nullptr, 0) ||
        !D3D11::CompressTexture(compressed.Get(), texture, error))
    {
        HM_REPORT(Core::Warning, "") << "Texture conversion failed" << (error.empty() ? "" : ": ") << error;
        return;
    }
    // The export folder mirrors the image's directories: they are made as
    // needed (only backslashes separate the levels made).
    std::string drive, directory, name, extension;
    Core::SplitPath(writtenPath, drive, directory, name, extension);
    std::string folder = drive + directory;
    Core::FileUtils::ToBackslashes(folder);
    (void)Core::FileUtils::CreateDirectories(folder);
    if (!D3D11::SaveTextureToFile(compressed.Get(), D3D11::ImageFileFormat::Dds, writtenPath))
    {
        HM_REPORT(Core::Warning, "") << "Texture conversion failed: " << writtenPath << " could not be written";
        return;
    }
    // From here on nothing can stop the change: the texture and the importer's filename both take
    // the new name, so the importer points at the compressed file.
    compressed->SetName(newName);
    if (FXBase::ResourceImporter* importer = GetImporter())
        if (FXBase::Property* filename = importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName))
            filename->SetValueString(newName);
    // May release the old texture, so the local pointer to it must not be used after this line.
    ExchangeTexture(compressed.Get());
    UpdateThumbnail();
}

// Fills the existing wrapper where there is one, so nodes that hold it see the new GPU objects
// without being told. Only an image with no wrapper gets a new one.
void Image::AdoptTexture(Platform::Gpu::Texture2D* texture, Platform::Gpu::ShaderResourceView* view)
{
    D3D11::Texture* held = GetTexture();
    Core::Ref<D3D11::Texture> made;
    if (!held)
    {
        made = Core::MakeRefAdopted(new D3D11::Texture);
        held = made.Get();
    }
    // The wrapper adopts the references it is handed: these are its own.
    if (texture)
        texture->AddRef();
    if (view)
        view->AddRef();
    (void)held->Replace(texture, view);
    // A texture handed over without a view could not be sampled, so the views are made from it
    // here.
    if (texture && !view)
        (void)held->CreateViews(Format::Unknown);
    // SetTexture rebuilds the thumbnail itself, so only the other branch has to ask for it. It
    // cannot be refused as a second texture, since a wrapper is made only when none was held.
    if (made)
        (void)SetTexture(made.Get());
    else
        UpdateThumbnail();
}

// Afterwards GetTexture still returns the wrapper, now empty, and the thumbnail keeps its last
// picture.
void Image::ReleaseTexture()
{
    if (D3D11::Texture* texture = GetTexture())
        (void)texture->Replace(nullptr, nullptr);
}

void Image::UpdateThumbnail()
{
    // Cleared before the tests, so each early return leaves an empty thumbnail instead of an
    // outdated one.
    m_thumbnail.Clear();
    D3D11::Texture* texture = GetTexture();
    if (!texture || !texture->m_texture || !D3D11::g_renderDevice)
        return;
    // The device's scaling copy into a CPU-readable 64 x 64 B8G8R8A8
    // texture, whose rows are already the thumbnail's 0xAARRGGBB pixels.
    auto staging = Core::MakeRefAdopted(new D3D11::Texture);
    if (!staging->CreateStaging(kThumbnailSize, kThumbnailSize, Format::B8G8R8A8_Unorm) ||
        !staging->LoadFromTexture(texture))
        return;
    D3D11::TextureMapping mapping;
    if (!staging->LockRead(0, mapping, true) || !mapping.data)
        return;
    m_thumbnail.Allocate(kThumbnailSize, kThumbnailSize);
    uint32_t* pixels = m_thumbnail.GetPixels();
    const size_t rowBytes = size_t(kThumbnailSize) * 4;
    // Copied row by row because the mapped rows may be padded: each holds 64 x 4 = 256 bytes of
    // pixels, but the next one starts rowPitch bytes later.
    for (int32_t row = 0; row < kThumbnailSize; ++row)
        std::memcpy(pixels + size_t(row) * kThumbnailSize,
                    static_cast<const uint8_t*>(mapping.data) + size_t(row) * mapping.rowPitch, rowBytes);
    (void)staging->Unlock(0);
    if (IsSingleChannel(texture->m_desc.format))
        for (size_t i = 0; i < size_t(kThumbnailSize) * kThumbnailSize; ++i)
        {
            // Spreads red over green and blue and keeps alpha, so 0xFF800000 becomes 0xFF808080.
            const uint32_t red = (pixels[i] >> 16) & 0xFF;
            pixels[i] = (pixels[i] & 0xFF000000u) | red << 16 | red << 8 | red;
        }
    // Comes last, so that the bitmap is built from the pixels after the grey conversion.
    m_thumbnail.BuildBitmap();
}

// ---- Importer --------------------------------------------------------------------------

LoadImage::LoadImage() = default;

LoadImage::~LoadImage() = default;

Core::Ref<FXBase::Image> LoadImage::CreateResource()
{
    // Adopts the reference the new object starts with; taking another would keep the image alive
    // for good.
    return Core::Ref<FXBase::Image>(new Image(this), Core::AdoptRef);
}

Core::Ref<D3D11::Texture> LoadImage::LoadTexture(const std::string& path)
{
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    // On failure the half-made texture is released with its reference, and the empty result tells
    // OnImport to give up.
    if (!texture->LoadFromFile(path))
    {
        HM_REPORT(Core::Assert, "false") << "unable to load texture: " << path;
        return {};
    }
    return texture;
}

} // namespace Halvenmark::FwdFX
