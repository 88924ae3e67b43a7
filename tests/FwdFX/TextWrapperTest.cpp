/*
 * Checks the text wrapper, first alone and then with a real font loaded into a document. The font
 * matters because the engine node receives the string only together with a font; without one the
 * wrapper knows the text and the engine stays empty. The fixture therefore sets up the document,
 * font resource and wrapper in that order, and its tests read the engine node after edits.
 */
#include "FwdFX/Geometry/FwdTextNode.h"

#include <gtest/gtest.h>

#include <memory>

#include "Base/Ref.h"
#include "Core/Font/FontCache.h"
#include "Core/Font/FontTestSupport.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/Resources/FwdFontResource.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The "Text" wrapper: its row, the font and text reaching the engine node,
// which edits re-apply the font, and the editor's answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Sets a property from text and then reports the change to the wrapper by hand, which makes it act
// on the new value. If the name is not found, the assertion leaves this helper only, and the
// calling test carries on.
void SetText(FwdTextNode& wrapper, const char* group, const char* name, const char* text)
{
    FXBase::Property* property = wrapper.FindProperty(group, name);
    ASSERT_NE(property, nullptr) << name;
    property->SetValueText(text);
    wrapper.OnPropertyChanged(property);
}

TEST(TextWrapperTest, RowCreatesTheWrapper)
{
    // The call's result is taken as a node and adopted, so the Ref releases it at the end of the
    // test.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 9)), Core::AdoptRef);
    auto* text = dynamic_cast<FwdTextNode*>(node.Get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetName(), "Text");
    EXPECT_STREQ(text->GetNodeTypeName(), "Text");
}

TEST(TextWrapperTest, InfoTextShowsTheString)
{
    FwdTextNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    std::string info;
    // The leading blank or colon is part of the answer.
    EXPECT_EQ(wrapper.GetInfoText(info), " <empty>");
    SetText(wrapper, kAttributes, "Text String", "Hello");
    EXPECT_EQ(wrapper.GetInfoText(info), ": Hello");
    // Without a font the engine text stays empty.
    EXPECT_TRUE(wrapper.GetNode().GetText().empty());
    EXPECT_EQ(wrapper.GetWideText(), L"Hello");
}

TEST(TextWrapperTest, EditorAnswers)
{
    FwdTextNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // The corners of the box are disabled until Fit To Box is on.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryFlag12, FwdTextNode::kTextBox, "Box X0").m_kind12Flag);
    Edit(wrapper, FwdTextNode::kTextBox, "Fit To Box", 1);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, FwdTextNode::kTextBox, "Box Y1").m_kind12Flag);
    EXPECT_EQ(wrapper.GetNode().m_fitToBox, 1);

    const auto modes = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Write On Off Mode").m_options;
    // Must hold before the last mode is read by index.
    ASSERT_EQ(modes.size(), 5u);
    EXPECT_EQ(modes[4].label, "Letters (Normalised)");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Creation Plane").m_options[2].label, "XY");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Kerning Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Circular").m_widget, WrapperQueries::kWidgetSwitch);
    EXPECT_FLOAT_EQ(Ask(wrapper, FXBase::kQueryStep, kAttributes, "Extrude Amount").m_step, 1.0f);
    const auto fonts = Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Font").m_resourceClassIds;
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0], "36DD23EC-2C91-439A-98F6-D82D56FC43FD");
    const auto generators =
        Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Generator Shader").m_resourceClassIds;
    ASSERT_EQ(generators.size(), 1u);
    EXPECT_EQ(generators[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
}

class TextWrapperFontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
        m_font = Core::MakeRefAdopted(new FwdFontResource(nullptr));
        ASSERT_TRUE(m_font->Load(TestSupport::kTestFontPath));
        // The same number as the text given to the Font property below, which names its resource
        // by id.
        m_font->SetId(5);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(m_font.Get()));
        m_wrapper = Core::MakeRefAdopted(new FwdTextNode());
        ASSERT_TRUE(m_wrapper->Initialise());
        SetText(*m_wrapper, kAttributes, "Font", "5");
        SetText(*m_wrapper, kAttributes, "Text String", "Hello");
    }
    void TearDown() override
    {
        // The wrapper and the font are let go before the document that holds the font's resource
        // entry.
        m_wrapper = nullptr;
        m_font = nullptr;
        m_document.reset();
        FXBase::Document::SetCurrent(nullptr);
    }

    std::unique_ptr<FXBase::Document> m_document;
    Core::Ref<FwdFontResource> m_font;
    Core::Ref<FwdTextNode> m_wrapper;
};

TEST_F(TextWrapperFontTest, FontAndTextReachTheEngineNode)
{
    Fwd::TextNode& node = m_wrapper->GetNode();
    EXPECT_EQ(node.m_font, m_font->GetFont());
    EXPECT_EQ(node.GetText(), L"Hello");
    // Point size, kerning and size scale were not edited, so these are the defaults. The em test
    // below builds on 32 and 0.1.
    EXPECT_EQ(node.m_pointSize, 32);
    EXPECT_FLOAT_EQ(node.m_kerning, 1.0f);
    EXPECT_FLOAT_EQ(node.m_sizeScale, 0.1f);
    // Valid UTF-8: the two bytes C3 A9 form one letter.
    SetText(*m_wrapper, kAttributes, "Text String", "Caf\xC3\xA9");
    EXPECT_EQ(node.GetText(), L"Caf\u00E9");
    // A lone E9 is not valid UTF-8. It must still give the same letter, read as the character with
    // that code.
    SetText(*m_wrapper, kAttributes, "Text String", "Caf\xE9");
    EXPECT_EQ(node.GetText(), L"Caf\u00E9");
}

TEST_F(TextWrapperFontTest, WordSpacingReappliesTheFontAndExtrudeOnlyMovesItsEnvelope)
{
    // Bound: an edit of "Extrude Amount" reaches the engine through its envelope.
    Fwd::TextNode& node = m_wrapper->GetNode();
    Edit(*m_wrapper, kAttributes, "Extrude Amount", 3.0f);
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    // The envelope's current value is read after this evaluation, not straight after the edit.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_extrudeAmount.m_currentValue, 3.0f);

    // Before initialisation only the font settings act at once.
    FwdTextNode fresh;
    SetText(fresh, kAttributes, "Font", "5");
    SetText(fresh, kAttributes, "Text String", "Hello");
    Fwd::TextNode& engine = fresh.GetNode();
    // A marker that differs from the property's "Hello". As long as it survives, the font has not
    // been applied again, since that would bring the property's text back.
    engine.SetText(L"set by a script");
    Edit(fresh, kAttributes, "Extrude Amount", 3.0f);
    EXPECT_EQ(engine.GetText(), L"set by a script");
    // Word Spacing counts as a font setting: it reaches the engine at once, and re-applying the
    // font replaces the marker with "Hello".
    Edit(fresh, kAttributes, "Word Spacing", 2.0f);
    EXPECT_FLOAT_EQ(engine.m_wordSpacing, 2.0f);
    EXPECT_EQ(engine.GetText(), L"Hello");
}

TEST_F(TextWrapperFontTest, AnEmIsAboutPointSizeTimesSizeScale)
{
    Fwd::TextNode& node = m_wrapper->GetNode();
    // A capital and a letter that reaches below the baseline.
    SetText(*m_wrapper, kAttributes, "Text String", "Mg");
    Scenegraph::TextLayout layout;
    ASSERT_TRUE(node.LayoutText(layout, nullptr));
    // One em at 32 points is 32 * 64 = 2048 layout units, and 2048 * 0.1 / 64 gives 3.2. The
    // limits below are therefore 2.24 and 3.84.
    const float height = (layout.m_rectMax.y - layout.m_rectMin.y) * node.m_sizeScale / 64.0f;
    // Ascender to descender of a Latin face spans most of an em: 3.2 units.
    EXPECT_GT(height, 0.7f * 3.2f);
    EXPECT_LT(height, 1.2f * 3.2f);
}

} // namespace
} // namespace Halvenmark::FwdFX
