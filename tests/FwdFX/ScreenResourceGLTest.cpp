/*
 * Writes project XML as strings, loads it into the fixture's document and checks the screens and
 * pixels that come out. Both tests get their screen from ImportScreen, which empties the resource
 * manager before loading one Resource element. The drawing test then reads a layer that refers to
 * the screen by kScreenId alone, renders its root and reads the screen's texture back. The screen
 * has to be imported before the layer is read and drawn.
 */
#include "FwdFX/Resources/FwdScreenResource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "TestSupport/ProjectGLTest.h"

// Screens on the software device: the render target an import makes, and
// the root of a 3D layer drawing its frame into the screen it names.

namespace Halvenmark::FwdFX {
namespace {

constexpr uint32_t kFrameSize = 16;
// Written both into the Resource element and into the layer's "Offscreen Render Target" value; the
// two must agree for the root to find the screen.
constexpr int32_t kScreenId = 2;

class ScreenResourceGLTest : public Testing::ProjectDrawingGLTest<kFrameSize>
{
protected:
    // Reads a screen element of that size under kScreenId.
    FwdScreenResource* ImportScreen(const std::string& width, const std::string& height)
    {
        // Values go into the XML as given, without escaping, so "-3" and "7.9" reach the loader as
        // text. A value holding a quote or an angle bracket would break the element.
        const auto option = [](const char* name, const std::string& value) {
            return std::string("<PRP name=\"") + name + "\" propertyType=\"0\" numChannels=\"1\" value=\"" + value +
                   "\" locked=\"0\" groupVisible=\"0\"></PRP>";
        };
        const std::string block = "<ResourceManager numResources=\"1\"><Resource id=\"" + std::to_string(kScreenId) +
                                  "\" classId=\"11FB4342-EA58-4698-9B34-433E5C926959\"><PropertyManager>"
                                  "<GRP name=\"\" expand=\"1\">" +
                                  option("Width", width) + option("Height", height) +
                                  "</GRP></PropertyManager></Resource></ResourceManager>";
        // Each call reuses the same id, so the previous screen is cleared first and FindResource
        // can only return the new one. The pointer returned carries no reference; use it only
        // until the next import.
        FXBase::ResourceManager& manager = *m_document->GetResourceManager();
        manager.Clear();
        FXBase::LoadContext context;
        if (!context.LoadText(block) || !manager.Load(&context))
            return nullptr;
        return FXBase::ResourceCast<FwdScreenResource>(manager.FindResource(kScreenId));
    }
};

TEST_F(ScreenResourceGLTest, AnImportMakesATargetOfTheClampedSize)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* width;
        const char* height;
        uint32_t targetWidth;
        uint32_t targetHeight;
        const char* name;
    };
    // The expected range is 4 to 8192: 0 rises to 4 and 20000 falls to 8192. A negative size ends
    // at the upper limit, not the lower, just as -3 taken as unsigned (4294967293) would.
    // Fractions are cut, not rounded, so 7.9 gives 7.
    const Case cases[] = {
        {"0", "20000", 4, 8192, "Screen: Width 4, Height 8192"},
        {"1920", "1080", 1920, 1080, "Screen: Width 1920, Height 1080"},
        {"-3", "7.9", 8192, 7, "Screen: Width 8192, Height 7"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FwdScreenResource* screen = ImportScreen(c.width, c.height);
        ASSERT_NE(screen, nullptr);
        // The name must show the clamped size, not the text that was loaded.
        EXPECT_EQ(screen->GetName(), c.name);
        ASSERT_NE(screen->GetRenderTarget(), nullptr);
        ASSERT_NE(screen->GetTexture(), nullptr);
        EXPECT_EQ(screen->GetRenderTarget()->m_desc.width, c.targetWidth);
        EXPECT_EQ(screen->GetRenderTarget()->m_desc.height, c.targetHeight);
        EXPECT_EQ(screen->GetRenderTarget()->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
        // The lookup from a resource must lead to the same target object, not to an equal one.
        EXPECT_EQ(RenderTargetOf(screen), screen->GetRenderTarget());
    }
}

// A 3D layer whose root clears to the colour and renders into the screen.
std::string LayerIntoScreen(const char* colour)
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    const auto prp = [](const char* name, const char* type, const char* channels, const std::string& value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"" + type + "\" numChannels=\"" + channels +
               "\" value=\"" + value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // The root has no child nodes, so its clear is the one thing in this layer that colours the
    // screen. The target is named by resource id, written as text.
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
           prp("Background Colour", "1", "4", colour) + prp("Clear Screen Enabled", "0", "1", "1") +
           prp("Offscreen Render Target", "2", "1", std::to_string(kScreenId)) +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

TEST_F(ScreenResourceGLTest, TheLayerRootRendersIntoTheChosenScreen)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdScreenResource* screen = ImportScreen("8", "6");
    ASSERT_NE(screen, nullptr);
    // Starting from transparent black means that neither the green nor the full alpha expected
    // below can be left over from earlier contents.
    screen->GetRenderTarget()->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), LayerIntoScreen("0,1,0,1"));
    ASSERT_NE(layer, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
    ASSERT_NE(root, nullptr);
    FXBase::RenderContext request;
    // Time 10 lies inside the segment from 0 to 100000 that the layer and its root both carry.
    request.SetTimes(10.0);
    request.deltaTime = 0.04;
    root->Render(request);
    root->PostRender(request);
    EXPECT_EQ(root->GetScene().m_offscreenRenderTarget, screen->GetRenderTarget());

    const std::vector<uint8_t> pixels = Read(*screen->GetTexture());
    // 8 by 6 pixels of four bytes make 192. A target of another size, such as one of kFrameSize
    // squared, would fail here before the loop.
    ASSERT_EQ(pixels.size(), size_t(8 * 6 * 4));
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        // The trace gives the pixel, not the byte: i = 20 is pixel 5.
        SCOPED_TRACE(i / 4);
        EXPECT_EQ(pixels[i + 0], 0);
        EXPECT_EQ(pixels[i + 1], 255);
        EXPECT_EQ(pixels[i + 2], 0);
        EXPECT_EQ(pixels[i + 3], 255);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
