// SPDX-License-Identifier: MIT
#include "WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWindow>
#include <vector>

#include "CounterLabel.h"
#include "TStatusBar.h"

namespace {

// One panel of a status bar: a static text without an object of its own. Lives as long as the
// bar's interface, which deletes it.
class StatusPanelAccessible : public QAccessibleInterface {
public:
    StatusPanelAccessible(TStatusBar* bar, int index) : Bar(bar), Index(index) {}

    bool isValid() const override { return !Bar.isNull() && Index < Bar->PanelCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return Bar.isNull() ? nullptr : Bar->window()->windowHandle();
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(Bar.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return QString();
        return Bar->PanelText(Index);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return QRect();
        const QRect panel = Bar->PanelRect(Index);
        return QRect(Bar->mapToGlobal(panel.topLeft()), panel.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        if (Bar.isNull() || !Bar->isVisible()) s.invisible = true;
        return s;
    }

private:
    QPointer<TStatusBar> Bar;
    int Index;
};

// The status bar: its panels, then its child widgets (the progress bar, the size grip).
class StatusBarAccessible : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(TStatusBar* bar)
        : QAccessibleWidget(bar, QAccessible::StatusBar) {}
    ~StatusBarAccessible() override {
        for (QAccessible::Id id : PanelIds) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        return Bar()->PanelCount() + QAccessibleWidget::childCount();
    }

    QAccessibleInterface* child(int index) const override {
        const int panels = Bar()->PanelCount();
        if (index < 0) return nullptr;
        if (index >= panels) return QAccessibleWidget::child(index - panels);
        while (static_cast<int>(PanelIds.size()) <= index) {
            auto* panel = new StatusPanelAccessible(Bar(), static_cast<int>(PanelIds.size()));
            PanelIds.push_back(QAccessible::registerAccessibleInterface(panel));
        }
        return QAccessible::accessibleInterface(PanelIds[static_cast<size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        for (size_t i = 0; i < PanelIds.size(); ++i) {
            if (QAccessible::accessibleInterface(PanelIds[i]) == child) return static_cast<int>(i);
        }
        const int index = QAccessibleWidget::indexOfChild(child);
        return index < 0 ? -1 : Bar()->PanelCount() + index;
    }

    // The value is the panels' texts, so the status text can be read from the bar itself.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Value) return QAccessibleWidget::text(t);
        QStringList texts;
        for (int i = 0; i < Bar()->PanelCount(); ++i) {
            if (!Bar()->PanelText(i).isEmpty()) texts << Bar()->PanelText(i);
        }
        return texts.join(u' ');
    }

private:
    TStatusBar* Bar() const { return static_cast<TStatusBar*>(widget()); }
    mutable std::vector<QAccessible::Id> PanelIds;
};

// A label that shows a value: named by what it counts and the value it shows ("Total Files:
// 1,234"), since the AT-SPI bridge carries a static text's name but not a value set in-process;
// its text is the value too. Its caption (the label before it) labels it.
class CounterAccessible : public QAccessibleWidget {
public:
    explicit CounterAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const QString shown = static_cast<QLabel*>(widget())->text();
        if (t == QAccessible::Value) return shown;
        if (t == QAccessible::Name)
            return widget()->accessibleName() + QStringLiteral(": ") + shown;
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* MakeInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("TStatusBar")) {
        if (auto* bar = qobject_cast<TStatusBar*>(object)) return new StatusBarAccessible(bar);
    }
    // A matches window is a top-level window of its own: a frame named by its title, as a main
    // window is, not the "filler" a plain widget would be.
    if (className == QLatin1String("MatchesWindow")) {
        if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->isWindow())
            return new QAccessibleWidget(widget, QAccessible::Window);
    }
    if (className == QLatin1String("CounterLabel")) {
        if (auto* label = qobject_cast<CounterLabel*>(object)) return new CounterAccessible(label);
    }
    return nullptr;
}

}  // namespace

void InstallWindowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(MakeInterface);
        return true;
    }();
    (void)installed;
}

void MakeCounter(CounterLabel* label, const QString& name, QLabel* caption) {
    InstallWindowAccessibility();
    label->setAccessibleName(name);
    // A label with a buddy is that widget's label for assistive tools (a labelled-by relation).
    caption->setBuddy(label);
}

void NotifyCounterChanged(CounterLabel* label) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent nameChanged(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
}

void NotifyPanelTextChanged(QWidget* statusBar, int panel) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent nameChanged(statusBar, QAccessible::NameChanged);
    nameChanged.setChild(panel);
    QAccessible::updateAccessibility(&nameChanged);
    if (QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(statusBar)) {
        QAccessibleValueChangeEvent valueChanged(statusBar, bar->text(QAccessible::Value));
        QAccessible::updateAccessibility(&valueChanged);
    }
}
