// SPDX-License-Identifier: MIT
#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "TempFolder.h"

// Stand-ins for outside programs (editors, the desktop's opener) on a PATH of their own, so a
// test sees what the window starts and nothing real is started. PATH names only the stand-ins'
// folder while the object lives.
//
// Each start of a stand-in leaves one record named after the started process's id: the
// program's name, the number of arguments, then each argument, one per line. The window starts
// programs one after another and each is forked after the one before, so process ids rise in
// start order (short of the id counter wrapping around).
class FakePrograms {
public:
    struct Start {
        QString Program;
        QStringList Arguments;
    };

    FakePrograms() : SavedPath(qgetenv("PATH")) {
        Folder.MakeFolder("bin");
        Folder.MakeFolder("log");
        qputenv("PATH", QByteArray::fromStdString(Folder / "bin"));
    }
    ~FakePrograms() { qputenv("PATH", SavedPath); }
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    // Puts a stand-in named `name` on PATH.
    void Add(const std::string& name) {
        const std::string log = Folder / "log";
        const std::string path = Folder.Write(
            "bin/" + name, "#!/bin/sh\n{ printf '%s\\n' '" + name +
                               "' \"$#\"; printf '%s\\n' \"$@\"; } > '" + log +
                               "'/.$$ && /bin/mv '" + log + "'/.$$ '" + log + "'/$$\n");
        QFile::setPermissions(QString::fromStdString(path),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The starts recorded so far, in start order.
    std::vector<Start> Starts() const {
        QDir log(QString::fromStdString(Folder / "log"));
        QStringList names = log.entryList(QDir::Files);  // the hidden names are being written
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.toLongLong() < b.toLongLong();
        });
        std::vector<Start> starts;
        for (const QString& name : names) {
            QFile file(log.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
            lines.removeLast();  // after the last line break
            Start start;
            start.Program = lines.value(0);
            // With no arguments the second printf still writes one empty line.
            const int count = lines.value(1).toInt();
            start.Arguments = lines.mid(2, count);
            if (start.Arguments.size() != count) start.Arguments << "<garbled>";
            starts.push_back(start);
        }
        return starts;
    }

    // Lets the started programs run until `count` starts are recorded; the starts recorded then.
    std::vector<Start> WaitForStarts(std::size_t count) const {
        static_cast<void>(QTest::qWaitFor([&] { return Starts().size() >= count; }, 20000));
        return Starts();
    }

private:
    QByteArray SavedPath;
    TempFolder Folder;
};
