#pragma once

#include <string>

// Who may read the file that WriteFileAtomically puts in place.
enum TFileAccess
{
    faAsBefore,  // an existing file's permission bits; a new file's 0666 less the umask
    faPrivate,   // an existing file's permission bits; a new file readable by its owner only
    faOwnerOnly, // readable by its owner only: an existing file loses the bits of group and others
};

// Writes text to path atomically (temporary file beside it, flushed, renamed over it), with the
// permission bits access asks for already on the temporary file. Raises Exception "Unable to write
// to " + path on any failure and removes the temporary file. Through a symbolic link the file it
// points at is replaced.
void WriteFileAtomically(const std::string &path, const std::string &text, TFileAccess access = faAsBefore);
