// SPDX-License-Identifier: MIT
#pragma once
#include "CommandLine.h"
#include "OutputBuffer.h"

// The Search and Replace commands as the window runs them, with the command line in place of
// the window's boxes and menu marks: each checks its inputs, prepares the display, starts one
// worker and then runs the worker's steps on this (main) thread until the run has ended.
//
// Both return the exit code, as grep's: search 0 when it wrote a row, 1 when none; replace 0;
// both 2 when a file could not be read or written back (named on standard error; the run went
// on). A command that cannot run throws before anything is written to `out`, before any worker
// exists and before any file is touched: UsageError (with -E, for an invalid expression or
// replacement too: the engine's one-line reason), or EConvertError for a size limit that is no
// integer text.
int SearchCommand(const CommandLine& line, OutputBuffer& out);
int ReplaceCommand(const CommandLine& line, OutputBuffer& out);
// undo: puts back the originals of a kept replace (UndoJournal), or with --list lists the kept
// replaces on `out`. 0 when every file was restored, 1 when some were changed since and left, 2
// when one could not be restored; throws when there is nothing to undo.
int UndoCommand(const CommandLine& line, OutputBuffer& out);
