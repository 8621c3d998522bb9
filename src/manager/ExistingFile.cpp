// A local file that exists when its entry starts: the question (or the run's own answer), skipping,
// keeping both under a numbered name, and the files this batch has written.
#include "manager/Main.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "manager/EntryURL.h"
#include "manager/NumberedName.h"
#include "manager/TransferSlot.h"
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

bool TDownloadManager::SettleExistingFile(TTransferSlot &slot, bool ftp, bool exists,
                                          TFileExistsAnswer &choice)
{
    choice = fxReplace;
    if (!exists)
        return true;
    choice = AskFileExists(slot, ftp);
    // The list may have changed while the prompt was open.
    if (!HasCurrentEntry(slot))
        return false;
    // An abort asked while the prompt was open ends the entry before it starts.
    if (slot.UserAborted) {
        MarkCurrent(slot, eoAborted);
        return false;
    }
    switch (choice) {
    case fxReplace:
    case fxResume:
        return true;
    case fxRename:
        return KeepBoth(slot);
    case fxSkip:
        break;
    }
    SkipExisting(slot);
    return false;
}

// Two entries of one batch may well share a name ("index.html", "download"): the log says which
// entry wrote the file, so that a skip is never a silent loss.
void TDownloadManager::SkipExisting(TTransferSlot &slot)
{
    const auto writer = BatchFiles.find(slot.DestinationFile);
    LogLine(
        slot,
        slot.DestinationFile + " already exists" +
            (writer != BatchFiles.end() ? ", written by " + writer->second + " earlier in this batch" : "") +
            "; skipped.");
    MarkCurrent(slot, eoSkipped);
}

bool TDownloadManager::KeepBoth(TTransferSlot &slot)
{
    const std::string &file = slot.DestinationFile;
    const std::string name = FileNamePart(file);
    const std::string directory = file.substr(0, file.size() - name.size());
    // A name another running entry is going to write is taken too, though its file may not exist yet.
    const auto taken = [&](const std::string &candidate) {
        const std::string path = directory + candidate;
        return NameTaken(path) || std::any_of(Slots.begin(), Slots.end(), [&](const auto &other) {
                   return other.get() != &slot && other->EntryActive && other->DestinationFile == path;
               });
    };
    const std::optional<std::string> free = FirstFreeName(name, taken);
    if (!free) {
        FailToStart(slot, file + " already exists and so do " + NumberedName(name, 1) + " to " +
                              NumberedName(name, MaxNameNumber));
        return false;
    }
    LogLine(slot, file + " already exists; keeping both, this one is saved as " + *free + ".");
    slot.DestinationFile = directory + *free;
    return true;
}

void TDownloadManager::NoteBatchFile(TTransferSlot &slot, TEntryOutcome outcome)
{
    // A transferred entry's file is there: it was just written, or found whole.
    if (slot.EntryOffset >= 0 && HasCurrentEntry(slot) &&
        (outcome == eoTransferred || LocalFileExists(slot.DestinationFile)))
        BatchFiles[slot.DestinationFile] = DisplayURL(FURLList[static_cast<size_t>(slot.Index)]);
}
