// SPDX-License-Identifier: MIT
#pragma once
#include <QObject>
#include <QString>
#include <QWidget>
#include <QtGlobal>

// The control of `form` with the object name `name`; the test ends at once when there is none,
// since every later step would only fail less clearly.
template <class T = QWidget>
T* FindControl(const QObject* form, const char* name) {
    T* control = form->findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control named %s", name);
    return control;
}
