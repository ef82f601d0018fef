// SPDX-License-Identifier: MIT
#include "AnchorLayout.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace {

// The start and length of a child along one axis for a parent of `parentLength`, given the
// child's start and length when the parent was `startParentLength` long.
std::pair<int, int> FollowAxis(int start, int length, int startParentLength, int parentLength,
                               bool nearEdge, bool farEdge) {
    const int farMargin = startParentLength - (start + length);
    // Anchored to both edges, only the length changes: start 10, length 80 in a parent of 100
    // leaves a far margin of 10, so a parent of 150 gives 150 - 10 - 10 = 130. A parent shorter
    // than the two margins gives 0, not a negative length.
    if (nearEdge && farEdge) return {start, std::max(0, parentLength - start - farMargin)};
    if (farEdge) return {parentLength - farMargin - length, length};
    // The length test also guards the division below.
    if (nearEdge || startParentLength <= 0) return {start, length};
    // Anchored to neither edge: the centre keeps its relative place.
    const double centre = (start + length / 2.0) / startParentLength;
    // Start 40, length 20 in 100 puts the centre at 0.5; a parent of 200 gives 100 - 10 = 90.
    return {static_cast<int>(centre * parentLength - length / 2.0), length};
}

}  // namespace

AnchorLayout::AnchorLayout(QWidget* parent) : QObject(parent), Parent(parent) {
    Parent->installEventFilter(this);
}

void AnchorLayout::Add(QWidget* child, int anchors) {
    Entries.erase(std::remove_if(Entries.begin(), Entries.end(),
                                 [child](const Entry& entry) { return entry.Child == child; }),
                  Entries.end());
    // Apply works from this record, not from the last layout, so rounding does not build up over
    // many resizes.
    Entries.push_back({child, anchors, child->geometry(), Parent->size()});
}

void AnchorLayout::Apply() {
    const QSize size = Parent->size();
    for (const Entry& entry : Entries) {
        // The QPointer turns null when the child is destroyed; its entry stays and is skipped.
        if (entry.Child.isNull()) continue;
        const auto [x, width] =
            FollowAxis(entry.Start.x(), entry.Start.width(), entry.ParentSize.width(), size.width(),
                       entry.Anchors & akLeft, entry.Anchors & akRight);
        const auto [y, height] =
            FollowAxis(entry.Start.y(), entry.Start.height(), entry.ParentSize.height(),
                       size.height(), entry.Anchors & akTop, entry.Anchors & akBottom);
        entry.Child->setGeometry(x, y, width, height);
    }
    if (AfterLayout) AfterLayout();
}

bool AnchorLayout::eventFilter(QObject* watched, QEvent* event) {
    // Qt has already given the parent its new size when this event arrives.
    if (watched == Parent && event->type() == QEvent::Resize) Apply();
    return QObject::eventFilter(watched, event);
}
