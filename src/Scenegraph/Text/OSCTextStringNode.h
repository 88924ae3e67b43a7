#pragma once

#include <cstdint>
#include <string>

#include "Scenegraph/Text/TextStringNode.h"

namespace Halvenmark::Scenegraph {

// The last string received on an OSC address; keeps it until another one
// arrives.
class OSCTextStringNode : public TextStringNode
{
public:
    const std::wstring& GetText() override;
    // Stores the address and, when the application's OSC handler exists,
    // registers it there.
    void SetAddress(const char* address);

    std::string m_oscAddress;
    std::wstring m_text;
};

} // namespace Halvenmark::Scenegraph
