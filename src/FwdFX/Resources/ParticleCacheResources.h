#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "Fwd/Particles/RealflowData.h"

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

    // Opens the file, else the same file name in the project's folder; on
    // failure no cache is held.
    bool Load(const std::string& path);
    Fwd::ParticleGPUCache* GetCache() const { return m_cache.get(); }

    std::string m_filename;

private:
    std::unique_ptr<Fwd::ParticleGPUCache> m_cache;
};

// The "Particle Cache" importer: one "Filename".
class LoadParticleCache : public FXBase::ResourceImporter
{
public:
    LoadParticleCache();
    ~LoadParticleCache() override;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    void GetFiles(std::vector<std::string>& files) const override;
    bool AcceptsExtension(const std::string& extension) const override;

protected:
    bool OnImport(Core::Ref<FXBase::Resource>& out) override;
};

// A Realflow particle animation: the per-particle tracks the cache emitter
// can play instead of a cache. Its file reader is not part of this layer;
// the tracks are filled by whoever reads the animation.
class FwdRealflowResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "442AF980-738F-4E3D-8601-B47D850A7BBD";

    explicit FwdRealflowResource(FXBase::ResourceImporter* importer);
    ~FwdRealflowResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override { return m_name; }
    std::string GetTypeName() const override { return "Realflow Animation"; }

    const RealflowData::ParticleSet* GetParticles() const { return &m_particles; }

    std::string m_name;
    RealflowData::ParticleSet m_particles;
};

} // namespace Halvenmark::FwdFX
