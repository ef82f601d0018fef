// SPDX-License-Identifier: MIT
#pragma once
#include <QApplication>
#include <QEvent>
#include <QObject>

// Sees the application's request to end (Qt's Quit event) pass by, while it lives.
class QuitWatch : public QObject {
public:
    QuitWatch() { qApp->installEventFilter(this); }
    ~QuitWatch() override { qApp->removeEventFilter(this); }
    bool Seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::Quit) Seen = true;
        return false;
    }
};
