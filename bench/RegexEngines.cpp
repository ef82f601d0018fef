// SPDX-License-Identifier: MIT
// The regular-expression engines a search could use, measured the way a search uses them: every
// file of a folder read into one buffer, and for each pattern the lines holding a match counted,
// ignoring case, as a grep does over a whole buffer (find a match, count its line, go on at the
// next line). Then the catastrophic case, `(a+)+$` over one long line of a's ending in b, to show
// which engine stays linear and how the other gives up.
//
//   build/RegexEngines FOLDER [REPEATS]     prints one row per pattern and engine, best of REPEATS
//
// Engines: RE2 over the buffer ((?m), never_nl), RE2 line by line (PartialMatch per line, to show
// the cost of a call), PCRE2 JIT over the buffer with UTF and with UTF+UCP, and ripgrep
// (`rg -j1 -i -c`) over the same folder when it is on the PATH, for context.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

namespace {

using Clock = std::chrono::steady_clock;

// The corpus is capped so the benchmark fits in memory on a small machine.
constexpr size_t CorpusCap = 300u * 1024 * 1024;

struct Corpus {
    std::string Text;  // every file, each ending in '\n'
    size_t Files = 0;
    size_t BinaryFiles = 0;  // left out: they hold a NUL byte, as ripgrep leaves them out
};

// Reads every regular file under folder (symbolic links not followed, in path order) into one
// buffer, up to CorpusCap bytes.
Corpus LoadCorpus(const std::string& folder) {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    Corpus corpus;
    std::string content;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (content.find('\0') != std::string::npos) {
            ++corpus.BinaryFiles;
            continue;
        }
        if (corpus.Text.size() + content.size() + 1 > CorpusCap) break;
        corpus.Text += content;
        if (!content.empty() && content.back() != '\n') corpus.Text += '\n';
        ++corpus.Files;
    }
    return corpus;
}

// What one count gives: the lines, or the reason it stopped.
struct Outcome {
    long Lines = 0;
    std::string Error;  // empty when the count ran to the end
};

// The offset just past the line that holds offset pos.
size_t NextLine(std::string_view text, size_t pos) {
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    return nl ? static_cast<const char*>(nl) - text.data() + 1 : text.size();
}

size_t LineStart(std::string_view text, size_t pos) {
    while (pos > 0 && text[pos - 1] != '\n') --pos;
    return pos;
}

RE2::Options Re2Options() {
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_never_nl(true);
    options.set_log_errors(false);
    return options;
}

// RE2 over the whole buffer: never_nl keeps a match inside a line, (?m) makes ^ and $ line
// anchors.
Outcome Re2Buffer(const RE2& re, std::string_view text) {
    Outcome outcome;
    size_t pos = 0;
    while (pos < text.size()) {
        re2::StringPiece match;
        if (!re.Match(text, pos, text.size(), RE2::UNANCHORED, &match, 1)) break;
        ++outcome.Lines;
        pos = NextLine(text, match.data() - text.data());
    }
    return outcome;
}

// RE2 one call per line, which is what a caller pays that hands the engine each line.
Outcome Re2PerLine(const RE2& re, std::string_view text) {
    Outcome outcome;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t next = NextLine(text, pos);
        size_t end = next;
        if (end > pos && text[end - 1] == '\n') --end;
        if (RE2::PartialMatch(text.substr(pos, end - pos), re)) ++outcome.Lines;
        pos = next;
    }
    return outcome;
}

std::string Pcre2ErrorText(int code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return std::string(reinterpret_cast<char*>(buffer)) + " (" + std::to_string(code) + ")";
}

// A PCRE2 pattern compiled and JIT compiled, with its match data.
class Pcre2Pattern {
public:
    Pcre2Pattern(const std::string& pattern, uint32_t options) {
        int code = 0;
        PCRE2_SIZE offset = 0;
        Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                             &code, &offset, nullptr);
        if (!Code) {
            Error = Pcre2ErrorText(code);
            return;
        }
        code = pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE);
        if (code != 0) Error = "JIT: " + Pcre2ErrorText(code);
        Data = pcre2_match_data_create_from_pattern(Code, nullptr);
    }
    ~Pcre2Pattern() {
        pcre2_match_data_free(Data);
        pcre2_code_free(Code);
    }
    Pcre2Pattern(const Pcre2Pattern&) = delete;
    Pcre2Pattern& operator=(const Pcre2Pattern&) = delete;

    pcre2_code* Code = nullptr;
    pcre2_match_data* Data = nullptr;
    std::string Error;
};

// PCRE2 JIT over the whole buffer. PCRE2 has no never_nl: \s and [^x] match '\n', so a match may
// run into the next line. Such a match is tried again on its first line alone, so the count is a
// grep's; crossings counts how often that happened.
Outcome Pcre2Buffer(Pcre2Pattern& pattern, std::string_view text, pcre2_match_context* context,
                    long* crossings) {
    Outcome outcome;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    size_t pos = 0;
    while (pos < text.size()) {
        int rc = pcre2_jit_match(pattern.Code, subject, text.size(), pos, 0, pattern.Data, context);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) {
            outcome.Error = Pcre2ErrorText(rc);
            break;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(pattern.Data);
        const size_t start = ovector[0];
        const size_t next = NextLine(text, start);
        if (ovector[1] >= next && next <= text.size() && ovector[1] > start) {
            // The match ran past its line's end: search that line on its own.
            ++*crossings;
            size_t lineEnd = next;
            if (lineEnd > 0 && text[lineEnd - 1] == '\n') --lineEnd;
            rc = pcre2_jit_match(pattern.Code, subject, lineEnd, LineStart(text, start), 0,
                                 pattern.Data, context);
            if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
                outcome.Error = Pcre2ErrorText(rc);
                break;
            }
            if (rc >= 0) ++outcome.Lines;
        } else {
            ++outcome.Lines;
        }
        pos = next;
    }
    return outcome;
}

struct Row {
    std::string Pattern, Engine;
    Outcome Result;
    double Seconds = 0;
    double Megabytes = 0;
    std::string Note;
};

void PrintRow(const Row& row) {
    const std::string result =
        row.Result.Error.empty() ? std::to_string(row.Result.Lines) : row.Result.Error;
    std::printf("%-24s %-22s %14s %9.4f %9.1f  %s\n", row.Pattern.c_str(), row.Engine.c_str(),
                result.c_str(), row.Seconds, row.Seconds > 0 ? row.Megabytes / row.Seconds : 0.0,
                row.Note.c_str());
    std::fflush(stdout);
}

// Runs count repeats times and keeps the best time; the outcome of the last run.
Row Measure(const std::string& pattern, const std::string& engine, double megabytes, int repeats,
            const std::function<Outcome()>& count) {
    Row row{pattern, engine, {}, 1e30, megabytes, {}};
    for (int r = 0; r < repeats; ++r) {
        const auto begin = Clock::now();
        row.Result = count();
        row.Seconds =
            std::min(row.Seconds, std::chrono::duration<double>(Clock::now() - begin).count());
    }
    return row;
}

// ripgrep's count of matching lines over folder, summed over its files; lines = -1 when rg
// could not be run.
Outcome RipgrepCount(const std::string& folder, const std::string& pattern) {
    std::string command = "rg -j1 -i -c --hidden --no-ignore --no-messages -e '" + pattern +
                          "' -- '" + folder + "' 2>/dev/null";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        outcome.Error = "rg not run";
        return outcome;
    }
    char line[8192];
    while (std::fgets(line, sizeof line, pipe)) {
        const char* colon = std::strrchr(line, ':');
        if (colon) outcome.Lines += std::atol(colon + 1);
    }
    if (pclose(pipe) == -1) outcome.Error = "rg failed";
    return outcome;
}

bool HaveRipgrep() { return std::system("command -v rg >/dev/null 2>&1") == 0; }

const uint32_t Pcre2Utf = PCRE2_MULTILINE | PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    const auto loadBegin = Clock::now();
    const Corpus corpus = LoadCorpus(folder);
    const std::string_view text = corpus.Text;
    const double megabytes = text.size() / 1e6;
    std::printf(
        "corpus: %s, %zu files, %.1f MB, %ld lines, %zu binary files left out, read in "
        "%.2f s; best of %d\n\n",
        folder.c_str(), corpus.Files, megabytes,
        static_cast<long>(std::count(text.begin(), text.end(), '\n')), corpus.BinaryFiles,
        std::chrono::duration<double>(Clock::now() - loadBegin).count(), repeats);
    std::printf("%-24s %-22s %14s %9s %9s\n", "pattern", "engine", "lines", "seconds", "MB/s");

    const bool ripgrep = HaveRipgrep();
    const std::vector<std::string> patterns = {R"(err(or|no))", R"(\bstatic\s+int\b)",
                                               R"(\w+@\w+\.com)", R"(error)"};
    std::vector<std::string> differences;
    for (const auto& pattern : patterns) {
        std::vector<Row> rows;
        const RE2 re("(?m)" + pattern, Re2Options());
        if (!re.ok()) {
            std::fprintf(stderr, "RE2 rejects %s: %s\n", pattern.c_str(), re.error().c_str());
            return 1;
        }
        rows.push_back(Measure(pattern, "re2 buffer", megabytes, repeats,
                               [&] { return Re2Buffer(re, text); }));
        PrintRow(rows.back());
        rows.push_back(Measure(pattern, "re2 per line", megabytes, repeats,
                               [&] { return Re2PerLine(re, text); }));
        PrintRow(rows.back());
        for (const bool ucp : {false, true}) {
            Pcre2Pattern compiled(pattern, Pcre2Utf | (ucp ? PCRE2_UCP : 0));
            if (!compiled.Error.empty()) {
                std::fprintf(stderr, "PCRE2 rejects %s: %s\n", pattern.c_str(),
                             compiled.Error.c_str());
                return 1;
            }
            long crossings = 0;
            rows.push_back(Measure(pattern, ucp ? "pcre2-jit utf+ucp" : "pcre2-jit utf", megabytes,
                                   repeats, [&] {
                                       crossings = 0;
                                       return Pcre2Buffer(compiled, text, nullptr, &crossings);
                                   }));
            if (crossings > 0)
                rows.back().Note = std::to_string(crossings) + " matches crossed a line end";
            PrintRow(rows.back());
        }
        if (ripgrep) {
            rows.push_back(Measure(pattern, "rg -j1 -i -c (folder)", megabytes, repeats,
                                   [&] { return RipgrepCount(folder, pattern); }));
            PrintRow(rows.back());
        }
        for (const auto& row : rows)
            if (row.Result.Lines != rows.front().Result.Lines || !row.Result.Error.empty())
                differences.push_back(pattern + ": " + row.Engine + " counts " +
                                      std::to_string(row.Result.Lines) + ", re2 buffer " +
                                      std::to_string(rows.front().Result.Lines));
    }

    // The catastrophic case: nested quantifiers over a line that almost matches.
    std::printf("\n");
    const std::string evil = R"((a+)+$)";
    for (const size_t length : {size_t(100000), size_t(1000000)}) {
        const std::string line = std::string(length, 'a') + "b\n";
        const std::string label = evil + " " + std::to_string(length / 1000) + "k a's";
        const double lineMegabytes = line.size() / 1e6;
        const RE2 re("(?m)" + evil, Re2Options());
        PrintRow(Measure(label, "re2 buffer", lineMegabytes, repeats,
                         [&] { return Re2Buffer(re, line); }));
        for (const bool ucp : {false, true}) {
            Pcre2Pattern compiled(evil, Pcre2Utf | (ucp ? PCRE2_UCP : 0));
            long crossings = 0;
            const std::string engine = ucp ? "pcre2-jit utf+ucp" : "pcre2-jit utf";
            // As it comes: the default match limit (10,000,000) and the JIT's own 32 KiB stack.
            PrintRow(Measure(label, engine, lineMegabytes, repeats,
                             [&] { return Pcre2Buffer(compiled, line, nullptr, &crossings); }));
            if (ucp) continue;
            // A 64 MiB JIT stack, so only the match limit can stop it.
            pcre2_match_context* context = pcre2_match_context_create(nullptr);
            pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr);
            pcre2_jit_stack_assign(context, nullptr, stack);
            PrintRow(Measure(label, engine + " 64M stk", lineMegabytes, repeats,
                             [&] { return Pcre2Buffer(compiled, line, context, &crossings); }));
            // The same with a match limit of 1,000,000: how the time to give up scales.
            pcre2_set_match_limit(context, 1000000);
            PrintRow(Measure(label, engine + " 64M lim1M", lineMegabytes, repeats,
                             [&] { return Pcre2Buffer(compiled, line, context, &crossings); }));
            pcre2_jit_stack_free(stack);
            pcre2_match_context_free(context);
        }
    }

    // The case a match limit cannot stop: every line backtracks a little under the limit, and a
    // matching line after it ends each call, so no call gives up and the file takes minutes.
    {
        std::string lines;
        for (int i = 0; i < 1000; ++i) lines += std::string(20, 'a') + "b\na\n";
        const std::string label = evil + " 1000x(20a+b, a)";
        const double linesMegabytes = lines.size() / 1e6;
        const RE2 re("(?m)" + evil, Re2Options());
        PrintRow(Measure(label, "re2 buffer", linesMegabytes, repeats,
                         [&] { return Re2Buffer(re, lines); }));
        Pcre2Pattern compiled(evil, Pcre2Utf);
        long crossings = 0;
        PrintRow(Measure(label, "pcre2-jit utf", linesMegabytes, repeats,
                         [&] { return Pcre2Buffer(compiled, lines, nullptr, &crossings); }));
    }

    // Case folding and UTF-8: does the pattern match the subject, ignoring case?
    std::printf("\n%-14s %-16s %6s %10s %14s\n", "pattern", "subject", "re2", "pcre2 utf",
                "pcre2 utf+ucp");
    const std::vector<std::pair<std::string, std::string>> foldings = {
        {"\u00e9t\u00e9", "\u00c9T\u00c9"},  // é/É
        {"k", "\u212a"},                     // KELVIN SIGN folds to k
        {"s", "\u017f"},                     // LONG S folds to s
        {"\u03c3", "\u03c2"},                // sigma, final sigma
        {"stra\u00dfe", "STRASSE"},          // ß: full folding, which neither does
        {"\\w+", "\u00e9"},                  // \w beyond ASCII
        {"\\bstatic\\b", "\u00e9static"},    // \b beyond ASCII
        {"a.b", "a\377b"},                   // invalid UTF-8 under a dot
        {"error", "\xff error"},             // invalid UTF-8 beside a match
    };
    for (const auto& [pattern, subject] : foldings) {
        const RE2 re(pattern, Re2Options());
        const bool re2Matches = RE2::PartialMatch(subject, re);
        bool pcre2Matches[2] = {};
        for (const bool ucp : {false, true}) {
            Pcre2Pattern compiled(pattern, Pcre2Utf | (ucp ? PCRE2_UCP : 0));
            pcre2Matches[ucp] =
                pcre2_jit_match(compiled.Code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                subject.size(), 0, 0, compiled.Data, nullptr) >= 0;
        }
        std::string shown;  // the invalid byte written out
        for (const char c : subject)
            shown += c == '\xff' ? std::string("\\xff") : std::string(1, c);
        std::printf("%-14s %-16s %6s %10s %14s\n", pattern.c_str(), shown.c_str(),
                    re2Matches ? "yes" : "no", pcre2Matches[0] ? "yes" : "no",
                    pcre2Matches[1] ? "yes" : "no");
    }

    std::printf("\n");
    if (differences.empty()) std::printf("All engines count the same lines.\n");
    for (const auto& difference : differences) std::printf("DIFFERENCE %s\n", difference.c_str());
    return 0;
}
