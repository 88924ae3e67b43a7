/*
 * Opens a text file under a size limit and cuts its text into lines as views, not copies, so the
 * LookupTextFile behind GetText must outlive the cursor and the lines taken from it.
 */
#include "Resource/LookupTextFile.h"

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

bool LookupTextFile::Open(const std::string& path, uint64_t maxBytes)
{
    if (!m_file.Open(path))
        return false;
    const uint64_t size = m_file.GetSize();
    if (size > maxBytes)
    {
        HM_WARNING() << "LookupTextFile: " << path << " holds " << size << " bytes, more than the " << maxBytes
                     << " a table is read from";
        return false;
    }
    return m_file.ReadRemaining(m_storage, m_bytes, maxBytes);
}

std::string_view LineCursor::Next()
{
    const size_t begin = m_position;
    const size_t size = m_text.size();
    size_t end = begin;
    while (end < size)
    {
        const char c = m_text[end];
        if (c == '\n' || c == '\r' || c == '\0')
            break;
        ++end;
    }
    m_position = end;
    if (end < size)
    {
        // Steps over the terminator: in "a\r\nb" the first line is "a" and the position goes to 3,
        // so the pair ends one line, not two.
        ++m_position;
        if (m_text[end] == '\r' && m_position < size && m_text[m_position] == '\n')
            ++m_position;
    }
    return m_text.substr(begin, end - begin);
}

} // namespace Halvenmark::HalvenmarkResource
