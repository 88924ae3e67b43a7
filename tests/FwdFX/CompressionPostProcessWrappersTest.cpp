/*
 * Checks that the DXT and QRT compression wrappers turn document properties into state on an
 * engine post-process node. Edits go in through the wrapper, UpdateEngineNode settles which node
 * is written and resets its shader, and UpdateEnvelopes then brings the edited Active value into
 * that node's envelope. The first two tests run the same checks over fresh wrappers from Cases(),
 * while the last starts from a registry index and checks which concrete wrapper and engine node
 * come out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"
#include "Fwd/PostProcess/ImageCompression/QRTCompressionPostProcess.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdCompressionPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Both wrappers behave alike: each case is one of them, made fresh.
struct WrapperCase
{
    const char* typeName;
    const char* classId;
    std::function<Core::Ref<FwdBaseModifier>()> make;
};

// Holds lambdas in place of ready objects: a wrapper is built when make() is called, so a changed
// shader or Active value cannot leak from one test into the next. The adopted Ref is converted to
// the base type so that both cases fit one signature.
std::vector<WrapperCase> Cases()
{
    return {
        {"DXT Compression", "2339B976-0DEA-4374-88EC-1A1F4366BAAE",
         [] { return Core::Ref<FwdBaseModifier>(Core::MakeRefAdopted(new FwdDXTCompressionPostProcess)); }},
        {"QRT Compression", "78E14778-EB7B-4BDF-AC3B-CFF782245294",
         [] { return Core::Ref<FwdBaseModifier>(Core::MakeRefAdopted(new FwdQRTCompressionPostProcess)); }},
    };
}

// Precondition: the wrapper has an engine node that derives from BasePostProcessNode. The returned
// reference does not keep that node alive, so the caller holds the wrapper for as long as it uses
// the result.
Fwd::BasePostProcessNode& EngineOf(FwdBaseModifier& wrapper)
{
    return *dynamic_cast<Fwd::BasePostProcessNode*>(wrapper.GetEngineNode());
}

TEST(CompressionPostProcessWrappersTest, DeclareOnlyShaderAndActive)
{
    for (const WrapperCase& c : Cases())
    {
        SCOPED_TRACE(c.typeName);
        Core::Ref<FwdBaseModifier> wrapper = c.make();
        // The whole list is compared, so an extra property, a missing one, a changed default or a
        // different order fails. An entry reads as group / name = default.
        EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
                  (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Active = 1"}));
        EXPECT_EQ(wrapper->GetNodeShape(), 7);
        EXPECT_EQ(wrapper->GetName(), c.typeName);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), c.typeName);
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  Testing::kShaderResourceClasses);
        // Active holds a number and not a resource, so the same query must leave its class list
        // empty.
        EXPECT_TRUE(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Active").m_resourceClassIds.empty());
        EXPECT_FLOAT_EQ(Ask(*wrapper, FXBase::kQueryStep, kAttributes, "Active").m_step, 0.01f);
    }
}

TEST(CompressionPostProcessWrappersTest, UpdateBindsActiveAndResetsTheShader)
{
    for (const WrapperCase& c : Cases())
    {
        SCOPED_TRACE(c.typeName);
        // Outlives the wrapper, whose properties it is bound to.
        Fwd::QRTCompressionPostProcess copy;
        Core::Ref<FwdBaseModifier> wrapper = c.make();
        ASSERT_TRUE(wrapper->Initialise());
        Fwd::BasePostProcessNode& engine = EngineOf(*wrapper);
        Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes, {{"Active", 0.05f, &engine.m_active}});

        // A shader left from an earlier choice goes when no resource is
        // chosen, so the built-in effect is taken again.
        Fwd::BaseShader* const stale = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
        // The address is made up and just marks the pointer as set. It may be compared but must
        // not be dereferenced, so this test never draws with the node.
        engine.m_shader = stale;
        wrapper->UpdateEngineNode(nullptr);
        EXPECT_EQ(engine.m_shader, nullptr);
        EXPECT_TRUE(engine.m_changed);

        // A post-process node handed in (a player's copy) is the one
        // written; the wrapper's own keeps what it had.
        copy.m_shader = stale;
        engine.m_shader = stale;
        // Both nodes start with the stale shader, so null in the copy and the unchanged value in
        // the wrapper's own node together show where the update wrote.
        wrapper->UpdateEngineNode(&copy);
        EXPECT_EQ(copy.m_shader, nullptr);
        EXPECT_EQ(engine.m_shader, stale);
        Edit(*wrapper, kAttributes, "Active", 0.5f);
        wrapper->UpdateEngineNode(&copy);
        wrapper->UpdateEnvelopes(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(copy.m_active.GetValue(), 0.5f);
        // Takes the made-up address out again before the wrapper is released at the end of this
        // pass of the loop.
        engine.m_shader = nullptr;
    }
}

TEST(CompressionPostProcessWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        int32_t index;
        const char* classId;
        const char* name;
        const char* category;
        bool qrt;
    };
    for (const Row& row : {Row{450, "2339B976-0DEA-4374-88EC-1A1F4366BAAE", "DXT Compression",
                               "Post-FX::Image Compression", false},
                           Row{451, "78E14778-EB7B-4BDF-AC3B-CFF782245294", "QRT Compression", "Test", true}})
    {
        SCOPED_TRACE(row.name);
        const NodeTypeRow* entry = GetNodeTypeRow(row.index);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->classId, row.classId);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.name);
        EXPECT_STREQ(entry->category, row.category);
        Core::Ref<FXBase::Node> node = Testing::CreateRow(row.index);
        ASSERT_NE(node, nullptr);
        // Matching names and ids do not prove which C++ class the row builds, so this flag selects
        // the concrete types to cast to: row 450 must give the DXT wrapper around a DXT engine
        // node, row 451 the QRT pair.
        if (row.qrt)
        {
            auto* wrapper = dynamic_cast<FwdQRTCompressionPostProcess*>(node.Get());
            ASSERT_NE(wrapper, nullptr);
            EXPECT_NE(dynamic_cast<Fwd::QRTCompressionPostProcess*>(wrapper->GetEngineNode()), nullptr);
        }
        else
        {
            auto* wrapper = dynamic_cast<FwdDXTCompressionPostProcess*>(node.Get());
            ASSERT_NE(wrapper, nullptr);
            EXPECT_NE(dynamic_cast<Fwd::DXTCompressionPostProcess*>(wrapper->GetEngineNode()), nullptr);
        }
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
