/*
 * Renders precompositions of a layer on a drawing device and reads their pixels back, then runs
 * the optimise actions of a Kinect source against a scripted file dialog. The fixture opens a
 * project with two layers: one holds the precomp nodes, the other an effect that clears the bound
 * target to blue and counts its renders. Pixel colour shows what was handed to the engine node,
 * and the static counter shows whether the source layer was rendered at all. Each test checks for
 * a device again, because returning early from SetUp does not stop a test body from running.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/RenderServices.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/Resources/FwdKinectStreamResource.h"
#include "FwdFX/Video/FwdLayerPrecompNode.h"
#include "FwdFX/Video/FwdVideoKinectSourceNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "KinectFileRequestChecks.h"
#include "TestSupport/KinectRecordingWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The layer precomp and the Kinect source on the software device: the
// picture the precomp hands its engine node, when it renders, its
// thumbnail, and the optimised copy the Kinect actions write.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::KinectLoaderPrecompGLTests {
namespace {

using Platform::Gpu::Format;
using Testing::kAttributes;

// Shared by the effect and the factory query, so an effect made from this identifier is of the
// class that counts.
constexpr const char* kBlueClassId = "5E1F0000-0000-4000-8000-0000000000B7";

// A node that clears whatever target is bound to opaque blue when it
// renders, counting its renders in all its copies.
class BlueClearEffect : public FXBase::Effect
{
public:
    BlueClearEffect()
    {
        FXBase::EffectClassInfo info;
        info.classId = kBlueClassId;
        SetClassInfo(info);
    }
    void Render(const FXBase::RenderContext& context) override
    {
        // Counted before the target is looked up, so a render with nothing bound still shows in
        // the counter.
        ++s_renders;
        s_lastTime = context.time;
        if (Fwd::RenderServices* services = Fwd::RenderServices::Current())
        {
            if (D3D11::RenderTarget* target = services->TargetStack().GetRenderTarget(0))
                target->Clear(0.0f, 0.0f, 1.0f, 1.0f);
        }
    }
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }

    // Static, because the object that renders may be a copy and not the one the test added to the
    // layer.
    static inline int32_t s_renders = 0;
    static inline double s_lastTime = 0.0;
};

// Answers the factory's questions about its single class: index 0 exists, any other index gives 0.
// Each answer travels as an integer, whether it is a text or an object.
intptr_t BlueQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == FXBase::Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kBlueClassId);
    if (field == FXBase::Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Blue");
    // The cast to the base comes first, because the integer carries no type: whoever turns it back
    // into a Node pointer needs the address of that base, which can differ from the object's own.
    // Each call makes a new effect.
    if (field == FXBase::Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(static_cast<FXBase::Node*>(new BlueClearEffect()));
    return 0;
}

// Sets up one scene for each test, with an empty layer for the precomp nodes and a source layer
// that lasts from 0 to 300 hundredths.
class KinectLoaderPrecompGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        Testing::OpenProject(m_factories, m_document);
        auto* blue = new FXBase::Factory();
        blue->SetEffectQuery(&BlueQuery);
        m_factories->AddFactory(blue);
        // The counter is shared by the whole process, so it would otherwise start with the renders
        // of an earlier test. The last time is not reset and means something only after a render.
        BlueClearEffect::s_renders = 0;
        m_scene = Core::MakeRefAdopted(new FXBase::Scene());
        m_document->AddScene(m_scene.Get());
        m_own = AddLayer("Own");
        m_source = AddLayer("Blue Layer");
        // The segment gives the source layer its length; without one, a precomp of it stays
        // transparent.
        auto* segment = new FXBase::TimeSegment();
        segment->SetStart(0);
        segment->SetEnd(300);
        m_source->GetTime().AddSegment(segment);
        auto shown = Core::MakeRefAdopted(new BlueClearEffect());
        shown->GenerateNewGuid();
        m_source->AddNode(shown.Get());
        m_source->RebuildNodeMaps();
    }
    void TearDown() override
    {
        // Also runs after a SetUp that returned early, when there is no document to close.
        if (m_document)
        {
            // The scene reference is released before the project it belongs to is closed.
            m_scene = nullptr;
            Testing::CloseProject(m_factories, m_document);
            // The lookup is set on the class and not on the document, so it would last beyond this
            // test if it were not cleared.
            FXBase::Document::SetPrecompSourceLookup({});
        }
        DrawingGLTest::TearDown();
    }
    FXBase::Layer* AddLayer(const char* name)
    {
        auto* layer = new FXBase::Layer();
        layer->SetName(name);
        // Precomps name their source by this text, so a layer needs it before MakePrecomp is
        // called.
        layer->GenerateGuid();
        m_scene->AddLayer(layer);
        return layer;
    }
    // A 64 x 64 precomposition of the source layer, on the layer's times.
    Core::Ref<FwdLayerPrecompNode> MakePrecomp(FXBase::Layer* source)
    {
        Core::Ref<FwdLayerPrecompNode> precomp = Core::MakeRefAdopted(new FwdLayerPrecompNode());
        precomp->GenerateNewGuid();
        // The node goes into a different layer from the one it renders, so rendering the source
        // does not lead back to the precomp itself.
        m_own->AddNode(precomp.Get());
        Testing::Load(*precomp, "Source Layer", source->GetGuid().c_str());
        Testing::Load(*precomp, "Render Width", "64");
        Testing::Load(*precomp, "Render Height", "64");
        Testing::Load(*precomp, "Time Mode", "1");
        EXPECT_TRUE(precomp->Initialise());
        return precomp;
    }
    static FXBase::RenderContext At(double time)
    {
        FXBase::RenderContext context;
        context.SetTimes(time);
        context.deltaTime = 0.04;
        return context;
    }
    // The first pixel of the image the precomp handed its engine node.
    std::vector<uint8_t> FirstPixel(FwdLayerPrecompNode& precomp)
    {
        // Without an image the result is an empty vector, which equals neither of the two expected
        // colours, so the comparison fails in place of a null access.
        D3D11::RenderTarget* image = precomp.GetNode().m_layerImage.Get();
        if (!image)
            return {};
        EXPECT_EQ(image->m_texture->m_desc.width, 64u);
        EXPECT_EQ(image->m_texture->m_desc.height, 64u);
        const std::vector<uint8_t> pixels = Read(*image->m_texture);
        // Four bytes in the order red, green, blue, alpha. The effect clears the whole target, so
        // one pixel is enough.
        return std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4);
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
    Core::Ref<FXBase::Scene> m_scene;
    FXBase::Layer* m_own = nullptr;
    FXBase::Layer* m_source = nullptr;
};

const std::vector<uint8_t> kBlue = {0, 0, 255, 255};
const std::vector<uint8_t> kTransparent = {0, 0, 0, 0};

TEST_F(KinectLoaderPrecompGLTest, APrecompOfABlueLayerReadsBackBlueAndOutsideItsTimeTransparent)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<FwdLayerPrecompNode> precomp = MakePrecomp(m_source);
    // Time 120 lies inside the layer's 0 to 300 and reaches the effect unchanged, since this mode
    // follows the layer's own times.
    precomp->Render(At(120));
    EXPECT_EQ(BlueClearEffect::s_renders, 1);
    EXPECT_DOUBLE_EQ(BlueClearEffect::s_lastTime, 120.0);
    EXPECT_EQ(FirstPixel(*precomp), kBlue);
    // Past the layer's 300 hundredths: a fresh, cleared image and no render.
    precomp->Render(At(400));
    EXPECT_EQ(BlueClearEffect::s_renders, 1);
    EXPECT_EQ(FirstPixel(*precomp), kTransparent);
    // Nothing stays bound.
    EXPECT_EQ(Fwd::RenderServices::Current()->TargetStack().GetRenderTarget(0), nullptr);
}

TEST_F(KinectLoaderPrecompGLTest, UpdateActiveOffRendersOnceAndKeepsThatImage)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<FwdLayerPrecompNode> precomp = MakePrecomp(m_source);
    // Switched off before the first render, so the test also shows that one image is still made
    // when there is none yet.
    Testing::Edit(*precomp, kAttributes, "Update Active", 0.0f);
    precomp->Render(At(10));
    EXPECT_EQ(BlueClearEffect::s_renders, 1);
    D3D11::RenderTarget* first = precomp->GetNode().m_layerImage.Get();
    ASSERT_NE(first, nullptr);
    precomp->Render(At(20));
    precomp->Render(At(30));
    EXPECT_EQ(BlueClearEffect::s_renders, 1);
    // The address is compared as well as the count: the same image must stay in place, not an
    // equal one made anew.
    EXPECT_EQ(precomp->GetNode().m_layerImage.Get(), first);
}

TEST_F(KinectLoaderPrecompGLTest, NothingRendersBeforeTheNodeStartsOrForALayerWithoutLength)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<FwdLayerPrecompNode> precomp = MakePrecomp(m_source);
    // Switches from the layer's times to those of the node, whose own segment then decides when
    // the source starts.
    Testing::Load(*precomp, "Time Mode", "0");
    auto* segment = new FXBase::TimeSegment();
    segment->SetStart(100);
    segment->SetEnd(500);
    precomp->GetTime().AddSegment(segment);
    precomp->Render(At(40));
    EXPECT_EQ(BlueClearEffect::s_renders, 0);
    EXPECT_EQ(FirstPixel(*precomp), kTransparent);
    // The node starts at 100, so time 150 is 50 into the source layer. At 40 it had not started,
    // and the image was transparent.
    precomp->Render(At(150));
    EXPECT_EQ(BlueClearEffect::s_renders, 1);
    EXPECT_DOUBLE_EQ(BlueClearEffect::s_lastTime, 50.0);

    // A source layer without segments has no length: transparent, unrendered.
    FXBase::Layer* endless = AddLayer("Endless");
    // The layer gets an effect on purpose: if it were rendered, the counter would rise, so an
    // unchanged count is due to the missing length and not to an empty layer.
    auto shown = Core::MakeRefAdopted(new BlueClearEffect());
    shown->GenerateNewGuid();
    endless->AddNode(shown.Get());
    Core::Ref<FwdLayerPrecompNode> none = MakePrecomp(endless);
    none->Render(At(10));
    EXPECT_EQ(BlueClearEffect::s_renders, 1);
    EXPECT_EQ(FirstPixel(*none), kTransparent);
}

TEST_F(KinectLoaderPrecompGLTest, TheThumbnailLetterboxesAWideOutput)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<FwdLayerPrecompNode> precomp = MakePrecomp(m_source);
    // Filled with zeros first; the loop then sets red and alpha of each pixel, which gives opaque
    // red.
    std::vector<uint8_t> red(640 * 360 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = red[i + 3] = 255;
    Core::Ref<D3D11::Texture> wide = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(wide->Create(640, 360, 1, Format::R8G8B8A8_Unorm, false, red.data(), 640 * 4));
    precomp->GetNode().m_overrideTexture = wide.Get();
    BindTarget(100, 100);
    // Target, screen rectangle and thumbnail are all 100 by 100, so thumbnail positions can be
    // read directly as target pixels.
    m_renderDevice->GetDrawContext()->SetScreenRect(0, 0, 100, 100);
    precomp->DrawThumbnail(FXBase::Rect{0, 0, 100, 100});
    // The height follows from 100 * 360 / 640 = 56.25, cut to 56, and the offset from (100 - 56) /
    // 2 = 22. The fill of 0.1 is 25.5 in bytes, hence 26 with a tolerance of 1.
    ReadTarget();
    // 100 x 56 at y 22: rows 22 to 77 red, the fill of 0.1 above and below.
    for (uint32_t y : {0u, 21u, 78u, 99u})
        EXPECT_NEAR(Channel(50, y, 0), 26, 1) << y;
    // Includes the first and the last row of the picture, so an offset or height that is wrong by
    // one shows up.
    for (uint32_t y : {22u, 50u, 77u})
        EXPECT_EQ(Channel(50, y, 0), 255) << y;
    // The outer columns are red too: the picture fills the full width and has bars above and below
    // alone.
    EXPECT_EQ(Channel(0, 50, 0), 255);
    EXPECT_EQ(Channel(99, 50, 0), 255);
    // Cleared while the texture still exists, since it is declared after the node and therefore
    // released before it.
    precomp->GetNode().m_overrideTexture = nullptr;
}

TEST_F(KinectLoaderPrecompGLTest, OptimiseWritesTheRecordingOnlyToAChosenPath)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder temp;
    const DepthRecordingHeader header = TestSupport::KinectHeader(4, 2, 4, 2);
    // A small recording of two frames is enough, because the test asks whether a file is written
    // and not what it contains.
    const std::string path = temp.Write(
        "take.kinect",
        TestSupport::KinectRecordingBytes(
            header, {TestSupport::KinectPatternFrame(header, 0), TestSupport::KinectPatternFrame(header, 1)}));
    Core::Ref<FwdKinectStreamResource> recording = Core::MakeRefAdopted(new FwdKinectStreamResource(nullptr));
    ASSERT_TRUE(recording->Load(path));
    // The same number is set on the stream property below, and this is how the node finds the
    // recording.
    recording->SetId(4);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(recording.Get()));
    Core::Ref<FwdVideoKinectSourceNode> kinect = Core::MakeRefAdopted(new FwdVideoKinectSourceNode());
    ASSERT_TRUE(kinect->Initialise());
    auto* stream = dynamic_cast<FXBase::PropertyResource*>(kinect->FindProperty(kAttributes, "Kinect Stream"));
    ASSERT_NE(stream, nullptr);
    stream->SetResourceId(4);
    // The property was changed directly, so the wrapper is told by hand; it then passes the
    // recording's stream to the engine node.
    kinect->OnPropertyChanged(stream);
    EXPECT_EQ(kinect->GetNode().m_stream, recording->GetStream());

    // Without a dialog nothing is written, and the action says why.
    {
        TestSupport::ReportCapture capture;
        kinect->RunAction("Optimise Kinect Sequence", nullptr);
        EXPECT_FALSE(capture.Take().empty());
    }
    FXBase::ScriptedFileDialog dialog;
    // Answers are used up in order: the first action gets no path, as if the dialog were
    // cancelled, and the second gets the output path.
    dialog.AddAnswer(std::nullopt);
    const std::string out = temp / "optimised.kinect";
    dialog.AddAnswer(out);
    kinect->RunAction("Optimise Kinect Sequence (Half FPS)", &dialog);
    // Checked between the two actions, as the next one writes to this same path.
    EXPECT_FALSE(std::filesystem::exists(out));
    kinect->RunAction("Optimise Kinect Sequence", &dialog);
    EXPECT_TRUE(std::filesystem::exists(out));
    // Fatal, because the next line reads the first request. Two requests also mean that the call
    // without a dialog asked for nothing here.
    ASSERT_EQ(dialog.GetRequests().size(), 2u);
    Testing::ExpectKinectFileRequest(dialog.GetRequests()[0]);
    // Identifier 0 names no resource, so the engine node must let go of the stream.
    stream->SetResourceId(0);
    kinect->OnPropertyChanged(stream);
    EXPECT_EQ(kinect->GetNode().m_stream, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX::KinectLoaderPrecompGLTests
