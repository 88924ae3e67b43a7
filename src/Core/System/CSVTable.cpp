#include "Core/System/CSVTable.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"

namespace Halvenmark::Core {

bool CSVTable::Load(const std::string& path, char separator)
{
    Clear();
    FileStream stream;
    if (!stream.Open(path, true, false))
        return false;
    const uint64_t size = stream.GetSize();
    if (size > kMaxFileSize)
    {
        HM_ERROR() << "CSVTable.Load: file too large: " << path;
        return false;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[size == 0 ? 1 : size]);
    if (!text)
    {
        HM_ERROR() << "CSVTable.Load: out of memory: " << path;
        return false;
    }
    if (stream.Read(text.get(), size) != size)
    {
        HM_ERROR() << "CSVTable.Load: unable to read " << path;
        return false;
    }
    stream.Close();
    m_text = std::move(text);
    m_size = size;
    Split(separator);
    return true;
}

void CSVTable::LoadFromMemory(const char* data, uint64_t size, char separator)
{
    Clear();
    m_text.reset(new char[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy(m_text.get(), data, size);
    m_size = size;
    Split(separator);
}

// One pass: a double quote toggles quoting and stays in the cell; outside
// quotes the separator and line ends close the cell, and line ends start a
// new row only when cells were stored since the last one, so CR LF pairs,
// blank lines and lines of empty cells add no rows.
void CSVTable::Split(char separator)
{
    // Cell lengths and indices are 32-bit; the file size limit keeps them so.
    static_assert(kMaxFileSize < 0x7fffffffull);

    m_rowStarts.Add(0);
    const char* text = m_text.get();
    const char* cellStart = text;
    bool quoted = false;
    for (uint64_t i = 0; i < m_size; ++i)
    {
        const char c = text[i];
        if (c == '"')
        {
            quoted = !quoted;
            continue;
        }
        if (quoted || (c != separator && c != '\n' && c != '\r'))
            continue;

        const int32_t length = static_cast<int32_t>(text + i - cellStart);
        if (length > 0)
            m_cells.Add({cellStart, length});
        cellStart = text + i + 1;
        if ((c == '\n' || c == '\r') && m_cells.GetCount() > m_rowStarts[m_rowStarts.GetCount() - 1])
            m_rowStarts.Add(m_cells.GetCount());
    }
    const int32_t length = static_cast<int32_t>(text + m_size - cellStart);
    if (length > 0)
        m_cells.Add({cellStart, length});
}

int32_t CSVTable::CellIndex(int32_t column, int32_t row) const
{
    if (row < 0 || row >= m_rowStarts.GetCount() || column < 0)
        return -1;
    const int64_t index = static_cast<int64_t>(m_rowStarts[row]) + column;
    return index < m_cells.GetCount() ? static_cast<int32_t>(index) : -1;
}

int32_t CSVTable::GetNumRows() const
{
    const int32_t starts = m_rowStarts.GetCount();
    // A last row start with no cells after it marks the end of the final line.
    if (starts > 0 && m_rowStarts[starts - 1] >= m_cells.GetCount())
        return starts - 1;
    return starts;
}

const std::string& CSVTable::GetString(int32_t index)
{
    m_scratch.clear();
    if (index >= 0 && index < m_cells.GetCount())
        m_scratch.assign(m_cells[index].start, static_cast<size_t>(m_cells[index].length));
    return m_scratch;
}

const std::string& CSVTable::GetString(int32_t column, int32_t row)
{
    return GetString(CellIndex(column, row));
}

float CSVTable::GetFloat(int32_t index)
{
    if (index < 0 || index >= m_cells.GetCount())
        return 0.0f;
    return static_cast<float>(std::strtod(GetString(index).c_str(), nullptr));
}

float CSVTable::GetFloat(int32_t column, int32_t row)
{
    return GetFloat(CellIndex(column, row));
}

void CSVTable::Clear()
{
    m_text.reset();
    m_size = 0;
    m_cells.Free();
    m_rowStarts.Free();
    m_scratch.clear();
    m_scratch.shrink_to_fit();
}

} // namespace Halvenmark::Core
