// SPDX-License-Identifier: MIT
// TForm1: the size limit, help and exit.
#include <QApplication>

#include "InputQuery.h"
#include "IntegerText.h"
#include "ProgramStart.h"
#include "TForm1.h"

// Set Limit Size: an accepted entry is shown in the caption exactly as typed; a rejected one
// brings back the default limit and the start-up caption. Cancel changes nothing.
void TForm1::SetLimitSize1Click() {
    QString text = SizeLimitText;
    if (!InputQuery(this, QStringLiteral("File Limit Size"),
                    QStringLiteral("File size in bytes : 512KB = 524,288"), text))
        return;
    SizeLimitText = text;
    int32_t value = 0;
    if (TryStrToInt(ToWide(SizeLimitText), value)) {
        setWindowTitle(LimitCaption(SizeLimitText));
    } else {
        SizeLimitText = QString::fromLatin1(DefaultSizeLimitText);
        setWindowTitle(DefaultLimitCaption(SizeLimitText));
    }
}

// Help: the help page in the default browser; whether it opened is not looked at.
void TForm1::Help2Click() { OpenUrl(ORVANTA_HELP_URL); }

// Exit: stops a search that is to go on, then ends the event loop. A running replace is left
// to the program's end (see main).
void TForm1::Exit1Click() {
    StopSearch1Click();
    QApplication::quit();
}
