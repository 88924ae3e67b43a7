/*
 * Answers file, yes/no and frame-rate questions without showing a window, either by cancelling at
 * once or by taking prepared answers from queues in the order they were added.
 */
#include "FXBase/Resource/FileDialog.h"

namespace Halvenmark::FXBase {

bool CancellingFileDialog::ChooseFileToOpen(const FileDialogRequest& /*request*/, std::string& /*path*/)
{
    return false;
}

bool ScriptedFileDialog::ChooseFileToOpen(const FileDialogRequest& request, std::string& path)
{
    // Recorded before the script is looked at, so cancelled requests are kept too.
    m_requests.push_back(request);
    if (m_answers.empty())
        return false;
    std::optional<std::string> answer = std::move(m_answers.front());
    // Removed before the checks, so a cancel or an overlong path still uses up its turn.
    m_answers.pop_front();
    // A path the dialog's buffer could not hold never reaches the caller.
    if (!answer || answer->size() > kMaxPathLength)
        return false;
    path = *answer;
    return true;
}

bool ScriptedFileDialog::ChooseFileToSave(const FileDialogRequest& request, std::string& path)
{
    return ChooseFileToOpen(request, path);
}

bool ScriptedFileDialog::AskYesNo(const std::string& caption, const std::string& text)
{
    m_questions.push_back(caption + "|" + text);
    if (m_yesNoAnswers.empty())
        return false;
    const bool yes = m_yesNoAnswers.front();
    m_yesNoAnswers.pop_front();
    return yes;
}

int32_t ScriptedFileDialog::EditFrameRate(float& frameRate)
{
    if (m_frameRateAnswers.empty())
        return 1;
    const FrameRateAnswer answer = m_frameRateAnswers.front();
    m_frameRateAnswers.pop_front();
    // Without a rate the caller's value stays, whatever the code.
    if (answer.rate)
        frameRate = *answer.rate;
    return answer.code;
}

} // namespace Halvenmark::FXBase
