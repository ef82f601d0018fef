// SPDX-License-Identifier: MIT
#pragma once
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

class QWidget;

// The edges of its parent that a child keeps its distance to.
enum Anchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Keeps each added child's distances to the anchored edges of its parent as the parent resizes.
// Along each axis: anchored to both edges the child grows and shrinks with the parent; to the far
// edge (right, bottom) only it moves with that edge; to the near edge (left, top) only it stays;
// to neither it keeps its centre at the same fraction of the parent's size.
// Runs on the window thread. Owned by the parent it watches.
class AnchorLayout : public QObject {
    Q_OBJECT
public:
    // Watches `parent` for resizes and lays out its children after each one.
    explicit AnchorLayout(QWidget* parent);

    // Records `child`'s current geometry against the parent's current size; `anchors` is a
    // combination of Anchor bits. Adding a child again replaces what was recorded for it.
    void Add(QWidget* child, int anchors);

    // Lays out every child for the parent's current size, then calls AfterLayout.
    void Apply();

    // Called after every layout, once the children have followed their anchors.
    std::function<void()> AfterLayout;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> Child;
        int Anchors = 0;
        QRect Start;       // the child's geometry when it was added
        QSize ParentSize;  // the parent's size at that moment
    };

    QWidget* Parent;
    std::vector<Entry> Entries;
};
