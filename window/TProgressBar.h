#pragma once
#include <QProgressBar>

// A progress bar that shows a range of 0 to 0 as an empty bar, as a run over no files should
// look (Qt's own shows a moving "busy" bar then). Runs on the window thread.
class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
