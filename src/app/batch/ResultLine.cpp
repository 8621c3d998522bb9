/*
 * Turns an ended entry into its terminal line. Transferred and skipped entries name the local
 * file. Failed and aborted entries leave the switch and share one form: the status from
 * OutcomeStatus, the URL, then the reason when there is one.
 */
#include "app/batch/ResultLine.h"

#include "app/batch/ProgressLine.h"
#include "manager/EntryStatus.h"
#include "util/Clock.h"
#include "util/Stringroutines.h"

std::string ResultLine(const TEntryResult &result)
{
    switch (result.Outcome) {
    case eoTransferred: {
        std::string line = "[Transferred] " + result.LocalName + "  " + FormatThousands(result.Bytes) +
                           (result.Bytes == 1 ? " byte  " : " bytes  ") + FormatHHMMSS(result.Elapsed);
        // A rate of 0 means it was never measured, so the line then ends after the elapsed time.
        if (result.Rate > 0)
            line += "  " + FormatRate(result.Rate);
        return line;
    }
    case eoSkipped:
        return "[" + StatusSkipped + "] " + result.LocalName + " - the local file exists" +
               (result.WrittenBy.empty() ? "" : ", written by " + result.WrittenBy + " in this run");
    case eoFailed:
    case eoAborted:
        break;
    }
    std::string line = "[" + OutcomeStatus(result.Outcome, result.Elapsed) + "] " + result.URL;
    if (!result.Reason.empty())
        line += " - " + result.Reason;
    return line;
}
