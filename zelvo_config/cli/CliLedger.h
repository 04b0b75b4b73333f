// The ledger side of one target's program command (a gang child started with --ledger and
// --ledger-unit): the chip's values reserved by its UID, placed, and the unit finished
// with its result and step times. And the ledger's own commands: ledger, pool, report.
#pragma once

#include "Ledger.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QVector>

#include <functional>

namespace cli
{

class App;

// The exit code of a ledger that cannot be opened or written.
constexpr int ExitRecordsUnwritable = 6;

struct PlacedValue {
    production::LedgerValue value;
    quint32 addr = 0;
    QString option; // the first user-data option item ("UsrDatas.Data0"), else empty
    QByteArray bytes;
};

// Writes each value's bytes into the option items from v.option on (one byte per item, in
// the description's order) and reads them back; false with the reason in app's error.
bool writeOptionValues(App &app, const QVector<PlacedValue> &values);

// Writes the values of other banks (EEPROM) one by one and those of the user-data option
// bytes together, each read back, calling step("data", ok) for each write; ExitDone or the
// exit code (the reason in app's error).
int writeValuesAfterImage(App &app, const QVector<PlacedValue> &later,
                          const QVector<PlacedValue> &options,
                          const std::function<void(const char *, bool)> &step);

class LedgerUnit
{
public:
    // True when the command was given a ledger unit.
    static bool wanted(const App &app);
    // Checks the --field words and opens the ledger: ExitDone, or the exit code.
    int open(App &app);
    bool active() const { return unitId >= 0; }
    // The chip's values: --field POOL@ADDR, and --serial-at ADDR from the pool "serial".
    int reserve(App &app, const QString &uid, QVector<PlacedValue> *values);
    // Finishes the unit with the command's document; answers the exit code (code, or
    // ExitRecordsUnwritable when a passed target could not be recorded).
    int finish(App &app, int code, const QJsonArray &steps, double seconds);

private:
    production::Ledger ledger;
    qint64 unitId = -1;
    struct Field {
        QString pool;
        quint32 addr = 0;
        QString option;
    };
    QVector<Field> fields;
    QVector<PlacedValue> placed;
};

int cmdLedger(App &app);
int cmdPool(App &app);
int cmdReport(App &app);

} // namespace cli
