#include "FXBase/Resource/FileDialog.h"

namespace Halvenmark::FXBase {

bool CancellingFileDialog::ChooseFileToOpen(const FileDialogRequest& /*request*/, std::string& /*path*/)
{
    return false;
}

bool ScriptedFileDialog::ChooseFileToOpen(const FileDialogRequest& request, std::string& path)
{
    m_requests.push_back(request);
    if (m_answers.empty())
        return false;
    std::optional<std::string> answer = std::move(m_answers.front());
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

} // namespace Halvenmark::FXBase
