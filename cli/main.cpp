// SPDX-License-Identifier: MIT
// orvanta-cli: the search and replace engine without a window. See UsageText() for the
// commands; Commands.cpp plays the window's part. The exit codes are grep's: 0 and 1 are the
// commands' answers, 2 is every error; TERM, INT and HUP end it with 128 + the signal's number.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "EndSignals.h"
#include "Exception.h"
#include "OutputBuffer.h"

int main(int argc, char** argv) {
    // TERM, INT and HUP let the file in hand finish and end with 128 + the signal's number;
    // on a terminal the progress line is erased first.
    EndSignals::Install(isatty(2) == 1 ? "\r\x1b[K" : nullptr);
    const std::vector<std::string> args(argv + 1, argv + argc);
    OutputBuffer out;
    try {
        const CommandLine line = ParseCommandLine(args);
        int code = 0;
        switch (line.Command) {
            case CommandLine::Kind::Help:
                out.Append(UsageText());
                break;
            case CommandLine::Kind::Version:
                out.Append(VersionText());
                break;
            case CommandLine::Kind::Search:
                code = SearchCommand(line, out);
                break;
            case CommandLine::Kind::Replace:
                code = ReplaceCommand(line, out);
                break;
            case CommandLine::Kind::Undo:
                code = UndoCommand(line, out);
                break;
        }
        out.Flush();
        if (out.Error() != 0) {
            std::fprintf(stderr, "orvanta-cli: cannot write the output: %s\n",
                         std::strerror(out.Error()));
            return 2;
        }
        return code;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "orvanta-cli: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        // A size limit that is no integer text (EConvertError) among them: the platform's own
        // words, after the program's name like every other message.
        std::fprintf(stderr, "orvanta-cli: %s\n", error.what());
        return 2;
    }
}
