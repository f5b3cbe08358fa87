// Second process of the application core tests. Each command prints what the test waits for
// on standard output, one line at a time.
#include <QString>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProcessLock.h"
#include "SqliteDb.h"

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// dbwrite <count> <tag>: sets RACE/K<i> and adds a history row per key.
int DbWrite(int count, const char* tag) {
    CSqliteDb& db = GetConfigDb();
    if (!db.Open()) return 3;
    Say("open");
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("K%1").arg(i);
        if (!db.SetConfigValue(QStringLiteral("RACE"), key, QStringLiteral("%1-%2").arg(QString::fromUtf8(tag)).arg(i), true, true))
            return 4;
    }
    Say("done");
    return 0;
}

// holdlock <name>: takes the lock and keeps it until killed.
int HoldLock(const char* name) {
    CProcessLock lock{QString::fromUtf8(name)};
    lock.lock();
    Say(lock.IsShared() ? "locked" : "unshared");
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "dbwrite" && argc == 4) return DbWrite(std::atoi(argv[2]), argv[3]);
    if (cmd == "holdlock" && argc == 3) return HoldLock(argv[2]);
    std::fprintf(stderr, "usage: app_test_helper <command> ...\n");
    return 2;
}
