#include "FwdFX/Resources/ParticleCacheResources.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/DiskPath.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "Fwd/Particles/Core/RealflowFiles.h"
#include "FwdFX/Resources/RealflowOptionsProvider.h"

namespace Halvenmark::FwdFX {

namespace {

// The file name of a path written with either separator.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the path opens for reading where this thread's file streams look.
bool Opens(const std::string& path)
{
    Core::FileStream probe;
    return probe.Open(path);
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

bool FwdParticleCacheResource::Load(const std::string& path, bool offline)
{
    m_filename = path;
    m_cache.reset();
    // An offline cache lies on the disk, never in the project archive.
    std::optional<Core::DiskAccessScope> disk;
    if (offline)
        disk.emplace();
    std::string opened = path;
    if (!Opens(path))
    {
        // A project moved with its caches beside it.
        const FXBase::Document* document = FXBase::Document::GetCurrent();
        const std::string folder = document ? document->GetProjectFolder() : std::string();
        if (folder.empty())
            return false;
        opened = folder + "/" + FileNameOf(path);
    }
    auto cache = std::make_unique<Fwd::ParticleGPUCache>();
    if (!cache->Open(opened))
        return false;
    m_cache = std::move(cache);
    return true;
}

LoadParticleCache::LoadParticleCache() : FileResourceImporter("LoadParticleCache", "unable to load particle cache: ")
{
    AddOfflineProperty();
}

LoadParticleCache::~LoadParticleCache() = default;

bool LoadParticleCache::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load Particle Cache",
                             {{"Particle Cache Files (*.pcache)", "*.pcache"}, {"All Files (*.*)", "*.*"}});
}

void LoadParticleCache::GetFiles(std::vector<std::string>& files) const
{
    ImportSteps::ListFiles(ImportSteps::FileListForm::kFilenameUnlessOffline, *this, {}, files);
}

FwdRealflowResource::FwdRealflowResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdRealflowResource::~FwdRealflowResource() = default;

std::string FwdRealflowResource::CachePathOf(const std::string& path)
{
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    if (name.size() < 4)
        return std::string();
    return drive + directory + name.substr(0, name.size() - 3) + ".rfa";
}

namespace {

// Whether the cache is at least as new as the file chosen; false when
// either date cannot be read.
bool IsCacheCurrent(const std::string& cache, const std::string& chosen)
{
    std::error_code error;
    const auto cacheTime = std::filesystem::last_write_time(Core::DiskPath::Resolve(cache), error);
    if (error)
        return false;
    const auto chosenTime = std::filesystem::last_write_time(Core::DiskPath::Resolve(chosen), error);
    return !error && cacheTime >= chosenTime;
}

bool LoadCacheFile(const std::string& path, RealflowData::ParticleSet& out)
{
    std::vector<uint8_t> bytes;
    return RealflowData::ReadWholeFile(path, bytes) && RealflowData::LoadCache(bytes.data(), bytes.size(), out, path);
}

} // namespace

bool FwdRealflowResource::Load(const std::string& path, bool splineOptimisation)
{
    m_filename = path;
    m_cacheFilename = CachePathOf(path);
    m_frameFiles.clear();
    m_particles = RealflowData::ParticleSet{};
    // Inside a mounted project, or with a pushed search path, the cache is
    // all there is: it is trusted without dates.
    const bool packaged = Core::GetActiveArchive() != nullptr || Core::BaseFileStream::GetSearchPathCount() > 0;
    const bool useCache =
        !m_cacheFilename.empty() && (packaged || IsCacheCurrent(m_cacheFilename, path));
    if (useCache && LoadCacheFile(m_cacheFilename, m_particles))
        return true;
    return LoadSequence(path, splineOptimisation);
}

bool FwdRealflowResource::LoadSequence(const std::string& path, bool splineOptimisation)
{
    m_particles = RealflowData::ParticleSet{};
    if (m_cacheFilename.empty())
        return false;
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    const std::string base = drive + directory + name.substr(0, name.size() - 3);
    // The frames that open, from 000 up to the first gap; each is read
    // again when its turn comes, so that only one is held at a time.
    for (int32_t i = 0; i < kMaxSequenceFrames; ++i)
    {
        const std::string file = base + Core::FormatString("%03d", i) + extension;
        Core::FileStream probe;
        if (!probe.Open(file))
            break;
        probe.Close();
        m_frameFiles.push_back(file);
    }
    if (m_frameFiles.empty())
        return false;
    RealflowData::TrackBuilder builder(int32_t(m_frameFiles.size()));
    for (size_t f = 0; f < m_frameFiles.size(); ++f)
    {
        std::vector<uint8_t> bytes;
        RealflowData::BinFrame frame;
        // A frame that cannot be read leaves its particles absent for it.
        if (!RealflowData::ReadWholeFile(m_frameFiles[f], bytes))
            HM_WARNING() << "Realflow: unable to read " << m_frameFiles[f];
        else if (RealflowData::LoadBinFrame(bytes.data(), bytes.size(), frame, m_frameFiles[f]))
            builder.AddFrame(frame, int32_t(f));
    }
    builder.Finish(splineOptimisation, m_particles);
    // A packaged project writes nothing beside its files.
    if (Core::GetActiveArchive() == nullptr)
        (void)RealflowData::SaveCache(m_cacheFilename, m_particles);
    return true;
}

LoadRealflowData::LoadRealflowData()
{
    AddStringProperty("", kFilenamePropertyName, "", nullptr);
    AddIntProperty("", kSplineOptimisationPropertyName, "1", nullptr);
}

bool LoadRealflowData::IsSplineOptimisationOn() const
{
    const FXBase::Property* property = FindProperty("", kSplineOptimisationPropertyName);
    return property && FXBase::ProjectText::ParseFloat(property->GetValueString()) != 0.0;
}

LoadRealflowData::~LoadRealflowData() = default;

bool LoadRealflowData::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    if (!BrowseForFilename(dialog, resource, "Load Realflow Data",
                           {{"Realflow Data Files (*.bin)", "*.bin"}, {"All Files (*.*)", "*.*"}}))
        return false;
    // The options dialog starts from the value chosen last; OK takes the
    // box, Cancel keeps the value, and either way the value is stored.
    bool optimise = IsSplineOptimisationOn();
    if (RealflowOptionsProvider* options = RealflowOptionsOfDialog(dialog))
    {
        bool checked = optimise;
        if (options->EditRealflowOptions(RealflowOptionsProvider::kDialogResource,
                                         RealflowOptionsProvider::kSplineOptimisationCheckBox, checked))
            optimise = checked;
    }
    if (FXBase::Property* property = FindProperty("", kSplineOptimisationPropertyName))
        property->SetValueString(Core::FormatString("%d", optimise ? 1 : 0));
    return true;
}

void LoadRealflowData::GetFiles(std::vector<std::string>& files) const
{
    if (!m_lastCache.empty())
        files.push_back(m_lastCache);
}

bool LoadRealflowData::OnImport(Core::Ref<FXBase::Resource>& out)
{
    auto resource = Core::MakeRefAdopted(new FwdRealflowResource(this));
    out = resource;
    const std::string filename = GetFilename();
    if (filename.empty())
        return true;
    if (resource->Load(filename, IsSplineOptimisationOn()))
    {
        m_lastCache = resource->m_cacheFilename;
        return true;
    }
    SetErrorText("unable to load realflow data: " + filename);
    HM_REPORT(Core::Assert, "false") << "unable to load realflow data: " << filename;
    out = nullptr;
    return false;
}

} // namespace Halvenmark::FwdFX
