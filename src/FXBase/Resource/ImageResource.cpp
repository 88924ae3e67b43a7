/*
 * Ties one texture to a document resource and makes such resources, either from a file through an
 * importer or around a texture that already exists. Both ways create the image through the
 * importer and then set its texture once, which also builds the thumbnail. Creating the concrete
 * image, loading the pixels and drawing the thumbnail are left to derived classes.
 */
#include "FXBase/Resource/ImageResource.h"

#include <array>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/PackagedResourceFile.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

// Sets a node's attribute when the node has it and tells the node.
void SetAttribute(Node* node, const char* name, const std::string& value)
{
    // A node without the attribute is skipped silently. The value is written before the node is
    // told, so its handler already reads the new one.
    Property* property = node->FindNodeProperty("Attributes", name);
    if (!property)
        return;
    property->SetValueString(value);
    node->OnPropertyChanged(property);
}

} // namespace

// ---- Image -----------------------------------------------------------------------------

Image::Image(ResourceImporter* importer) : Resource(importer) {}

Image::~Image() = default;

std::string Image::GetName() const
{
    return m_texture ? Core::GetPathWithoutDrive(m_texture->GetName()) : std::string();
}

void Image::AssignToNode(Node* node)
{
    // The kind is tested before the cast, so an instance is left alone even if its class could be
    // cast to Effect.
    if (!node || node->GetNodeKind() != Node::kKindEffect)
        return;
    const auto* effect = dynamic_cast<const Effect*>(node);
    if (!effect)
        return;
    // A sub-resource (an object's texture) is named through its parent.
    const std::string reference = PackagedResourceFile::GetReferenceText(this);
    const std::string& classId = effect->GetClassInfo().classId;
    if (classId == kImagePlaneClassId)
        SetAttribute(node, "Image", reference);
    else if (classId == kVideoLoaderClassId)
    {
        SetAttribute(node, "Video", reference);
        // A video loader would otherwise treat its source as moving; "1" marks it as a still.
        SetAttribute(node, "Static Image (Process Only Once)", "1");
    }
}

bool Image::SetTexture(D3D11::Texture* texture)
{
    if (m_texture)
    {
        // Nodes may already hold the first texture's views: it stays.
        HM_REPORT(Core::Assert, "m_texture == 0") << "image allready created";
        return false;
    }
    if (!texture)
    {
        HM_ERROR() << "invalid texture";
        return false;
    }
    // The reference is taken before the thumbnail is rebuilt, because UpdateThumbnail reads the
    // texture through GetTexture.
    m_texture.Reset(texture);
    UpdateThumbnail();
    return true;
}

// Skips the one-time check of SetTexture on purpose, and accepts null, which leaves the image
// without a texture.
void Image::ExchangeTexture(D3D11::Texture* texture)
{
    m_texture.Reset(texture);
}

Core::Ref<Image> Image::CreateFromTexture(const std::string& name, D3D11::Texture* texture)
{
    Document* document = Document::GetCurrent();
    if (!document)
    {
        HM_ERROR() << "invalid doc";
        return {};
    }
    // Goes through the registered class id, so the device's own importer is made without naming
    // its type here. The cast confirms that it can create images.
    Core::Ref<ResourceImporter> importer = ResourceImporter::Create(kImporterClassId);
    auto* loader = dynamic_cast<LoadImage*>(importer.Get());
    if (!loader)
    {
        HM_ERROR() << "unable to create image importer";
        return {};
    }
    if (Property* filename = loader->FindProperty("", ResourceImporter::kFilenamePropertyName))
        filename->SetValueString(name);
    // A null texture is refused by SetTexture, so the naming below never meets one.
    Core::Ref<Image> image = loader->CreateResource();
    if (!image || !image->SetTexture(texture))
        return {};
    texture->SetName(name);
    ResourceManager* manager = document->GetResourceManager();
    const int32_t id = manager->GetFreeId();
    // Id 0 means none is free. The image is added to the manager only after it has its id, and on
    // this early return its reference is simply released.
    if (id == 0)
    {
        HM_ERROR() << "no free resource id for image " << name;
        return {};
    }
    image->SetId(id);
    manager->AddResource(image.Get());
    return image;
}

// ---- Importer --------------------------------------------------------------------------

LoadImage::LoadImage()
{
    // Binds the member to the property that CreateFromTexture looks up by name.
    AddStringProperty("", kFilenamePropertyName, "", &m_filename);
}

LoadImage::~LoadImage() = default;

bool LoadImage::Browse(FileDialog* dialog, Resource* resource, int32_t /*flags*/)
{
    static constexpr const char* kPatterns = "*.jpg;*.png;*.tga;*.tif;*.bmp;*.dds;*.gif;*.hdr;*.pfm;*.ppm;*.exr;*.jpeg";
    if (!BrowseForFilename(dialog, resource, "Load Image",
                           {{std::string("Image Files (") + kPatterns + ")", kPatterns}, {"All Files (*.*)", "*.*"}}))
        return false;
    // Reached only after a file was chosen. The folder is remembered under this importer's class
    // id, and a bare file name, which has no folder, leaves the old one in place.
    std::string drive, directory, name, extension;
    Core::SplitPath(GetFilename(), drive, directory, name, extension);
    if (Document* document = Document::GetCurrent(); document && !(drive + directory).empty())
        document->SetLastFolder(GetClassId(), drive + directory);
    return true;
}

void LoadImage::GetFiles(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    if (!filename.empty())
        files.push_back(filename);
}

bool LoadImage::AcceptsExtension(const std::string& extension) const
{
    static constexpr std::array<const char*, 10> kExtensions{".jpg", ".jpeg", ".png", ".tga", ".bmp",
                                                             ".dds", ".hdr",  ".pfm", ".ppm", ".exr"};
    for (const char* accepted : kExtensions)
        if (Core::CompareNoCase(extension, accepted) == 0)
            return true;
    return false;
}

bool LoadImage::OnImport(Core::Ref<Resource>& out)
{
    const Document* doc = Document::GetCurrent();
    HM_ASSERT(doc != 0) << "invalid doc";
    Core::Ref<Image> image = CreateResource();
    if (!image)
    {
        HM_ERROR() << "unable to create image resource";
        return false;
    }
    // Handed out before the file is read, so an empty filename succeeds with an image that has no
    // texture yet.
    out = image;
    const std::string path = GetFilename();
    if (path.empty())
        return true;
    {
        // Opened only to tell a missing file from an unreadable one. The inner scope closes the
        // stream before the loader opens the same path.
        Core::FileStream stream;
        if (!stream.Open(path))
        {
            HM_ERROR() << "unable to open texure: " << path;
            return false;
        }
    }
    Core::Ref<D3D11::Texture> texture = LoadTexture(path);
    if (!texture)
    {
        HM_ERROR() << "unable to load texture: " << path;
        return false;
    }
    return image->SetTexture(texture.Get());
}

} // namespace Halvenmark::FXBase
