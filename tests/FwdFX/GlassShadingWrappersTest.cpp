/*
 * Runs the same tests over two closely related wrappers, with a table supplying what differs
 * between them. Make builds the wrapper for a table row and gathers its engine node and three
 * envelopes, so the tests can treat both kinds alike through their common base. They check
 * declarations and queries, follow edits into the envelopes and the scene flag, and make sure that
 * an update replaces a shader pointer left from before. A last test passes in engine nodes other
 * than the wrapper's own.
 */
#include "FwdFX/GlobalIllumination/FwdGlassShadingNode.h"
#include "FwdFX/GlobalIllumination/FwdSingleSheetScatteringNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Lens/FXAANode.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::GlassShadingWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// What tells the two wrappers apart: their names, the two floats after
// "Envmap Brightness" and the engine envelopes those reach.
struct WrapperCase
{
    // Serves three purposes: it selects the class that Make builds, it is the name a new wrapper
    // must carry, and it labels failures.
    const char* typeName;
    const char* second;
    // Kept as text because declarations are compared as strings: "1.0" would not match "1".
    const char* secondDefault;
    const char* third;
    const char* thirdDefault;
};

// The names must be spelled just as the wrappers declare them, since they are used to look the
// properties up.
const WrapperCase kCases[] = {
    {"Glass Shading", "Refraction Index", "1.2", "Chromatic Aberation", "0.1"},
    {"Single Sheet Scattering", "Absorbtion", "0.7", "Photon Brightness", "1.0"},
};

// The wrapper of a case with its engine node's envelopes in property order.
struct Made
{
    // Owns the wrapper, and with it the engine node. The raw pointers below lead into that node,
    // so they are valid only while this reference is held.
    Core::Ref<FXBase::Effect> wrapper;
    Fwd::GlassLayoutNode* engine = nullptr;
    Core::Envelope* envelopes[3] = {};
};

Made Make(const WrapperCase& c)
{
    Made m;
    // The conversion to std::string makes this a comparison of characters; comparing two const
    // char pointers would compare addresses. Any other name falls through to the single sheet
    // wrapper.
    if (std::string(c.typeName) == "Glass Shading")
    {
        auto glass = Core::MakeRefAdopted(new FwdGlassShadingNode);
        Fwd::GlassShadingNode& node = glass->GetNode();
        m.engine = &node;
        m.envelopes[1] = &node.m_refractionIndex;
        m.envelopes[2] = &node.m_chromaticAberation;
        m.wrapper = glass;
    }
    else
    {
        auto sheet = Core::MakeRefAdopted(new FwdSingleSheetScatteringNode);
        Fwd::SingleSheetScatteringNode& node = sheet->GetNode();
        m.engine = &node;
        m.envelopes[1] = &node.m_absorbtion;
        m.envelopes[2] = &node.m_photonBrightness;
        m.wrapper = sheet;
    }
    // The brightness envelope is reached through the shared base type, so one line after the
    // branches serves both.
    m.envelopes[0] = &m.engine->m_envmapBrightness;
    return m;
}

TEST(GlassShadingWrapperTest, DeclaresTheAttributesAndAnswersTheirQueries)
{
    for (const WrapperCase& c : kCases)
    {
        SCOPED_TRACE(c.typeName);
        Made m = Make(c);
        FXBase::Effect& wrapper = *m.wrapper;
        EXPECT_EQ(Testing::DeclaredProperties(wrapper),
                  (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Octree Shader = 0",
                                            "Attributes / Deep Pixel Shader = 0", "Attributes / Envmap Image = 0",
                                            "Attributes / Envmap Brightness = 1.0",
                                            std::string("Attributes / ") + c.second + " = " + c.secondDefault,
                                            std::string("Attributes / ") + c.third + " = " + c.thirdDefault,
                                            "Attributes / Dynamic Scene = 1"}));
        EXPECT_EQ(wrapper.GetName(), c.typeName);
        EXPECT_EQ(wrapper.GetEngineNode(), m.engine);
        for (const char* name : {"Shader", "Octree Shader", "Deep Pixel Shader"})
            EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, name).m_resourceClassIds,
                      Testing::kShaderResourceClasses)
                << name;
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Envmap Image").m_resourceClassIds,
                  (std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"}));
        EXPECT_EQ(Testing::Options(wrapper, kAttributes, "Dynamic Scene"), "0:No|1:Yes");
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Dynamic Scene").m_widget, 3);
        // A property that holds a number, not a resource, must answer the class query with an
        // empty list.
        EXPECT_TRUE(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Envmap Brightness")
                        .m_resourceClassIds.empty());
    }
}

// The three floats reach their envelopes in order, "Dynamic Scene" the
// flag, and no "Shader" resource leaves the effect null for the job to
// restore the built-in one.
TEST(GlassShadingWrapperTest, EditsReachTheEngineNode)
{
    for (const WrapperCase& c : kCases)
    {
        SCOPED_TRACE(c.typeName);
        Made m = Make(c);
        ASSERT_TRUE(m.wrapper->Initialise());
        Testing::ExpectEditsReachEnvelopes(*m.wrapper, kAttributes,
                                           {{"Envmap Brightness", 0.5f, m.envelopes[0]},
                                            {c.second, 1.5f, m.envelopes[1]},
                                            {c.third, 0.25f, m.envelopes[2]}});
        // The flag is checked at its default of 1 first, so the 0 after the load is known to come
        // from the load.
        EXPECT_EQ(m.engine->m_dynamicScene, 1);
        Testing::Load(*m.wrapper, "Dynamic Scene", "0");
        EXPECT_EQ(m.engine->m_dynamicScene, 0);
        // A made-up non-null address marks the pointer as stale. It is only compared, never
        // followed, and the update must overwrite it with null because no shader resource is set.
        m.engine->m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
        // Passing null makes the wrapper update its own engine node, as the checks on m.engine
        // show.
        m.wrapper->UpdateEngineNode(nullptr);
        EXPECT_EQ(m.engine->m_shader, nullptr);
        EXPECT_EQ(m.engine->GetEnvironmentImage(), nullptr);
    }
}

// A copy of the engine node handed in is the one updated; another kind of
// post-process node takes only the effect.
TEST(GlassShadingWrapperTest, UpdatesTheEngineNodeItIsGiven)
{
    Core::Ref<FwdGlassShadingNode> wrapper = Core::MakeRefAdopted(new FwdGlassShadingNode);
    ASSERT_TRUE(wrapper->Initialise());
    // Both values differ from the defaults, 1.2 and 1, so a copy that was never written to would
    // fail the checks.
    Testing::Load(*wrapper, "Refraction Index", "1.5");
    Testing::Load(*wrapper, "Dynamic Scene", "0");
    Fwd::GlassShadingNode copy;
    wrapper->UpdateEngineNode(&copy);
    // The flag is written by the update itself, but the refraction index is read after this
    // evaluation, which must reach the copy that was just handed in.
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(copy.m_refractionIndex.GetValue(), 1.5f);
    EXPECT_EQ(copy.m_dynamicScene, 0);
    // FXAANode has none of the glass settings, so the one thing to observe is its shader pointer,
    // preset to a non-null marker and expected to become null.
    Fwd::FXAANode other;
    other.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_shader, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX::GlassShadingWrapperTests
