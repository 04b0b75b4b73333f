// What a ledger says about a line: per station and probe site the units, first-pass
// yield, failures by reason and step times; as text, CSV or one self-contained HTML page
// (charts drawn as inline SVG, nothing fetched when it is viewed).
#pragma once

#include "Ledger.h"

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QVector>

namespace production
{

struct SiteReport {
    QString station, probe;
    int units = 0;                        // chips whose first attempt was here
    int firstPass = 0;                    // of those, passed at the first attempt
    int attempts = 0;                     // finished units here, rework included
    int failed = 0;                       // attempts that did not pass
    QMap<QString, int> reasons;           // failures by reason
    QMap<QString, QVector<double>> steps; // seconds per step: connect ... data, total
    double yield() const { return units ? double(firstPass) / units : 0.0; }
};

class LedgerReport
{
    Q_DECLARE_TR_FUNCTIONS(LedgerReport)

public:
    static const QStringList &stepNames(); // connect erase program verify data total

    // Reads the finished units (of lot, when given).
    bool read(Ledger &ledger, const QString &lot, QString *error);

    QVector<SiteReport> sites;
    QString lot;

    static double median(QVector<double> v);
    static double worst(const QVector<double> &v);

    // A site's units, first pass, yield in %, attempts, failed, and the median and worst
    // seconds of programming and of the whole target, as shown.
    static QStringList figures(const SiteReport &s);

    QString text() const;
    QString csv() const;
    QString html(const QString &ledgerShown) const;
};

} // namespace production
