/*
 * Runs field root wrappers against a real device, so that the engine's step creates actual
 * textures whose descriptions can be measured. Sizes are typed into properties, UpdateField is
 * called on the wrapper's engine node, and the resulting volume or 2D target is inspected. The
 * shader test follows one property through to the 2D and 3D solvers and back again. Both tests
 * skip when there is no device.
 */
#include "FwdFX/Fields/FwdFieldRootNode.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "TestSupport/ProjectGLTest.h"

// A field root wrapper on the software device: the grids its step leases
// are the sizes the engine runs at, and its solvers fall back to their
// built-in effects when "Solver Shader" is cleared.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Edit;
using Testing::kAttributes;

using FieldRootWrapperGLTest = Testing::ProjectOnDevice<Fwd::Test::FwdDeviceGLTest>;

TEST_F(FieldRootWrapperGLTest, TheStepLeasesGridsAtTheSizesTheEngineRunsAt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float depth;
        uint32_t width;
        uint32_t depthRun;
    };
    // Depth decides which limit applies to the typed width of 1000. At depth 4 the field is 3D and
    // its width comes down to 512; at depth 1 it is 2D and keeps all 1000.
    for (const Case& c : {Case{4.0f, 512, 4}, Case{1.0f, 1000, 1}})
    {
        SCOPED_TRACE(c.depth);
        FwdFieldRootNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        // A height of 8 makes the 3D grid 512 x 8 x 4, or 16384 cells.
        Edit(wrapper, kAttributes, "Height", 8.0f);
        Edit(wrapper, kAttributes, "Depth", c.depth);
        Edit(wrapper, kAttributes, "Width", 1000.0f);
        Fwd::FieldNode& node = wrapper.GetNode();
        node.SetEndTime(100000);
        Fwd::RenderContext ctx;
        node.UpdateField(ctx, nullptr);
        // The expected depth also selects where the colour lives: a volume texture for a 3D field,
        // a 2D target otherwise. The null assertions leave the test before a missing texture could
        // be dereferenced.
        if (c.depthRun > 1)
        {
            ASSERT_NE(node.m_colourVolume.Get(), nullptr);
            EXPECT_EQ(node.m_colourVolume->m_desc.width, c.width);
            EXPECT_EQ(node.m_colourVolume->m_desc.depth, c.depthRun);
        }
        else
        {
            ASSERT_NE(node.m_colourTarget2D.Get(), nullptr);
            EXPECT_EQ(node.m_colourTarget2D->m_desc.width, c.width);
        }
        EXPECT_EQ(Testing::Number(wrapper, kAttributes, "Width")->GetChannelValue(0), 1000.0f);
        node.ResetState();
    }
}

TEST_F(FieldRootWrapperGLTest, ClearingTheSolverShaderGivesBothSolversTheirBuiltInEffects)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    FwdFieldRootNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::FieldNode& node = wrapper.GetNode();
    // The built-in effects are recorded before the property is touched, as the reference for the
    // end of the test. They must not be null, or the last comparisons could pass with nothing on
    // either side.
    Fwd::BaseShader* builtIn2D = node.m_solver2D.m_defaultShader.Get();
    Fwd::BaseShader* builtIn3D = node.m_solver3D.GetDefaultShader();
    ASSERT_NE(builtIn2D, nullptr);
    ASSERT_NE(builtIn3D, nullptr);
    auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, "Solver Shader"));
    ASSERT_NE(property, nullptr);
    property->SetResourceId(5);
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(node.m_solver2D.GetShader(), instance.Get());
    EXPECT_EQ(node.m_solver3D.GetShader(), instance.Get());
    // Clearing must bring back the very objects recorded above, so each solver ends with a usable
    // effect and not with null.
    property->SetResourceId(0);
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(node.m_solver2D.GetShader(), builtIn2D);
    EXPECT_EQ(node.m_solver3D.GetShader(), builtIn3D);
}

} // namespace
} // namespace Halvenmark::FwdFX
