#include "LedgerReport.h"

#include "TextTable.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace production
{

namespace
{

QString csvCell(const QString &s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) &&
        !s.contains(QLatin1Char('\n')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString num(double v)
{
    return QString::number(v, 'f', 3);
}

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

// A bar chart of each site's first-pass yield.
QString yieldChart(const QVector<SiteReport> &sites)
{
    const int rowH = 22, labelW = 220, barW = 360;
    const int h = rowH * sites.size() + 30;
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                 "height=\"%2\" role=\"img\">")
                      .arg(labelW + barW + 70)
                      .arg(h);
    for (int i = 0; i < sites.size(); ++i) {
        const SiteReport &s = sites[i];
        const int y = 10 + i * rowH;
        const int w = int(barW * s.yield() + 0.5);
        svg += QStringLiteral("<text x=\"0\" y=\"%1\" font-size=\"12\">%2</text>")
                   .arg(y + 14)
                   .arg(esc(s.station + QLatin1String(" / ") + s.probe));
        svg +=
            QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"16\" fill=\"#dddddd\"/>"
                           "<rect x=\"%1\" y=\"%2\" width=\"%4\" height=\"16\" fill=\"%5\"/>")
                .arg(labelW)
                .arg(y + 2)
                .arg(barW)
                .arg(w)
                .arg(s.yield() >= 0.95 ? QStringLiteral("#339933") : QStringLiteral("#cc6600"));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\">%3 %</text>")
                   .arg(labelW + barW + 6)
                   .arg(y + 14)
                   .arg(QString::number(100.0 * s.yield(), 'f', 1));
    }
    return svg + QStringLiteral("</svg>");
}

// A histogram of the programming times (the whole target) of every attempt.
QString timeHistogram(const QVector<SiteReport> &sites)
{
    QVector<double> all;
    for (const SiteReport &s : sites)
        all += s.steps.value(QStringLiteral("total"));
    const int bins = 20, w = 600, h = 200;
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                 "height=\"%2\" role=\"img\">")
                      .arg(w + 20)
                      .arg(h + 40);
    if (all.isEmpty())
        return svg + QStringLiteral("</svg>");
    const double lo = *std::min_element(all.begin(), all.end());
    const double hi = *std::max_element(all.begin(), all.end());
    const double span = hi > lo ? hi - lo : 1.0;
    QVector<int> count(bins, 0);
    for (double v : all)
        ++count[qMin(bins - 1, int((v - lo) / span * bins))];
    const int most = *std::max_element(count.begin(), count.end());
    const int bw = w / bins;
    for (int i = 0; i < bins; ++i) {
        const int bh = most ? count[i] * h / most : 0;
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                              "fill=\"#336699\"><title>%5</title></rect>")
                   .arg(10 + i * bw)
                   .arg(10 + h - bh)
                   .arg(bw - 2)
                   .arg(bh)
                   .arg(count[i]);
    }
    svg +=
        QStringLiteral("<text x=\"10\" y=\"%1\" font-size=\"12\">%2 s</text>"
                       "<text x=\"%3\" y=\"%1\" font-size=\"12\" text-anchor=\"end\">%4 s</text>")
            .arg(h + 30)
            .arg(num(lo))
            .arg(10 + w)
            .arg(num(hi));
    return svg + QStringLiteral("</svg>");
}

} // namespace

QStringList LedgerReport::figures(const SiteReport &s)
{
    const QVector<double> p = s.steps.value(QStringLiteral("program"));
    const QVector<double> t = s.steps.value(QStringLiteral("total"));
    return {QString::number(s.units),
            QString::number(s.firstPass),
            QString::number(100.0 * s.yield(), 'f', 1),
            QString::number(s.attempts),
            QString::number(s.failed),
            num(median(p)),
            num(worst(p)),
            num(median(t)),
            num(worst(t))};
}

const QStringList &LedgerReport::stepNames()
{
    static const QStringList names = {QStringLiteral("connect"), QStringLiteral("erase"),
                                      QStringLiteral("program"), QStringLiteral("verify"),
                                      QStringLiteral("data"),    QStringLiteral("total")};
    return names;
}

double LedgerReport::median(QVector<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double LedgerReport::worst(const QVector<double> &v)
{
    return v.isEmpty() ? 0 : *std::max_element(v.begin(), v.end());
}

bool LedgerReport::read(Ledger &ledger, const QString &lotFilter, QString *error)
{
    sites.clear();
    lot = lotFilter;
    QSqlQuery q(ledger.database());
    q.prepare(QStringLiteral("SELECT id, station, probe, uid, result, reason, t_connect, t_erase, "
                             "t_program, t_verify, t_data, seconds FROM units "
                             "WHERE result <> 'started'") +
              (lot.isEmpty() ? QString() : QStringLiteral(" AND lot = ?")) +
              QStringLiteral(" ORDER BY id"));
    if (!lot.isEmpty())
        q.addBindValue(lot);
    if (!q.exec()) {
        *error =
            tr("Cannot read the ledger %1: %2").arg(ledger.shownAddress(), q.lastError().text());
        return false;
    }
    QMap<QString, int> index; // "station\nprobe" -> site
    QSet<QString> seen;       // chips with a first attempt
    while (q.next()) {
        const QString key = q.value(1).toString() + QLatin1Char('\n') + q.value(2).toString();
        if (!index.contains(key)) {
            index.insert(key, sites.size());
            SiteReport s;
            s.station = q.value(1).toString();
            s.probe = q.value(2).toString();
            sites.append(s);
        }
        SiteReport &s = sites[index.value(key)];
        const QString uid = q.value(3).toString();
        const bool passed = q.value(4).toString() == QLatin1String("passed");
        // A unit without a UID is a chip of its own.
        const QString chip = uid.isEmpty() ? QStringLiteral("#") + q.value(0).toString() : uid;
        if (!seen.contains(chip)) {
            seen.insert(chip);
            ++s.units;
            s.firstPass += passed ? 1 : 0;
        }
        ++s.attempts;
        if (!passed) {
            ++s.failed;
            QString why = q.value(5).toString();
            if (why.isEmpty())
                why = q.value(4).toString();
            ++s.reasons[why];
        }
        for (int i = 0; i < 6; ++i) {
            const QVariant v = q.value(6 + i);
            if (!v.isNull())
                s.steps[stepNames()[i]].append(v.toDouble());
        }
    }
    std::sort(sites.begin(), sites.end(), [](const SiteReport &a, const SiteReport &b) {
        return a.station != b.station ? a.station < b.station : a.probe < b.probe;
    });
    return true;
}

QString LedgerReport::text() const
{
    // One row a site, its failure reasons under it (their counts aligned too).
    QVector<QStringList> rows = {{tr("Station"), tr("Probe"), tr("Units"), tr("First pass"),
                                  tr("Yield"), tr("Attempts"), tr("Failed"),
                                  tr("Program median/worst s"), tr("Total median/worst s")}};
    int countWidth = 0;
    for (const SiteReport &s : sites) {
        const QStringList f = figures(s);
        rows << QStringList{s.station,
                            s.probe,
                            f[0],
                            f[1],
                            f[2] + QStringLiteral(" %"),
                            f[3],
                            f[4],
                            f[5] + QLatin1Char('/') + f[6],
                            f[7] + QLatin1Char('/') + f[8]};
        for (auto it = s.reasons.cbegin(); it != s.reasons.cend(); ++it)
            countWidth = std::max(countWidth, int(QString::number(it.value()).size()));
    }
    const QVector<Align> align = {Align::Left,  Align::Left,  Align::Right,
                                  Align::Right, Align::Right, Align::Right,
                                  Align::Right, Align::Right, Align::Right};
    const QStringList lines = alignedRows(rows, align);
    QString out = lines.first() + QLatin1Char('\n');
    for (int i = 0; i < sites.size(); ++i) {
        out += lines[i + 1] + QLatin1Char('\n');
        const SiteReport &s = sites[i];
        for (auto it = s.reasons.cbegin(); it != s.reasons.cend(); ++it)
            out += QStringLiteral("    %1 x %2\n")
                       .arg(QString::number(it.value()).rightJustified(countWidth), it.key());
    }
    return out;
}

QString LedgerReport::csv() const
{
    QStringList head = {QStringLiteral("station"), QStringLiteral("probe"),
                        QStringLiteral("units"),   QStringLiteral("first_pass"),
                        QStringLiteral("yield"),   QStringLiteral("attempts"),
                        QStringLiteral("failed")};
    for (const QString &step : stepNames())
        head << step + QLatin1String("_median") << step + QLatin1String("_worst");
    head << QStringLiteral("failures");
    QString out = head.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const SiteReport &s : sites) {
        QStringList row = {csvCell(s.station),
                           csvCell(s.probe),
                           QString::number(s.units),
                           QString::number(s.firstPass),
                           QString::number(s.yield(), 'f', 4),
                           QString::number(s.attempts),
                           QString::number(s.failed)};
        for (const QString &step : stepNames()) {
            const QVector<double> v = s.steps.value(step);
            row << num(median(v)) << num(worst(v));
        }
        QStringList reasons;
        for (auto it = s.reasons.cbegin(); it != s.reasons.cend(); ++it)
            reasons << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        row << csvCell(reasons.join(QLatin1String("; ")));
        out += row.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

QString LedgerReport::html(const QString &ledgerShown) const
{
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                        "<head><meta charset=\"utf-8\"/><title>%1</title>"
                        "<style>body{font-family:sans-serif;margin:2em}"
                        "table{border-collapse:collapse}td,th{border:1px solid #999;"
                        "padding:2px 8px;text-align:right}th{background:#eee}"
                        "td.l{text-align:left}</style></head><body>")
             .arg(esc(tr("Production report")));
    h += QStringLiteral("<h1>%1</h1><p>%2</p>")
             .arg(esc(tr("Production report")),
                  esc(tr("Ledger %1; lot %2; made %3")
                          .arg(ledgerShown, lot.isEmpty() ? tr("all") : lot,
                               QDateTime::currentDateTimeUtc().toString(Qt::ISODate))));
    h += QStringLiteral("<table><tr>");
    for (const QString &c : {tr("Station"), tr("Probe"), tr("Units"), tr("First pass"), tr("Yield"),
                             tr("Attempts"), tr("Failed"), tr("Program median s"),
                             tr("Program worst s"), tr("Total median s"), tr("Total worst s")})
        h += QStringLiteral("<th>%1</th>").arg(esc(c));
    h += QStringLiteral("</tr>");
    for (const SiteReport &s : sites) {
        h += QStringLiteral("<tr><td class=\"l\">%1</td><td class=\"l\">%2</td>")
                 .arg(esc(s.station), esc(s.probe));
        const QStringList f = figures(s);
        for (int i = 0; i < f.size(); ++i)
            h += QStringLiteral("<td>%1</td>").arg(i == 2 ? f[i] + QLatin1String(" %") : f[i]);
        h += QStringLiteral("</tr>");
    }
    h += QStringLiteral("</table><h2>%1</h2>").arg(esc(tr("First-pass yield per site")));
    h += yieldChart(sites);
    h += QStringLiteral("<h2>%1</h2>").arg(esc(tr("Programming times")));
    h += timeHistogram(sites);
    h += QStringLiteral("<h2>%1</h2><table><tr><th>%2</th><th>%3</th><th>%4</th></tr>")
             .arg(esc(tr("Failures by reason")), esc(tr("Site")), esc(tr("Count")),
                  esc(tr("Reason")));
    for (const SiteReport &s : sites) {
        for (auto it = s.reasons.cbegin(); it != s.reasons.cend(); ++it)
            h +=
                QStringLiteral("<tr><td class=\"l\">%1</td><td>%2</td><td class=\"l\">%3</td></tr>")
                    .arg(esc(s.station + QLatin1String(" / ") + s.probe))
                    .arg(it.value())
                    .arg(esc(it.key()));
    }
    h += QStringLiteral("</table></body></html>\n");
    return h;
}

} // namespace production
