#include "FwdFX/Gameplay/FwdGameplayRendererNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The document sides of the gameplay renderer and the gameplay light baker:
// what they declare and answer, and the values they write into their engine
// nodes.
namespace Halvenmark::FwdFX {
namespace {

constexpr const char* kRendererClassId = "8C8CB7FE-0EAD-40bf-A62C-915854A344E0";

TEST(GameplayRendererWrapperTest, DeclaresItsSwitchAndWritesItEveryUpdate)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kRendererClassId);
    ASSERT_NE(dynamic_cast<FwdGameplayRendererNode*>(row.Get()), nullptr);
    FwdGameplayRendererNode& node = *static_cast<FwdGameplayRendererNode*>(row.Get());
    EXPECT_EQ(Testing::Declared(node, Testing::kAttributes), (std::vector<std::string>{"Debug Rendering = 1"}));
    EXPECT_EQ(Testing::Ask(node, FXBase::kQueryWidget, Testing::kAttributes, "Debug Rendering").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_STREQ(node.GetNodeTypeName(), "Gameplay Renderer");
    EXPECT_TRUE(node.GetEngineNode()->IsAKindOf(317));

    const struct
    {
        float value;
        uint8_t written;
    } cases[] = {{0.0f, 0}, {1.0f, 1}, {5.0f, 1}, {0.0f, 0}};
    for (const auto& c : cases)
    {
        Testing::Edit(node, Testing::kAttributes, "Debug Rendering", c.value);
        node.Update(FXBase::UpdateContext{});
        EXPECT_EQ(node.GetNode().m_debugRendering, c.written) << c.value;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
