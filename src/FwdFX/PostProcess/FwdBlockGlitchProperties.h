/*
 * Declares seven float properties on a wrapper and ties each to an engine envelope. Both loops
 * walk one name table, so a property and its envelope meet by index; Declare has to come before
 * Bind, which refers to the properties by the names Declare gave them.
 */
#pragma once

#include "FXBase/Document/Effect.h"
#include "Fwd/PostProcess/Glitch/BlockGlitchPostProcess.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// The seven animatable amounts both block glitches declare in "Attributes"
// and bind to their engine's envelopes; only the block size's default
// differs between them.
class BlockGlitchProperties
{
public:
    static constexpr int kCount = 7;

    void Declare(FXBase::Effect& wrapper, const char* blockSizeDefault)
    {
        // Slot 0 comes from the caller and the rest are fixed, in the order of kNames: slot 5,
        // "15", is the default of "Glitch Rate".
        const char* const defaults[kCount] = {blockSizeDefault, "0.1", "0.5", "0.5", "0.5", "15", "0.3"};
        for (int i = 0; i < kCount; ++i)
            wrapper.AddFloatProperty(WrapperQueries::kAttributes, kNames[i], defaults[i], &m_values[i]);
    }
    void Bind(FXBase::Effect& wrapper, Fwd::BlockGlitchPostProcess& engine) const
    {
        // This order must follow kNames as well. Swapping two entries still compiles but lets one
        // property drive another's envelope.
        Core::Envelope* const envelopes[kCount] = {&engine.m_blockSize,      &engine.m_breakupAmount,
                                                   &engine.m_breakupFrameAmount, &engine.m_breakupSize,
                                                   &engine.m_displaceAmount, &engine.m_glitchRate,
                                                   &engine.m_glitchDuration};
        for (int i = 0; i < kCount; ++i)
            wrapper.BindPropertyEnvelope(WrapperQueries::kAttributes, kNames[i], 0, envelopes[i]);
    }

private:
    static constexpr const char* kNames[kCount] = {"Block Size",      "Breakup Amount", "Breakup Frame Amount",
                                                   "Breakup Size",    "Displace Amount", "Glitch Rate",
                                                   "Glitch Duration"};
    float m_values[kCount] = {};
};

} // namespace Halvenmark::FwdFX
