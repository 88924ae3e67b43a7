#include "FXBase/Resource/UberShaderResource.h"

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Resource/PackagedResourceFile.h"
#include "Fwd/Shader.h"

namespace Halvenmark::FXBase {

namespace {

// Shader files larger than this are not read into memory.
constexpr uint64_t kMaxShaderSize = 64ull << 20;

} // namespace

// ---- Resource --------------------------------------------------------------------------

UberShaderResource::UberShaderResource(ResourceImporter* importer) : BaseSourceCodeResource(importer) {}

UberShaderResource::~UberShaderResource()
{
    if (auto* importer = dynamic_cast<LoadUberShader*>(GetImporter()))
        importer->ForgetResource(this);
}

std::string UberShaderResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_fileName);
}

bool UberShaderResource::ClearSourceStatus()
{
    m_statusText.clear();
    return true;
}

bool UberShaderResource::SaveSourceCode()
{
    if (m_sourceCode.empty())
        return false;
    return PackagedResourceFile::WriteBytes(m_fileName, m_sourceCode.data(), m_sourceCode.size());
}

bool UberShaderResource::Load(const std::string& path)
{
    m_fileName = path;
    Core::FileStream file;
    if (!file.Open(path))
        return false;
    Core::FileStream cache;
    const bool haveCache = cache.Open(PackagedResourceFile::GetListedName(path, ".shc"));
    const uint64_t size = file.GetSize();
    if (size > kMaxShaderSize)
    {
        HM_ERROR() << "shader file too large: " << path;
        return false;
    }
    m_sourceCode.assign(static_cast<size_t>(size), '\0');
    // A short read leaves the resource without shader.
    if (size == 0 || file.Read(m_sourceCode.data(), size) == size)
    {
        Fwd::Shader* shader = haveCache ? CreateShaderWithVariants(m_sourceCode.data(), size, cache)
                                        : CreateShader(m_sourceCode.data(), size);
        m_shader.Reset(shader, Core::AdoptRef);
    }
    file.Close();
    if (haveCache)
        cache.Close();
    return m_shader != nullptr;
}

// ---- Importer --------------------------------------------------------------------------

LoadUberShader::LoadUberShader()
{
    AddStringProperty("", kFilenamePropertyName, "", nullptr);
}

LoadUberShader::~LoadUberShader() = default;

void LoadUberShader::ForgetResource(const Resource* resource)
{
    if (m_lastResource == resource)
        m_lastResource = nullptr;
}

bool LoadUberShader::Browse(FileDialog* dialog, Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load Shader",
                             {{"Shader Files (*.fx)", "*.fx"}, {"All Files (*.*)", "*.*"}});
}

void LoadUberShader::GetFiles(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    if (!filename.empty())
        files.push_back(filename);
}

void LoadUberShader::GetDependencies(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    if (filename.empty())
        return;
    files.push_back(filename);
    const Fwd::Shader* shader = m_lastResource ? m_lastResource->GetShader() : nullptr;
    if (!shader)
        return;
    const auto writer = [shader](Core::Stream& stream) { return shader->WriteVariantList(stream); };
    // The list goes below the document's export folder; without one, beside
    // the shader's place in the project folder.
    const Document* document = Document::GetCurrent();
    const std::string exportFolder = document ? document->m_exportFolder : std::string();
    const bool written = exportFolder.empty()
                             ? PackagedResourceFile::Write(filename, ".shc", writer)
                             : PackagedResourceFile::WriteToExportFolder(exportFolder, filename, ".shc", writer);
    if (written)
        files.push_back(PackagedResourceFile::GetListedName(filename, ".shc"));
}

bool LoadUberShader::OnImport(Core::Ref<Resource>& out)
{
    const Document* doc = Document::GetCurrent();
    HM_ASSERT(doc != 0) << "invalid doc";
    Core::Ref<UberShaderResource> resource = CreateResource();
    out = resource;
    const std::string filename = GetFilename();
    if (filename.empty() || !resource)
        return resource != nullptr;
    if (resource->Load(filename))
    {
        m_lastResource = resource.Get();
        return true;
    }
    HM_REPORT(Core::Assert, "0") << "unable to load shader: " << filename;
    out.Reset();
    return false;
}

} // namespace Halvenmark::FXBase
