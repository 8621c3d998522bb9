#pragma once

#include <string>

// Makes the destination directory ready for the files of a batch. create: a directory that does not
// exist is made, with its parents (the desktop's download directory, one given for the run);
// without it a missing directory is refused, since a configured directory that has gone (a
// removable disk not mounted) must not become a new one under its mount point.
//
// Empty when files can be written into directory, else the whole message: "The destination
// directory "DIR" does not exist.", "... cannot be created: REASON.", "... is not a directory.",
// "... is not writable: REASON.", "... cannot be used: REASON."
std::string PrepareDestination(const std::string &directory, bool create);
