#pragma once

#include <cstdint>
#include <string>

#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Text/TextStringNode.h"

namespace Halvenmark::Scenegraph {

// An animatable number with decimal places, a decimal point and digit
// grouping.
class ValueTextStringNode : public TextStringNode
{
public:
    static constexpr int32_t kMaxDecimalPlaces = 32;

    ValueTextStringNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    const std::wstring& GetText() override;

    // The fraction is rounded on its own and does not carry into the whole
    // part, so 12.999 at two places shows 12.00.
    static std::string Format(float value, int32_t decimalPlaces, const std::string& decimalPoint,
                              const std::string& digitSeparator);

    Envelope m_valueEnvelope{"Value", 0.0f};
    std::string m_digitSeparator;
    std::string m_decimalPoint = ".";
    int32_t m_decimalPlaces = 4;
    std::wstring m_text;
};

} // namespace Halvenmark::Scenegraph
