// A second program writing block records into a network's history while the program under test
// keeps the same file: for each line on standard input it loads the history, changes one record,
// saves, and answers "saved" or "not saved: <why>". Times are seconds since the epoch, so that
// they follow the test's clock.
//   velmora_historyblocks NETWORK_IDENTITY
//   block MAC CREATED UNTIL|- ADDRESS|-    records a block (UNTIL "-": permanent)
//   unblock MAC                          removes the record
// Prints "ready" first; ends at the end of its input.
#include "model/networkhistory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace {

std::optional<QDateTime> timeOrNone(const QString& word) {
    if (word == u'-')
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(word.toLongLong(), Qt::UTC);
}

std::optional<QString> textOrNone(const QString& word) {
    if (word == u'-')
        return std::nullopt;
    return word;
}

// Applies one line to the history; false when the line is not understood.
bool apply(const QStringList& words, velmora::NetworkHistory& history) {
    using velmora::BlockEntry;
    if (words.size() == 5 && words[0] == QLatin1String("block")) {
        if (!history.blocks)
            history.blocks.emplace();
        history.blocks->insert(words[1], BlockEntry{timeOrNone(words[3]), *timeOrNone(words[2]),
                                                    textOrNone(words[4])});
        return true;
    }
    if (words.size() == 2 && words[0] == QLatin1String("unblock")) {
        if (history.blocks)
            history.blocks->remove(words[1]);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::puts("usage: velmora_historyblocks NETWORK_IDENTITY");
        return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        const QStringList words = QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts);
        velmora::NetworkHistory history = velmora::loadHistory(arguments[1]);
        QString error;
        if (!apply(words, history))
            std::puts("not saved: not understood");
        else if (!history.save(&error))
            std::printf("not saved: %s\n", qPrintable(error));
        else
            std::puts("saved");
        std::fflush(stdout);
    }
    return 0;
}
