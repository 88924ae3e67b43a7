/*
 * Checks the baked particle, meshing and lightmap importers: which extensions they accept, what a
 * good file yields and what is left after a failed read. Two overrides put a fake reader in place:
 * TestLoadParticles creates a TestParticleAnimation, whose CreateData returns a FakeParticleData.
 * Setting the importer's filename property and then calling Import therefore runs the FwdFX
 * loading code down to that fake. The last test uses a stock importer instead, without the fake.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/File/Stream.h"
#include "FXBase/Resource/BakedAnimationResource.h"
#include "FXBase/Resource/ObjectResourceTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "FwdFX/Resources/BakedAnimationResources.h"

namespace Halvenmark::FXBase {
namespace {

// Particle data that reads files starting with "PBA".
class FakeParticleData : public HalvenmarkResource::BakedParticleAnimation
{
public:
    // A file shorter than three bytes fails on the count before its text is compared; "XXX" passes
    // the count and fails on the text.
    bool Load(Core::Stream& stream) override
    {
        char magic[3] = {};
        // The array holds no terminating zero, so the string is built with an explicit length.
        return stream.Read(magic, 3) == 3 && std::string(magic, 3) == "PBA";
    }
};

class TestParticleAnimation : public FwdFX::BakedParticleAnimation
{
public:
    using FwdFX::BakedParticleAnimation::BakedParticleAnimation;

protected:
    std::unique_ptr<HalvenmarkResource::BakedParticleAnimation> CreateData() override
    {
        return std::make_unique<FakeParticleData>();
    }
};

class TestLoadParticles : public FwdFX::LoadBakedParticleAnimation
{
public:
    // Hands itself to the animation as its importer, as the stock class would be, but with the
    // type whose reader is faked.
    Core::Ref<FXBase::BakedParticleAnimation> CreateResource() override
    {
        return Core::Ref<FXBase::BakedParticleAnimation>(new TestParticleAnimation(this), Core::AdoptRef);
    }
};

using BakedAnimationResourceTest = Testing::ProjectFixture;

TEST_F(BakedAnimationResourceTest, EachImporterAcceptsItsOwnExtensionInAnyCase)
{
    auto particles = Core::MakeRefAdopted(new FwdFX::LoadBakedParticleAnimation());
    auto meshing = Core::MakeRefAdopted(new FwdFX::LoadBakedMeshingAnimation());
    auto lightmaps = Core::MakeRefAdopted(new FwdFX::LoadBakedLightmapAnimation());
    EXPECT_TRUE(particles->AcceptsExtension(".PBA"));
    EXPECT_FALSE(meshing->AcceptsExtension(".PBA"));
    EXPECT_FALSE(lightmaps->AcceptsExtension(".PBA"));
    EXPECT_TRUE(meshing->AcceptsExtension(".Mba"));
    EXPECT_TRUE(lightmaps->AcceptsExtension(".bla"));
    EXPECT_FALSE(particles->AcceptsExtension(".bla"));
}

TEST_F(BakedAnimationResourceTest, ImportAnswersWhatTheFileGivesAndKeepsTheNameOfAFailedRead)
{
    WriteFile(m_temp.Path() + "/good.pba", "PBA data");
    WriteFile(m_temp.Path() + "/bad.pba", "XXX");
    Core::Ref<TestLoadParticles> importer(new TestLoadParticles(), Core::AdoptRef);
    Property* filename = importer->FindProperty("", ResourceImporter::kFilenamePropertyName);
    Core::Ref<Resource> resource;

    // Unlike the other importers, no file is a failed import.
    EXPECT_FALSE(importer->Import(resource));
    EXPECT_FALSE(resource);

    // The property belongs to the importer, so setting it again is enough to point the next Import
    // at another file.
    filename->SetValueString(m_temp.Path() + "/good.pba");
    ASSERT_TRUE(importer->Import(resource));
    auto* particles = ResourceCast<FXBase::BakedParticleAnimation>(resource.Get());
    ASSERT_NE(particles, nullptr);
    EXPECT_NE(particles->GetData(), nullptr);
    EXPECT_EQ(particles->GetCategory(), Resource::kCategoryParticles);
    EXPECT_EQ(particles->GetTypeName(), "Baked Particle Animation");

    // A failed import hands the caller nothing (no leak under the sanitizer).
    filename->SetValueString(m_temp.Path() + "/bad.pba");
    // The reference still holds the good animation here, so the check after this call shows that a
    // failed import clears it. The raw pointer taken from it above must not be used from here on.
    EXPECT_FALSE(importer->Import(resource));
    EXPECT_FALSE(resource);

    auto direct = Core::MakeRefAdopted(new TestParticleAnimation(importer.Get()));
    // The name is the path without its drive, and it is set although nothing could be loaded.
    EXPECT_FALSE(direct->Load("c:\\baked\\bad.pba"));
    EXPECT_EQ(direct->GetName(), "baked\\bad.pba");
    // This file exists and is turned down by the reader, so the null data below shows that a
    // rejected reader is not kept.
    EXPECT_FALSE(direct->Load(m_temp.Path() + "/bad.pba"));
    EXPECT_EQ(direct->GetFilename(), m_temp.Path() + "/bad.pba");
    EXPECT_EQ(direct->GetData(), nullptr);
}

TEST_F(BakedAnimationResourceTest, StandInDataReadsNothingSoRealFilesStayPlaceholders)
{
    // The file exists, so the failed import cannot be put down to a missing path.
    WriteFile(m_temp.Path() + "/a.mba", "MBA data");
    auto importer = Core::MakeRefAdopted(new FwdFX::LoadBakedMeshingAnimation());
    importer->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString(m_temp.Path() + "/a.mba");
    Core::Ref<Resource> resource;
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(importer->Import(resource));
    EXPECT_FALSE(resource);
}

} // namespace
} // namespace Halvenmark::FXBase
