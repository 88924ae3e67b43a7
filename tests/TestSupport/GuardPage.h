#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace Halvenmark::TestSupport {

// A copy of a text whose terminating zero is the last readable byte: the
// page after it is mapped without access, so a reader that goes past the
// zero ends the process. Get() is null when the text does not fit a page or
// the pages cannot be had.
class TextBeforeGuardPage
{
public:
    explicit TextBeforeGuardPage(const std::string& text)
    {
        m_page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* block = ::mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return;
        m_block = static_cast<char*>(block);
        if (::mprotect(m_block + m_page, m_page, PROT_NONE) != 0 || text.size() + 1 > m_page)
            return;
        m_text = m_block + m_page - (text.size() + 1);
        std::memcpy(m_text, text.c_str(), text.size() + 1);
    }
    ~TextBeforeGuardPage()
    {
        if (m_block)
            ::munmap(m_block, 2 * m_page);
    }
    TextBeforeGuardPage(const TextBeforeGuardPage&) = delete;
    TextBeforeGuardPage& operator=(const TextBeforeGuardPage&) = delete;

    const char* Get() const { return m_text; }

private:
    size_t m_page = 0;
    char* m_block = nullptr;
    char* m_text = nullptr;
};

} // namespace Halvenmark::TestSupport
