/*
 * Exercises the services object that a render device owns and the objects it shares by key. Users
 * hold shared objects through counted references: the first request runs the maker, later ones get
 * the same object, and the last release drops the table entry. The device comes from the test
 * base, and each test skips before touching it when there is none.
 */
#include <gtest/gtest.h>

#include <utility>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {
namespace {

class RenderServicesGLTest : public D3D11::Test::D3D11GLTest
{
};

// A counted object standing in for a shared effect.
struct Counted : Core::RefCounter
{
    // Counting constructions shows whether a request ran the maker or was answered from the table.
    explicit Counted(int& made) { ++made; }
};

TEST_F(RenderServicesGLTest, TheDeviceOwnsOneAndContextsMadeByHandFindIt)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = RenderServices::Of(m_renderDevice.get());
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(RenderServices::Of(m_renderDevice.get()), services);
    EXPECT_EQ(RenderServices::Of(nullptr), nullptr);
    EXPECT_EQ(services->Cache(), m_renderDevice->m_renderTargetCache.Get());
    EXPECT_EQ(&services->TargetStack(), &m_renderDevice->m_renderTargetStack);

    // The context is given no device, yet finds the services that the device owns. Once m_services
    // is set, that pointer wins over the lookup.
    RenderContext context;
    EXPECT_EQ(context.Services(), services);
    RenderServices other(*m_renderDevice);
    context.m_services = &other;
    EXPECT_EQ(context.Services(), &other);
}

TEST_F(RenderServicesGLTest, TheFirstUserMakesTheLastForgets)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices& services = *RenderServices::Of(m_renderDevice.get());
    int made = 0;
    auto make = [&] { return new Counted(made); };
    SharedRef<Counted> first = services.Shared<Counted>("Counted", make);
    SharedRef<Counted> second = services.Shared<Counted>("Counted", make);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first.Get(), second.Get());
    // Another key is another object.
    SharedRef<Counted> apart = services.Shared<Counted>("Apart", make);
    EXPECT_EQ(made, 2);
    EXPECT_NE(apart.Get(), first.Get());

    // Moving hands the reference over without adding one, so "Counted" is now held by moved and
    // second.
    SharedRef<Counted> moved = std::move(first);
    EXPECT_EQ(first.Get(), nullptr);
    moved.Reset();
    EXPECT_EQ(services.SharedTable().GetCount(), 2u); // the second still holds it
    second.Reset();
    apart.Reset();
    EXPECT_EQ(services.SharedTable().GetCount(), 0u);
    // The entry went with its last user, so the maker runs a third time.
    SharedRef<Counted> again = services.Shared<Counted>("Counted", make);
    EXPECT_EQ(made, 3);

    // A maker that fails shares nothing.
    EXPECT_EQ(services.Shared<Counted>("Failed", [] { return static_cast<Counted*>(nullptr); }).Get(), nullptr);
    // The one entry left is "Counted", held by again; the null result left none under "Failed".
    EXPECT_EQ(services.SharedTable().GetCount(), 1u);

    // A user that lets go after the services are gone is safe.
    auto* alone = new RenderServices(*m_renderDevice);
    SharedRef<Counted> late = alone->Shared<Counted>("Counted", make);
    delete alone;
    late.Reset();
}

TEST_F(RenderServicesGLTest, OneWhiteTexelAndSharedEffects)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices& services = *RenderServices::Of(m_renderDevice.get());
    SharedRef<D3D11::Texture> white = services.WhiteTexture();
    ASSERT_TRUE(white);
    EXPECT_EQ(white->m_desc.width, 1u);
    // The temporary reference dies with this statement, but white keeps the texture alive, so
    // comparing the pointers is meaningful.
    EXPECT_EQ(services.WhiteTexture().Get(), white.Get());

    const char* text = "[numthreads(1, 1, 1)] void CS() {}\n"
                       "technique11 T { pass P { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
    // The key finds the shared effect, and T is the technique declared in the text.
    SharedRef<BaseShader> effect = services.SharedEffect("Test/effect", "TestEffect", text);
    ASSERT_TRUE(effect);
    EXPECT_NE(effect->GetTechniqueByName("T"), nullptr);
    EXPECT_EQ(services.SharedEffect("Test/effect", "TestEffect", text).Get(), effect.Get());
}

} // namespace
} // namespace Halvenmark::Fwd
