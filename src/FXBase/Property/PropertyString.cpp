/*
 * Keeps a text value and copies it to the target string at each writing update, unless the target
 * is m_value itself.
 */
#include "FXBase/Property/PropertyString.h"

namespace Halvenmark::FXBase {

bool PropertyString::Create(const std::string& name, const std::string& defaultText, std::string* target)
{
    SetName(name);
    SetDefaultText(defaultText);
    m_value = defaultText;
    m_target = target;
    return true;
}

void PropertyString::Update(float /*time*/, bool write)
{
    if (write && m_target && m_target != &m_value)
        *m_target = m_value;
}

void PropertyString::SetValueString(const std::string& text)
{
    std::string value;
    value.reserve(text.size());
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i)
    {
        value.push_back(text[i]);
        // Skipping one character joins pairs, not whole runs: CR CR CR LF becomes CR CR LF.
        if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\r')
            ++i;
    }
    m_value.swap(value);
}

} // namespace Halvenmark::FXBase
