#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FwdFX/Resources/FileResourceImporter.h"
#include "Core/System/StringUtils.h"
#include "Fwd/Particles/Core/RealflowData.h"

namespace Halvenmark::Fwd {
class ParticleGPUCache;
} // namespace Halvenmark::Fwd

namespace Halvenmark::FwdFX {

// A recorded particle run opened for playback (".pcache"): owns the cache
// the particle cache emitters point at; none while no file opened.
class FwdParticleCacheResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "D963B38A-D37E-49F0-AACF-FC3C047FF29A";

    explicit FwdParticleCacheResource(FXBase::ResourceImporter* importer);
    ~FwdParticleCacheResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Particle Cache"; }
    int32_t GetCategory() const override { return kCategoryParticles; }

    // Opens the file, else the same file name in the project's folder; on
    // failure no cache is held. Offline, both are looked for on the disk
    // even while a project archive is mounted.
    bool Load(const std::string& path, bool offline = false);
    Fwd::ParticleGPUCache* GetCache() const { return m_cache.get(); }

    std::string m_filename;

private:
    std::unique_ptr<Fwd::ParticleGPUCache> m_cache;
};

// The "Particle Cache" importer: "Filename" and "Resource Offline". It
// takes no dropped file by its extension.
class LoadParticleCache : public FileResourceImporter<FwdParticleCacheResource>
{
public:
    LoadParticleCache();
    ~LoadParticleCache() override;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    // Nothing while offline, else "Filename".
    void GetFiles(std::vector<std::string>& files) const override;
};

// A Realflow particle animation: the per-particle tracks the cache emitter
// can play instead of a cache, read from a numbered sequence of ".bin"
// frames or from the ".rfa" cache built beside it.
class FwdRealflowResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "442AF980-738F-4E3D-8601-B47D850A7BBD";
    // Frames of a sequence: 000 up to 999.
    static constexpr int32_t kMaxSequenceFrames = 1000;

    explicit FwdRealflowResource(FXBase::ResourceImporter* importer);
    ~FwdRealflowResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override { return m_name.empty() ? Core::GetPathWithoutDrive(m_filename) : m_name; }
    std::string GetTypeName() const override { return "Lightwave Realflow Animation"; }
    int32_t GetCategory() const override { return kCategoryParticles; }

    const RealflowData::ParticleSet* GetParticles() const { return &m_particles; }

    // Loads the sequence a chosen frame belongs to ("drops017.bin": drops000,
    // drops001 ... up to the first gap), or its cache "drops.rfa" when that
    // is not older than the chosen file (always inside a mounted project,
    // where it is all that travels). A sequence read is cached beside it.
    // False, holding no tracks, when neither gives any.
    bool Load(const std::string& path, bool splineOptimisation);

    // The cache a chosen frame file belongs to; empty for a name too short
    // to carry a three-digit frame number.
    static std::string CachePathOf(const std::string& path);

    std::string m_name;
    std::string m_filename;
    std::string m_cacheFilename;
    std::vector<std::string> m_frameFiles;
    RealflowData::ParticleSet m_particles;

private:
    bool LoadSequence(const std::string& path, bool splineOptimisation);
};

// The "Realflow Data" importer: "Filename" and "Spline Optimisation
// Enabled".
class LoadRealflowData : public FXBase::ResourceImporter
{
public:
    static constexpr const char* kSplineOptimisationPropertyName = "Spline Optimisation Enabled";

    LoadRealflowData();
    ~LoadRealflowData() override;

    // The open dialog, then the options dialog of a dialog that offers one
    // (RealflowOptionsProvider).
    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    // The cache of the last resource made: what a compiled project carries.
    void GetFiles(std::vector<std::string>& files) const override;

protected:
    bool OnImport(Core::Ref<FXBase::Resource>& out) override;

private:
    // The stored "Spline Optimisation Enabled": non-zero means on.
    bool IsSplineOptimisationOn() const;

    std::string m_lastCache;
};

} // namespace Halvenmark::FwdFX
