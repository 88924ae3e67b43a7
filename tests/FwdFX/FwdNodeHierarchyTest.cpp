/*
 * Drives a scene root node the way a document would: properties are edited, a render request is
 * passed in, and the results are read back from the engine's render context and scene. Each test
 * runs on a root that the fixture has initialised against its own current document. An edit is a
 * property write followed by a change notice, and a frame is Render followed by PostRender with
 * the same request. The last two tests need no frame, as the root answers them directly.
 */
#include <memory>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderLayer.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;

// GoogleTest builds a new fixture object for each TEST_F, so property edits and the frame counter
// start afresh in every test.
class FwdNodeHierarchyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The document is made current before the root is constructed, and both live for the whole
        // test. A failed ASSERT_TRUE in SetUp makes GoogleTest skip the test body, so the tests
        // can use m_root without checking it.
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
        m_root = Core::MakeRefAdopted(new FwdNodeHierarchy());
        ASSERT_TRUE(m_root->Initialise());
    }
    void TearDown() override
    {
        // The root is let go first, while its document still exists and is still current. The
        // current pointer is cleared last, so it does not point at a destroyed document once the
        // test is over.
        m_root = nullptr;
        m_document.reset();
        FXBase::Document::SetCurrent(nullptr);
    }

    // Writes an integer to an Attributes property, then reports the change to the root, because
    // the setter is called on the property alone. ASSERT_NE returns from this helper only: with an
    // unknown name the failure is recorded and the calling test carries on.
    void SetInt(const char* name, int32_t value)
    {
        FXBase::PropertyNumber* property = Testing::Number(*m_root, "Attributes", name);
        ASSERT_NE(property, nullptr) << name;
        property->SetIntValuesAt(0, &value, false, 0);
        m_root->OnPropertyChanged(property);
    }
    void Frame(const FXBase::RenderContext& request)
    {
        m_root->Render(request);
        m_root->PostRender(request);
    }

    std::unique_ptr<FXBase::Document> m_document;
    Core::Ref<FwdNodeHierarchy> m_root;
};

TEST_F(FwdNodeHierarchyTest, PropertiesWithTheirDefaults)
{
    struct Case
    {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"Deferred Rendering", "0"},      {"High Dynamic Range", "0"},  {"Dither High Dynamic Range", "0"},
        {"Antialiasing", "0"},            {"Linear-Space Lighting", "0"}, {"VR Optimisations", "0"},
        {"Composite Blend Mode", "0"},    {"Layer Alpha", "1.000000"},          {"Output Premultiplied Alpha", "1"},
        {"View Layer Alpha", "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FXBase::Property* property = m_root->FindProperty("Attributes", c.name);
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->GetValueString(), c.value);
    }
    for (const char* name : {"Shader", "Shadow Shader", "Raytrace Lighting Shader", "Offscreen Render Target"})
        EXPECT_NE(m_root->FindProperty("Attributes", name), nullptr) << name;
    EXPECT_EQ(m_root->GetRenderContext(), &m_root->GetFwdRenderContext());
    EXPECT_EQ(m_root->GetRenderScene(), &m_root->GetScene());
}

TEST_F(FwdNodeHierarchyTest, PostRenderFillsTheContextAndTheScenesSwitches)
{
    SetInt("Deferred Rendering", 1);
    SetInt("High Dynamic Range", 1);
    SetInt("Composite Blend Mode", 2);
    SetInt("Output Premultiplied Alpha", 0);
    FXBase::RenderContext request;
    request.time = 250.0;
    request.documentTime = 300.0;
    request.deltaTime = 0.04;
    request.accumulate = true;
    request.motionBlurSamples = 3;
    request.accumulationPasses = 2;
    request.shutter = 0.02;
    request.requestValue = 9;
    request.requestFlag = true;
    Frame(request);

    const Fwd::RenderContext& ctx = m_root->GetFwdRenderContext();
    const Fwd::SceneOptions& scene = m_root->GetScene().m_options;
    // A hundredth of documentTime: 300 / 100 = 3.0. The request's time of 250 would have given
    // 2.5, so the two are told apart.
    EXPECT_FLOAT_EQ(ctx.m_secondTime, 3.0f);
    EXPECT_EQ(ctx.m_frameCounter, 1u);
    EXPECT_EQ(ctx.m_requestValue, 9);
    EXPECT_EQ(ctx.m_requestFlag, 1);
    EXPECT_FLOAT_EQ(ctx.m_shutter, 0.02f);
    EXPECT_EQ(ctx.m_motionBlurSamples, 3u);
    // Deferred: the sub-frames of 3 samples by 2 passes were accumulated.
    EXPECT_TRUE(ctx.m_accumulate);
    EXPECT_EQ(ctx.m_accumulatedFrames, 6);
    EXPECT_TRUE(scene.m_deferredRendering);
    EXPECT_TRUE(scene.m_highDynamicRange);
    EXPECT_EQ(scene.m_compositeBlendMode, 2);
    EXPECT_FALSE(scene.m_outputPremultipliedAlpha);
    EXPECT_TRUE(scene.m_clearEnabled);
    // The frame's jobs were released after the frame.
    EXPECT_EQ(m_root->GetScene().m_mainRenderLayer.m_usageRefCount, 0);

    Frame(request);
    EXPECT_EQ(ctx.m_frameCounter, 2u);
}

TEST_F(FwdNodeHierarchyTest, CurrentCameraAndViewModeSwitches)
{
    struct Case
    {
        const char* name;
        int32_t camera;
        uint32_t viewMode;
        int32_t gridMode;
        bool postProcessing, standardView, flag;
        int32_t sceneViewMode;
        bool showsAlpha;
    };
    // The last two rows pass the same view mode, 0x80000006. With camera 1 the scene's view mode
    // stays 0; with camera 4 it becomes 6 and the main layer shows alpha. The flag is set in both,
    // and in neither row whose view mode is 0.
    const Case cases[] = {
        {"scene camera, final image", 4, 0, 1, true, true, false, 0, false},
        {"left view", 2, 0, 2, false, false, false, 0, false},
        {"perspective editor view", 1, 0x80000006u, 0, false, false, true, 0, false},
        {"scene camera, alpha view with the flag", 4, 0x80000006u, 1, false, true, true, 6, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One root serves all rows, so each row sets its camera again and must overwrite what the
        // row before left in the scene.
        SetInt("Current Camera", c.camera);
        FXBase::RenderContext request;
        request.viewMode = c.viewMode;
        Frame(request);
        const Fwd::SceneOptions& scene = m_root->GetScene().m_options;
        EXPECT_EQ(m_root->GetScene().m_gridMode, c.gridMode);
        EXPECT_EQ(scene.m_postProcessingEnabled, c.postProcessing);
        EXPECT_EQ(scene.m_standardView, c.standardView);
        EXPECT_EQ(scene.m_viewModeFlag, c.flag);
        EXPECT_EQ(scene.m_viewMode, c.sceneViewMode);
        EXPECT_EQ(m_root->GetScene().m_mainRenderLayer.m_showAlpha, c.showsAlpha);
    }
}

TEST_F(FwdNodeHierarchyTest, RenderCopiesAnimatedValuesAndResources)
{
    Core::Ref<ShaderResource> shader = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    // The properties refer to the resource by id, written as text: SetId(3) here matches "3"
    // below. The local instance reference supplies the pointer that the scene's overrides are
    // compared with.
    shader->SetShaderInstance(instance.Get());
    shader->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(shader.Get()));
    for (const char* name : {"Shader", "Shadow Shader"})
    {
        FXBase::Property* property = m_root->FindProperty("Attributes", name);
        property->SetValueText("3");
        m_root->OnPropertyChanged(property);
    }
    Testing::Edit(*m_root, "Attributes", "Layer Alpha", 0.25f);
    // Render alone is enough to fill the scene's overrides and layer alpha; the main render
    // layer's own alpha is read only after PostRender.
    m_root->Render(FXBase::RenderContext{});
    const Fwd::Scene& scene = m_root->GetScene();
    EXPECT_EQ(scene.m_shaderOverride, instance.Get());
    EXPECT_EQ(scene.m_shadowShaderOverride, instance.Get());
    EXPECT_EQ(scene.m_raytraceLightingShaderOverride, nullptr);
    EXPECT_EQ(scene.m_offscreenRenderTarget, nullptr);
    EXPECT_FLOAT_EQ(scene.m_layerAlpha.GetValue(), 0.25f);
    m_root->PostRender(FXBase::RenderContext{});
    EXPECT_FLOAT_EQ(m_root->GetScene().m_mainRenderLayer.m_alpha, 0.25f);
}

TEST_F(FwdNodeHierarchyTest, ViewportScaleFollowsTheScenesSize)
{
    struct Case
    {
        float min, max;
        float scale;
    };
    // The results fit the x extent divided by 10 and held between 0.5 and 2: 4.9 gives 0.5 and not
    // 0.49, 10 gives 1.0, 30 gives 2.0 and not 3.0. The inverted box, with extent -6, also ends at
    // 0.5.
    const Case cases[] = {{0.0f, 4.9f, 0.5f}, {0.0f, 5.0f, 0.5f}, {-5.0f, 5.0f, 1.0f},
                          {0.0f, 30.0f, 2.0f}, {3.0f, -3.0f, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.max - c.min);
        m_root->GetScene().m_root.m_storedBounds =
            Core::BoundingBox(Core::Vector3(c.min, 0.0f, 0.0f), Core::Vector3(c.max, 1.0f, 1.0f));
        EXPECT_FLOAT_EQ(m_root->GetViewportScale(), c.scale);
    }
}

TEST_F(FwdNodeHierarchyTest, PropertyQueries)
{
    for (const char* name : {"Shader", "Shadow Shader", "Raytrace Lighting Shader"})
    {
        FXBase::PropertyQuery q = Ask(*m_root, FXBase::kQueryResourceClasses, "Attributes", name);
        EXPECT_EQ(q.m_resourceClassIds, std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"}) << name;
    }
    FXBase::PropertyQuery target = Ask(*m_root, FXBase::kQueryResourceClasses, "Attributes", "Offscreen Render Target");
    EXPECT_EQ(target.m_resourceClassIds, std::vector<std::string>{"E83908A9-ADF4-4A13-A479-927113109A26"});

    FXBase::PropertyQuery alpha = Ask(*m_root, FXBase::kQueryExposable, "Attributes", "Layer Alpha");
    EXPECT_FALSE(alpha.m_kind15Flag);
    FXBase::PropertyQuery other = Ask(*m_root, FXBase::kQueryExposable, "Attributes", "Antialiasing");
    EXPECT_TRUE(other.m_kind15Flag);

    // Asked before and after the edit, because the answer for the dither property depends on the
    // current value of High Dynamic Range.
    EXPECT_FALSE(Ask(*m_root, FXBase::kQueryFlag12, "Attributes", "Dither High Dynamic Range").m_kind12Flag);
    SetInt("High Dynamic Range", 1);
    EXPECT_TRUE(Ask(*m_root, FXBase::kQueryFlag12, "Attributes", "Dither High Dynamic Range").m_kind12Flag);
    // The rest is the base root's.
    EXPECT_EQ(Ask(*m_root, FXBase::kQueryWidget, "Attributes", "Deferred Rendering").m_widget, 7);
}

} // namespace
} // namespace Halvenmark::FwdFX
