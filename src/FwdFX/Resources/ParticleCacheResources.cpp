#include "FwdFX/Resources/ParticleCacheResources.h"

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "Fwd/Particles/ParticleGPUCache.h"

namespace Halvenmark::FwdFX {

namespace {

// The file name of a path written with either separator.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

FwdParticleCacheResource::FwdParticleCacheResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer)
{
}

FwdParticleCacheResource::~FwdParticleCacheResource() = default;

std::string FwdParticleCacheResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

bool FwdParticleCacheResource::Load(const std::string& path)
{
    m_filename = path;
    m_cache.reset();
    auto cache = std::make_unique<Fwd::ParticleGPUCache>();
    if (!cache->Open(path))
    {
        // A project moved with its caches beside it.
        const FXBase::Document* document = FXBase::Document::GetCurrent();
        const std::string folder = document ? document->GetProjectFolder() : std::string();
        cache = std::make_unique<Fwd::ParticleGPUCache>();
        if (folder.empty() || !cache->Open(folder + "/" + FileNameOf(path)))
            return false;
    }
    m_cache = std::move(cache);
    return true;
}

LoadParticleCache::LoadParticleCache()
{
    AddStringProperty("", kFilenamePropertyName, "", nullptr);
}

LoadParticleCache::~LoadParticleCache() = default;

bool LoadParticleCache::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load Particle Cache",
                             {{"Particle Caches (*.pcache)", "*.pcache"}, {"All Files (*.*)", "*.*"}});
}

void LoadParticleCache::GetFiles(std::vector<std::string>& files) const
{
    const std::string filename = GetFilename();
    if (!filename.empty())
        files.push_back(filename);
}

bool LoadParticleCache::AcceptsExtension(const std::string& extension) const
{
    return Core::CompareNoCase(extension, ".pcache") == 0;
}

bool LoadParticleCache::OnImport(Core::Ref<FXBase::Resource>& out)
{
    auto resource = Core::MakeRefAdopted(new FwdParticleCacheResource(this));
    out = resource;
    const std::string filename = GetFilename();
    if (filename.empty())
        return true;
    if (resource->Load(filename))
        return true;
    SetErrorText("Unable to load particle cache: " + filename);
    HM_WARNING() << "Unable to load particle cache: " << filename;
    return false;
}

FwdRealflowResource::FwdRealflowResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdRealflowResource::~FwdRealflowResource() = default;

} // namespace Halvenmark::FwdFX
