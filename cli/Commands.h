#pragma once
#include "CommandLine.h"
#include "OutputBuffer.h"

// The Search and Replace commands as the window runs them, with the command line in place of
// the window's boxes and menu marks: each checks its inputs, prepares the display, starts one
// worker and then runs the worker's steps on this (main) thread until the run has ended.
//
// Both return the exit code: 0 after a run. A command that cannot run throws before anything is
// written to `out` and before any worker exists: UsageError, or EConvertError for a size limit
// that is no integer text.
int SearchCommand(const CommandLine& line, OutputBuffer& out);
int ReplaceCommand(const CommandLine& line, OutputBuffer& out);
