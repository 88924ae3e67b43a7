/*
 * Checks that BindNamedEnvelopes ties document properties to engine envelopes by name, so that an
 * envelope reads the property channel its table row names. A stub engine node supplies the
 * envelope list and a stub wrapper supplies the properties; the test hands both to the binder,
 * first with a seven-row table and then with a two-row one. Envelopes start at -1, a value none of
 * the property defaults has, so one that still reads -1 was never bound.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Effect.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::FwdFX {
namespace {

class ListedEnvelopesNode : public Scenegraph::BaseNode
{
public:
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = 0;
        for (Core::Envelope* envelope : m_listed)
            Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
        return count;
    }
    Scenegraph::Envelope m_firstSize{"Size", -1.0f};
    Scenegraph::Envelope m_red{"Red", -1.0f};
    Scenegraph::Envelope m_green{"Green", -1.0f};
    Scenegraph::Envelope m_blue{"Blue", -1.0f};
    Scenegraph::Envelope m_alpha{"Alpha", -1.0f};
    Scenegraph::Envelope m_secondSize{"Size", -1.0f};
    // The list holds addresses of this object's own members, so it describes this node and would
    // be wrong in a copy of it.
    std::vector<Core::Envelope*> m_listed{nullptr,  &m_firstSize, &m_red,       &m_green,
                                          &m_blue, &m_alpha,     &m_secondSize};
};

class BindingWrapper : public FXBase::Effect
{
public:
    BindingWrapper()
    {
        AddFloatProperty("G", "Colour", "0.1,0.2,0.3,0.4", m_colour);
        AddFloatProperty("G", "Size", "5", &m_size);
    }
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }
    float m_colour[4] = {};
    float m_size = 0.0f;
};

// Long tables go through the hash of the listed names, short ones scan the
// list: both bind the first envelope of a name, skip a missing one and the
// null entries, and give each channel of a shared property its own value.
TEST(EnvelopeBindingTableTest, LongAndShortTablesBindTheFirstEnvelopeOfEachName)
{
    // "Nope" matches no listed envelope and "Missing" matches no property of the wrapper. The last
    // row names Red again, yet Red must keep the 0.1 it got from channel 0 of Colour.
    constexpr EnvelopeBinding kLong[] = {
        {"G", "Colour", 0, "Red"},  {"G", "Colour", 1, "Green"}, {"G", "Colour", 2, "Blue"},
        {"G", "Colour", 3, "Alpha"}, {"G", "Size", 0, "Nope"},   {"G", "Size", 0, "Size"},
        {"G", "Missing", 0, "Red"},
    };
    constexpr EnvelopeBinding kShort[] = {{"G", "Colour", 3, "Alpha"}, {"G", "Size", 0, "Size"}};
    for (const bool longTable : {true, false})
    {
        SCOPED_TRACE(longTable ? "long" : "short");
        // Wrapper and engine are new in each pass; otherwise values bound by the long table would
        // still show in the short pass.
        Core::Ref<BindingWrapper> wrapper = Core::MakeRefAdopted(new BindingWrapper());
        ListedEnvelopesNode engine;
        if (longTable)
            BindNamedEnvelopes(*wrapper, engine, kLong);
        else
            BindNamedEnvelopes(*wrapper, engine, kShort);
        EXPECT_FLOAT_EQ(engine.m_firstSize.GetValue(), 5.0f);
        EXPECT_FLOAT_EQ(engine.m_secondSize.GetValue(), -1.0f);
        EXPECT_FLOAT_EQ(engine.m_alpha.GetValue(), 0.4f);
        EXPECT_FLOAT_EQ(engine.m_red.GetValue(), longTable ? 0.1f : -1.0f);
        EXPECT_FLOAT_EQ(engine.m_green.GetValue(), longTable ? 0.2f : -1.0f);
        EXPECT_FLOAT_EQ(engine.m_blue.GetValue(), longTable ? 0.3f : -1.0f);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
