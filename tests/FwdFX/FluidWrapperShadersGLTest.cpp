/*
 * Assigns a compiled shader to the wrappers' shader properties, clears it again and compares the
 * pointers the solvers hold at each stage. The order is fixed: the built-in effect is noted first,
 * then the wrapper is initialised, and then the shader is assigned and cleared, so the final
 * comparison has something to return to. Both tests skip themselves when the fixture has no
 * device.
 */
#include <gtest/gtest.h>

#include "Fwd/Fields/FieldFluidAffectorNode.h"
#include "Fwd/Fields/Fluid2DNode.h"
#include "Fwd/Fields/Fluid2DSolver.h"
#include "Fwd/Fields/Fluid3DSolver.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Fields/FwdFluidNodes.h"
#include "PhysicsWrapperTestSupport.h"
#include "TestSupport/ProjectGLTest.h"

// The fluid wrappers' solver shaders on a render device, where the solvers
// hold their built-in effects: an empty shader property puts those back,
// not null.
namespace Halvenmark::FwdFX {
namespace {

using FluidWrapperShadersGLTest = Testing::ProjectOnDevice<Fwd::Test::FwdDeviceGLTest>;

TEST_F(FluidWrapperShadersGLTest, AnEmptyAffectorShaderRestoresBothSolversBuiltInEffects)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Declared before the wrapper and so destroyed after it, which keeps the shader alive for as
    // long as the solvers may point to it.
    Testing::CompiledShaderResource shader(*m_document);
    FwdFluidAffectorNode wrapper;
    Fwd::FieldFluidAffectorNode& node = wrapper.GetNode();
    Fwd::BaseShader* builtIn2D = node.m_solver2D.m_defaultShader.Get();
    Fwd::BaseShader* builtIn3D = node.m_solver3D.GetDefaultShader();
    // A null here would spoil the test, since a solver reset to null would then compare equal to
    // the "built-in" effect at the end.
    ASSERT_NE(builtIn2D, nullptr);
    ASSERT_NE(builtIn3D, nullptr);
    EXPECT_EQ(builtIn2D, Fluid2DSolver::SharedEffect());
    EXPECT_EQ(builtIn3D, Fwd::Fluid3DSolver::SharedEffect());
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(node.m_solver2D.m_shader, builtIn2D);
    EXPECT_EQ(node.m_solver3D.m_shader, builtIn3D);

    Testing::CompiledShaderResource::Assign(wrapper, Testing::kAttributes, "Shader", true);
    // One property feeds both solvers, and they share a single shader instance.
    EXPECT_EQ(node.m_solver2D.GetShader(), shader.instance.Get());
    EXPECT_EQ(node.m_solver3D.GetShader(), shader.instance.Get());
    Testing::CompiledShaderResource::Assign(wrapper, Testing::kAttributes, "Shader", false);
    EXPECT_EQ(node.m_solver2D.m_shader, builtIn2D);
    EXPECT_EQ(node.m_solver3D.m_shader, builtIn3D);
}

TEST_F(FluidWrapperShadersGLTest, Fluid2DSolverShaderFallsBackToBuiltInAndItsRenderShaderToNull)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Testing::CompiledShaderResource shader(*m_document);
    FwdFluid2DNode wrapper;
    Fwd::Fluid2DNode& node = wrapper.GetNode();
    Fwd::BaseShader* builtIn = node.m_solver.m_defaultShader.Get();
    ASSERT_NE(builtIn, nullptr);
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(node.m_solver.m_shader, builtIn);
    // The two properties start from different states, the solver with its built-in effect and the
    // render shader with null. Clearing must take each back to its own start, so the loop assigns
    // and clears both together to catch one taking the other's fallback.
    EXPECT_EQ(node.m_currentShader, nullptr);
    for (const char* property : {"Shader", "Solver Shader"})
        Testing::CompiledShaderResource::Assign(wrapper, Testing::kAttributes, property, true);
    EXPECT_EQ(node.m_solver.m_shader, shader.instance.Get());
    EXPECT_EQ(node.m_currentShader, shader.instance.Get());
    for (const char* property : {"Shader", "Solver Shader"})
        Testing::CompiledShaderResource::Assign(wrapper, Testing::kAttributes, property, false);
    EXPECT_EQ(node.m_solver.m_shader, builtIn);
    EXPECT_EQ(node.m_currentShader, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
