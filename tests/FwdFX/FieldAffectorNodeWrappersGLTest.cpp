#include "FwdFX/Fields/FwdFieldAffectorNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ImageResource.h"
#include "Fwd/Fields/FieldOutputTestSupport.h"
#include "Fwd/Render/RenderManager.h"
#include "TestSupport/ProjectGLTest.h"

// An image affector wrapper below a field root on the software device: the
// blend mode, amount and picture it was given move the velocity field the
// root's own step leaves behind, read back from the grid.

namespace Halvenmark::FwdFX {
namespace {

using Fwd::FieldTesting::Cell;
using Fwd::FieldTesting::Cells;
using Testing::Edit;
using Testing::kAttributes;

constexpr uint32_t kGrid = 16;

class FieldAffectorWrapperGLTest : public Testing::ProjectOnDevice<Fwd::FieldTesting::FieldOutputGLTest>
{
protected:
    void SetUp() override
    {
        ProjectOnDevice::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<Fwd::RenderManager>();
        m_manager->ResetFrame();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_timeStep = 0.25f;
        m_root->m_gridWidth = int32_t(kGrid);
        m_root->m_gridHeight = int32_t(kGrid);
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_ctx.m_renderManager = nullptr;
        m_pictures.clear();
        m_textures.clear();
        m_manager.reset();
        ProjectOnDevice::TearDown();
    }

    // A flat 2 x 2 picture of that colour, as an image resource.
    int32_t Picture(const Cell& colour)
    {
        std::vector<float> values;
        for (int i = 0; i < 4; ++i)
            values.insert(values.end(), {colour.r, colour.g, colour.b, colour.a});
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(2, 2, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, values.data(), 32));
        Core::Ref<FXBase::Image> picture = FXBase::Image::CreateFromTexture("picture", texture.Get());
        EXPECT_TRUE(picture);
        m_textures.push_back(texture);
        m_pictures.push_back(picture);
        return picture ? picture->GetId() : 0;
    }

    // The velocity field after a step that started from a uniform velocity.
    Cells AffectUniform(float vx, float vy)
    {
        m_root->m_resetPending = 1;
        m_root->UpdateField(m_ctx, m_manager.get());
        Upload(m_root->m_velocityTarget2D.Get(), Uniform(vx, vy));
        m_root->UpdateField(m_ctx, m_manager.get());
        return Download(m_root->m_velocityTarget2D.Get());
    }

    static Cells Uniform(float vx, float vy)
    {
        Cells cells(kGrid, kGrid, 1);
        cells.Fill([&](uint32_t, uint32_t, uint32_t) { return Cell{vx, vy, 0, 0}; });
        return cells;
    }

    std::unique_ptr<Fwd::RenderManager> m_manager;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
    std::vector<Core::Ref<FXBase::Image>> m_pictures;
};

// A new wrapper adds its picture, weighted by the picture's alpha and the
// amount (additive is its default); switched to "Linear" it blends the
// velocity towards the picture by the amount; with the picture cleared the
// affector reads zeros, so the additive mode leaves the velocity alone.
TEST_F(FieldAffectorWrapperGLTest, TheImageAffectorsSettingsMoveTheVelocityField)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdFieldImageAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::FieldImageAffectorNode& affector = wrapper.GetNode();
    // Outside a layer the wrapper has no time segment to give its engine
    // node; the root's window stands in.
    affector.SetStartTime(0);
    Below(affector);
    affector.CalculateLocalTransform(m_root.get());
    auto* image = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, "Colour Image"));
    ASSERT_NE(image, nullptr);

    struct Case
    {
        const char* what;
        float blendMode;
        float amount;
        bool picture;
        Cell colour;
        float wantX, wantY;
    };
    const Case cases[] = {
        {"added at the defaults", 2, 1.0f, true, {0.4f, 0.2f, 0.0f, 0.5f}, 0.7f, -0.15f},
        {"added at half the amount", 2, 0.5f, true, {0.4f, 0.2f, 0.0f, 0.5f}, 0.6f, -0.2f},
        {"blended towards the picture", 1, 0.5f, true, {-0.5f, 0.25f, 0.0f, 1.0f}, 0.0f, 0.0f},
        {"nothing added without a picture", 2, 1.0f, false, {}, 0.5f, -0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Edit(wrapper, kAttributes, "Blend Mode", c.blendMode);
        Edit(wrapper, kAttributes, "Amount", c.amount);
        image->SetResourceId(c.picture ? Picture(c.colour) : 0);
        wrapper.OnPropertyChanged(image);
        // The scene's update evaluates the bound envelopes at the frame's
        // time; the amount is constant here.
        affector.m_amount.Update(0.0f);
        ASSERT_EQ(affector.m_fallbackTexture != nullptr, c.picture);
        ExpectCellsNear(AffectUniform(0.5f, -0.25f), Uniform(c.wantX, c.wantY), 0.003f, c.what);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
