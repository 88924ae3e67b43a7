/*
 * Sends an image node through single frames and reads from the queued element which texture and
 * shader the draw would use. The fixture owns a manager, an image plane and one replacement
 * modifier for each resource type. The tests link a modifier to a slot by name, run Frame, and
 * compare pointers rather than pixels. The element is fetched again after each Frame, and whatever
 * must be compared across frames is copied out first.
 */
#include "Fwd/Geometry/ImagePlaneNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Shader.h"
#include "Scenegraph/Modifiers/ResourceModifierNodes.h"
#include "Scenegraph/TestNodes.h"

// Replacement nodes linked to the resource slots of the image nodes, as
// the document links them (by the slot's name) and as the frame path
// renders them (reset, apply, submit): the slot shows the replacement for
// that frame only, and a modifier of the other resource type changes
// nothing.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Surface = HalvenmarkResource::SurfaceProperties;

class ResourceSlotsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // A non-null manager also marks that set-up got this far: TearDown cleans up on that
        // condition, so a skipped run has nothing to release.
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_plane = std::make_unique<ImagePlaneNode>();
        m_plane->SetEndTime(kLongTime);
        // The greys 10 and 200 only make the contents differ; the tests tell the textures apart by
        // address. m_textures holds a reference to each one until TearDown.
        m_plane->m_defaultTexture = MakeTexture(10);
        m_replaceTexture.SetEndTime(kLongTime);
        m_replaceTexture.m_exposedTexture.m_defaultTexture = MakeTexture(200);
        m_replaceShader.SetEndTime(kLongTime);
        m_otherShader = Core::MakeRefAdopted(new Shader("x", 1));
        m_replaceShader.m_shader = m_otherShader.Get();
    }
    void TearDown() override
    {
        if (m_manager)
        {
            // The order matters: unbind everything from the device context, drop the queued
            // elements, and only then release the plane, shader and textures those elements refer
            // to. The manager goes after them and the base tear-down runs last.
            m_context->ClearState();
            m_manager->ResetFrame();
            m_plane.reset();
            m_otherShader = nullptr;
            m_textures.clear();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::Texture* MakeTexture(uint8_t grey)
    {
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        // 4 x 4 texels of four channels make 64 bytes, and 4 * 4 = 16 is the row pitch passed to
        // Create. Alpha gets the grey value as well.
        const std::vector<uint8_t> texels(4 * 4 * 4, grey);
        EXPECT_TRUE(m_textures.back()->Create(4, 4, 1, Format::R8G8B8A8_Unorm, false, texels.data(), 16));
        return m_textures.back().Get();
    }

    // One frame of the plane through the render visit.
    const EffectRenderElement* Frame(Scenegraph::BaseNode& node)
    {
        // Without the reset, the element of an earlier call would still be counted and a second
        // Frame would find two.
        m_manager->ResetFrame();
        node.RenderSelf(nullptr, m_ctx, m_manager.get());
        // Exactly one element is accepted, so a node that draws twice gives null just like one
        // that draws nothing. Callers assert on null before they read the element.
        if (m_manager->m_effectElements.GetCount() != 1)
            return nullptr;
        return static_cast<const EffectRenderElement*>(m_manager->m_effectElements[0]);
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::unique_ptr<ImagePlaneNode> m_plane;
    Scenegraph::TextureResourceModifierNode m_replaceTexture;
    Scenegraph::ShaderResourceModifierNode m_replaceShader;
    Core::Ref<Shader> m_otherShader;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

TEST_F(ResourceSlotsGLTest, SlotsAreInputsNamedAfterTheirResources)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The array starts as nulls and null entries become empty names, so a slot left unfilled is
    // not dereferenced.
    Core::NodeInput* inputs[64] = {};
    const int32_t count = m_plane->GetInputs(inputs, 64);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(inputs[i] ? inputs[i]->GetName() : "");
    EXPECT_NE(std::find(names.begin(), names.end(), "Image"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Shader"), names.end());
    // Only resource modifiers are taken.
    EXPECT_TRUE(m_plane->m_exposedImage.GetModifierInput().AllowsNodeType(m_replaceTexture.GetNodeTypeId()));
    // The plane's own type is the counterexample: a valid node type that is no resource modifier.
    EXPECT_FALSE(m_plane->m_exposedImage.GetModifierInput().AllowsNodeType(m_plane->GetNodeTypeId()));
}

TEST_F(ResourceSlotsGLTest, ReplacementTextureShowsForTheFrameItIsLinked)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* own = m_plane->m_defaultTexture;
    D3D11::Texture* replacement = m_replaceTexture.m_exposedTexture.m_defaultTexture;
    m_plane->ConnectInputByName(&m_replaceTexture, "Image");
    const EffectRenderElement* element = Frame(*m_plane);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_state.m_surface.ColourTexture(), replacement);
    // Switched off: the plane's own image again.
    m_replaceTexture.m_enabled = 0;
    element = Frame(*m_plane);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_state.m_surface.ColourTexture(), own);
    // Unlinked after a frame that applied it: the slot is back at its default.
    m_replaceTexture.m_enabled = 1;
    // This frame puts the replacement back into the slot, so the unlinking below starts from an
    // applied replacement and not from one that was already switched off.
    ASSERT_NE(Frame(*m_plane), nullptr);
    m_plane->ClearInputConnections();
    element = Frame(*m_plane);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_state.m_surface.ColourTexture(), own);
}

TEST_F(ResourceSlotsGLTest, ReplacementShaderDrawsThePlane)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const EffectRenderElement* element = Frame(*m_plane);
    ASSERT_NE(element, nullptr);
    // The plane's own shader is read from a frame drawn before any link exists; it is the
    // reference for the return after unlinking.
    Shader* own = element->m_uberShader;
    ASSERT_NE(own, nullptr);
    m_plane->ConnectInputByName(&m_replaceShader, "Shader");
    element = Frame(*m_plane);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_uberShader, m_otherShader.Get());
    m_plane->ClearInputConnections();
    element = Frame(*m_plane);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_uberShader, own);
}

TEST_F(ResourceSlotsGLTest, ModifierOfTheOtherResourceTypeChangesNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const EffectRenderElement* element = Frame(*m_plane);
    ASSERT_NE(element, nullptr);
    Shader* ownShader = element->m_uberShader;
    D3D11::Texture* ownTexture = m_plane->m_defaultTexture;
    // The links are crossed: the texture modifier drives the shader slot and the shader modifier
    // the image slot. Both slots therefore have an active modifier and must still show their own
    // resource.
    m_plane->ConnectInputByName(&m_replaceTexture, "Shader");
    m_plane->ConnectInputByName(&m_replaceShader, "Image");
    element = Frame(*m_plane);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_uberShader, ownShader);
    EXPECT_EQ(element->m_state.m_surface.ColourTexture(), ownTexture);
}

TEST_F(ResourceSlotsGLTest, Image2DTakesAReplacementImage)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Image2DNode image;
    image.SetEndTime(kLongTime);
    image.m_defaultTexture = MakeTexture(30);
    image.ConnectInputByName(&m_replaceTexture, "Image");
    const EffectRenderElement* element = Frame(image);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_state.m_surface.ColourTexture(), m_replaceTexture.m_exposedTexture.m_defaultTexture);
    // The image is a local while the modifier and the manager outlive it, so the link is cut and
    // the queued element dropped before it is destroyed.
    image.ClearInputConnections();
    m_manager->ResetFrame();
}

// Two replacement textures linked to each other's slots do not call each
// other without end.
TEST_F(ResourceSlotsGLTest, ModifiersLinkedInARingStop)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Scenegraph::TextureResourceModifierNode other;
    other.SetEndTime(kLongTime);
    other.m_exposedTexture.m_defaultTexture = MakeTexture(90);
    other.ConnectInputByName(&m_replaceTexture, "Texture");
    m_replaceTexture.ConnectInputByName(&other, "Texture");
    m_plane->ConnectInputByName(&m_replaceTexture, "Image");
    const EffectRenderElement* element = Frame(*m_plane);
    ASSERT_NE(element, nullptr);
    // Either texture of the ring would pass. The test pins that the visit ends and that some
    // replacement shows, not which of the two wins.
    EXPECT_NE(element->m_state.m_surface.ColourTexture(), m_plane->m_defaultTexture);
    // Both directions of the ring are cut, because the member modifier would otherwise keep a link
    // to a local node.
    other.ClearInputConnections();
    m_replaceTexture.ClearInputConnections();
}

} // namespace
} // namespace Halvenmark::Fwd
