// SPDX-License-Identifier: MIT
#pragma once
#include <QString>
#include <exception>

class QWidget;

// The application's title: its taskbar entry and the caption of its error boxes. The window's
// own caption names a later version.
inline constexpr const char* ApplicationTitle = "Orvanta v1.2";

// The text the error box shows for `e`: its message, or, when it wraps inner errors
// (std::throw_with_nested) and the innermost of them has a non-empty message, that message.
// A full stop is appended when the text is not empty and its last character's code is greater
// than that of "." (so a letter or digit gets one; ".", "!" and ")" do not). Messages are UTF-8.
QString ErrorBoxText(const std::exception& e);

// Shows `text` in a modal message box with the error icon, an OK button and the application's
// title as its caption; returns when the user has closed it. Runs on the window thread.
void ShowErrorBox(QWidget* parent, const QString& text);

// Shows the error box for an error that escaped a handler. An error that is not a
// std::exception is shown with an empty text.
void ShowException(QWidget* parent, std::exception_ptr error);
