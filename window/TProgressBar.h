// SPDX-License-Identifier: MIT
#pragma once
#include <QProgressBar>

// A progress bar that shows a range of 0 to 0 as an empty bar, as a run over no files should
// look (Qt's own shows a moving "busy" bar then). Runs on the window thread.
//
// A run sets its position once per file. Each time the filled part grows by a pixel, Qt's own
// setValue repaints the bar at once, about 0.1 ms here; over 20,000 small files that was a tenth
// of a search's time. SetPosition records the position and passes it on to the bar only at the
// ends of the range; the window calls Flush with its other forced repaints, at most once a
// frame, so the bar is never more than one frame behind the run.
class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent);

    // The run's position, which value() follows (see above).
    int Position() const { return CurrentPosition; }
    void SetPosition(int position);
    // Sets the range and the position together.
    void SetRangeAndPosition(int minimum, int maximum, int position);
    // Brings value() up to Position().
    void Flush();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int CurrentPosition = 0;
};
