// SPDX-License-Identifier: MIT
#include "ErrorBox.h"

#include <QMessageBox>

namespace {

// The message of the innermost error wrapped by `e` (its own when it wraps none). An inner error
// that is not a std::exception has no message.
QString InnermostMessage(const std::exception& e) {
    const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    // rethrow_nested on an empty nested_exception would terminate the program.
    if (nested != nullptr && nested->nested_ptr() != nullptr) {
        try {
            nested->rethrow_nested();
        } catch (const std::exception& inner) {
            return InnermostMessage(inner);
        } catch (...) {
            return QString();
        }
    }
    return QString::fromUtf8(e.what());
}

}  // namespace

QString ErrorBoxText(const std::exception& e) {
    QString text = InnermostMessage(e);
    if (text.isEmpty()) text = QString::fromUtf8(e.what());
    if (!text.isEmpty() && text.back().unicode() > u'.') text += u'.';
    return text;
}

void ShowErrorBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle), text,
                    QMessageBox::Ok, parent);
    box.setObjectName("ErrorBox");
    box.exec();
}

void ShowException(QWidget* parent, std::exception_ptr error) {
    QString text;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = ErrorBoxText(e);
    } catch (...) {
    }
    ShowErrorBox(parent, text);
}
