// SPDX-License-Identifier: MIT
#pragma once
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QSizeGrip;

// A status bar made of panels side by side, each with a width and either a text or a drawing
// of the owner's (Qt's QStatusBar has no panels). A size grip sits at its right end. Screen
// readers see the panels as texts (WindowAccessibility.h).
// Runs on the window thread.
class TStatusBar : public QWidget {
    Q_OBJECT
public:
    enum class PanelStyle { Text, OwnerDraw };

    // A bar 19 pixels high in the system's status-bar font, with no panels yet.
    explicit TStatusBar(QWidget* parent);

    // Adds a panel at the right of the others.
    void AddPanel(int width, PanelStyle style);
    int PanelCount() const;

    int PanelWidth(int i) const;
    // Changes a panel's width; the panels to its right move with it.
    void SetPanelWidth(int i, int width);

    QString PanelText(int i) const;
    // Changes a panel's text and repaints that panel only; screen readers are told.
    void SetPanelText(int i, const QString& text);

    // The panel's rectangle in bar coordinates, a QRect in Qt's sense (right() is the last pixel
    // column inside it). Panels start at the bar's left edge, one after another, and span the bar's
    // height but the top 2 pixels; the last panel reaches to the bar's right end, or to the size
    // grip when the grip shows.
    QRect PanelRect(int i) const;

    // Called from paintEvent for each owner-drawn panel, with its rectangle.
    std::function<void(TStatusBar* bar, int panel, const QRect& rect)> OnDrawPanel;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Panel {
        int Width = 0;
        PanelStyle Style = PanelStyle::Text;
        QString Text;
    };

    std::vector<Panel> Panels;
    QSizeGrip* Grip;
};
