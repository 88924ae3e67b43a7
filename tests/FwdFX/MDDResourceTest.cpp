/*
 * Loads small point caches through the project's resource manager and checks what reaches the
 * shared loader, the disk and the deformer's engine node. SetUp writes one cache to a temporary
 * folder; a test then feeds importer XML to the manager, looks the resource up by id and works on
 * the borrowed pointer. The loader's counts of loaded caches are shared state, and the fixture's
 * own reference keeps them readable after the resources are gone. The deformer tests add a wrapper
 * node that refers to resources by id, so a cache has to be loaded before its id is assigned.
 */
#include "FwdFX/Resources/FwdMDDResource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/Deformers/FwdMDDDeformerNode.h"
#include "FwdFX/MDDFixtures.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Resource/MDDChunkAnimation.h"
#include "Resource/MDDFile.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The point-cache resource and its importer as a project load drives them,
// its two file actions ("Optimise MDD" and Apply to an object resource), and
// the MDD Deformer wrapper that hands the loaded cache to its engine node.

namespace Halvenmark::FwdFX {
namespace {

// LoadResource puts this into the classId attribute of its XML, which is how the manager knows
// which importer to create for the element.
constexpr const char* kImporterClassId = "20CD7E80-6F70-465e-9F2F-1124AE9004CA";
constexpr const char* kAttributesGroup = "Attributes";

// Three frames of the square moving right at constant speed.
std::vector<Testing::MDDFrame> SlidingSquare(int32_t points = 4)
{
    // Corners are taken modulo 4, so a count of 3 simply leaves out the last corner. That gives a
    // cache whose point count differs from the square's.
    std::vector<Testing::MDDFrame> frames;
    for (int32_t f = 0; f < 3; ++f)
    {
        // The frame times come out as 0, 0.04 and 0.08.
        Testing::MDDFrame frame{0.04f * float(f), {}};
        for (int32_t i = 0; i < points; ++i)
        {
            const float* corner = &Testing::SquareCorners()[size_t(i % 4) * 3];
            // Only x moves. The first corner goes from -0.5 through -0.25 to 0, so the middle
            // frame is exactly the mean of the outer two, which the optimise test relies on.
            frame.points.insert(frame.points.end(), {corner[0] + 0.25f * float(f), corner[1], corner[2]});
        }
        frames.push_back(frame);
    }
    return frames;
}

// One chunk of three points over two frames.
bool WriteChunkFile(const std::string& path)
{
    auto chunks = Core::MakeRefAdopted(new HalvenmarkResource::MDDChunkAnimation());
    chunks->m_numFrames = 2;
    chunks->m_numChunks = 1;
    chunks->m_numPoints = 3;
    chunks->m_bindPoints = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // One entry for each of the three points, all of them naming chunk 0.
    chunks->m_chunkIndices = {0, 0, 0};
    // Two frames of three points with three coordinates make 18 values. The second nine are the
    // bind triangle moved by 1 along x.
    chunks->m_chunkPoints = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0, 1, 1, 0};
    chunks->m_frameTimes = {0.0f, 0.04f};
    return chunks->Save(path);
}

// Shared by the resource tests and, through a derived fixture, the deformer tests. Resources
// belong to the document's manager; the fixture itself holds only the loader.
class MDDResourceTest : public Testing::ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        // A fatal failure here keeps the test body from running, but gtest still calls TearDown.
        ASSERT_TRUE(m_folder.IsValid());
        // The test's own reference keeps the loader alive between the
        // resources, so its cache can be counted after they go.
        m_loader.Reset(Fwd::ObjectLoaderHandler::AcquireInstance(), Core::AdoptRef);
        // Three frames of four points make 164 bytes: 8 of header, 12 of frame times and 144 of
        // coordinates.
        m_cachePath = m_folder.Write("wave.mdd", Testing::MDDBytes(SlidingSquare()));
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there may be no document, and Manager()
        // dereferences it unchecked. The resources are cleared while the loader is still
        // referenced, and the fixture's reference goes after them.
        if (m_document)
            Manager().Clear();
        m_loader = nullptr;
        ProjectFixture::TearDown();
    }

    FXBase::ResourceManager& Manager() { return *m_document->GetResourceManager(); }

    // Reads one "Resource" element of the point-cache importer naming the
    // file, as the project loader does.
    bool LoadResource(int32_t id, const std::string& filename)
    {
        const std::string text = "<ResourceManager numResources=\"1\"><Resource id=\"" + std::to_string(id) +
                                 "\" classId=\"" + kImporterClassId +
                                 "\"><PropertyManager><GRP name=\"\" expand=\"1\"><PRP name=\"Filename\" "
                                 "propertyType=\"4\" numChannels=\"1\" value=\"" +
                                 filename + "\" locked=\"0\" groupVisible=\"0\"></PRP></GRP></PropertyManager>"
                                            "</Resource></ResourceManager>\n";
        FXBase::LoadContext context;
        // True means that the text parsed and the manager finished its load, not that the cache
        // was read: a missing file gives true as well. Callers have to look the id up to learn
        // whether a resource exists.
        return context.LoadText(text) && Manager().Load(&context);
    }

    // Returns null when the id holds no resource of this type, so callers assert on the result
    // before using it. No reference is taken for the caller, and the pointer must not be used
    // after Manager().Clear().
    FwdMDDResource* Loaded(int32_t id, const std::string& filename)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // can't be used in a function that returns one.
        EXPECT_TRUE(LoadResource(id, filename));
        return FXBase::ResourceCast<FwdMDDResource>(Manager().FindResource(id));
    }

    // The square object read by the plug-in's object loader.
    Core::Ref<FwdObjectResource> LoadSquare(bool retainVertexData = true)
    {
        // Each variant gets its own file name, so a test can load both without one overwriting the
        // other.
        const std::string path = m_folder.Write(retainVertexData ? "square.obj" : "bare.obj", Testing::SquareObj());
        auto object = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
        HalvenmarkResource::ObjectImportProperties options;
        // With this off the object still loads and has its layer, but the layer retains no
        // vertices, which gives Apply nothing to match.
        options.m_retainVertexData = retainVertexData ? 1 : 0;
        EXPECT_TRUE(object->Load(path, options));
        return object;
    }

    TestSupport::TempFolder m_folder;
    Core::Ref<Fwd::ObjectLoaderHandler> m_loader;
    // Full path of wave.mdd. Appending "chk" to it gives the path that Apply writes to.
    std::string m_cachePath;
};

TEST_F(MDDResourceTest, AProjectLoadReadsTheCacheIntoTheSharedLoaderUntilTheResourceGoes)
{
    FwdMDDResource* resource = Loaded(3, m_cachePath);
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(resource->GetMDD(), nullptr);
    EXPECT_EQ(resource->GetChunkAnimation(), nullptr);
    EXPECT_EQ(resource->GetMDD()->m_numFrames, 3);
    EXPECT_EQ(resource->GetMDD()->m_numPoints, 4);
    // The resource is named after the path it was loaded from, less the drive.
    EXPECT_EQ(resource->GetName(), Core::GetPathWithoutDrive(m_cachePath));
    EXPECT_EQ(resource->GetTypeName(), "Fwd MDD File");
    EXPECT_EQ(m_loader->GetNumLoadedMDDs(), 1);
    std::vector<std::string> files;
    resource->GetImporter()->GetFiles(files);
    EXPECT_EQ(files, std::vector<std::string>{m_cachePath});

    // Clearing the manager leaves the local resource pointer dangling, so only the loader is
    // examined from here on. The count must fall to zero although the loader itself lives on
    // through m_loader.
    Manager().Clear();
    EXPECT_EQ(m_loader->GetNumLoadedMDDs(), 0);
}

TEST_F(MDDResourceTest, AChunkedFileInAnyCaseLoadsTheChunkHandleOnly)
{
    // The upper-case extension checks that the choice between the two forms ignores case.
    const std::string path = m_folder / "pieces.MDDCHK";
    ASSERT_TRUE(WriteChunkFile(path));
    FwdMDDResource* resource = Loaded(2, path);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->GetMDDHandle(), nullptr);
    ASSERT_NE(resource->GetChunkAnimation(), nullptr);
    EXPECT_EQ(resource->GetChunkAnimation()->m_numChunks, 1);
    EXPECT_EQ(m_loader->GetNumLoadedMDDChunkAnimations(), 1);
    EXPECT_EQ(m_loader->GetNumLoadedMDDs(), 0);

    // Without a point cache neither file action does anything: no dialog
    // is asked and nothing is written.
    FXBase::ScriptedFileDialog dialog;
    // The answer is queued so that a wrongly opened dialog would have a path to write to. The
    // action would then show up both as a request and as a file.
    dialog.AddAnswer(m_folder / "never.mddopt");
    resource->RunAction(FwdMDDResource::kOptimiseAction, &dialog);
    EXPECT_TRUE(dialog.GetRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(m_folder / "never.mddopt"));
    Core::Ref<FwdObjectResource> square = LoadSquare();
    EXPECT_FALSE(resource->Apply(square.Get()));
}

TEST_F(MDDResourceTest, AMissingFileLeavesNoResourceAndReportsItsPath)
{
    const std::string missing = m_folder / "gone.mdd";
    // Has to exist before the load, since the report is made while the importer runs.
    TestSupport::ReportCapture reports;
    // The load as a whole still succeeds; the failure shows only in the empty id and the report.
    ASSERT_TRUE(LoadResource(4, missing));
    EXPECT_EQ(FXBase::ResourceCast<FwdMDDResource>(Manager().FindResource(4)), nullptr);
    bool asserted = false;
    // Other reports may be captured too, so the text picks out the right one, and its severity,
    // condition and source are checked only then.
    for (const TestSupport::CapturedReport& report : reports.Take())
        if (report.text == "unable to load MDD file: " + missing)
            asserted = report.severity == Core::Assert && report.condition == "false" && report.file == "LoadFwdMDD";
    EXPECT_TRUE(asserted);
    EXPECT_EQ(m_loader->GetNumLoadedMDDs(), 0);
}

TEST_F(MDDResourceTest, TheImporterAcceptsOnlyTheMDDExtensionAndBrowsesForEveryForm)
{
    auto made = Core::MakeRefAdopted(new LoadFwdMDD());
    LoadFwdMDD& importer = *made;
    struct Case
    {
        const char* extension;
        bool accepted;
    };
    // Extensions match without regard to case, but the optimised and chunked forms are refused
    // here even though the file dialog offers them.
    for (const Case& c : {Case{".mdd", true}, Case{".MDD", true}, Case{".mddopt", false}, Case{".mddchk", false},
                          Case{".hdm", false}})
    {
        // Adds the extension to a failure message, since the cases share one EXPECT line.
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(importer.AcceptsExtension(c.extension), c.accepted);
    }
    FXBase::ScriptedFileDialog dialog;
    // Browse takes an extension that AcceptsExtension refuses, and keeps the chosen path
    // unchanged.
    dialog.AddAnswer(std::string("c:\\caches\\wave.mddopt"));
    ASSERT_TRUE(importer.Browse(&dialog, nullptr, 0));
    EXPECT_EQ(importer.GetFilename(), "c:\\caches\\wave.mddopt");
    ASSERT_EQ(dialog.GetRequests().size(), 1u);
    const FXBase::FileDialogRequest& request = dialog.GetRequests()[0];
    EXPECT_EQ(request.title, "Load MDD Object");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, "MDD Files (*.mdd; *.mddchk; *.mddopt)");
    EXPECT_EQ(request.filters[0].patterns, "*.mdd;*.mddchk;*.mddopt");
}

TEST_F(MDDResourceTest, OptimiseMDDWritesTheCompactFormOfTheThinnedCache)
{
    FwdMDDResource* resource = Loaded(1, m_cachePath);
    ASSERT_NE(resource, nullptr);
    std::vector<FXBase::NodeAction> actions;
    resource->GetActions(actions);
    EXPECT_EQ(actions, std::vector<FXBase::NodeAction>{FXBase::NodeAction("Optimise MDD")});

    const std::string target = m_folder / "wave.mddopt";
    FXBase::ScriptedFileDialog dialog;
    // Answers are used up in order: the empty one stands for a cancelled dialog, the next for the
    // chosen target.
    dialog.AddAnswer(std::nullopt);
    dialog.AddAnswer(target);
    // A cancelled dialog leaves the cache and the disk as they were.
    resource->RunAction(FwdMDDResource::kOptimiseAction, &dialog);
    EXPECT_EQ(resource->GetMDD()->m_numFrames, 3);
    EXPECT_FALSE(std::filesystem::exists(target));
    // Another action name does nothing at all.
    resource->RunAction("Optimise", &dialog);
    // Still one request, so the unknown action has not used up the second answer, which the real
    // run below needs.
    EXPECT_EQ(dialog.GetRequests().size(), 1u);

    resource->RunAction(FwdMDDResource::kOptimiseAction, &dialog);
    ASSERT_EQ(dialog.GetRequests().size(), 2u);
    const FXBase::FileDialogRequest& request = dialog.GetRequests()[1];
    EXPECT_EQ(request.title, "Optimised MDD Files");
    ASSERT_FALSE(request.filters.empty());
    EXPECT_EQ(request.filters[0].patterns, "*.mddopt");
    EXPECT_TRUE(request.overwritePrompt);
    EXPECT_EQ(request.defaultExtension, "mddopt");
    // The middle frame lies on the straight line between its neighbours.
    EXPECT_EQ(resource->GetMDD()->m_numFrames, 2);

    // Reads the written file into a separate object, so the checks cover what is on disk and not
    // just the cache in memory.
    auto reread = Core::MakeRefAdopted(new HalvenmarkResource::MDDFile());
    ASSERT_TRUE(reread->Load(target));
    ASSERT_EQ(reread->m_numFrames, 2);
    ASSERT_EQ(reread->m_numPoints, 4);
    // Index 1 is now the former third frame, which keeps its own time of 0.08.
    EXPECT_FLOAT_EQ(reread->m_frames[1].m_frameTime, 0.08f);
    const std::vector<Testing::MDDFrame> frames = SlidingSquare();
    // Four points of three coordinates make 12 values a frame, with the frames stored one after
    // the other. The second kept frame therefore starts at 12, where the first corner's x is -0.5
    // + 0.5 = 0.
    for (size_t i = 0; i < 12; ++i)
    {
        // Every coordinate here is a short binary fraction: halves hold it exactly.
        EXPECT_EQ(reread->m_points[i], frames[0].points[i]) << i;
        EXPECT_EQ(reread->m_points[12 + i], frames[2].points[i]) << i;
    }
}

TEST_F(MDDResourceTest, ApplyWritesTheChunkedFormForALayerOfTheCachesPointCountOnly)
{
    FwdMDDResource* resource = Loaded(1, m_cachePath);
    ASSERT_NE(resource, nullptr);
    // The chunked file lies beside the cache: "wave.mdd" becomes "wave.mddchk".
    const std::string chunked = m_cachePath + "chk";
    EXPECT_EQ(chunked, m_folder / "wave.mddchk");

    // Not an object resource, a document node, a square without its points.
    EXPECT_FALSE(resource->Apply(static_cast<FXBase::Resource*>(resource)));
    // Apply is overloaded for nodes and resources, so the casts choose the overload; a plain
    // nullptr would not say which one is meant.
    EXPECT_FALSE(resource->Apply(static_cast<FXBase::Node*>(nullptr)));
    EXPECT_FALSE(resource->Apply(static_cast<FXBase::Resource*>(nullptr)));
    Core::Ref<FwdObjectResource> bare = LoadSquare(false);
    ASSERT_NE(bare->GetObject(), nullptr);
    ASSERT_GE(bare->GetObject()->GetNumLayers(), 1);
    // Makes sure that the layer exists and lacks only its vertices, so that the refusal below has
    // that cause.
    EXPECT_EQ(bare->GetObject()->GetLayer(0)->GetNumRetainedVertices(), 0);
    EXPECT_FALSE(resource->Apply(bare.Get()));
    // Covers all the refused calls so far: none of them may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(chunked));

    // A cache of another point count matches no layer either.
    const std::string threePoints = m_folder.Write("three.mdd", Testing::MDDBytes(SlidingSquare(3)));
    FwdMDDResource* other = Loaded(2, threePoints);
    ASSERT_NE(other, nullptr);
    Core::Ref<FwdObjectResource> square = LoadSquare();
    EXPECT_FALSE(other->Apply(square.Get()));
    EXPECT_FALSE(std::filesystem::exists(threePoints + "chk"));

    // The same square that the three-point cache refused is accepted here, because its four points
    // match this cache.
    ASSERT_TRUE(resource->Apply(square.Get()));
    auto chunks = Core::MakeRefAdopted(new HalvenmarkResource::MDDChunkAnimation());
    ASSERT_TRUE(chunks->Load(chunked));
    // Apply keeps all three frames; thinning belongs to the optimise action alone.
    EXPECT_EQ(chunks->m_numFrames, 3);
    EXPECT_EQ(chunks->m_numPoints, 4);
    EXPECT_EQ(chunks->m_numChunks, 1);
    // The extra parentheses keep the preprocessor from splitting the list at its commas. Exact
    // comparison holds because doubling 0.04f is exact and gives 0.08f.
    EXPECT_EQ(chunks->m_frameTimes, (std::vector<float>{0.0f, 0.04f, 0.08f}));
}

// ---- The MDD Deformer wrapper ----------------------------------------------------------

class MDDDeformerWrapperTest : public MDDResourceTest
{
protected:
    void SetUp() override
    {
        MDDResourceTest::SetUp();
        m_made = Core::MakeRefAdopted(new FwdMDDDeformerNode);
        ASSERT_TRUE(m_made->Initialise());
    }
    void TearDown() override
    {
        // The wrapper goes first, while the resources its engine node may refer to are still
        // there; the base then clears them.
        m_made = nullptr;
        MDDResourceTest::TearDown();
    }

    // Sets the property as an edit would: the id is stored and the property updated before the
    // wrapper is told, so the wrapper sees the new value. An id of 0 means no resource.
    void Assign(uint32_t id)
    {
        auto* property = dynamic_cast<FXBase::PropertyResource*>(
            m_made->FindProperty(kAttributesGroup, FwdMDDDeformerNode::kMDDFileProperty));
        // A failure here ends only this helper, and the calling test goes on.
        ASSERT_NE(property, nullptr);
        property->SetResourceId(id);
        property->Update(0.0f, true);
        m_made->OnPropertyChanged(property);
    }

    Core::Ref<FwdMDDDeformerNode> m_made;
};

TEST_F(MDDDeformerWrapperTest, DeclaresTheDeformersPropertiesAndTheirChoices)
{
    FwdMDDDeformerNode& node = *m_made;
    // Compares names, defaults and their order, so moving a property fails the test as much as
    // changing its default does.
    EXPECT_EQ(Testing::Declared(node, kAttributesGroup),
              (std::vector<std::string>{"MDD File = 0", "Playback Time = 0", "Playback Speed = 1",
                                        "Playback Offset = 0", "Loop Start = 0", "Loop Mode = 0", "Blend Mode = 0",
                                        "Falloff = 100000000", "Falloff Mode = 0"}));
    EXPECT_EQ(Testing::Options(node, kAttributesGroup, "Loop Mode"), "0:One Shot|1:Looping");
    EXPECT_EQ(Testing::Options(node, kAttributesGroup, "Blend Mode"), "0:None|1:Blend|2:Additive");
    EXPECT_EQ(Testing::Ask(node, FXBase::kQueryResourceClasses, kAttributesGroup, "MDD File").m_resourceClassIds,
              std::vector<std::string>{FwdMDDResource::kClassId});
    // Kinship between node types is tested by divisibility: a remainder of 0 means that the
    // wrapper's engine node counts as an MDDNode.
    EXPECT_EQ(node.GetNode().GetNodeTypeId() % HalvenmarkResource::MDDNode::m_nodeTypeId, 0u);
    EXPECT_STREQ(node.GetNodeTypeName(), "MDD Deformer");
}

TEST_F(MDDDeformerWrapperTest, TheEngineNodeTakesTheResourcesChunkedFormElseItsCache)
{
    const std::string chunkPath = m_folder / "pieces.mddchk";
    ASSERT_TRUE(WriteChunkFile(chunkPath));
    FwdMDDResource* cache = Loaded(2, m_cachePath);
    FwdMDDResource* chunked = Loaded(3, chunkPath);
    ASSERT_TRUE(cache && chunked);
    Fwd::MDDNode& engine = m_made->GetNode();

    Assign(2);
    EXPECT_EQ(m_made->GetMDDResource(), cache);
    EXPECT_EQ(engine.GetMDDHandle(), cache->GetMDDHandle());
    EXPECT_EQ(engine.GetChunkAnimationHandle(), nullptr);
    // Switching straight from the cache to the chunked resource checks that the old handle is
    // dropped and not left beside the new one.
    Assign(3);
    EXPECT_EQ(engine.GetMDDHandle(), nullptr);
    EXPECT_EQ(engine.GetChunkAnimationHandle(), chunked->GetChunkAnimationHandle());
    // Clearing the id has to release both kinds of handle.
    Assign(0);
    EXPECT_EQ(engine.GetMDDHandle(), nullptr);
    EXPECT_EQ(engine.GetChunkAnimationHandle(), nullptr);

    // Assigning writes the id into "MDD File", and the wrapper rebinds.
    cache->AssignToNode(m_made.Get());
    EXPECT_EQ(m_made->FindProperty(kAttributesGroup, "MDD File")->GetValueString(), "2");
    EXPECT_EQ(engine.GetMDDHandle(), cache->GetMDDHandle());
}

TEST_F(MDDDeformerWrapperTest, PlaybackSpeedBecomesThePlaybackCurveUnlessPlaybackTimeHasKeys)
{
    FwdMDDDeformerNode& node = *m_made;
    Fwd::MDDNode& engine = node.GetNode();
    Testing::Edit(node, kAttributesGroup, "Playback Speed", 2.0f);
    // These numbers are the option values of the lists checked above: 2 is Additive and 1 is
    // Looping.
    Testing::Edit(node, kAttributesGroup, "Blend Mode", 2.0f);
    Testing::Edit(node, kAttributesGroup, "Loop Mode", 1.0f);
    EXPECT_EQ(engine.m_blendMode, Fwd::MDDNode::kBlendAdditive);
    EXPECT_EQ(engine.m_loopMode, Fwd::MDDNode::kLooping);
    EXPECT_FLOAT_EQ(engine.m_playbackSpeed.m_timeScale, 1.0f);
    ASSERT_NE(engine.m_playbackTime.GetKeyframes(), nullptr);
    // At speed 2 the generated curve returns twice the time, so 3 gives 6.
    engine.m_playbackTime.Update(3.0f);
    EXPECT_NEAR(engine.m_playbackTime.GetCurrentValue(), 6.0f, 1e-4f);

    // Keys on "Playback Time" drive the playback in the document's units.
    FXBase::PropertyNumber* time = Testing::Number(node, kAttributesGroup, "Playback Time");
    ASSERT_NE(time, nullptr);
    const float values[2][1] = {{0.0f}, {5.0f}};
    // Keys at 0 and 100 with values 0 and 5. The wrapper is told only after both are set, so it
    // sees the complete curve.
    time->SetValuesAt(0, values[0], true, 3, true);
    time->SetValuesAt(100, values[1], true, 3, true);
    node.OnPropertyChanged(time);
    ASSERT_NE(engine.m_playbackTime.GetKeyframes(), nullptr);
    EXPECT_FLOAT_EQ(engine.m_playbackTime.m_timeScale, 100.0f);
    // With a time scale of 100, time 0.5 falls at 50, midway between the keys, which gives 2.5.
    engine.m_playbackTime.Update(0.5f);
    EXPECT_NEAR(engine.m_playbackTime.GetCurrentValue(), 2.5f, 1e-4f);
}

} // namespace
} // namespace Halvenmark::FwdFX
