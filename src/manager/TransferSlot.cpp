#include "manager/TransferSlot.h"

#include "ftp/Ftpcli.h"
#include "http/HttpProt.h"
#include "manager/DocumentFile.h"
#include "util/IdleTimer.h"

TTransferSlot::TTransferSlot()
    : icsHTTP(std::make_unique<THttpCli>())
    , icsFtpClient(std::make_unique<TFtpClient>())
{}

TTransferSlot::~TTransferSlot()
{
    // The file goes after the client that may still point at it; the clients fire no events
    // while they are destroyed.
    icsHTTP->RcvdStream = nullptr;
    icsHTTP.reset();
    icsFtpClient.reset();
}

void TTransferSlot::BeginTurn(int index)
{
    Index = index;
    EntryActive = true;
    RequestActive = false;
    UserAborted = false;
    AwaitingPrompt = false;
    EntrySize = -1;
    EntryBytes = 0;
    EntryOffset = -1;
    // A new turn of the entry: nothing of an earlier one decides how its attempts go.
    RetryCount = 0;
    ResumeChosen = false;
    TurnWroteFile = false;
    HttpDocOpen = false;
}
