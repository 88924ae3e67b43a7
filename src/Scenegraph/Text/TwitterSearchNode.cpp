/*
 * Runs a search through a shared handler and shows its results one after another. A new term
 * refills m_results; each envelope update then picks one entry by local time and puts it in
 * m_text.
 */
#include "Scenegraph/Text/TwitterSearchNode.h"

#include <algorithm>

#include "Core/Net/TwitterHandler.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Text/RSSItem.h"

namespace Halvenmark::Scenegraph {

TwitterSearchNode::TwitterSearchNode() = default;

// The reference goes with m_twitter; the handler unregisters itself when
// the last one goes.
TwitterSearchNode::~TwitterSearchNode() = default;

int32_t TwitterSearchNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_changeRate);
    return count;
}

void TwitterSearchNode::SetSearchTerm(const std::string& term)
{
    // Setting the same term again keeps the current results and runs no new search.
    if (term == m_searchTerm)
        return;
    m_searchTerm = term;
    RefreshResults();
}

void TwitterSearchNode::RefreshResults()
{
    // Cleared before the early return below, so an empty term also removes the old results and
    // text.
    m_results.clear();
    m_text.clear();
    if (!m_twitter)
    {
        // An already registered handler is shared; one is created only when there is none.
        if (Core::g_twitterHandler)
            m_twitter = Core::Ref<Core::TwitterHandler>(Core::g_twitterHandler);
        else
            m_twitter = Core::Ref<Core::TwitterHandler>(new Core::TwitterHandler(), Core::AdoptRef);
    }
    if (!m_twitter || m_searchTerm.empty())
        return;
    m_twitter->Search(m_searchTerm);
    for (int32_t i = 0; i < m_twitter->GetResultCount(); ++i)
    {
        const Core::TwitterResult& result = m_twitter->GetResult(i);
        // Widened copies, so picking a text later does not go back to the handler.
        m_results.emplace_back(WidenBytes(result.fields[Core::TwitterResult::kShownField]),
                               WidenBytes(result.fields[Core::TwitterResult::kSecondField]));
    }
}

void TwitterSearchNode::UpdateEnvelopes(TransformState& ctx, float time, int32_t flag)
{
    BaseNode::UpdateEnvelopes(ctx, time, flag);
    if (m_results.empty())
        return;
    // The lower bound keeps a zero or negative rate out of the division.
    const double rate = std::max(m_changeRate.m_currentValue, kMinimumChangeRate);
    // Negative local time counts as zero, keeping the index valid. At time 11, rate 2 and three
    // results, 5.5 truncates to 5, and 5 % 3 selects index 2.
    const int32_t k = TruncateToInt(std::max(0.0, static_cast<double>(m_localTime) / rate)) %
                      static_cast<int32_t>(m_results.size());
    if (m_results[k].first != m_text)
        m_text = m_results[k].first;
}

} // namespace Halvenmark::Scenegraph
