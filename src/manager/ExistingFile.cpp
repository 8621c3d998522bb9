// A local file that exists when its entry starts: the question (or the run's own answer), skipping,
// keeping both under a numbered name, and the files this batch has written.
#include "manager/Main.h"

#include <sys/stat.h>

#include <cerrno>

#include "manager/EntryURL.h"
#include "manager/NumberedName.h"
#include "util/Fileroutines.h"

namespace {

// Anything at path, a dangling link or a directory too; a name the system cannot tell about is
// not taken as free either.
bool NameTaken(const std::string &path)
{
    struct stat info
    {};
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

} // namespace

TFileExistsAnswer TDownloadManager::AskFileExists(bool ftp)
{
    if (!Run.Existing)
        return View.ShowFileExists(DestinationFile, ftp);
    // The run's own answer: a replace or resume changes a file the user had, so it is logged.
    const TFileExistsAnswer answer = *Run.Existing;
    if (answer == fxReplace)
        LogLine(DestinationFile + " already exists; replacing it.");
    else if (answer == fxResume)
        LogLine(DestinationFile + " already exists; resuming it.");
    return answer;
}

bool TDownloadManager::SettleExistingFile(bool ftp, TFileExistsAnswer &choice)
{
    choice = fxReplace;
    if (!LocalFileExists(DestinationFile))
        return true;
    choice = AskFileExists(ftp);
    // The list may have changed while the prompt was open.
    if (!HasCurrentEntry())
        return false;
    // An abort asked while the prompt was open ends the entry before it starts.
    if (UserAborted) {
        MarkCurrent(eoAborted);
        return false;
    }
    switch (choice) {
    case fxReplace:
    case fxResume:
        return true;
    case fxRename:
        return KeepBoth();
    case fxSkip:
        break;
    }
    SkipExisting();
    return false;
}

// Two entries of one batch may well share a name ("index.html", "download"): the log says which
// entry wrote the file, so that a skip is never a silent loss.
void TDownloadManager::SkipExisting()
{
    const auto writer = BatchFiles.find(DestinationFile);
    LogLine(DestinationFile + " already exists" +
            (writer != BatchFiles.end() ? ", written by " + writer->second + " earlier in this batch" : "") +
            "; skipped.");
    MarkCurrent(eoSkipped);
}

bool TDownloadManager::KeepBoth()
{
    const std::string directory =
        DestinationFile.substr(0, DestinationFile.size() - FileNamePart(DestinationFile).size());
    const std::string name = FileNamePart(DestinationFile);
    const std::optional<std::string> free = FirstFreeName(
        name, [&directory](const std::string &candidate) { return NameTaken(directory + candidate); });
    if (!free) {
        FailToStart(DestinationFile + " already exists and so do " + NumberedName(name, 1) + " to " +
                    NumberedName(name, MaxNameNumber));
        return false;
    }
    LogLine(DestinationFile + " already exists; keeping both, this one is saved as " + *free + ".");
    DestinationFile = directory + *free;
    return true;
}

void TDownloadManager::NoteBatchFile()
{
    if (EntryOffset >= 0 && HasCurrentEntry() && LocalFileExists(DestinationFile))
        BatchFiles[DestinationFile] = DisplayURL(FURLList[static_cast<size_t>(FCurrentIndex)]);
}
