/*
 * Follows recorded particles from the registry row that creates their importer, through the
 * resources that load them, to the emitter that plays them. Property edits reach the engine
 * emitter in two ways: numbers as envelope values once UpdateEnvelopes runs, and resources as ids
 * that the wrapper turns into pointers when told that the property changed. The resource tests
 * therefore need a current document, whose manager knows the ids or whose project folder holds the
 * file, and they clear it again before they end.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUParticleCacheEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "FwdFX/Resources/ParticleCacheResources.h"
#include "FwdFX/ParticleRunWriter.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// A finished recording of two frames of four particles.
std::string WriteRun(const std::string& path)
{
    return Testing::WriteParticleRun(path, 2);
}

TEST(ParticleCacheEmitterWrapperTest, TheParticleCacheRowCreatesItsImporter)
{
    bool found = false;
    for (int32_t i = 0; i < kNumResourceTypes; ++i)
    {
        // The search allows for indices without a row, and the index that matches is the one
        // CreateResourceType needs.
        const ResourceTypeRow* row = GetResourceTypeRow(i);
        if (!row || std::string(row->name) != "Particle Cache")
            continue;
        found = true;
        std::unique_ptr<FXBase::ResourceImporter> importer(CreateResourceType(i));
        // The unique_ptr keeps ownership of the new importer; the cast only borrows it to check
        // the type.
        auto* loader = dynamic_cast<LoadParticleCache*>(importer.get());
        ASSERT_NE(loader, nullptr);
        // Caches are chosen in the dialog, never taken by a dropped file's extension.
        EXPECT_FALSE(loader->AcceptsExtension(".PCACHE"));
        EXPECT_FALSE(loader->AcceptsExtension(".bin"));
    }
    EXPECT_TRUE(found);
}

TEST(ParticleCacheEmitterWrapperTest, PropertiesReachTheEngineNode)
{
    FwdParticleGPUParticleCacheEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUCacheEmitterNode& emitter = wrapper.GetNode();
    Edit(wrapper, "Attributes", "Playback Rate", 2.0f);
    Edit(wrapper, "Attributes", "Playback Time Offset", -0.5f);
    Edit(wrapper, "Attributes", "Max Particle Count", 500.0f);
    Edit(wrapper, "Material", "Fade Out Time", 0.25f);
    // One update carries all four edits over. The red of the material was not edited, so the 1
    // expected of it below is its default arriving by the same route.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_playbackRate.m_value, 2.0f);
    EXPECT_FLOAT_EQ(emitter.m_playbackTimeOffset.m_value, -0.5f);
    EXPECT_FLOAT_EQ(emitter.m_maxParticleCount.m_value, 500.0f);
    EXPECT_FLOAT_EQ(emitter.m_fadeOutTime.m_value, 0.25f);
    EXPECT_FLOAT_EQ(emitter.m_materialRed.m_value, 1.0f);
}

TEST(ParticleCacheEmitterWrapperTest, QueriesAnswerTheColourAndTheResourceClasses)
{
    FwdParticleGPUParticleCacheEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Material", "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Particle Cache").m_resourceClassIds,
              (std::vector<std::string>{"D963B38A-D37E-49F0-AACF-FC3C047FF29A"}));
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Realflow Animation").m_resourceClassIds,
              (std::vector<std::string>{"442AF980-738F-4E3D-8601-B47D850A7BBD"}));
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Shader").m_resourceClassIds,
              (std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"}));
}

TEST(ParticleCacheEmitterWrapperTest, TheResourcesHandTheEmitterTheirCacheAndTracks)
{
    // Declared first and so destroyed last: the folder outlives the cache that was loaded from a
    // file in it.
    TestSupport::TempFolder folder;
    const std::string path = WriteRun(folder / "run.pcache");
    auto document = std::make_unique<FXBase::Document>();
    // The wrapper is never handed this document. It has to be current, with both resources added
    // under their ids, before the properties name them.
    FXBase::Document::SetCurrent(document.get());

    Core::Ref<FwdParticleCacheResource> cache = Core::MakeRefAdopted(new FwdParticleCacheResource(nullptr));
    ASSERT_TRUE(cache->Load(path));
    ASSERT_NE(cache->GetCache(), nullptr);
    EXPECT_EQ(cache->GetCache()->GetFrameCount(), 2u);
    cache->SetId(5);
    ASSERT_TRUE(document->GetResourceManager()->AddResource(cache.Get()));
    Core::Ref<FwdRealflowResource> realflow = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
    // No Realflow file is loaded; two empty tracks are enough, since the test compares addresses
    // and not particle data.
    realflow->m_particles.m_tracks.resize(2);
    realflow->SetId(6);
    ASSERT_TRUE(document->GetResourceManager()->AddResource(realflow.Get()));

    FwdParticleGPUParticleCacheEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    for (const auto& [name, id] : std::vector<std::pair<const char*, const char*>>{{"Particle Cache", "5"},
                                                                                   {"Realflow Animation", "6"}})
    {
        FXBase::Property* property = wrapper.FindProperty("Attributes", name);
        ASSERT_NE(property, nullptr);
        property->SetValueText(id);
        // Setting the text does not go through Edit here, so the change is reported by hand; this
        // call is what makes the wrapper look the id up.
        wrapper.OnPropertyChanged(property);
    }
    EXPECT_EQ(wrapper.GetNode().GetCache(), cache->GetCache());
    // The same address, not equal contents: the emitter refers to the particles inside the
    // resource and holds no copy of them.
    EXPECT_EQ(wrapper.GetNode().GetRealflowParticles(), &realflow->m_particles);
    for (const char* name : {"Particle Cache", "Realflow Animation"})
    {
        FXBase::Property* property = wrapper.FindProperty("Attributes", name);
        // The id 0 stands for no resource, so the emitter has to let go of the pointers it was
        // given for 5 and 6.
        property->SetValueText("0");
        wrapper.OnPropertyChanged(property);
    }
    EXPECT_EQ(wrapper.GetNode().GetCache(), nullptr);
    EXPECT_EQ(wrapper.GetNode().GetRealflowParticles(), nullptr);

    document.reset();
    // SetCurrent was given a plain pointer while the unique_ptr kept ownership, so it is cleared
    // here; otherwise a later test would find a destroyed document.
    FXBase::Document::SetCurrent(nullptr);
}

// A project moved with its caches: the stored path no longer opens, the
// same name in the project's folder does; a file that opens nowhere leaves
// no cache.
TEST(ParticleCacheEmitterWrapperTest, ACacheMovedWithItsProjectIsFoundInTheProjectFolder)
{
    TestSupport::TempFolder folder;
    WriteRun(folder / "moved.pcache");
    auto document = std::make_unique<FXBase::Document>();
    document->SetProjectFolder(folder.Path());
    FXBase::Document::SetCurrent(document.get());
    TestSupport::ReportCapture capture;
    FwdParticleCacheResource resource(nullptr);
    // The stored path has to be cut at its backslashes to leave "moved.pcache", which is then
    // looked for in the project folder set above.
    EXPECT_TRUE(resource.Load("C:\\old\\place\\moved.pcache"));
    EXPECT_NE(resource.GetCache(), nullptr);
    // The same resource still holds the cache of the first load. A failed load has to drop it, not
    // leave the old particles in place under a new path.
    EXPECT_FALSE(resource.Load(folder / "absent.pcache"));
    EXPECT_EQ(resource.GetCache(), nullptr);
    FXBase::Document::SetCurrent(nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
