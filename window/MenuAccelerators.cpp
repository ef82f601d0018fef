// SPDX-License-Identifier: MIT
#include "MenuAccelerators.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QVariant>

namespace {

constexpr const char* CaptionProperty = "caption";
// The text the rule last gave the item; a different text() means the caption was changed since.
constexpr const char* ShownProperty = "acceleratorShown";
constexpr const char* InstalledProperty = "acceleratorRuleInstalled";

// The index of the marked character of `caption` (the one after a single "&"), or -1.
qsizetype MarkIndex(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&') continue;
        if (caption[i + 1] == u'&') {
            ++i;  // "&&" is a literal ampersand
            continue;
        }
        return i + 1;
    }
    return -1;
}

QChar Folded(QChar c) { return c.toCaseFolded(); }

// `caption` with its mark moved to the first letter or digit not in `used`; without a mark when
// every such character is taken.
QString Remarked(const QString& caption, const QSet<QChar>& used) {
    QString plain = caption;
    const qsizetype mark = MarkIndex(caption);
    if (mark >= 0) plain.remove(mark - 1, 1);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (plain[i] == u'&') {
            ++i;  // skip the second half of "&&"
            continue;
        }
        if (plain[i].isLetterOrNumber() && !used.contains(Folded(plain[i])))
            return plain.left(i) + u'&' + plain.mid(i);
    }
    return plain;
}

QString IntendedCaption(QAction* action) {
    const QVariant caption = action->property(CaptionProperty);
    const QVariant shown = action->property(ShownProperty);
    if (caption.isValid() && shown.isValid() && shown.toString() == action->text())
        return caption.toString();
    action->setProperty(CaptionProperty, action->text());
    return action->text();
}

void Apply(QMenu* menu) {
    QList<QAction*> items;
    QList<QString> captions;
    QSet<QChar> used;  // every marked letter of the menu, folded
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        items.append(action);
        captions.append(IntendedCaption(action));
        const qsizetype mark = MarkIndex(captions.back());
        if (mark >= 0) used.insert(Folded(captions.back()[mark]));
    }

    QSet<QChar> taken;  // marks of the items above, as finally shown
    for (qsizetype i = 0; i < items.size(); ++i) {
        QString shown = captions[i];
        qsizetype mark = MarkIndex(shown);
        if (mark >= 0 && taken.contains(Folded(shown[mark]))) {
            shown = Remarked(shown, used);
            mark = MarkIndex(shown);
            if (mark >= 0) used.insert(Folded(shown[mark]));
        }
        if (mark >= 0) taken.insert(Folded(shown[mark]));
        if (items[i]->text() != shown) items[i]->setText(shown);
        items[i]->setProperty(ShownProperty, shown);
    }
}

}  // namespace

void ApplyAcceleratorRule(QMenu* menu) {
    if (!menu->property(InstalledProperty).toBool()) {
        menu->setProperty(InstalledProperty, true);
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { Apply(menu); });
    }
    Apply(menu);
}
