// SPDX-License-Identifier: MIT
#pragma once
#include <QListView>
#include <QWidget>
#include <cstdint>
#include <string>

class CodePage;
class QLabel;
class MatchesModel;

// "Show Matches": a window of its own (not modal; several may be open) titled with a file's
// path, listing every line of the file that the search counts, each with its number and every
// occurrence of the text marked, with up to ContextLines lines before and after in a quieter
// colour (the palette's placeholder text colour) and a "--" row between separate groups. Above
// the lines, a note says when the file cannot be read now or no longer holds what the search
// counted. Arrows, Page Up and Page Down move through the lines; Escape closes the window, which
// then deletes itself.
//
// Runs on the window thread. The file is read here, on the window thread, when the window is
// made: the read is bounded by the search's size limit (524,288 bytes by default), as the
// search worker's own read of the file is, so for a file within the limit it takes about a
// millisecond and cannot hold the window up; a file now larger than the limit is refused
// without being read past it.
class MatchesWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int ContextLines = 2;

    // `path`: the row's file; `searchText`: the text its search looked for, narrow in
    // `codePage`, and `sizeLimit`, the size limit of that search; `counted`: the lines the search
    // counted (a negative count when that is not known: no note then, but for a read that
    // fails). `parent` keeps the window (it closes with it) without making it modal. With
    // `regex`, `searchText` is a regular expression and the marks are its matches (MatchLines);
    // one that is none throws EInvalidExpression before the window has anything in it.
    MatchesWindow(QWidget* parent, const std::u16string& path, const std::string& searchText,
                  const CodePage& codePage, int64_t sizeLimit, int counted, bool regex = false);

    // The note above the lines; empty when there is none.
    QString NoteText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* Note = nullptr;
    QListView* Lines = nullptr;
    MatchesModel* Model = nullptr;
};
