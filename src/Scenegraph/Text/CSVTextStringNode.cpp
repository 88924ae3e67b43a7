/*
 * Looks up one table cell on every GetText call and returns a reference to m_text, which the next
 * call overwrites.
 */
#include "Scenegraph/Text/CSVTextStringNode.h"

#include "Core/System/CSVTable.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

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
    // Without a table the text is emptied, not kept from an earlier one.
    if (!m_csvData)
    {
        m_text.clear();
        return m_text;
    }
    // The read index is the cell number in ByIndex mode and the column in any other mode, where
    // m_rowIndex gives the row.
    const int32_t index = RoundedIndex(m_readIndex.m_currentValue);
    if (m_selectionMode == ByIndex)
        WidenBytes(m_csvData->GetCell(index), m_text);
    else
        WidenBytes(m_csvData->GetCellAt(index, RoundedIndex(m_rowIndex.m_currentValue)), m_text);
    return m_text;
}

} // namespace Halvenmark::Scenegraph
