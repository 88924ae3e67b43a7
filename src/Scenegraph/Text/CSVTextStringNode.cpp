#include "Scenegraph/Text/CSVTextStringNode.h"

#include "Core/System/CSVTable.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

namespace {

// Envelope values into whole numbers as the sources round them: +0.5, then
// truncation, 0 when not positive.
int32_t RoundedIndex(float value)
{
    const int32_t index = TruncateToInt(static_cast<double>(value) + 0.5);
    return index > 0 ? index : 0;
}

} // namespace

CSVTextStringNode::CSVTextStringNode()
{
    m_readIndex.m_input.m_flag = 1;
    m_rowIndex.m_input.m_flag = 1;
}

int32_t CSVTextStringNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_readIndex);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_rowIndex);
    return count;
}

const std::wstring& CSVTextStringNode::GetText()
{
    if (!m_csvData)
    {
        m_text.clear();
        return m_text;
    }
    const int32_t index = RoundedIndex(m_readIndex.m_currentValue);
    if (m_selectionMode == ByIndex)
        WidenBytes(m_csvData->GetCell(index), m_text);
    else
        WidenBytes(m_csvData->GetCellAt(index, RoundedIndex(m_rowIndex.m_currentValue)), m_text);
    return m_text;
}

} // namespace Halvenmark::Scenegraph
